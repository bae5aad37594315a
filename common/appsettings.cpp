#include "common/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

const char kFileName[] = "duz-checker.ini";
const char kFallbackHost[] = "localhost";
const int kDefaultPort = 8080;

QStringList candidatePaths() {
    QStringList paths{QDir::current().filePath(kFileName)};
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(kFileName);
#ifdef DUZ_SYSCONF_DIR
    paths << QDir(QStringLiteral(DUZ_SYSCONF_DIR)).filePath(kFileName);
#endif
    return paths;
}

QString settingValue(const QString& key) {
    const QString path = AppSettings::filePath();
    if (path.isEmpty())
        return QString();
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(key).toString().trimmed();
}

}  // namespace

QString AppSettings::filePath() {
    for (const QString& path : candidatePaths()) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString AppSettings::defaultServerHost() {
    const QString host = settingValue(QStringLiteral("server/defaultHost"));
    return host.isEmpty() ? QString::fromLatin1(kFallbackHost) : host;
}

QString AppSettings::defaultServerAddress() {
    return QStringLiteral("%1:%2").arg(defaultServerHost()).arg(kDefaultPort);
}

bool AppSettings::demoCredential(Credential& credential) {
    Credential demo{settingValue(QStringLiteral("demo/name")),
                    settingValue(QStringLiteral("demo/accessKey")),
                    settingValue(QStringLiteral("demo/secretKey"))};
    if (demo.name.isEmpty() || demo.accessKey.isEmpty() || demo.secretKey.isEmpty())
        return false;
    credential = demo;
    return true;
}

RelaySettings AppSettings::relaySettings() {
    RelaySettings relay;
    const QString path = filePath();
    if (path.isEmpty())
        return relay;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("relay"));
    // QSettings splits a value at its commas already; a single URL comes back as one string.
    for (const QString& url : settings.value(QStringLiteral("turnUrls")).toStringList()) {
        if (!url.trimmed().isEmpty())
            relay.urls << url.trimmed();
    }
    relay.sharedSecret = settings.value(QStringLiteral("sharedSecret")).toString().trimmed();
    relay.username = settings.value(QStringLiteral("username")).toString().trimmed();
    relay.password = settings.value(QStringLiteral("password")).toString();
    relay.login = relay.sharedSecret.isEmpty() && !relay.username.isEmpty()
                      ? RelaySettings::Login::Fixed
                      : RelaySettings::Login::SharedSecret;
    relay.relayOnly = settings.value(QStringLiteral("relayOnly"), false).toBool();
    return relay;
}

bool AppSettings::localRelayRuns() {
    return qgetenv("DUZ_LOCAL_RELAY") == "1";
}
