#pragma once

#include "duzsdk.h"
#include "room/console.h"
#include "room/iroomhost.h"
#include "room/room.h"

#include <QObject>
#include <QString>

#include <string>

// The headless side of one test user: the same Room the window drives, hosted by the check
// instead of the window. It turns what the room reports into signals, with the SDK's result
// codes; only the first remote camera and the first publication count. The users' own console
// lines are the window's; the check reports its steps instead, so they are dropped here.
// GUI thread only.
class CheckUser : public QObject, public IRoomHost, public Console {
    Q_OBJECT

public:
    explicit CheckUser(int number, QObject* parent = nullptr);
    ~CheckUser() override;

    int number() const { return room_.number(); }
    // Requests the join; false with `code` when the SDK refused it at once.
    bool join(const brix::RoomId& roomId, const std::string& userId, int& code);
    // Publishes the test pattern and then the tone; false with `code` when refused at once.
    bool publish(int& code);
    // Leaves the room and lets go of the SDK's objects; nothing when the user never joined.
    void leave();
    // True from a join request until leave().
    bool inRoom() const { return room_.sdkRoom() != nullptr; }
    brix::duz::IMVideo* video() const { return room_.videoModule(); }
    brix::duz::IRoom* room() const { return room_.sdkRoom(); }
    const std::string& remoteCamera() const { return remoteCamera_; }
    // The reports' short name of a path as the SDK describes it: "relay (UDP)" is "relay-udp",
    // "direct path (host)" is "direct", "NAT mapping (srflx)" is "srflx"; "unknown" for anything
    // else.
    static QString pathLabel(const QString& description);

signals:
    void joined(int code);
    void published(int code);
    void remoteCameraAnnounced();  // a subscribe request went out (or failed: subscribed(code))
    void subscribed(int code);
    void firstFrame();
    void framesStopped();
    void kicked(const QString& why);
    // The path of the own camera (`sending`) or of the subscribed one, as pathLabel() names it.
    void mediaPath(bool sending, const QString& label);

private:
    // IRoomHost
    void onUserJoined(Room*) override { emit joined(0); }
    void onJoinFailed(Room* room, int result) override;
    void onPublishResult(Room* room, int result) override;
    void onSubscribing(Room* room, const std::string& cameraId) override;
    void onSubscribeResult(Room* room, int result, const std::string& cameraId) override;
    void onCameraStatus(Room* room, int status, const std::string& cameraId) override;
    void onRemovedByServer(Room* room, bool roomClosed, uint32_t reason) override;
    void refreshRemoteView(Room*) override {}
    void onMediaPath(Room* room, bool sending, const std::string& path,
                     const std::string& cameraId) override;
    // Console
    bool logResult(const QString&, int, const QString&) override { return true; }
    bool log(const QString&, const QString&) override { return true; }

    Room room_;
    std::string remoteCamera_;
    bool publishReported_ = false;
    int refusedAtOnce_ = 0;  // the code of a request the SDK refused while it was being sent
    bool sending_ = false;
};
