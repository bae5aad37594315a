#include "sdk/elementstarter.h"

#include "sdk/userdata.h"

#include <gst/gst.h>

#include <condition_variable>
#include <deque>
#include <mutex>

struct ElementStarter::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::vector<GstElement*>> batches;  // each element referenced
    int pending = 0;                               // calls not finished yet
    std::mutex running;                            // one call runs batches at a time
};

ElementStarter::ElementStarter() : shared_(std::make_shared<Shared>()) {}

ElementStarter::~ElementStarter() {
    wait();
}

void ElementStarter::start(GstElement* pipeline, const std::vector<GstElement*>& downstreamFirst) {
    using Held = UserData<std::shared_ptr<Shared>>;
    std::vector<GstElement*> batch;
    batch.reserve(downstreamFirst.size());
    for (GstElement* element : downstreamFirst)
        batch.push_back(GST_ELEMENT(gst_object_ref(element)));
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->batches.push_back(std::move(batch));
        ++shared_->pending;
    }
    // The thread pool may run two calls at once: each call runs every batch waiting, in order,
    // under `running`, so a later batch never starts before an earlier one.
    auto run = [](GstElement*, gpointer data) {
        Shared& shared = *Held::of(data);
        std::lock_guard<std::mutex> running(shared.running);
        for (;;) {
            std::vector<GstElement*> next;
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                if (shared.batches.empty())
                    return;
                next = std::move(shared.batches.front());
                shared.batches.pop_front();
            }
            for (GstElement* element : next) {
                gst_element_sync_state_with_parent(element);
                gst_object_unref(element);
            }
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
