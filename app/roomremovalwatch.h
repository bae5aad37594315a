#pragma once

#include <vector>

#include <QTimer>

#include "duzsdk.h"

class Console;

// After a normal uninit the removal of the session's test room is answered later: the watch asks
// the engine on a timer until the answer is no longer pending, and tells a room left on the
// server in the console.
class RoomRemovalWatch {
public:
    // The engine gives up on an unanswered removal after 30 s at most; a little beyond that the
    // watch stops asking.
    static constexpr int pollMs = 250;
    static constexpr int polls = 140;

    RoomRemovalWatch(brix::duz::IVEDOdivir& engine, Console& console);

    void watch(const brix::RoomId& roomId);
    // The console line of a test room left on the server, also for a session lost with its room.
    void tellNotRemoved(const QString& roomId, const QString& why);

private:
    // A room being watched, with the polls it has left.
    struct WatchedRoom {
        brix::RoomId id;
        int pollsLeft;
    };

    void poll();
    // False while the room's removal is still unanswered and may be asked again.
    bool tell(WatchedRoom& room);

    brix::duz::IVEDOdivir& sdk;
    Console& out;
    std::vector<WatchedRoom> rooms;
    QTimer timer;
};
