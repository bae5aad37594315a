#include "sdk/ice/icesettings.h"

#include "sdk/base/errorcodes.h"

const char IceSettings::kRestName[] = "duz-checker";

namespace {

bool hasTurn(const std::vector<IceServer>& servers) {
    for (const IceServer& server : servers) {
        if (server.isTurn())
            return true;
    }
    return false;
}

// The login a TURN server is asked for, or an error code when it is incomplete or ambiguous.
int credentialsOf(const brix::duz::IceServers& given, TurnCredentials& credentials) {
    const bool fixed = !given.username.empty() || !given.password.empty();
    if (!given.sharedSecret.empty()) {
        if (fixed)
            return ErrorCodes::TurnLoginAmbiguous;
        credentials = TurnCredentials::sharedSecret(QByteArray::fromStdString(given.sharedSecret),
                                                    QString::fromLatin1(IceSettings::kRestName));
        return 0;
    }
    if (given.username.empty() || given.password.empty())
        return ErrorCodes::TurnLoginMissing;
    credentials = TurnCredentials::fixed(QString::fromStdString(given.username),
                                         QString::fromStdString(given.password));
    return 0;
}

}  // namespace

int IceSettings::make(const brix::duz::IceServers& given, IceSettings& settings) {
    IceSettings made;
    for (const std::string& url : given.urls) {
        IceServer server;
        QString error;
        if (!IceServer::parse(QString::fromStdString(url), server, error))
            return ErrorCodes::IceServerInvalid;
        made.servers.push_back(server);
    }
    if (given.relayOnly && !hasTurn(made.servers))
        return ErrorCodes::RelayOnlyWithoutTurn;
    if (hasTurn(made.servers)) {
        const int login = credentialsOf(given, made.credentials);
        if (login != 0)
            return login;
    }
    made.relay = given.relayOnly;
    settings = made;
    return 0;
}

const IceSettings& IceSettings::none() {
    static const IceSettings empty;
    return empty;
}

IceSettings::PeerValues IceSettings::forCall() const {
    PeerValues values;
    values.relayOnly = relay;
    // One login for all of this call's TURN servers, from one reading of the clock.
    const TurnCredentials::Login login = credentials.login();
    values.login = login;
    for (const IceServer& server : servers) {
        if (server.isTurn())
            values.turnServers << server.turnUrl(login.username, login.password);
        else if (values.stunServer.isEmpty())  // webrtcbin takes one STUN server
            values.stunServer = server.stunUrl();
    }
    return values;
}

QString IceSettings::describe() const {
    if (servers.empty())
        return QStringLiteral("no STUN or TURN server");
    QStringList urls;
    for (const IceServer& server : servers)
        urls << server.toString();
    QString text = urls.join(QLatin1String(", "));
    if (hasTurn(servers))
        text += credentials.usesSharedSecret() ? QStringLiteral(" (shared secret)")
                                               : QStringLiteral(" (fixed login)");
    if (relay)
        text += QStringLiteral(", relay only");
    return text;
}
