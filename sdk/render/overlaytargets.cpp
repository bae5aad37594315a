#include "sdk/render/overlaytargets.h"

#include "sdk/render/overlayoutput.h"

std::unique_ptr<VideoOutput> OverlayTargets::output(GstElement* valve, GstElement* sink) {
    return std::make_unique<OverlayOutput>(valve, sink);
}

void OverlayTargets::installOnce() {
    // Never destroyed: media objects may ask for outputs until the very end of the process.
    static auto* targets = new OverlayTargets;  // NOLINT(cppcoreguidelines-owning-memory)
    RenderTargets::install(targets);
}
