#include "sdk/media/webrtcpeer.h"

#include "common/iceserver.h"
#include "sdk/base/errorcodes.h"
#include "sdk/base/gptr.h"
#include "sdk/base/guithreadhop.h"
#include "sdk/ice/icepath.h"
#include "sdk/ice/icesettings.h"
#include "sdk/ice/relaydiagnosis.h"

#include <QPointer>

#include <QLoggingCategory>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

Q_LOGGING_CATEGORY(relayTrace, "duz.sdk.relay", QtWarningMsg)

namespace {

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

// A failure's text as the program shows it: the code's own words, then the detail.
QString withCodeMessage(int code, const QString& detail) {
    return QString::fromStdString(ErrorCodes::errorMessage(code)) + QStringLiteral(": ") + detail;
}

}  // namespace

WebRtcPeer::WebRtcPeer(GstElement* webrtcbin, const IceSettings& ice,
                       const ProtocolTimings& timings, QObject* parent)
    : QObject(parent),
      timings_(timings),
      webrtc_(GST_ELEMENT(gst_object_ref(webrtcbin))),
      hop_(std::make_shared<GuiThreadHop>(this)),
      failureCode_(ErrorCodes::MediaFailed) {
    g_object_set(webrtc_.get(), "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 kReceiveLatencyMs, nullptr);
    configureIce(ice);
    if (const GPtr<GstElement> rtpbin{gst_bin_get_by_name(GST_BIN(webrtc_.get()), "rtpbin")})
        g_signal_connect(rtpbin.get(), "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
    watch("notify::ice-gathering-state", &WebRtcPeer::onGatheringChanged);
    watch("notify::connection-state", &WebRtcPeer::onConnectionChanged);
    watch("notify::ice-connection-state", &WebRtcPeer::onConnectionChanged);
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, &WebRtcPeer::onLimit);
    connect(&poll_, &QTimer::timeout, this, &WebRtcPeer::onPoll);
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

void WebRtcPeer::applyIceServers(const IceSettings& ice) {
    const IceSettings::PeerValues values = ice.forCall();
    if (!values.stunServer.isEmpty())
        g_object_set(webrtc_.get(), "stun-server", values.stunServer.toUtf8().constData(), nullptr);
    for (const QString& turn : values.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc_.get(), "add-turn-server", turn.toUtf8().constData(), &added);
    }
    relayOnly_ = values.relayOnly;
    iceServers_ = ice.iceServers();
    login_ = values.login;
    relayTransport_ = commonTurnTransport(iceServers_);
    if (relayOnly_)
        g_object_set(webrtc_.get(), "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                     nullptr);
}

// UPnP would send SSDP multicast to the network and ICE-TCP adds candidates nobody uses here.
void WebRtcPeer::configureIce(const IceSettings& servers) {
    applyIceServers(servers);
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
    role_ = Role::Answerer;
    setRemote(offerSdp, GST_WEBRTC_SDP_TYPE_OFFER, [this](const GstStructure* reply) {
        if (!reply || gst_structure_has_field(reply, "error")) {
            fail(ErrorCodes::MediaFailed, QStringLiteral("the remote offer was not accepted"));
            return;
        }
        promise("create-answer", nullptr,
                [this](const GstStructure* answer) { setLocal(answer, "answer"); });
    });
}

void WebRtcPeer::setRemoteAnswer(const QString& answerSdp) {
    setRemote(answerSdp, GST_WEBRTC_SDP_TYPE_ANSWER, [this](const GstStructure* reply) {
        if (!reply || gst_structure_has_field(reply, "error"))
            fail(ErrorCodes::MediaFailed, QStringLiteral("the remote answer was not accepted"));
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
        fail(ErrorCodes::MediaFailed, QStringLiteral("no local %1 could be made").arg(field));
        return;
    }
    if (description->type == GST_WEBRTC_SDP_TYPE_ANSWER)
        answerAsDtlsServer(description->sdp);
    moveTo(Phase::Gathering);
    g_signal_emit_by_name(webrtc_.get(), "set-local-description", description.get(), nullptr);
}

void WebRtcPeer::setRemote(const QString& sdp, int type, Reply done) {
    GPtr<GstSDPMessage> message = parseSdp(sdp);
    if (!message || gst_sdp_message_medias_len(message.get()) == 0) {
        // Reported later, never from inside the call that handed in the description.
        QMetaObject::invokeMethod(
            this,
            [this] {
                fail(ErrorCodes::MediaFailed,
                     QStringLiteral("the remote session description is not valid SDP"));
            },
            Qt::QueuedConnection);
        return;
    }
    // The description takes the message over.
    const GPtr<GstWebRTCSessionDescription> description(
        gst_webrtc_session_description_new(static_cast<GstWebRTCSDPType>(type), message.release()));
    promise("set-remote-description", description.get(), std::move(done));
}

// The one place the phase changes; each phase's timers follow from it. Failed is final.
void WebRtcPeer::moveTo(Phase next) {
    if (phase_ == Phase::Failed)
        return;
    phase_ = next;
    switch (next) {
        case Phase::Idle:
            break;
        case Phase::Gathering:
            limit_.start(timings_.gatheringLimit);
            break;
        case Phase::AwaitingRelay:
            // The gathering limit runs on.
            if (!poll_.isActive())
                poll_.start(timings_.relayPoll);
            break;
        case Phase::ExplainingRelay:
        case Phase::Described:
        case Phase::Failed:
            limit_.stop();
            poll_.stop();
            break;
        case Phase::AwaitingRelayMedia:
            limit_.start(timings_.relayMediaLimit);
            break;
        case Phase::Connected:
            limit_.stop();
            pathTries_ = 0;
            poll_.start(timings_.pathPoll);
            break;
    }
}

void WebRtcPeer::onLimit() {
    if (phase_ == Phase::Gathering || phase_ == Phase::AwaitingRelay)
        handOutDescription(true);
    else if (phase_ == Phase::AwaitingRelayMedia)
        fail(ErrorCodes::RelayNoMedia,
             withCodeMessage(ErrorCodes::RelayNoMedia,
                             QStringLiteral("no connection through the relay within %1 s")
                                 .arg(timings_.relayMediaLimit.count() / 1000.0)));
}

void WebRtcPeer::onPoll() {
    if (phase_ == Phase::AwaitingRelay)
        handOutDescription(false);
    else if (phase_ == Phase::Connected)
        lookUpPath();
}

void WebRtcPeer::onGatheringChanged() {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc_.get(), "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        handOutDescription(false);
}

void WebRtcPeer::handOutDescription(bool limitReached) {
    if (phase_ != Phase::Gathering && phase_ != Phase::AwaitingRelay)
        return;
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_.get(), "local-description", &local, nullptr);
    const QString sdp = sdpText(GPtr<GstWebRTCSessionDescription>(local).get());
    const bool relayMissing = relayOnly_ && !sdp.contains(QLatin1String(" typ relay"));
    if (relayMissing && !sdp.isEmpty() && !limitReached) {
        // Gathering may be reported complete a moment before the TURN server's answer is in:
        // the relay is waited for until the limit, while the servers are asked why it is
        // missing, so that a refusal need not wait.
        if (phase_ != Phase::AwaitingRelay)
            qCDebug(relayTrace) << "gathering complete without a relay candidate; waiting for it";
        moveTo(Phase::AwaitingRelay);
        diagnoseMissingRelay();
        return;
    }
    if (sdp.isEmpty()) {
        fail(ErrorCodes::MediaFailed, QStringLiteral("no local session description"));
    } else if (relayMissing) {
        // Said apart from ICE failing later: the relay itself refused or never answered.
        moveTo(Phase::ExplainingRelay);
        if (diagnosis_ && diagnosis_->isFinished())
            reportDiagnosis();
        else
            diagnoseMissingRelay();
    } else {
        if (diagnosis_)  // a late relay came: nothing to explain
            diagnosis_.release()->deleteLater();
        moveTo(Phase::Described);
        if (role_ == Role::Answerer)
            startMediaLimit();
        const QPointer<WebRtcPeer> self(this);
        emit descriptionReady(sdp);
        // A connection that came up meanwhile was not taken before the description was out.
        if (self)
            onConnectionChanged();
    }
}

void WebRtcPeer::diagnoseMissingRelay() {
    if (diagnosis_)
        return;
    diagnosis_ = std::make_unique<RelayDiagnosis>(iceServers_, login_);
    connect(diagnosis_.get(), &RelayDiagnosis::finished, this, &WebRtcPeer::onDiagnosed);
    diagnosis_->start(int(timings_.relayDiagnosisLimit.count()));
}

void WebRtcPeer::onDiagnosed() {
    if (phase_ == Phase::AwaitingRelay) {
        // A server that grants the login may still deliver the relay; one that refuses it or
        // never answers will not.
        if (diagnosis_->code() == ErrorCodes::NoRelayCandidate)
            return;
        moveTo(Phase::ExplainingRelay);
    } else if (phase_ != Phase::ExplainingRelay) {
        return;
    }
    reportDiagnosis();
}

void WebRtcPeer::reportDiagnosis() {
    // The listener may drop this peer; the diagnosis goes from the event loop.
    RelayDiagnosis* done = diagnosis_.release();
    done->deleteLater();
    const QString summary = done->summary();
    qCWarning(relayTrace).noquote() << "no relay candidate:" << summary;
    fail(done->code(), withCodeMessage(done->code(), summary));
}

void WebRtcPeer::startMediaLimit() {
    if (phase_ == Phase::Described && relayOnly_)
        moveTo(Phase::AwaitingRelayMedia);
}

// The last thing its callers do: a listener may drop this peer.
void WebRtcPeer::fail(int code, const QString& reason) {
    if (phase_ == Phase::Failed)
        return;
    failureCode_ = code;
    moveTo(Phase::Failed);
    emit failed(reason);
}

void WebRtcPeer::lookUpPath() {
    requestStats([this](const GstStructure* stats) {
        if (phase_ != Phase::Connected)
            return;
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
            poll_.stop();
            emit pathKnown(path.describe());
        } else if (++pathTries_ >= timings_.pathTries) {
            poll_.stop();
        }
    });
}

void WebRtcPeer::onConnectionChanged() {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc_.get(), "connection-state", &state, "ice-connection-state", &ice, nullptr);
    const bool described = phase_ == Phase::Described || phase_ == Phase::AwaitingRelayMedia;
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && described) {
        moveTo(Phase::Connected);
        emit connected();
    }
    const bool broken = state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                        ice == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED;
    // While the relay is awaited or explained, the missing relay is the reason, whatever ICE
    // does meanwhile.
    if (!broken || phase_ == Phase::AwaitingRelay || phase_ == Phase::ExplainingRelay)
        return;
    // A relay that was allocated but never carried the checks or the handshake.
    const int code =
        described && relayOnly_ ? int(ErrorCodes::RelayNoMedia) : int(ErrorCodes::MediaFailed);
    fail(code, withCodeMessage(code, QStringLiteral("no ICE path, or the DTLS handshake failed")));
}
