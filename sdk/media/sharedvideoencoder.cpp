#include "sdk/media/sharedvideoencoder.h"

#include "sdk/media/mediadevices.h"
#include "sdk/media/mediapipeline.h"

#include <QByteArray>

#include <gst/video/video.h>

#include <algorithm>

namespace {

const char* const kSourceCaps = "video/x-vp8";
const char* const kRawCaps = "video/x-raw,format=I420";
// The encoder's way in is closed while no publisher takes its frames: nothing is encoded that
// nobody sends, and an encoder that has never had a publisher has not even taken its memory
// (the caps reach it when the valve first opens).
const char* const kEncodeGate = "valve name=encodevalve drop=true";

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

namespace {

// Live and stamped with the receiving pipeline's own clock on arrival: the frames come from
// another pipeline, whose times mean nothing there. A source holds at most a couple of frames: a
// pipeline that falls behind loses the oldest rather than holding up the others.
GstElement* makeSource(const char* caps) {
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    if (!source)
        return nullptr;
    g_object_set(source, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                 "max-buffers", guint64(2), "block", FALSE, nullptr);
    g_object_set(source, "leaky-type", 2 /* downstream: the oldest goes */, nullptr);
    if (caps) {
        const GPtr<GstCaps> parsed(gst_caps_from_string(caps));
        g_object_set(source, "caps", parsed.get(), nullptr);
    }
    return source;
}

// Not waited for: the sink behind the closed valve never gets a frame, and a live pipeline
// whose sink waits for one never starts.
GstElement* makeSink(const char* caps) {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink)
        return nullptr;
    const GPtr<GstCaps> parsed(gst_caps_from_string(caps));
    g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "async", FALSE, "max-buffers", 2u,
                 "drop", TRUE, "caps", parsed.get(), nullptr);
    return sink;
}

}  // namespace

GstElement* SharedVideoEncoder::createRawSource() {
    // The caps come with the first frame.
    return makeSource(nullptr);
}

GstElement* SharedVideoEncoder::createSource() {
    GstElement* source = makeSource(kSourceCaps);
    if (!source)
        return nullptr;
    const GPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onUpstreamEvent, nullptr,
                      nullptr);
    return source;
}

const char* SharedVideoEncoder::encodeChain() {
    return kEncodeChain;
}

bool SharedVideoEncoder::attach(GstElement* source, Frames frames) {
    std::lock_guard<std::mutex> serial(lifecycle_);
    if (!pipeline_ && !start())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receivers_.push_back(
            Receiver{GPtr<GstElement>(GST_ELEMENT(gst_object_ref(source))), frames, false});
    }
    updateEncoding();
    if (frames == Frames::Encoded)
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
        if (last) {
            encoder_.reset();
            encodeValve_.reset();
        }
    }
    // Outside the lock: stopping joins the threads that hand frames on under it.
    if (last)
        pipeline_.reset();
    else
        updateEncoding();
}

// Called under lifecycle_ with a running pipeline.
void SharedVideoEncoder::updateEncoding() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool encoding =
        std::any_of(receivers_.cbegin(), receivers_.cend(),
                    [](const Receiver& r) { return r.frames == Frames::Encoded; });
    if (encodeValve_)
        g_object_set(encodeValve_.get(), "drop", !encoding, nullptr);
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
    GstElement* camera = MediaDevices::createTestPattern();
    GstElement* tee = gst_element_factory_make("tee", nullptr);
    GstElement* chain =
        MediaPipeline::chain((QByteArray(kEncodeGate) + " ! " + kEncodeChain).constData());
    GstElement* encoded = makeSink(kSourceCaps);
    // Raw frames are handed on from the pattern's own thread: pushing into a source never waits.
    GstElement* raw = makeSink(kRawCaps);
    if (!p.add(camera) || !p.add(tee) || !p.add(chain) || !p.add(encoded) || !p.add(raw) ||
        !gst_element_link(camera, tee) || !gst_element_link_many(tee, chain, encoded, nullptr) ||
        !gst_element_link(tee, raw))
        return false;
    g_signal_connect(encoded, "new-sample", G_CALLBACK(onSample<Frames::Encoded>), this);
    g_signal_connect(raw, "new-sample", G_CALLBACK(onSample<Frames::Raw>), this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        encoder_.reset(GST_ELEMENT(gst_object_ref(p.byName("videoencoder"))));
        encodeValve_.reset(GST_ELEMENT(gst_object_ref(p.byName("encodevalve"))));
    }
    if (!p.play()) {
        std::lock_guard<std::mutex> lock(mutex_);
        encoder_.reset();
        encodeValve_.reset();
        return false;
    }
    pipeline_ = std::move(pipeline);
    return true;
}

template <SharedVideoEncoder::Frames frames>
GstFlowReturn SharedVideoEncoder::onSample(GstElement* sink, gpointer data) {
    GstSample* pulled = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &pulled);
    const GPtr<GstSample> sample(pulled);
    if (sample && gst_sample_get_buffer(sample.get()))
        static_cast<SharedVideoEncoder*>(data)->hand(sample.get(), frames);
    return GST_FLOW_OK;
}

// Streaming threads of the pattern (raw) and the encoder. Each source of encoded frames starts
// at a keyframe, each source of raw frames with the frames' caps; the frames lose their
// pipeline's times, and the source stamps them on arrival.
void SharedVideoEncoder::hand(GstSample* sample, Frames frames) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const bool keyframe = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    GPtr<GstBuffer> frame;  // made for the first receiver only
    std::lock_guard<std::mutex> lock(mutex_);
    for (Receiver& receiver : receivers_) {
        if (receiver.frames != frames)
            continue;
        if (frames == Frames::Raw && !receiver.started)
            g_object_set(receiver.source.get(), "caps", gst_sample_get_caps(sample), nullptr);
        receiver.started = receiver.started || frames == Frames::Raw || keyframe;
        if (!receiver.started)
            continue;
        if (!frame) {
            frame.reset(gst_buffer_copy(buffer));
            GST_BUFFER_PTS(frame.get()) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(frame.get()) = GST_CLOCK_TIME_NONE;
        }
        GstFlowReturn result = GST_FLOW_OK;
        g_signal_emit_by_name(receiver.source.get(), "push-buffer", frame.get(), &result);
    }
}
