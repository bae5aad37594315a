#include "sdk/signalling/videomodule.h"

#include "sdk/base/errorcodes.h"
#include "sdk/signalling/engine.h"
#include "sdk/signalling/roomimpl.h"
#include "sdk/signalling/subscription.h"

namespace {

quint64 feedOf(const std::string& cameraId) {
    bool ok = false;
    const quint64 feed = QString::fromStdString(cameraId).toULongLong(&ok);
    return ok ? feed : 0;
}

}  // namespace

VideoModule::VideoModule(RoomImpl& owner) : room(owner) {}

VideoModule::~VideoModule() = default;

bool VideoModule::isLocalCamera(const std::string& cameraId) {
    return room.ownFeed() != 0 && feedOf(cameraId) == room.ownFeed();
}

int VideoModule::setListener(IListener* newListener) {
    listener = newListener;
    return 0;
}

int VideoModule::previewLocalCamera(int renderHandle) {
    return room.publication().media().startPreview(renderHandle) ? 0 : ErrorCodes::RenderFailed;
}

int VideoModule::stopLocalPreview() {
    room.publication().media().stopPreview();
    return 0;
}

int VideoModule::publishLocalCamera() {
    if (!room.isJoined())
        return ErrorCodes::NotJoined;
    wantCamera = true;
    unpublishPending = false;
    publishPending = true;
    room.updatePublication();
    if (room.publication().isSettled() && room.publication().hasVideo())
        onPublicationChanged(true);
    return 0;
}

int VideoModule::unpublishLocalCamera() {
    if (!room.isJoined())
        return ErrorCodes::NotJoined;
    if (!wantCamera && !room.publication().hasVideo())
        return ErrorCodes::NotPublished;
    if (publishPending) {
        const std::string cameraId = ownCameraId();
        notify(
            [cameraId](IListener* l) { l->onPublishLocalResult(ErrorCodes::Cancelled, cameraId); });
    }
    wantCamera = false;
    publishPending = false;
    unpublishPending = true;
    room.updatePublication();
    if (room.publication().isSettled() && !room.publication().hasVideo())
        onPublicationChanged(false);
    return 0;
}

int VideoModule::subscribe(const std::string& cameraId) {
    if (!room.isJoined())
        return ErrorCodes::NotJoined;
    const quint64 feed = feedOf(cameraId);
    if (feed == 0 || !room.hasRemoteCamera(feed))
        return ErrorCodes::NoSuchFeed;
    auto& slot = subscriptions[cameraId];
    if (slot && slot->isConnected()) {
        notify([cameraId](IListener* l) { l->onSubscribeResult(0, cameraId); });
        return 0;
    }
    if (slot)
        return 0;  // under way; its outcome follows
    slot = std::make_unique<Subscription>(room.janus(), room.roomNumber(), feed,
                                          room.engine().iceSettings(), room.engine().timings(),
                                          room.engine().devices());
    Subscription* const subscription = slot.get();
    connect(subscription, &Subscription::succeeded, this,
            [this, cameraId] { onSubscribed(cameraId, 0); });
    connect(subscription, &Subscription::failed, this,
            [this, cameraId](int code) { onSubscribed(cameraId, code); });
    connect(subscription, &Subscription::cameraStatus, this, [this, cameraId](int status) {
        notify([status, cameraId](IListener* l) { l->onCameraStatusNotify(status, cameraId); });
    });
    connect(subscription, &Subscription::statsReady, this, [this, cameraId](const QString& text) {
        const std::string summary = text.toStdString();
        notify([summary, cameraId](IListener* l) { l->onCameraDataNotify(0, summary, cameraId); });
    });
    connect(subscription, &Subscription::pathKnown, this, [this, cameraId](const QString& path) {
        const std::string text = path.toStdString();
        notify([text, cameraId](IListener* l) {
            l->onCameraDataNotify(brix::duz::CameraDataReceivePath, text, cameraId);
        });
    });
    const auto render = renderHandles.find(cameraId);
    if (render != renderHandles.end())
        subscription->setRenderHandle(render->second);
    subscription->start();
    return 0;
}

int VideoModule::unsubscribe(const std::string& cameraId) {
    const auto it = subscriptions.find(cameraId);
    if (it == subscriptions.end())
        return cameraId.empty() ? ErrorCodes::BadArgument : ErrorCodes::NoSuchFeed;
    subscriptions.erase(it);
    notify([cameraId](IListener* l) { l->onUnsubscribeResult(0, cameraId); });
    return 0;
}

int VideoModule::attachRemoteRender(const std::string& cameraId, int renderHandle) {
    if (cameraId.empty())
        return ErrorCodes::BadArgument;
    renderHandles[cameraId] = renderHandle;
    const auto it = subscriptions.find(cameraId);
    if (it != subscriptions.end())
        it->second->setRenderHandle(renderHandle);
    return 0;
}

void VideoModule::onCameraAnnounced(quint64 feed) {
    const std::string cameraId = std::to_string(feed);
    notify([cameraId](IListener* l) { l->onPublishCameraNotify(cameraId); });
}

void VideoModule::onCameraGone(quint64 feed) {
    const std::string cameraId = std::to_string(feed);
    notify([cameraId](IListener* l) { l->onUnpublishCameraNotify(cameraId); });
}

void VideoModule::onPublicationChanged(bool video) {
    const std::string cameraId = ownCameraId();
    if (publishPending && video) {
        publishPending = false;
        notify([cameraId](IListener* l) { l->onPublishLocalResult(0, cameraId); });
    }
    if (unpublishPending && !video) {
        unpublishPending = false;
        notify([cameraId](IListener* l) { l->onUnpublishLocalResult(0, cameraId); });
    }
}

void VideoModule::onPublicationPath(const QString& path) {
    const std::string cameraId = ownCameraId();
    const std::string text = path.toStdString();
    notify([text, cameraId](IListener* l) {
        l->onCameraDataNotify(brix::duz::CameraDataSendPath, text, cameraId);
    });
}

void VideoModule::onPublicationFailed(int code) {
    const std::string cameraId = ownCameraId();
    if (publishPending) {
        publishPending = false;
        wantCamera = false;
        notify([code, cameraId](IListener* l) { l->onPublishLocalResult(code, cameraId); });
    }
    if (unpublishPending) {
        unpublishPending = false;
        notify([code, cameraId](IListener* l) { l->onUnpublishLocalResult(code, cameraId); });
    }
}

quint64 VideoModule::audioPacketsReceived(const std::string& cameraId) const {
    const auto it = subscriptions.find(cameraId);
    return it != subscriptions.end() ? it->second->media().audioPacketsReceived() : 0;
}

const MediaSubscriber* VideoModule::remoteMedia(const std::string& cameraId) const {
    const auto it = subscriptions.find(cameraId);
    return it != subscriptions.end() ? &it->second->media() : nullptr;
}

void VideoModule::reset() {
    subscriptions.clear();
    renderHandles.clear();
    wantCamera = publishPending = unpublishPending = false;
}

void VideoModule::notify(std::function<void(IListener*)> call) {
    room.engine().post([this, call = std::move(call)] {
        if (listener)
            call(listener);
    });
}

void VideoModule::onSubscribed(const std::string& cameraId, int code) {
    const auto it = subscriptions.find(cameraId);
    if (code != 0 && it != subscriptions.end()) {
        // Called from the subscription's own signal: let it finish before it goes.
        it->second.release()->deleteLater();
        subscriptions.erase(it);
    }
    notify([code, cameraId](IListener* l) { l->onSubscribeResult(code, cameraId); });
}

std::string VideoModule::ownCameraId() const {
    return room.ownFeed() != 0 ? std::to_string(room.ownFeed()) : std::string();
}
