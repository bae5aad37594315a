#include "sdk/ice/turncredentialfile.h"

#include "common/secretfile.h"

#include <QList>

namespace {

const qint64 kMaxBytes = qint64(64) * 1024;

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
    return SecretFile::read(path, QStringLiteral("TURN credential file"), kMaxBytes, content,
                            error) == FileRead::Read &&
           parse(content, path, credentials, error);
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
