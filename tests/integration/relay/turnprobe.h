#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include "sdk/ice/stunmessage.h"

#include <memory>
#include <utility>

// A small TURN client (RFC 5766 over RFC 5389 messages) for the relay tests: one allocation over
// UDP, TCP or TLS with long-term credentials, a permission for a peer, and data to and from that
// peer through the relay (Send and Data indications). Blocking calls with time limits; one
// transaction at a time. It says which step failed and with which STUN error code.
class TurnProbe {
public:
    enum class Transport { Udp, Tcp, Tls };

    TurnProbe(Transport transport, const QString& host, quint16 port,
              const QList<QSslCertificate>& trusted = {});
    ~TurnProbe();

    // False with a reason; errorCode() then holds the server's STUN error code (401: the
    // credentials were refused), or 0 when no answer came.
    bool allocate(const QString& username, const QString& password, QString& error);
    int errorCode() const { return lastErrorCode; }
    QHostAddress relayedAddress() const { return relayedHost; }
    quint16 relayedPort() const { return relayedPortNumber; }

    bool createPermission(const QHostAddress& peer, QString& error);
    bool send(const QHostAddress& peer, quint16 port, const QByteArray& data, QString& error);
    // Waits for a Data indication.
    bool receive(QByteArray& data, QHostAddress& peer, quint16& port, QString& error);

private:
    using Message = StunMessage;
    using Attributes = StunMessage::Attributes;

    bool open(QString& error);
    QByteArray build(quint16 type, const Attributes& attributes, bool signedWithKey,
                     QByteArray& transaction) const;
    bool write(const QByteArray& message, QString& error);
    bool read(Message& message, QString& error);
    // Sends a request and waits for the answer to it (resent over UDP).
    bool transact(quint16 type, const Attributes& attributes, bool signedWithKey, Message& answer,
                  QString& error);
    bool failed(const Message& answer, const QString& step, QString& error);

    Transport transport;
    QString host;
    quint16 port;
    QList<QSslCertificate> trusted;
    std::unique_ptr<QAbstractSocket> socket;
    QByteArray buffer;
    QString username, realm, nonce;
    QByteArray key;
    int lastErrorCode = 0;
    QHostAddress relayedHost;
    quint16 relayedPortNumber = 0;
};
