#pragma once

#include "check/checkoptions.h"
#include "check/checkreport.h"
#include "check/reportfile.h"
#include "common/credential.h"
#include "duzsdk.h"
#include "lists/listfile.h"
#include "sdk/ice/iceserver.h"
#include "sdk/ice/turncredentials.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class ConferenceCheck;
class PortProbe;
class StopSignals;

// One run of duz-check from its command line to its exit status: finds the server and the
// credential, runs the port probes and the conference side by side under the time limit, then
// writes the status line, the JSON report and the Prometheus file.
class CheckRun : public QObject {
    Q_OBJECT

public:
    explicit CheckRun(QObject* parent = nullptr);
    ~CheckRun() override;

    // Runs the event loop until the check is over; returns the exit status (0-3).
    int exec(const QStringList& arguments);

    // Where the checker keeps data/sh, data/kh and nmap/nmap when --run-folder is not given.
    static QString defaultRunFolder();
    // The host of a server address in any accepted form ("host:port", "ws://host:port/..."); empty
    // for an address the engine would refuse.
    static QString hostOf(const QString& server);

private:
    // Exporter mode: serves probes until SIGTERM, SIGINT or SIGHUP.
    int runExporter();
    bool prepare(QString& error);
    bool findServer(QString& error);
    bool findCredential(QString& error);
    // The TURN login and the ICE servers of the calls, checked as the engine will check them.
    bool prepareRelay(QString& error);
    // The ICE servers of one call: all given ones, or (`only` >= 0) that TURN server alone,
    // relay only.
    brix::duz::IceServers iceServersFor(int only) const;
    void startConference(qint64 stepsDeadline, qint64 limit);
    // --each-relay: the call through TURN server `index`, with an equal share of the time left.
    void startRelayCall(int index);
    void onRelayCallFinished();
    // The call under way becomes the report's RelayCall `failure` ends, the calls not run follow.
    void recordRelayCall(const QString& failure);
    void recordCallsNotRun(const QString& why);
    bool checkServerAddress(QString& error) const;
    bool useDemoCredential(const QString& listPath, QString& error);
    void warnIfOpen(const ListFile& list) const;
    struct ReportPath {
        QString path;
        bool prometheus;
    };
    QVector<ReportFile::RunFile> otherFiles(bool prometheus) const;
    QVector<ReportPath> reportPaths() const;
    bool checkReportPaths(QString& error) const;
    QString writeReports() const;
    void reportUnwritten(const QString& failure);
    QString probeProgram() const;
    // The server's host goes on the probe's command line only when it cannot be read as an option.
    bool checkProbeHosts(QString& error) const;
    void start();
    void onPartFinished();
    void onHardDeadline();
    void onStopRequested(const QString& signalName);
    int conclude(const QString& failure);
    void say(const QString& line) const;

    CheckOptions options_;
    CheckReport report_;
    Credential credential_;
    QString probe_;  // the probe program, looked up only when there are ports to probe
    QElapsedTimer clock_;
    std::unique_ptr<PortProbe> ports_;
    std::unique_ptr<ConferenceCheck> conference_;
    TurnCredentials turnCredentials_;
    std::vector<IceServer> turnServers_;
    qint64 roomGraceSeconds_ = 0;
    // --each-relay: the call under way (-1: none yet) and its own report.
    int relayIndex_ = -1;
    bool relayRecorded_ = false;
    CheckReport callReport_;
    std::unique_ptr<StopSignals> stopSignals_;
    QString stoppedBy_;
    QTimer hardDeadline_;
    bool portsDone_ = false;
    bool conferenceDone_ = false;
    int exitCode_ = 3;
};
