#pragma once

#include <chrono>

// A point in time that a probe waits for at most; poll() takes what is left of it.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds fromNow);
    int remainingMs() const;
    bool passed() const { return remainingMs() == 0; }

private:
    std::chrono::steady_clock::time_point end;
};
