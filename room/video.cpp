#include "room/video.h"

#include <QString>

#include "room/console.h"
#include "room/iroomhost.h"
#include "room/room.h"

namespace {

// Camera ids and descriptions come from the server; escaped so they cannot add markup to the
// console's HTML lines.
QString serverText(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

}  // namespace

Video::Video(Room* room) : owner(room) {}

void Video::write(const QString& line) const {
    owner->lines().log(line, QStringLiteral("black"));
}

void Video::writeResult(const char* notification, int result, const std::string& cameraId) const {
    write(QStringLiteral("%1 result=%2 id=%3")
              .arg(QLatin1String(notification), QString::number(result), serverText(cameraId)));
}

IRoomHost& Video::host() const {
    return *owner->roomHost();
}

void Video::setRenderHandles(int local, int remote) {
    localRender = local;
    remoteRender = remote;
}

// Without an attached module (no join yet) the requests are refused rather than sent nowhere.
bool Video::startPreview() {
    if (!module) {
        return false;
    }
    module->previewLocalCamera(localRender);
    return true;
}

void Video::windDown(brix::duz::IMVideo& video) {
    video.stopLocalPreview();
    video.unpublishLocalCamera();
    video.unsubscribe(subscribedCamera);
    subscribedCamera.clear();
}

void Video::onCameraStatusNotify(int status, const std::string& cameraId) {
    write(QStringLiteral("onCameraStatusNotify status=%1 id=%2")
              .arg(QString::number(status), serverText(cameraId)));
    host().onCameraStatus(owner, status, cameraId);
}

void Video::onCameraDataNotify(int value, const std::string& description,
                               const std::string& cameraId) {
    if (value == brix::duz::CameraDataReceivePath || value == brix::duz::CameraDataSendPath) {
        write(QStringLiteral("User %1 %2 video via %3.")
                  .arg(QString::number(owner->number()),
                       value == brix::duz::CameraDataSendPath ? QStringLiteral("sends")
                                                              : QStringLiteral("receives"),
                       serverText(description)));
        host().onMediaPath(owner, value == brix::duz::CameraDataSendPath, description, cameraId);
        return;
    }
    write(QStringLiteral("onCameraDataNotify desc=%1 id=%2")
              .arg(serverText(description), serverText(cameraId)));
}

void Video::onPublishCameraNotify(const std::string& cameraId) {
    if (!module || module->isLocalCamera(cameraId)) {
        return;
    }
    host().onSubscribing(owner, cameraId);
    subscribedCamera = cameraId;
    const int result = module->subscribe(cameraId);
    if (result != 0) {
        host().onSubscribeResult(owner, result, cameraId);
    }
}

void Video::onUnpublishCameraNotify(const std::string& cameraId) {
    if (!module || module->isLocalCamera(cameraId)) {
        return;
    }
    module->unsubscribe(cameraId);
    owner->refreshRemoteView();
}

void Video::onSubscribeResult(int result, const std::string& cameraId) {
    if (result == 0 && module) {
        module->attachRemoteRender(cameraId, remoteRender);
    }
    host().onSubscribeResult(owner, result, cameraId);
}

void Video::onUnsubscribeResult(int result, const std::string& cameraId) {
    writeResult("onUnsubscribeResult", result, cameraId);
}

void Video::onPublishLocalResult(int result, const std::string& cameraId) {
    writeResult("onPublishLocalResult", result, cameraId);
    host().onPublishResult(owner, result);
}

void Video::onUnpublishLocalResult(int result, const std::string& cameraId) {
    writeResult("onUnpublishLocalResult", result, cameraId);
}
