#pragma once

#include <string>

#include <QString>

#include "duzsdk.h"
#include "room/modulelistener.h"

class IRoomHost;
class Room;

// One test user's side of the room's video module: publishes the own camera, subscribes every
// other camera and shows it in the user's remote view.
class Video : public ModuleListener<brix::duz::IMVideo, &brix::duz::IMVideo::getVideo> {
public:
    explicit Video(Room* room);

    void setRenderHandles(int local, int remote);
    const std::string& subscribed() const { return subscribedCamera; }
    bool startPreview();
    // The SDK's result code; -1 without an attached module.
    int publish() { return send(&brix::duz::IMVideo::publishLocalCamera); }
    bool stopPreview() { return request(&brix::duz::IMVideo::stopLocalPreview); }
    bool unpublish() { return request(&brix::duz::IMVideo::unpublishLocalCamera); }

    void onCameraStatusNotify(int status, const std::string& cameraId) override;
    void onCameraDataNotify(int value, const std::string& description,
                            const std::string& cameraId) override;
    void onPublishCameraNotify(const std::string& cameraId) override;
    void onUnpublishCameraNotify(const std::string& cameraId) override;
    void onSubscribeResult(int result, const std::string& cameraId) override;
    void onUnsubscribeResult(int result, const std::string& cameraId) override;
    void onPublishLocalResult(int result, const std::string& cameraId) override;
    void onUnpublishLocalResult(int result, const std::string& cameraId) override;

private:
    void windDown(brix::duz::IMVideo& video) override;

    int localRender = 0;
    int remoteRender = 0;
    void write(const QString& line) const;
    void writeResult(const char* notification, int result, const std::string& cameraId) const;
    IRoomHost& host() const;

    Room* owner;
    std::string subscribedCamera;
};
