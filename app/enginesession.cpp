#include "app/enginesession.h"

#include "app/roomremovalwatch.h"
#include "room/console.h"
#include "room/testroominfo.h"

using brix::duz::IVEDOdivir;

namespace {

const char kTestRoomName[] = "rcoqrhqste";

}  // namespace

std::optional<EngineSession::State> EngineSession::next(State state, Event event) {
    switch (state) {
        case State::Idle:
            if (event == Event::Start)
                return State::Initializing;
            break;
        case State::Initializing:
            if (event == Event::InitSucceeded)
                return State::Ready;
            if (event == Event::InitFailed || event == Event::Release)
                return State::Idle;
            break;
        case State::Ready:
            if (event == Event::Release)
                return State::Idle;
            break;
    }
    return std::nullopt;
}

EngineSession::EngineSession(IVEDOdivir& engine, IVEDOdivir::IListener& listener, Console& console,
                             RoomRemovalWatch& removals)
    : sdk(engine), engineListener(listener), out(console), removalWatch(removals) {}

bool EngineSession::moveTo(Event event) {
    const std::optional<State> after = next(current, event);
    if (!after)
        return false;
    current = *after;
    return true;
}

bool EngineSession::start(const QString& address, const Credential& credential) {
    if (!canStart())
        return false;
    const int rv = sdk.init(&engineListener, address.toUtf8().toStdString(),
                            credential.accessKey.toUtf8().toStdString(),
                            credential.secretKey.toUtf8().toStdString());
    if (rv != 0) {
        out.log(QStringLiteral("Init engine failed, rv=%1.").arg(rv), QStringLiteral("black"));
        return false;
    }
    return moveTo(Event::Start);
}

bool EngineSession::initAnswered(int result) {
    out.logResult(QStringLiteral("Init engine %1."), result, QStringLiteral("black"));
    // A late answer to an init already released starts nothing.
    if (!moveTo(result == 0 ? Event::InitSucceeded : Event::InitFailed))
        return false;
    if (current == State::Ready)
        createTestRoom();
    return true;
}

void EngineSession::createTestRoom() {
    ++createRoomCallId;
    roomInfo = TestRoomInfo::make(kTestRoomName, kTestRoomName);
    sdk.createRoom(createRoomCallId, roomInfo);
    out.log(QStringLiteral("creating room"), QStringLiteral("black"));
}

bool EngineSession::roomCreated(uint32_t callId, int result, const brix::RoomId& roomId) {
    const QString id = QString::fromUtf8(roomId.c_str());
    out.log(QStringLiteral("create room result %1 %2 %3")
                .arg(QString::number(callId), QString::number(result), id.toHtmlEscaped()),
            QStringLiteral("black"));
    if (callId != createRoomCallId)
        return false;
    if (result != 0) {
        out.logResult(QStringLiteral("create room %1"), result, QStringLiteral("black"));
        return false;
    }
    roomInfo.text[0] = roomId;
    createdRoom = roomId;
    return true;
}

void EngineSession::roomLost(uint32_t callId, int result) {
    if (callId != createRoomCallId || result == 0 || createdRoom.empty())
        return;
    const QString roomId = QString::fromStdString(createdRoom);
    createdRoom.clear();
    removalWatch.tellNotRemoved(roomId,
                                QString::fromStdString(IVEDOdivir::getErrorMessage(result)));
}

bool EngineSession::release(const std::function<void()>& endUsers) {
    out.log(QStringLiteral("Uninit engine."), QStringLiteral("black"));
    if (!moveTo(Event::Release))
        return false;
    endUsers();
    const bool done = sdk.uninit() == 0;
    if (!createdRoom.empty()) {
        removalWatch.watch(createdRoom);
        createdRoom.clear();
    }
    return done;
}

void EngineSession::end() {
    sdk.uninit();
    sdk.release();
}

const brix::RoomId& EngineSession::roomId() const {
    return roomInfo.text[0];
}
