#pragma once

#include "check/checkoptions.h"
#include "check/checkreport.h"
#include "check/checksetup.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class ConferenceCheck;
class PortProbe;
class StopSignals;

// One run of duz-check from its command line to its exit status: with what CheckSetup found,
// runs the port probes and the conference (or its relay calls) side by side under the time
// limit, then writes the status line, the JSON report and the Prometheus file.
class CheckRun : public QObject {
    Q_OBJECT

public:
    explicit CheckRun(QObject* parent = nullptr);
    ~CheckRun() override;

    // Runs the event loop until the check is over; returns the exit status (0-3).
    int exec(const QStringList& arguments);

private:
    // Exporter mode: serves probes until SIGTERM, SIGINT or SIGHUP.
    int runExporter();
    void startConference(qint64 stepsDeadline, qint64 limit);
    // --each-relay: the call through TURN server `index`, with an equal share of the time left.
    void startRelayCall(int index);
    void onRelayCallFinished();
    // The call under way, which `failure` ended, joins the report's relay calls.
    void recordRelayCall(const QString& failure);
    void recordCallsNotRun(const QString& why);
    QString writeReports() const;
    void reportUnwritten(const QString& failure);
    void start();
    // The run's course: the one place it changes is advance(), and reaching Done concludes it.
    enum class Stage {
        Setup,               // the command line read, the server and credential looked for
        Running,             // the ports and the conference under way
        AwaitingPorts,       // the conference is over, the ports are not
        AwaitingConference,  // the ports are over, the conference (or its relay calls) is not
        Done,                // concluded: the reports are written
    };
    enum class Event { Started, SetupFailed, PortsFinished, ConferenceFinished, DeadlinePassed };
    // `failure` is SetupFailed's reason.
    void advance(Event event, const QString& failure = QString());
    QString deadlineFailure();
    // --each-relay: the call under way is in the report.
    bool relayCallRecorded() const;
    void onHardDeadline();
    void onStopRequested(const QString& signalName);
    int conclude(const QString& failure);
    void say(const QString& line) const;

    CheckOptions options_;
    CheckReport report_;
    CheckSetup setup_;
    QElapsedTimer clock_;
    std::unique_ptr<PortProbe> ports_;
    std::unique_ptr<ConferenceCheck> conference_;
    // --each-relay: the call under way and its own report.
    int relayIndex_ = 0;
    CheckReport callReport_;
    std::unique_ptr<StopSignals> stopSignals_;
    QString stoppedBy_;
    QTimer hardDeadline_;
    Stage stage_ = Stage::Setup;
    int exitCode_ = 3;
};
