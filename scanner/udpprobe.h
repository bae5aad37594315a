#pragma once

#include <chrono>

#include "scanner/portstate.h"
#include "scanner/target.h"

// A UDP probe over a connected socket: any datagram back is open, ICMP port unreachable is
// closed, any other ICMP unreachable is filtered, silence after the retransmissions is
// open|filtered.
class UdpProbe {
public:
    // When each probe datagram is sent, counted from the start; the wait ends at kWait.
    static constexpr std::chrono::milliseconds kResendAfter{500};
    static constexpr std::chrono::milliseconds kWait{1500};

    // False with errno set on a local failure; `state` is valid otherwise.
    static bool run(const Target& target, PortState& state);

private:
    static bool isUnreachable(int error);
    static bool sendProbe(int fd, PortState& state, bool& decided);
    static bool awaitAnswer(int fd, int waitMs, PortState& state, bool& decided);
};
