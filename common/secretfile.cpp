#include "common/secretfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

const quint32 kAclVersion = 2;
const int kAclHeaderBytes = 4;
const int kAclEntryBytes = 8;

QString modeText(mode_t mode) {
    return QString::number(mode & 07777, 8).rightJustified(4, '0');
}

// The access list of an open file: empty when it has none (or the file system keeps none).
bool readAcl(int fd, QVector<SecretFile::AclEntry>& acl) {
    QByteArray attribute(4096, '\0');
    const ssize_t size =
        ::fgetxattr(fd, "system.posix_acl_access", attribute.data(), size_t(attribute.size()));
    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP;
    attribute.truncate(int(size));
    return SecretFile::parseAcl(attribute, acl);
}

QString checkStatus(const QString& path, const QString& what, int fd, qint64 maxBytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("the %1 %2 is not a regular file").arg(what, path);
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return QStringLiteral("the %1 %2 belongs to another user").arg(what, path);
    QVector<SecretFile::AclEntry> acl;
    if (!readAcl(fd, acl))
        return QStringLiteral("cannot read the access list of the %1 %2").arg(what, path);
    const QString exposure = SecretFile::exposure(info.st_mode, acl, ::geteuid());
    if (!exposure.isEmpty())
        return QStringLiteral(
                   "permissions %1 for the %2 %3 are too open (%4): it holds a secret and must "
                   "be readable by its owner only (chmod 600 %3)")
            .arg(modeText(info.st_mode), what, path, exposure);
    if (info.st_size > maxBytes)
        return QStringLiteral("the %1 %2 is too large").arg(what, path);
    return QString();
}

FileRead openFailure(int error, const QString& path, const QString& what, QString& reason) {
    if (error == ENOENT) {
        reason = QStringLiteral("the %1 %2 does not exist").arg(what, path);
        return FileRead::Missing;
    }
    reason = QStringLiteral("cannot open the %1 %2: %3")
                 .arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
    return FileRead::Refused;
}

bool readAll(int fd, qint64 maxBytes, QByteArray& content) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() <= maxBytes)
        content.append(buffer, int(got));
    return got >= 0 && content.size() <= maxBytes;
}

}  // namespace

FileRead SecretFile::read(const QString& path, const QString& what, qint64 maxBytes,
                          QByteArray& content, QString& reason) {
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // The type is looked at before anything is opened: a device node is never opened.
    if (::stat(name.constData(), &before) != 0)
        return openFailure(errno, path, what, reason);
    if (!S_ISREG(before.st_mode)) {
        reason = QStringLiteral("the %1 %2 is not a regular file").arg(what, path);
        return FileRead::Refused;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return openFailure(errno, path, what, reason);
    reason = checkStatus(path, what, fd, maxBytes);
    QByteArray read;
    if (reason.isEmpty() && !readAll(fd, maxBytes, read))
        reason = QStringLiteral("cannot read the %1 %2").arg(what, path);
    ::close(fd);
    if (!reason.isEmpty())
        return FileRead::Refused;
    content = read;
    return FileRead::Read;
}

QString SecretFile::exposure(mode_t mode, const QVector<AclEntry>& acl, uid_t reader) {
    if (acl.isEmpty()) {
        if (mode & 070)
            return QStringLiteral("its group may use it");
        return (mode & 07) ? QStringLiteral("others may use it") : QString();
    }
    quint16 mask = 07;
    for (const AclEntry& entry : acl) {
        if (entry.tag == AclEntry::Mask)
            mask = entry.perm & 07;
    }
    // Named users and groups and the owning group are limited by the mask; others are not.
    for (const AclEntry& entry : acl) {
        const quint16 granted = entry.tag == AclEntry::Other ? entry.perm & 07 : entry.perm & mask;
        if (granted == 0 || entry.tag == AclEntry::UserObj || entry.tag == AclEntry::Mask)
            continue;
        if (entry.tag == AclEntry::User && entry.id == reader)
            continue;
        switch (entry.tag) {
            case AclEntry::User:
                return QStringLiteral("its access list lets user %1 use it").arg(entry.id);
            case AclEntry::Group:
                return QStringLiteral("its access list lets group %1 use it").arg(entry.id);
            case AclEntry::GroupObj:
                return QStringLiteral("its group may use it");
            default:
                return QStringLiteral("others may use it");
        }
    }
    return QString();
}

bool SecretFile::parseAcl(const QByteArray& attribute, QVector<AclEntry>& acl) {
    const int size = attribute.size();
    if (size < kAclHeaderBytes || (size - kAclHeaderBytes) % kAclEntryBytes != 0)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(attribute.constData());
    if (qFromLittleEndian<quint32>(bytes) != kAclVersion)
        return false;
    QVector<AclEntry> entries;
    for (int at = kAclHeaderBytes; at < size; at += kAclEntryBytes) {
        AclEntry entry;
        entry.tag = qFromLittleEndian<quint16>(bytes + at);
        entry.perm = qFromLittleEndian<quint16>(bytes + at + 2);
        entry.id = qFromLittleEndian<quint32>(bytes + at + 4);
        entries.append(entry);
    }
    acl = entries;
    return true;
}
