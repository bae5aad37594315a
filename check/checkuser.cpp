#include "check/checkuser.h"

using brix::duz::IMAudio;
using brix::duz::IMVideo;
using brix::duz::IRoom;

CheckUser::CheckUser(int number, QObject* parent) : QObject(parent), number_(number) {}

CheckUser::~CheckUser() {
    detach();
}

bool CheckUser::join(const brix::RoomId& roomId, const std::string& userId, int& code) {
    room_ = IRoom::obtain(roomId, userId);
    if (!room_) {
        code = -1;
        return false;
    }
    video_ = IMVideo::getVideo(room_);
    audio_ = IMAudio::getAudio(room_);
    room_->setListener(this);
    if (video_)
        video_->setListener(this);
    if (audio_)
        audio_->setListener(this);
    brix::duz::UserInfo user;
    user.userId = userId;
    user.displayName = "duz-check user " + std::to_string(number_);
    code = room_->join(user, std::string(), 0);
    return code == 0;
}

bool CheckUser::publish(int& code) {
    code = video_ ? video_->publishLocalCamera() : -1;
    if (code != 0)
        return false;
    // The tone goes out with the camera's publication; its failure is no video failure.
    if (audio_)
        audio_->openMicrophone();
    return true;
}

void CheckUser::leave() {
    if (room_)
        room_->leave(0);
    detach();
}

void CheckUser::detach() {
    if (room_)
        room_->setListener(nullptr);
    if (video_)
        video_->setListener(nullptr);
    if (audio_)
        audio_->setListener(nullptr);
    room_ = nullptr;
    video_ = nullptr;
    audio_ = nullptr;
}

void CheckUser::onJoinResult(int result) {
    emit joined(result);
}

void CheckUser::onKickedNotify(uint32_t reason) {
    emit kicked(QStringLiteral("user %1 was removed from the room by the server (reason %2)")
                    .arg(number_)
                    .arg(reason));
}

void CheckUser::onRoomClosedNotify(uint32_t reason) {
    emit kicked(QStringLiteral("the server closed the room under user %1 (reason %2)")
                    .arg(number_)
                    .arg(reason));
}

void CheckUser::onCameraStatusNotify(int status, const std::string& cameraId) {
    if (cameraId != remoteCamera_)
        return;
    if (status == brix::duz::CameraFirstFrame)
        emit firstFrame();
    else if (status == brix::duz::CameraFramesStopped)
        emit framesStopped();
}

void CheckUser::onPublishCameraNotify(const std::string& cameraId) {
    if (!video_ || video_->isLocalCamera(cameraId) || !remoteCamera_.empty())
        return;
    remoteCamera_ = cameraId;
    emit remoteCameraAnnounced();
    const int code = video_->subscribe(cameraId);
    if (code != 0)
        emit subscribed(code);
}

void CheckUser::onSubscribeResult(int result, const std::string& cameraId) {
    if (cameraId == remoteCamera_)
        emit subscribed(result);
}

void CheckUser::onPublishLocalResult(int result, const std::string&) {
    if (publishReported_)
        return;
    publishReported_ = true;
    emit published(result);
}
