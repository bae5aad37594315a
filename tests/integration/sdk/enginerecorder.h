#pragma once

#include "duzsdk.h"

#include <QStringList>

// Records the engine's notifications as short lines: "init 0", "uninit 16", "create 1 0 <id>",
// "destroyed 1 16".
class EngineRecorder : public brix::duz::IVEDOdivir::IListener {
public:
    void onInitResult(int result) override;
    void onUninitResult(int reason) override;
    void onConnectionStateNotify(uint32_t, uint32_t, uint32_t) override;
    void onServerTimeNotify(uint32_t, uint32_t, uint32_t) override;
    void onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) override;
    void onDestroyRoomResult(uint32_t, int, uint32_t) override;
    void onNetworkQualityNotify(uint32_t, uint32_t, uint32_t, uint32_t) override;

    // As a headless check does: a failed room ends the session from inside the notification.
    bool uninitOnFailedRoom = false;
    QStringList events;
    int initResult = -1;
    int uninitReason = -1;
    QString roomId;
    int createResult = -1;
    int connectionDetail = -1;  // ConnectionDetail bits of the open connection
};
