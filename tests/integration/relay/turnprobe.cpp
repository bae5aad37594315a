#include "turnprobe.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

const quint32 kMagicCookie = StunMessage::kMagicCookie;
const int kTimeoutMs = 5000;

QByteArray xorAddress(const QHostAddress& address, quint16 port) {
    QByteArray value;
    value.append('\0');
    value.append('\x01');  // IPv4: the tests' namespace has no other
    StunMessage::appendU16(value, port ^ quint16(kMagicCookie >> 16));
    StunMessage::appendU32(value, address.toIPv4Address() ^ kMagicCookie);
    return value;
}

bool readXorAddress(const QByteArray& value, QHostAddress& address, quint16& port) {
    if (value.size() < 8 || value[1] != '\x01')
        return false;
    port = StunMessage::u16At(value, 2) ^ quint16(kMagicCookie >> 16);
    address = QHostAddress(StunMessage::u32At(value, 4) ^ kMagicCookie);
    return true;
}

bool isSuccess(const StunMessage& answer, quint16 method) {
    return answer.method() == method && answer.isSuccess();
}

}  // namespace

TurnProbe::TurnProbe(Transport transportKind, const QString& hostName, quint16 portNumber,
                     const QList<QSslCertificate>& trustedCertificates)
    : transport(transportKind), host(hostName), port(portNumber), trusted(trustedCertificates) {}

TurnProbe::~TurnProbe() = default;

bool TurnProbe::open(QString& error) {
    if (transport == Transport::Udp) {
        auto udp = std::make_unique<QUdpSocket>();
        if (!udp->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            error = "cannot bind a UDP socket: " + udp->errorString();
            return false;
        }
        socket = std::move(udp);
        return true;
    }
    if (transport == Transport::Tcp) {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(host, port);
    } else {
        auto tls = std::make_unique<QSslSocket>();
        QSslConfiguration config = tls->sslConfiguration();
        config.setCaCertificates(trusted);
        tls->setSslConfiguration(config);
        tls->connectToHostEncrypted(host, port);
        socket = std::move(tls);
    }
    const bool connected =
        transport == Transport::Tls
            ? static_cast<QSslSocket*>(socket.get())->waitForEncrypted(kTimeoutMs)
            : socket->waitForConnected(kTimeoutMs);
    if (!connected)
        error = "cannot connect to the relay: " + socket->errorString();
    return connected;
}

QByteArray TurnProbe::build(quint16 type, const Attributes& attributes, bool signedWithKey,
                            QByteArray& transaction) const {
    Attributes all;
    if (signedWithKey)
        all = {{StunMessage::Username, username.toUtf8()},
               {StunMessage::Realm, realm.toUtf8()},
               {StunMessage::Nonce, nonce.toUtf8()}};
    all.insert(all.end(), attributes.begin(), attributes.end());
    return StunMessage::make(type, all, signedWithKey ? key : QByteArray(), transaction);
}

bool TurnProbe::write(const QByteArray& message, QString& error) {
    qint64 written = 0;
    if (transport == Transport::Udp)
        written = static_cast<QUdpSocket*>(socket.get())
                      ->writeDatagram(message, QHostAddress(host), port);
    else
        written = socket->write(message);
    if (written != message.size()) {
        error = "cannot send to the relay: " + socket->errorString();
        return false;
    }
    if (transport != Transport::Udp)
        socket->waitForBytesWritten(kTimeoutMs);
    return true;
}

bool TurnProbe::read(Message& message, QString& error) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (transport == Transport::Udp) {
            auto* udp = static_cast<QUdpSocket*>(socket.get());
            if (udp->hasPendingDatagrams()) {
                buffer.resize(int(udp->pendingDatagramSize()));
                udp->readDatagram(buffer.data(), buffer.size());
            }
        } else {
            buffer.append(socket->readAll());
        }
        if (const int size = StunMessage::sizeAt(buffer)) {
            const bool parsed = StunMessage::parse(buffer.left(size), message);
            buffer.remove(0, size);
            if (parsed)
                return true;
            continue;
        }
        const int left = kTimeoutMs - int(waited.elapsed());
        if (left <= 0 ||
            (transport != Transport::Udp && socket->state() != QAbstractSocket::ConnectedState)) {
            error = QStringLiteral("no answer from the relay within %1 s").arg(kTimeoutMs / 1000);
            return false;
        }
        socket->waitForReadyRead(qMin(left, 200));
    }
}

bool TurnProbe::transact(quint16 type, const Attributes& attributes, bool signedWithKey,
                         Message& answer, QString& error) {
    QByteArray transaction;
    const QByteArray request = build(type, attributes, signedWithKey, transaction);
    // Over UDP a lost request is sent again, as RFC 5389 asks; the tests lose none, but the
    // retry keeps a slow start from looking like a refusal.
    const int attempts = transport == Transport::Udp ? 3 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!write(request, error))
            return false;
        while (read(answer, error)) {
            if (answer.transaction == transaction)
                return true;
        }
    }
    return false;
}

bool TurnProbe::failed(const Message& answer, const QString& step, QString& error) {
    const QByteArray code = answer.attribute(StunMessage::ErrorCode);
    lastErrorCode = code.size() >= 4 ? answer.errorCode() : -1;
    error = QStringLiteral("%1 refused with error %2 %3")
                .arg(step)
                .arg(lastErrorCode)
                .arg(QString::fromUtf8(code.mid(4)));
    return false;
}

bool TurnProbe::allocate(const QString& user, const QString& password, QString& error) {
    lastErrorCode = 0;
    if (!socket && !open(error))
        return false;
    QByteArray transportValue;
    transportValue.append(char(17));  // a UDP relay, as for media
    transportValue.append(3, '\0');
    const Attributes wanted{{StunMessage::RequestedTransport, transportValue}};
    Message answer;
    // The first request goes without credentials: the server answers 401 with its realm and a
    // nonce, from which the signed request is made.
    if (!transact(StunMessage::Allocate, wanted, false, answer, error))
        return false;
    if (answer.method() == StunMessage::Allocate && answer.isError()) {
        realm = QString::fromUtf8(answer.attribute(StunMessage::Realm));
        nonce = QString::fromUtf8(answer.attribute(StunMessage::Nonce));
        if (realm.isEmpty() || nonce.isEmpty())
            return failed(answer, "the unsigned allocation", error);
        username = user;
        key = StunMessage::longTermKey(user, realm.toUtf8(), password);
        if (!transact(StunMessage::Allocate, wanted, true, answer, error))
            return false;
    }
    if (!isSuccess(answer, StunMessage::Allocate))
        return failed(answer, "the allocation", error);
    if (!readXorAddress(answer.attribute(StunMessage::XorRelayedAddress), relayedHost,
                        relayedPortNumber)) {
        error = "the allocation's answer has no relayed IPv4 address";
        return false;
    }
    return true;
}

bool TurnProbe::createPermission(const QHostAddress& peer, QString& error) {
    Message answer;
    if (!transact(StunMessage::CreatePermission,
                  {{StunMessage::XorPeerAddress, xorAddress(peer, 0)}}, true, answer, error))
        return false;
    if (!isSuccess(answer, StunMessage::CreatePermission))
        return failed(answer, "the permission", error);
    return true;
}

bool TurnProbe::send(const QHostAddress& peer, quint16 peerPort, const QByteArray& data,
                     QString& error) {
    QByteArray transaction;
    return write(build(StunMessage::SendIndication,
                       {{StunMessage::XorPeerAddress, xorAddress(peer, peerPort)},
                        {StunMessage::Data, data}},
                       false, transaction),
                 error);
}

bool TurnProbe::receive(QByteArray& data, QHostAddress& peer, quint16& peerPort, QString& error) {
    Message message;
    while (read(message, error)) {
        if (message.type != StunMessage::DataIndication)
            continue;
        if (!readXorAddress(message.attribute(StunMessage::XorPeerAddress), peer, peerPort)) {
            error = "a Data indication without a peer address";
            return false;
        }
        data = message.attribute(StunMessage::Data);
        return true;
    }
    return false;
}
