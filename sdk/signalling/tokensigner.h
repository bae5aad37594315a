#pragma once

#include <QByteArray>
#include <QString>

// Janus's signed tokens: "<expiry>,janus,<plugin>:" + base64(HMAC-SHA1(secret,
// "<expiry>,janus,<plugin>")). The secret key only signs; it is never sent.
class TokenSigner {
public:
    explicit TokenSigner(const QByteArray& secretKey = {});

    bool hasKey() const { return !secretKey.isEmpty(); }
    // A token valid until the given UNIX time.
    QString sign(qint64 expiry) const;
    // A token valid for the next two minutes.
    QString fresh() const;

private:
    QByteArray secretKey;
};
