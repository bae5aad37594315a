#pragma once

#include <functional>

// The event loop as the benches run it between steps. QTest's waits sleep between their looks at
// events, which would add their naps to every step measured.
class BenchLoop {
public:
    BenchLoop() = delete;

    // Runs the event loop, as the program does, until `done` holds or `ms` passed; whether
    // `done` holds in the end.
    static bool runUntil(const std::function<bool()>& done, int ms);
    // Runs the event loop for `ms` with no wake-ups of its own, which a CPU figure would count.
    static void runFor(int ms);
};
