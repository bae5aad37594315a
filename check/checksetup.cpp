#include "check/checksetup.h"

#include "common/appsettings.h"
#include "common/credentialfile.h"
#include "common/portplan.h"
#include "sdk/base/errorcodes.h"
#include "sdk/ice/icesettings.h"
#include "sdk/ice/turncredentialfile.h"
#include "sdk/signalling/serveraddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

QString listPath(const char* relative) {
    return QDir::current().absoluteFilePath(QString::fromLatin1(relative));
}

}  // namespace

CheckSetup::CheckSetup(const CheckOptions& options, CheckReport& report,
                       std::function<void(const QString&)> say)
    : options_(options), report_(report), say_(std::move(say)) {}

QString CheckSetup::defaultRunFolder() {
    QString here = QCoreApplication::applicationDirPath();
    // A build tree: the program sits in the run folder next to the window's program.
    if (QFileInfo(QDir(here).filePath(probeProgramPath())).isExecutable())
        return here;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/duz-checker");
}

bool CheckSetup::prepare(QString& error) {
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
bool CheckSetup::findServer(QString& error) {
    if (!options_.server.isEmpty()) {
        report_.server = options_.server;
        say_(QStringLiteral("server %1, given with --server").arg(report_.server));
        return true;
    }
    ListFile list(listPath(serverListPath), ListFile::NewEntries::First);
    switch (list.read()) {
        case ListFile::State::Missing:
            // As the window starts: no list yet means the default server.
            report_.server = AppSettings::defaultServerAddress();
            say_(QStringLiteral("server %1, the settings' default: %2 does not exist")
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
    say_(QStringLiteral("server %1, marked in %2").arg(report_.server, list.filePath()));
    return true;
}

bool CheckSetup::findCredential(QString& error) {
    if (!options_.credentialFile.isEmpty()) {
        if (!CredentialFile::read(options_.credentialFile, credential_, error))
            return false;
        report_.credentialName = credential_.name;
        say_(QStringLiteral("credential '%1', from --credential-file %2")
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
    say_(QStringLiteral("credential '%1', marked in %2").arg(credential_.name, list.filePath()));
    return true;
}

bool CheckSetup::prepareRelay(QString& error) {
    if (options_.turnServers.empty())
        return true;
    if (!TurnCredentialFile::read(options_.turnCredentialFile, turnCredentials_, error))
        return false;
    IceSettings settings;
    const int code = IceSettings::make(iceServersFor(-1), settings);
    if (code != 0) {
        error = QStringLiteral("the STUN and TURN settings cannot be used: %1")
                    .arg(QString::fromStdString(ErrorCodes::errorMessage(code)));
        return false;
    }
    QStringList urls = options_.turnUrls();
    if (options_.stun)
        urls << options_.stun->toString();
    report_.iceServers =
        urls.join(QStringLiteral(", ")) +
        (turnCredentials_.usesSharedSecret() ? QStringLiteral(" (shared secret)")
                                             : QStringLiteral(" (fixed login)")) +
        (options_.eachRelay ? QStringLiteral(", each relay alone, relay only")
                            : (options_.relayOnly ? QStringLiteral(", relay only") : QString()));
    say_(QStringLiteral("relay settings: %1, login from %2")
             .arg(report_.iceServers, options_.turnCredentialFile));
    return true;
}

// The login goes to the engine as a user name and password: for a shared secret, a time-limited
// pair made from it now, so that the secret itself never leaves this function's caller.
brix::duz::IceServers CheckSetup::iceServersFor(int only) const {
    brix::duz::IceServers servers;
    for (int i = 0; i < int(options_.turnServers.size()); ++i)
        if (only < 0 || only == i)
            servers.urls.push_back(options_.turnServers[size_t(i)].toString().toStdString());
    if (only < 0 && options_.stun)
        servers.urls.push_back(options_.stun->toString().toStdString());
    if (!options_.turnServers.empty()) {
        const TurnCredentials::Login login = turnCredentials_.login();
        servers.username = login.username.toStdString();
        servers.password = login.password.toStdString();
    }
    servers.relayOnly = only >= 0 || options_.relayOnly;
    return servers;
}

// An address the engine would refuse is a mistake of configuration, not a broken service.
bool CheckSetup::checkServerAddress(QString& error) {
    // Read once, as the engine reads it.
    const int code = ServerAddress::parse(report_.server.toStdString(), serverUrl_);
    if (code == 0)
        return true;
    error = QStringLiteral("the server address %1 cannot be used: %2")
                .arg(report_.server,
                     QString::fromStdString(brix::duz::IVEDOdivir::getErrorMessage(code)));
    return false;
}

// As the window starts: no credential list yet means the settings' demo credential.
bool CheckSetup::useDemoCredential(const QString& listPath, QString& error) {
    if (!AppSettings::demoCredential(credential_)) {
        error = QStringLiteral(
            "no credential: give --credential-file FILE (one line name.accessKey.secretKey)");
        return false;
    }
    report_.credentialName = credential_.name;
    say_(QStringLiteral("credential '%1', the settings' default: %2 does not exist")
             .arg(credential_.name, listPath));
    return true;
}

// The window's credential list holds secret keys; it is used all the same, as the window uses
// it, but the warning goes out whatever -q says.
void CheckSetup::warnIfOpen(const ListFile& list) const {
    if ((list.permissions() & 077) == 0)
        return;
    std::fputs(
        QStringLiteral("duz-check: warning: %1 holds secret keys but other users may "
                       "read or change it (permissions %2); chmod 600 %1\n")
            .arg(list.filePath(), QString::number(list.permissions(), 8).rightJustified(4, '0'))
            .toUtf8()
            .constData(),
        stderr);
}

// The files this run reads or writes besides one of its reports (the JSON report unless
// `prometheus`): no report may go over one of them.
QVector<ReportFile::RunFile> CheckSetup::otherFiles(bool prometheus) const {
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
QVector<CheckSetup::ReportPath> CheckSetup::reportPaths() const {
    QVector<ReportPath> paths;
    if (!options_.jsonPath.isEmpty() && options_.jsonPath != QLatin1String("-"))
        paths.push_back({options_.jsonPath, false});
    if (!options_.prometheusPath.isEmpty())
        paths.push_back({options_.prometheusPath, true});
    return paths;
}

// Refused before the check runs, so that a long check is not spent on reports that cannot be
// written; the same is checked again when they are written.
bool CheckSetup::checkReportPaths(QString& error) const {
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

QString CheckSetup::probeProgram() const {
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates{QDir::current().absoluteFilePath(probeProgramPath()),
                                 here.filePath(probeProgramPath()),
                                 here.filePath(QStringLiteral(DUZ_BIN_TO_PROBE))};
    for (const QString& path : candidates)
        if (QFileInfo(path).isExecutable() && QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return QString();
}

bool CheckSetup::checkProbeHosts(QString& error) const {
    bool serverHostProbed = options_.plan != 0;
    for (const PortTarget& target : options_.ports)
        serverHostProbed = serverHostProbed || target.host.isEmpty();
    if (!serverHostProbed || isProbeHost(serverHost()))
        return true;
    error = QStringLiteral(
                "cannot probe the ports of the server %1: its address names no host, or one "
                "that starts with '-' (which the probe would read as an option)")
                .arg(report_.server);
    return false;
}
