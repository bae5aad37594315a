#include "tests/fakesdk/fakeworld.h"

namespace fakesdk {

FakeWorld& FakeWorld::instance() {
    static FakeWorld world;
    return world;
}

int FakeWorld::call(const QString& object, const std::string& operation, const QStringList& args) {
    record(QStringLiteral("%1.%2(%3)").arg(object, text(operation), args.join(QLatin1Char(','))));
    return resultOf(operation);
}

void FakeWorld::record(const QString& line) {
    log.append(line);
    if (callWatcher) {
        callWatcher(line);
    }
}

int FakeWorld::resultOf(const std::string& operation) const {
    const auto it = results.find(operation);
    return it == results.end() ? 0 : it->second;
}

bool FakeWorld::hasResult(const std::string& operation) const {
    return results.count(operation) != 0;
}

void FakeWorld::setResult(const std::string& operation, int result) {
    results[operation] = result;
}

FakeRoom* FakeWorld::obtainRoom(const std::string& userId) {
    auto& room = rooms[userId];
    if (!room) {
        room = std::make_unique<FakeRoom>(userId);
    }
    return room.get();
}

FakeRoom* FakeWorld::findRoom(const std::string& userId) const {
    const auto it = rooms.find(userId);
    return it == rooms.end() ? nullptr : it->second.get();
}

FakeRenderView* FakeWorld::createView() {
    auto view = std::make_unique<FakeRenderView>(++viewCount);
    FakeRenderView* raw = view.get();
    views[raw] = std::move(view);
    return raw;
}

FakeRenderView* FakeWorld::findView(const brix::duz::IVideoRenderView* view) const {
    const auto it = views.find(view);
    return it == views.end() ? nullptr : it->second.get();
}

void FakeWorld::destroyView(const brix::duz::IVideoRenderView* view) {
    views.erase(view);
}

void FakeWorld::addLocalCamera(const std::string& userId, const std::string& cameraId) {
    localCameras.emplace(userId, cameraId);
}

bool FakeWorld::isLocalCamera(const std::string& userId, const std::string& cameraId) const {
    return localCameras.count({userId, cameraId}) != 0;
}

void FakeWorld::reset() {
    log.clear();
    results.clear();
    localCameras.clear();
    obtainFails = false;
    renderViewFails = false;
    theEngine.reset();
    for (auto& entry : rooms) {
        entry.second->reset();
    }
    viewCount = 0;
    callWatcher = nullptr;
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace fakesdk
