#include "check/verdict.h"

#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString fromTo(const DirectionFigures& d) {
    return QStringLiteral("from user %1 at user %2").arg(d.fromUser()).arg(d.toUser());
}

QString figure(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

struct Finding {
    CheckStatus first;  // the status it calls for
    QString second;     // what it says
    QString tag;        // its short name for the reason label
    Finding(CheckStatus status, QString text, QString shortName)
        : first(status), second(std::move(text)), tag(std::move(shortName)) {}
};

struct Limits {
    double warning;
    double critical;
};

// A figure against its warning and critical limits. `text` takes the direction (%1), the figure
// as shown (%2), the limit passed, "critical" or "warning" (%3), and that limit (%4).
void judgeLimits(const QString& text, const QString& where, const QString& shown, double value,
                 Limits limits, const QString& tag, std::vector<Finding>& found) {
    if (value > limits.critical)
        found.emplace_back(CheckStatus::Critical,
                           text.arg(where, shown, QStringLiteral("critical")).arg(limits.critical),
                           tag);
    else if (value > limits.warning)
        found.emplace_back(CheckStatus::Warning,
                           text.arg(where, shown, QStringLiteral("warning")).arg(limits.warning),
                           tag);
}

// A figure against ranges in the plugin syntax; `text` as for judgeLimits, %4 being the range.
void judgeRange(const QString& text, const QString& where, const QString& shown, double value,
                const ThresholdRange& warning, const ThresholdRange& critical, const QString& tag,
                std::vector<Finding>& found) {
    if (critical.alerts(value))
        found.emplace_back(CheckStatus::Critical,
                           text.arg(where, shown, QStringLiteral("critical"), critical.text()),
                           tag);
    else if (warning.alerts(value))
        found.emplace_back(CheckStatus::Warning,
                           text.arg(where, shown, QStringLiteral("warning"), warning.text()), tag);
}

void judgeDirection(const CheckReport& report, const DirectionFigures& d,
                    std::vector<Finding>& found) {
    const Thresholds& t = report.thresholds;
    if (!d.sampled)
        return;
    if (d.framesDecoded == 0)
        found.emplace_back(
            CheckStatus::Critical,
            QStringLiteral("no video frame decoded %1 during sampling").arg(fromTo(d)),
            QStringLiteral("no_video"));
    else if (d.black)
        found.emplace_back(CheckStatus::Critical,
                           QStringLiteral("the video %1 is black (%2 of %3 sampled frames)")
                               .arg(fromTo(d))
                               .arg(d.blackSamples)
                               .arg(d.frameSamples),
                           QStringLiteral("video_black"));
    else if (d.frozen)
        found.emplace_back(
            CheckStatus::Critical,
            QStringLiteral("the video %1 is frozen: the picture did not change in %2 of %3 samples")
                .arg(fromTo(d))
                .arg(d.unchangedSamples)
                .arg(d.comparedSamples),
            QStringLiteral("video_frozen"));
    judgeLimits(QStringLiteral("first frame %1 took %2 s (%3 above %4 s)"), fromTo(d),
                figure(d.firstFrameSeconds, 2), d.firstFrameSeconds,
                {t.firstFrameWarningSeconds, t.firstFrameCriticalSeconds},
                QStringLiteral("first_frame_slow"), found);
    judgeLimits(QStringLiteral("video packet loss %1 is %2 % (%3 above %4 %)"), fromTo(d),
                figure(d.lossPercent, 1), d.lossPercent,
                {t.lossWarningPercent, t.lossCriticalPercent}, QStringLiteral("video_loss"), found);
    judgeRange(QStringLiteral("frame rate %1 is %2 fps (%3 threshold %4)"), fromTo(d),
               figure(d.framesPerSecond, 1), d.framesPerSecond, t.fpsWarning, t.fpsCritical,
               QStringLiteral("video_fps"), found);
    if (d.jitterMs >= 0)
        judgeRange(QStringLiteral("video jitter %1 is %2 ms (%3 threshold %4)"), fromTo(d),
                   figure(d.jitterMs, 2), d.jitterMs, t.jitterWarningMs, t.jitterCriticalMs,
                   QStringLiteral("video_jitter"), found);
    if (d.audioPackets == 0)
        found.emplace_back(
            CheckStatus::Warning,
            QStringLiteral("no audio packet arrived %1 during sampling").arg(fromTo(d)),
            QStringLiteral("no_audio"));
}

void judgePorts(const CheckReport& report, std::vector<Finding>& found) {
    QStringList unexpected;
    for (const PortResult& p : report.ports)
        if (!p.asExpected)
            unexpected << QStringLiteral("%1:%2/%3 is %4, expected %5")
                              .arg(p.host)
                              .arg(p.port)
                              .arg(p.protocol, p.state, p.expected);
    if (!unexpected.isEmpty() && report.portMismatchStatus != CheckStatus::Ok)
        found.emplace_back(report.portMismatchStatus,
                           QStringLiteral("ports: ") + unexpected.join(QStringLiteral(", ")),
                           QStringLiteral("ports"));
}

QString okSummary(const CheckReport& report) {
    QStringList parts;
    QStringList frames;
    QStringList fps;
    QStringList loss;
    for (const DirectionFigures& d : report.media) {
        frames << figure(d.firstFrameSeconds, 2);
        fps << figure(d.framesPerSecond, 1);
        loss << figure(d.lossPercent, 1);
    }
    // The line alone must say which server is fine when several are checked.
    parts << (report.server.isEmpty() ? QString() : report.server + QStringLiteral(": ")) +
                 QStringLiteral("video and audio flow both ways");
    const QString path = Verdict::pathSummary(report.media);
    if (!path.isEmpty())
        parts << QStringLiteral("path ") + path;
    parts << QStringLiteral("first frame %1 s").arg(frames.join(QLatin1Char('/')));
    parts << QStringLiteral("%1 fps").arg(fps.join(QLatin1Char('/')));
    parts << QStringLiteral("loss %1 %").arg(loss.join(QLatin1Char('/')));
    if (!report.ports.isEmpty()) {
        int expected = 0;
        for (const PortResult& p : report.ports)
            expected += p.asExpected ? 1 : 0;
        parts << QStringLiteral("ports %1/%2 as expected").arg(expected).arg(report.ports.size());
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QString statusName(CheckStatus status) {
    switch (status) {
        case CheckStatus::Ok:
            return QStringLiteral("OK");
        case CheckStatus::Warning:
            return QStringLiteral("WARNING");
        case CheckStatus::Critical:
            return QStringLiteral("CRITICAL");
        case CheckStatus::Unknown:
            break;
    }
    return QStringLiteral("UNKNOWN");
}

QStringList Verdict::problems(const CheckReport& report, CheckStatus& status, QString* tag) {
    std::vector<Finding> found;
    for (const DirectionFigures& d : report.media)
        judgeDirection(report, d, found);
    judgePorts(report, found);
    for (const StepResult& s : report.steps)
        if (s.name == QLatin1String("remove_room") && s.state == StepResult::State::Failed)
            found.emplace_back(
                CheckStatus::Warning,
                QStringLiteral("the test room may be left on the server: ") + s.detail,
                QStringLiteral("room_not_removed"));
    // Findings are warnings or critical, never unknown: the status values order them.
    std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
        return int(a.first) > int(b.first);
    });
    status = found.empty() ? CheckStatus::Ok : found.front().first;
    if (tag)
        *tag = found.empty() ? QString() : found.front().tag;
    QStringList texts;
    for (const Finding& f : found)
        texts << f.second;
    return texts;
}

void Verdict::decide(CheckReport& report, const QString& failure) {
    CheckStatus status = CheckStatus::Ok;
    QString tag;
    QStringList texts = problems(report, status, &tag);
    if (!failure.isEmpty()) {
        // The relay's reason leads, as the operator's first question is which part broke.
        texts.prepend(
            report.relayReason().isEmpty()
                ? failure
                : QStringLiteral("relay failed (%1): %2").arg(report.relayReason(), failure));
        status = CheckStatus::Critical;
        if (report.failureReason.isEmpty())
            report.failureReason = QStringLiteral("check_failed");
    } else {
        report.failureReason = tag;
    }
    report.status = status;
    report.summary = texts.isEmpty() ? okSummary(report) : texts.join(QStringLiteral("; "));
}

QString Verdict::pathSummary(const QVector<DirectionFigures>& media) {
    QStringList legs;
    for (const DirectionFigures& d : media)
        for (const QString& leg : {d.sendPath, d.receivePath})
            legs << (leg.isEmpty() ? QStringLiteral("unknown") : leg);
    legs.removeDuplicates();
    if (legs == QStringList{QStringLiteral("unknown")})
        return QString();
    if (legs.size() == 1)
        return legs.first();
    QStringList directions;
    for (const DirectionFigures& d : media)
        directions << QStringLiteral("%1 %2>%3")
                          .arg(d.direction,
                               d.sendPath.isEmpty() ? QStringLiteral("unknown") : d.sendPath,
                               d.receivePath.isEmpty() ? QStringLiteral("unknown") : d.receivePath);
    return directions.join(QLatin1Char(' '));
}

QString Verdict::relayName(const CheckReport& report, const CallResult& call) {
    int sameTransport = 0;
    for (const CallResult& other : report.relays)
        sameTransport += other.transport == call.transport ? 1 : 0;
    return sameTransport > 1 ? call.url : call.transport.toUpper();
}

QString Verdict::relayReasonTag(const CallResult& call) {
    if (!call.relayReason().isEmpty())
        return QString::fromStdString(ErrorCodes::relayLabel(call.relayCode));
    return call.failureReason.isEmpty() ? QStringLiteral("check_failed") : call.failureReason;
}

void Verdict::decideRelays(CheckReport& report, const QString& failure) {
    CheckStatus status = CheckStatus::Ok;
    QString tag;
    // Without steps or media of its own the report's problems are those of the ports.
    const QStringList portProblems = problems(report, status, &tag);
    QStringList parts;
    QString relayTag;
    bool anyFailed = false;
    for (const CallResult& call : report.relays) {
        const QString name = relayName(report, call);
        if (call.passed() && call.status == CheckStatus::Ok) {
            parts << name + QStringLiteral(" ok");
        } else if (call.passed()) {
            parts << QStringLiteral("%1 warning (%2)").arg(name, call.summary);
            if (int(status) < int(CheckStatus::Warning))
                status = CheckStatus::Warning;
            if (tag.isEmpty())
                tag = call.failureReason;
        } else {
            parts << QStringLiteral("%1 failed (%2)")
                         .arg(name, call.relayReason().isEmpty()
                                        ? call.summary
                                        : call.relayReason() + QStringLiteral(": ") + call.summary);
            anyFailed = true;
            if (relayTag.isEmpty())
                relayTag = QStringLiteral("relay_") + relayReasonTag(call);
        }
    }
    QStringList texts;
    if (!failure.isEmpty())
        texts << failure;
    texts << (report.server.isEmpty() ? QString() : report.server + QStringLiteral(": ")) +
                 QStringLiteral("TURN ") + parts.join(QStringLiteral(", "));
    texts << portProblems;
    if (!failure.isEmpty() || anyFailed) {
        status = CheckStatus::Critical;
        if (failure.isEmpty() || report.failureReason.isEmpty())
            tag = relayTag.isEmpty() ? QStringLiteral("check_failed") : relayTag;
        else
            tag = report.failureReason;  // what cut the run short
    }
    report.status = status;
    report.failureReason = tag;
    report.summary = texts.join(QStringLiteral("; "));
}
