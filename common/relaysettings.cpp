#include "common/relaysettings.h"

#include <QList>

namespace {

const char kUrl[] = "url";
const char kLogin[] = "login";
const char kUsername[] = "username";
const char kPassword[] = "password";
const char kSharedSecret[] = "sharedSecret";
const char kRelayOnly[] = "relayOnly";

std::string narrow(const QString& text) {
    return text.toUtf8().toStdString();
}

QByteArray line(const char* key, const QString& value) {
    return QByteArray(key) + '=' + value.toUtf8() + '\n';
}

bool setValue(RelaySettings& settings, const QByteArray& key, const QString& value) {
    if (key == kUrl)
        settings.urls << value;
    else if (key == kLogin && (value == QLatin1String("fixed") || value == QLatin1String("secret")))
        settings.login = value == QLatin1String("fixed") ? RelaySettings::Login::Fixed
                                                         : RelaySettings::Login::SharedSecret;
    else if (key == kUsername)
        settings.username = value;
    else if (key == kPassword)
        settings.password = value;
    else if (key == kSharedSecret)
        settings.sharedSecret = value;
    else if (key == kRelayOnly && (value == QLatin1String("yes") || value == QLatin1String("no")))
        settings.relayOnly = value == QLatin1String("yes");
    else
        return key != kLogin && key != kRelayOnly;
    return true;
}

}  // namespace

brix::duz::IceServers RelaySettings::toIceServers() const {
    brix::duz::IceServers servers;
    if (urls.isEmpty())
        return servers;
    for (const QString& url : urls)
        servers.urls.push_back(narrow(url));
    if (login == Login::Fixed) {
        servers.username = narrow(username);
        servers.password = narrow(password);
    } else {
        servers.sharedSecret = narrow(sharedSecret);
    }
    servers.relayOnly = relayOnly;
    return servers;
}

QString RelaySettings::summary() const {
    if (urls.isEmpty())
        return QStringLiteral("none (direct calls only)");
    QString text = QStringLiteral("%1 server%2, %3")
                       .arg(urls.size())
                       .arg(urls.size() == 1 ? "" : "s")
                       .arg(login == Login::Fixed ? QStringLiteral("fixed login")
                                                  : QStringLiteral("shared secret"));
    return relayOnly ? text + QStringLiteral(", relay only") : text;
}

QByteArray RelaySettings::toFileContent() const {
    QByteArray content("# Relay (TURN) settings of the DUZ service check program.\n");
    for (const QString& url : urls)
        content += line(kUrl, url);
    content +=
        line(kLogin, login == Login::Fixed ? QStringLiteral("fixed") : QStringLiteral("secret"));
    content += line(kUsername, username);
    content += line(kPassword, password);
    content += line(kSharedSecret, sharedSecret);
    content += line(kRelayOnly, relayOnly ? QStringLiteral("yes") : QStringLiteral("no"));
    return content;
}

bool RelaySettings::fromFileContent(const QByteArray& content, RelaySettings& settings,
                                    QString& error) {
    RelaySettings read;
    const QList<QByteArray> lines = content.split('\n');
    for (int number = 0; number < lines.size(); ++number) {
        QByteArray text = lines[number];
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.trimmed().isEmpty() || text.startsWith('#'))
            continue;
        const int equals = text.indexOf('=');
        const QString value = QString::fromUtf8(text.mid(equals + 1));
        if (equals <= 0 || value.contains(QChar::ReplacementCharacter) ||
            !setValue(read, text.left(equals).trimmed(), value)) {
            error = QStringLiteral("line %1 is not a relay setting").arg(number + 1);
            return false;
        }
    }
    settings = read;
    return true;
}

bool RelaySettings::operator==(const RelaySettings& other) const {
    return urls == other.urls && login == other.login && username == other.username &&
           password == other.password && sharedSecret == other.sharedSecret &&
           relayOnly == other.relayOnly;
}
