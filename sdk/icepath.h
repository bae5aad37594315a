#pragma once

#include <QString>

typedef struct _GstStructure GstStructure;

// The way a connected peer's media goes, as webrtcbin's statistics tell it: the candidate types
// of the selected pair and, for a relayed local candidate, how this side reaches the relay.
class IcePath {
public:
    // Reads the selected candidate pair of the reply to webrtcbin's "get-stats"; an unknown path
    // when the reply names none (not connected yet, or an older webrtcbin).
    static IcePath fromStats(const GstStructure* stats);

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
