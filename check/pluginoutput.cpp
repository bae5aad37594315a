#include "check/pluginoutput.h"

#include "check/verdict.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString number(double value, int decimals = 3) {
    QString text = QString::number(value, 'f', decimals);
    // Trailing zeros carry nothing; "0.500" reads as "0.5".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// The status text may hold anything a server or a probe said; '|' would start the
// performance data and a line break would end the status line.
QString plain(QString text) {
    text.replace(QLatin1Char('|'), QLatin1Char('/'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return PluginOutput::printable(text);
}

// A line after the status line: Nagios reads performance data after a '|' on any line.
QString detailLine(const QString& text) {
    QString line = PluginOutput::printable(text);
    line.replace(QLatin1Char('|'), QLatin1Char('/'));
    return line;
}

bool isControl(QChar c) {
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029;
}

QString escaped(QChar c) {
    switch (c.unicode()) {
        case '\n':
            return QStringLiteral("\\n");
        case '\r':
            return QStringLiteral("\\r");
        case '\t':
            return QStringLiteral("\\t");
        default:
            break;
    }
    if (c.unicode() < 0x100)
        return QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
}

QString stepLine(const StepResult& s) {
    switch (s.state) {
        case StepResult::State::Ok:
            return QStringLiteral("%1: ok in %2 s").arg(s.title, number(s.seconds()));
        case StepResult::State::Failed:
            return QStringLiteral("%1: FAILED after %2 s: %3")
                .arg(s.title, number(s.seconds()), plain(s.detail));
        case StepResult::State::Running:
        case StepResult::State::NotRun:
            break;
    }
    return QStringLiteral("%1: not run").arg(s.title);
}

// ", path relay-udp" or ", path relay-udp (sent) / direct (received)"; empty when not reported.
QString pathText(const DirectionFigures& d) {
    if (d.sendPath.isEmpty() && d.receivePath.isEmpty())
        return QString();
    const QString sent = d.sendPath.isEmpty() ? QStringLiteral("unknown") : d.sendPath;
    const QString received = d.receivePath.isEmpty() ? QStringLiteral("unknown") : d.receivePath;
    return sent == received
               ? QStringLiteral(", path ") + sent
               : QStringLiteral(", path %1 (sent) / %2 (received)").arg(sent, received);
}

QString mediaLine(const DirectionFigures& d) {
    if (!d.sampled)
        return QStringLiteral("video user %1 -> user %2: not measured%3")
            .arg(d.fromUser())
            .arg(d.toUser())
            .arg(pathText(d));
    const QString rtt =
        d.rttMs >= 0 ? number(d.rttMs, 1) + QStringLiteral(" ms") : QStringLiteral("n/a");
    const QString jitter =
        d.jitterMs >= 0 ? number(d.jitterMs, 1) + QStringLiteral(" ms") : QStringLiteral("n/a");
    return QStringLiteral(
               "video user %1 -> user %2: %3x%4, first frame %5 s, %6 frames in %7 s (%8 fps), "
               "%9 kbit/s, loss %10 % (%11 of %12 packets), jitter %13, RTT %14, "
               "audio %15 packets (loss %16 %), picture %17%18")
        .arg(d.fromUser())
        .arg(d.toUser())
        .arg(d.width)
        .arg(d.height)
        .arg(number(d.firstFrameSeconds))
        .arg(d.framesDecoded)
        .arg(number(d.spanSeconds, 2), number(d.framesPerSecond, 1), number(d.bitrateKbps, 0),
             number(d.lossPercent, 2))
        .arg(d.packetsLost)
        .arg(d.packetsLost + d.packetsReceived)
        .arg(jitter, rtt)
        .arg(d.audioPackets)
        .arg(number(d.audioLossPercent, 2), d.picture(), pathText(d));
}

// The label of a relay call in the performance data: "relay_udp", or the URL's characters
// that a label may hold where two calls share a transport.
QString relayPerfLabel(const CheckReport& report, const CallResult& call) {
    QString name = Verdict::relayName(report, call).toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return QStringLiteral("relay_") + name;
}

// Each call's steps and media; a relay call's under a line of its own.
void callLines(const CheckReport& report, QStringList& lines) {
    for (const CallResult* call : report.calls()) {
        const QString indent = call->url.isEmpty() ? QString() : QStringLiteral("  ");
        if (!call->url.isEmpty())
            lines << QStringLiteral("TURN %1 (%2): %3%4 - %5")
                         .arg(Verdict::relayName(report, *call), call->url,
                              statusName(call->status),
                              call->relayReason().isEmpty()
                                  ? QString()
                                  : QStringLiteral(", ") + call->relayReason(),
                              plain(call->summary));
        for (const StepResult& s : call->steps)
            lines << indent + stepLine(s);
        for (const DirectionFigures& d : call->media)
            lines << indent + mediaLine(d);
    }
}

}  // namespace

QString PluginOutput::perf(const QString& label, double value, const QString& unit,
                           const QString& warn, const QString& crit, const QString& min,
                           const QString& max) {
    // Six decimals: sub-millisecond jitter in seconds must not round to 0.
    QString text = QStringLiteral("'%1'=%2%3;%4;%5;%6;%7")
                       .arg(label, number(value, 6), unit, warn, crit, min, max);
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

QString PluginOutput::performanceData(const CheckReport& report) {
    const Thresholds& t = report.thresholds;
    QStringList data;
    data << perf(QStringLiteral("time"), report.durationSeconds, QStringLiteral("s"));
    for (const CallResult& call : report.relays)
        if (call.status != CheckStatus::Unknown)
            data << perf(relayPerfLabel(report, call), call.passed() ? 1 : 0, QString(), QString(),
                         QStringLiteral("1:"), QStringLiteral("0"), QStringLiteral("1"));
    for (const StepResult& s : report.steps) {
        if (s.state != StepResult::State::Ok || s.name.startsWith(QLatin1String("first_frame_")))
            continue;
        data << perf(s.name, s.seconds(), QStringLiteral("s"));
    }
    for (const DirectionFigures& d : report.media) {
        if (d.firstFrameSeconds >= 0)
            data << perf(QStringLiteral("first_frame_") + d.direction, d.firstFrameSeconds,
                         QStringLiteral("s"), number(t.firstFrameWarningSeconds),
                         number(t.firstFrameCriticalSeconds));
        if (!d.sampled)
            continue;
        data << perf(QStringLiteral("fps_") + d.direction, d.framesPerSecond, QString(),
                     t.fpsWarning.text(), t.fpsCritical.text());
        data << perf(QStringLiteral("loss_") + d.direction, d.lossPercent, QStringLiteral("%"),
                     number(t.lossWarningPercent), number(t.lossCriticalPercent),
                     QStringLiteral("0"), QStringLiteral("100"));
        data << perf(QStringLiteral("kbps_") + d.direction, d.bitrateKbps, QString());
        if (d.jitterMs >= 0)
            data << perf(QStringLiteral("jitter_") + d.direction, d.jitterMs / 1000,
                         QStringLiteral("s"));
        if (d.rttMs >= 0)
            data << perf(QStringLiteral("rtt_") + d.direction, d.rttMs / 1000, QStringLiteral("s"));
        data << perf(QStringLiteral("audio_packets_") + d.direction, double(d.audioPackets),
                     QString());
    }
    if (!report.ports.isEmpty()) {
        int unexpected = 0;
        for (const PortResult& p : report.ports)
            unexpected += p.asExpected ? 0 : 1;
        data << perf(QStringLiteral("ports_unexpected"), unexpected, QString());
    }
    return data.join(QLatin1Char(' '));
}

QString PluginOutput::statusLine(const CheckReport& report) {
    return QStringLiteral("DUZ %1 - %2 | %3")
        .arg(statusName(report.status), plain(report.summary), performanceData(report));
}

QString PluginOutput::printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += isControl(c) ? escaped(c) : QString(c);
    return out;
}

QString PluginOutput::details(const CheckReport& report) {
    QStringList lines;
    if (!report.server.isEmpty())
        lines << QStringLiteral("server: ") + report.server;
    if (!report.iceServers.isEmpty())
        lines << QStringLiteral("relay settings: ") + report.iceServers;
    if (!report.relayReason().isEmpty())
        lines << QStringLiteral("relay failed: ") + report.relayReason();
    if (!report.earlierRooms.isEmpty())
        lines << plain(report.earlierRooms);
    if (report.roomCreated && !report.roomRemoved) {
        const StepResult* removal = report.step(QStringLiteral("remove_room"));
        lines << QStringLiteral("WARNING: room %1 may be left on the server: %2")
                     .arg(report.roomId, plain(removal ? removal->detail : QString()));
    }
    callLines(report, lines);
    for (const PortResult& p : report.ports)
        lines << QStringLiteral("port %1:%2/%3 (%4): %5, expected %6%7")
                     .arg(p.host)
                     .arg(p.port)
                     .arg(p.protocol, p.source, plain(p.state), p.expected,
                          p.asExpected ? QString() : QStringLiteral(" - UNEXPECTED"));
    for (QString& line : lines)
        line = detailLine(line);
    return lines.join(QLatin1Char('\n'));
}
