#include "lists/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString typeProblem(mode_t mode) {
    if (S_ISLNK(mode)) {
        return QStringLiteral("it is a symbolic link");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("it is a folder");
    }
    return QStringLiteral("it is not a regular file");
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

QString tooLarge(qint64 maxBytes) {
    return maxBytes >= 1024 * 1024
               ? QStringLiteral("it is too large to use (over %1 MB)").arg(maxBytes / 1024 / 1024)
               : QStringLiteral("it is too large to use (over %1 bytes)").arg(maxBytes);
}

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
    if (opened.st_size > maxBytes) {
        reason = tooLarge(maxBytes);
        return FileRead::Refused;
    }
    bytes.clear();
    // One allocation of the right size: growing by appends would need twice the file at once.
    bytes.reserve(static_cast<int>(opened.st_size) + 1);
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reason = errnoText(errno);
            return FileRead::Refused;
        }
        if (got == 0) {
            return FileRead::Read;
        }
        if (bytes.size() + got > maxBytes) {
            reason = tooLarge(maxBytes);
            return FileRead::Refused;
        }
        bytes.append(chunk, static_cast<int>(got));
    }
}

}  // namespace

FileRead readRegularFile(const QString& path, bool follow, qint64 maxBytes, QByteArray& bytes,
                         QString& reason, struct stat* status) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    const int statResult =
        follow ? ::stat(name.constData(), &seen) : ::lstat(name.constData(), &seen);
    if (statResult != 0) {
        if (errno == ENOENT) {
            return FileRead::Missing;
        }
        reason = errnoText(errno);
        return FileRead::Refused;
    }
    if (!S_ISREG(seen.st_mode)) {
        reason = typeProblem(seen.st_mode);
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

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += written;
    }
    return true;
}

// A new, exclusive file next to the target; created 0600 unless the target will be a new
// file of default permissions, which the umask shapes as for any new file.
int createTemporary(const QFileInfo& target, bool defaultMode, QByteArray& name) {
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

bool fillTemporary(int fd, const QByteArray& bytes, std::optional<int> mode,
                   const std::optional<struct stat>& old) {
    // Run as root in a user's folder, the file stays the user's.
    if (old && ::geteuid() == 0 && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
        return false;
    }
    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) {
        return false;
    }
    if (!mode && old && ::fchmod(fd, old->st_mode & 07777) != 0) {
        return false;
    }
    return writeAll(fd, bytes) && ::fsync(fd) == 0;
}

}  // namespace

QString writeRefusal(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        return S_ISREG(status.st_mode) ? QString() : typeProblem(status.st_mode);
    }
    return errno == ENOENT ? QString() : errnoText(errno);
}

bool replaceRegularFile(const QString& path, const QByteArray& bytes, std::optional<int> mode,
                        QString& reason) {
    const QFileInfo target(path);
    std::optional<struct stat> old;
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            reason = typeProblem(status.st_mode);
            return false;
        }
        old = status;
    } else if (errno != ENOENT) {
        reason = errnoText(errno);
        return false;
    }
    QByteArray temporary;
    const int fd = createTemporary(target, !mode && !old, temporary);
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
    if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        reason = errnoText(error);
        return false;
    }
    const Descriptor folder{
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY)};
    if (folder.fd >= 0) {
        ::fsync(folder.fd);  // best effort: the rename itself has happened
    }
    return true;
}
