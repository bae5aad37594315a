#include "scanner/deadline.h"

Deadline::Deadline(std::chrono::milliseconds fromNow)
    : end(std::chrono::steady_clock::now() + fromNow) {}

int Deadline::remainingMs() const {
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    // Round a partial millisecond up so that a wait never ends just before the deadline.
    return left > 0 ? static_cast<int>(left) + 1 : 0;
}
