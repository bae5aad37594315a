#include "sdk/media/webrtcpeer.h"

#include "sdk/base/errorcodes.h"
#include "sdk/base/gptr.h"
#include "sdk/base/guithreadhop.h"
#include "sdk/ice/icepath.h"
#include "sdk/ice/iceserver.h"
#include "sdk/ice/relaydiagnosis.h"
#include "sdk/signalling/engine.h"

#include <QLoggingCategory>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

Q_LOGGING_CATEGORY(relayTrace, "duz.sdk.relay", QtWarningMsg)

namespace {

// Gathering on a few local interfaces takes well under a second; past this the description
// goes out with the candidates found so far.
const int kGatheringLimitMs = 5000;
const int kPathPollMs = 250;
const int kPathTries = 20;
const int kRelayPollMs = 100;
// TURN servers asked why no relay came answer within this, or count as unreachable.
const int kDiagnosisLimitMs = 3000;
// A relayed connection on a working relay is up within a second or two.
const int kRelayMediaLimitMs = 8000;
// The jitter buffer's default of 200 ms delays every frame; a local network needs far less.
const guint kReceiveLatencyMs = 50;
const guint kIcePacingMs = 5;
// The jitter buffer holds a stream's first packet for its whole latency, in case earlier ones
// are still under way; a run of this many in sequence shows they are not.
const guint kFastStartPackets = 5;

// A promise's reply, copied off the streaming thread; null when the promise was not answered.
using PromiseReply = HoppedCall<std::shared_ptr<GstStructure>>;

void onPromiseChanged(GstPromise* promise, gpointer data) {
    // A reply without a structure is a plain success; only an unanswered promise gives null.
    GstStructure* reply = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* answer = gst_promise_get_reply(promise);
        reply = answer ? gst_structure_copy(answer) : gst_structure_new_empty("reply");
    }
    PromiseReply::post(data, std::shared_ptr<GstStructure>(GPtr<GstStructure>(reply)));
}

void onNotify(GstElement*, GParamSpec*, gpointer data) {
    HoppedCall<>::post(data);
}

bool hasProperty(gpointer object, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer) {
    if (hasProperty(jitterBuffer, "faststart-min-packets"))
        g_object_set(jitterBuffer, "faststart-min-packets", kFastStartPackets, nullptr);
}

// The DTLS server's part for our answers: the offerer, a server, starts the handshake once its
// own ICE is ready. As client we would send the first handshake packet as soon as our side was,
// and a server not yet listening drops it; the retry comes a second later.
void answerAsDtlsServer(GstSDPMessage* sdp) {
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        for (guint j = 0; j < gst_sdp_media_attributes_len(media); ++j) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, j);
            if (g_strcmp0(attribute->key, "setup") != 0 ||
                g_strcmp0(attribute->value, "active") != 0)
                continue;
            GstSDPAttribute passive{};
            gst_sdp_attribute_set(&passive, "setup", "passive");
            gst_sdp_media_replace_attribute(media, j, &passive);
        }
    }
}

GPtr<GstSDPMessage> parseSdp(const QString& sdp) {
    if (sdp.trimmed().isEmpty())
        return nullptr;
    GstSDPMessage* made = nullptr;
    const GstSDPResult result = gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &made);
    GPtr<GstSDPMessage> message(made);  // freed also when parsing failed half-way
    return result == GST_SDP_OK ? std::move(message) : nullptr;
}

QString sdpText(GstWebRTCSessionDescription* description) {
    if (!description || !description->sdp)
        return QString();
    const GPtr<gchar> text(gst_sdp_message_as_text(description->sdp));
    return QString::fromUtf8(text.get());
}

}  // namespace

WebRtcPeer::WebRtcPeer(GstElement* webrtcbin, QObject* parent)
    : QObject(parent),
      webrtc_(GST_ELEMENT(gst_object_ref(webrtcbin))),
      hop_(std::make_shared<GuiThreadHop>(this)),
      failureCode_(ErrorCodes::MediaFailed) {
    g_object_set(webrtc_.get(), "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 kReceiveLatencyMs, nullptr);
    configureIce();
    if (const GPtr<GstElement> rtpbin{gst_bin_get_by_name(GST_BIN(webrtc_.get()), "rtpbin")})
        g_signal_connect(rtpbin.get(), "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
    watch("notify::ice-gathering-state", &WebRtcPeer::onGatheringChanged);
    watch("notify::connection-state", &WebRtcPeer::onConnectionChanged);
    watch("notify::ice-connection-state", &WebRtcPeer::onConnectionChanged);
    gatheringLimit_.setSingleShot(true);
    gatheringLimit_.setInterval(kGatheringLimitMs);
    connect(&gatheringLimit_, &QTimer::timeout, this, &WebRtcPeer::handOutDescription);
    pathPoll_.setInterval(kPathPollMs);
    connect(&pathPoll_, &QTimer::timeout, this, &WebRtcPeer::lookUpPath);
    relayPoll_.setInterval(kRelayPollMs);
    connect(&relayPoll_, &QTimer::timeout, this, &WebRtcPeer::handOutDescription);
    mediaLimit_.setSingleShot(true);
    mediaLimit_.setInterval(kRelayMediaLimitMs);
    connect(&mediaLimit_, &QTimer::timeout, this, &WebRtcPeer::onMediaLimit);
}

WebRtcPeer::~WebRtcPeer() {
    hop_->detach();
    for (unsigned long id : handlers_)
        g_signal_handler_disconnect(webrtc_.get(), id);
}

namespace {

// The one transport all TURN servers are reached by; empty when they differ or leave it open.
QString commonTurnTransport(const std::vector<IceServer>& servers) {
    QString common;
    for (const IceServer& server : servers) {
        if (!server.isTurn())
            continue;
        const QString name = IceServer::transportName(server.transport());
        if (name.isEmpty() || (!common.isEmpty() && common != name))
            return QString();
        common = name;
    }
    return common;
}

}  // namespace

void WebRtcPeer::applyIceServers() {
    const IceSettings::PeerValues values = Engine::instance().iceSettings().forCall();
    if (!values.stunServer.isEmpty())
        g_object_set(webrtc_.get(), "stun-server", values.stunServer.toUtf8().constData(), nullptr);
    for (const QString& turn : values.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc_.get(), "add-turn-server", turn.toUtf8().constData(), &added);
    }
    relayOnly_ = values.relayOnly;
    iceServers_ = Engine::instance().iceSettings().iceServers();
    login_ = values.login;
    relayTransport_ = commonTurnTransport(iceServers_);
    if (relayOnly_)
        g_object_set(webrtc_.get(), "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                     nullptr);
}

// UPnP would send SSDP multicast to the network and ICE-TCP adds candidates nobody uses here.
void WebRtcPeer::configureIce() {
    applyIceServers();
    const GPtr<GObject> ice = objectProperty(webrtc_.get(), "ice-agent");
    if (!ice)
        return;
    if (hasProperty(ice.get(), "ice-tcp"))
        g_object_set(ice.get(), "ice-tcp", FALSE, nullptr);
    if (hasProperty(ice.get(), "agent")) {
        if (const GPtr<GObject> owned = objectProperty(ice.get(), "agent")) {
            GObject* agent = owned.get();
            // libnice paces checks at 20 ms and sends the nominating check one tick after the
            // pair it nominates has succeeded, so ICE took 40 ms on any network. 5 ms is the
            // least that ICE allows for real-time media.
            if (hasProperty(agent, "stun-pacing-timer"))
                g_object_set(agent, "stun-pacing-timer", kIcePacingMs, nullptr);
            if (hasProperty(agent, "upnp"))
                g_object_set(agent, "upnp", FALSE, nullptr);
            if (hasProperty(agent, "ice-tcp"))
                g_object_set(agent, "ice-tcp", FALSE, nullptr);
        }
    }
}

void WebRtcPeer::watch(const char* signal, void (WebRtcPeer::*handler)()) {
    void* call = HoppedCall<>::hold(hop_, [this, handler] { (this->*handler)(); });
    handlers_.push_back(g_signal_connect_data(webrtc_.get(), signal, G_CALLBACK(onNotify), call,
                                              UserData<HoppedCall<>>::releaseClosure,
                                              GConnectFlags(0)));
}

void WebRtcPeer::promise(const char* signal, void* argument, Reply done) {
    auto onReply = [done = std::move(done)](const std::shared_ptr<GstStructure>& reply) {
        done(reply.get());
    };
    const GPtr<GstPromise> p(gst_promise_new_with_change_func(
        onPromiseChanged, PromiseReply::hold(hop_, onReply), UserData<PromiseReply>::release));
    g_signal_emit_by_name(webrtc_.get(), signal, argument, p.get());
}

void WebRtcPeer::createOffer() {
    promise("create-offer", nullptr,
            [this](const GstStructure* reply) { setLocal(reply, "offer"); });
}

void WebRtcPeer::answer(const QString& offerSdp) {
    answering_ = true;
    setRemote(offerSdp, GST_WEBRTC_SDP_TYPE_OFFER, [this](const GstStructure* reply) {
        if (!reply || gst_structure_has_field(reply, "error")) {
            emit failed("the remote offer was not accepted");
            return;
        }
        promise("create-answer", nullptr,
                [this](const GstStructure* answer) { setLocal(answer, "answer"); });
    });
}

void WebRtcPeer::setRemoteAnswer(const QString& answerSdp) {
    setRemote(answerSdp, GST_WEBRTC_SDP_TYPE_ANSWER, [this](const GstStructure* reply) {
        if (!reply || gst_structure_has_field(reply, "error"))
            emit failed("the remote answer was not accepted");
        else
            startMediaLimit();
    });
}

void WebRtcPeer::addRemoteCandidate(int mlineIndex, const QString& candidate) {
    if (mlineIndex < 0 || candidate.trimmed().isEmpty())
        return;
    g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", static_cast<guint>(mlineIndex),
                          candidate.toUtf8().constData());
}

void WebRtcPeer::requestStats(std::function<void(const GstStructure*)> done) {
    promise("get-stats", nullptr, std::move(done));
}

bool WebRtcPeer::isValidSdp(const QString& sdp) {
    const GPtr<GstSDPMessage> message = parseSdp(sdp);
    return message && gst_sdp_message_medias_len(message.get()) > 0;
}

void WebRtcPeer::setLocal(const GstStructure* reply, const char* field) {
    GstWebRTCSessionDescription* got = nullptr;
    if (reply)
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &got, nullptr);
    const GPtr<GstWebRTCSessionDescription> description(got);
    if (!description) {
        emit failed(QString("no local %1 could be made").arg(field));
        return;
    }
    if (description->type == GST_WEBRTC_SDP_TYPE_ANSWER)
        answerAsDtlsServer(description->sdp);
    waitingForGathering_ = true;
    gatheringLimit_.start();
    g_signal_emit_by_name(webrtc_.get(), "set-local-description", description.get(), nullptr);
}

void WebRtcPeer::setRemote(const QString& sdp, int type, Reply done) {
    GPtr<GstSDPMessage> message = parseSdp(sdp);
    if (!message || gst_sdp_message_medias_len(message.get()) == 0) {
        // Reported later, never from inside the call that handed in the description.
        QMetaObject::invokeMethod(
            this, [this] { emit failed("the remote session description is not valid SDP"); },
            Qt::QueuedConnection);
        return;
    }
    // The description takes the message over.
    const GPtr<GstWebRTCSessionDescription> description(
        gst_webrtc_session_description_new(static_cast<GstWebRTCSDPType>(type), message.release()));
    promise("set-remote-description", description.get(), std::move(done));
}

void WebRtcPeer::onGatheringChanged() {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc_.get(), "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        handOutDescription();
}

void WebRtcPeer::handOutDescription() {
    if (!waitingForGathering_)
        return;
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_.get(), "local-description", &local, nullptr);
    const QString sdp = sdpText(GPtr<GstWebRTCSessionDescription>(local).get());
    const bool relayMissing = relayOnly_ && !sdp.contains(QLatin1String(" typ relay"));
    if (relayMissing && !sdp.isEmpty() && gatheringLimit_.isActive()) {
        // Gathering may be reported complete a moment before the TURN server's answer is in:
        // the relay is waited for until the limit, while the servers are asked why it is
        // missing, so that a refusal need not wait.
        if (!relayPoll_.isActive())
            qCDebug(relayTrace) << "gathering complete without a relay candidate; waiting for it";
        relayPoll_.start();
        diagnoseMissingRelay();
        return;
    }
    waitingForGathering_ = false;
    gatheringLimit_.stop();
    relayPoll_.stop();
    if (sdp.isEmpty()) {
        emit failed("no local session description");
    } else if (relayMissing) {
        // Said apart from ICE failing later: the relay itself refused or never answered.
        relayMissing_ = true;
        if (diagnosis_ && diagnosis_->isFinished())
            reportDiagnosis();
        else
            diagnoseMissingRelay();
    } else {
        if (diagnosis_)  // a late relay came: nothing to explain
            diagnosis_.release()->deleteLater();
        relayGathered_ = relayOnly_;
        if (answering_)
            startMediaLimit();
        emit descriptionReady(sdp);
    }
}

void WebRtcPeer::diagnoseMissingRelay() {
    if (diagnosis_)
        return;
    diagnosis_ = std::make_unique<RelayDiagnosis>(iceServers_, login_);
    connect(diagnosis_.get(), &RelayDiagnosis::finished, this, &WebRtcPeer::onDiagnosed);
    diagnosis_->start(kDiagnosisLimitMs);
}

void WebRtcPeer::onDiagnosed() {
    if (waitingForGathering_) {
        // A server that grants the login may still deliver the relay; one that refuses it or
        // never answers will not.
        if (diagnosis_->code() == ErrorCodes::NoRelayCandidate)
            return;
        waitingForGathering_ = false;
        gatheringLimit_.stop();
        relayPoll_.stop();
    } else if (!relayMissing_) {
        return;
    }
    reportDiagnosis();
}

void WebRtcPeer::reportDiagnosis() {
    failedOnce_ = true;  // whatever ICE does meanwhile, the missing relay is the reason
    // The listener may drop this peer; the diagnosis goes from the event loop.
    RelayDiagnosis* done = diagnosis_.release();
    done->deleteLater();
    const QString summary = done->summary();
    qCWarning(relayTrace).noquote() << "no relay candidate:" << summary;
    fail(done->code(), summary);
}

void WebRtcPeer::startMediaLimit() {
    if (relayGathered_ && !connectedOnce_)
        mediaLimit_.start();
}

void WebRtcPeer::onMediaLimit() {
    if (connectedOnce_ || failedOnce_)
        return;
    failedOnce_ = true;
    fail(ErrorCodes::RelayNoMedia, QStringLiteral("no connection through the relay within %1 s")
                                       .arg(kRelayMediaLimitMs / 1000));
}

// The last thing its callers do: a listener may drop this peer.
void WebRtcPeer::fail(int code, const QString& reason) {
    failureCode_ = code;
    emit failed(QString::fromStdString(ErrorCodes::errorMessage(code)) + QStringLiteral(": ") +
                reason);
}

void WebRtcPeer::lookUpPath() {
    requestStats([this](const GstStructure* stats) {
        IcePath path = IcePath::fromStats(stats);
        if (path.localType == QLatin1String("relay")) {
            // The agent tells which relay it took; webrtcbin's statistics mostly do not.
            const IcePath::RelayHop hop = IcePath::selectedRelay(webrtc_.get());
            const QString exact = IcePath::transportOf(hop, iceServers_);
            qCDebug(relayTrace).noquote()
                << "selected relay" << hop.server.toString() << hop.port
                << (hop.overUdp ? "ranked as UDP" : "ranked as TCP/TLS") << "->"
                << (exact.isEmpty() ? QStringLiteral("not told apart") : exact);
            if (!exact.isEmpty())
                path.relayProtocol = exact;
            else if (!path.hasRelayProtocol())
                path.relayProtocol = relayTransport_;
        }
        if (path.isKnown()) {
            pathPoll_.stop();
            emit pathKnown(path.describe());
        } else if (++pathTries_ >= kPathTries) {
            pathPoll_.stop();
        }
    });
}

void WebRtcPeer::onConnectionChanged() {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc_.get(), "connection-state", &state, "ice-connection-state", &ice, nullptr);
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !connectedOnce_) {
        connectedOnce_ = true;
        mediaLimit_.stop();
        pathPoll_.start();
        emit connected();
    }
    const bool broken = state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                        ice == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED;
    if (broken && !failedOnce_) {
        failedOnce_ = true;
        // A relay that was allocated but never carried the checks or the handshake.
        fail(relayGathered_ && !connectedOnce_ ? int(ErrorCodes::RelayNoMedia)
                                               : int(ErrorCodes::MediaFailed),
             QStringLiteral("no ICE path, or the DTLS handshake failed"));
    }
}
