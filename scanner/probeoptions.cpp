#include "scanner/probeoptions.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "scanner/quoted.h"

namespace {

const std::size_t kMaxHostLength = 253;
const std::size_t kMaxLabelLength = 63;

bool isIpLiteral(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool isLabelChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > kMaxHostLength || host.front() == '.')
        return false;
    std::size_t labelLength = 0;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (labelLength == 0)
                return false;
            labelLength = 0;
            continue;
        }
        if (!isLabelChar(c) || (labelLength == 0 && c == '-'))
            return false;
        if (++labelLength > kMaxLabelLength)
            return false;
    }
    return true;
}

bool parsePort(const std::string& text, int& port, std::string& error) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE ||
        std::isspace(static_cast<unsigned char>(text.front()))) {
        error = "Invalid port " + quoted(text) + ": expected a number from 1 to 65535.";
        return false;
    }
    if (value < 1 || value > 65535) {
        error = "Port " + quoted(text) + " is out of range: expected a number from 1 to 65535.";
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

struct Seen {
    bool scanType = false;
    bool port = false;
    bool host = false;
};

bool takeScanType(Transport transport, Seen& seen, ProbeOptions& options, std::string& error) {
    if (seen.scanType && options.transport != transport) {
        error = "Give one scan type only: -sT or -sU.";
        return false;
    }
    seen.scanType = true;
    options.transport = transport;
    return true;
}

bool takeHost(const std::string& arg, Seen& seen, ProbeOptions& options, std::string& error) {
    if (seen.host) {
        error = "Give one target only (" + quoted(options.host) + " and " + quoted(arg) + ").";
        return false;
    }
    if (!isAcceptableHost(arg)) {
        error = quoted(arg) + " is not a host name or an IP address.";
        return false;
    }
    seen.host = true;
    options.host = arg;
    return true;
}

bool takePort(const std::string& text, Seen& seen, ProbeOptions& options, std::string& error) {
    if (seen.port) {
        error = "Give one port only.";
        return false;
    }
    seen.port = true;
    return parsePort(text, options.port, error);
}

}  // namespace

bool isAcceptableHost(const std::string& host) {
    if (host.empty() || host.front() == '-')
        return false;
    return isIpLiteral(host) || isHostName(host);
}

bool parseProbeOptions(const std::vector<std::string>& args, ProbeOptions& options,
                       std::string& error) {
    Seen seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool ok = true;
        if (arg == "-sT") {
            ok = takeScanType(Transport::Tcp, seen, options, error);
        } else if (arg == "-sU") {
            ok = takeScanType(Transport::Udp, seen, options, error);
        } else if (arg == "-Pn") {
            // Never any host discovery: the one port is probed directly.
        } else if (arg == "-6") {
            options.preferIpv6 = true;
        } else if (arg == "-p") {
            if (i + 1 >= args.size()) {
                error = "Option -p needs a port.";
                return false;
            }
            ok = takePort(args[++i], seen, options, error);
        } else if (arg.size() > 2 && arg.compare(0, 2, "-p") == 0) {
            ok = takePort(arg.substr(2), seen, options, error);
        } else if (!arg.empty() && arg.front() == '-') {
            error = "Unknown option " + quoted(arg) + ".";
            return false;
        } else {
            ok = takeHost(arg, seen, options, error);
        }
        if (!ok)
            return false;
    }
    if (!seen.host) {
        error = "No target given.";
        return false;
    }
    if (!seen.port) {
        error = "No port given (-p PORT).";
        return false;
    }
    return true;
}
