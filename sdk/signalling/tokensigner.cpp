#include "sdk/signalling/tokensigner.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace {
const char kRealm[] = ",janus,janus.plugin.videoroom";
// Every request carries a token of its own and the keepalive renews it every 25 s, so a token
// only needs to live as long as one request; a captured one is soon worthless. Janus compares
// the expiry with its own clock, which may be a little off.
const qint64 kLifetimeSeconds = 120;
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
