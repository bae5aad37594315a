#include "sdk/ice/turncredentials.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

TurnCredentials TurnCredentials::fixed(const QString& username, const QString& password) {
    TurnCredentials credentials;
    credentials.username_ = username;
    credentials.password_ = password;
    return credentials;
}

TurnCredentials TurnCredentials::sharedSecret(const QByteArray& secret, const QString& name,
                                              qint64 lifetimeSeconds) {
    TurnCredentials credentials;
    credentials.usesSecret_ = true;
    credentials.secret_ = secret;
    credentials.username_ = name;
    credentials.lifetime_ = lifetimeSeconds;
    return credentials;
}

TurnCredentials::Login TurnCredentials::login() const {
    return loginAt(QDateTime::currentSecsSinceEpoch());
}

TurnCredentials::Login TurnCredentials::loginAt(qint64 nowSeconds) const {
    if (!usesSecret_)
        return {username_, password_};
    const QString expiry = QString::number(nowSeconds + lifetime_);
    // coturn takes the user name as just the expiry when no name follows it.
    const QString username = username_.isEmpty() ? expiry : expiry + QLatin1Char(':') + username_;
    return {username, restPassword(secret_, username)};
}

QString TurnCredentials::restPassword(const QByteArray& secret, const QString& username) {
    const QByteArray mac =
        QMessageAuthenticationCode::hash(username.toUtf8(), secret, QCryptographicHash::Sha1);
    return QString::fromLatin1(mac.toBase64());
}
