#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "portcheck/iexecutorsink.h"

// Checks one port of one host by running the scanner "nmap/nmap" once and reports how it ended:
// its exit code after a normal exit, -1 after a crash exit, -2 when the process facility reports
// an error. What the scanner prints is never read.
class Executor : public QObject {
    Q_OBJECT

public:
    explicit Executor(IExecutorSink* sink);
    ~Executor() override;

    // The way tables own runners: releasing the last owner detaches the sink at once, and defers
    // the destruction while the runner is inside one of its own reports (the process object is
    // still delivering that notification).
    static std::shared_ptr<Executor> create(IExecutorSink* sink);

    // Starts the scanner for `row`; always 0, failures arrive through the sink, never before
    // this returns.
    int execute(int row, const QString& address, int port, int protocol);
    // Asks the scanner to end; its end is reported as usual.
    void stop();

    // "nmap/nmap", resolved against the working directory like the list files.
    static QString program();
    static QStringList arguments(const QString& address, int port, int protocol);

public slots:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);

private:
    static void release(Executor* runner);
    void report(int code);
    void disconnectProcess();
    void reapLater();

    // Owned here until the runner goes; a scanner still running then is killed and its process
    // object reaped later, so that the runner's end never waits for the scanner's.
    QProcess* process;
    IExecutorSink* sink;
    int row = -1;
    int reporting = 0;
    bool starting = false;
};
