// Media figures of the conferencing client in one process, with the test pattern as camera:
// the time from startPublishing to the first decoded remote frame, and the CPU and peak memory
// of two calls (two publishers, each received by one subscriber that draws into an X window).
// The reference is two bare pipelines doing the same encoding and decoding without WebRTC,
// measured in the same run, so the ratio shows what the connection and the drawing cost.
#include "benchfigures.h"
#include "directcall.h"
#include "duzsdk.h"
#include "sdk/base/gstruntime.h"
#include "sdk/media/mediapublisher.h"
#include "sdk/media/mediasubscriber.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QX11Info>
#include <QtTest/QTest>

#include <gst/gst.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using brix::duz::IVideoRenderView;

namespace {

const int kFirstFrameRuns = 5;
const int kSteadyMs = 10000;
const int kWaitMs = 30000;
const char* const kBareCall =
    "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
    "video/x-raw,width=640,height=360,framerate=30/1 ! clockoverlay ! videoconvert ! "
    "vp8enc deadline=1 threads=1 cpu-used=8 keyframe-max-dist=60 target-bitrate=800000 ! "
    "vp8dec ! videoconvert ! fakesink sync=false";

// Share of one core used by the process while `wait` runs.
double coreShare(int ms) {
    const double before = BenchFigures::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(ms);
    return (BenchFigures::cpuSeconds() - before) / (wall.elapsed() / 1000.0);
}

class Window {
public:
    Window(int x, int y) {
        xcb_connection_t* c = QX11Info::connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        id_ = xcb_generate_id(c);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 320, 180, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, id_);
        xcb_flush(c);
        view_ = IVideoRenderView::CreateVideoRenderView(
            1, reinterpret_cast<void*>(static_cast<uintptr_t>(id_)), false, false);
        handle_ = view_->createRender(0, 0, 2, 0, 0, 1, 1);
        view_->startRender(0);
    }
    ~Window() {
        view_->stopRender(0);
        IVideoRenderView::DestroyVideoRenderView(view_);
        xcb_destroy_window(QX11Info::connection(), id_);
        xcb_flush(QX11Info::connection());
    }
    int handle() const { return handle_; }

private:
    xcb_window_t id_ = 0;
    IVideoRenderView* view_ = nullptr;
    int handle_ = 0;
};

double bareShare() {
    std::vector<GstElement*> pipelines;
    for (int i = 0; i < 2; ++i) {
        GstElement* p = gst_parse_launch(kBareCall, nullptr);
        gst_element_set_state(p, GST_STATE_PLAYING);
        pipelines.push_back(p);
    }
    QTest::qWait(2000);
    const double share = coreShare(kSteadyMs);
    for (GstElement* p : pipelines) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!QX11Info::isPlatformX11() || !GstRuntime::ensure()) {
        std::fprintf(stderr, "needs an X display and GStreamer with webrtcbin\n");
        return 77;
    }
    Window first(0, 0);
    Window second(340, 0);

    std::vector<double> times;
    for (int i = 0; i < kFirstFrameRuns; ++i) {
        const double ms = DirectCall::firstFrameMs(first.handle(), kWaitMs);
        if (ms < 0) {
            std::fprintf(stderr, "no remote frame arrived\n");
            return 1;
        }
        times.push_back(ms);
    }
    std::printf("publish -> first remote frame: median %.0f ms, worst %.0f ms (%d runs)\n",
                BenchFigures::median(times), *std::max_element(times.begin(), times.end()),
                kFirstFrameRuns);

    const double reference = bareShare();
    double share = 0;
    {
        DirectCall one(first.handle());
        DirectCall two(second.handle());
        one.start();
        two.start();
        if (!one.waitForFirstFrame(kWaitMs) || !two.waitForFirstFrame(kWaitMs)) {
            std::fprintf(stderr, "a call did not connect\n");
            return 1;
        }
        QTest::qWait(2000);
        share = coreShare(kSteadyMs);
    }
    std::printf("two calls (2 publishers, 2 subscribers): %.0f%% of one core\n", share * 100);
    std::printf("reference, two bare encode/decode pipelines: %.0f%% of one core\n",
                reference * 100);
    std::printf("ratio calls / reference: %.2f\n", reference > 0 ? share / reference : 0);
    std::printf("peak RSS: %ld MiB\n", BenchFigures::peakRssKb() / 1024);
    return 0;
}
