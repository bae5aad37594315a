#include "proberun.h"

#include <QSignalSpy>

namespace {

const int kGenerousWaitMs = 30000;

}  // namespace

ProbeRun ProbeRun::of(const QString& program, const QStringList& arguments) {
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    ProbeRun run;
    QProcess process;
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(program, arguments);
    if (!process.waitForStarted(kGenerousWaitMs))
        return run;
    if (!finished.wait(kGenerousWaitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.finished = true;
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
