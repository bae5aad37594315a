#pragma once

#include "sdk/userdata.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

// Carries work from GStreamer's threads to the thread of a target object. Callbacks hold the
// relay by shared pointer; once the owner detaches it, nothing more reaches the target.
class GuiRelay {
public:
    explicit GuiRelay(QObject* target);

    // Thread-safe; runs `work` later on the target's thread if the target is still attached.
    void post(std::function<void()> work);
    void detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

// What a GStreamer callback carries to reach the GUI thread: the relay and the work to run
// there with the callback's arguments. GLib holds it as user data (see UserData).
template <typename... Args>
struct RelayedCall {
    std::shared_ptr<GuiRelay> relay;
    std::function<void(Args...)> work;

    static void* hold(std::shared_ptr<GuiRelay> relay, std::function<void(Args...)> work) {
        return UserData<RelayedCall>::hold(RelayedCall{std::move(relay), std::move(work)});
    }
    // Called on a streaming thread with the user data given to GLib.
    static void post(void* data, Args... args) {
        const RelayedCall& call = UserData<RelayedCall>::of(data);
        call.relay->post([work = call.work, args...] { work(args...); });
    }
};
