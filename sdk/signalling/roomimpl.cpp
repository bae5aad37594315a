#include "sdk/signalling/roomimpl.h"

#include "sdk/base/errorcodes.h"
#include "sdk/signalling/engine.h"
#include "sdk/signalling/janusconnection.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

bool hasActiveVideo(const QJsonObject& publisher) {
    const QJsonArray streams = publisher.value(QLatin1String("streams")).toArray();
    for (const QJsonValue& stream : streams) {
        const QJsonObject s = stream.toObject();
        if (s.value(QLatin1String("type")).toString() == QLatin1String("video") &&
            !s.value(QLatin1String("disabled")).toBool())
            return true;
    }
    return false;
}

quint64 idOf(const QJsonValue& value) {
    return quint64(value.toDouble());
}

}  // namespace

RoomImpl::RoomImpl(Engine& engine, const brix::RoomId& roomId, const std::string& user)
    : owner(engine),
      roomIdText(roomId),
      userId(user),
      localPublication(engine.iceSettings(), engine.timings(), engine.devices()),
      videoModule(*this),
      audioModule(*this) {
    bool ok = false;
    number = QString::fromStdString(roomId).toULongLong(&ok);
    if (!ok)
        number = 0;
    connect(&localPublication, &Publication::changed, this,
            [this](bool video, bool) { videoModule.onPublicationChanged(video); });
    connect(&localPublication, &Publication::failed, this,
            [this](int code) { videoModule.onPublicationFailed(code); });
    connect(&localPublication, &Publication::pathKnown, this,
            [this](const QString& path) { videoModule.onPublicationPath(path); });
}

RoomImpl::~RoomImpl() = default;

JanusConnection* RoomImpl::janus() const {
    return owner.janus();
}

int RoomImpl::setListener(IListener* newListener) {
    listener = newListener;
    return 0;
}

int RoomImpl::join(const brix::duz::UserInfo& user, const std::string& password, uint32_t) {
    if (retired || !owner.isReady())
        return ErrorCodes::NotInitialised;
    if (joinState != JoinState::Out)
        return ErrorCodes::AlreadyJoined;
    if (number == 0)
        return ErrorCodes::NoSuchRoom;
    const std::string display = user.userId.empty() ? userId : user.userId;
    joinState = JoinState::Joining;
    joinAttempt.advance();
    janus()->attach(
        [this, attempt = joinAttempt.mark(), display, password](const JanusReply& reply) {
            if (joinAttempt.isCurrent(attempt)) {
                onAttached(reply, display, password);
                return;
            }
            // Left (or left and joined again) meanwhile: this handle belongs to nobody.
            if (reply.ok() && !retired && janus())
                janus()->detach(JanusConnection::handleIdOf(reply));
        });
    return 0;
}

int RoomImpl::leave(int) {
    if (retired)
        return ErrorCodes::NotInitialised;
    if (joinState == JoinState::Out)
        return ErrorCodes::NotJoined;
    dropServerSide();
    owner.post([this] {
        if (listener)
            listener->onLeaveResult(0, 0);
    });
    return 0;
}

bool RoomImpl::hasRemoteCamera(quint64 feed) const {
    const auto it = feeds.find(feed);
    return it != feeds.end() && it->second.announced;
}

void RoomImpl::updatePublication() {
    const bool camera = videoModule.cameraWanted();
    localPublication.setWanted(camera, camera || audioModule.isOpen());
}

void RoomImpl::shutdown() {
    retired = true;
    joinAttempt.advance();
    listener = nullptr;
    videoModule.setListener(nullptr);
    audioModule.setListener(nullptr);
    videoModule.reset();
    audioModule.reset();
    localPublication.stop();
    localPublication.media().stopPreview();
    feeds.clear();
    joinState = JoinState::Out;
    publisherHandle = 0;
    ownFeedId = 0;
}

void RoomImpl::onAttached(const JanusReply& reply, const std::string& display,
                          const std::string& pin) {
    if (joinState != JoinState::Joining || retired)
        return;
    if (!reply.ok()) {
        joinState = JoinState::Out;
        notifyJoin(reply.code);
        return;
    }
    publisherHandle = JanusConnection::handleIdOf(reply);
    janus()->setEventHandler(publisherHandle, [this](const QJsonObject& msg) { onEvent(msg); });
    QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                     {QStringLiteral("ptype"), QStringLiteral("publisher")},
                     {QStringLiteral("room"), double(number)},
                     {QStringLiteral("display"), QString::fromStdString(display)}};
    if (!pin.empty())
        body.insert(QStringLiteral("pin"), QString::fromStdString(pin));
    janus()->message(publisherHandle, body,
                     joinAttempt.guard([this](const JanusReply& joined) { onJoined(joined); }));
}

void RoomImpl::onJoined(const JanusReply& reply) {
    if (joinState != JoinState::Joining || retired)
        return;
    if (!reply.ok()) {
        janus()->detach(publisherHandle);
        publisherHandle = 0;
        joinState = JoinState::Out;
        notifyJoin(reply.code);
        return;
    }
    ownFeedId = idOf(reply.data.value(QLatin1String("id")));
    joinState = JoinState::Joined;
    notifyJoin(0);
    localPublication.start(janus(), publisherHandle);
    updateFeeds(reply.data.value(QLatin1String("publishers")).toArray());
}

void RoomImpl::onEvent(const QJsonObject& msg) {
    if (retired || joinState != JoinState::Joined)
        return;
    const QString kind = msg.value(QLatin1String("janus")).toString();
    if (kind == QLatin1String("event"))
        onPluginEvent(msg.value(QLatin1String("plugindata"))
                          .toObject()
                          .value(QLatin1String("data"))
                          .toObject());
    else if (kind == QLatin1String("hangup"))
        localPublication.onHangup();
    else if (kind == QLatin1String("trickle"))
        localPublication.onTrickle(msg.value(QLatin1String("candidate")).toObject());
}

void RoomImpl::onPluginEvent(const QJsonObject& data) {
    if (data.contains(QLatin1String("publishers")))
        updateFeeds(data.value(QLatin1String("publishers")).toArray());
    for (const char* key : {"unpublished", "leaving", "kicked"}) {
        const QJsonValue value = data.value(QLatin1String(key));
        if (value.isDouble())
            removeFeed(idOf(value));
    }
    if (data.value(QLatin1String("videoroom")).toString() == QLatin1String("destroyed")) {
        dropServerSide();
        owner.post([this] {
            if (listener)
                listener->onRoomClosedNotify(0);
        });
    }
}

void RoomImpl::updateFeeds(const QJsonArray& publishers) {
    for (const QJsonValue& value : publishers) {
        const QJsonObject publisher = value.toObject();
        const quint64 feed = idOf(publisher.value(QLatin1String("id")));
        if (feed == 0 || feed == ownFeedId)
            continue;
        Feed& known = feeds[feed];
        known.video = hasActiveVideo(publisher);
        // Janus repeats publisher lists; report each change of a camera once.
        if (known.video && !known.announced) {
            known.announced = true;
            videoModule.onCameraAnnounced(feed);
        } else if (!known.video && known.announced) {
            known.announced = false;
            videoModule.onCameraGone(feed);
        }
    }
}

void RoomImpl::removeFeed(quint64 feed) {
    const auto it = feeds.find(feed);
    if (it == feeds.end())
        return;
    const bool announced = it->second.announced;
    feeds.erase(it);
    if (announced)
        videoModule.onCameraGone(feed);
}

void RoomImpl::dropServerSide() {
    joinAttempt.advance();
    videoModule.reset();
    audioModule.reset();
    localPublication.stop();
    if (janus() && publisherHandle != 0) {
        janus()->message(publisherHandle, {{QStringLiteral("request"), QStringLiteral("leave")}},
                         nullptr);
        janus()->detach(publisherHandle);
    }
    publisherHandle = 0;
    ownFeedId = 0;
    feeds.clear();
    joinState = JoinState::Out;
}

void RoomImpl::notifyJoin(int code) {
    owner.post([this, code] {
        if (listener)
            listener->onJoinResult(code);
    });
}
