#pragma once

#include <string>
#include <vector>

enum class Transport { Tcp, Udp };

// What one run checks: one port of one host, over TCP or UDP.
struct ProbeOptions {
    Transport transport = Transport::Tcp;
    std::string host;
    int port = 0;
    bool preferIpv6 = false;
};

// Reads nmap's syntax for a single-port check: "-sT"/"-sU", the host, "-p PORT" ("-pPORT" too),
// "-Pn", "-6", in any order. Returns false with a one-line reason in `error` on anything else,
// so that a mistyped command line never reads as a port state.
bool parseProbeOptions(const std::vector<std::string>& args, ProbeOptions& options,
                       std::string& error);

// A host name (letters, digits, '-', '_' and dots), or an IPv4 or IPv6 literal. A leading '-'
// is refused: such an address would read as an option.
bool isAcceptableHost(const std::string& host);
