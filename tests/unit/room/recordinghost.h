#pragma once

#include <QMap>
#include <QString>

#include "room/iroomhost.h"

// Host of the rooms under test: writes the calls its rooms make to the Timeline as
// "window.<operation>(<user>[,<arguments>])", the user being the name given to the room in
// `users`.
class RecordingHost : public IRoomHost {
public:
    void onUserJoined(Room* room) override;
    void onJoinFailed(Room* room, int result) override;
    void onPublishResult(Room* room, int result) override;
    void onSubscribing(Room* room, const std::string& cameraId) override;
    void onSubscribeResult(Room* room, int result, const std::string& cameraId) override;
    void onCameraStatus(Room* room, int status, const std::string& cameraId) override;
    void onRemovedByServer(Room* room, bool roomClosed, uint32_t reason) override;
    void refreshRemoteView(Room* room) override;

    QMap<const Room*, QString> users;

private:
    void note(const char* operation, Room* room, const QStringList& arguments = {}) const;
};
