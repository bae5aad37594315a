#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// One STUN message (RFC 5389) as TURN (RFC 5766) uses them: a request or indication made with
// an optional long-term-credential MESSAGE-INTEGRITY, and an answer read from the wire.
class StunMessage {
public:
    using Attributes = std::vector<std::pair<quint16, QByteArray>>;

    enum Method : quint16 {
        Allocate = 0x0003,
        Refresh = 0x0004,
        CreatePermission = 0x0008,
        SendIndication = 0x0016,
        DataIndication = 0x0017,
    };
    enum Class : quint16 {
        SuccessClass = 0x0100,
        ErrorClass = 0x0110,
        ClassMask = 0x0110,
    };
    enum Attribute : quint16 {
        Username = 0x0006,
        MessageIntegrity = 0x0008,
        ErrorCode = 0x0009,
        Lifetime = 0x000D,
        XorPeerAddress = 0x0012,
        Data = 0x0013,
        Realm = 0x0014,
        Nonce = 0x0015,
        XorRelayedAddress = 0x0016,
        RequestedTransport = 0x0019,
    };

    static const quint32 kMagicCookie = 0x2112A442;
    static const int kHeaderSize = 20;

    // A message of `type` with a fresh transaction id (returned in `transaction`), signed with
    // `key` when it is not empty: the integrity covers a header whose length already counts
    // the integrity attribute.
    static QByteArray make(quint16 type, const Attributes& attributes, const QByteArray& key,
                           QByteArray& transaction);
    // The long-term credential key: MD5 of "username:realm:password".
    static QByteArray longTermKey(const QString& username, const QByteArray& realm,
                                  const QString& password);
    // The size of the whole message at the start of `buffer` (a stream), or 0 while its header
    // or body is not all there.
    static int sizeAt(const QByteArray& buffer);
    // False when `bytes` is no STUN message.
    static bool parse(const QByteArray& bytes, StunMessage& message);

    static void appendU16(QByteArray& out, quint16 value);
    static void appendU32(QByteArray& out, quint32 value);
    static quint16 u16At(const QByteArray& data, int at);
    static quint32 u32At(const QByteArray& data, int at);

    quint16 type = 0;
    QByteArray transaction;
    Attributes attributes;

    QByteArray attribute(quint16 kind) const;
    // The ERROR-CODE's number (e.g. 401), 0 when there is none.
    int errorCode() const;
    quint16 method() const { return type & ~quint16(ClassMask); }
    bool isSuccess() const { return (type & ClassMask) == SuccessClass; }
    bool isError() const { return (type & ClassMask) == ErrorClass; }
};
