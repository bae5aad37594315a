// The SDK's static entry points and the test controls of the double.
#include "tests/fakesdk/fakesdk.h"

#include <utility>

#include "tests/fakesdk/fakeworld.h"

namespace brix {
namespace duz {

using fakesdk::FakeRenderView;
using fakesdk::FakeRoom;
using fakesdk::FakeWorld;
using fakesdk::text;

namespace {

QString nameOf(IRoom* room) {
    auto* fake = dynamic_cast<FakeRoom*>(room);
    return fake ? fake->name() : QStringLiteral("null");
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

IVEDOdivir* IVEDOdivir::Instance() {
    return &FakeWorld::instance().engine();
}

std::string IVEDOdivir::getErrorMessage(int result) {
    return result == 0 ? std::string("no error") : "error " + std::to_string(result);
}

IRoom* IRoom::obtain(const RoomId& roomId, const std::string& userId) {
    FakeWorld& world = FakeWorld::instance();
    world.record(QStringLiteral("IRoom::obtain(%1,%2)").arg(text(roomId), text(userId)));
    return world.obtainFails ? nullptr : world.obtainRoom(userId);
}

IMVideo* IMVideo::getVideo(IRoom* room) {
    FakeWorld::instance().record(QStringLiteral("IMVideo::getVideo(%1)").arg(nameOf(room)));
    auto* fake = dynamic_cast<FakeRoom*>(room);
    return fake ? &fake->video() : nullptr;
}

IMAudio* IMAudio::getAudio(IRoom* room) {
    FakeWorld::instance().record(QStringLiteral("IMAudio::getAudio(%1)").arg(nameOf(room)));
    auto* fake = dynamic_cast<FakeRoom*>(room);
    return fake ? &fake->audio() : nullptr;
}

IVideoRenderView* IVideoRenderView::CreateVideoRenderView(int kind, void* window, bool mirror,
                                                          bool keepAspect) {
    FakeWorld& world = FakeWorld::instance();
    world.record(QStringLiteral("IVideoRenderView::CreateVideoRenderView(%1,%2,%3,%4)")
                     .arg(QString::number(kind),
                          QString::number(reinterpret_cast<quintptr>(window)), boolText(mirror),
                          boolText(keepAspect)));
    return world.renderViewFails ? nullptr : world.createView();
}

void IVideoRenderView::DestroyVideoRenderView(IVideoRenderView* view) {
    FakeWorld& world = FakeWorld::instance();
    const FakeRenderView* fake = world.findView(view);
    QString name = fake ? fake->name() : QStringLiteral("unknown");
    if (!view) {
        name = QStringLiteral("null");
    }
    world.record(QStringLiteral("IVideoRenderView::DestroyVideoRenderView(%1)").arg(name));
    world.destroyView(view);
}

}  // namespace duz
}  // namespace brix

namespace fakesdk {

void reset() {
    FakeWorld::instance().reset();
}

QStringList calls() {
    return FakeWorld::instance().calls();
}

void watchCalls(std::function<void(const QString& line)> watcher) {
    FakeWorld::instance().callWatcher = std::move(watcher);
}

QStringList callsOf(const QString& prefix) {
    QStringList matching;
    for (const QString& line : calls()) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

void clearCalls() {
    FakeWorld::instance().clearCalls();
}

void setResult(const std::string& operation, int result) {
    FakeWorld::instance().setResult(operation, result);
}

void setObtainFails(bool fails) {
    FakeWorld::instance().obtainFails = fails;
}

void setRenderViewFails(bool fails) {
    FakeWorld::instance().renderViewFails = fails;
}

void setLocalCamera(const std::string& userId, const std::string& cameraId) {
    FakeWorld::instance().addLocalCamera(userId, cameraId);
}

brix::duz::IVEDOdivir::IListener* engineListener() {
    return FakeWorld::instance().engine().listener();
}

brix::duz::IRoom::IListener* roomListener(const std::string& userId) {
    FakeRoom* room = FakeWorld::instance().findRoom(userId);
    return room ? room->listener() : nullptr;
}

brix::duz::IMVideo::IListener* videoListener(const std::string& userId) {
    FakeRoom* room = FakeWorld::instance().findRoom(userId);
    return room ? room->video().listener() : nullptr;
}

brix::duz::IMAudio::IListener* audioListener(const std::string& userId) {
    FakeRoom* room = FakeWorld::instance().findRoom(userId);
    return room ? room->audio().listener() : nullptr;
}

brix::duz::IceServers iceServers() {
    return FakeWorld::instance().engine().iceServers();
}

brix::duz::UserInfo joinedUser(const std::string& userId) {
    FakeRoom* room = FakeWorld::instance().findRoom(userId);
    return room ? room->lastUser() : brix::duz::UserInfo();
}

int renderHandleOf(int viewNumber) {
    return 100 + viewNumber;
}

}  // namespace fakesdk
