#include "scanner/target.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "scanner/deadline.h"
#include "scanner/quoted.h"

namespace {

// Name resolution is bounded like every other wait of the probe: a resolver that is configured
// but never answers must end as a failed check, not hold the port table for half a minute.
constexpr std::chrono::milliseconds kResolveTimeout{2000};

// One lookup of one address family, run by glibc's asynchronous resolver. Left running (and
// leaked) when the deadline passes: the probe then ends at once.
// It owns the strings the resolver reads, since a parked lookup outlives the caller's.
struct Lookup {
    addrinfo hints{};
    std::string name;
    std::string service;
    gaicb request{};

    Lookup(const std::string& host, int port, int family)
        : name(host), service(std::to_string(port)) {
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        request.ar_name = name.c_str();
        request.ar_service = service.c_str();
        request.ar_request = &hints;
    }
};

// Waits until `lookup` is done or the deadline passes; its status (EAI_INPROGRESS on time-out).
int waitFor(Lookup& lookup, const Deadline& deadline) {
    for (;;) {
        const int status = gai_error(&lookup.request);
        if (status != EAI_INPROGRESS || deadline.passed())
            return status;
        const int leftMs = deadline.remainingMs();
        const timespec wait{leftMs / 1000, static_cast<long>(leftMs % 1000) * 1000000L};
        const gaicb* const list[] = {&lookup.request};
        gai_suspend(list, 1, &wait);  // EAI_AGAIN, EAI_INTR or done: gai_error tells
    }
}

bool take(Lookup& lookup, int status, Target& target) {
    const addrinfo* found = lookup.request.ar_result;
    if (status != 0 || found == nullptr)
        return false;
    std::memcpy(&target.address, found->ai_addr, found->ai_addrlen);
    target.length = found->ai_addrlen;
    target.family = found->ai_family;
    freeaddrinfo(lookup.request.ar_result);
    lookup.request.ar_result = nullptr;
    return true;
}

// Frees a lookup that is over. One still running belongs to the resolver's thread until the
// probe ends, which is soon: it is parked where it stays reachable and is never destroyed.
void release(std::unique_ptr<Lookup> lookup) {
    if (gai_error(&lookup->request) == EAI_INPROGRESS &&
        gai_cancel(&lookup->request) != EAI_CANCELED) {
        static auto* const stillRunning = new std::vector<std::unique_ptr<Lookup>>();
        stillRunning->push_back(std::move(lookup));
        return;
    }
    if (lookup->request.ar_result != nullptr)
        freeaddrinfo(lookup->request.ar_result);
}

std::string failure(const std::string& host, const std::string& reason) {
    return "Failed to resolve " + quoted(host) + ": " + reason + ".";
}

// The reason of a lookup's status. errno cannot explain EAI_SYSTEM here: the lookup ran on the
// resolver's thread, whose errno this thread does not see.
std::string lookupFailure(const std::string& host, int status) {
    if (status == EAI_INPROGRESS)
        return failure(host, "no answer within " + std::to_string(kResolveTimeout.count() / 1000) +
                                 " seconds");
    return failure(host, gai_strerror(status));
}

}  // namespace

bool resolveTarget(const std::string& host, int port, bool preferIpv6, Target& target,
                   std::string& error) {
    const Deadline deadline(kResolveTimeout);
    // Both families at once, so that a silent resolver costs the deadline once, not twice.
    auto first = std::make_unique<Lookup>(host, port, preferIpv6 ? AF_INET6 : AF_INET);
    auto second = std::make_unique<Lookup>(host, port, preferIpv6 ? AF_INET : AF_INET6);
    gaicb* requests[] = {&first->request, &second->request};
    const int started = getaddrinfo_a(GAI_NOWAIT, requests, 2, nullptr);
    bool resolved = false;
    if (started != 0) {
        error = failure(host, started == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(started));
    } else {
        const int firstStatus = waitFor(*first, deadline);
        resolved = take(*first, firstStatus, target);
        const int secondStatus = resolved ? 0 : waitFor(*second, deadline);
        resolved = resolved || take(*second, secondStatus, target);
        const bool timedOut = firstStatus == EAI_INPROGRESS || secondStatus == EAI_INPROGRESS;
        if (!resolved)
            error = lookupFailure(host, timedOut ? EAI_INPROGRESS : firstStatus);
    }
    release(std::move(first));
    release(std::move(second));
    return resolved;
}

bool isTargetItself(int fd, const Target& target) {
    sockaddr_storage own{};
    socklen_t length = sizeof(own);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        own.ss_family != target.address.ss_family)
        return false;
    if (own.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(own);
        const auto& b = reinterpret_cast<const sockaddr_in&>(target.address);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (own.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(own);
        const auto& b = reinterpret_cast<const sockaddr_in6&>(target.address);
        return a.sin6_port == b.sin6_port &&
               std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof(a.sin6_addr)) == 0;
    }
    return false;
}
