#include "scanner/tcpprobe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "scanner/deadline.h"

PortState TcpProbe::stateOfError(int error) {
    if (error == 0)
        return PortState::Open;
    if (error == ECONNREFUSED)
        return PortState::Closed;
    // Unreachable, prohibited, timed out: something between here and the port answered for it.
    return PortState::Filtered;
}

bool TcpProbe::waitConnected(int fd, PortState& state) {
    const Deadline deadline(kWait);
    pollfd entry{fd, POLLOUT, 0};
    while (!deadline.passed()) {
        const int ready = poll(&entry, 1, deadline.remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            break;
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return false;
        state = stateOfError(error);
        return true;
    }
    state = PortState::Filtered;
    return true;
}

bool TcpProbe::run(const Target& target, PortState& state) {
    const int fd = socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = true;
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0;
    const int error = connected ? 0 : errno;
    if ((connected || error == EINPROGRESS) && isTargetItself(fd, target))
        state = PortState::Closed;  // connected to itself: no one listens on the port
    else if (connected)
        state = PortState::Open;
    else if (error == EINPROGRESS)
        ok = waitConnected(fd, state);
    else
        state = stateOfError(error);
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}
