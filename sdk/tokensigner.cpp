#include "sdk/tokensigner.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace {
const char kRealm[] = ",janus,janus.plugin.videoroom";
const qint64 kLifetimeSeconds = 3600;
}  // namespace

TokenSigner::TokenSigner(const QByteArray& key) : secretKey(key) {}

QString TokenSigner::sign(qint64 expiry) const {
    const QByteArray data = QByteArray::number(expiry) + kRealm;
    const QByteArray mac =
        QMessageAuthenticationCode::hash(data, secretKey, QCryptographicHash::Sha1);
    return QString::fromLatin1(data + ':' + mac.toBase64());
}

QString TokenSigner::fresh() const {
    return sign(QDateTime::currentSecsSinceEpoch() + kLifetimeSeconds);
}
