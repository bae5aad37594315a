#include "sdk/ice/stunmessage.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

const int kIntegritySize = 24;  // attribute header and HMAC-SHA1

void appendAttribute(QByteArray& out, quint16 kind, const QByteArray& value) {
    StunMessage::appendU16(out, kind);
    StunMessage::appendU16(out, quint16(value.size()));
    out.append(value);
    while (out.size() % 4 != 0)
        out.append('\0');
}

}  // namespace

void StunMessage::appendU16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void StunMessage::appendU32(QByteArray& out, quint32 value) {
    appendU16(out, quint16(value >> 16));
    appendU16(out, quint16(value & 0xffff));
}

quint16 StunMessage::u16At(const QByteArray& data, int at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}

quint32 StunMessage::u32At(const QByteArray& data, int at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}

QByteArray StunMessage::make(quint16 type, const Attributes& attributes, const QByteArray& key,
                             QByteArray& transaction) {
    transaction.resize(12);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(transaction.data()), 3);
    QByteArray body;
    for (const auto& attribute : attributes)
        appendAttribute(body, attribute.first, attribute.second);
    QByteArray message;
    appendU16(message, type);
    appendU16(message, quint16(body.size() + (key.isEmpty() ? 0 : kIntegritySize)));
    appendU32(message, kMagicCookie);
    message.append(transaction);
    message.append(body);
    if (!key.isEmpty())
        appendAttribute(message, MessageIntegrity,
                        QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1));
    return message;
}

QByteArray StunMessage::longTermKey(const QString& username, const QByteArray& realm,
                                    const QString& password) {
    return QCryptographicHash::hash(username.toUtf8() + ':' + realm + ':' + password.toUtf8(),
                                    QCryptographicHash::Md5);
}

int StunMessage::sizeAt(const QByteArray& buffer) {
    if (buffer.size() < kHeaderSize)
        return 0;
    const int size = kHeaderSize + u16At(buffer, 2);
    return buffer.size() >= size ? size : 0;
}

bool StunMessage::parse(const QByteArray& bytes, StunMessage& message) {
    // The two top bits of every STUN message are zero; anything else is not one.
    if (bytes.size() < kHeaderSize || (quint8(bytes[0]) & 0xc0) != 0)
        return false;
    const int length = u16At(bytes, 2);
    if (bytes.size() < kHeaderSize + length)
        return false;
    message.type = u16At(bytes, 0);
    message.transaction = bytes.mid(8, 12);
    message.attributes.clear();
    for (int at = kHeaderSize; at + 4 <= kHeaderSize + length;) {
        const quint16 kind = u16At(bytes, at);
        const int size = u16At(bytes, at + 2);
        message.attributes.emplace_back(kind, bytes.mid(at + 4, size));
        at += 4 + ((size + 3) & ~3);
    }
    return true;
}

QByteArray StunMessage::attribute(quint16 kind) const {
    for (const auto& attribute : attributes) {
        if (attribute.first == kind)
            return attribute.second;
    }
    return {};
}

int StunMessage::errorCode() const {
    const QByteArray code = attribute(ErrorCode);
    return code.size() >= 4 ? (code[2] & 0x7) * 100 + quint8(code[3]) : 0;
}
