#pragma once

#include "room/duzsdk.h"

#include <QObject>
#include <QString>

#include <string>

// One of the two test users of the check: joins the room, publishes the test pattern and the
// tone, and subscribes to the other user's camera as soon as it is announced. Every outcome is
// a signal; the SDK's result codes travel with them. GUI thread only.
class CheckUser : public QObject,
                  public brix::duz::IRoom::IListener,
                  public brix::duz::IMVideo::IListener,
                  public brix::duz::IMAudio::IListener {
    Q_OBJECT

public:
    CheckUser(int number, QObject* parent = nullptr);
    ~CheckUser() override;

    int number() const { return number_; }
    // Requests the join; false with `code` when the SDK refused it at once.
    bool join(const brix::RoomId& roomId, const std::string& userId, int& code);
    bool publish(int& code);
    void leave();
    // The subscription to the other user's camera, once subscribed; null before.
    brix::duz::IMVideo* video() const { return video_; }
    brix::duz::IRoom* room() const { return room_; }
    const std::string& remoteCamera() const { return remoteCamera_; }

signals:
    void joined(int code);
    void published(int code);
    void remoteCameraAnnounced();  // a subscribe request went out (or failed: subscribed(code))
    void subscribed(int code);
    void firstFrame();
    void framesStopped();
    void kicked(const QString& why);

private:
    // IRoom::IListener
    void onJoinResult(int result) override;
    void onUserJoinNotify(uint32_t, uint32_t) override {}
    void onUserLeaveNotify(uint32_t, uint32_t, uint32_t) override {}
    void onRoomStateNotify(uint32_t, uint32_t, uint32_t) override {}
    void onLeaveResult(uint32_t, uint32_t) override {}
    void onKickedNotify(uint32_t reason) override;
    void onRoomClosedNotify(uint32_t reason) override;
    // IMVideo::IListener
    void onCameraStatusNotify(int status, const std::string& cameraId) override;
    void onCameraDataNotify(int, const std::string&, const std::string&) override {}
    void onPublishCameraNotify(const std::string& cameraId) override;
    void onUnpublishCameraNotify(const std::string&) override {}
    void onSubscribeResult(int result, const std::string& cameraId) override;
    void onUnsubscribeResult(int, const std::string&) override {}
    void onPublishLocalResult(int result, const std::string& cameraId) override;
    void onUnpublishLocalResult(int, const std::string&) override {}
    // IMAudio::IListener
    void onAudioLevelNotify(uint32_t, uint32_t) override {}
    void onMicrophoneStateNotify(uint32_t) override {}
    void onSpeakerStateNotify(uint32_t) override {}
    void onAudioDeviceNotify(uint32_t) override {}

    void detach();

    int number_;
    brix::duz::IRoom* room_ = nullptr;  // borrowed from the SDK
    brix::duz::IMVideo* video_ = nullptr;
    brix::duz::IMAudio* audio_ = nullptr;
    std::string remoteCamera_;
    bool publishReported_ = false;
};
