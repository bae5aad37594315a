#pragma once

#include <sys/socket.h>

#include <string>

// One resolved address of the host to probe, with the port filled in.
struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

// Resolves `host` as nmap does: IPv4 first unless IPv6 is preferred, then the other family.
// Returns false with a one-line reason in `error` when the host has no address.
bool resolveTarget(const std::string& host, int port, bool preferIpv6, Target& target,
                   std::string& error);

// Whether the connected socket `fd` has the target itself as its own address: probing a local
// port outside any listener's use, the kernel may pick that very port as the source, and the
// probe would then talk to itself. The port is free for anyone but this socket then.
bool isTargetItself(int fd, const Target& target);
