#include "turnprobe.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

namespace {

const quint32 kMagicCookie = 0x2112A442;
const int kHeaderSize = 20;
const int kTimeoutMs = 5000;

enum : quint16 {
    kAllocate = 0x0003,
    kCreatePermission = 0x0008,
    kSendIndication = 0x0016,
    kDataIndication = 0x0017,
    kSuccessBit = 0x0100,
    kErrorBit = 0x0110,
};
enum : quint16 {
    kUsername = 0x0006,
    kMessageIntegrity = 0x0008,
    kErrorCode = 0x0009,
    kXorPeerAddress = 0x0012,
    kData = 0x0013,
    kRealm = 0x0014,
    kNonce = 0x0015,
    kXorRelayedAddress = 0x0016,
    kRequestedTransport = 0x0019,
};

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

quint32 u32At(const QByteArray& data, int at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}

void appendAttribute(QByteArray& out, quint16 kind, const QByteArray& value) {
    appendU16(out, kind);
    appendU16(out, quint16(value.size()));
    out.append(value);
    while (out.size() % 4 != 0)
        out.append('\0');
}

QByteArray xorAddress(const QHostAddress& address, quint16 port) {
    QByteArray value;
    value.append('\0');
    value.append('\x01');  // IPv4: the tests' namespace has no other
    appendU16(value, port ^ quint16(kMagicCookie >> 16));
    appendU32(value, address.toIPv4Address() ^ kMagicCookie);
    return value;
}

bool readXorAddress(const QByteArray& value, QHostAddress& address, quint16& port) {
    if (value.size() < 8 || value[1] != '\x01')
        return false;
    port = u16At(value, 2) ^ quint16(kMagicCookie >> 16);
    address = QHostAddress(u32At(value, 4) ^ kMagicCookie);
    return true;
}

}  // namespace

QByteArray TurnProbe::Message::attribute(quint16 kind) const {
    for (const auto& attribute : attributes) {
        if (attribute.first == kind)
            return attribute.second;
    }
    return {};
}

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

QByteArray TurnProbe::build(quint16 type, const QList<std::pair<quint16, QByteArray>>& attributes,
                            bool signedWithKey, QByteArray& transaction) const {
    transaction.resize(12);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(transaction.data()), 3);
    QByteArray body;
    if (signedWithKey) {
        appendAttribute(body, kUsername, username.toUtf8());
        appendAttribute(body, kRealm, realm.toUtf8());
        appendAttribute(body, kNonce, nonce.toUtf8());
    }
    for (const auto& attribute : attributes)
        appendAttribute(body, attribute.first, attribute.second);
    QByteArray message;
    appendU16(message, type);
    // The integrity covers a header whose length already counts the integrity attribute.
    appendU16(message, quint16(body.size() + (signedWithKey ? 24 : 0)));
    appendU32(message, kMagicCookie);
    message.append(transaction);
    message.append(body);
    if (signedWithKey) {
        const QByteArray mac =
            QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
        appendAttribute(message, kMessageIntegrity, mac);
    }
    return message;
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
        if (buffer.size() >= kHeaderSize && buffer.size() >= kHeaderSize + u16At(buffer, 2)) {
            const int length = u16At(buffer, 2);
            message.type = u16At(buffer, 0);
            message.transaction = buffer.mid(8, 12);
            message.attributes.clear();
            for (int at = kHeaderSize; at + 4 <= kHeaderSize + length;) {
                const quint16 kind = u16At(buffer, at);
                const int size = u16At(buffer, at + 2);
                message.attributes.append({kind, buffer.mid(at + 4, size)});
                at += 4 + ((size + 3) & ~3);
            }
            buffer.remove(0, kHeaderSize + length);
            return true;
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

bool TurnProbe::transact(quint16 type, const QList<std::pair<quint16, QByteArray>>& attributes,
                         bool signedWithKey, Message& answer, QString& error) {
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
    const QByteArray code = answer.attribute(kErrorCode);
    lastErrorCode = code.size() >= 4 ? (code[2] & 0x7) * 100 + quint8(code[3]) : -1;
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
    const QList<std::pair<quint16, QByteArray>> wanted{{kRequestedTransport, transportValue}};
    Message answer;
    // The first request goes without credentials: the server answers 401 with its realm and a
    // nonce, from which the signed request is made.
    if (!transact(kAllocate, wanted, false, answer, error))
        return false;
    if (answer.type == (kAllocate | kErrorBit)) {
        realm = QString::fromUtf8(answer.attribute(kRealm));
        nonce = QString::fromUtf8(answer.attribute(kNonce));
        if (realm.isEmpty() || nonce.isEmpty())
            return failed(answer, "the unsigned allocation", error);
        username = user;
        key = QCryptographicHash::hash((user + ':' + realm + ':' + password).toUtf8(),
                                       QCryptographicHash::Md5);
        if (!transact(kAllocate, wanted, true, answer, error))
            return false;
    }
    if (answer.type != (kAllocate | kSuccessBit))
        return failed(answer, "the allocation", error);
    if (!readXorAddress(answer.attribute(kXorRelayedAddress), relayedHost, relayedPortNumber)) {
        error = "the allocation's answer has no relayed IPv4 address";
        return false;
    }
    return true;
}

bool TurnProbe::createPermission(const QHostAddress& peer, QString& error) {
    Message answer;
    if (!transact(kCreatePermission, {{kXorPeerAddress, xorAddress(peer, 0)}}, true, answer, error))
        return false;
    if (answer.type != (kCreatePermission | kSuccessBit))
        return failed(answer, "the permission", error);
    return true;
}

bool TurnProbe::send(const QHostAddress& peer, quint16 peerPort, const QByteArray& data,
                     QString& error) {
    QByteArray transaction;
    return write(
        build(kSendIndication, {{kXorPeerAddress, xorAddress(peer, peerPort)}, {kData, data}},
              false, transaction),
        error);
}

bool TurnProbe::receive(QByteArray& data, QHostAddress& peer, quint16& peerPort, QString& error) {
    Message message;
    while (read(message, error)) {
        if (message.type != kDataIndication)
            continue;
        if (!readXorAddress(message.attribute(kXorPeerAddress), peer, peerPort)) {
            error = "a Data indication without a peer address";
            return false;
        }
        data = message.attribute(kData);
        return true;
    }
    return false;
}
