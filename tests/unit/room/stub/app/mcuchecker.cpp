#include "app/mcuchecker.h"

#include "tests/unit/room/timeline.h"

void McuChecker::onUserJoined(Room* room) {
    Timeline::note(QStringLiteral("window.onUserJoined(%1)").arg(users.value(room, "?")));
}

void McuChecker::refreshRemoteView(Room* room) {
    Timeline::note(QStringLiteral("window.refreshRemoteView(%1)").arg(users.value(room, "?")));
}
