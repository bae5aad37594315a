#pragma once

#include <QString>

// One STUN or TURN server as the operator writes it, in the URL forms of RFC 7064 and 7065:
// "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]" and
// "turns:host[:port][?transport=tcp]", an IPv6 address in brackets. It holds no credentials:
// toString() is safe to log, only turnUrl() carries a secret.
class IceServer {
public:
    enum class Scheme { Stun, Turn, Turns };
    // How the client reaches the server; a TURN URL without a transport lets the client try
    // both, as webrtcbin does.
    enum class Transport { Any, Udp, Tcp, Tls };

    static const quint16 kPlainPort = 3478;
    static const quint16 kTlsPort = 5349;

    // False with a reason in error when raw is no supported server URL; the reason names
    // the part that is wrong.
    static bool parse(const QString& raw, IceServer& server, QString& error);

    Scheme scheme() const { return scheme_; }
    bool isTurn() const { return scheme_ != Scheme::Stun; }
    // The host as written, IPv6 addresses without brackets.
    QString host() const { return host_; }
    quint16 port() const { return port_; }
    Transport transport() const;
    // "udp", "tcp" or "tls", as reports and logs name a transport; empty for Any.
    static QString transportName(Transport transport);

    // The canonical URL with the port always written, e.g. "turn:[::1]:3478?transport=tcp".
    QString toString() const;
    // webrtcbin's "stun-server" value: "stun://host:port". Empty for a TURN server.
    QString stunUrl() const;
    // webrtcbin's "add-turn-server" value, "turn://user:password@host:port[?transport=…]" or
    // "turns://…", user and password percent-encoded. It carries the secret: never log it.
    // Empty for a STUN server.
    QString turnUrl(const QString& username, const QString& password) const;

    bool operator==(const IceServer& other) const;

private:
    QString hostPort() const;

    Scheme scheme_ = Scheme::Stun;
    QString host_;
    quint16 port_ = kPlainPort;
    // As given in the URL: Any when the URL names none.
    Transport given_ = Transport::Any;
};
