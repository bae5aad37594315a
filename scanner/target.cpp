#include "scanner/target.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace {

bool resolveFamily(const std::string& host, int port, int family, Target& target, int& status) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0 || found == nullptr)
        return false;
    std::memcpy(&target.address, found->ai_addr, found->ai_addrlen);
    target.length = found->ai_addrlen;
    target.family = found->ai_family;
    freeaddrinfo(found);
    return true;
}

}  // namespace

bool resolveTarget(const std::string& host, int port, bool preferIpv6, Target& target,
                   std::string& error) {
    const int first = preferIpv6 ? AF_INET6 : AF_INET;
    const int second = preferIpv6 ? AF_INET : AF_INET6;
    int status = 0;
    if (resolveFamily(host, port, first, target, status))
        return true;
    if (resolveFamily(host, port, second, target, status))
        return true;
    error = "Failed to resolve \"" + host + "\": " + gai_strerror(status) + ".";
    return false;
}
