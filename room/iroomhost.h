#pragma once

class Room;

// Whoever hosts the test users (the main window): a room reports through this what the host
// shows of it, and never reaches up into the host's own code.
class IRoomHost {
public:
    // The join of `room` succeeded; its video and audio may be switched now.
    virtual void onUserJoined(Room* room) = 0;
    // The camera shown in the remote view of `room` is gone; the view should be redrawn.
    virtual void refreshRemoteView(Room* room) = 0;
    virtual ~IRoomHost() = default;
};
