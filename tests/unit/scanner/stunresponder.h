#pragma once

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

// A UDP port that answers only a well-formed STUN Binding Request (RFC 5389) with a Binding
// Success Response carrying the same transaction id, as a conferencing server's media port does.
class StunResponder : public QObject {
    Q_OBJECT

public:
    explicit StunResponder(const QHostAddress& address);
    quint16 port() const { return socket.localPort(); }
    int requests() const { return answered; }

private slots:
    void readPending();

private:
    static bool isBindingRequest(const QByteArray& datagram);

    QUdpSocket socket;
    int answered = 0;
};
