#include "tests/fakesdk/fakevideo.h"

#include "tests/fakesdk/fakeworld.h"

namespace fakesdk {

FakeVideo::FakeVideo(const std::string& userId)
    : ownerId(userId), objectName(QStringLiteral("video") + text(userId)) {}

bool FakeVideo::isLocalCamera(const std::string& cameraId) {
    FakeWorld& world = FakeWorld::instance();
    world.call(objectName, "isLocalCamera", {text(cameraId)});
    return world.isLocalCamera(ownerId, cameraId);
}

int FakeVideo::setListener(IListener* listener) {
    currentListener = listener;
    return FakeWorld::instance().call(objectName, "setListener",
                                      {listener ? QStringLiteral("set") : QStringLiteral("null")});
}

int FakeVideo::previewLocalCamera(int renderHandle) {
    return FakeWorld::instance().call(objectName, "previewLocalCamera",
                                      {QString::number(renderHandle)});
}

int FakeVideo::stopLocalPreview() {
    return FakeWorld::instance().call(objectName, "stopLocalPreview");
}

int FakeVideo::publishLocalCamera() {
    return FakeWorld::instance().call(objectName, "publishLocalCamera");
}

int FakeVideo::unpublishLocalCamera() {
    return FakeWorld::instance().call(objectName, "unpublishLocalCamera");
}

int FakeVideo::subscribe(const std::string& cameraId) {
    return FakeWorld::instance().call(objectName, "subscribe", {text(cameraId)});
}

int FakeVideo::unsubscribe(const std::string& cameraId) {
    return FakeWorld::instance().call(objectName, "unsubscribe", {text(cameraId)});
}

int FakeVideo::attachRemoteRender(const std::string& cameraId, int renderHandle) {
    return FakeWorld::instance().call(objectName, "attachRemoteRender",
                                      {text(cameraId), QString::number(renderHandle)});
}

}  // namespace fakesdk
