#include "tests/unit/room/recordinghost.h"

#include <QStringList>

#include "tests/unit/room/timeline.h"

void RecordingHost::note(const char* operation, Room* room, const QStringList& arguments) const {
    const QStringList all = QStringList{users.value(room, QStringLiteral("?"))} + arguments;
    Timeline::note(
        QStringLiteral("window.%1(%2)").arg(QLatin1String(operation), all.join(QLatin1Char(','))));
}

void RecordingHost::onUserJoined(Room* room) {
    note("onUserJoined", room);
}

void RecordingHost::onJoinFailed(Room* room, int result) {
    note("onJoinFailed", room, {QString::number(result)});
}

void RecordingHost::onPublishResult(Room* room, int result) {
    note("onPublishResult", room, {QString::number(result)});
}

void RecordingHost::onSubscribing(Room* room, const std::string& cameraId) {
    note("onSubscribing", room, {QString::fromStdString(cameraId)});
}

void RecordingHost::onSubscribeResult(Room* room, int result, const std::string& cameraId) {
    note("onSubscribeResult", room, {QString::number(result), QString::fromStdString(cameraId)});
}

void RecordingHost::onCameraStatus(Room* room, int status, const std::string& cameraId) {
    note("onCameraStatus", room, {QString::number(status), QString::fromStdString(cameraId)});
}

void RecordingHost::onRemovedByServer(Room* room, bool roomClosed, uint32_t reason) {
    note("onRemovedByServer", room,
         {roomClosed ? QStringLiteral("closed") : QStringLiteral("kicked"),
          QString::number(reason)});
}

void RecordingHost::refreshRemoteView(Room* room) {
    note("refreshRemoteView", room);
}
