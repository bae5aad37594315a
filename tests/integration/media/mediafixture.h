#pragma once

// What the media tests stand on: plain native X windows, render views on them, a publisher and
// subscriber connected without a server, and looks at the screen as the X server shows it.
#include "sdk/media/mediapublisher.h"
#include "sdk/media/mediasubscriber.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

namespace brix::duz {
class IVideoRenderView;
}

// How long any one wait of these tests may take, in milliseconds.
constexpr int kWaitMs = 30000;

// A plain top-level X window at a known place on the root window.
class NativeWindow {
public:
    explicit NativeWindow(const QRect& geometry);
    ~NativeWindow();
    unsigned long id() const { return id_; }
    QRect geometry() const { return geometry_; }
    void resize(const QSize& size);

private:
    QRect geometry_;
    uint32_t id_ = 0;
};

// A render view with one render on a window, torn down in the order the video frames use.
class Render {
public:
    explicit Render(const NativeWindow& window);
    ~Render() { destroy(); }
    void destroy();
    brix::duz::IVideoRenderView* view() const { return view_; }
    int handle() const { return handle_; }

private:
    brix::duz::IVideoRenderView* view_;
    int handle_ = 0;
};

// Publisher offer -> subscriber answer -> publisher: the whole exchange without a server.
struct Call {
    explicit Call(const ProtocolTimings& timings = ProtocolTimings());
    std::unique_ptr<MediaPublisher> publisher;
    std::unique_ptr<MediaSubscriber> subscriber;
};

// Distinct colours in a rectangle of the screen, as the X server shows it; -1 if none could be
// counted.
int coloursIn(const QRect& area);
// These wait up to kWaitMs for the area to show video (many colours), to keep changing between
// two screenshots, or to be black.
bool showsVideo(const QRect& area);
bool keepsMoving(const QRect& area);
bool showsBlack(const QRect& area);
// Waits until `count` holds still for a while; false if it keeps growing.
bool settles(const std::function<quint64()>& count);
