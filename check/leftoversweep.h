#pragma once

#include "duzsdk.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

// The removal of rooms that earlier checks left on the server (LeftoverRooms picks them), run
// beside the check once its own room exists. How it went is only a detail of the report, never
// a failure. The engine's answers reach it through the check, which owns the engine listener.
class LeftoverSweep : public QObject {
    Q_OBJECT

public:
    explicit LeftoverSweep(QObject* parent = nullptr) : QObject(parent) {}

    // Rooms of earlier checks older than this are removed (before start()).
    void setGraceSeconds(qint64 seconds) { graceSeconds_ = seconds; }
    // Asks the engine for the server's rooms; `ownRoom` is never removed.
    void start(const brix::RoomId& ownRoom);
    void onListRoomsResult(uint32_t callId, int result,
                           const std::vector<brix::duz::RoomInfo>& rooms);
    // False when `callId` is none of the sweep's removals.
    bool onDestroyRoomResult(uint32_t callId, int result);

signals:
    // The report's detail line, each time it changes; `settled` once nothing is unanswered.
    void described(const QString& detail, bool settled);

private:
    void settle(uint32_t callId, int result);
    void describe();

    qint64 graceSeconds_ = 0;
    brix::RoomId ownRoom_;
    // Removal requests by call id, with the rooms' ids.
    std::map<uint32_t, QString> pending_;
    QStringList removed_;
    QStringList failed_;
};
