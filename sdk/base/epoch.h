#pragma once

#include <QtGlobal>

#include <utility>

// Callbacks that outlive the state they were made for (a reply that arrives after the session
// ended, a GStreamer report from a pipeline already torn down) must do nothing. Each owner of
// such state keeps one Epoch: every callback it hands out is made through guard(), and advance()
// turns all callbacks made before it into no-ops at once. This is the one way stale callbacks are
// recognised in the SDK; no owner keeps a counter of its own.
//
// The Epoch is a member of its owner and must outlive every call of a guarded callback: the
// owner's callbacks run on its own thread (relayed there when they come from GStreamer) and are
// detached or dropped before the owner goes.
class Epoch {
public:
    using Mark = quint64;

    Mark mark() const { return current; }
    bool isCurrent(Mark m) const { return m == current; }
    // Ends every callback guarded so far.
    void advance() { ++current; }

    template <typename Fn>
    auto guard(Fn fn) const {
        return [this, m = current, fn = std::move(fn)](auto&&... args) mutable {
            if (m == current)
                fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    Mark current = 1;
};
