#pragma once

#include "check/checkoptions.h"
#include "check/checkreport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <vector>

// Probes ports side by side with the checker's own probe program, one process per port, and
// reads each verdict from the probe's exit code (0 open, 1 closed, 2 filtered, 3 open|filtered).
// A probe still running at the deadline is killed and reported as "error".
class PortProbe : public QObject {
    Q_OBJECT

public:
    PortProbe(CheckReport& report, QObject* parent = nullptr);
    ~PortProbe() override;

    // The targets of a built-in plan of the port-check dialog, against `host`, and the relay's
    // ports on the hosts the TURN URLs name.
    static QVector<PortTarget> planTargets(int plan, const QString& host,
                                           const QStringList& turnUrls);
    static QString stateName(int exitCode);
    // Whether `state` meets `expected`: UDP without an answer ("open|filtered") counts as open.
    static bool meets(const QString& state, const QString& expected, bool udp);

    // Starts every probe; finished() follows once all have ended (at once when there are none).
    void start(const QString& program, const QVector<PortTarget>& targets, int timeoutMs);
    // Ends every probe still running, as the deadline does; each is reported as "error".
    void stop();

signals:
    void progress(const QString& line);
    void finished();

private:
    void onEnded(int index, int exitCode, QProcess::ExitStatus status);

    CheckReport& report_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QElapsedTimer clock_;
    QTimer deadline_;
    int running_ = 0;
};
