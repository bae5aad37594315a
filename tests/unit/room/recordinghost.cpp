#include "tests/unit/room/recordinghost.h"

#include "tests/unit/room/timeline.h"

void RecordingHost::onUserJoined(Room* room) {
    Timeline::note(QStringLiteral("window.onUserJoined(%1)").arg(users.value(room, "?")));
}

void RecordingHost::refreshRemoteView(Room* room) {
    Timeline::note(QStringLiteral("window.refreshRemoteView(%1)").arg(users.value(room, "?")));
}
