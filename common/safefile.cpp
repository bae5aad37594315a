#include "common/safefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of this type is neither read nor replaced; empty for a regular file.
QString typeProblem(mode_t mode) {
    if (S_ISREG(mode)) {
        return QString();
    }
    return S_ISLNK(mode)   ? QStringLiteral("it is a symbolic link")
           : S_ISDIR(mode) ? QStringLiteral("it is a folder")
                           : QStringLiteral("it is not a regular file");
}

QString tooLarge(qint64 maxBytes) {
    return maxBytes >= qint64{1024} * 1024
               ? QStringLiteral("it is too large to use (over %1 MB)").arg(maxBytes / 1024 / 1024)
               : QStringLiteral("it is too large to use (over %1 bytes)").arg(maxBytes);
}

// Closes the descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

FileRead readOpened(int fd, const struct stat& expected, qint64 maxBytes, QByteArray& bytes,
                    QString& reason, struct stat& opened) {
    if (::fstat(fd, &opened) != 0) {
        reason = errnoText(errno);
        return FileRead::Refused;
    }
    // The type was checked before opening; this catches a file swapped in between.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != expected.st_dev ||
        opened.st_ino != expected.st_ino) {
        reason = QStringLiteral("it changed while being opened");
        return FileRead::Refused;
    }
    // One allocation of the right size: growing by appends would need twice the file at once.
    bytes.clear();
    bytes.reserve(static_cast<int>(std::min<qint64>(opened.st_size, maxBytes)) + 1);
    char chunk[64 * 1024];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || bytes.size() + got > maxBytes) {
            reason = got < 0 ? errnoText(errno) : tooLarge(maxBytes);
            return FileRead::Refused;
        }
        bytes.append(chunk, static_cast<int>(got));
    }
    return FileRead::Read;
}

// False with the reason when something other than a regular file is at name; `old` gets the
// regular file's status.
bool regularOrMissing(const QByteArray& name, std::optional<struct stat>& old, QString& reason) {
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        reason = errno == ENOENT ? QString() : errnoText(errno);
        return reason.isEmpty();
    }
    old = status;
    reason = typeProblem(status.st_mode);
    return reason.isEmpty();
}

bool writeAll(int fd, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written == 0 || (written < 0 && errno != EINTR)) {
            errno = written == 0 ? ENOSPC : errno;
            return false;
        }
        done += std::max<ssize_t>(written, 0);
    }
    return true;
}

// A new, exclusive file next to the target; created 0600 unless the target will be a new
// file of default permissions, which the umask shapes as for any new file.
int createTemporary(const QString& path, bool defaultMode, QByteArray& name) {
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                 QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(),
                                                           8, 16, QLatin1Char('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              defaultMode ? 0666 : 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The old file's owner (for root, writing in a user's folder) and the permissions, then the
// bytes, synced: a full disk shows here, before anything replaces the old file.
bool fillTemporary(int fd, const QByteArray& bytes, std::optional<int> mode,
                   const std::optional<struct stat>& old) {
    if (!mode && old) {
        mode = static_cast<int>(old->st_mode & 07777);
    }
    return (!old || ::geteuid() != 0 || ::fchown(fd, old->st_uid, old->st_gid) == 0) &&
           (!mode || ::fchmod(fd, static_cast<mode_t>(*mode)) == 0) && writeAll(fd, bytes) &&
           ::fsync(fd) == 0;
}

}  // namespace

FileRead readRegularFile(const QString& path, bool follow, qint64 maxBytes, QByteArray& bytes,
                         QString& reason, struct stat* status) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if ((follow ? ::stat(name.constData(), &seen) : ::lstat(name.constData(), &seen)) != 0) {
        reason = errno == ENOENT ? QString() : errnoText(errno);
        return reason.isEmpty() ? FileRead::Missing : FileRead::Refused;
    }
    reason = typeProblem(seen.st_mode);
    if (!reason.isEmpty()) {
        return FileRead::Refused;
    }
    if (seen.st_size > maxBytes) {
        reason = tooLarge(maxBytes);
        return FileRead::Refused;
    }
    // Non-blocking, so that a FIFO swapped in after the check cannot hang the window.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const Descriptor file{::open(name.constData(), flags)};
    if (file.fd < 0) {
        reason = errnoText(errno);
        return FileRead::Refused;
    }
    struct stat opened {};
    const FileRead result = readOpened(file.fd, seen, maxBytes, bytes, reason, opened);
    if (status) {
        *status = opened;
    }
    return result;
}

QString writeRefusal(const QString& path) {
    std::optional<struct stat> old;
    QString reason;
    regularOrMissing(QFile::encodeName(path), old, reason);
    return reason;
}

bool replaceRegularFile(const QString& path, const QByteArray& bytes, std::optional<int> mode,
                        QString& reason) {
    const QByteArray name = QFile::encodeName(path);
    std::optional<struct stat> old;
    if (!regularOrMissing(name, old, reason)) {
        return false;
    }
    QByteArray temporary;
    const int fd = createTemporary(path, !mode && !old, temporary);
    if (fd < 0) {
        reason = errnoText(errno);
        return false;
    }
    bool ok = fillTemporary(fd, bytes, mode, old);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename() replaces the name itself: a link put there meanwhile is replaced, never followed.
    if (ok && ::rename(temporary.constData(), name.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        reason = errnoText(error);
        return false;
    }
    const Descriptor folder{::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) {
        ::fsync(folder.fd);  // best effort: the rename itself has happened
    }
    return true;
}
