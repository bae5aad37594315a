#include "enginerecorder.h"

#include "callguard.h"

void EngineRecorder::onInitResult(int result) {
    CallGuard::check();
    initResult = result;
    events << QStringLiteral("init %1").arg(result);
}

void EngineRecorder::onUninitResult(int reason) {
    CallGuard::check();
    uninitReason = reason;
    events << QStringLiteral("uninit %1").arg(reason);
}

void EngineRecorder::onConnectionStateNotify(uint32_t state, uint32_t detail, uint32_t) {
    CallGuard::check();
    if (state == brix::duz::ConnectionOpen)
        connectionDetail = int(detail);
}
void EngineRecorder::onServerTimeNotify(uint32_t, uint32_t, uint32_t) {
    CallGuard::check();
}

void EngineRecorder::onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& id) {
    CallGuard::check();
    createResult = result;
    roomId = QString::fromStdString(id);
    events << QStringLiteral("create %1 %2 %3").arg(callId).arg(result).arg(roomId);
    if (uninitOnFailedRoom && result != 0)
        brix::duz::IVEDOdivir::Instance()->uninit();
}

void EngineRecorder::onDestroyRoomResult(uint32_t callId, int result, uint32_t) {
    CallGuard::check();
    events << QStringLiteral("destroyed %1 %2").arg(callId).arg(result);
}
void EngineRecorder::onNetworkQualityNotify(uint32_t, uint32_t, uint32_t, uint32_t) {
    CallGuard::check();
}
