#include "sdk/media/mediapublisher.h"

#include "sdk/base/errorcodes.h"

#include "sdk/base/epoch.h"
#include "sdk/base/gptr.h"
#include "sdk/base/gstruntime.h"
#include "sdk/base/guithreadhop.h"
#include "sdk/media/mediadevices.h"
#include "sdk/media/mediapipeline.h"
#include "sdk/media/rendertargets.h"
#include "sdk/media/sharedvideoencoder.h"
#include "sdk/media/tracks.h"
#include "sdk/media/webrtcpeer.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <utility>
#include <vector>

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace {

// The valve comes first, so a preview nobody shows costs no conversion.
const char* const kPreviewChain =
    "queue leaky=downstream max-size-buffers=2 ! valve name=previewvalve drop=true ! "
    "videoscale ! videoconvert";
// The payloader sends with the SSRC that the offer announced (%1).
const char* const kVideoPayChain =
    "rtpvp8pay pt=96 ssrc=%1 ! "
    "capsfilter caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96\"";
// The valve stops the packets of a closed microphone but lets the caps through. Every packet
// costs its way through RTP, SRTP and ICE on both sides, more than its encoding: 40 ms frames
// carry half the packets of 20 ms ones (the window's call: 18 % of a core against 22 %). Not
// longer: the audio's latency sets the whole pipeline's, and webrtcbin holds the video back by
// as much (60 ms frames delayed the first frames).
const char* const kAudioSendChain =
    "audioconvert ! audioresample ! opusenc frame-size=40 ! rtpopuspay pt=111 ssrc=%1 ! "
    "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111\" ! "
    "valve name=micvalve drop-mode=forward-sticky-events";
// What each track's transceiver offers. The server learns each stream's SSRC from the offer
// only (it drops a stream it cannot place), so the SSRC is chosen here and the payloader made
// to use it: the offer needs no media to have flowed, and can be made before any device opens.
const char* const kVideoCodec =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,ssrc=(uint)%1";
const char* const kAudioCodec =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2,ssrc=(uint)%1";

unsigned int randomSsrc() {
    return QRandomGenerator::global()->bounded(1U, 0xffffffffU);
}

// What complete() has added, started together on a GStreamer thread. The elements are borrowed
// from the pipeline, which is not stopped before the batch has run.
struct StartBatch {
    std::vector<GstElement*> parts;                          // downstream first
    std::vector<std::pair<GstElement*, GstElement*>> links;  // a source and its send chain
    std::vector<GstElement*> sources;
    // Sources of the shared generated camera, attached once they run.
    std::vector<std::pair<GstElement*, SharedVideoEncoder::Frames>> shared;

    bool empty() const { return parts.empty() && links.empty() && sources.empty(); }

    // A running tee that pushes into a chain not started yet gets FLUSHING back and its camera
    // stops for good, so a send chain is linked to its source only once it runs.
    void run() const {
        for (GstElement* element : parts)
            gst_element_sync_state_with_parent(element);
        for (const auto& [source, chain] : links) {
            if (!gst_element_link(source, chain))
                reportError(chain, "a source could not be linked to its encoder");
        }
        for (GstElement* element : sources)
            startSource(element);
        for (const auto& [source, frames] : shared) {
            if (!SharedVideoEncoder::instance().attach(source, frames))
                reportError(source, "the generated camera could not be started");
        }
    }

    // A source kept out of the pipeline's state (a closed microphone) only gets ready: it
    // negotiates its format, so the send chain is ready too, but produces nothing.
    static void startSource(GstElement* source) {
        if (gst_element_is_locked_state(source))
            gst_element_set_state(source, GST_STATE_PAUSED);
        else
            gst_element_sync_state_with_parent(source);
    }

    // Through the bus, which reports it on the GUI thread as any other media error.
    static void reportError(GstElement* element, const char* text) {
        const GPtr<GError> error(
            g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, text));
        gst_element_post_message(element,
                                 gst_message_new_error(GST_OBJECT(element), error.get(), nullptr));
    }
};

}  // namespace

struct MediaPublisher::Private {
    Private(const IceSettings& settings, const ProtocolTimings& chosen, const MediaDevices& machine)
        : ice(settings), timings(chosen), devices(machine) {}

    const IceSettings& ice;
    const ProtocolTimings timings;
    const MediaDevices devices;
    State state = State::Idle;
    Epoch epoch;  // advanced whenever the pipeline goes
    std::shared_ptr<GuiThreadHop> hop;
    std::unique_ptr<MediaPipeline> pipeline;
    StartBatch toStart;  // what complete() has added and starts together
    std::unique_ptr<VideoOutput> preview;
    std::unique_ptr<WebRtcPeer> peer;
    GstElement* cameraTee = nullptr;   // borrowed from the pipeline, while the camera runs
    GstElement* webrtc = nullptr;      // borrowed from the pipeline, with the peer
    GstElement* microphone = nullptr;  // borrowed from the pipeline, while sending audio
    GstElement* micValve = nullptr;    // borrowed from the pipeline
    std::vector<GPtr<GstElement>> sharedSources;  // the shared camera's, while they run
    Tracks peerTracks;                            // what the peer's offer sends
    QByteArray videoPad;                          // webrtcbin's sink pad of each track
    QByteArray audioPad;
    unsigned int videoSsrc = 0;
    unsigned int audioSsrc = 0;
    QString offer;  // the peer's offer, once its candidates are gathered
    int previewHandle = 0;
    bool microphoneOpen = true;

    bool sending() const { return state == State::Starting || state == State::Publishing; }
};

MediaPublisher::MediaPublisher(const IceSettings& ice, const ProtocolTimings& timings,
                               const MediaDevices& devices, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(ice, timings, devices)) {
    d->hop = std::make_shared<GuiThreadHop>(this);
}

MediaPublisher::~MediaPublisher() {
    d->hop->detach();
    teardown();
}

MediaPublisher::State MediaPublisher::state() const {
    return d->state;
}

// The camera opens on the next turn of the event loop: a click that previews and then
// publishes gets its publish request on the wire first.
bool MediaPublisher::startPreview(int renderHandle) {
    if (renderHandle <= 0)
        return false;
    d->previewHandle = renderHandle;
    if (!ensurePipeline()) {
        teardown();
        return false;
    }
    if (d->preview)
        d->preview->setRenderHandle(renderHandle);
    else
        completeLater();
    return true;
}

void MediaPublisher::stopPreview() {
    d->previewHandle = 0;
    if (d->preview)
        d->preview->setRenderHandle(0);
    if (d->sending() || !d->cameraTee)
        return;
    // The camera closes; a prepared peer connection is made again without it.
    const Tracks prepared = d->peerTracks;
    const bool hadPeer = d->peer != nullptr;
    teardown();
    if (hadPeer)
        prepare(prepared.video, prepared.audio);
}

bool MediaPublisher::prepare(bool video, bool audio) {
    if (!video && !audio)
        return false;
    if (d->sending() || (d->peer && d->peerTracks == Tracks{video, audio}))
        return true;
    dropPeer();
    if (!ensurePipeline() || !preparePeer(video, audio)) {
        dropPeer();
        if (!d->cameraTee)
            teardown();
        return false;
    }
    return true;
}

bool MediaPublisher::isPrepared() const {
    return d->state == State::Prepared;
}

bool MediaPublisher::startPublishing(bool video, bool audio) {
    if (!video && !audio)
        return false;
    if (d->sending())
        stopPublishing();
    if (!prepare(video, audio)) {
        restartPreview();
        return false;
    }
    // A prepared offer leaves at once; the camera and encoders start while the server answers.
    const bool haveOffer = d->state == State::Prepared;
    enter(State::Starting);
    if (haveOffer)
        emit offerReady(d->offer);
    if (!complete()) {
        restartPreview();
        return false;
    }
    return true;
}

void MediaPublisher::setRemoteAnswer(const QString& sdp) {
    if (d->sending())
        d->peer->setRemoteAnswer(sdp);
}

void MediaPublisher::addRemoteCandidate(int mlineIndex, const QString& candidate) {
    if (d->sending())
        d->peer->addRemoteCandidate(mlineIndex, candidate);
}

void MediaPublisher::stopPublishing() {
    if (!d->sending()) {
        dropPeer();
        if (!d->cameraTee)
            teardown();
        return;
    }
    restartPreview();
}

bool MediaPublisher::isPublishing() const {
    return d->sending();
}

void MediaPublisher::setMicrophoneOpen(bool open) {
    d->microphoneOpen = open;
    if (d->micValve)
        g_object_set(d->micValve, "drop", !open, nullptr);
    if (!d->microphone)
        return;
    // In turn with the jobs that start the microphone: it is never started before it is linked.
    GstElement* microphone = d->microphone;
    d->pipeline->startAdded([microphone, open] {
        gst_element_set_locked_state(microphone, !open);
        StartBatch::startSource(microphone);
    });
}

bool MediaPublisher::isMicrophoneOpen() const {
    return d->microphoneOpen;
}

void MediaPublisher::requestStats(std::function<void(const GstStructure*)> done) const {
    if (!d->peer) {
        done(nullptr);
        return;
    }
    d->peer->requestStats(std::move(done));
}

// The one place where the publisher's state changes. Leaving a peer connection (for Idle)
// forgets what it was made for.
void MediaPublisher::enter(State next) {
    d->state = next;
    if (next != State::Idle)
        return;
    d->peerTracks = Tracks{};
    d->offer.clear();
}

// One running pipeline holds the camera with its preview, the peer connection and, while
// publishing, the encoders between them; each part is added when it is first needed.
bool MediaPublisher::ensurePipeline() {
    if (d->pipeline)
        return true;
    if (!GstRuntime::ensure())
        return false;
    d->pipeline = std::make_unique<MediaPipeline>();
    d->pipeline->reportErrors(d->hop, d->epoch.guard([this](const QString& error) {
        emit failed("media error: " + error);
    }));
    return d->pipeline->play();
}

// The generated camera's preview takes the frames of the one pattern of the process.
bool MediaPublisher::addCamera() {
    MediaPipeline& p = *d->pipeline;
    const bool device = d->devices.hasCamera();
    GstElement* camera = device ? d->devices.createCamera() : SharedVideoEncoder::createRawSource();
    GstElement* tee = gst_element_factory_make("tee", nullptr);
    GstElement* chain = MediaPipeline::chain(kPreviewChain);
    GstElement* sink = d->devices.createVideoSink();
    if (!p.add(camera) || !p.add(tee) || !p.add(chain) || !p.add(sink))
        return false;
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    if (!gst_element_link_many(camera, tee, chain, sink, nullptr))
        return false;
    d->preview = RenderTargets::outputFor(p.byName("previewvalve"), sink);
    d->preview->setRenderHandle(d->previewHandle);
    d->cameraTee = tee;
    d->toStart.parts.insert(d->toStart.parts.end(), {sink, chain, tee});
    d->toStart.sources.push_back(camera);
    if (!device)
        shareSource(camera, SharedVideoEncoder::Frames::Raw);
    return true;
}

// The peer connection with one send-only transceiver per track and its offer, made at once:
// nothing in it waits for media.
bool MediaPublisher::preparePeer(bool video, bool audio) {
    d->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!d->pipeline->add(d->webrtc)) {
        d->webrtc = nullptr;
        return false;
    }
    d->peer = std::make_unique<WebRtcPeer>(d->webrtc, d->ice, d->timings);
    connect(d->peer.get(), &WebRtcPeer::descriptionReady, this, &MediaPublisher::onDescription);
    connect(d->peer.get(), &WebRtcPeer::connected, this, &MediaPublisher::connected);
    connect(d->peer.get(), &WebRtcPeer::failed, this, &MediaPublisher::failed);
    connect(d->peer.get(), &WebRtcPeer::pathKnown, this, &MediaPublisher::pathKnown);
    enter(State::Preparing);
    d->peerTracks = Tracks{video, audio};
    d->videoSsrc = video ? randomSsrc() : 0;
    d->audioSsrc = audio ? randomSsrc() : 0;
    d->videoPad.clear();
    d->audioPad.clear();
    if ((video && !addTrack(kVideoCodec, d->videoSsrc, d->videoPad)) ||
        (audio && !addTrack(kAudioCodec, d->audioSsrc, d->audioPad)))
        return false;
    gst_element_sync_state_with_parent(d->webrtc);
    d->peer->createOffer();
    return true;
}

bool MediaPublisher::addTrack(const char* codec, unsigned int ssrc, QByteArray& padName) {
    const GPtr<GstPad> pad(gst_element_request_pad_simple(d->webrtc, "sink_%u"));
    if (!pad)
        return false;
    padName = QByteArray(GST_PAD_NAME(pad.get()));
    const GPtr<GObject> transceiver = objectProperty(pad.get(), "transceiver");
    if (!transceiver)
        return false;
    const GPtr<GstCaps> caps(gst_caps_from_string(QString(codec).arg(ssrc).toUtf8().constData()));
    g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                 "do-nack", TRUE, "codec-preferences", caps.get(), nullptr);
    return true;
}

// A camera device is encoded here; the generated camera, the same for every publisher, is
// encoded once for all of them (SharedVideoEncoder).
bool MediaPublisher::linkVideoSender() {
    const QByteArray pay = QString(kVideoPayChain).arg(d->videoSsrc).toUtf8();
    if (d->devices.hasCamera())
        return linkSender(d->cameraTee, SharedVideoEncoder::encodeChain() + QByteArray(" ! ") + pay,
                          d->videoPad);
    GstElement* source = SharedVideoEncoder::createSource();
    if (!d->pipeline->add(source) || !linkSender(source, pay, d->videoPad))
        return false;
    d->toStart.sources.push_back(source);
    shareSource(source, SharedVideoEncoder::Frames::Encoded);
    return true;
}

// Added to the pipeline already; attached once it runs, detached at teardown.
void MediaPublisher::shareSource(GstElement* source, SharedVideoEncoder::Frames frames) {
    d->sharedSources.emplace_back(GST_ELEMENT(gst_object_ref(source)));
    d->toStart.shared.emplace_back(source, frames);
}

bool MediaPublisher::linkSenders() {
    const Tracks& tracks = d->peerTracks;
    if (tracks.video && !linkVideoSender())
        return false;
    if (tracks.audio) {
        GstElement* microphone = d->devices.createMicrophone();
        if (!d->pipeline->add(microphone) ||
            !linkSender(microphone, QString(kAudioSendChain).arg(d->audioSsrc).toUtf8(),
                        d->audioPad))
            return false;
        d->micValve = d->pipeline->byName("micvalve");
        g_object_set(d->micValve, "drop", !d->microphoneOpen, nullptr);
        // A closed microphone stays out of the pipeline's state: it produces nothing.
        gst_element_set_locked_state(microphone, !d->microphoneOpen);
        d->microphone = microphone;
        d->toStart.sources.push_back(microphone);
    }
    return true;
}

bool MediaPublisher::linkSender(GstElement* source, const QByteArray& description,
                                const QByteArray& pad) {
    GstElement* chain = MediaPipeline::chain(description.constData());
    if (!d->pipeline->add(chain) ||
        !gst_element_link_pads(chain, "src", d->webrtc, pad.constData()))
        return false;
    d->toStart.parts.push_back(chain);
    d->toStart.links.emplace_back(source, chain);
    return true;
}

// Opens what is wanted and not running yet: the camera for a preview or a video track, the
// encoders between the sources and the peer while sending. The parts are built here; their state
// changes and the links into the sources run on a GStreamer thread, so the GUI thread is free for
// the server's answer at once.
bool MediaPublisher::complete() {
    if (!d->pipeline)
        return true;
    const bool ok = addMissing();
    StartBatch batch = std::move(d->toStart);
    d->toStart = StartBatch{};
    if (ok && !batch.empty())
        d->pipeline->startAdded([batch] { batch.run(); });
    return ok;
}

bool MediaPublisher::addMissing() {
    const bool camera =
        d->previewHandle != 0 || (d->sending() && d->peerTracks.video && d->devices.hasCamera());
    if (camera && !d->cameraTee && !addCamera())
        return false;
    if (d->state == State::Starting) {
        if (!linkSenders())
            return false;
        enter(State::Publishing);
    }
    return true;
}

void MediaPublisher::completeLater() {
    QMetaObject::invokeMethod(this, d->epoch.guard([this] {
        if (!complete()) {
            teardown();
            emit failed("the camera could not be started");
        }
    }),
                              Qt::QueuedConnection);
}

// A peer's offer comes once; it waits for startPublishing unless that came first.
void MediaPublisher::onDescription(const QString& sdp) {
    d->offer = sdp;
    if (d->state == State::Preparing)
        enter(State::Prepared);
    else if (d->sending())
        emit offerReady(d->offer);
}

// Only a peer that sends nothing yet is dropped alone; the rest of the pipeline runs on.
void MediaPublisher::dropPeer() {
    if (!d->peer || d->sending())
        return;
    d->peer.reset();
    gst_element_set_state(d->webrtc, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(d->pipeline->bin()), d->webrtc);
    d->webrtc = nullptr;
    enter(State::Idle);
}

// Stops everything; the preview alone starts again where one is shown.
void MediaPublisher::restartPreview() {
    teardown();
    if (d->previewHandle)
        startPreview(d->previewHandle);
}

void MediaPublisher::teardown() {
    d->epoch.advance();
    enter(State::Idle);
    d->micValve = nullptr;
    d->microphone = nullptr;
    d->cameraTee = nullptr;
    d->webrtc = nullptr;
    d->peer.reset();
    d->preview.reset();
    d->pipeline.reset();
    // Only now: no job of the pipeline that could still attach a source is left.
    for (const GPtr<GstElement>& source : d->sharedSources)
        SharedVideoEncoder::instance().detach(source.get());
    d->sharedSources.clear();
}

int MediaPublisher::failureCode() const {
    return d->peer ? d->peer->failureCode() : int(ErrorCodes::MediaFailed);
}
