// The port probe that the port-check dialog runs as "nmap/nmap": one port of one host, nmap's
// command line and verdicts. The exit code is the verdict (0 open, 1 closed, 2 filtered,
// 3 open|filtered); anything that is no verdict ends the program by a signal, so that the caller
// can never mistake it for a port state.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/probeoptions.h"
#include "scanner/target.h"
#include "scanner/tcpprobe.h"
#include "scanner/udpprobe.h"

namespace {

std::string programName(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

[[noreturn]] void failAbnormally(const std::string& program, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), reason.c_str());
    std::fflush(stderr);
    // No core file for what is a plain usage error.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}

bool probe(const ProbeOptions& options, const Target& target, PortState& state) {
    if (options.transport == Transport::Udp)
        return UdpProbe::run(target, state);
    return TcpProbe::run(target, state);
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string program = programName(argc > 0 ? argv[0] : "nmap");
    const std::vector<std::string> args(argv + 1, argv + argc);
    ProbeOptions options;
    std::string error;
    if (!parseProbeOptions(args, options, error))
        failAbnormally(program, error + " Usage: " + program + " -sT|-sU HOST -p PORT [-Pn]");
    Target target;
    if (!resolveTarget(options.host, options.port, options.preferIpv6, target, error))
        failAbnormally(program, error);
    PortState state = PortState::Filtered;
    if (!probe(options, target, state))
        failAbnormally(program, std::string("Probe failed: ") + std::strerror(errno) + ".");
    const char* transport = options.transport == Transport::Udp ? "udp" : "tcp";
    std::printf("%d/%s %s\n", options.port, transport, portStateName(state));
    return static_cast<int>(state);
}
