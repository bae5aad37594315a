#include "sdk/signalling/publication.h"
#include "sdk/ice/icesettings.h"

#include "sdk/base/errorcodes.h"
#include "sdk/signalling/janusconnection.h"

#include <QJsonObject>

namespace {

// Failures that have their own words, which a publish reports as they are.
bool isRelayFailure(int code) {
    return code == ErrorCodes::NoRelayCandidate || code == ErrorCodes::TurnLoginRefused ||
           code == ErrorCodes::TurnUnreachable || code == ErrorCodes::RelayNoMedia;
}

}  // namespace

Publication::Publication(const IceSettings& settings, const ProtocolTimings& chosen,
                         const MediaDevices& machine, QObject* parent)
    : QObject(parent), ice(settings), timings(chosen), devices(machine) {
    offerTimer.setSingleShot(true);
    offerTimer.setInterval(timings.offerLimit);
    connect(&offerTimer, &QTimer::timeout, this, [this] {
        if (state == State::AwaitingOffer)
            giveUp(ErrorCodes::MediaUnavailable);
    });
    hangupTimer.setSingleShot(true);
    // Janus needs the old peer connection gone before a new offer on the same handle.
    hangupTimer.setInterval(timings.hangupWait);
    connect(&hangupTimer, &QTimer::timeout, this, [this] { onHangup(); });
}

Publication::~Publication() = default;

MediaPublisher& Publication::media() {
    if (!publisher) {
        publisher = std::make_unique<MediaPublisher>(ice, timings, devices);
        connect(publisher.get(), &MediaPublisher::offerReady, this, &Publication::onOffer);
        connect(publisher.get(), &MediaPublisher::failed, this, &Publication::onMediaFailed);
        connect(publisher.get(), &MediaPublisher::connected, this, &Publication::onMediaConnected);
        connect(publisher.get(), &MediaPublisher::pathKnown, this, &Publication::pathKnown);
        publisher->setMicrophoneOpen(microphoneOpen);
    }
    return *publisher;
}

void Publication::start(JanusConnection* connection, quint64 publisherHandle) {
    janus = connection;
    handle = publisherHandle;
    moveTo(State::Idle);
    // After the join's own notification, which is already on its way.
    QMetaObject::invokeMethod(
        this, [this] { prepareNext(); }, Qt::QueuedConnection);
    converge();
}

// The camera with the microphone is what a user publishes; its peer connection and offer are
// made while nothing is wanted yet, so that the click sends a ready offer. No device opens.
void Publication::prepareNext() {
    if (state != State::Stopped && !wanted.any() && !current.any())
        media().prepare(true, true);
}

void Publication::stop() {
    moveTo(State::Stopped);
    janus = nullptr;
    handle = 0;
    wanted = current = target = Tracks{};
    if (publisher) {
        publisher->stopPublishing();
        publisher->setMicrophoneOpen(false);
    }
    microphoneOpen = false;
}

void Publication::setWanted(bool video, bool audio) {
    wanted = Tracks{video, audio};
    converge();
}

void Publication::setMicrophoneOpen(bool open) {
    microphoneOpen = open;
    media().setMicrophoneOpen(open);
}

void Publication::onHangup() {
    if (state != State::PeerClosing)
        return;
    moveTo(State::Idle);
    converge();
}

void Publication::onTrickle(const QJsonObject& candidate) {
    if (!publisher || !publisher->isPublishing() || candidate.isEmpty() ||
        candidate.value(QLatin1String("completed")).toBool())
        return;
    publisher->addRemoteCandidate(candidate.value(QLatin1String("sdpMLineIndex")).toInt(),
                                  candidate.value(QLatin1String("candidate")).toString());
}

void Publication::moveTo(State next) {
    if (next == state)
        return;
    // An answer to a step of an earlier join (or one given up) is not the next step's answer.
    steps.advance();
    if (state == State::AwaitingOffer)
        offerTimer.stop();
    if (state == State::PeerClosing)
        hangupTimer.stop();
    state = next;
    // Started on entry: a prepared offer may arrive from inside startPublishing and leave again.
    if (state == State::AwaitingOffer)
        offerTimer.start();
    if (state == State::PeerClosing)
        hangupTimer.start();
}

bool Publication::isBusy() const {
    return state == State::AwaitingOffer || state == State::Publishing ||
           state == State::Connecting || state == State::Unpublishing;
}

ReplyHandler Publication::currentStep(void (Publication::*method)(const JanusReply&)) {
    return steps.guard([this, method](const JanusReply& reply) { (this->*method)(reply); });
}

void Publication::converge() {
    if (state != State::Idle || wanted == current)
        return;
    if (current.any())
        unpublishStep();
    else
        publishStep();
}

void Publication::unpublishStep() {
    moveTo(State::Unpublishing);
    janus->message(handle, {{QStringLiteral("request"), QStringLiteral("unpublish")}},
                   currentStep(&Publication::onUnpublished));
}

void Publication::onUnpublished(const JanusReply& reply) {
    if (state != State::Unpublishing)
        return;
    if (!reply.ok() && reply.code != ErrorCodes::NotPublished) {
        giveUp(reply.code);
        return;
    }
    media().stopPublishing();
    current = Tracks{};
    moveTo(State::PeerClosing);
    emit changed(false, false);
    prepareNext();
    converge();
}

void Publication::publishStep() {
    target = wanted;
    moveTo(State::AwaitingOffer);
    if (preparedFailed) {
        // Its failure was told to nobody; this publish tries afresh and reports its own.
        preparedFailed = false;
        media().stopPublishing();
    }
    if (!media().startPublishing(target.video, target.audio)) {
        giveUp(ErrorCodes::MediaUnavailable);
        return;
    }
    publisher->setMicrophoneOpen(microphoneOpen);
}

void Publication::onOffer(const QString& sdp) {
    if (state != State::AwaitingOffer)
        return;
    moveTo(State::Publishing);
    const QJsonObject jsep{{QStringLiteral("type"), QStringLiteral("offer")},
                           {QStringLiteral("sdp"), sdp},
                           {QStringLiteral("trickle"), false}};
    janus->message(handle, {{QStringLiteral("request"), QStringLiteral("publish")}},
                   currentStep(&Publication::onPublished), jsep);
}

void Publication::onPublished(const JanusReply& reply) {
    if (state != State::Publishing)
        return;
    const QString answer = reply.jsep.value(QLatin1String("sdp")).toString();
    if (!reply.ok() || answer.isEmpty()) {
        giveUp(reply.ok() ? ErrorCodes::ProtocolError : reply.code);
        return;
    }
    media().setRemoteAnswer(answer);
    // Relay only: published once the media passes the relay, so that a relay which drops it
    // fails the publish with its reason instead of leaving a camera nobody receives.
    if (ice.relayOnly()) {
        moveTo(State::Connecting);
        return;
    }
    settle();
}

void Publication::settle() {
    current = target;
    moveTo(State::Idle);
    emit changed(current.video, current.audio);
    converge();
}

void Publication::onMediaConnected() {
    if (state == State::Connecting)
        settle();
}

void Publication::onMediaFailed() {
    const int code = publisher ? publisher->failureCode() : int(ErrorCodes::MediaFailed);
    // A relay failure has its own words; other offers that cannot be made mean the media
    // could not start.
    if (state == State::AwaitingOffer)
        giveUp(isRelayFailure(code) ? code : int(ErrorCodes::MediaUnavailable));
    else if (state == State::Connecting)
        abandonConnecting(code);
    else if (current.any())
        emit failed(code);
    else if (state == State::Idle)
        preparedFailed = true;
}

void Publication::abandonConnecting(int code) {
    janus->message(handle, {{QStringLiteral("request"), QStringLiteral("unpublish")}},
                   [](const JanusReply&) {});
    if (publisher)
        publisher->stopPublishing();
    current = target = wanted = Tracks{};
    // The server hangs its side up before the next offer can go on this handle.
    moveTo(State::PeerClosing);
    emit failed(code);
}

void Publication::giveUp(int code) {
    const bool wasPublishing = state == State::AwaitingOffer || !current.any();
    moveTo(State::Idle);
    if (wasPublishing && publisher)
        publisher->stopPublishing();
    if (wasPublishing)
        current = Tracks{};
    wanted = current;
    emit failed(code);
}
