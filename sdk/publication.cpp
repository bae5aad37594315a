#include "sdk/publication.h"

#include "sdk/errorcodes.h"
#include "sdk/janusconnection.h"

#include <QJsonObject>

namespace {
const int kOfferTimeoutMs = 10000;
// Janus needs the old peer connection gone before a new offer on the same handle.
const int kHangupWaitMs = 2000;
}  // namespace

Publication::Publication(QObject* parent) : QObject(parent) {
    offerTimer.setSingleShot(true);
    offerTimer.setInterval(kOfferTimeoutMs);
    connect(&offerTimer, &QTimer::timeout, this, [this] {
        if (waitingOffer)
            giveUp(ErrorCodes::MediaUnavailable);
    });
    hangupTimer.setSingleShot(true);
    hangupTimer.setInterval(kHangupWaitMs);
    connect(&hangupTimer, &QTimer::timeout, this, [this] { onHangup(); });
}

Publication::~Publication() = default;

MediaPublisher& Publication::media() {
    if (!publisher) {
        publisher = std::make_unique<MediaPublisher>();
        connect(publisher.get(), &MediaPublisher::offerReady, this, &Publication::onOffer);
        connect(publisher.get(), &MediaPublisher::failed, this, &Publication::onMediaFailed);
        publisher->setMicrophoneOpen(microphoneOpen);
    }
    return *publisher;
}

void Publication::start(JanusConnection* connection, quint64 publisherHandle) {
    janus = connection;
    handle = publisherHandle;
    // After the join's own notification, which is already on its way.
    QMetaObject::invokeMethod(
        this, [this] { prepareNext(); }, Qt::QueuedConnection);
    converge();
}

// The camera with the microphone is what a user publishes; its peer connection and offer are
// made while nothing is wanted yet, so that the click sends a ready offer. No device opens.
void Publication::prepareNext() {
    if (janus && !wanted.any() && !current.any())
        media().prepare(true, true);
}

void Publication::stop() {
    ++steps;
    janus = nullptr;
    handle = 0;
    wanted = current = target = Tracks{};
    busy = waitingOffer = peerClosing = false;
    offerTimer.stop();
    hangupTimer.stop();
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
    if (!peerClosing)
        return;
    peerClosing = false;
    hangupTimer.stop();
    converge();
}

void Publication::onTrickle(const QJsonObject& candidate) {
    if (!publisher || !publisher->isPublishing() || candidate.isEmpty() ||
        candidate.value(QLatin1String("completed")).toBool())
        return;
    publisher->addRemoteCandidate(candidate.value(QLatin1String("sdpMLineIndex")).toInt(),
                                  candidate.value(QLatin1String("candidate")).toString());
}

ReplyHandler Publication::currentStep(void (Publication::*method)(const JanusReply&)) {
    const quint64 step = ++steps;
    return [this, step, method](const JanusReply& reply) {
        // An answer to a step of an earlier join (or one given up) is not this step's answer.
        if (step == steps)
            (this->*method)(reply);
    };
}

void Publication::converge() {
    if (!janus || busy || peerClosing || wanted == current)
        return;
    if (current.any())
        unpublishStep();
    else
        publishStep();
}

void Publication::unpublishStep() {
    busy = true;
    janus->message(handle, {{QStringLiteral("request"), QStringLiteral("unpublish")}},
                   currentStep(&Publication::onUnpublished));
}

void Publication::onUnpublished(const JanusReply& reply) {
    if (!busy)
        return;
    if (!reply.ok() && reply.code != ErrorCodes::NotPublished) {
        giveUp(reply.code);
        return;
    }
    busy = false;
    media().stopPublishing();
    current = Tracks{};
    peerClosing = true;
    hangupTimer.start();
    emit changed(false, false);
    prepareNext();
    converge();
}

void Publication::publishStep() {
    target = wanted;
    busy = true;
    waitingOffer = true;
    // Started first: a prepared offer arrives from inside startPublishing and stops it.
    offerTimer.start();
    if (!media().startPublishing(target.video, target.audio)) {
        giveUp(ErrorCodes::MediaUnavailable);
        return;
    }
    publisher->setMicrophoneOpen(microphoneOpen);
}

void Publication::onOffer(const QString& sdp) {
    if (!waitingOffer || !janus)
        return;
    waitingOffer = false;
    offerTimer.stop();
    const QJsonObject jsep{{QStringLiteral("type"), QStringLiteral("offer")},
                           {QStringLiteral("sdp"), sdp},
                           {QStringLiteral("trickle"), false}};
    janus->message(handle, {{QStringLiteral("request"), QStringLiteral("publish")}},
                   currentStep(&Publication::onPublished), jsep);
}

void Publication::onPublished(const JanusReply& reply) {
    if (!busy)
        return;
    const QString answer = reply.jsep.value(QLatin1String("sdp")).toString();
    if (!reply.ok() || answer.isEmpty()) {
        giveUp(reply.ok() ? ErrorCodes::ProtocolError : reply.code);
        return;
    }
    media().setRemoteAnswer(answer);
    busy = false;
    current = target;
    emit changed(current.video, current.audio);
    converge();
}

void Publication::onMediaFailed() {
    if (busy && waitingOffer)
        giveUp(ErrorCodes::MediaUnavailable);
    else if (current.any())
        emit failed(ErrorCodes::MediaFailed);
}

void Publication::giveUp(int code) {
    ++steps;
    const bool wasPublishing = waitingOffer || !current.any();
    busy = waitingOffer = false;
    offerTimer.stop();
    if (wasPublishing && publisher)
        publisher->stopPublishing();
    if (wasPublishing)
        current = Tracks{};
    wanted = current;
    emit failed(code);
}
