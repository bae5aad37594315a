#include "tests/fakesdk/fakeengine.h"

#include "tests/fakesdk/fakeworld.h"

namespace fakesdk {

namespace {
const QString engineName = QStringLiteral("engine");
}

int FakeEngine::release() {
    return FakeWorld::instance().call(engineName, "release");
}

int FakeEngine::init(IListener* listener, const std::string& serverAddress,
                     const std::string& accessKey, const std::string& secretKey) {
    currentListener = listener;
    return FakeWorld::instance().call(engineName, "init",
                                      {text(serverAddress), text(accessKey), text(secretKey)});
}

int FakeEngine::uninit() {
    return FakeWorld::instance().call(engineName, "uninit");
}

int FakeEngine::createRoom(uint32_t& callId, brix::duz::RoomInfo& info) {
    return FakeWorld::instance().call(engineName, "createRoom",
                                      {QString::number(callId), text(info.text[2])});
}

int FakeEngine::roomRemovalResult(const brix::RoomId& roomId) {
    return FakeWorld::instance().call(engineName, "roomRemovalResult", {text(roomId)});
}

int FakeEngine::listRooms(uint32_t callId) {
    return FakeWorld::instance().call(engineName, "listRooms", {QString::number(callId)});
}

int FakeEngine::destroyRoom(uint32_t callId, const brix::duz::RoomInfo& room) {
    return FakeWorld::instance().call(engineName, "destroyRoom",
                                      {QString::number(callId), text(room.text[0])});
}

// The line names the kind of login only: a recorded secret would show up in test output.
int FakeEngine::setIceServers(const brix::duz::IceServers& servers) {
    lastIceServers = servers;
    QStringList urls;
    for (const std::string& url : servers.urls)
        urls << text(url);
    QString login = QStringLiteral("none");
    if (!servers.sharedSecret.empty())
        login = QStringLiteral("secret");
    else if (!servers.username.empty() || !servers.password.empty())
        login = QStringLiteral("fixed");
    return FakeWorld::instance().call(
        engineName, "setIceServers",
        {urls.join(QLatin1Char(' ')), login,
         servers.relayOnly ? QStringLiteral("relay") : QStringLiteral("all")});
}

}  // namespace fakesdk
