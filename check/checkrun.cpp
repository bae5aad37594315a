#include "check/checkrun.h"

#include "check/conferencecheck.h"
#include "check/exporter.h"
#include "check/jsonreport.h"
#include "check/optiontable.h"
#include "check/pluginoutput.h"
#include "check/portprobe.h"
#include "check/prometheusreport.h"
#include "check/reportfile.h"
#include "check/stopsignals.h"
#include "check/verdict.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void writeOut(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// How the client reaches a relay, as the reports' transport label says it.
QString transportName(IceServer::Transport transport) {
    const QString name = IceServer::transportName(transport);
    // The URL names none: the client tries UDP and TCP.
    return name.isEmpty() ? QStringLiteral("any") : name;
}

}  // namespace

CheckRun::CheckRun(QObject* parent)
    : QObject(parent), setup_(options_, report_, [this](const QString& line) { say(line); }) {
    hardDeadline_.setSingleShot(true);
    connect(&hardDeadline_, &QTimer::timeout, this, &CheckRun::onHardDeadline);
}

CheckRun::~CheckRun() = default;

int CheckRun::exec(const QStringList& arguments) {
    report_.startedAt = QDateTime::currentDateTimeUtc();
    clock_.start();
    QString error;
    if (!options_.parse(arguments, error)) {
        advance(Event::SetupFailed, QStringLiteral("bad command line: ") + error);
        return exitCode_;
    }
    if (options_.showHelp || options_.showVersion) {
        // The monitoring-plugin convention: help and version are no check result.
        writeOut(stdout, (options_.showHelp ? OptionTable::helpText()
                                            : QStringLiteral("duz-check " DUZ_VERSION "\n"))
                             .toUtf8());
        return int(CheckStatus::Unknown);
    }
    if (!options_.listenAddress.isEmpty())
        return runExporter();
    report_.mediaSeconds = options_.mediaSeconds;
    report_.thresholds = options_.thresholds;
    report_.portMismatchStatus = options_.portMismatch;
    report_.labels = options_.labels;
    if (!setup_.prepare(error)) {
        advance(Event::SetupFailed, error);
        return exitCode_;
    }
    stopSignals_ = std::make_unique<StopSignals>();
    connect(stopSignals_.get(), &StopSignals::stopRequested, this, &CheckRun::onStopRequested);
    start();
    QCoreApplication::exec();
    return exitCode_;
}

int CheckRun::runExporter() {
    ExporterConfig config;
    QString error;
    QTemporaryDir folder;
    if (!folder.isValid())
        error =
            QStringLiteral("cannot make a private temporary folder: %1").arg(folder.errorString());
    else if (config.load(options_.configFile, error)) {
        Exporter exporter(config, QCoreApplication::applicationFilePath(), folder.path());
        if (exporter.listen(options_.listenAddress, error)) {
            writeOut(stderr, QStringLiteral("duz-check: exporter listening on %1 with %2\n")
                                 .arg(options_.listenAddress, options_.configFile)
                                 .toUtf8());
            stopSignals_ = std::make_unique<StopSignals>();
            connect(stopSignals_.get(), &StopSignals::stopRequested, this,
                    [] { QCoreApplication::exit(0); });
            // Probes under way finish (and remove their rooms) before the exporter is gone.
            return QCoreApplication::exec();
        }
    }
    writeOut(stderr,
             (QStringLiteral("duz-check: ") + PluginOutput::printable(error) + QLatin1Char('\n'))
                 .toUtf8());
    return int(CheckStatus::Unknown);
}

// Writes the report files; the first failure, or an empty string.
QString CheckRun::writeReports() const {
    QString failure;
    for (const CheckSetup::ReportPath& report : setup_.reportPaths()) {
        const QByteArray bytes =
            report.prometheus ? PrometheusReport::text(report_) : JsonReport::document(report_);
        QString error;
        if (!ReportFile::write(report.path, bytes, setup_.otherFiles(report.prometheus), error) &&
            failure.isEmpty())
            failure = error;
    }
    return failure;
}

// A report that could not be written makes the run UNKNOWN: a monitoring system reading the
// old file would otherwise take a stale result for this one.
void CheckRun::reportUnwritten(const QString& failure) {
    if (conference_)
        report_.summary = QStringLiteral("%1 (the check itself: %2 - %3)")
                              .arg(failure, statusName(report_.status), report_.summary);
    else if (!report_.summary.contains(failure))
        report_.summary += QStringLiteral("; ") + failure;
    report_.status = CheckStatus::Unknown;
}

void CheckRun::start() {
    const qint64 limit = qint64(options_.timeoutSeconds) * 1000;
    const qint64 stepsDeadline = CheckOptions::stepsDeadlineMs(options_.timeoutSeconds);
    advance(Event::Started);
    hardDeadline_.start(int(limit));
    say(QStringLiteral("checking %1 as '%2' (media %3 s, time limit %4 s)")
            .arg(report_.server, report_.credentialName)
            .arg(options_.mediaSeconds)
            .arg(options_.timeoutSeconds));

    const QString host = setup_.serverHost();
    QVector<PortTarget> targets;
    if (options_.plan != 0)
        targets = PortProbe::planTargets(options_.plan, host, options_.turnUrls());
    for (PortTarget target : options_.ports) {
        if (target.host.isEmpty())
            target.host = host;
        targets.push_back(target);
    }
    ports_ = std::make_unique<PortProbe>(report_);
    connect(ports_.get(), &PortProbe::progress, this, &CheckRun::say);
    connect(ports_.get(), &PortProbe::finished, this, [this] { advance(Event::PortsFinished); });
    ports_->start(setup_.probe(), targets, int(stepsDeadline - clock_.elapsed()));

    startConference(stepsDeadline, limit);
}

void CheckRun::startConference(qint64 stepsDeadline, qint64 limit) {
    if (options_.eachRelay) {
        startRelayCall(0);
        return;
    }
    conference_ = std::make_unique<ConferenceCheck>(report_, clock_);
    connect(conference_.get(), &ConferenceCheck::progress, this, &CheckRun::say);
    connect(conference_.get(), &ConferenceCheck::finished, this,
            [this] { advance(Event::ConferenceFinished); });
    if (!options_.turnServers.empty())
        conference_->useIceServers(setup_.iceServersFor(-1));
    conference_->setRoomGraceSeconds(setup_.roomGraceSeconds());
    conference_->start(report_.server, setup_.credential(), options_.mediaSeconds, stepsDeadline,
                       limit);
}

// The calls share the time limit: each gets an equal part of what is left when it starts, so
// that time a quick call leaves unused goes to the calls after it.
void CheckRun::startRelayCall(int index) {
    const qint64 now = clock_.elapsed();
    const qint64 limit = qint64(options_.timeoutSeconds) * 1000;
    const qint64 share = (limit - now) / (int(options_.turnServers.size()) - index);
    relayIndex_ = index;
    conference_.reset();
    callReport_ = CheckReport();
    callReport_.server = report_.server;
    callReport_.labels = report_.labels;
    callReport_.credentialName = report_.credentialName;
    callReport_.mediaSeconds = report_.mediaSeconds;
    callReport_.thresholds = report_.thresholds;
    const IceServer& relay = options_.turnServers[size_t(index)];
    say(QStringLiteral("call %1 of %2 through %3 alone, relay only (%4 s of the time limit)")
            .arg(index + 1)
            .arg(options_.turnServers.size())
            .arg(relay.toString(), QString::number(share / 1000.0, 'f', 1)));
    conference_ = std::make_unique<ConferenceCheck>(callReport_, clock_);
    connect(conference_.get(), &ConferenceCheck::progress, this, &CheckRun::say);
    // The next call starts once this one's finished() has returned: the check is deleted then.
    connect(conference_.get(), &ConferenceCheck::finished, this, &CheckRun::onRelayCallFinished,
            Qt::QueuedConnection);
    conference_->useIceServers(setup_.iceServersFor(index));
    conference_->setRoomGraceSeconds(setup_.roomGraceSeconds());
    conference_->start(report_.server, setup_.credential(), options_.mediaSeconds,
                       now + CheckOptions::stepsShareMs(share), now + share);
}

bool CheckRun::relayCallRecorded() const {
    return report_.relays.size() > relayIndex_;
}

void CheckRun::onRelayCallFinished() {
    if (stage_ == Stage::Done || relayCallRecorded())
        return;
    recordRelayCall(conference_->failure());
    const int next = relayIndex_ + 1;
    if (next < int(options_.turnServers.size()) && stoppedBy_.isEmpty()) {
        startRelayCall(next);
        return;
    }
    if (!stoppedBy_.isEmpty())
        recordCallsNotRun(QStringLiteral("not run: the check was stopped"));
    advance(Event::ConferenceFinished);
}

void CheckRun::recordRelayCall(const QString& failure) {
    if (!options_.eachRelay || !conference_ || relayCallRecorded())
        return;
    Verdict::decide(callReport_, failure);
    const IceServer& relay = options_.turnServers[size_t(relayIndex_)];
    CallResult call = callReport_;  // the call's own result
    call.url = relay.toString();
    call.transport = transportName(relay.transport());
    if (!stoppedBy_.isEmpty()) {
        // Cut short from outside: nothing is known about this relay.
        call.status = CheckStatus::Unknown;
        call.failureReason = QStringLiteral("stopped");
    }
    // The relay's reason stands beside the call's name in the run's line already.
    call.summary = call.relayCode == 0 ? callReport_.summary : failure;
    const StepResult* first = callReport_.steps.isEmpty() ? nullptr : &callReport_.steps.first();
    call.durationSeconds =
        first && first->startMs >= 0 ? (clock_.elapsed() - first->startMs) / 1000.0 : 0;
    report_.relays.push_back(call);
    if (report_.earlierRooms.isEmpty())
        report_.earlierRooms = callReport_.earlierRooms;
    // The run's room figures: any call's room that may be left makes the run's.
    if (call.roomCreated && (!report_.roomCreated || report_.roomRemoved)) {
        report_.roomCreated = true;
        report_.roomId = call.roomId;
        report_.roomRemoved = call.roomRemoved;
    }
    say(QStringLiteral("relay %1: %2").arg(call.url, statusName(call.status)));
}

void CheckRun::recordCallsNotRun(const QString& why) {
    for (int i = report_.relays.size(); i < int(options_.turnServers.size()); ++i) {
        CallResult call;
        call.url = options_.turnServers[size_t(i)].toString();
        call.transport = transportName(options_.turnServers[size_t(i)].transport());
        call.status = CheckStatus::Unknown;
        call.failureReason = QStringLiteral("not_run");
        call.summary = why;
        report_.relays.push_back(call);
    }
}

// The run's one transition function: the two parts finish in any order, the hard deadline may
// cut them short, and whichever way the run ends it is concluded here, once.
void CheckRun::advance(Event event, const QString& failure) {
    const Stage from = stage_;
    if (from == Stage::Done)
        return;
    Stage next = from;
    switch (event) {
        case Event::Started:
            next = from == Stage::Setup ? Stage::Running : from;
            break;
        case Event::SetupFailed:
        case Event::DeadlinePassed:
            next = Stage::Done;
            break;
        case Event::PortsFinished:
            next = from == Stage::AwaitingPorts ? Stage::Done : Stage::AwaitingConference;
            break;
        case Event::ConferenceFinished:
            next = from == Stage::AwaitingConference ? Stage::Done : Stage::AwaitingPorts;
            break;
    }
    stage_ = next;
    if (next != Stage::Done)
        return;
    QString why = failure;
    if (event == Event::DeadlinePassed)
        why = deadlineFailure();
    else if (event != Event::SetupFailed)
        why = options_.eachRelay ? QString() : conference_->failure();
    exitCode_ = conclude(why);
    if (from != Stage::Setup)
        QCoreApplication::exit(exitCode_);
}

void CheckRun::onStopRequested(const QString& signalName) {
    if (!stoppedBy_.isEmpty() || !conference_)
        return;
    stoppedBy_ = signalName;
    say(QStringLiteral("stopped by SIG%1: leaving and removing the room").arg(signalName));
    if (ports_)
        ports_->stop();
    conference_->abort(QStringLiteral("the check was stopped by SIG%1").arg(signalName));
}

void CheckRun::onHardDeadline() {
    advance(Event::DeadlinePassed);
}

// What the run says when its time ran out, the report made ready for it.
QString CheckRun::deadlineFailure() {
    QString late =
        QStringLiteral("the check did not finish within %1 s").arg(options_.timeoutSeconds);
    QString failure = conference_ && conference_->failed() ? conference_->failure() : late;
    if (options_.eachRelay) {
        // The call under way keeps its own failure; the run's is that it ran out of time.
        recordRelayCall(failure);
        recordCallsNotRun(QStringLiteral("not run: no time was left"));
        report_.failureReason = QStringLiteral("timeout");
        return late;
    }
    if (report_.failureReason.isEmpty())
        report_.failureReason = QStringLiteral("timeout");
    return failure;
}

int CheckRun::conclude(const QString& failure) {
    hardDeadline_.stop();
    report_.durationSeconds = clock_.elapsed() / 1000.0;
    if (!conference_) {
        // The check could not start: nothing about the service is known.
        report_.status = CheckStatus::Unknown;
        report_.summary = failure;
        report_.failureReason = QStringLiteral("configuration");
    } else if (options_.eachRelay) {
        Verdict::decideRelays(report_, failure);
    } else {
        Verdict::decide(report_, failure);
    }
    if (!stoppedBy_.isEmpty()) {
        // Cut short from outside: nothing is known about the service.
        report_.status = CheckStatus::Unknown;
        report_.summary =
            QStringLiteral("the check was stopped by SIG%1 before it finished").arg(stoppedBy_);
        report_.failureReason = QStringLiteral("stopped");
    }
    const QString unwritten = writeReports();
    if (!unwritten.isEmpty()) {
        reportUnwritten(unwritten);
        writeReports();  // the reports that can be written say UNKNOWN too
    }
    say(QStringLiteral("done: %1 in %2 s")
            .arg(statusName(report_.status), QString::number(report_.durationSeconds, 'f', 3)));
    QByteArray plugin = PluginOutput::statusLine(report_).toUtf8() + '\n';
    if (conference_)
        plugin += PluginOutput::details(report_).toUtf8() + '\n';
    const bool jsonToStdout = options_.jsonPath == QLatin1String("-");
    // Standard output carries one document: the JSON when asked for there, else the status.
    writeOut(jsonToStdout ? stderr : stdout, plugin);
    if (jsonToStdout)
        writeOut(stdout, JsonReport::document(report_));
    return int(report_.status);
}

void CheckRun::say(const QString& line) const {
    if (options_.quiet)
        return;
    writeOut(stderr, QStringLiteral("duz-check [%1 s] %2\n")
                         .arg(QString::number(clock_.elapsed() / 1000.0, 'f', 3),
                              PluginOutput::printable(line))
                         .toUtf8());
}
