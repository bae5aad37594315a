#pragma once

#include "common/iceserver.h"
#include "duzsdk.h"
#include "sdk/ice/turncredentials.h"

#include <QString>
#include <QStringList>

#include <vector>

// The ICE servers the engine's calls use, checked once when they are set. The TURN login stays
// inside: forCall() hands each new peer connection webrtcbin's values with a login made for it
// (a fresh time-limited one when a shared secret is set). Nothing here is ever logged, except
// what describe() returns.
class IceSettings {
public:
    // What one peer connection is given. turnServers carry the login: never log them.
    struct PeerValues {
        QString stunServer;       // webrtcbin's "stun-server"; empty for none
        QStringList turnServers;  // each for webrtcbin's "add-turn-server"
        bool relayOnly = false;   // ice-transport-policy "relay"
        // The login inside turnServers, to ask the same servers why no relay came.
        TurnCredentials::Login login;
    };

    // The name coturn logs as the part after the expiry of a time-limited user name.
    static const char kRestName[];

    // 0 and `settings` filled when `given` can be used; otherwise the error code that says
    // why, and `settings` unchanged.
    static int make(const brix::duz::IceServers& given, IceSettings& settings);

    // No servers: host candidates only, for media made without an engine.
    static const IceSettings& none();

    bool isEmpty() const { return servers.empty(); }
    bool relayOnly() const { return relay; }
    const std::vector<IceServer>& iceServers() const { return servers; }
    PeerValues forCall() const;
    // "turn:127.0.0.2:3478?transport=udp (shared secret), relay only": safe to log.
    QString describe() const;

private:
    std::vector<IceServer> servers;
    TurnCredentials credentials;
    bool relay = false;
};
