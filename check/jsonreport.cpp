#include "check/jsonreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

QJsonValue orNull(double value, bool present) {
    return present ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString stateName(StepResult::State state) {
    switch (state) {
        case StepResult::State::Ok:
            return QStringLiteral("ok");
        case StepResult::State::Failed:
            return QStringLiteral("failed");
        case StepResult::State::Running:
        case StepResult::State::NotRun:
            break;
    }
    return QStringLiteral("not_run");
}

QJsonValue rangeJson(const ThresholdRange& range) {
    return range.isSet() ? QJsonValue(range.text()) : QJsonValue(QJsonValue::Null);
}

QJsonObject labelsJson(const CheckReport& report) {
    QJsonObject labels;
    for (const auto& label : report.labels)
        labels.insert(label.first, label.second);
    return labels;
}

QJsonObject stepJson(const StepResult& s) {
    const bool timed = s.state == StepResult::State::Ok || s.state == StepResult::State::Failed;
    return {{QStringLiteral("name"), s.name},
            {QStringLiteral("title"), s.title},
            {QStringLiteral("result"), stateName(s.state)},
            {QStringLiteral("started_seconds"), orNull(s.startMs / 1e3, timed && s.startMs >= 0)},
            {QStringLiteral("seconds"), orNull(s.seconds(), timed && s.seconds() >= 0)},
            {QStringLiteral("detail"),
             s.detail.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s.detail)}};
}

QJsonObject mediaJson(const DirectionFigures& d) {
    const bool m = d.sampled;
    return {
        {QStringLiteral("direction"), d.direction},
        {QStringLiteral("from_user"), d.fromUser()},
        {QStringLiteral("to_user"), d.toUser()},
        {QStringLiteral("first_frame_seconds"),
         orNull(d.firstFrameSeconds, d.firstFrameSeconds >= 0)},
        {QStringLiteral("sampled_seconds"), orNull(d.spanSeconds, m)},
        {QStringLiteral("frames_decoded"), orNull(double(d.framesDecoded), m)},
        {QStringLiteral("frames_per_second"), orNull(d.framesPerSecond, m)},
        {QStringLiteral("bitrate_kbps"), orNull(d.bitrateKbps, m)},
        {QStringLiteral("packets_received"), orNull(double(d.packetsReceived), m)},
        {QStringLiteral("packets_lost"), orNull(double(d.packetsLost), m)},
        {QStringLiteral("loss_percent"), orNull(d.lossPercent, m)},
        {QStringLiteral("jitter_ms"), orNull(d.jitterMs, m && d.jitterMs >= 0)},
        {QStringLiteral("rtt_ms"), orNull(d.rttMs, m && d.rttMs >= 0)},
        {QStringLiteral("audio_packets"), orNull(double(d.audioPackets), m)},
        {QStringLiteral("audio_loss_percent"), orNull(d.audioLossPercent, m)},
        {QStringLiteral("width"), orNull(d.width, m && d.width > 0)},
        {QStringLiteral("height"), orNull(d.height, m && d.height > 0)},
        {QStringLiteral("frame_samples"), orNull(double(d.frameSamples), m)},
        {QStringLiteral("black_samples"), orNull(double(d.blackSamples), m)},
        {QStringLiteral("unchanged_samples"), orNull(double(d.unchangedSamples), m)},
        {QStringLiteral("mean_luma"), orNull(d.meanLuma, m && d.meanLuma >= 0)},
        {QStringLiteral("picture"), m ? QJsonValue(d.picture()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("send_path"), textOrNull(d.sendPath)},
        {QStringLiteral("receive_path"), textOrNull(d.receivePath)},
    };
}

QJsonArray stepsJson(const QVector<StepResult>& steps) {
    QJsonArray array;
    for (const StepResult& s : steps)
        array.append(stepJson(s));
    return array;
}

QJsonArray mediaArray(const QVector<DirectionFigures>& media) {
    QJsonArray array;
    for (const DirectionFigures& d : media)
        array.append(mediaJson(d));
    return array;
}

QJsonObject relayJson(const CallResult& call) {
    return {{QStringLiteral("url"), call.url},
            {QStringLiteral("transport"), call.transport},
            {QStringLiteral("status"), statusName(call.status)},
            {QStringLiteral("passed"), call.passed()},
            {QStringLiteral("reason"), textOrNull(call.relayReason())},
            {QStringLiteral("failure_reason"), textOrNull(call.failureReason)},
            {QStringLiteral("summary"), call.summary},
            {QStringLiteral("duration_seconds"), call.durationSeconds},
            {QStringLiteral("room_removed"), call.roomRemoved},
            {QStringLiteral("steps"), stepsJson(call.steps)},
            {QStringLiteral("media"), mediaArray(call.media)}};
}

QJsonObject portJson(const PortResult& p) {
    return {{QStringLiteral("source"), p.source},
            {QStringLiteral("host"), p.host},
            {QStringLiteral("port"), p.port},
            {QStringLiteral("protocol"), p.protocol},
            {QStringLiteral("expected"), p.expected},
            {QStringLiteral("state"), p.state},
            {QStringLiteral("as_expected"), p.asExpected},
            {QStringLiteral("seconds"), orNull(p.seconds, p.seconds >= 0)}};
}

}  // namespace

QJsonObject JsonReport::toJson(const CheckReport& report) {
    QJsonArray relays;
    for (const CallResult& call : report.relays)
        relays.append(relayJson(call));
    QJsonArray ports;
    for (const PortResult& p : report.ports)
        ports.append(portJson(p));
    const Thresholds& t = report.thresholds;
    return {
        {QStringLiteral("format"), QStringLiteral("duz-check-report")},
        {QStringLiteral("version"), CheckReport::kFormatVersion},
        {QStringLiteral("status"), statusName(report.status)},
        {QStringLiteral("exit_code"), int(report.status)},
        {QStringLiteral("summary"), report.summary},
        {QStringLiteral("server"),
         report.server.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(report.server)},
        {QStringLiteral("credential_name"), report.credentialName.isEmpty()
                                                ? QJsonValue(QJsonValue::Null)
                                                : QJsonValue(report.credentialName)},
        {QStringLiteral("started_at"), report.startedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("duration_seconds"), report.durationSeconds},
        {QStringLiteral("media_seconds"), report.mediaSeconds},
        {QStringLiteral("room_removed"), report.roomRemoved},
        {QStringLiteral("earlier_rooms"), report.earlierRooms.isEmpty()
                                              ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(report.earlierRooms)},
        {QStringLiteral("labels"), labelsJson(report)},
        {QStringLiteral("failure_reason"), report.failureReason.isEmpty()
                                               ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(report.failureReason)},
        {QStringLiteral("thresholds"),
         QJsonObject{{QStringLiteral("first_frame_warning_seconds"), t.firstFrameWarningSeconds},
                     {QStringLiteral("first_frame_critical_seconds"), t.firstFrameCriticalSeconds},
                     {QStringLiteral("loss_warning_percent"), t.lossWarningPercent},
                     {QStringLiteral("loss_critical_percent"), t.lossCriticalPercent},
                     {QStringLiteral("fps_warning"), rangeJson(t.fpsWarning)},
                     {QStringLiteral("fps_critical"), rangeJson(t.fpsCritical)},
                     {QStringLiteral("jitter_warning_ms"), rangeJson(t.jitterWarningMs)},
                     {QStringLiteral("jitter_critical_ms"), rangeJson(t.jitterCriticalMs)}}},
        {QStringLiteral("ice_servers"), textOrNull(report.iceServers)},
        {QStringLiteral("relay_reason"), textOrNull(report.relayReason())},
        {QStringLiteral("steps"), stepsJson(report.steps)},
        {QStringLiteral("media"), mediaArray(report.media)},
        {QStringLiteral("relays"), relays},
        {QStringLiteral("ports"), ports},
    };
}

QByteArray JsonReport::document(const CheckReport& report) {
    return QJsonDocument(toJson(report)).toJson(QJsonDocument::Indented);
}
