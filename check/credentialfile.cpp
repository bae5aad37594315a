#include "check/credentialfile.h"

#include "lists/listfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

const qint64 kMaxBytes = qint64(64) * 1024;

// Reads the whole file through one descriptor, so that the checks and the content belong to
// the same file even if the name is replaced meanwhile. Opened without blocking: a FIFO would
// otherwise wait for a writer before the time limit runs; it is refused as no regular file.
bool readChecked(const QString& path, QByteArray& content, QString& error) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = QStringLiteral("cannot open the credential file %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok || !S_ISREG(info.st_mode)) {
        error = QStringLiteral("the credential file %1 is not a regular file").arg(path);
        ok = false;
    } else if ((info.st_mode & 077) != 0) {
        error = QStringLiteral(
                    "permissions %1 for the credential file %2 are too open: it holds a secret "
                    "key and must be readable by its owner only (chmod 600 %2)")
                    .arg(QString::number(info.st_mode & 07777, 8).rightJustified(4, '0'), path);
        ok = false;
    } else if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        error = QStringLiteral("the credential file %1 belongs to another user").arg(path);
        ok = false;
    } else if (info.st_size > kMaxBytes) {
        error = QStringLiteral("the credential file %1 is too large for one credential").arg(path);
        ok = false;
    }
    if (ok) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() <= kMaxBytes)
            content.append(buffer, int(got));
        if (got < 0) {
            error = QStringLiteral("cannot read the credential file %1").arg(path);
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool CredentialFile::read(const QString& path, Credential& credential, QString& error) {
    QByteArray content;
    if (!readChecked(path, content, error))
        return false;
    QList<QByteArray> lines = content.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    Credential read;
    if (lines.size() != 1 || !unpackCredential(QString::fromUtf8(lines[0].trimmed()), read) ||
        read.name.isEmpty() || read.accessKey.isEmpty() || read.secretKey.isEmpty()) {
        error = QStringLiteral(
                    "the credential file %1 must hold exactly one line name.accessKey.secretKey")
                    .arg(path);
        return false;
    }
    credential = read;
    return true;
}
