#include "sdk/gstruntime.h"

#include <gst/gst.h>

#include <mutex>

bool GstRuntime::ensure() {
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] {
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
