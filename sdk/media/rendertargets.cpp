#include "sdk/media/rendertargets.h"

#include "sdk/base/gptr.h"

namespace {

RenderTargets* installed = nullptr;

// Closed until a handle is set while a provider is installed: a render view may be made after
// the pipeline that will draw into it.
class DeferredOutput : public VideoOutput {
public:
    DeferredOutput(GstElement* valve, GstElement* sink)
        : valve_(GST_ELEMENT(gst_object_ref(valve))), sink_(GST_ELEMENT(gst_object_ref(sink))) {
        g_object_set(valve_.get(), "drop", TRUE, nullptr);
    }

    void setRenderHandle(int handle) override {
        if (!inner_ && handle != 0 && installed)
            inner_ = installed->output(valve_.get(), sink_.get());
        if (inner_)
            inner_->setRenderHandle(handle);
    }

private:
    GPtr<GstElement> valve_;
    GPtr<GstElement> sink_;
    std::unique_ptr<VideoOutput> inner_;
};

}  // namespace

void RenderTargets::install(RenderTargets* targets) {
    installed = targets;
}

std::unique_ptr<VideoOutput> RenderTargets::outputFor(GstElement* valve, GstElement* sink) {
    return std::make_unique<DeferredOutput>(valve, sink);
}
