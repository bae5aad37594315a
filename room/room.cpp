#include "room/room.h"

#include "room/console.h"

namespace {
const QString lineColor = QStringLiteral("black");
}

Room::Room(int number, IRoomHost* roomHost) : userNumber(number), host(roomHost), video(this) {}

void Room::setRenderHandles(int local, int remote) {
    video.setRenderHandles(local, remote);
}

bool Room::join(const brix::RoomId& id) {
    brix::duz::UserInfo user;
    user.userId = std::to_string(userNumber);
    room = brix::duz::IRoom::obtain(id, user.userId);
    if (!room) {
        return false;
    }
    room->setListener(this);
    roomId = id;
    video.attach(room);
    audio.attach(room);
    return room->join(user, std::string(), 0) == 0;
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
    return video.publish();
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
    if (Console* console = mainConsole()) {
        console->logResult(line("User %1 join room %2."), result, lineColor);
    }
    if (result == 0) {
        host->onUserJoined(this);
    }
}

void Room::onUserJoinNotify(uint32_t, uint32_t) {}
void Room::onUserLeaveNotify(uint32_t, uint32_t, uint32_t) {}
void Room::onRoomStateNotify(uint32_t, uint32_t, uint32_t) {}
void Room::onLeaveResult(uint32_t, uint32_t) {}
void Room::onKickedNotify(uint32_t) {}
void Room::onRoomClosedNotify(uint32_t) {}

QString Room::line(const char* text) const {
    return QString::fromUtf8(text).arg(userNumber);
}

void Room::write(const char* text) const {
    if (Console* console = mainConsole()) {
        console->log(line(text), lineColor);
    }
}
