#pragma once

#include "duzsdk.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Rooms that earlier checks left on the server (a run killed before it could remove its room).
// Every check describes its room with a fixed marker and its creation time; a later check removes
// such rooms once they are older than a grace period. A room without the marker is never picked.
class LeftoverRooms {
public:
    // Ten minutes: far longer than any check runs.
    static const qint64 kDefaultGraceSeconds = 600;
    // The description of a check's room made at `createdAt`.
    static std::string description(const QDateTime& createdAt);
    // A check's room made more than `graceSeconds` before `now`.
    static bool isLeftover(const std::string& description, const QDateTime& now,
                           qint64 graceSeconds);
    // Of the server's rooms, those to remove; never `ownRoom`.
    static std::vector<brix::duz::RoomInfo> pick(const std::vector<brix::duz::RoomInfo>& rooms,
                                                 const brix::RoomId& ownRoom, const QDateTime& now,
                                                 qint64 graceSeconds);
    // The detail line: what was removed, what could not be, what is still unanswered.
    static QString summary(const QStringList& removed, const QStringList& failed, int pending);
};
