#pragma once

#include <QObject>

#include "duzsdk.h"
#include "room/audio.h"
#include "room/console.h"
#include "room/iroomhost.h"
#include "room/video.h"

// Binds one test user to the test room: join and leave, camera and microphone. Tells its host
// (the main window or the headless check) what happens to the user, and writes its lines to the
// console it is handed. Both must outlive the room.
class Room : public QObject, public brix::duz::IRoom::IListener {
    Q_OBJECT

public:
    Room(int number, IRoomHost* roomHost, Console* roomConsole);

    int number() const { return userNumber; }
    // The user id and display name sent with the next join; by default the user's number and
    // no name, as the window's users join.
    void setIdentity(const std::string& userId, const std::string& displayName);
    void setRenderHandles(int local, int remote);
    int close();
    void refreshRemoteView();
    IRoomHost* roomHost() const { return host; }
    Console& lines() const;
    // The SDK's objects of this user while it is bound to a room (null before and after).
    brix::duz::IRoom* sdkRoom() const { return room; }
    brix::duz::IMVideo* videoModule() const { return video.attached(); }
    // The camera subscribed last; empty before.
    const std::string& remoteCamera() const { return video.subscribed(); }

    void onJoinResult(int result) override;
    void onUserJoinNotify(uint32_t userCount, uint32_t reserved) override;
    void onUserLeaveNotify(uint32_t userCount, uint32_t reason, uint32_t reserved) override;
    void onRoomStateNotify(uint32_t state, uint32_t detail, uint32_t reserved) override;
    void onLeaveResult(uint32_t result, uint32_t reserved) override;
    void onKickedNotify(uint32_t reason) override;
    void onRoomClosedNotify(uint32_t reason) override;

public slots:
    bool join(const brix::RoomId& roomId);
    bool leave();
    bool pub();
    bool unpub();
    bool openAudio();
    bool closeAudio();

private:
    // The text with the user number in its first placeholder.
    QString line(const char* text) const;
    void write(const char* text) const;

    int userNumber;
    IRoomHost* host;
    Console* console;
    std::string userId;
    std::string displayName;
    brix::RoomId roomId;
    brix::duz::IRoom* room = nullptr;
    Video video;
    Audio audio;
};
