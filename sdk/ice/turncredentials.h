#pragma once

#include <QByteArray>
#include <QString>

// What a TURN server is asked to accept: either a fixed user name and password, or a shared
// secret from which short-lived credentials are made with the TURN REST scheme that coturn's
// use-auth-secret / static-auth-secret implements: user name "<expiry>:<name>" (expiry in Unix
// seconds), password base64(HMAC-SHA1(secret, user name)). The secret never leaves the machine;
// only the derived password does, and it stops working at the expiry.
class TurnCredentials {
public:
    // A day, coturn's own example; a check uses its credentials within seconds.
    static const qint64 kDefaultLifetimeSeconds = qint64(24) * 60 * 60;

    TurnCredentials() = default;
    static TurnCredentials fixed(const QString& username, const QString& password);
    // name is the part after the colon; coturn only logs it.
    static TurnCredentials sharedSecret(const QByteArray& secret, const QString& name = {},
                                        qint64 lifetimeSeconds = kDefaultLifetimeSeconds);

    bool isEmpty() const { return !usesSecret_ && username_.isEmpty(); }
    bool usesSharedSecret() const { return usesSecret_; }

    struct Login {
        QString username;
        QString password;
    };
    // The user name and password to present now; for a shared secret valid until now +
    // lifetime by this machine's clock. Both come from one reading of the clock.
    Login login() const;
    // The same at a given Unix time.
    Login loginAt(qint64 nowSeconds) const;

    // The REST password of a user name, on its own so that it can be checked independently.
    static QString restPassword(const QByteArray& secret, const QString& username);

private:
    bool usesSecret_ = false;
    QString username_;  // fixed user name, or the name part of REST user names
    QString password_;
    QByteArray secret_;
    qint64 lifetime_ = kDefaultLifetimeSeconds;
};
