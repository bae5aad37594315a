#pragma once

#include "duzsdk.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class MediaSubscriber;
class RoomImpl;
class Subscription;

// The room's video: the local camera (preview and publication) and the subscriptions to the
// cameras of the other users.
class VideoModule : public QObject, public brix::duz::IMVideo {
    Q_OBJECT

public:
    explicit VideoModule(RoomImpl& owner);
    ~VideoModule() override;

    bool isLocalCamera(const std::string& cameraId) override;
    int setListener(IListener* listener) override;
    int previewLocalCamera(int renderHandle) override;
    int stopLocalPreview() override;
    int publishLocalCamera() override;
    int unpublishLocalCamera() override;
    int subscribe(const std::string& cameraId) override;
    int unsubscribe(const std::string& cameraId) override;
    int attachRemoteRender(const std::string& cameraId, int renderHandle) override;

    bool cameraWanted() const { return wantCamera; }
    void onCameraAnnounced(quint64 feed);
    void onCameraGone(quint64 feed);
    void onPublicationChanged(bool video);
    void onPublicationFailed(int code);
    void onPublicationPath(const QString& path);
    // Audio packets received so far from a subscribed camera (0 when not subscribed).
    quint64 audioPacketsReceived(const std::string& cameraId) const;
    // The receiving side of a subscribed camera, or null.
    const MediaSubscriber* remoteMedia(const std::string& cameraId) const;
    // Drops every subscription and pending outcome (leave, uninit, lost connection).
    void reset();

private:
    void notify(std::function<void(IListener*)> call);
    void onSubscribed(const std::string& cameraId, int code);
    std::string ownCameraId() const;

    RoomImpl& room;
    IListener* listener = nullptr;
    bool wantCamera = false;
    bool publishPending = false;
    bool unpublishPending = false;
    std::map<std::string, std::unique_ptr<Subscription>> subscriptions;
    std::map<std::string, int> renderHandles;
};
