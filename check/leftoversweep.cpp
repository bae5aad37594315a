#include "check/leftoversweep.h"

#include "check/leftoverrooms.h"

#include <QDateTime>

using brix::duz::IVEDOdivir;

namespace {

const uint32_t kListCallId = 2;
// Removals of earlier checks' rooms count up from here.
const uint32_t kFirstRemovalCallId = 100;

QString message(int code) {
    return QString::fromStdString(IVEDOdivir::getErrorMessage(code));
}

}  // namespace

void LeftoverSweep::start(const brix::RoomId& ownRoom) {
    ownRoom_ = ownRoom;
    const int code = IVEDOdivir::Instance()->listRooms(kListCallId);
    if (code != 0)
        onListRoomsResult(kListCallId, code, {});
}

void LeftoverSweep::onListRoomsResult(uint32_t callId, int result,
                                      const std::vector<brix::duz::RoomInfo>& rooms) {
    if (callId != kListCallId)
        return;
    if (result != 0) {
        emit described(QStringLiteral("rooms left by earlier checks were not looked for: %1")
                           .arg(result == brix::duz::RoomListUnsupported
                                    ? QStringLiteral("the engine cannot list rooms")
                                    : message(result)),
                       false);
        return;
    }
    uint32_t next = kFirstRemovalCallId;
    // The rooms' ages are told by their creation times on the server: wall clock.
    for (const brix::duz::RoomInfo& room :
         LeftoverRooms::pick(rooms, ownRoom_, QDateTime::currentDateTimeUtc(), graceSeconds_)) {
        const uint32_t removal = next++;
        pending_[removal] = QString::fromStdString(room.text[0]);
        const int code = IVEDOdivir::Instance()->destroyRoom(removal, room);
        if (code != 0)
            settle(removal, code);
    }
    describe();
}

bool LeftoverSweep::onDestroyRoomResult(uint32_t callId, int result) {
    if (pending_.count(callId) == 0)
        return false;
    settle(callId, result);
    describe();
    return true;
}

void LeftoverSweep::settle(uint32_t callId, int result) {
    const QString room = pending_[callId];
    pending_.erase(callId);
    if (result == 0)
        removed_ << room;
    else
        failed_ << QStringLiteral("%1 (%2)").arg(room, message(result));
}

void LeftoverSweep::describe() {
    emit described(LeftoverRooms::summary(removed_, failed_, int(pending_.size())),
                   pending_.empty());
}
