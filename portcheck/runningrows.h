#pragma once

#include <functional>
#include <map>
#include <memory>

#include "portcheck/executor.h"

// The runners of a table's rows whose result has not arrived yet, by ascending row. The map is
// the only long-lived owner of each runner: dropping an entry ends its scanner.
class RunningRows {
public:
    // Replaces (and so ends) a runner still stored for `row`.
    void start(int row, std::shared_ptr<Executor> runner);
    // Removes `row` if present; true when nothing runs any more.
    bool finish(int row);
    bool isEmpty() const { return runners.empty(); }
    // Asks every runner to stop, in ascending row order, telling `stopped` each row.
    void stopAll(const std::function<void(int row)>& stopped);

private:
    std::map<int, std::shared_ptr<Executor>> runners;
};
