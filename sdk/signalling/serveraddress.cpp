#include "sdk/signalling/serveraddress.h"

#include "sdk/base/errorcodes.h"

#include <QRegularExpression>
#include <QString>

namespace {

const int kMaxAddressLength = 2048;
const int kMaxHostLength = 253;

int checkUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return ErrorCodes::AddressInvalid;
    if (url.host().size() > kMaxHostLength || !url.userInfo().isEmpty())
        return ErrorCodes::AddressInvalid;
    if (url.port() == 0)
        return ErrorCodes::AddressPort;
    return ErrorCodes::Ok;
}

bool hasScheme(const QString& text) {
    return text.contains(QLatin1String("://"));
}

}  // namespace

int ServerAddress::parse(const std::string& raw, QUrl& url) {
    const QString text = QString::fromUtf8(raw.data(), int(raw.size())).trimmed();
    if (text.isEmpty())
        return ErrorCodes::AddressEmpty;
    if (text.size() > kMaxAddressLength || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return ErrorCodes::AddressInvalid;
    if (hasScheme(text)) {
        const QString scheme = text.section(QLatin1String("://"), 0, 0).toLower();
        if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))
            return ErrorCodes::AddressScheme;
        url = QUrl(text, QUrl::StrictMode);
        return checkUrl(url);
    }
    // host:port, the port being mandatory; the last colon separates it (IPv6 hosts in brackets).
    static const QRegularExpression hostPort(QStringLiteral("^(.+):([0-9]{1,6})$"));
    const auto match = hostPort.match(text);
    if (!match.hasMatch())
        return text.contains(QLatin1Char('/')) ? ErrorCodes::AddressScheme
                                               : ErrorCodes::AddressPort;
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
        return ErrorCodes::AddressPort;
    url = QUrl(QStringLiteral("ws://%1/").arg(text), QUrl::StrictMode);
    return checkUrl(url);
}
