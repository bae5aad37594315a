#include "tests/unit/portcheck/testkit.h"

#include <signal.h>

#include <cerrno>

namespace PortTest {

bool processIsGone(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

}  // namespace PortTest
