// Placeholder until the room participant is written.
#include "room/room.h"

Room::Room(int userNumber, McuChecker* window) : userNumber(userNumber), window(window), video(this) {}
void Room::setRenderHandles(int local, int remote) { video.setRenderHandles(local, remote); }
int Room::close() { return -1; }
void Room::refreshRemoteView() {}
void Room::onJoinResult(int) {}
void Room::onUserJoinNotify(uint32_t, uint32_t) {}
void Room::onUserLeaveNotify(uint32_t, uint32_t, uint32_t) {}
void Room::onRoomStateNotify(uint32_t, uint32_t, uint32_t) {}
void Room::onLeaveResult(uint32_t, uint32_t) {}
void Room::onKickedNotify(uint32_t) {}
void Room::onRoomClosedNotify(uint32_t) {}
bool Room::join(const brix::RoomId&) { return false; }
bool Room::leave() { return true; }
bool Room::pub() { return false; }
bool Room::unpub() { return false; }
bool Room::openAudio() { return false; }
bool Room::closeAudio() { return false; }
QString Room::line(const char* text) const { return QString::fromUtf8(text).arg(userNumber); }
