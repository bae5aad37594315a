#pragma once

#include <QHostAddress>
#include <QString>

#include <vector>

class IceServer;
typedef struct _GstStructure GstStructure;
typedef struct _GstElement GstElement;

// The way a connected peer's media goes, as webrtcbin's statistics tell it: the candidate types
// of the selected pair and, for a relayed local candidate, how this side reaches the relay (which
// the statistics mostly leave out: selectedRelay() asks the ICE agent).
class IcePath {
public:
    // Reads the selected candidate pair of the reply to webrtcbin's "get-stats"; an unknown path
    // when the reply names none (not connected yet, or an older webrtcbin).
    static IcePath fromStats(const GstStructure* stats);

    // The TURN server that the selected pair's local relayed candidate goes through, as the
    // ICE agent tells it.
    struct RelayHop {
        QHostAddress server;
        quint16 port = 0;
        // The agent ranks a relay it reaches over UDP above one reached over TCP or TLS.
        bool overUdp = false;
        bool isKnown() const { return !server.isNull() && port != 0; }
    };
    // Asks webrtcbin's libnice agent for the selected pair of the media transport; unknown
    // when the agent is no libnice one, nothing is selected yet, or the local side is no relay.
    static RelayHop selectedRelay(GstElement* webrtcbin);
    // Which of `servers` the hop went through: "udp", "tcp" or "tls"; empty when none of them
    // matches or they leave it open.
    static QString transportOf(const RelayHop& hop, const std::vector<IceServer>& servers);

    bool isKnown() const { return !localType.isEmpty(); }
    // Through a TURN relay on either side.
    bool isRelayed() const;
    // webrtcbin names the transport to the relay for some relays only ("none" otherwise).
    bool hasRelayProtocol() const;
    // What follows "via" in a console line: "relay (TCP)", "direct path (host)", "NAT mapping
    // (srflx)", "remote relay", "unknown".
    QString describe() const;

    QString localType;      // host, srflx, prflx, relay
    QString remoteType;     // the same for the other side's candidate
    QString protocol;       // udp or tcp, between this side and its first hop
    QString relayProtocol;  // udp, tcp or tls to the relay, when localType is relay
};
