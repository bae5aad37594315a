#pragma once

#include "check/checkreport.h"

#include <QByteArray>
#include <QString>

// The report in Prometheus' text exposition format, for node_exporter's textfile collector:
// gauges named duz_check_*, in base units (seconds, bytes, ratios), one series per step, per
// direction and per port.
class PrometheusReport {
public:
    static QByteArray text(const CheckReport& report);
    // A label value quoted as the format wants it: backslash, double quote and line feed
    // escaped.
    static QString labelValue(QString value);
};
