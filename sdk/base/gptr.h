#pragma once

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <memory>

// Owners of GLib and GStreamer references: each one gives back what it holds when it goes, so
// no code path (an early return included) can leak or double-free a reference. A type is owned
// only once it says how it is released, below; using GPtr with any other type does not compile.
template <typename T>
struct GRelease;

template <typename T>
struct GDelete {
    void operator()(T* p) const { GRelease<T>::free(p); }
};

template <typename T>
using GPtr = std::unique_ptr<T, GDelete<T>>;

// Takes ownership of a new reference; the type comes from the pointer.
template <typename T>
GPtr<T> adopt(T* p) {
    return GPtr<T>(p);
}

// Sinks a floating reference (a new element) and owns it, so that an element never added to a
// bin is still freed.
template <typename T>
GPtr<T> adoptFloating(T* p) {
    if (p)
        gst_object_ref_sink(p);
    return GPtr<T>(p);
}

// NOLINTBEGIN(bugprone-macro-parentheses): a type name cannot stand in parentheses
#define DUZ_G_RELEASE(Type, function)              \
    template <>                                    \
    struct GRelease<Type> {                        \
        static void free(Type* p) { function(p); } \
    }
// NOLINTEND(bugprone-macro-parentheses)

DUZ_G_RELEASE(GstObject, gst_object_unref);
DUZ_G_RELEASE(GstElement, gst_object_unref);
DUZ_G_RELEASE(GstPad, gst_object_unref);
DUZ_G_RELEASE(GstBus, gst_object_unref);
DUZ_G_RELEASE(GstElementFactory, gst_object_unref);
DUZ_G_RELEASE(GstPluginFeature, gst_object_unref);
DUZ_G_RELEASE(GObject, g_object_unref);
DUZ_G_RELEASE(GstCaps, gst_caps_unref);
DUZ_G_RELEASE(GstMessage, gst_message_unref);
DUZ_G_RELEASE(GstPromise, gst_promise_unref);
DUZ_G_RELEASE(GstStructure, gst_structure_free);
DUZ_G_RELEASE(GstSDPMessage, gst_sdp_message_free);
DUZ_G_RELEASE(GError, g_error_free);
DUZ_G_RELEASE(gchar, g_free);
DUZ_G_RELEASE(GThread, g_thread_unref);
DUZ_G_RELEASE(GstIterator, gst_iterator_free);
DUZ_G_RELEASE(GstSample, gst_sample_unref);
DUZ_G_RELEASE(GstBuffer, gst_buffer_unref);
DUZ_G_RELEASE(GstWebRTCRTPTransceiver, gst_object_unref);
DUZ_G_RELEASE(GstWebRTCSessionDescription, gst_webrtc_session_description_free);

// An object-valued property of `object`, owned (null when it is unset).
inline GPtr<GObject> objectProperty(gpointer object, const char* name) {
    GObject* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    return GPtr<GObject>(value);
}
