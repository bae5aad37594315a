#pragma once

#include <QMap>
#include <QString>

class Room;

// Test-only stand-in for the main window: the room sources are compiled into the test with this
// header in place of the real one. Writes the calls its rooms make to the Timeline as
// "window.<operation>(<user>)".
class McuChecker {
public:
    void onUserJoined(Room* room);
    void refreshRemoteView(Room* room);

    QMap<const Room*, QString> users;
};
