#include "sdk/media/mediapipeline.h"

#include "sdk/base/gptr.h"
#include "sdk/base/guithreadhop.h"

#include <gst/gst.h>

namespace {

using ErrorReport = HoppedCall<QString>;

// A sync handler that drops a message owns it: left alive, every message keeps its source
// element (and so the whole pipeline, its sockets and threads) alive.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    const GPtr<GstMessage> owned(message);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return GST_BUS_DROP;
    GError* parsed = nullptr;
    gst_message_parse_error(message, &parsed, nullptr);
    const GPtr<GError> error(parsed);
    const QString text = QString("%1: %2")
                             .arg(QString::fromUtf8(GST_OBJECT_NAME(message->src)))
                             .arg(error ? QString::fromUtf8(error->message) : QString());
    ErrorReport::post(data, text);
    return GST_BUS_DROP;
}

// An element kept out of the pipeline's state (a closed microphone) would be left running by
// the pipeline's stop, and freed while its thread runs.
void unlockAll(GstElement* pipeline) {
    const GPtr<GstIterator> it(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    gst_iterator_foreach(
        it.get(),
        [](const GValue* item, gpointer) {
            gst_element_set_locked_state(GST_ELEMENT(g_value_get_object(item)), FALSE);
        },
        nullptr);
}

GPtr<GstBus> busOf(GstElement* pipeline) {
    return adopt(gst_element_get_bus(pipeline));
}

}  // namespace

MediaPipeline::MediaPipeline() : pipeline_(adoptFloating(gst_pipeline_new(nullptr))) {}

MediaPipeline::~MediaPipeline() {
    // Elements still starting would be left running in a stopped pipeline.
    starter_.wait();
    unlockAll(bin());
    gst_element_set_state(bin(), GST_STATE_NULL);
    gst_bus_set_sync_handler(busOf(bin()).get(), nullptr, nullptr, nullptr);
}

bool MediaPipeline::add(GstElement* element) {
    if (!element)
        return false;
    return gst_bin_add(GST_BIN(bin()), element);
}

GstElement* MediaPipeline::byName(const char* name) const {
    GstElement* element = gst_bin_get_by_name(GST_BIN(bin()), name);
    // The pipeline keeps the element alive; the lookup's own reference goes at once.
    const GPtr<GstElement> lookup(element);
    return element;
}

void MediaPipeline::reportErrors(const std::shared_ptr<GuiThreadHop>& hop,
                                 std::function<void(const QString&)> onError) {
    gst_bus_set_sync_handler(busOf(bin()).get(), onBusMessage,
                             ErrorReport::hold(hop, std::move(onError)),
                             UserData<ErrorReport>::release);
}

void MediaPipeline::dropMessages() {
    gst_bus_set_sync_handler(
        busOf(bin()).get(),
        [](GstBus*, GstMessage* message, gpointer) {
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
}

bool MediaPipeline::play() {
    return gst_element_set_state(bin(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void MediaPipeline::startAdded(std::function<void()> job) {
    starter_.start(bin(), std::move(job));
}

GstElement* MediaPipeline::chain(const char* description) {
    GError* parsed = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, &parsed);
    const GPtr<GError> error(parsed);
    return bin;
}
