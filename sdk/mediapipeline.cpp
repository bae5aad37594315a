#include "sdk/mediapipeline.h"

#include "sdk/guirelay.h"

#include <gst/gst.h>

namespace {

using ErrorReport = RelayedCall<QString>;

// A sync handler that drops a message owns it: left alive, every message keeps its source
// element (and so the whole pipeline, its sockets and threads) alive.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString("%1: %2")
                             .arg(QString::fromUtf8(GST_OBJECT_NAME(message->src)))
                             .arg(error ? QString::fromUtf8(error->message) : QString());
    g_clear_error(&error);
    ErrorReport::post(data, text);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

MediaPipeline::MediaPipeline() : pipeline_(gst_pipeline_new(nullptr)) {
    gst_object_ref_sink(pipeline_);
}

MediaPipeline::~MediaPipeline() {
    // Elements still starting would be left running in a stopped pipeline.
    starter_.wait();
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
}

bool MediaPipeline::add(GstElement* element) {
    if (!element)
        return false;
    return gst_bin_add(GST_BIN(pipeline_), element);
}

GstElement* MediaPipeline::byName(const char* name) const {
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    if (element)
        gst_object_unref(element);  // the pipeline keeps it alive
    return element;
}

void MediaPipeline::reportErrors(const std::shared_ptr<GuiRelay>& relay,
                                 std::function<void(const QString&)> onError) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, onBusMessage, ErrorReport::hold(relay, std::move(onError)),
                             UserData<ErrorReport>::release);
    gst_object_unref(bus);
}

bool MediaPipeline::play() {
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void MediaPipeline::startAdded(std::function<void()> job) {
    starter_.start(pipeline_, std::move(job));
}

GstElement* MediaPipeline::chain(const char* description) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
    g_clear_error(&error);
    return bin;
}
