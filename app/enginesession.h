#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "common/credential.h"
#include "duzsdk.h"

class Console;
class RoomRemovalWatch;

// The engine's lifecycle as the window drives it: init, the test room it creates once ready,
// and uninit, after which the removal of that room is watched. Its one state changes only
// through next().
class EngineSession {
public:
    enum class State { Idle, Initializing, Ready };
    // Start: init pressed and accepted by the engine; InitSucceeded/InitFailed: the engine's
    // answer; Release: init released, or the engine ended the session by itself.
    enum class Event { Start, InitSucceeded, InitFailed, Release };

    // The state after `event`, none when `event` means nothing in `state` and is ignored.
    static std::optional<State> next(State state, Event event);

    EngineSession(brix::duz::IVEDOdivir& engine, brix::duz::IVEDOdivir::IListener& listener,
                  Console& console, RoomRemovalWatch& removals);

    State state() const { return current; }
    bool canStart() const { return next(current, Event::Start).has_value(); }
    // Starts the engine; false, with a console line, when the engine refuses at once.
    bool start(const QString& address, const Credential& credential);
    // The engine's answer to start(): once ready the test room is created. False when the answer
    // was ignored (no init outstanding).
    bool initAnswered(int result);
    // The engine's answer to the room's creation; true when it is this session's room, created.
    bool roomCreated(uint32_t callId, int result, const brix::RoomId& roomId);
    // The session ended by itself with the room still on the server.
    void roomLost(uint32_t callId, int result);
    // Ends the session (logged even when there is none): `endUsers` first, while the engine
    // still runs, then the engine; the room's removal is then watched. False when there was no
    // session or the engine's uninit failed.
    bool release(const std::function<void()>& endUsers);
    // The window's end: the engine is ended and released whatever the state.
    void end();
    // The test room's id, as the server gave it; empty before it is created.
    const brix::RoomId& roomId() const;

private:
    bool moveTo(Event event);
    void createTestRoom();

    brix::duz::IVEDOdivir& sdk;
    brix::duz::IVEDOdivir::IListener& engineListener;
    Console& out;
    RoomRemovalWatch& removalWatch;
    State current = State::Idle;
    uint32_t createRoomCallId = 0;
    brix::duz::RoomInfo roomInfo;
    // The test room the current session created, until its fate has been told.
    brix::RoomId createdRoom;
};
