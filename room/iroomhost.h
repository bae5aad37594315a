#pragma once

#include <cstdint>
#include <string>

class Room;

// Whoever hosts the test users (the main window, or the headless check): a room reports through
// this what happens to its user, and never reaches up into the host's own code. Each host acts
// on what it shows; the window ignores what only the headless check measures.
class IRoomHost {
public:
    // The join of `room` succeeded; its video and audio may be switched now.
    virtual void onUserJoined(Room* room) = 0;
    // The join was refused at once or by the server; `result` is the SDK's code, -1 when the SDK
    // gave no room object.
    virtual void onJoinFailed(Room* room, int result) = 0;
    // The outcome of publishing the camera: refused at once, or the server's answer.
    virtual void onPublishResult(Room* room, int result) = 0;
    // Another user's camera was announced and is about to be subscribed.
    virtual void onSubscribing(Room* room, const std::string& cameraId) = 0;
    // The outcome of that subscription: refused at once, or the SDK's answer.
    virtual void onSubscribeResult(Room* room, int result, const std::string& cameraId) = 0;
    // A camera's frames started, stopped or resumed (brix::duz::CameraStatus).
    virtual void onCameraStatus(Room* room, int status, const std::string& cameraId) = 0;
    // The server took the user out: kicked, or the whole room closed.
    virtual void onRemovedByServer(Room* room, bool roomClosed, uint32_t reason) = 0;
    // The camera shown in the remote view of `room` is gone; the view should be redrawn.
    virtual void refreshRemoteView(Room* room) = 0;
    // The way the user's own camera (`sending`) or a subscribed camera goes, as the SDK describes
    // it ("relay (TCP)", "direct path (host)", ...). Only the headless check keeps it; the window
    // shows the console line.
    virtual void onMediaPath(Room* room, bool sending, const std::string& path,
                             const std::string& cameraId) {
        (void)room;
        (void)sending;
        (void)path;
        (void)cameraId;
    }
    virtual ~IRoomHost() = default;
};
