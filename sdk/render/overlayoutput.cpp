#include "sdk/render/overlayoutput.h"

#include "sdk/render/renderregistry.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

OverlayOutput::OverlayOutput(GstElement* valve, GstElement* sink, QObject* parent)
    : QObject(parent),
      valve_(GST_ELEMENT(gst_object_ref(valve))),
      sink_(GST_ELEMENT(gst_object_ref(sink))) {
    setDropping(true);
    if (hasOverlay())
        gst_video_overlay_handle_events(GST_VIDEO_OVERLAY(sink_.get()), FALSE);
    auto& registry = RenderRegistry::instance();
    connect(&registry, &RenderRegistry::stateChanged, this, &OverlayOutput::follow);
    connect(&registry, &RenderRegistry::repaintRequested, this, &OverlayOutput::repaint);
}

OverlayOutput::~OverlayOutput() {
    setDropping(true);
}

void OverlayOutput::setRenderHandle(int handle) {
    handle_ = handle;
    apply();
    repaint(handle_);
}

void OverlayOutput::follow(int handle) {
    if (handle == handle_)
        apply();
}

// A repaint also asks upstream to renegotiate, so that the scaler fits the frames to a window
// whose size changed.
void OverlayOutput::repaint(int handle) {
    if (handle != handle_ || !open_ || !hasOverlay())
        return;
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_.get()));
    if (const GPtr<GstPad> pad{gst_element_get_static_pad(sink_.get(), "sink")})
        gst_pad_push_event(pad.get(), gst_event_new_reconfigure());
}

void OverlayOutput::apply() {
    auto& registry = RenderRegistry::instance();
    const unsigned long window = registry.window(handle_);
    const bool open = window != 0 && registry.isDrawing(handle_) && hasOverlay();
    if (!open) {
        setDropping(true);
        open_ = false;
        return;
    }
    if (window != boundWindow_) {
        // Closed while the sink changes windows, so no frame lands in between.
        setDropping(true);
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_.get()), window);
        boundWindow_ = window;
    }
    setDropping(false);
    open_ = true;
}

void OverlayOutput::setDropping(bool drop) {
    g_object_set(valve_.get(), "drop", drop ? TRUE : FALSE, nullptr);
}

bool OverlayOutput::hasOverlay() const {
    return GST_IS_VIDEO_OVERLAY(sink_.get());
}
