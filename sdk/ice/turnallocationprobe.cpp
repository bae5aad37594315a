#include "sdk/ice/turnallocationprobe.h"

#include "sdk/ice/stunmessage.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

// RFC 5389's first retransmission time; it doubles after each.
const int kFirstRetransmitMs = 500;
// A stale nonce (438) is answered with a new one; one more signed try is enough.
const int kSignedAttempts = 2;
const int kStaleNonce = 438;

QByteArray udpRelayWanted() {
    QByteArray value;
    value.append(char(17));  // a UDP relay, as for media
    value.append(3, '\0');
    return value;
}

QString transportName(IceServer::Transport transport) {
    switch (transport) {
        case IceServer::Transport::Tcp:
            return QStringLiteral("TCP");
        case IceServer::Transport::Tls:
            return QStringLiteral("TLS");
        case IceServer::Transport::Udp:
        case IceServer::Transport::Any:
            break;
    }
    return QStringLiteral("UDP");
}

bool isClientError(int code) {
    return code >= 400 && code < 500;
}

}  // namespace

TurnAllocationProbe::TurnAllocationProbe(const IceServer& server,
                                         const TurnCredentials::Login& login, QObject* parent)
    : QObject(parent), server_(server), login_(login) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        finish(answered_ ? Outcome::Unknown : Outcome::Unreachable,
               answered_ ? QStringLiteral("answered, then fell silent")
                         : QStringLiteral("did not answer"));
    });
    retransmit_.setSingleShot(true);
    connect(&retransmit_, &QTimer::timeout, this, &TurnAllocationProbe::resend);
}

TurnAllocationProbe::~TurnAllocationProbe() {
    if (socket_)
        socket_->disconnect(this);
}

void TurnAllocationProbe::start(int limitMs) {
    limit_.start(limitMs);
    open();
}

QString TurnAllocationProbe::describe() const {
    QString text = server_.toString() + QStringLiteral(" (") + transportName(server_.transport()) +
                   QStringLiteral("): ");
    switch (outcome_) {
        case Outcome::Pending:
            return text + QStringLiteral("not asked yet");
        case Outcome::Allocated:
            return text + QStringLiteral("granted an allocation with this login");
        case Outcome::Refused:
            return text + QStringLiteral("refused the login (error %1)").arg(errorCode_);
        case Outcome::Unreachable:
        case Outcome::Unknown:
            break;
    }
    return text + detail_;
}

void TurnAllocationProbe::open() {
    const IceServer::Transport transport = server_.transport();
    if (transport == IceServer::Transport::Tls) {
        auto tls = std::make_unique<QSslSocket>();
        connect(tls.get(), &QSslSocket::encrypted, this, &TurnAllocationProbe::onConnected);
        socket_ = std::move(tls);
    } else if (transport == IceServer::Transport::Tcp) {
        socket_ = std::make_unique<QTcpSocket>();
        connect(socket_.get(), &QAbstractSocket::connected, this,
                &TurnAllocationProbe::onConnected);
    } else {
        // A connected UDP socket hears the ICMP "port unreachable" of a server that is down.
        socket_ = std::make_unique<QUdpSocket>();
        connect(socket_.get(), &QAbstractSocket::connected, this,
                &TurnAllocationProbe::onConnected);
    }
    connect(socket_.get(), &QIODevice::readyRead, this, &TurnAllocationProbe::onReadable);
    connect(socket_.get(), &QAbstractSocket::errorOccurred, this,
            &TurnAllocationProbe::onSocketError);
    if (auto* tls = qobject_cast<QSslSocket*>(socket_.get()))
        tls->connectToHostEncrypted(server_.host(), server_.port());
    else
        socket_->connectToHost(server_.host(), server_.port());
}

void TurnAllocationProbe::onConnected() {
    if (outcome_ == Outcome::Pending)
        sendAllocate(false);
}

void TurnAllocationProbe::onSocketError() {
    if (outcome_ != Outcome::Pending)
        return;
    switch (socket_->error()) {
        case QAbstractSocket::SslHandshakeFailedError:
            finish(Outcome::Unknown,
                   QStringLiteral("its TLS certificate is not trusted here, so the login was not "
                                  "sent to it"));
            return;
        case QAbstractSocket::HostNotFoundError:
            finish(Outcome::Unreachable, QStringLiteral("its host name does not resolve"));
            return;
        case QAbstractSocket::ConnectionRefusedError:
            finish(Outcome::Unreachable, QStringLiteral("refused the connection (not running)"));
            return;
        default:
            break;
    }
    // Other errors (a lost route, a closed connection) say no more than silence does.
    if (socket_->state() != QAbstractSocket::ConnectedState || !answered_)
        finish(answered_ ? Outcome::Unknown : Outcome::Unreachable, socket_->errorString());
}

void TurnAllocationProbe::sendAllocate(bool signedWithKey) {
    StunMessage::Attributes attributes{{StunMessage::RequestedTransport, udpRelayWanted()}};
    QByteArray key;
    if (signedWithKey) {
        attributes.insert(attributes.begin(), {{StunMessage::Username, login_.username.toUtf8()},
                                               {StunMessage::Realm, realm_},
                                               {StunMessage::Nonce, nonce_}});
        key = key_;
    }
    sendRequest(StunMessage::make(StunMessage::Allocate, attributes, key, transaction_));
}

void TurnAllocationProbe::sendRequest(const QByteArray& message) {
    request_ = message;
    sent_ = 0;
    resend();
}

// Over UDP a lost request is sent again with a doubling interval; over TCP once.
void TurnAllocationProbe::resend() {
    if (outcome_ != Outcome::Pending || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(request_);
    if (qobject_cast<QUdpSocket*>(socket_.get()))
        retransmit_.start(kFirstRetransmitMs << sent_);
    ++sent_;
}

bool TurnAllocationProbe::takeMessage(QByteArray& message) {
    const int size = StunMessage::sizeAt(buffer_);
    if (size == 0)
        return false;
    message = buffer_.left(size);
    buffer_.remove(0, size);
    return true;
}

void TurnAllocationProbe::onReadable() {
    if (auto* udp = qobject_cast<QUdpSocket*>(socket_.get())) {
        // finish() closes the socket: nothing may be read after it.
        while (outcome_ == Outcome::Pending && udp->hasPendingDatagrams()) {
            QByteArray datagram(int(qMax<qint64>(udp->pendingDatagramSize(), 0)), '\0');
            udp->readDatagram(datagram.data(), datagram.size());
            StunMessage answer;
            if (StunMessage::parse(datagram, answer))
                handle(answer);
        }
        return;
    }
    buffer_.append(socket_->readAll());
    QByteArray message;
    while (outcome_ == Outcome::Pending && takeMessage(message)) {
        StunMessage answer;
        if (StunMessage::parse(message, answer))
            handle(answer);
    }
}

void TurnAllocationProbe::handle(const StunMessage& answer) {
    if (answer.transaction != transaction_ || answer.method() != StunMessage::Allocate)
        return;
    retransmit_.stop();
    answered_ = true;
    if (signedAttempts_ == 0)
        onUnsignedAnswer(answer);
    else
        onSignedAnswer(answer);
}

void TurnAllocationProbe::onUnsignedAnswer(const StunMessage& answer) {
    if (answer.isSuccess()) {  // a server that asks for no login at all
        finish(Outcome::Allocated, QString());
        return;
    }
    realm_ = answer.attribute(StunMessage::Realm);
    nonce_ = answer.attribute(StunMessage::Nonce);
    if (!answer.isError() || realm_.isEmpty() || nonce_.isEmpty()) {
        errorCode_ = answer.errorCode();
        finish(isClientError(errorCode_) ? Outcome::Refused : Outcome::Unknown,
               QStringLiteral("answered the allocation with error %1").arg(errorCode_));
        return;
    }
    if (auto* tls = qobject_cast<QSslSocket*>(socket_.get()); tls && !tls->isEncrypted()) {
        finish(Outcome::Unknown, QStringLiteral("the TLS connection is not secured"));
        return;
    }
    key_ = StunMessage::longTermKey(login_.username, realm_, login_.password);
    ++signedAttempts_;
    sendAllocate(true);
}

void TurnAllocationProbe::onSignedAnswer(const StunMessage& answer) {
    if (answer.isSuccess()) {
        errorCode_ = 0;  // an earlier stale nonce is no error of the outcome
        release();
        finish(Outcome::Allocated, QString());
        return;
    }
    errorCode_ = answer.errorCode();
    if (errorCode_ == kStaleNonce && signedAttempts_ < kSignedAttempts &&
        !answer.attribute(StunMessage::Nonce).isEmpty()) {
        nonce_ = answer.attribute(StunMessage::Nonce);
        ++signedAttempts_;
        sendAllocate(true);
        return;
    }
    finish(isClientError(errorCode_) ? Outcome::Refused : Outcome::Unknown,
           QStringLiteral("answered the signed allocation with error %1").arg(errorCode_));
}

// The allocation was only a question: a lifetime of 0 gives it back at once.
void TurnAllocationProbe::release() {
    QByteArray lifetime;
    StunMessage::appendU32(lifetime, 0);
    QByteArray transaction;
    socket_->write(StunMessage::make(StunMessage::Refresh,
                                     {{StunMessage::Username, login_.username.toUtf8()},
                                      {StunMessage::Realm, realm_},
                                      {StunMessage::Nonce, nonce_},
                                      {StunMessage::Lifetime, lifetime}},
                                     key_, transaction));
}

void TurnAllocationProbe::finish(Outcome outcome, const QString& detail) {
    if (outcome_ != Outcome::Pending)
        return;
    outcome_ = outcome;
    detail_ = detail;
    limit_.stop();
    retransmit_.stop();
    key_.fill('\0');
    socket_->disconnectFromHost();
    emit finished();
}
