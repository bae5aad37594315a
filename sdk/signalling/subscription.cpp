#include "sdk/signalling/subscription.h"

#include "duzsdk.h"
#include "sdk/base/errorcodes.h"
#include "sdk/signalling/janusconnection.h"

#include <QJsonArray>
#include <QJsonObject>

Subscription::Subscription(JanusConnection* connection, quint64 room, quint64 feed,
                           const IceSettings& ice, const ProtocolTimings& timings,
                           const MediaDevices& devices, QObject* parent)
    : QObject(parent),
      janus(connection),
      roomNumber(room),
      feedId(feed),
      subscriber(ice, timings, devices) {
    deadline.setSingleShot(true);
    deadline.setInterval(timings.subscribeLimit);
    connect(&deadline, &QTimer::timeout, this, [this] { fail(ErrorCodes::Timeout); });
    connect(&subscriber, &MediaSubscriber::answerReady, this, &Subscription::onAnswer);
    connect(&subscriber, &MediaSubscriber::connected, this, &Subscription::onMediaConnected);
    connect(&subscriber, &MediaSubscriber::failed, this,
            [this] { fail(subscriber.failureCode()); });
    connect(&subscriber, &MediaSubscriber::pathKnown, this, &Subscription::pathKnown);
    connect(&subscriber, &MediaSubscriber::firstFrame, this,
            [this] { emit cameraStatus(brix::duz::CameraFirstFrame); });
    connect(&subscriber, &MediaSubscriber::framesStopped, this,
            [this] { emit cameraStatus(brix::duz::CameraFramesStopped); });
    connect(&subscriber, &MediaSubscriber::framesResumed, this,
            [this] { emit cameraStatus(brix::duz::CameraFramesResumed); });
    connect(&subscriber, &MediaSubscriber::statsReady, this, &Subscription::statsReady);
}

Subscription::~Subscription() {
    subscriber.stop();
    if (janus && handle != 0)
        janus->detach(handle);
}

void Subscription::start() {
    deadline.start();
    if (!janus) {
        fail(ErrorCodes::NotInitialised);
        return;
    }
    // The subscription may be gone before the answer comes; its handle must not stay behind.
    QPointer<Subscription> self(this);
    QPointer<JanusConnection> connection = janus;
    janus->attach([self, connection](const JanusReply& reply) {
        if (self)
            self->onAttached(reply);
        else if (reply.ok() && connection)
            connection->detach(JanusConnection::handleIdOf(reply));
    });
    // The request is on the wire; the pipeline is built while the server answers.
    subscriber.prepare();
}

void Subscription::setRenderHandle(int renderHandle) {
    subscriber.setRenderHandle(renderHandle);
}

ReplyHandler Subscription::whileAlive(void (Subscription::*method)(const JanusReply&)) {
    QPointer<Subscription> self(this);
    return [self, method](const JanusReply& reply) {
        if (self)
            (self.data()->*method)(reply);
    };
}

void Subscription::onAttached(const JanusReply& reply) {
    if (finished)
        return;
    if (!reply.ok() || !janus) {
        fail(reply.ok() ? ErrorCodes::NotInitialised : reply.code);
        return;
    }
    handle = JanusConnection::handleIdOf(reply);
    janus->setEventHandler(handle, [this](const QJsonObject& msg) { onEvent(msg); });
    const QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                           {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                           {QStringLiteral("room"), double(roomNumber)},
                           {QStringLiteral("streams"),
                            QJsonArray{QJsonObject{{QStringLiteral("feed"), double(feedId)}}}}};
    janus->message(handle, body, whileAlive(&Subscription::onJoinReply));
}

void Subscription::onJoinReply(const JanusReply& reply) {
    if (finished)
        return;
    const QString offer = reply.jsep.value(QLatin1String("sdp")).toString();
    if (!reply.ok() || offer.isEmpty()) {
        fail(reply.ok() ? ErrorCodes::ProtocolError : reply.code);
        return;
    }
    if (!subscriber.setRemoteOffer(offer))
        fail(ErrorCodes::MediaUnavailable);
}

void Subscription::onAnswer(const QString& sdp) {
    if (finished || !janus)
        return;
    const QJsonObject jsep{{QStringLiteral("type"), QStringLiteral("answer")},
                           {QStringLiteral("sdp"), sdp},
                           {QStringLiteral("trickle"), false}};
    // The answer may come after this subscription is gone (its handle detached meanwhile).
    janus->message(handle, {{QStringLiteral("request"), QStringLiteral("start")}},
                   whileAlive(&Subscription::onStarted), jsep);
}

void Subscription::onStarted(const JanusReply& reply) {
    if (!finished && !reply.ok())
        fail(reply.code);
}

void Subscription::onEvent(const QJsonObject& msg) {
    if (msg.value(QLatin1String("janus")).toString() != QLatin1String("trickle"))
        return;
    const QJsonObject candidate = msg.value(QLatin1String("candidate")).toObject();
    if (candidate.isEmpty() || candidate.value(QLatin1String("completed")).toBool())
        return;
    subscriber.addRemoteCandidate(candidate.value(QLatin1String("sdpMLineIndex")).toInt(),
                                  candidate.value(QLatin1String("candidate")).toString());
}

void Subscription::onMediaConnected() {
    if (finished)
        return;
    finished = true;
    connectedOnce = true;
    deadline.stop();
    emit succeeded();
}

void Subscription::fail(int code) {
    if (finished)
        return;
    finished = true;
    deadline.stop();
    subscriber.stop();
    emit failed(code);
}
