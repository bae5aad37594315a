#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// How one run of a program ended, with what it printed.
struct ProbeRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QString out;
    QString err;

    // Runs `program` and serves this thread's event loop (and so the test's own responders)
    // until it ends or a generous time-out passes.
    static ProbeRun of(const QString& program, const QStringList& arguments);
};
