#include "room/room.h"

namespace {
const QString lineColor = QStringLiteral("black");
}

Room::Room(int number, IRoomHost* roomHost, Console* roomConsole)
    : userNumber(number),
      host(roomHost),
      console(roomConsole),
      userId(std::to_string(number)),
      video(this) {}

void Room::setIdentity(const std::string& id, const std::string& name) {
    userId = id;
    displayName = name;
}

void Room::setRenderHandles(int local, int remote) {
    video.setRenderHandles(local, remote);
}

bool Room::join(const brix::RoomId& id) {
    brix::duz::UserInfo user;
    user.userId = userId;
    user.displayName = displayName;
    room = brix::duz::IRoom::obtain(id, user.userId);
    if (!room) {
        host->onJoinFailed(this, -1);
        return false;
    }
    room->setListener(this);
    roomId = id;
    video.attach(room);
    audio.attach(room);
    const int result = room->join(user, std::string(), 0);
    if (result != 0) {
        host->onJoinFailed(this, result);
    }
    return result == 0;
}

bool Room::leave() {
    write("User %1 leave room.");
    if (room) {
        room->leave(0);
    }
    return true;
}

bool Room::pub() {
    video.startPreview();
    write("User %1 publish video.");
    const int result = video.publish();
    if (result != 0) {
        host->onPublishResult(this, result);
    }
    return result == 0;
}

bool Room::unpub() {
    video.stopPreview();
    write("User %1 unpublish video.");
    return video.unpublish();
}

bool Room::openAudio() {
    write("User %1 open audio.");
    return audio.open();
}

bool Room::closeAudio() {
    write("User %1 close audio.");
    return audio.close();
}

int Room::close() {
    if (!room) {
        return -1;
    }
    video.detach();
    audio.detach();
    room->leave(0);
    room->setListener(nullptr);
    room = nullptr;
    roomId.clear();
    return 1;
}

void Room::refreshRemoteView() {
    host->refreshRemoteView(this);
}

void Room::onJoinResult(int result) {
    console->logResult(line("User %1 join room %2."), result, lineColor);
    if (result == 0) {
        host->onUserJoined(this);
    } else {
        host->onJoinFailed(this, result);
    }
}

void Room::onUserJoinNotify(uint32_t, uint32_t) {}
void Room::onUserLeaveNotify(uint32_t, uint32_t, uint32_t) {}
void Room::onRoomStateNotify(uint32_t, uint32_t, uint32_t) {}
void Room::onLeaveResult(uint32_t, uint32_t) {}
void Room::onKickedNotify(uint32_t reason) {
    host->onRemovedByServer(this, false, reason);
}

void Room::onRoomClosedNotify(uint32_t reason) {
    host->onRemovedByServer(this, true, reason);
}

QString Room::line(const char* text) const {
    return QString::fromUtf8(text).arg(userNumber);
}

void Room::write(const char* text) const {
    console->log(line(text), lineColor);
}

Console& Room::lines() const {
    return *console;
}
