#pragma once

#include "sdk/base/userdata.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

// Carries work from GStreamer's threads to the thread of a target object. Callbacks hold the
// hop by shared pointer; once the owner detaches it, nothing more reaches the target.
class GuiThreadHop {
public:
    explicit GuiThreadHop(QObject* target);

    // Thread-safe; runs `work` later on the target's thread if the target is still attached.
    void post(std::function<void()> work);
    void detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

// What a GStreamer callback carries to reach the GUI thread: the hop and the work to run
// there with the callback's arguments. GLib holds it as user data (see UserData).
template <typename... Args>
struct HoppedCall {
    std::shared_ptr<GuiThreadHop> hop;
    std::function<void(Args...)> work;

    static void* hold(std::shared_ptr<GuiThreadHop> hop, std::function<void(Args...)> work) {
        return UserData<HoppedCall>::hold(HoppedCall{std::move(hop), std::move(work)});
    }
    // Called on a streaming thread with the user data given to GLib.
    static void post(void* data, Args... args) {
        const HoppedCall& call = UserData<HoppedCall>::of(data);
        call.hop->post([work = call.work, args...] { work(args...); });
    }
};
