#pragma once

#include <vector>

// The figures both benches take of the process and of their runs.
class BenchFigures {
public:
    BenchFigures() = delete;

    // CPU time (user and system) the process has used so far, in seconds.
    static double cpuSeconds();
    // The process's peak resident set size so far, in kB.
    static long peakRssKb();
    // The middle value (the upper one of an even count); -1 when there is none.
    static double median(std::vector<double> values);
    // The largest value; -1 when there is none.
    static double worst(const std::vector<double>& values);
};
