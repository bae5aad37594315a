#include "sdk/gstruntime.h"

#include <gst/gst.h>

#include <malloc.h>

#include <mutex>

namespace {
// Every streaming thread of a call would otherwise get a malloc arena of its own, and the
// memory freed at the end of a call would stay spread over them; two arenas keep what calls
// free reusable by the next call.
const int kMallocArenas = 2;
}  // namespace

bool GstRuntime::ensure() {
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] {
        mallopt(M_ARENA_MAX, kMallocArenas);
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_clear_error(&error);
            return;
        }
        GstElementFactory* webrtc = gst_element_factory_find("webrtcbin");
        usable = webrtc != nullptr;
        if (webrtc)
            gst_object_unref(webrtc);
    });
    return usable;
}
