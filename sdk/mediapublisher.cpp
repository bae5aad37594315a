#include "sdk/mediapublisher.h"

#include "sdk/gstruntime.h"
#include "sdk/guirelay.h"
#include "sdk/mediadevices.h"
#include "sdk/mediapipeline.h"
#include "sdk/overlayoutput.h"
#include "sdk/webrtcpeer.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <set>

namespace {

// The valve comes first, so a preview nobody shows costs no conversion.
const char* const kPreviewChain =
    "queue leaky=downstream max-size-buffers=2 ! valve name=previewvalve drop=true ! "
    "videoscale ! videoconvert";
// One encoder thread: two encoders with two threads each starve one another on two cores.
const char* const kVideoSendChain =
    "queue leaky=downstream max-size-buffers=2 ! videoconvert ! "
    "vp8enc deadline=1 threads=1 cpu-used=8 keyframe-max-dist=60 target-bitrate=800000 "
    "error-resilient=partitions ! rtpvp8pay pt=96 ! "
    "capsfilter caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96\"";
// The valve stops the packets of a closed microphone but lets the caps through, which the
// offer needs.
const char* const kAudioSendChain =
    "audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ! "
    "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111\" ! "
    "valve name=micvalve drop-mode=forward-sticky-events";

// The server learns each stream's SSRC from the offer, so the offer waits until the
// payloaders' caps (which carry it) have reached webrtcbin. A pad's caps are only stored once
// webrtcbin's own event handler has taken them; a probe runs before that handler, and an offer
// made from there may still miss the SSRC (the server then drops the whole stream).
void onSinkCaps(GstPad* pad, GParamSpec*, gpointer data) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return;
    const bool hasSsrc = !gst_caps_is_empty(caps) &&
                         gst_structure_has_field(gst_caps_get_structure(caps, 0), "ssrc");
    gst_caps_unref(caps);
    if (hasSsrc)
        RelayedCall<>::post(data);
}

}  // namespace

struct MediaPublisher::Private {
    std::shared_ptr<GuiRelay> relay;
    std::unique_ptr<MediaPipeline> pipeline;
    std::unique_ptr<OverlayOutput> preview;
    std::unique_ptr<WebRtcPeer> peer;
    GstElement* micValve = nullptr;  // borrowed from the pipeline
    int previewHandle = 0;
    bool microphoneOpen = true;
    int generation = 0;
    std::set<int> sinksWaiting;
    bool offerRequested = false;
};

MediaPublisher::MediaPublisher(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) {
    d->relay = std::make_shared<GuiRelay>(this);
}

MediaPublisher::~MediaPublisher() {
    d->relay->detach();
    teardown();
}

bool MediaPublisher::startPreview(int renderHandle) {
    if (renderHandle <= 0)
        return false;
    d->previewHandle = renderHandle;
    if (!d->pipeline && !build(false, false)) {
        teardown();
        return false;
    }
    d->preview->setRenderHandle(renderHandle);
    return true;
}

void MediaPublisher::stopPreview() {
    d->previewHandle = 0;
    if (d->preview)
        d->preview->setRenderHandle(0);
    if (!d->peer)
        teardown();
}

bool MediaPublisher::startPublishing(bool video, bool audio) {
    if (!video && !audio)
        return false;
    teardown();
    if (!build(video, audio)) {
        teardown();
        if (d->previewHandle)
            startPreview(d->previewHandle);
        return false;
    }
    return true;
}

void MediaPublisher::setRemoteAnswer(const QString& sdp) {
    if (d->peer)
        d->peer->setRemoteAnswer(sdp);
}

void MediaPublisher::addRemoteCandidate(int mlineIndex, const QString& candidate) {
    if (d->peer)
        d->peer->addRemoteCandidate(mlineIndex, candidate);
}

void MediaPublisher::stopPublishing() {
    if (!d->peer)
        return;
    teardown();
    if (d->previewHandle)
        startPreview(d->previewHandle);
}

bool MediaPublisher::isPublishing() const {
    return d->peer != nullptr;
}

void MediaPublisher::setMicrophoneOpen(bool open) {
    d->microphoneOpen = open;
    if (d->micValve)
        g_object_set(d->micValve, "drop", !open, nullptr);
}

bool MediaPublisher::isMicrophoneOpen() const {
    return d->microphoneOpen;
}

// The camera always feeds the preview branch; publishing adds the encoders and webrtcbin.
bool MediaPublisher::build(bool video, bool audio) {
    if (!GstRuntime::ensure())
        return false;
    const int generation = ++d->generation;
    d->pipeline = std::make_unique<MediaPipeline>();
    d->pipeline->reportErrors(d->relay, [this, generation](const QString& error) {
        if (generation == d->generation)
            emit failed("media error: " + error);
    });
    if (!buildPreview())
        return false;
    if ((video || audio) && !buildSending(video, audio))
        return false;
    if (!d->pipeline->play())
        return false;
    d->preview->setRenderHandle(d->previewHandle);
    return true;
}

bool MediaPublisher::buildPreview() {
    MediaPipeline& p = *d->pipeline;
    GstElement* camera = MediaDevices::createCamera();
    GstElement* tee = gst_element_factory_make("tee", "cameratee");
    GstElement* chain = MediaPipeline::chain(kPreviewChain);
    GstElement* sink = MediaDevices::createVideoSink();
    if (!p.add(camera) || !p.add(tee) || !p.add(chain) || !p.add(sink))
        return false;
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    if (!gst_element_link_many(camera, tee, chain, sink, nullptr))
        return false;
    d->preview = std::make_unique<OverlayOutput>(p.byName("previewvalve"), sink);
    return true;
}

bool MediaPublisher::buildSending(bool video, bool audio) {
    MediaPipeline& p = *d->pipeline;
    GstElement* webrtc = gst_element_factory_make("webrtcbin", "sender");
    if (!p.add(webrtc))
        return false;
    d->peer = std::make_unique<WebRtcPeer>(webrtc);
    connect(d->peer.get(), &WebRtcPeer::descriptionReady, this, &MediaPublisher::offerReady);
    connect(d->peer.get(), &WebRtcPeer::connected, this, &MediaPublisher::connected);
    connect(d->peer.get(), &WebRtcPeer::failed, this, &MediaPublisher::failed);
    d->sinksWaiting.clear();
    d->offerRequested = false;
    if (video && !linkSender(p.byName("cameratee"), kVideoSendChain, webrtc, 0))
        return false;
    if (audio) {
        GstElement* microphone = MediaDevices::createMicrophone();
        if (!p.add(microphone) || !linkSender(microphone, kAudioSendChain, webrtc, 1))
            return false;
        d->micValve = p.byName("micvalve");
        g_object_set(d->micValve, "drop", !d->microphoneOpen, nullptr);
    }
    sendOnly(webrtc);
    return true;
}

bool MediaPublisher::linkSender(GstElement* source, const char* description, GstElement* webrtc,
                                int index) {
    GstElement* chain = MediaPipeline::chain(description);
    if (!d->pipeline->add(chain) || !gst_element_link(source, chain) ||
        !gst_element_link(chain, webrtc))
        return false;
    GstPad* out = gst_element_get_static_pad(chain, "src");
    GstPad* in = gst_pad_get_peer(out);
    gst_object_unref(out);
    if (!in)
        return false;
    d->sinksWaiting.insert(index);
    const int generation = d->generation;
    auto ready = [this, generation, index] { sinkReady(generation, index); };
    g_signal_connect_data(in, "notify::caps", G_CALLBACK(onSinkCaps),
                          RelayedCall<>::hold(d->relay, ready),
                          UserData<RelayedCall<>>::releaseClosure, GConnectFlags(0));
    gst_object_unref(in);
    return true;
}

void MediaPublisher::sendOnly(GstElement* webrtc) {
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers)
        return;
    for (guint i = 0; i < transceivers->len; ++i) {
        GstWebRTCRTPTransceiver* t = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
        g_object_set(t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack", TRUE,
                     nullptr);
    }
    g_array_unref(transceivers);
}

void MediaPublisher::sinkReady(int generation, int index) {
    if (generation != d->generation || !d->peer)
        return;
    d->sinksWaiting.erase(index);
    if (d->sinksWaiting.empty() && !d->offerRequested) {
        d->offerRequested = true;
        d->peer->createOffer();
    }
}

void MediaPublisher::teardown() {
    ++d->generation;
    d->micValve = nullptr;
    d->peer.reset();
    d->preview.reset();
    d->pipeline.reset();
}
