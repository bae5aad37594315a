#include "sdk/turnallocationprobe.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <utility>
#include <vector>

namespace {

const quint32 kMagicCookie = 0x2112A442;
const int kHeaderSize = 20;
// RFC 5389's first retransmission time; it doubles after each.
const int kFirstRetransmitMs = 500;
// A stale nonce (438) is answered with a new one; one more signed try is enough.
const int kSignedAttempts = 2;

enum : quint16 {
    kAllocate = 0x0003,
    kRefresh = 0x0004,
    kSuccessClass = 0x0100,
    kErrorClass = 0x0110,
    kClassMask = 0x0110,
};
enum : quint16 {
    kUsername = 0x0006,
    kMessageIntegrity = 0x0008,
    kErrorCodeAttribute = 0x0009,
    kLifetime = 0x000D,
    kRealm = 0x0014,
    kNonce = 0x0015,
    kRequestedTransport = 0x0019,
};
const int kStaleNonce = 438;

void appendU16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void appendU32(QByteArray& out, quint32 value) {
    appendU16(out, quint16(value >> 16));
    appendU16(out, quint16(value & 0xffff));
}

quint16 u16At(const QByteArray& data, int at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}

void appendAttribute(QByteArray& out, quint16 kind, const QByteArray& value) {
    appendU16(out, kind);
    appendU16(out, quint16(value.size()));
    out.append(value);
    while (out.size() % 4 != 0)
        out.append('\0');
}

using Attributes = std::vector<std::pair<quint16, QByteArray>>;

// A STUN request; signed with the long-term key when `key` is not empty (the integrity covers
// a header whose length already counts the integrity attribute itself).
QByteArray buildRequest(quint16 type, const Attributes& attributes, const QByteArray& key,
                        QByteArray& transaction) {
    transaction.resize(12);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(transaction.data()), 3);
    QByteArray body;
    for (const auto& attribute : attributes)
        appendAttribute(body, attribute.first, attribute.second);
    const int integritySize = key.isEmpty() ? 0 : 24;
    QByteArray message;
    appendU16(message, type);
    appendU16(message, quint16(body.size() + integritySize));
    appendU32(message, kMagicCookie);
    message.append(transaction);
    message.append(body);
    if (!key.isEmpty())
        appendAttribute(message, kMessageIntegrity,
                        QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1));
    return message;
}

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

}  // namespace

struct TurnAllocationProbe::Answer {
    quint16 type = 0;
    QByteArray transaction;
    Attributes attributes;

    QByteArray attribute(quint16 kind) const {
        for (const auto& attribute : attributes) {
            if (attribute.first == kind)
                return attribute.second;
        }
        return {};
    }
    int errorCode() const {
        const QByteArray code = attribute(kErrorCodeAttribute);
        return code.size() >= 4 ? (code[2] & 0x7) * 100 + quint8(code[3]) : 0;
    }
    bool isSuccess() const { return (type & kClassMask) == kSuccessClass; }
    bool isError() const { return (type & kClassMask) == kErrorClass; }

    static bool parse(const QByteArray& message, Answer& answer) {
        if (message.size() < kHeaderSize || (quint8(message[0]) & 0xc0) != 0)
            return false;
        const int length = u16At(message, 2);
        if (message.size() < kHeaderSize + length)
            return false;
        answer.type = u16At(message, 0);
        answer.transaction = message.mid(8, 12);
        answer.attributes.clear();
        for (int at = kHeaderSize; at + 4 <= kHeaderSize + length;) {
            const quint16 kind = u16At(message, at);
            const int size = u16At(message, at + 2);
            answer.attributes.emplace_back(kind, message.mid(at + 4, size));
            at += 4 + ((size + 3) & ~3);
        }
        return true;
    }
};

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
    Attributes attributes{{kRequestedTransport, udpRelayWanted()}};
    QByteArray key;
    if (signedWithKey) {
        attributes.insert(
            attributes.begin(),
            {{kUsername, login_.username.toUtf8()}, {kRealm, realm_}, {kNonce, nonce_}});
        key = key_;
    }
    sendRequest(buildRequest(kAllocate, attributes, key, transaction_));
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
    if (buffer_.size() < kHeaderSize)
        return false;
    const int size = kHeaderSize + u16At(buffer_, 2);
    if (buffer_.size() < size)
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
            Answer answer;
            if (Answer::parse(datagram, answer))
                handle(answer);
        }
        return;
    }
    buffer_.append(socket_->readAll());
    QByteArray message;
    while (outcome_ == Outcome::Pending && takeMessage(message)) {
        Answer answer;
        if (Answer::parse(message, answer))
            handle(answer);
    }
}

void TurnAllocationProbe::handle(const Answer& answer) {
    if (answer.transaction != transaction_ || (answer.type & ~kClassMask) != kAllocate)
        return;
    retransmit_.stop();
    answered_ = true;
    if (signedAttempts_ == 0)
        onUnsignedAnswer(answer);
    else
        onSignedAnswer(answer);
}

void TurnAllocationProbe::onUnsignedAnswer(const Answer& answer) {
    if (answer.isSuccess()) {  // a server that asks for no login at all
        finish(Outcome::Allocated, QString());
        return;
    }
    realm_ = answer.attribute(kRealm);
    nonce_ = answer.attribute(kNonce);
    if (!answer.isError() || realm_.isEmpty() || nonce_.isEmpty()) {
        errorCode_ = answer.errorCode();
        finish(errorCode_ >= 400 && errorCode_ < 500 ? Outcome::Refused : Outcome::Unknown,
               QStringLiteral("answered the allocation with error %1").arg(errorCode_));
        return;
    }
    if (auto* tls = qobject_cast<QSslSocket*>(socket_.get()); tls && !tls->isEncrypted()) {
        finish(Outcome::Unknown, QStringLiteral("the TLS connection is not secured"));
        return;
    }
    key_ = QCryptographicHash::hash(
        login_.username.toUtf8() + ':' + realm_ + ':' + login_.password.toUtf8(),
        QCryptographicHash::Md5);
    ++signedAttempts_;
    sendAllocate(true);
}

void TurnAllocationProbe::onSignedAnswer(const Answer& answer) {
    if (answer.isSuccess()) {
        errorCode_ = 0;  // an earlier stale nonce is no error of the outcome
        release();
        finish(Outcome::Allocated, QString());
        return;
    }
    errorCode_ = answer.errorCode();
    if (errorCode_ == kStaleNonce && signedAttempts_ < kSignedAttempts &&
        !answer.attribute(kNonce).isEmpty()) {
        nonce_ = answer.attribute(kNonce);
        ++signedAttempts_;
        sendAllocate(true);
        return;
    }
    finish(errorCode_ >= 400 && errorCode_ < 500 ? Outcome::Refused : Outcome::Unknown,
           QStringLiteral("answered the signed allocation with error %1").arg(errorCode_));
}

// The allocation was only a question: a lifetime of 0 gives it back at once.
void TurnAllocationProbe::release() {
    QByteArray lifetime;
    appendU32(lifetime, 0);
    QByteArray transaction;
    socket_->write(buildRequest(kRefresh,
                                {{kUsername, login_.username.toUtf8()},
                                 {kRealm, realm_},
                                 {kNonce, nonce_},
                                 {kLifetime, lifetime}},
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
