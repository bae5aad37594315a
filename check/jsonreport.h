#pragma once

#include "check/checkreport.h"

#include <QByteArray>
#include <QJsonObject>

// The full report as JSON, shape "duz-check-report" version 1 (described in duz-check(1)):
// every key is always present; a figure that was not measured is null.
class JsonReport {
public:
    static QJsonObject toJson(const CheckReport& report);
    static QByteArray document(const CheckReport& report);
};
