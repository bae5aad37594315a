#pragma once

#include <chrono>

#include "scanner/portstate.h"
#include "scanner/target.h"

// A TCP connect probe: connected is open, refused (RST) is closed, an ICMP unreachable or no
// answer within the wait is filtered. The kernel retransmits the SYN once (after its initial
// one-second timeout) before the wait ends.
class TcpProbe {
public:
    static constexpr std::chrono::milliseconds kWait{1500};

    // False with errno set when no socket could be made; `state` is valid otherwise.
    static bool run(const Target& target, PortState& state);

private:
    static PortState stateOfError(int error);
    static bool waitConnected(int fd, PortState& state);
};
