#include "sdk/sharedvideoencoder.h"

#include "sdk/mediadevices.h"
#include "sdk/mediapipeline.h"

#include <gst/video/video.h>

#include <algorithm>

namespace {

const char* const kSourceCaps = "video/x-vp8";

// Real-time settings chosen by measurement (10 s of the moving bars, source included): one
// encoder thread (two threads cost more than they saved on two cores), the fastest speed
// preset (cpu-used=16: 0.37 CPU-s against 0.53 at 8) and blocks that barely change left as they
// are (static-threshold: 0.29 CPU-s). The same for a camera.
const char* const kEncodeChain =
    "queue leaky=downstream max-size-buffers=2 ! videoconvert ! "
    "vp8enc name=videoencoder deadline=1 threads=1 cpu-used=16 static-threshold=100 "
    "keyframe-max-dist=60 target-bitrate=800000 error-resilient=partitions";

GstPadProbeReturn onUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (gst_video_event_is_force_key_unit(event))
        SharedVideoEncoder::instance().requestKeyframe();
    return GST_PAD_PROBE_OK;
}

}  // namespace

SharedVideoEncoder& SharedVideoEncoder::instance() {
    static SharedVideoEncoder encoder;
    return encoder;
}

SharedVideoEncoder::SharedVideoEncoder() = default;

SharedVideoEncoder::~SharedVideoEncoder() = default;

GstElement* SharedVideoEncoder::createSource() {
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    if (!source)
        return nullptr;
    const GPtr<GstCaps> caps(gst_caps_from_string(kSourceCaps));
    // Live and stamped with the publisher's own clock on arrival: the frames come from another
    // pipeline, whose times mean nothing here. A source holds at most a couple of frames: a
    // publisher whose pipeline falls behind loses the oldest rather than holding up the others.
    g_object_set(source, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "caps",
                 caps.get(), "max-buffers", guint64(2), "block", FALSE, nullptr);
    g_object_set(source, "leaky-type", 2 /* downstream: the oldest goes */, nullptr);
    const GPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onUpstreamEvent, nullptr,
                      nullptr);
    return source;
}

const char* SharedVideoEncoder::encodeChain() {
    return kEncodeChain;
}

bool SharedVideoEncoder::attach(GstElement* source) {
    std::lock_guard<std::mutex> serial(lifecycle_);
    if (!pipeline_ && !start())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receivers_.push_back(
            Receiver{GPtr<GstElement>(GST_ELEMENT(gst_object_ref(source))), false});
    }
    requestKeyframe();
    return true;
}

void SharedVideoEncoder::detach(GstElement* source) {
    std::lock_guard<std::mutex> serial(lifecycle_);
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receivers_.erase(
            std::remove_if(receivers_.begin(), receivers_.end(),
                           [source](const Receiver& r) { return r.source.get() == source; }),
            receivers_.end());
        last = receivers_.empty();
        if (last)
            encoder_.reset();
    }
    // Outside the lock: stopping joins the thread that hands frames on under it.
    if (last)
        pipeline_.reset();
}

void SharedVideoEncoder::requestKeyframe() {
    GPtr<GstElement> encoder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (encoder_)
            encoder.reset(GST_ELEMENT(gst_object_ref(encoder_.get())));
    }
    if (encoder)
        gst_element_send_event(encoder.get(), gst_video_event_new_upstream_force_key_unit(
                                                  GST_CLOCK_TIME_NONE, TRUE, 0));
}

bool SharedVideoEncoder::start() {
    auto pipeline = std::make_unique<MediaPipeline>();
    MediaPipeline& p = *pipeline;
    p.dropMessages();
    GstElement* camera = MediaDevices::createCamera();
    GstElement* chain = MediaPipeline::chain(kEncodeChain);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!p.add(camera) || !p.add(chain) || !p.add(sink) ||
        !gst_element_link_many(camera, chain, sink, nullptr))
        return false;
    g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 2u, "drop", TRUE,
                 nullptr);
    g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        encoder_.reset(GST_ELEMENT(gst_object_ref(p.byName("videoencoder"))));
    }
    if (!p.play()) {
        std::lock_guard<std::mutex> lock(mutex_);
        encoder_.reset();
        return false;
    }
    pipeline_ = std::move(pipeline);
    return true;
}

GstFlowReturn SharedVideoEncoder::onSample(GstElement* sink, gpointer data) {
    GstSample* pulled = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &pulled);
    const GPtr<GstSample> sample(pulled);
    if (GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr)
        static_cast<SharedVideoEncoder*>(data)->hand(buffer);
    return GST_FLOW_OK;
}

// Streaming thread of the encoder. Each source starts at a keyframe; the frames lose the
// encoder's times, and the source stamps them on arrival.
void SharedVideoEncoder::hand(GstBuffer* buffer) {
    const bool keyframe = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    const GPtr<GstBuffer> frame(gst_buffer_copy(buffer));
    GST_BUFFER_PTS(frame.get()) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(frame.get()) = GST_CLOCK_TIME_NONE;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Receiver& receiver : receivers_) {
        receiver.keyframeSeen = receiver.keyframeSeen || keyframe;
        if (!receiver.keyframeSeen)
            continue;
        GstFlowReturn result = GST_FLOW_OK;
        g_signal_emit_by_name(receiver.source.get(), "push-buffer", frame.get(), &result);
    }
}
