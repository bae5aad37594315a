#include "scanner/udpprobe.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "scanner/deadline.h"
#include "scanner/stunrequest.h"

namespace {

// Without these the kernel keeps most ICMP errors of a UDP socket to itself.
void askForIcmpErrors(int fd, int family) {
    const int on = 1;
    if (family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
    else
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
}

}  // namespace

bool UdpProbe::isUnreachable(int error) {
    return error == EHOSTUNREACH || error == ENETUNREACH || error == EACCES || error == EPERM ||
           error == ENOPROTOOPT;
}

bool UdpProbe::sendProbe(int fd, PortState& state, bool& decided) {
    const StunRequest request;
    if (send(fd, request.data(), request.size(), 0) >= 0)
        return true;
    if (errno == ECONNREFUSED || isUnreachable(errno)) {
        state = errno == ECONNREFUSED ? PortState::Closed : PortState::Filtered;
        decided = true;
        return true;
    }
    return false;
}

bool UdpProbe::awaitAnswer(int fd, int waitMs, PortState& state, bool& decided) {
    const Deadline deadline{std::chrono::milliseconds(waitMs)};
    pollfd entry{fd, POLLIN, 0};
    while (!deadline.passed()) {
        entry.revents = 0;
        const int ready = poll(&entry, 1, deadline.remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0;
        unsigned char answer[1500];
        if (recv(fd, answer, sizeof(answer), MSG_DONTWAIT) >= 0) {
            state = PortState::Open;
            decided = true;
            return true;
        }
        if (errno == ECONNREFUSED || isUnreachable(errno)) {
            state = errno == ECONNREFUSED ? PortState::Closed : PortState::Filtered;
            decided = true;
            return true;
        }
        // Other ICMP reports (fragmentation needed, a hop limit) say nothing about the port.
        unsigned char drained[512];
        recv(fd, drained, sizeof(drained), MSG_ERRQUEUE | MSG_DONTWAIT);
    }
    return true;
}

bool UdpProbe::run(const Target& target, PortState& state) {
    const int fd = socket(target.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    askForIcmpErrors(fd, target.family);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0;
    bool decided = false;
    // Our own datagram would come back as an answer; nothing else is bound to the port.
    if (ok && isTargetItself(fd, target)) {
        state = PortState::Closed;
        decided = true;
    }
    const Deadline end(kWait);
    for (int attempt = 0; ok && !decided && !end.passed(); ++attempt) {
        ok = sendProbe(fd, state, decided);
        const int slice = static_cast<int>(kResendAfter.count());
        const int wait = attempt == 0 ? slice : end.remainingMs();
        if (ok && !decided)
            ok = awaitAnswer(fd, wait, state, decided);
    }
    if (ok && !decided)
        state = PortState::OpenFiltered;
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}
