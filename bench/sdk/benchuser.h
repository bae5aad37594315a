#pragma once

#include "userrecorder.h"

#include <QElapsedTimer>

// A test user that behaves like the program's: subscribes to every camera announced and shows
// it once subscribed; remembers when each step happened on a shared clock.
class BenchUser : public UserRecorder {
public:
    BenchUser(const QElapsedTimer& clock, int remoteRender);

    void onJoinResult(int result) override;
    void onPublishCameraNotify(const std::string& cameraId) override;
    void onSubscribeResult(int result, const std::string& cameraId) override;
    void onCameraStatusNotify(int status, const std::string& cameraId) override;
    void onPublishLocalResult(int result, const std::string& cameraId) override;

    qint64 joinedAt = -1;
    qint64 publishedAt = -1;
    qint64 subscribeCalledAt = -1;
    qint64 subscribedAt = -1;
    qint64 firstFrameAt = -1;

private:
    const QElapsedTimer& clock;
    int remoteRender;
};
