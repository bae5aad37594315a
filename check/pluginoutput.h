#pragma once

#include "check/checkreport.h"

#include <QString>

// The monitoring-plugin form of the report: "DUZ <STATE> - <text> | <performance data>" on the
// first line, then one line per step and per measured figure for a person to read.
class PluginOutput {
public:
    static QString statusLine(const CheckReport& report);
    static QString performanceData(const CheckReport& report);
    // One line per step, figure and port; nothing in them can start a line of its own or
    // performance data.
    static QString details(const CheckReport& report);
    // `text` with every control character (and the Unicode line and paragraph separators)
    // written as an escape such as "\n" or "\x1b", so that it stays on one line as it is.
    static QString printable(const QString& text);
    // "'label'=value[UOM];[warn];[crit];[min];[max]"
    static QString perf(const QString& label, double value, const QString& unit,
                        const QString& warn = QString(), const QString& crit = QString(),
                        const QString& min = QStringLiteral("0"), const QString& max = QString());
};
