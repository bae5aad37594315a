#include "check/checkuser.h"

#include <QRegularExpression>

CheckUser::CheckUser(int number, QObject* parent) : QObject(parent), room_(number, this, this) {}

CheckUser::~CheckUser() {
    leave();
}

bool CheckUser::join(const brix::RoomId& roomId, const std::string& userId, int& code) {
    room_.setIdentity(userId, "duz-check user " + std::to_string(number()));
    // A refusal at once comes back through onJoinFailed while join() runs: it is the caller's.
    sending_ = true;
    refusedAtOnce_ = 0;
    const bool accepted = room_.join(roomId);
    sending_ = false;
    code = accepted ? 0 : refusedAtOnce_;
    return accepted;
}

bool CheckUser::publish(int& code) {
    sending_ = true;
    refusedAtOnce_ = 0;
    const bool accepted = room_.pub();
    sending_ = false;
    code = accepted ? 0 : refusedAtOnce_;
    if (!accepted)
        return false;
    // The tone goes out with the camera's publication; its failure is no video failure.
    room_.openAudio();
    return true;
}

void CheckUser::leave() {
    room_.close();
}

void CheckUser::onJoinFailed(Room*, int result) {
    if (sending_)
        refusedAtOnce_ = result;
    else
        emit joined(result);
}

void CheckUser::onPublishResult(Room*, int result) {
    if (sending_) {
        refusedAtOnce_ = result;
        return;
    }
    if (publishReported_)
        return;
    publishReported_ = true;
    emit published(result);
}

void CheckUser::onSubscribing(Room*, const std::string& cameraId) {
    if (!remoteCamera_.empty())
        return;
    remoteCamera_ = cameraId;
    emit remoteCameraAnnounced();
}

void CheckUser::onSubscribeResult(Room*, int result, const std::string& cameraId) {
    if (cameraId == remoteCamera_)
        emit subscribed(result);
}

void CheckUser::onCameraStatus(Room*, int status, const std::string& cameraId) {
    if (cameraId != remoteCamera_)
        return;
    if (status == brix::duz::CameraFirstFrame)
        emit firstFrame();
    else if (status == brix::duz::CameraFramesStopped)
        emit framesStopped();
}

void CheckUser::onRemovedByServer(Room*, bool roomClosed, uint32_t reason) {
    emit kicked(roomClosed
                    ? QStringLiteral("the server closed the room under user %1 (reason %2)")
                          .arg(number())
                          .arg(reason)
                    : QStringLiteral("user %1 was removed from the room by the server (reason %2)")
                          .arg(number())
                          .arg(reason));
}

void CheckUser::onMediaPath(Room*, bool sending, const std::string& path,
                            const std::string& cameraId) {
    if (!sending && cameraId != remoteCamera_)
        return;
    emit mediaPath(sending, pathLabel(QString::fromStdString(path)));
}

QString CheckUser::pathLabel(const QString& description) {
    static const QRegularExpression relay(QStringLiteral("^relay \\((UDP|TCP|TLS)\\)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString text = description.trimmed();
    const QRegularExpressionMatch match = relay.match(text);
    if (match.hasMatch())
        return QStringLiteral("relay-") + match.captured(1).toLower();
    if (text == QLatin1String("relay"))
        return QStringLiteral("relay");
    if (text == QLatin1String("remote relay"))
        return QStringLiteral("remote-relay");
    static const QRegularExpression type(QStringLiteral("\\((host|srflx|prflx)\\)$"));
    const QRegularExpressionMatch typed = type.match(text);
    if (!typed.hasMatch())
        return QStringLiteral("unknown");
    return typed.captured(1) == QLatin1String("host") ? QStringLiteral("direct")
                                                      : typed.captured(1);
}
