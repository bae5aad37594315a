#include "userrecorder.h"

#include "callguard.h"

namespace {
QString text(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

bool UserRecorder::attach(const std::string& roomId, const std::string& userId) {
    room = brix::duz::IRoom::obtain(roomId, userId);
    if (!room)
        return false;
    video = brix::duz::IMVideo::getVideo(room);
    audio = brix::duz::IMAudio::getAudio(room);
    if (!video || !audio)
        return false;
    room->setListener(this);
    video->setListener(this);
    audio->setListener(this);
    return true;
}

void UserRecorder::detach() {
    if (!room)
        return;
    room->setListener(nullptr);
    video->setListener(nullptr);
    audio->setListener(nullptr);
}

QString UserRecorder::remoteCamera() const {
    for (const QString& line : events)
        if (line.startsWith(QLatin1String("pubnotify ")))
            return line.section(QLatin1Char(' '), 1);
    return {};
}

void UserRecorder::record(const QString& line) {
    CallGuard::check();
    events << line;
}

void UserRecorder::onJoinResult(int result) {
    record(QStringLiteral("join %1").arg(result));
}
void UserRecorder::onUserJoinNotify(uint32_t, uint32_t) {
    CallGuard::check();
}
void UserRecorder::onUserLeaveNotify(uint32_t, uint32_t, uint32_t) {
    CallGuard::check();
}
void UserRecorder::onRoomStateNotify(uint32_t, uint32_t, uint32_t) {
    CallGuard::check();
}
void UserRecorder::onLeaveResult(uint32_t result, uint32_t) {
    record(QStringLiteral("leave %1").arg(result));
}
void UserRecorder::onKickedNotify(uint32_t) {
    CallGuard::check();
}
void UserRecorder::onRoomClosedNotify(uint32_t) {
    record(QStringLiteral("closed"));
}

void UserRecorder::onCameraStatusNotify(int status, const std::string& cameraId) {
    record(QStringLiteral("status %1 %2").arg(status).arg(text(cameraId)));
}

void UserRecorder::onCameraDataNotify(int value, const std::string& description,
                                      const std::string& cameraId) {
    QString kind = QStringLiteral("data");
    if (value == brix::duz::CameraDataReceivePath)
        kind = QStringLiteral("path");
    else if (value == brix::duz::CameraDataSendPath)
        kind = QStringLiteral("sendpath");
    record(QStringLiteral("%1 %2 %3").arg(kind, text(cameraId), text(description)));
}

void UserRecorder::onPublishCameraNotify(const std::string& cameraId) {
    record(QStringLiteral("pubnotify %1").arg(text(cameraId)));
}

void UserRecorder::onUnpublishCameraNotify(const std::string& cameraId) {
    record(QStringLiteral("unpubnotify %1").arg(text(cameraId)));
}

void UserRecorder::onSubscribeResult(int result, const std::string& cameraId) {
    record(QStringLiteral("subscribe %1 %2").arg(result).arg(text(cameraId)));
}

void UserRecorder::onUnsubscribeResult(int result, const std::string& cameraId) {
    record(QStringLiteral("unsubscribe %1 %2").arg(result).arg(text(cameraId)));
}

void UserRecorder::onPublishLocalResult(int result, const std::string& cameraId) {
    if (result == 0)
        ownCamera = text(cameraId);
    record(QStringLiteral("publish %1 %2").arg(result).arg(text(cameraId)));
}

void UserRecorder::onUnpublishLocalResult(int result, const std::string& cameraId) {
    record(QStringLiteral("unpublish %1 %2").arg(result).arg(text(cameraId)));
}

void UserRecorder::onAudioLevelNotify(uint32_t, uint32_t) {
    CallGuard::check();
}
void UserRecorder::onMicrophoneStateNotify(uint32_t state) {
    record(QStringLiteral("mic %1").arg(state));
}
void UserRecorder::onSpeakerStateNotify(uint32_t) {
    CallGuard::check();
}
void UserRecorder::onAudioDeviceNotify(uint32_t) {
    CallGuard::check();
}
