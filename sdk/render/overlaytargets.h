#pragma once

#include "sdk/media/rendertargets.h"

// The X11 render targets: outputs that draw into the windows of the render handle table
// (RenderRegistry) through a GstVideoOverlay sink. Installed for the media side when the window
// program makes its first render view. GUI thread only.
class OverlayTargets : public RenderTargets {
public:
    std::unique_ptr<VideoOutput> output(GstElement* valve, GstElement* sink) override;

    // Installs the process's X11 targets once; later calls do nothing.
    static void installOnce();
};
