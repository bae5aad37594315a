#include "common/iceserver.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Longest host name DNS allows; also keeps an absurd value out of error texts.
const int kMaxHostLength = 253;

QString quoted(const QString& text) {
    const int kShown = 80;
    return QLatin1Char('"') +
           (text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text) +
           QLatin1Char('"');
}

bool parseScheme(const QString& text, IceServer::Scheme& scheme, QString& rest, QString& error) {
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : text.left(colon).toLower();
    rest = text.mid(colon + 1);
    if (name == QLatin1String("stun"))
        scheme = IceServer::Scheme::Stun;
    else if (name == QLatin1String("turn"))
        scheme = IceServer::Scheme::Turn;
    else if (name == QLatin1String("turns"))
        scheme = IceServer::Scheme::Turns;
    else if (name == QLatin1String("stuns"))
        error = QStringLiteral("stuns: (STUN over TLS) is not supported; use stun: or turns:");
    else
        error = QStringLiteral(
                    "the ICE server %1 must start with stun:, turn: or turns: (for example "
                    "turn:relay.example.org:3478?transport=udp)")
                    .arg(quoted(text));
    if (error.isEmpty() && rest.startsWith(QLatin1String("//")))
        error = QStringLiteral(
                    "the ICE server %1 must not have \"//\" after the scheme: write %2:host:port")
                    .arg(quoted(text), name);
    return error.isEmpty();
}

// The transport query of a TURN URL, the only query RFC 7065 defines.
bool parseQuery(const QString& query, IceServer::Scheme scheme, IceServer::Transport& transport,
                QString& error) {
    if (query.isNull()) {
        transport = IceServer::Transport::Any;
        return true;
    }
    if (scheme == IceServer::Scheme::Stun) {
        error = QStringLiteral("a stun: URL takes no query (\"?%1\")").arg(query.left(40));
        return false;
    }
    const QString value = query.startsWith(QLatin1String("transport="), Qt::CaseInsensitive)
                              ? query.mid(10).toLower()
                              : QString();
    if (value == QLatin1String("udp") && scheme == IceServer::Scheme::Turns) {
        error = QStringLiteral("turns: over UDP (DTLS) is not supported; use ?transport=tcp");
        return false;
    }
    if (value == QLatin1String("udp") || value == QLatin1String("tcp")) {
        transport =
            value == QLatin1String("udp") ? IceServer::Transport::Udp : IceServer::Transport::Tcp;
        return true;
    }
    error = QStringLiteral(
                "the only query of a TURN URL is ?transport=udp or ?transport=tcp, not "
                "\"?%1\"")
                .arg(query.left(40));
    return false;
}

bool parsePort(const QString& text, quint16& port, QString& error) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch() || !ok || value < 1 || value > 65535) {
        error = QStringLiteral("the port %1 of an ICE server must be a number from 1 to 65535")
                    .arg(quoted(text));
        return false;
    }
    port = quint16(value);
    return true;
}

bool validHostName(const QString& host) {
    // Letters, digits, hyphens and dots; no label empty or starting/ending with a hyphen.
    static const QRegularExpression name(QStringLiteral(
        "^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,"
        "61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool parseHostPort(const QString& text, QString& host, QString& portText, QString& error) {
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        const QString after = close < 0 ? QString() : text.mid(close + 1);
        QHostAddress address;
        if (close < 0 || !address.setAddress(text.mid(1, close - 1)) ||
            address.protocol() != QAbstractSocket::IPv6Protocol ||
            (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))) {
            error = QStringLiteral("%1 is no IPv6 address in brackets").arg(quoted(text));
            return false;
        }
        host = text.mid(1, close - 1);
        portText = after.isEmpty() ? QString() : after.mid(1);
        if (!after.isEmpty() && portText.isEmpty()) {
            error = QStringLiteral("the port after %1 is missing").arg(quoted(text));
            return false;
        }
        return true;
    }
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0 && text.indexOf(QLatin1Char(':'), colon + 1) >= 0) {
        error = QStringLiteral("an IPv6 address must be written in brackets: [%1]")
                    .arg(text.left(kMaxHostLength));
        return false;
    }
    host = colon < 0 ? text : text.left(colon);
    portText = colon < 0 ? QString() : text.mid(colon + 1);
    if (colon >= 0 && portText.isEmpty()) {
        error = QStringLiteral("the port after %1 is missing").arg(quoted(host));
        return false;
    }
    if (host.isEmpty()) {
        error = QStringLiteral("the ICE server URL names no host");
        return false;
    }
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    QHostAddress address;
    if (numeric.match(host).hasMatch() &&
        (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)) {
        error = QStringLiteral("%1 is no IPv4 address").arg(quoted(host));
        return false;
    }
    if (!validHostName(host)) {
        error = QStringLiteral("%1 is no host name or IPv4 address").arg(quoted(host));
        return false;
    }
    return true;
}

}  // namespace

bool IceServer::parse(const QString& raw, IceServer& server, QString& error) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        error = QStringLiteral("the ICE server URL is empty");
        return false;
    }
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20 || c == QLatin1Char('@')) {
            error = c == QLatin1Char('@')
                        ? QStringLiteral(
                              "the ICE server URL must not contain a user name or password; "
                              "give the credentials separately")
                        : QStringLiteral(
                              "the ICE server URL must not contain spaces or control "
                              "characters");
            return false;
        }
    }
    IceServer parsed;
    QString rest;
    if (!parseScheme(text, parsed.scheme_, rest, error))
        return false;
    const int mark = rest.indexOf(QLatin1Char('?'));
    const QString query = mark < 0 ? QString() : rest.mid(mark + 1);
    const QString authority = mark < 0 ? rest : rest.left(mark);
    QString portText;
    if (!parseQuery(query, parsed.scheme_, parsed.given_, error) ||
        !parseHostPort(authority, parsed.host_, portText, error))
        return false;
    parsed.port_ = parsed.scheme_ == Scheme::Turns ? kTlsPort : kPlainPort;
    if (!portText.isNull() && !parsePort(portText, parsed.port_, error))
        return false;
    server = parsed;
    return true;
}

QString IceServer::transportName(Transport transport) {
    switch (transport) {
        case Transport::Udp:
            return QStringLiteral("udp");
        case Transport::Tcp:
            return QStringLiteral("tcp");
        case Transport::Tls:
            return QStringLiteral("tls");
        case Transport::Any:
            break;
    }
    return QString();
}

IceServer::Transport IceServer::transport() const {
    if (scheme_ == Scheme::Turns)
        return Transport::Tls;
    if (scheme_ == Scheme::Stun)
        return Transport::Udp;
    return given_;
}

QString IceServer::hostPort() const {
    const QString host =
        host_.contains(QLatin1Char(':')) ? QLatin1Char('[') + host_ + QLatin1Char(']') : host_;
    return host + QLatin1Char(':') + QString::number(port_);
}

QString IceServer::toString() const {
    static const char* const kSchemes[] = {"stun:", "turn:", "turns:"};
    QString url = QLatin1String(kSchemes[int(scheme_)]) + hostPort();
    if (given_ == Transport::Udp)
        url += QStringLiteral("?transport=udp");
    else if (given_ == Transport::Tcp)
        url += QStringLiteral("?transport=tcp");
    return url;
}

QString IceServer::stunUrl() const {
    return scheme_ == Scheme::Stun ? QStringLiteral("stun://") + hostPort() : QString();
}

QString IceServer::turnUrl(const QString& username, const QString& password) const {
    if (!isTurn())
        return {};
    // webrtcbin splits the user info at its first ':', and a REST user name holds one.
    const QString userInfo = QString::fromLatin1(QUrl::toPercentEncoding(username)) +
                             QLatin1Char(':') +
                             QString::fromLatin1(QUrl::toPercentEncoding(password));
    QString url =
        (scheme_ == Scheme::Turns ? QStringLiteral("turns://") : QStringLiteral("turn://")) +
        userInfo + QLatin1Char('@') + hostPort();
    if (scheme_ == Scheme::Turn && given_ != Transport::Any)
        url += given_ == Transport::Udp ? QStringLiteral("?transport=udp")
                                        : QStringLiteral("?transport=tcp");
    return url;
}

bool IceServer::operator==(const IceServer& other) const {
    return scheme_ == other.scheme_ && host_.compare(other.host_, Qt::CaseInsensitive) == 0 &&
           port_ == other.port_ && given_ == other.given_;
}
