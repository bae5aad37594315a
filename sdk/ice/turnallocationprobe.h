#pragma once

#include "common/iceserver.h"
#include "sdk/ice/turncredentials.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

class QAbstractSocket;
class StunMessage;

// Asks one TURN server for an allocation with a call's login, to tell why a relay-only peer
// gathered no relay candidate: webrtcbin and libnice do not pass the TURN server's answer on.
// One Allocate without credentials (the server answers 401 with its realm and nonce), then the
// signed one (RFC 5766 over RFC 5389 messages); an allocation that is granted is released at
// once. Non-blocking, on the thread that owns it; finished() comes once, within the time limit.
// The password never leaves this object: only the user name and the message's HMAC are sent, as
// the call itself sent them. Over TLS the server's certificate must verify against the system's
// trust store before the signed request is sent.
class TurnAllocationProbe : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Pending,
        Allocated,    // the login works: the relay failed for another reason
        Refused,      // the server answered the signed request with a 4xx error
        Unreachable,  // no answer at all: not running, blocked, or no such host
        Unknown,      // it answered, but neither granted nor refused the login
    };

    TurnAllocationProbe(const IceServer& server, const TurnCredentials::Login& login,
                        QObject* parent = nullptr);
    ~TurnAllocationProbe() override;

    void start(int limitMs);
    Outcome outcome() const { return outcome_; }
    // The server's STUN error code (e.g. 401), 0 when there was none.
    int errorCode() const { return errorCode_; }
    // What happened, naming the server but no secret: safe to log.
    QString describe() const;

signals:
    void finished();

private:
    void open();
    void onConnected();
    void onReadable();
    void onSocketError();
    void sendAllocate(bool signedWithKey);
    void sendRequest(const QByteArray& message);
    void resend();
    void handle(const StunMessage& answer);
    void onUnsignedAnswer(const StunMessage& answer);
    void onSignedAnswer(const StunMessage& answer);
    void release();
    void finish(Outcome outcome, const QString& detail);
    bool takeMessage(QByteArray& message);

    IceServer server_;
    TurnCredentials::Login login_;
    std::unique_ptr<QAbstractSocket> socket_;
    QTimer limit_;
    QTimer retransmit_;
    QByteArray buffer_;
    QByteArray request_;
    QByteArray transaction_;
    QByteArray realm_;
    QByteArray nonce_;
    QByteArray key_;
    int sent_ = 0;
    int signedAttempts_ = 0;
    bool answered_ = false;
    Outcome outcome_ = Outcome::Pending;
    int errorCode_ = 0;
    QString detail_;
};
