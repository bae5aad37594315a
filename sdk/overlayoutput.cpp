#include "sdk/overlayoutput.h"

#include "sdk/renderregistry.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

OverlayOutput::OverlayOutput(GstElement* valve, GstElement* sink, QObject* parent)
    : QObject(parent),
      valve_(GST_ELEMENT(gst_object_ref(valve))),
      sink_(GST_ELEMENT(gst_object_ref(sink))) {
    g_object_set(valve_, "drop", TRUE, nullptr);
    if (GST_IS_VIDEO_OVERLAY(sink_))
        gst_video_overlay_handle_events(GST_VIDEO_OVERLAY(sink_), FALSE);
    auto& registry = RenderRegistry::instance();
    connect(&registry, &RenderRegistry::stateChanged, this, &OverlayOutput::follow);
    connect(&registry, &RenderRegistry::repaintRequested, this, &OverlayOutput::repaint);
}

OverlayOutput::~OverlayOutput() {
    g_object_set(valve_, "drop", TRUE, nullptr);
    gst_object_unref(valve_);
    gst_object_unref(sink_);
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
    if (handle != handle_ || !open_ || !GST_IS_VIDEO_OVERLAY(sink_))
        return;
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_));
    GstPad* pad = gst_element_get_static_pad(sink_, "sink");
    if (pad) {
        gst_pad_push_event(pad, gst_event_new_reconfigure());
        gst_object_unref(pad);
    }
}

void OverlayOutput::apply() {
    auto& registry = RenderRegistry::instance();
    const unsigned long window = registry.window(handle_);
    const bool open = window != 0 && registry.isDrawing(handle_) && GST_IS_VIDEO_OVERLAY(sink_);
    if (!open) {
        g_object_set(valve_, "drop", TRUE, nullptr);
        open_ = false;
        return;
    }
    if (window != boundWindow_) {
        // Closed while the sink changes windows, so no frame lands in between.
        g_object_set(valve_, "drop", TRUE, nullptr);
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_), window);
        boundWindow_ = window;
    }
    g_object_set(valve_, "drop", FALSE, nullptr);
    open_ = true;
}
