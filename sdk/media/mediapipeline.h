#pragma once

#include "sdk/base/gptr.h"
#include "sdk/media/elementstarter.h"

#include <QString>

#include <functional>
#include <memory>

class GuiThreadHop;

// Owns one GStreamer pipeline and reports its errors on the GUI thread. Stopping waits for the
// elements still starting, then sets it to NULL, which joins its streaming threads, before it is
// freed.
class MediaPipeline {
public:
    MediaPipeline();
    ~MediaPipeline();
    MediaPipeline(const MediaPipeline&) = delete;
    MediaPipeline& operator=(const MediaPipeline&) = delete;

    GstElement* bin() const { return pipeline_.get(); }
    // Adds a floating element; false (and the element is dropped) when it is null.
    bool add(GstElement* element);
    GstElement* byName(const char* name) const;  // borrowed
    // `onError` runs on the GUI thread through `hop` with the error's text.
    void reportErrors(const std::shared_ptr<GuiThreadHop>& hop,
                      std::function<void(const QString&)> onError);
    // For a pipeline nobody listens to: its messages are dropped as they come.
    void dropMessages();
    bool play();
    // Runs `job`, which starts elements added while the pipeline plays, on a GStreamer thread
    // after the jobs given before it.
    void startAdded(std::function<void()> job);

    // A fixed chain of elements as one bin with ghost pads for its open ends.
    static GstElement* chain(const char* description);

private:
    GPtr<GstElement> pipeline_;
    ElementStarter starter_;
};
