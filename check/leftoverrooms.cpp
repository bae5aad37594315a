#include "check/leftoverrooms.h"

#include <QByteArray>

namespace {

const char kMarker[] = "duz-check monitoring room, created ";

QString rooms(int count, const char* one, const char* many) {
    return count == 1 ? QStringLiteral("1 ") + QLatin1String(one)
                      : QString::number(count) + QLatin1Char(' ') + QLatin1String(many);
}

}  // namespace

std::string LeftoverRooms::description(const QDateTime& createdAt) {
    return kMarker + createdAt.toUTC().toString(Qt::ISODate).toStdString();
}

bool LeftoverRooms::isLeftover(const std::string& description, const QDateTime& now,
                               qint64 graceSeconds) {
    const std::string marker(kMarker);
    if (description.compare(0, marker.size(), marker) != 0)
        return false;
    const QDateTime created = QDateTime::fromString(
        QString::fromStdString(description.substr(marker.size())), Qt::ISODate);
    return created.isValid() && created.secsTo(now) >= graceSeconds;
}

std::vector<brix::duz::RoomInfo> LeftoverRooms::pick(const std::vector<brix::duz::RoomInfo>& rooms,
                                                     const brix::RoomId& ownRoom,
                                                     const QDateTime& now, qint64 graceSeconds) {
    std::vector<brix::duz::RoomInfo> picked;
    for (const brix::duz::RoomInfo& room : rooms)
        if (room.text[0] != ownRoom && isLeftover(room.text[1], now, graceSeconds))
            picked.push_back(room);
    return picked;
}

QString LeftoverRooms::summary(const QStringList& removed, const QStringList& failed, int pending) {
    QStringList parts;
    if (!removed.isEmpty())
        parts << QStringLiteral("removed %1: %2")
                     .arg(rooms(removed.size(), "room left by an earlier check",
                                "rooms left by earlier checks"),
                          removed.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        parts << QStringLiteral("could not remove %1: %2")
                     .arg(rooms(failed.size(), "room left by an earlier check",
                                "rooms left by earlier checks"),
                          failed.join(QStringLiteral("; ")));
    if (pending > 0)
        parts << QStringLiteral("the removal of %1 was not confirmed in time")
                     .arg(rooms(pending, "room left by an earlier check",
                                "rooms left by earlier checks"));
    return parts.join(QStringLiteral("; "));
}
