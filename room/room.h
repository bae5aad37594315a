#pragma once

#include <QObject>

#include "room/audio.h"
#include "room/duzsdk.h"
#include "room/iroomhost.h"
#include "room/video.h"

// Binds one test user to the test room: join and leave, camera and microphone. Tells its host
// (the main window) what it shows of the user, and writes its lines to the main console.
class Room : public QObject, public brix::duz::IRoom::IListener {
    Q_OBJECT

public:
    Room(int number, IRoomHost* host);

    void setRenderHandles(int local, int remote);
    int close();
    void refreshRemoteView();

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
    brix::RoomId roomId;
    brix::duz::IRoom* room = nullptr;
    Video video;
    Audio audio;
};
