#pragma once

#include "check/checkreport.h"

#include <QString>

// The monitoring-plugin form of the report: "DUZ <STATE> - <text> | <performance data>" on the
// first line, then one line per step and per measured figure for a person to read.
class PluginOutput {
public:
    static QString statusLine(const CheckReport& report);
    static QString performanceData(const CheckReport& report);
    static QString details(const CheckReport& report);
    // "'label'=value[UOM];[warn];[crit];[min];[max]"
    static QString perf(const QString& label, double value, const QString& unit,
                        const QString& warn = QString(), const QString& crit = QString(),
                        const QString& min = QStringLiteral("0"), const QString& max = QString());
};
