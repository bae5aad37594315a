#pragma once

#include "check/exporterconfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One whole check run as a child process of this program (the same duz-check with a command
// line made from a module), so that each check has an engine of its own and a check whose scrape
// went away still runs to its end and removes its room. Blocking; safe on any thread (no Qt
// event loop, no shell: the arguments go to the program as they are).
class CheckProcess {
public:
    struct Result {
        bool ran = false;    // the program started and ended by itself
        int exitCode = 3;    // its monitoring-plugin status when it ran
        QByteArray metrics;  // its Prometheus text
        QString error;       // why it did not run
    };

    // The command line for `target` under `module`, the check ending within `timeoutSeconds`.
    static QStringList arguments(const ExporterModule& module, const QString& target,
                                 int timeoutSeconds, const QString& prometheusPath);
    // Runs `program` with `arguments`, writing its Prometheus text under `folder`; waits for its
    // end (it keeps its own time limit; a few seconds past it, it is stopped).
    static Result run(const QString& program, const ExporterModule& module, const QString& target,
                      int timeoutSeconds, const QString& folder);
};
