#include "check/prometheusreport.h"

#include "check/verdict.h"

#include <QStringList>

namespace {

QString number(double value) {
    return QString::number(value, 'g', 10);
}

// Every series names the checked server and carries the labels the operator gave
// (--label vantage=fra1), so that files of several servers and checking machines can be merged.
QStringList targetLabels(const CheckReport& report) {
    QStringList labels{QStringLiteral("server"), report.server};
    for (const auto& label : report.labels)
        labels << label.first << label.second;
    return labels;
}

class Family {
public:
    Family(QStringList& out, const CheckReport& report, const char* name, const char* help)
        : out_(out), name_(name), common_(targetLabels(report)) {
        help_ = QString::fromLatin1(help);
    }
    void add(const QStringList& labels, double value) {
        if (!started_) {
            out_ << QStringLiteral("# HELP %1 %2").arg(name_, help_);
            out_ << QStringLiteral("# TYPE %1 gauge").arg(name_);
            started_ = true;
        }
        QStringList pairs;
        const QStringList all = common_ + labels;
        for (int i = 0; i + 1 < all.size(); i += 2)
            pairs << QStringLiteral("%1=\"%2\"")
                         .arg(all[i], PrometheusReport::labelValue(all[i + 1]));
        const QString set =
            pairs.isEmpty() ? QString()
                            : QLatin1Char('{') + pairs.join(QLatin1Char(',')) + QLatin1Char('}');
        out_ << QStringLiteral("%1%2 %3").arg(name_, set, number(value));
    }

private:
    QStringList& out_;
    QString name_;
    QString help_;
    QStringList common_;
    bool started_ = false;
};

// One call's steps and media: the run's own, or with --each-relay each relay's, told apart by
// their relay and transport labels.
struct Call {
    QStringList labels;
    const QVector<StepResult>* steps;
    const QVector<DirectionFigures>* media;
};

// A relay call's series are told apart by its relay and transport.
QStringList relayLabels(const CallResult& call) {
    if (call.url.isEmpty())
        return {};
    return {QStringLiteral("relay"), call.url, QStringLiteral("transport"), call.transport};
}

QVector<Call> callsOf(const CheckReport& report) {
    QVector<Call> calls;
    for (const CallResult* call : report.calls())
        calls.push_back({relayLabels(*call), &call->steps, &call->media});
    return calls;
}

void writeSteps(QStringList& out, const CheckReport& report) {
    const QVector<Call> calls = callsOf(report);
    Family duration(out, report, "duz_check_step_duration_seconds",
                    "Time each step of the check took.");
    for (const Call& call : calls)
        for (const StepResult& s : *call.steps)
            if (s.state == StepResult::State::Ok || s.state == StepResult::State::Failed)
                duration.add(call.labels + QStringList{QStringLiteral("step"), s.name},
                             s.seconds());
    Family success(out, report, "duz_check_step_success",
                   "Whether each step succeeded (1), failed (0); steps not run are absent.");
    for (const Call& call : calls)
        for (const StepResult& s : *call.steps)
            if (s.state == StepResult::State::Ok || s.state == StepResult::State::Failed)
                success.add(call.labels + QStringList{QStringLiteral("step"), s.name},
                            s.state == StepResult::State::Ok);
}

// The path label per direction and side: "send" is the sender's leg to the server, "receive"
// the server's leg to the receiver.
void writePaths(QStringList& out, const CheckReport& report) {
    Family path(out, report, "duz_check_media_path_info",
                "The way the media went once connected; the path label names it (direct, "
                "srflx, relay-udp, relay-tcp, relay-tls, ...).");
    for (const Call& call : callsOf(report))
        for (const DirectionFigures& d : *call.media)
            for (const auto& side : {qMakePair(QStringLiteral("send"), d.sendPath),
                                     qMakePair(QStringLiteral("receive"), d.receivePath)})
                if (!side.second.isEmpty())
                    path.add(call.labels + QStringList{QStringLiteral("direction"), d.direction,
                                                       QStringLiteral("side"), side.first,
                                                       QStringLiteral("path"), side.second},
                             1);
}

void writeRelays(QStringList& out, const CheckReport& report) {
    Family success(out, report, "duz_check_relay_success",
                   "Whether the call through each TURN server alone passed (1) or not (0).");
    // A call that was not run or was cut short from outside says nothing about its relay.
    for (const CallResult& call : report.relays)
        if (call.status != CheckStatus::Unknown)
            success.add(relayLabels(call), call.passed());
    Family failure(out, report, "duz_check_relay_failure_info",
                   "Present for each TURN server whose call failed; the reason label tells why "
                   "(credentials, unreachable, relay_ports_blocked, no_relay_candidate, ...).");
    for (const CallResult& call : report.relays)
        if (!call.passed() && call.status != CheckStatus::Unknown)
            failure.add(relayLabels(call) +
                            QStringList{QStringLiteral("reason"), Verdict::relayReasonTag(call)},
                        1);
}

void writeMedia(QStringList& out, const CheckReport& report) {
    const QVector<Call> calls = callsOf(report);
    Family first(out, report, "duz_check_first_frame_seconds",
                 "Time from the subscribe request to the first decoded video frame.");
    for (const Call& call : calls)
        for (const DirectionFigures& d : *call.media)
            if (d.firstFrameSeconds >= 0)
                first.add(call.labels + QStringList{QStringLiteral("direction"), d.direction},
                          d.firstFrameSeconds);
    struct Figure {
        const char* name;
        const char* help;
        double (*value)(const DirectionFigures&);
    };
    const Figure figures[] = {
        {"duz_check_video_frames_per_second", "Decoded video frames per second while sampled.",
         [](const DirectionFigures& d) { return d.framesPerSecond; }},
        {"duz_check_video_frames_decoded", "Video frames decoded while sampled.",
         [](const DirectionFigures& d) { return double(d.framesDecoded); }},
        {"duz_check_video_received_bytes_per_second", "Video RTP payload received per second.",
         [](const DirectionFigures& d) { return d.bitrateKbps * 1000 / 8; }},
        {"duz_check_video_packet_loss_ratio", "Share of video packets lost while sampled (0-1).",
         [](const DirectionFigures& d) { return d.lossPercent / 100; }},
        {"duz_check_audio_packets_received", "Audio RTP packets received while sampled.",
         [](const DirectionFigures& d) { return double(d.audioPackets); }},
        {"duz_check_video_moving", "Whether the sampled video changes and is not black (1).",
         [](const DirectionFigures& d) {
             return double(!d.black && !d.frozen && d.frameSamples > 0);
         }},
    };
    const auto direction = [](const Call& call, const DirectionFigures& d) {
        return call.labels + QStringList{QStringLiteral("direction"), d.direction};
    };
    for (const Figure& f : figures) {
        Family family(out, report, f.name, f.help);
        for (const Call& call : calls)
            for (const DirectionFigures& d : *call.media)
                if (d.sampled)
                    family.add(direction(call, d), f.value(d));
    }
    // One family after the other: a parser takes a family's series as one group.
    Family jitter(out, report, "duz_check_video_jitter_seconds", "Video interarrival jitter.");
    for (const Call& call : calls)
        for (const DirectionFigures& d : *call.media)
            if (d.sampled && d.jitterMs >= 0)
                jitter.add(direction(call, d), d.jitterMs / 1000);
    Family rtt(out, report, "duz_check_round_trip_seconds",
               "Round-trip time where the media stack gives one.");
    for (const Call& call : calls)
        for (const DirectionFigures& d : *call.media)
            if (d.sampled && d.rttMs >= 0)
                rtt.add(direction(call, d), d.rttMs / 1000);
}

void writePorts(QStringList& out, const CheckReport& report) {
    const auto labelsOf = [](const PortResult& p) {
        return QStringList{QStringLiteral("host"),     p.host,
                           QStringLiteral("port"),     QString::number(p.port),
                           QStringLiteral("protocol"), p.protocol,
                           QStringLiteral("source"),   p.source};
    };
    Family state(out, report, "duz_check_port_state",
                 "One series per probed port; the state label holds the probe's verdict.");
    for (const PortResult& p : report.ports)
        state.add(labelsOf(p) + QStringList{QStringLiteral("state"), p.state,
                                            QStringLiteral("expected"), p.expected},
                  1);
    Family expected(out, report, "duz_check_port_as_expected",
                    "Whether the port's state met its expectation (1) or not (0).");
    for (const PortResult& p : report.ports)
        expected.add(labelsOf(p), p.asExpected);
}

}  // namespace

QByteArray PrometheusReport::text(const CheckReport& report) {
    QStringList out;
    Family success(out, report, "duz_check_success",
                   "Whether the whole check passed (1: OK or WARNING).");
    success.add({}, report.status == CheckStatus::Ok || report.status == CheckStatus::Warning);
    Family status(out, report, "duz_check_status",
                  "Monitoring-plugin state of the check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.");
    status.add({}, int(report.status));
    Family duration(out, report, "duz_check_duration_seconds", "Wall time of the whole check.");
    duration.add({}, report.durationSeconds);
    Family last(out, report, "duz_check_last_run_timestamp_seconds",
                "When the check started (Unix time).");
    last.add({}, report.startedAt.toMSecsSinceEpoch() / 1000.0);
    if (!report.failureReason.isEmpty()) {
        Family failure(out, report, "duz_check_failure_info",
                       "Present when the check did not pass; the reason label tells why.");
        failure.add({QStringLiteral("reason"), report.failureReason}, 1);
    }
    if (report.roomCreated) {
        Family removed(out, report, "duz_check_room_removed",
                       "Whether the server confirmed the removal of the check's room (1) or not.");
        removed.add({}, report.roomRemoved);
    }
    writeRelays(out, report);
    writeSteps(out, report);
    writeMedia(out, report);
    writePaths(out, report);
    writePorts(out, report);
    return (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QString PrometheusReport::labelValue(QString value) {
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('"'), QLatin1String("\\\""));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return value;
}
