#pragma once

#include "duzsdk.h"

#include <QStringList>

// One test user: its room, video and audio objects and every notification they sent, as
// short lines ("join 0", "pubnotify <cam>", "subscribe 0 <cam>", "status 1 <cam>",
// "path <cam> relay (TCP)", ...).
class UserRecorder : public brix::duz::IRoom::IListener,
                     public brix::duz::IMVideo::IListener,
                     public brix::duz::IMAudio::IListener {
public:
    // Obtains the room object and registers as listener of it and its modules.
    bool attach(const std::string& roomId, const std::string& userId);
    void detach();
    bool has(const QString& line) const { return events.contains(line); }
    int count(const QString& line) const { return events.count(line); }
    // The camera id of the first remote camera announced, or empty.
    QString remoteCamera() const;

    void onJoinResult(int result) override;
    void onUserJoinNotify(uint32_t, uint32_t) override;
    void onUserLeaveNotify(uint32_t, uint32_t, uint32_t) override;
    void onRoomStateNotify(uint32_t, uint32_t, uint32_t) override;
    void onLeaveResult(uint32_t result, uint32_t) override;
    void onKickedNotify(uint32_t) override;
    void onRoomClosedNotify(uint32_t) override;

    void onCameraStatusNotify(int status, const std::string& cameraId) override;
    void onCameraDataNotify(int, const std::string& description,
                            const std::string& cameraId) override;
    void onPublishCameraNotify(const std::string& cameraId) override;
    void onUnpublishCameraNotify(const std::string& cameraId) override;
    void onSubscribeResult(int result, const std::string& cameraId) override;
    void onUnsubscribeResult(int result, const std::string& cameraId) override;
    void onPublishLocalResult(int result, const std::string& cameraId) override;
    void onUnpublishLocalResult(int result, const std::string& cameraId) override;

    void onAudioLevelNotify(uint32_t, uint32_t) override;
    void onMicrophoneStateNotify(uint32_t) override;
    void onSpeakerStateNotify(uint32_t) override;
    void onAudioDeviceNotify(uint32_t) override;

    brix::duz::IRoom* room = nullptr;
    brix::duz::IMVideo* video = nullptr;
    brix::duz::IMAudio* audio = nullptr;
    QStringList events;
    QString ownCamera;

private:
    void record(const QString& line);
};
