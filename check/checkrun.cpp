#include "check/checkrun.h"

#include "check/conferencecheck.h"
#include "check/exporter.h"
#include "check/jsonreport.h"
#include "check/pluginoutput.h"
#include "check/portprobe.h"
#include "check/prometheusreport.h"
#include "check/reportfile.h"
#include "check/stopsignals.h"
#include "check/verdict.h"
#include "common/appsettings.h"
#include "common/credentialfile.h"
#include "common/portplan.h"
#include "lists/listfile.h"
#include "sdk/base/errorcodes.h"
#include "sdk/ice/icesettings.h"
#include "sdk/ice/turncredentialfile.h"
#include "sdk/signalling/serveraddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

void writeOut(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString listPath(const char* relative) {
    return QDir::current().absoluteFilePath(QString::fromLatin1(relative));
}

// How the client reaches a relay, as the reports' transport label says it.
QString transportName(IceServer::Transport transport) {
    const QString name = IceServer::transportName(transport);
    // The URL names none: the client tries UDP and TCP.
    return name.isEmpty() ? QStringLiteral("any") : name;
}

}  // namespace

CheckRun::CheckRun(QObject* parent) : QObject(parent) {
    hardDeadline_.setSingleShot(true);
    connect(&hardDeadline_, &QTimer::timeout, this, &CheckRun::onHardDeadline);
}

CheckRun::~CheckRun() = default;

QString CheckRun::defaultRunFolder() {
    QString here = QCoreApplication::applicationDirPath();
    // A build tree: the program sits in the run folder next to the window's program.
    if (QFileInfo(QDir(here).filePath(probeProgramPath())).isExecutable())
        return here;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/duz-checker");
}

QString CheckRun::hostOf(const QString& server) {
    // Read as the engine reads it; an address it refuses names no host.
    QUrl url;
    if (ServerAddress::parse(server.toStdString(), url) != 0)
        return QString();
    return url.host();
}

int CheckRun::exec(const QStringList& arguments) {
    report_.startedAt = QDateTime::currentDateTimeUtc();
    clock_.start();
    QString error;
    if (!options_.parse(arguments, error))
        return conclude(QStringLiteral("bad command line: ") + error);
    if (options_.showHelp || options_.showVersion) {
        // The monitoring-plugin convention: help and version are no check result.
        writeOut(stdout, (options_.showHelp ? CheckOptions::helpText()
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
    if (!prepare(error))
        return conclude(error);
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

bool CheckRun::prepare(QString& error) {
    const QString folder = options_.runFolder.isEmpty() ? defaultRunFolder() : options_.runFolder;
    // The window's files are relative to its run folder; a missing folder just means none.
    if (QFileInfo(folder).isDir())
        QDir::setCurrent(folder);
    else if (!options_.runFolder.isEmpty()) {
        error = QStringLiteral("the run folder %1 does not exist").arg(folder);
        return false;
    }
    if (!findServer(error) || !checkServerAddress(error) || !findCredential(error) ||
        !prepareRelay(error) || !options_.roomGrace(roomGraceSeconds_, error) ||
        !checkReportPaths(error))
        return false;
    if (options_.plan == 0 && options_.ports.isEmpty())
        return true;
    if (!checkProbeHosts(error))
        return false;
    probe_ = probeProgram();
    if (probe_.isEmpty()) {
        error = QStringLiteral("the port probe (nmap/nmap of the checker) was not found");
        return false;
    }
    return true;
}

// The server and the credential come from the command line, else from the window's lists, else
// from the settings' defaults when a list does not exist; a list that is there but cannot be
// used stops the check, since falling back would check something nobody chose.
bool CheckRun::findServer(QString& error) {
    if (!options_.server.isEmpty()) {
        report_.server = options_.server;
        say(QStringLiteral("server %1, given with --server").arg(report_.server));
        return true;
    }
    ListFile list(listPath(serverListPath), ListFile::NewEntries::First);
    switch (list.read()) {
        case ListFile::State::Missing:
            // As the window starts: no list yet means the default server.
            report_.server = AppSettings::defaultServerAddress();
            say(QStringLiteral("server %1, the settings' default: %2 does not exist")
                    .arg(report_.server, list.filePath()));
            return true;
        case ListFile::State::Unusable:
            error = QStringLiteral("cannot use %1: %2; use --server ADDRESS")
                        .arg(list.filePath(), list.problem());
            return false;
        case ListFile::State::Read:
            break;
    }
    const int selected = list.selected();
    if (selected < 0 || list.entries().at(selected).trimmed().isEmpty()) {
        error = QStringLiteral("no server given and %1 marks none; use --server ADDRESS")
                    .arg(list.filePath());
        return false;
    }
    report_.server = list.entries().at(selected).trimmed();
    say(QStringLiteral("server %1, marked in %2").arg(report_.server, list.filePath()));
    return true;
}

bool CheckRun::findCredential(QString& error) {
    if (!options_.credentialFile.isEmpty()) {
        if (!CredentialFile::read(options_.credentialFile, credential_, error))
            return false;
        report_.credentialName = credential_.name;
        say(QStringLiteral("credential '%1', from --credential-file %2")
                .arg(credential_.name, options_.credentialFile));
        return true;
    }
    ListFile list(listPath(credentialsPath), ListFile::NewEntries::Last, isUsableCredentialValue);
    switch (list.read()) {
        case ListFile::State::Missing:
            return useDemoCredential(list.filePath(), error);
        case ListFile::State::Unusable:
            error = QStringLiteral("cannot use %1: %2; use --credential-file FILE")
                        .arg(list.filePath(), list.problem());
            return false;
        case ListFile::State::Read:
            break;
    }
    warnIfOpen(list);
    const std::vector<Credential> loaded = unpackCredentials(list.entries());
    const int selected = list.selected();
    if (selected < 0 || loaded[selected].accessKey.isEmpty() ||
        loaded[selected].secretKey.isEmpty()) {
        error = QStringLiteral(
                    "no credential given and %1 marks no complete one; use --credential-file")
                    .arg(list.filePath());
        return false;
    }
    credential_ = loaded[selected];
    report_.credentialName = credential_.name;
    say(QStringLiteral("credential '%1', marked in %2").arg(credential_.name, list.filePath()));
    return true;
}

bool CheckRun::prepareRelay(QString& error) {
    if (options_.turnUrls.isEmpty())
        return true;
    if (!TurnCredentialFile::read(options_.turnCredentialFile, turnCredentials_, error))
        return false;
    for (const QString& url : options_.turnUrls) {
        IceServer server;
        QString why;
        if (!IceServer::parse(url, server, why)) {  // checked with the options already
            error = QStringLiteral("--turn: ") + why;
            return false;
        }
        turnServers_.push_back(server);
    }
    IceSettings settings;
    const int code = IceSettings::make(iceServersFor(-1), settings);
    if (code != 0) {
        error = QStringLiteral("the STUN and TURN settings cannot be used: %1")
                    .arg(QString::fromStdString(ErrorCodes::errorMessage(code)));
        return false;
    }
    QStringList urls;
    for (const IceServer& server : turnServers_)
        urls << server.toString();
    if (!options_.stunUrl.isEmpty())
        urls << options_.stunUrl;
    report_.iceServers =
        urls.join(QStringLiteral(", ")) +
        (turnCredentials_.usesSharedSecret() ? QStringLiteral(" (shared secret)")
                                             : QStringLiteral(" (fixed login)")) +
        (options_.eachRelay ? QStringLiteral(", each relay alone, relay only")
                            : (options_.relayOnly ? QStringLiteral(", relay only") : QString()));
    say(QStringLiteral("relay settings: %1, login from %2")
            .arg(report_.iceServers, options_.turnCredentialFile));
    return true;
}

// The login goes to the engine as a user name and password: for a shared secret, a time-limited
// pair made from it now, so that the secret itself never leaves this function's caller.
brix::duz::IceServers CheckRun::iceServersFor(int only) const {
    brix::duz::IceServers servers;
    for (int i = 0; i < int(turnServers_.size()); ++i)
        if (only < 0 || only == i)
            servers.urls.push_back(turnServers_[size_t(i)].toString().toStdString());
    if (only < 0 && !options_.stunUrl.isEmpty())
        servers.urls.push_back(options_.stunUrl.toStdString());
    if (!turnServers_.empty()) {
        const TurnCredentials::Login login = turnCredentials_.login();
        servers.username = login.username.toStdString();
        servers.password = login.password.toStdString();
    }
    servers.relayOnly = only >= 0 || options_.relayOnly;
    return servers;
}

// An address the engine would refuse is a mistake of configuration, not a broken service.
bool CheckRun::checkServerAddress(QString& error) const {
    QUrl url;
    const int code = ServerAddress::parse(report_.server.toStdString(), url);
    if (code == 0)
        return true;
    error = QStringLiteral("the server address %1 cannot be used: %2")
                .arg(report_.server,
                     QString::fromStdString(brix::duz::IVEDOdivir::getErrorMessage(code)));
    return false;
}

// As the window starts: no credential list yet means the settings' demo credential.
bool CheckRun::useDemoCredential(const QString& listPath, QString& error) {
    if (!AppSettings::demoCredential(credential_)) {
        error = QStringLiteral(
            "no credential: give --credential-file FILE (one line name.accessKey.secretKey)");
        return false;
    }
    report_.credentialName = credential_.name;
    say(QStringLiteral("credential '%1', the settings' default: %2 does not exist")
            .arg(credential_.name, listPath));
    return true;
}

// The window's credential list holds secret keys; it is used all the same, as the window uses
// it, but the warning goes out whatever -q says.
void CheckRun::warnIfOpen(const ListFile& list) const {
    if ((list.permissions() & 077) == 0)
        return;
    writeOut(stderr, QStringLiteral("duz-check: warning: %1 holds secret keys but other users may "
                                    "read or change it (permissions %2); chmod 600 %1\n")
                         .arg(list.filePath(),
                              QString::number(list.permissions(), 8).rightJustified(4, '0'))
                         .toUtf8());
}

// The files this run reads or writes besides one of its reports (the JSON report unless
// `prometheus`): no report may go over one of them.
QVector<ReportFile::RunFile> CheckRun::otherFiles(bool prometheus) const {
    QVector<ReportFile::RunFile> files{
        {QStringLiteral("the credential file"), options_.credentialFile},
        {QStringLiteral("the TURN credential file"), options_.turnCredentialFile},
        {QStringLiteral("the server list"), listPath(serverListPath)},
        {QStringLiteral("the credential list"), listPath(credentialsPath)},
        {QStringLiteral("the settings file"), AppSettings::filePath()},
        {QStringLiteral("the port probe"), probeProgram()}};
    if (prometheus && options_.jsonPath != QLatin1String("-"))
        files.push_back({QStringLiteral("the JSON report"), options_.jsonPath});
    if (!prometheus)
        files.push_back({QStringLiteral("the Prometheus file"), options_.prometheusPath});
    return files;
}

// The report files asked for: the JSON report (unless it goes to standard output), then the
// Prometheus file.
QVector<CheckRun::ReportPath> CheckRun::reportPaths() const {
    QVector<ReportPath> paths;
    if (!options_.jsonPath.isEmpty() && options_.jsonPath != QLatin1String("-"))
        paths.push_back({options_.jsonPath, false});
    if (!options_.prometheusPath.isEmpty())
        paths.push_back({options_.prometheusPath, true});
    return paths;
}

// Refused before the check runs, so that a long check is not spent on reports that cannot be
// written; the same is checked again when they are written.
bool CheckRun::checkReportPaths(QString& error) const {
    const QVector<ReportPath> reports = reportPaths();
    if (reports.size() == 2 && ReportFile::sameFile(reports[0].path, reports[1].path)) {
        error =
            QStringLiteral("--json and --prometheus name the same file %1").arg(reports[0].path);
        return false;
    }
    for (const ReportPath& report : reports) {
        const QString refusal = ReportFile::refusal(report.path, otherFiles(report.prometheus));
        if (!refusal.isEmpty()) {
            error = QStringLiteral("cannot write %1: %2").arg(report.path, refusal);
            return false;
        }
    }
    return true;
}

// Writes the report files; the first failure, or an empty string.
QString CheckRun::writeReports() const {
    QString failure;
    for (const ReportPath& report : reportPaths()) {
        const QByteArray bytes =
            report.prometheus ? PrometheusReport::text(report_) : JsonReport::document(report_);
        QString error;
        if (!ReportFile::write(report.path, bytes, otherFiles(report.prometheus), error) &&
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

QString CheckRun::probeProgram() const {
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates{QDir::current().absoluteFilePath(probeProgramPath()),
                                 here.filePath(probeProgramPath()),
                                 here.filePath(QStringLiteral(DUZ_BIN_TO_PROBE))};
    for (const QString& path : candidates)
        if (QFileInfo(path).isExecutable() && QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return QString();
}

bool CheckRun::checkProbeHosts(QString& error) const {
    bool serverHostProbed = options_.plan != 0;
    for (const PortTarget& target : options_.ports)
        serverHostProbed = serverHostProbed || target.host.isEmpty();
    const QString host = hostOf(report_.server);
    if (!serverHostProbed || isProbeHost(host))
        return true;
    error = QStringLiteral(
                "cannot probe the ports of the server %1: its address names no host, or one "
                "that starts with '-' (which the probe would read as an option)")
                .arg(report_.server);
    return false;
}

void CheckRun::start() {
    const qint64 limit = qint64(options_.timeoutSeconds) * 1000;
    const qint64 stepsDeadline = CheckOptions::stepsDeadlineMs(options_.timeoutSeconds);
    hardDeadline_.start(int(limit));
    say(QStringLiteral("checking %1 as '%2' (media %3 s, time limit %4 s)")
            .arg(report_.server, report_.credentialName)
            .arg(options_.mediaSeconds)
            .arg(options_.timeoutSeconds));

    const QString host = hostOf(report_.server);
    QVector<PortTarget> targets;
    if (options_.plan != 0)
        targets = PortProbe::planTargets(options_.plan, host, options_.turnUrls);
    for (PortTarget target : options_.ports) {
        if (target.host.isEmpty())
            target.host = host;
        targets.push_back(target);
    }
    ports_ = std::make_unique<PortProbe>(report_);
    connect(ports_.get(), &PortProbe::progress, this, &CheckRun::say);
    connect(ports_.get(), &PortProbe::finished, this, [this] {
        portsDone_ = true;
        onPartFinished();
    });
    ports_->start(probe_, targets, int(stepsDeadline - clock_.elapsed()));

    startConference(stepsDeadline, limit);
}

void CheckRun::startConference(qint64 stepsDeadline, qint64 limit) {
    if (options_.eachRelay) {
        startRelayCall(0);
        return;
    }
    conference_ = std::make_unique<ConferenceCheck>(report_, clock_);
    connect(conference_.get(), &ConferenceCheck::progress, this, &CheckRun::say);
    connect(conference_.get(), &ConferenceCheck::finished, this, [this] {
        conferenceDone_ = true;
        onPartFinished();
    });
    if (!turnServers_.empty())
        conference_->useIceServers(iceServersFor(-1));
    conference_->setRoomGraceSeconds(roomGraceSeconds_);
    conference_->start(report_.server, credential_, options_.mediaSeconds, stepsDeadline, limit);
}

// The calls share the time limit: each gets an equal part of what is left when it starts, so
// that time a quick call leaves unused goes to the calls after it.
void CheckRun::startRelayCall(int index) {
    const qint64 now = clock_.elapsed();
    const qint64 limit = qint64(options_.timeoutSeconds) * 1000;
    const qint64 share = (limit - now) / (int(turnServers_.size()) - index);
    relayIndex_ = index;
    relayRecorded_ = false;
    conference_.reset();
    callReport_ = CheckReport();
    callReport_.server = report_.server;
    callReport_.labels = report_.labels;
    callReport_.credentialName = report_.credentialName;
    callReport_.mediaSeconds = report_.mediaSeconds;
    callReport_.thresholds = report_.thresholds;
    const IceServer& relay = turnServers_[size_t(index)];
    say(QStringLiteral("call %1 of %2 through %3 alone, relay only (%4 s of the time limit)")
            .arg(index + 1)
            .arg(turnServers_.size())
            .arg(relay.toString(), QString::number(share / 1000.0, 'f', 1)));
    conference_ = std::make_unique<ConferenceCheck>(callReport_, clock_);
    connect(conference_.get(), &ConferenceCheck::progress, this, &CheckRun::say);
    // The next call starts once this one's finished() has returned: the check is deleted then.
    connect(conference_.get(), &ConferenceCheck::finished, this, &CheckRun::onRelayCallFinished,
            Qt::QueuedConnection);
    conference_->useIceServers(iceServersFor(index));
    conference_->setRoomGraceSeconds(roomGraceSeconds_);
    conference_->start(report_.server, credential_, options_.mediaSeconds,
                       now + CheckOptions::stepsShareMs(share), now + share);
}

void CheckRun::onRelayCallFinished() {
    if (relayRecorded_)
        return;
    recordRelayCall(conference_->failure());
    const int next = relayIndex_ + 1;
    if (next < int(turnServers_.size()) && stoppedBy_.isEmpty()) {
        startRelayCall(next);
        return;
    }
    if (!stoppedBy_.isEmpty())
        recordCallsNotRun(QStringLiteral("not run: the check was stopped"));
    conferenceDone_ = true;
    onPartFinished();
}

void CheckRun::recordRelayCall(const QString& failure) {
    if (relayIndex_ < 0 || relayRecorded_)
        return;
    relayRecorded_ = true;
    Verdict::decide(callReport_, failure);
    const IceServer& relay = turnServers_[size_t(relayIndex_)];
    RelayCall call;
    call.url = relay.toString();
    call.transport = transportName(relay.transport());
    call.status = callReport_.status;
    call.failureReason = callReport_.failureReason;
    if (!stoppedBy_.isEmpty()) {
        // Cut short from outside: nothing is known about this relay.
        call.status = CheckStatus::Unknown;
        call.failureReason = QStringLiteral("stopped");
    }
    call.relayReason = callReport_.relayReason;
    // The relay's reason stands beside the call's name in the run's line already.
    call.summary = call.relayReason.isEmpty() ? callReport_.summary : failure;
    call.steps = callReport_.steps;
    call.media = callReport_.media;
    call.roomCreated = callReport_.roomCreated;
    call.roomId = callReport_.roomId;
    call.roomRemoved = callReport_.roomRemoved;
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
    for (int i = report_.relays.size(); i < int(turnServers_.size()); ++i) {
        RelayCall call;
        call.url = turnServers_[size_t(i)].toString();
        call.transport = transportName(turnServers_[size_t(i)].transport());
        call.status = CheckStatus::Unknown;
        call.failureReason = QStringLiteral("not_run");
        call.summary = why;
        report_.relays.push_back(call);
    }
}

void CheckRun::onPartFinished() {
    if (!portsDone_ || !conferenceDone_)
        return;
    exitCode_ = conclude(options_.eachRelay ? QString() : conference_->failure());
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
    const QString late =
        QStringLiteral("the check did not finish within %1 s").arg(options_.timeoutSeconds);
    const QString failure = conference_ && conference_->failed() ? conference_->failure() : late;
    if (options_.eachRelay) {
        // The call under way keeps its own failure; the run's is that it ran out of time.
        recordRelayCall(failure);
        recordCallsNotRun(QStringLiteral("not run: no time was left"));
        report_.failureReason = QStringLiteral("timeout");
        exitCode_ = conclude(late);
        QCoreApplication::exit(exitCode_);
        return;
    }
    if (report_.failureReason.isEmpty())
        report_.failureReason = QStringLiteral("timeout");
    exitCode_ = conclude(failure);
    QCoreApplication::exit(exitCode_);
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
