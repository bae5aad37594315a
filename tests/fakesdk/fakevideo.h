#pragma once

#include <string>

#include <QString>

#include "duzsdk.h"

namespace fakesdk {

// The video module of one user's room, "video<userId>".
class FakeVideo : public brix::duz::IMVideo {
public:
    explicit FakeVideo(const std::string& userId);
    ~FakeVideo() override = default;

    bool isLocalCamera(const std::string& cameraId) override;
    int setListener(IListener* listener) override;
    int previewLocalCamera(int renderHandle) override;
    int stopLocalPreview() override;
    int publishLocalCamera() override;
    int unpublishLocalCamera() override;
    int subscribe(const std::string& cameraId) override;
    int unsubscribe(const std::string& cameraId) override;
    int attachRemoteRender(const std::string& cameraId, int renderHandle) override;

    QString name() const { return objectName; }
    IListener* listener() const { return currentListener; }
    void reset() { currentListener = nullptr; }

private:
    std::string ownerId;
    QString objectName;
    IListener* currentListener = nullptr;
};

}  // namespace fakesdk
