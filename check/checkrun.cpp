#include "check/checkrun.h"

#include "app/appsettings.h"
#include "check/conferencecheck.h"
#include "check/credentialfile.h"
#include "check/jsonreport.h"
#include "check/pluginoutput.h"
#include "check/portprobe.h"
#include "check/prometheusreport.h"
#include "check/reportfile.h"
#include "check/stopsignals.h"
#include "check/verdict.h"
#include "lists/listfile.h"
#include "portcheck/portplan.h"
#include "sdk/serveraddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

const qint64 kCleanupReserveMaxMs = 5000;
const qint64 kCleanupReserveMinMs = 1000;

void writeOut(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString listPath(const char* relative) {
    return QDir::current().absoluteFilePath(QString::fromLatin1(relative));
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
    report_.mediaSeconds = options_.mediaSeconds;
    report_.thresholds = options_.thresholds;
    report_.portMismatchStatus = options_.portMismatch;
    if (!prepare(error))
        return conclude(error);
    stopSignals_ = std::make_unique<StopSignals>();
    connect(stopSignals_.get(), &StopSignals::stopRequested, this, &CheckRun::onStopRequested);
    start();
    QCoreApplication::exec();
    return exitCode_;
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
    if (!findServer(error) || !findCredential(error) || !checkReportPaths(error))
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
    const qint64 reserve = qBound(kCleanupReserveMinMs, limit / 5, kCleanupReserveMaxMs);
    const qint64 stepsDeadline = qMax<qint64>(limit - reserve, limit / 2);
    hardDeadline_.start(int(limit));
    say(QStringLiteral("checking %1 as '%2' (media %3 s, time limit %4 s)")
            .arg(report_.server, report_.credentialName)
            .arg(options_.mediaSeconds)
            .arg(options_.timeoutSeconds));

    const QString host = hostOf(report_.server);
    QVector<PortTarget> targets;
    if (options_.plan != 0)
        targets = PortProbe::planTargets(options_.plan, host);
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

    conference_ = std::make_unique<ConferenceCheck>(report_, clock_);
    connect(conference_.get(), &ConferenceCheck::progress, this, &CheckRun::say);
    connect(conference_.get(), &ConferenceCheck::finished, this, [this] {
        conferenceDone_ = true;
        onPartFinished();
    });
    conference_->start(report_.server, credential_, options_.mediaSeconds, stepsDeadline, limit);
}

void CheckRun::onPartFinished() {
    if (!portsDone_ || !conferenceDone_)
        return;
    exitCode_ = conclude(conference_->failure());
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
    const QString failure =
        conference_ && conference_->failed()
            ? conference_->failure()
            : QStringLiteral("the check did not finish within %1 s").arg(options_.timeoutSeconds);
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
    } else {
        Verdict::decide(report_, failure);
    }
    if (!stoppedBy_.isEmpty()) {
        // Cut short from outside: nothing is known about the service.
        report_.status = CheckStatus::Unknown;
        report_.summary =
            QStringLiteral("the check was stopped by SIG%1 before it finished").arg(stoppedBy_);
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
