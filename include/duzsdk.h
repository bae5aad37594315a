// The conferencing client SDK as the checker sees it. Everything the program does with the
// conference goes through these interfaces; the real library (sdk/) and the unit-test double
// (tests/fakesdk) each provide the static entry points.
//
// The shape is kept on purpose. The application (app/, room/, video/) is written against exactly
// these classes, names and argument lists, the reserved arguments and the mixed naming included,
// and the test double implements this same header, so that the unit tests record the very calls
// the application makes. Renaming a method, dropping an unused argument or wrapping the render
// handle in a class would change the application, the library and the double together, and
// every recorded expectation with them, for no change in behaviour.
//
// Rules every implementation keeps:
// - A result code of 0 means success (for asynchronous requests: accepted); anything else is
//   an error that getErrorMessage() explains in a short English sentence.
// - Listener notifications are delivered on the GUI thread, never from inside the request that
//   caused them, and never after IVEDOdivir::uninit() or release() has returned.
// - Engine, room, video and audio objects belong to the SDK; render views are freed through
//   IVideoRenderView::DestroyVideoRenderView only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brix {

using RoomId = std::string;

namespace duz {

// Identity of one participant, sent with IRoom::join.
struct UserInfo {
    std::string userId;
    uint32_t role = 0;
    std::string displayName;
    std::string extra;
    uint32_t flags = 0;
};

// Description of a room for IVEDOdivir::createRoom.
//   text[0]  room id (empty when sent; the created room's id is reported back)
//   text[1]  description shown by the server
//   text[2]  room name
//   word[3]  publishers limit
//   word[4]  video streams per user
//   word[5]  audio streams per user
//   word[6]  flags; bit 31: temporary room, destroyed when the creating engine uninitialises
struct RoomInfo {
    std::array<std::string, 8> text;
    std::array<uint32_t, 8> word{};
};

// Camera status values of IMVideo::IListener::onCameraStatusNotify.
enum CameraStatus : int {
    CameraFirstFrame = 1,     // first decoded frame of the camera was shown
    CameraFramesStopped = 2,  // no frame for 3 s
    CameraFramesResumed = 3,  // frames arrive again after a stop
};

// What IMVideo::IListener::onCameraDataNotify carries, by its value; other values carry a
// description of the camera or its figures.
enum CameraData : int {
    // The path a subscribed camera's media takes to this user, e.g. "relay (TCP)", "direct path
    // (host)".
    CameraDataReceivePath = 1,
    // The path the user's own published camera takes to the server.
    CameraDataSendPath = 2,
};

// State values of IVEDOdivir::IListener::onConnectionStateNotify.
enum ConnectionState : uint32_t {
    ConnectionOpen = 1,  // the connection to the server is up; detail holds ConnectionDetail bits
};

// Answers of IVEDOdivir::roomRemovalResult besides 0 (removed) and an error code (not removed).
enum RoomRemoval : int {
    RoomRemovalPending = -1,  // the room still exists or its removal is under way: ask again
    RoomRemovalUnknown = -2,  // the engine did not create this room (or has forgotten it)
};

// The STUN and TURN servers that the media of the calls use, and whether media may only pass
// through a TURN relay. Empty: the calls connect directly.
struct IceServers {
    // "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]", "turns:host[:port]".
    std::vector<std::string> urls;
    // The TURN login: either a fixed user name and password, or a shared secret from which each
    // call makes time-limited ones (the TURN REST scheme of coturn's use-auth-secret).
    std::string username;
    std::string password;
    std::string sharedSecret;
    // ICE transport policy "relay": only relayed candidates, as for a user behind a firewall
    // that lets nothing else through.
    bool relayOnly = false;
};

// Answer of IVEDOdivir::setIceServers of an engine that has no ICE server settings.
enum IceServersResult : int {
    IceServersUnsupported = -3,
};

// Answer of IVEDOdivir::listRooms and destroyRoom of an engine that cannot do them.
enum RoomListResult : int {
    RoomListUnsupported = -4,
};

// Bits of the detail word of ConnectionOpen.
enum ConnectionDetail : uint32_t {
    ConnectionEncrypted = 1,  // TLS (wss://)
    ConnectionLoopback = 2,   // the server is this machine
};

class IVEDOdivir {
public:
    class IListener {
    public:
        virtual void onInitResult(int result) = 0;
        virtual void onUninitResult(int reason) = 0;
        virtual void onConnectionStateNotify(uint32_t state, uint32_t detail,
                                             uint32_t reserved) = 0;
        virtual void onServerTimeNotify(uint32_t seconds, uint32_t millis, uint32_t reserved) = 0;
        virtual void onCreateRoomResult(uint32_t callId, int result, const RoomId& roomId) = 0;
        virtual void onDestroyRoomResult(uint32_t callId, int result, uint32_t reserved) = 0;
        virtual void onNetworkQualityNotify(uint32_t up, uint32_t down, uint32_t rttMs,
                                            uint32_t reserved) = 0;
        // Answer of listRooms: the server's rooms, each with text[0] its id and text[1] its
        // description; empty when result is not 0.
        virtual void onListRoomsResult(uint32_t callId, int result,
                                       const std::vector<RoomInfo>& rooms) {
            (void)callId;
            (void)result;
            (void)rooms;
        }
        virtual ~IListener() = default;
    };

    // The one engine of the process; the same object on every call.
    static IVEDOdivir* Instance();
    static std::string getErrorMessage(int result);

    virtual int release() = 0;
    virtual int init(IListener* listener, const std::string& serverAddress,
                     const std::string& accessKey, const std::string& secretKey) = 0;
    virtual int uninit() = 0;
    virtual int createRoom(uint32_t& callId, RoomInfo& info) = 0;
    // The ICE servers of the calls that start from now on, kept until set again; may be called
    // before init(). 0 when accepted; otherwise an error code that names what is wrong (a URL
    // that is not valid, a TURN server without a login, relay-only without a TURN server), and
    // the settings in use stay as they were. The login and the secret are never logged.
    virtual int setIceServers(const IceServers& servers) {
        (void)servers;
        return IceServersUnsupported;
    }
    // What became of a room this engine created, also after uninit(): 0 once the server has
    // confirmed its removal; RoomRemovalPending while the session lives or the removal that
    // uninit() sent is unanswered; otherwise the error code that says why it could not be removed
    // (the room may still be on the server). The engine remembers its last 64 rooms.
    // When the session ends without uninit() (server lost or stalled), every room still on the
    // server is also reported to the listener, before onUninitResult, as
    // onDestroyRoomResult(callId of its createRoom, error code, 0).
    virtual int roomRemovalResult(const RoomId& roomId) {
        (void)roomId;
        return RoomRemovalUnknown;
    }
    // Asks the server for its rooms; the answer arrives as onListRoomsResult(callId, ...).
    virtual int listRooms(uint32_t callId) {
        (void)callId;
        return RoomListUnsupported;
    }
    // Removes a room from the server that another engine made, e.g. one of an earlier process
    // that was killed: `room` as listRooms reported it (text[0] id, text[1] description). Only
    // a room made with the same secret key can be removed: its removal secret is derived from
    // that key and its description. The answer arrives as onDestroyRoomResult(callId, result, 0),
    // result 0 when removed (or already gone).
    virtual int destroyRoom(uint32_t callId, const RoomInfo& room) {
        (void)callId;
        (void)room;
        return RoomListUnsupported;
    }

protected:
    virtual ~IVEDOdivir() = default;
};

class IRoom {
public:
    class IListener {
    public:
        virtual void onJoinResult(int result) = 0;
        virtual void onUserJoinNotify(uint32_t userCount, uint32_t reserved) = 0;
        virtual void onUserLeaveNotify(uint32_t userCount, uint32_t reason, uint32_t reserved) = 0;
        virtual void onRoomStateNotify(uint32_t state, uint32_t detail, uint32_t reserved) = 0;
        virtual void onLeaveResult(uint32_t result, uint32_t reserved) = 0;
        virtual void onKickedNotify(uint32_t reason) = 0;
        virtual void onRoomClosedNotify(uint32_t reason) = 0;
        virtual ~IListener() = default;
    };

    // A room object for this user in this room, or null; a new request on every join.
    static IRoom* obtain(const RoomId& roomId, const std::string& userId);

    virtual int setListener(IListener* listener) = 0;
    virtual int join(const UserInfo& user, const std::string& password, uint32_t flags) = 0;
    virtual int leave(int reason) = 0;

protected:
    virtual ~IRoom() = default;
};

class IMVideo {
public:
    class IListener {
    public:
        virtual void onCameraStatusNotify(int status, const std::string& cameraId) = 0;
        virtual void onCameraDataNotify(int value, const std::string& description,
                                        const std::string& cameraId) = 0;
        virtual void onPublishCameraNotify(const std::string& cameraId) = 0;
        virtual void onUnpublishCameraNotify(const std::string& cameraId) = 0;
        virtual void onSubscribeResult(int result, const std::string& cameraId) = 0;
        virtual void onUnsubscribeResult(int result, const std::string& cameraId) = 0;
        virtual void onPublishLocalResult(int result, const std::string& cameraId) = 0;
        virtual void onUnpublishLocalResult(int result, const std::string& cameraId) = 0;
        virtual ~IListener() = default;
    };

    // The room's video module; never null for a room obtained from IRoom::obtain.
    static IMVideo* getVideo(IRoom* room);

    virtual bool isLocalCamera(const std::string& cameraId) = 0;
    virtual int setListener(IListener* listener) = 0;
    virtual int previewLocalCamera(int renderHandle) = 0;
    virtual int stopLocalPreview() = 0;
    virtual int publishLocalCamera() = 0;
    virtual int unpublishLocalCamera() = 0;
    virtual int subscribe(const std::string& cameraId) = 0;
    virtual int unsubscribe(const std::string& cameraId) = 0;
    virtual int attachRemoteRender(const std::string& cameraId, int renderHandle) = 0;

protected:
    virtual ~IMVideo() = default;
};

class IMAudio {
public:
    class IListener {
    public:
        virtual void onAudioLevelNotify(uint32_t level, uint32_t reserved) = 0;
        virtual void onMicrophoneStateNotify(uint32_t state) = 0;
        virtual void onSpeakerStateNotify(uint32_t state) = 0;
        virtual void onAudioDeviceNotify(uint32_t event) = 0;
        virtual ~IListener() = default;
    };

    static IMAudio* getAudio(IRoom* room);

    virtual int setListener(IListener* listener) = 0;
    virtual int openMicrophone() = 0;
    virtual int closeMicrophone() = 0;

protected:
    virtual ~IMAudio() = default;
};

class IVideoRenderView {
public:
    // kind 1: a view drawing into the native window `window` (an X11 window id on Linux).
    static IVideoRenderView* CreateVideoRenderView(int kind, void* window, bool mirror,
                                                   bool keepAspect);
    static void DestroyVideoRenderView(IVideoRenderView* view);

    // Returns the render handle (non-zero, unique in the process) or 0 on failure.
    virtual int createRender(int zOrder, int reserved, int scaleMode, float left, float top,
                             float right, float bottom) = 0;
    virtual int clearRender(int renderIndex) = 0;
    virtual int startRender(int renderIndex) = 0;
    virtual int stopRender(int renderIndex) = 0;
    virtual int updateSize() = 0;

protected:
    virtual ~IVideoRenderView() = default;
};

}  // namespace duz
}  // namespace brix
