#include "benchuser.h"

BenchUser::BenchUser(const QElapsedTimer& sharedClock, int render)
    : clock(sharedClock), remoteRender(render) {}

void BenchUser::onJoinResult(int result) {
    joinedAt = now();
    UserRecorder::onJoinResult(result);
}

void BenchUser::onPublishCameraNotify(const std::string& cameraId) {
    UserRecorder::onPublishCameraNotify(cameraId);
    if (video->isLocalCamera(cameraId))
        return;
    subscribeCalledAt = now();
    video->subscribe(cameraId);
}

void BenchUser::onSubscribeResult(int result, const std::string& cameraId) {
    UserRecorder::onSubscribeResult(result, cameraId);
    subscribedAt = now();
    if (result == 0)
        video->attachRemoteRender(cameraId, remoteRender);
}

void BenchUser::onCameraStatusNotify(int status, const std::string& cameraId) {
    if (status == brix::duz::CameraFirstFrame && firstFrameAt < 0)
        firstFrameAt = now();
    UserRecorder::onCameraStatusNotify(status, cameraId);
}

void BenchUser::onPublishLocalResult(int result, const std::string& cameraId) {
    publishedAt = now();
    UserRecorder::onPublishLocalResult(result, cameraId);
}
