#include "portcheck/executor.h"

#include <QCoreApplication>
#include <QTimer>

#include "common/portplan.h"

Executor::Executor(IExecutorSink* resultSink) : process(new QProcess(this)), sink(resultSink) {
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &Executor::processFinished);
    connect(process, &QProcess::errorOccurred, this, &Executor::processError);
}

Executor::~Executor() {
    // A scanner that still runs is ended here; that end is nobody's result.
    disconnectProcess();
    if (process->state() != QProcess::NotRunning)
        reapLater();
}

// The process object outlives the runner, under the application object, until the killed
// scanner's end has been collected; it would otherwise block in its destructor until then.
void Executor::reapLater() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;  // the process object's own destructor kills and waits
    process->setParent(application);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [orphan = process](QProcess::ProcessError) {
        if (orphan->state() == QProcess::NotRunning)
            orphan->deleteLater();
    });
    process->kill();
}

std::shared_ptr<Executor> Executor::create(IExecutorSink* sink) {
    return std::shared_ptr<Executor>(new Executor(sink), &Executor::release);
}

void Executor::release(Executor* runner) {
    runner->sink = nullptr;
    runner->disconnectProcess();
    if (runner->reporting > 0)
        runner->deleteLater();
    else
        delete runner;
}

void Executor::disconnectProcess() {
    disconnect(process, nullptr, this, nullptr);
}

QString Executor::program() {
    return probeProgramPath();
}

QStringList Executor::arguments(const QString& address, int port, int protocol) {
    return probeArguments(address, port, protocol != 0);
}

int Executor::execute(int checkRow, const QString& address, int port, int protocol) {
    row = checkRow;
    starting = true;
    process->start(program(), arguments(address, port, protocol), QIODevice::ReadWrite);
    starting = false;
    return 0;
}

void Executor::stop() {
    process->terminate();
}

void Executor::processFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    report(exitStatus == QProcess::NormalExit ? exitCode : -1);
}

void Executor::processError(QProcess::ProcessError) {
    report(-2);
}

void Executor::report(int code) {
    if (!sink)
        return;
    if (starting) {
        // The tables register a runner only once execute() has returned.
        QTimer::singleShot(0, this, [this, code] { report(code); });
        return;
    }
    ++reporting;
    sink->onExecuteResult(row, code);
    --reporting;
}
