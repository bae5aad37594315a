#pragma once

#include "check/checkoptions.h"
#include "check/checkreport.h"
#include "check/reportfile.h"
#include "common/credential.h"
#include "duzsdk.h"
#include "lists/listfile.h"
#include "sdk/ice/turncredentials.h"

#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>

// What a run of duz-check works with, found before anything is contacted: the server and the
// credential (given, else the window's lists, else the settings' defaults), the TURN login, the
// port probe, the grace of earlier checks' rooms and the report files it may write. Anything
// unusable is refused with a reason, so that a long check is never spent on it.
class CheckSetup {
public:
    // `say` tells a line of progress.
    CheckSetup(const CheckOptions& options, CheckReport& report,
               std::function<void(const QString&)> say);

    // Looks for everything; false with the reason in `error`. The run folder becomes the
    // working folder.
    bool prepare(QString& error);

    const Credential& credential() const { return credential_; }
    // The port probe program; empty when no port is probed.
    QString probe() const { return probe_; }
    qint64 roomGraceSeconds() const { return roomGraceSeconds_; }
    // The server's host, as the engine reads its address.
    QString serverHost() const { return serverUrl_.host(); }
    // The ICE servers of one call: all given ones, or (`only` >= 0) that TURN server alone,
    // relay only.
    brix::duz::IceServers iceServersFor(int only) const;

    struct ReportPath {
        QString path;
        bool prometheus;
    };
    // The report files asked for: the JSON report (unless it goes to standard output), then the
    // Prometheus file.
    QVector<ReportPath> reportPaths() const;
    // The files this run reads or writes besides one of its reports (the JSON report unless
    // `prometheus`): no report may go over one of them.
    QVector<ReportFile::RunFile> otherFiles(bool prometheus) const;

    // Where the checker keeps data/sh, data/kh and nmap/nmap when --run-folder is not given.
    static QString defaultRunFolder();

private:
    bool findServer(QString& error);
    bool findCredential(QString& error);
    // The TURN login and the ICE servers of the calls, checked as the engine will check them.
    bool prepareRelay(QString& error);
    bool checkServerAddress(QString& error);
    bool useDemoCredential(const QString& listPath, QString& error);
    void warnIfOpen(const ListFile& list) const;
    bool checkReportPaths(QString& error) const;
    QString probeProgram() const;
    // The server's host goes on the probe's command line only when it cannot be read as an option.
    bool checkProbeHosts(QString& error) const;

    const CheckOptions& options_;
    CheckReport& report_;
    std::function<void(const QString&)> say_;
    Credential credential_;
    TurnCredentials turnCredentials_;
    QString probe_;
    QUrl serverUrl_;
    qint64 roomGraceSeconds_ = 0;
};
