#pragma once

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

    // A heap copy of the shared pointer for GLib user data, freed by releaseUserData.
    static void* userData(const std::shared_ptr<GuiRelay>& relay);
    static std::shared_ptr<GuiRelay>& fromUserData(void* data);
    static void releaseUserData(void* data);

private:
    std::mutex mutex_;
    QObject* target_;
};
