#include "sdk/base/gstruntime.h"

#include "sdk/base/gptr.h"

#include <QTimer>

#include <gst/gst.h>

#include <malloc.h>

#include <mutex>

namespace {
// Every streaming thread of a call would otherwise get a malloc arena of its own, and the
// memory freed at the end of a call would stay spread over them; two arenas keep what calls
// free reusable by the next call.
const int kMallocArenas = 2;
// Video frames (hundreds of kilobytes each) are mapped and unmapped one by one instead: left to
// itself, malloc raises this threshold after the first freed frame and from then on keeps the
// frames in the heap, where they fragment it.
const int kMmapThresholdBytes = 128 * 1024;
// Threads of a call that ended finish their last frees within a moment.
const int kTrimDelayMs = 1000;
}  // namespace

bool GstRuntime::ensure() {
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] {
        mallopt(M_ARENA_MAX, kMallocArenas);
        mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
        GError* failure = nullptr;
        const bool initialised = gst_init_check(nullptr, nullptr, &failure);
        const GPtr<GError> error(failure);
        usable = initialised && adopt(gst_element_factory_find("webrtcbin")) != nullptr;
    });
    return usable;
}

namespace {

// Loading a plugin opens no device; the devices are only probed when a camera is first asked for.
const char* const kCallElements[] = {
    "webrtcbin", "nicesrc",    "nicesink",     "dtlssrtpenc",   "srtpenc",      "srtpdec",
    "rtpbin",    "vp8enc",     "vp8dec",       "rtpvp8pay",     "rtpvp8depay",  "opusenc",
    "opusdec",   "rtpopuspay", "rtpopusdepay", "decodebin",     "videoconvert", "videoscale",
    "appsrc",    "appsink",    "audioconvert", "audioresample", "valve",        "tee",
    "queue",     "capsfilter", "fakesink",     "videotestsrc",  "audiotestsrc"};
// Only where devices may be used: a check that sends generated media maps none of their
// libraries (sound servers, X11 drawing, a camera's frame rate) into memory.
const char* const kDeviceElements[] = {"ximagesink", "v4l2src", "videorate", "pulsesrc",
                                       "pulsesink",  "alsasrc", "alsasink"};

void load(const char* name) {
    const GPtr<GstPluginFeature> feature(GST_PLUGIN_FEATURE(gst_element_factory_find(name)));
    if (feature)
        adopt(gst_plugin_feature_load(feature.get()));
}

gpointer warmUpThread(gpointer withDevices) {
    if (!GstRuntime::ensure())
        return nullptr;
    for (const char* name : kCallElements)
        load(name);
    if (withDevices != nullptr) {
        for (const char* name : kDeviceElements)
            load(name);
    }
    // A DTLS decoder makes the certificate that every later one shares.
    adoptFloating(gst_element_factory_make("dtlsdec", nullptr));
    return nullptr;
}

}  // namespace

void GstRuntime::releaseFreedMemorySoon() {
    QTimer::singleShot(kTrimDelayMs, [] { malloc_trim(0); });
}

void GstRuntime::warmUp(bool withDevices) {
    static std::once_flag once;
    // The thread runs on without being joined; the flag travels as a non-null pointer.
    static int devicesToo = 1;
    gpointer devices = withDevices ? &devicesToo : nullptr;
    std::call_once(once, [devices] { adopt(g_thread_new("duz-warmup", warmUpThread, devices)); });
}
