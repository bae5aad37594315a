#include "portcheck/runningrows.h"

void RunningRows::start(int row, std::shared_ptr<Executor> runner) {
    runners[row] = std::move(runner);
}

bool RunningRows::finish(int row) {
    runners.erase(row);
    return runners.empty();
}

void RunningRows::stopAll(const std::function<void(int row)>& stopped) {
    for (auto& entry : runners) {
        entry.second->stop();
        stopped(entry.first);
    }
}
