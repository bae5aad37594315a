#include "sdk/media/elementstarter.h"

#include "sdk/base/userdata.h"

#include <gst/gst.h>

#include <condition_variable>
#include <deque>
#include <mutex>

struct ElementStarter::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    int pending = 0;     // calls not finished yet
    std::mutex running;  // one call runs jobs at a time
};

ElementStarter::ElementStarter() : shared_(std::make_shared<Shared>()) {}

ElementStarter::~ElementStarter() {
    wait();
}

void ElementStarter::start(GstElement* pipeline, std::function<void()> job) {
    using Held = UserData<std::shared_ptr<Shared>>;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->jobs.push_back(std::move(job));
        ++shared_->pending;
    }
    // The thread pool may run two calls at once: each call runs every job waiting, in order,
    // under `running`, so a later job never starts before an earlier one.
    auto run = [](GstElement*, gpointer data) {
        Shared& shared = *Held::of(data);
        std::lock_guard<std::mutex> running(shared.running);
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                if (shared.jobs.empty())
                    return;
                next = std::move(shared.jobs.front());
                shared.jobs.pop_front();
            }
            next();
        }
    };
    // Called once the call has run (or could not), so wait() never outlives it.
    auto finished = [](gpointer data) {
        Shared& shared = *Held::of(data);
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            --shared.pending;
        }
        shared.idle.notify_all();
        Held::release(data);
    };
    gst_element_call_async(pipeline, run, Held::hold(shared_), finished);
}

void ElementStarter::wait() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return shared_->pending == 0; });
}
