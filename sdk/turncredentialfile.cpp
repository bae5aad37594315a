#include "sdk/turncredentialfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>

namespace {

const qint64 kMaxBytes = qint64(64) * 1024;

// The ownership and type checks of the main credential file. Everything is read through one
// descriptor, so that the checks and the content belong to the same file even if the name is
// replaced meanwhile; opened without blocking, so that a FIFO is refused instead of waited on.
bool readOwnerOnly(const QString& path, QByteArray& content, QString& error) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = QStringLiteral("cannot open the TURN credential file %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok || !S_ISREG(info.st_mode)) {
        error = QStringLiteral("the TURN credential file %1 is not a regular file").arg(path);
        ok = false;
    } else if ((info.st_mode & 077) != 0) {
        error = QStringLiteral(
                    "permissions %1 for the TURN credential file %2 are too open: it holds a "
                    "secret and must be readable by its owner only (chmod 600 %2)")
                    .arg(QString::number(info.st_mode & 07777, 8).rightJustified(4, '0'), path);
        ok = false;
    } else if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        error = QStringLiteral("the TURN credential file %1 belongs to another user").arg(path);
        ok = false;
    } else if (info.st_size > kMaxBytes) {
        error = QStringLiteral("the TURN credential file %1 is too large").arg(path);
        ok = false;
    }
    if (ok) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() <= kMaxBytes)
            content.append(buffer, int(got));
        if (got < 0) {
            error = QStringLiteral("cannot read the TURN credential file %1").arg(path);
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

struct Settings {
    QByteArray username, password, secret;
    bool hasUsername = false, hasPassword = false, hasSecret = false;
};

// One "key=value" line into settings; the error names the line, never its value.
bool takeLine(const QByteArray& line, int number, const QString& path, Settings& settings,
              QString& error) {
    const int equals = line.indexOf('=');
    const QByteArray key = equals < 0 ? QByteArray() : line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    QByteArray* slot = nullptr;
    bool* seen = nullptr;
    if (key == "username") {
        slot = &settings.username;
        seen = &settings.hasUsername;
    } else if (key == "password") {
        slot = &settings.password;
        seen = &settings.hasPassword;
    } else if (key == "static-auth-secret") {
        slot = &settings.secret;
        seen = &settings.hasSecret;
    }
    if (slot == nullptr) {
        error = QStringLiteral(
                    "line %1 of the TURN credential file %2 is not username=…, password=… or "
                    "static-auth-secret=…")
                    .arg(number)
                    .arg(path);
        return false;
    }
    if (*seen) {
        error = QStringLiteral("the TURN credential file %1 names %2 twice (line %3)")
                    .arg(path, QString::fromLatin1(key))
                    .arg(number);
        return false;
    }
    if (value.isEmpty()) {
        error = QStringLiteral("%2 is empty in line %1 of the TURN credential file %3")
                    .arg(number)
                    .arg(QString::fromLatin1(key), path);
        return false;
    }
    *seen = true;
    *slot = value;
    return true;
}

}  // namespace

bool TurnCredentialFile::read(const QString& path, TurnCredentials& credentials, QString& error) {
    QByteArray content;
    return readOwnerOnly(path, content, error) && parse(content, path, credentials, error);
}

bool TurnCredentialFile::parse(const QByteArray& content, const QString& path,
                               TurnCredentials& credentials, QString& error) {
    Settings settings;
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!takeLine(line, i + 1, path, settings, error))
            return false;
    }
    const bool fixed = settings.hasUsername && settings.hasPassword;
    if (settings.hasSecret && (settings.hasUsername || settings.hasPassword)) {
        error = QStringLiteral(
                    "the TURN credential file %1 holds both a static-auth-secret and a user name "
                    "or password; keep one of the two forms")
                    .arg(path);
        return false;
    }
    if (!settings.hasSecret && !fixed) {
        error = QStringLiteral(
                    "the TURN credential file %1 must hold username=… and password=…, or "
                    "static-auth-secret=…")
                    .arg(path);
        return false;
    }
    credentials = settings.hasSecret ? TurnCredentials::sharedSecret(settings.secret)
                                     : TurnCredentials::fixed(QString::fromUtf8(settings.username),
                                                              QString::fromUtf8(settings.password));
    return true;
}
