#include "app/roomremovalwatch.h"

#include <algorithm>

#include "room/console.h"

using brix::duz::IVEDOdivir;

RoomRemovalWatch::RoomRemovalWatch(IVEDOdivir& engine, Console& console)
    : sdk(engine), out(console) {
    timer.setInterval(pollMs);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this]() { poll(); });
}

void RoomRemovalWatch::watch(const brix::RoomId& roomId) {
    rooms.push_back({roomId, polls});
    if (!timer.isActive())
        timer.start();
    poll();
}

void RoomRemovalWatch::poll() {
    rooms.erase(std::remove_if(rooms.begin(), rooms.end(),
                               [this](WatchedRoom& room) { return tell(room); }),
                rooms.end());
    if (rooms.empty())
        timer.stop();
}

bool RoomRemovalWatch::tell(WatchedRoom& room) {
    const int fate = sdk.roomRemovalResult(room.id);
    const QString roomId = QString::fromStdString(room.id);
    if (fate == brix::duz::RoomRemovalPending && --room.pollsLeft > 0)
        return false;
    if (fate == brix::duz::RoomRemovalPending)
        tellNotRemoved(roomId, QStringLiteral("the server did not confirm the removal"));
    else if (fate != 0 && fate != brix::duz::RoomRemovalUnknown)
        tellNotRemoved(roomId, QString::fromStdString(IVEDOdivir::getErrorMessage(fate)));
    return true;
}

void RoomRemovalWatch::tellNotRemoved(const QString& roomId, const QString& why) {
    out.log(QStringLiteral("The test room %1 could not be removed from the server: %2. It may "
                           "stay there until the server removes it.")
                .arg(roomId, why)
                .toHtmlEscaped(),
            QStringLiteral("black"));
}
