#pragma once

#include <QMap>
#include <QString>

#include "room/iroomhost.h"

// Host of the rooms under test: writes the calls its rooms make to the Timeline as
// "window.<operation>(<user>)", the user being the name given to the room in `users`.
class RecordingHost : public IRoomHost {
public:
    void onUserJoined(Room* room) override;
    void refreshRemoteView(Room* room) override;

    QMap<const Room*, QString> users;
};
