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

    // Milliseconds on the shared clock, to a microsecond; -1 until it happened.
    double joinedAt = -1;
    double publishedAt = -1;
    double subscribeCalledAt = -1;
    double subscribedAt = -1;
    double firstFrameAt = -1;

    double now() const { return double(clock.nsecsElapsed()) / 1e6; }

private:
    const QElapsedTimer& clock;
    int remoteRender;
};
