#pragma once

#include <memory>

typedef struct _GstElement GstElement;

// The end of a video branch as the media side sees it: a valve upstream of a video sink that
// lets frames through only while the chosen render handle draws. GUI thread only.
class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    virtual void setRenderHandle(int handle) = 0;  // 0 detaches
};

// Where render handles lead. Media knows render targets only by their handles; the window
// program's render library installs the provider that turns them into X windows when its first
// render view is made. Without a provider (a headless check) nothing is ever drawn and the
// branch's valve drops every frame. GUI thread only.
class RenderTargets {
public:
    virtual ~RenderTargets() = default;

    // An output for the branch ending in `valve` and `sink`; takes references on both.
    virtual std::unique_ptr<VideoOutput> output(GstElement* valve, GstElement* sink) = 0;

    // `targets` must outlive every media object; null removes the provider.
    static void install(RenderTargets* targets);
    // An output that asks the provider installed by the time a handle is set; its valve is
    // closed until then.
    static std::unique_ptr<VideoOutput> outputFor(GstElement* valve, GstElement* sink);
};
