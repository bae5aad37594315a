#include "sdk/media/mediasubscriber.h"

#include "sdk/base/errorcodes.h"

#include "sdk/base/epoch.h"
#include "sdk/base/gptr.h"
#include "sdk/base/gstruntime.h"
#include "sdk/base/guithreadhop.h"
#include "sdk/media/mediadevices.h"
#include "sdk/media/mediapipeline.h"
#include "sdk/media/receivefigures.h"
#include "sdk/media/rendertargets.h"
#include "sdk/media/statsfields.h"
#include "sdk/media/webrtcpeer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>

namespace {

// Where frames can be shown: a leaky queue, so that drawing never holds up the decoder, then the
// scaling into the window. Nothing of it runs while the valve is closed.
const char* const kVideoShowChain =
    "queue leaky=downstream max-size-buffers=3 ! valve name=showvalve drop=true ! "
    "videoscale ! videoconvert";
// Where nothing can show frames (no X display): the valve stays closed and the decoder's thread
// drops the frames itself, after the frame sampler has looked at them.
const char* const kVideoDropChain = "valve name=showvalve drop=true";
const char* const kAudioPlayChain = "queue ! audioconvert ! audioresample";

// Shared between the GUI thread and the streaming threads that count what arrives.
struct Flow {
    std::shared_ptr<GuiThreadHop> hop;
    std::function<void()> onFirstFrame;
    std::atomic<quint64> audioPackets{0};
    std::atomic<quint64> videoFrames{0};
    std::atomic<bool> firstFrameSeen{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<guint> videoSsrc{0};
    std::atomic<guint> audioSsrc{0};
    FrameSampler sampler;
};

// Where decoded streams go; the elements belong to the pipeline, which outlives the callbacks.
struct Wiring {
    std::shared_ptr<Flow> flow;
    GstElement* pipeline;
    GstElement* videoChain;
    GstElement* audioChain;
    bool playAudio;
};

// The probes share the flow with the GUI thread.
using FlowData = UserData<std::shared_ptr<Flow>>;

Flow& flowOf(gpointer data) {
    return *FlowData::of(data);
}

// Counts audio packets and notes the video stream's SSRC, by which its statistics are found.
GstPadProbeReturn countPacket(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    const GPtr<GstCaps> caps(gst_pad_get_current_caps(pad));
    if (!caps)
        return GST_PAD_PROBE_OK;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    const gchar* media = gst_structure_get_string(s, "media");
    Flow& flow = flowOf(data);
    guint ssrc = 0;
    if (g_strcmp0(media, "audio") == 0) {
        ++flow.audioPackets;
        if (gst_structure_get_uint(s, "ssrc", &ssrc))
            flow.audioSsrc = ssrc;
    } else if (g_strcmp0(media, "video") == 0 && gst_structure_get_uint(s, "ssrc", &ssrc))
        flow.videoSsrc = ssrc;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countVideoFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Flow& flow = flowOf(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            int width = 0;
            int height = 0;
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            if (gst_structure_get_int(s, "width", &width) &&
                gst_structure_get_int(s, "height", &height)) {
                flow.width = width;
                flow.height = height;
            }
            flow.sampler.setCaps(caps);
        }
        return GST_PAD_PROBE_OK;
    }
    flow.sampler.offer(GST_PAD_PROBE_INFO_BUFFER(info));
    ++flow.videoFrames;
    if (!flow.firstFrameSeen.exchange(true))
        flow.hop->post(flow.onFirstFrame);
    return GST_PAD_PROBE_OK;
}

// Takes in what nobody plays or shows: it still has to be consumed, and costs nothing more.
void linkToDrop(GstElement* pipeline, GstPad* pad) {
    GstElement* drop = gst_element_factory_make("fakesink", nullptr);
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    const GPtr<GstPad> in(gst_element_get_static_pad(drop, "sink"));
    gst_pad_link(pad, in.get());
}

// Links a decoded stream to its branch; a second stream of the same kind is dropped.
void linkDecoded(GstElement* pipeline, GstPad* pad, GstElement* branch) {
    const GPtr<GstPad> in(gst_element_get_static_pad(branch, "sink"));
    if (!gst_pad_is_linked(in.get()) && gst_pad_link(pad, in.get()) == GST_PAD_LINK_OK)
        return;
    linkToDrop(pipeline, pad);
}

bool isMedia(GstPad* pad, const char* prefix) {
    const GPtr<GstCaps> caps(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_is_empty(caps.get()))
        return false;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    if (g_str_has_prefix(gst_structure_get_name(s), prefix))
        return true;
    return g_strcmp0(gst_structure_get_string(s, "media"), prefix) == 0;
}

void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* wiring = static_cast<Wiring*>(data);
    const bool video = isMedia(pad, "video/");
    if (video) {
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            countVideoFrame, FlowData::hold(wiring->flow), FlowData::release);
    }
    linkDecoded(wiring->pipeline, pad, video ? wiring->videoChain : wiring->audioChain);
}

void onReceivedPad(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    auto* wiring = static_cast<Wiring*>(data);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countPacket, FlowData::hold(wiring->flow),
                      FlowData::release);
    // Audio that no speaker plays is counted, not decoded.
    if (!wiring->playAudio && isMedia(pad, "audio")) {
        linkToDrop(wiring->pipeline, pad);
        return;
    }
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(onDecodedPad), wiring);
    gst_bin_add(GST_BIN(wiring->pipeline), decoder);
    gst_element_sync_state_with_parent(decoder);
    const GPtr<GstPad> in(gst_element_get_static_pad(decoder, "sink"));
    gst_pad_link(pad, in.get());
}

QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

}  // namespace

struct MediaSubscriber::Private {
    Private(const IceSettings& settings, const ProtocolTimings& chosen, const MediaDevices& machine)
        : ice(settings), timings(chosen), devices(machine) {}

    const IceSettings& ice;
    const ProtocolTimings timings;
    const MediaDevices devices;
    State state = State::Stopped;
    Epoch epoch;  // advanced whenever the pipeline goes
    std::shared_ptr<GuiThreadHop> hop;
    std::shared_ptr<Flow> flow;
    std::unique_ptr<Wiring> wiring;  // outlives the pipeline's callbacks
    std::unique_ptr<MediaPipeline> pipeline;
    std::unique_ptr<VideoOutput> output;
    std::unique_ptr<WebRtcPeer> peer;
    int renderHandle = 0;

    QTimer watch;
    QElapsedTimer sinceLastFrame;
    quint64 framesAtLastLook = 0;

    QTimer statsTimer;
    QElapsedTimer sinceLastStats;
    quint64 framesAtLastStats = 0;
    StreamCounters lastStats;
};

MediaSubscriber::MediaSubscriber(const IceSettings& ice, const ProtocolTimings& timings,
                                 const MediaDevices& devices, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(ice, timings, devices)) {
    d->hop = std::make_shared<GuiThreadHop>(this);
    d->watch.setInterval(timings.frameWatch);
    connect(&d->watch, &QTimer::timeout, this, &MediaSubscriber::lookAtFrames);
    d->statsTimer.setInterval(timings.statsInterval);
    connect(&d->statsTimer, &QTimer::timeout, this, &MediaSubscriber::collectStats);
}

MediaSubscriber::~MediaSubscriber() {
    d->hop->detach();
    enter(State::Stopped);
}

MediaSubscriber::State MediaSubscriber::state() const {
    return d->state;
}

bool MediaSubscriber::prepare() {
    if (!GstRuntime::ensure())
        return false;
    if (d->state == State::Prepared)
        return true;
    enter(State::Stopped);
    if (!build()) {
        enter(State::Stopped);
        return false;
    }
    enter(State::Prepared);
    return true;
}

bool MediaSubscriber::setRemoteOffer(const QString& sdp) {
    if (!WebRtcPeer::isValidSdp(sdp) || !prepare())
        return false;
    enter(State::Answering);
    d->peer->answer(sdp);
    return true;
}

void MediaSubscriber::addRemoteCandidate(int mlineIndex, const QString& candidate) {
    if (d->peer)
        d->peer->addRemoteCandidate(mlineIndex, candidate);
}

void MediaSubscriber::setRenderHandle(int renderHandle) {
    d->renderHandle = renderHandle > 0 ? renderHandle : 0;
    if (d->output)
        d->output->setRenderHandle(d->renderHandle);
}

void MediaSubscriber::stop() {
    enter(State::Stopped);
}

quint64 MediaSubscriber::audioPacketsReceived() const {
    return d->flow ? d->flow->audioPackets.load() : 0;
}

quint64 MediaSubscriber::videoFramesShown() const {
    return d->flow ? d->flow->videoFrames.load() : 0;
}

void MediaSubscriber::requestFigures(std::function<void(const ReceiveFigures&)> done) const {
    const std::shared_ptr<Flow> flow = d->flow;
    auto snapshot = [flow](const GstStructure* stats) {
        ReceiveFigures figures;
        figures.takenAtMs = g_get_monotonic_time() / 1000;
        if (flow) {
            figures.videoFrames = flow->videoFrames;
            figures.audioPackets = flow->audioPackets;
            figures.width = flow->width;
            figures.height = flow->height;
            figures.frames = flow->sampler.summary();
            figures.readStats(stats, flow->videoSsrc, flow->audioSsrc);
        }
        return figures;
    };
    if (!d->peer) {
        done(snapshot(nullptr));
        return;
    }
    d->peer->requestStats(
        [snapshot, done = std::move(done)](const GstStructure* stats) { done(snapshot(stats)); });
}

// The one place where the subscriber's state changes; what each state needs running starts or
// stops here.
void MediaSubscriber::enter(State next) {
    const State was = d->state;
    d->state = next;
    switch (next) {
        case State::Stopped:
            d->epoch.advance();
            d->watch.stop();
            d->statsTimer.stop();
            d->peer.reset();
            d->output.reset();
            d->pipeline.reset();
            d->wiring.reset();
            break;
        case State::Prepared:
        case State::Answering:
            break;
        case State::Showing:
            if (was == State::Stalled) {
                emit framesResumed();
                break;
            }
            startWatching();
            emit firstFrame();
            break;
        case State::Stalled:
            emit framesStopped();
            break;
    }
}

bool MediaSubscriber::build() {
    d->flow = std::make_shared<Flow>();
    d->flow->hop = d->hop;
    d->flow->onFirstFrame = d->epoch.guard([this] {
        if (d->state == State::Answering)
            enter(State::Showing);
    });
    d->pipeline = std::make_unique<MediaPipeline>();
    MediaPipeline& p = *d->pipeline;
    p.reportErrors(d->hop, d->epoch.guard([this](const QString& error) {
        emit failed("media error: " + error);
    }));
    GstElement* webrtc = gst_element_factory_make("webrtcbin", "receiver");
    GstElement* videoChain =
        MediaPipeline::chain(d->devices.canShowVideo() ? kVideoShowChain : kVideoDropChain);
    GstElement* videoSink = d->devices.createVideoSink();
    GstElement* audioChain = MediaPipeline::chain(kAudioPlayChain);
    GstElement* speaker = d->devices.createSpeaker();
    if (!p.add(webrtc) || !p.add(videoChain) || !p.add(videoSink) || !p.add(audioChain) ||
        !p.add(speaker) || !gst_element_link(videoChain, videoSink) ||
        !gst_element_link(audioChain, speaker))
        return false;
    d->wiring.reset(new Wiring{d->flow, p.bin(), videoChain, audioChain, d->devices.hasSpeaker()});
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onReceivedPad), d->wiring.get());
    d->peer = std::make_unique<WebRtcPeer>(webrtc, d->ice, d->timings);
    connect(d->peer.get(), &WebRtcPeer::descriptionReady, this, &MediaSubscriber::answerReady);
    connect(d->peer.get(), &WebRtcPeer::connected, this, &MediaSubscriber::connected);
    connect(d->peer.get(), &WebRtcPeer::failed, this, &MediaSubscriber::failed);
    connect(d->peer.get(), &WebRtcPeer::pathKnown, this, &MediaSubscriber::pathKnown);
    d->output = RenderTargets::outputFor(p.byName("showvalve"), videoSink);
    d->output->setRenderHandle(d->renderHandle);
    return p.play();
}

void MediaSubscriber::startWatching() {
    d->framesAtLastLook = d->flow->videoFrames;
    d->sinceLastFrame.start();
    d->watch.start();
    d->framesAtLastStats = d->flow->videoFrames;
    d->lastStats = StreamCounters();
    d->sinceLastStats.start();
    d->statsTimer.start();
}

void MediaSubscriber::lookAtFrames() {
    const quint64 frames = d->flow->videoFrames;
    if (frames != d->framesAtLastLook) {
        d->framesAtLastLook = frames;
        d->sinceLastFrame.restart();
        if (d->state == State::Stalled)
            enter(State::Showing);
        return;
    }
    if (d->state == State::Showing &&
        d->sinceLastFrame.elapsed() >= d->timings.framesStopped.count())
        enter(State::Stalled);
}

void MediaSubscriber::collectStats() {
    if (d->state != State::Showing)
        return;
    d->peer->requestStats(d->epoch.guard([this](const GstStructure* stats) {
        if (stats)
            reportStats(stats);
    }));
}

void MediaSubscriber::reportStats(const GstStructure* stats) {
    ReceiveFigures now;
    now.readStats(stats, d->flow->videoSsrc.load(), 0);
    const double seconds = qMax<qint64>(d->sinceLastStats.restart(), 1) / 1000.0;
    const quint64 frames = d->flow->videoFrames;
    const double fps = (frames - d->framesAtLastStats) / seconds;
    d->framesAtLastStats = frames;
    const StreamSpan span = StreamSpan::between(d->lastStats, now.video);
    d->lastStats = now.video;
    const QString rtt =
        now.rttSeconds >= 0 ? number(now.rttSeconds * 1000, 0) + " ms" : QString("n/a");
    emit statsReady(QString("%1x%2, %3 fps, %4 kbit/s, packet loss %5%, RTT %6")
                        .arg(d->flow->width.load())
                        .arg(d->flow->height.load())
                        .arg(number(fps, 1), number(span.kbitPerSecond(seconds), 0),
                             number(span.lossPercent(), 1), rtt));
}

int MediaSubscriber::failureCode() const {
    return d->peer ? d->peer->failureCode() : int(ErrorCodes::MediaFailed);
}
