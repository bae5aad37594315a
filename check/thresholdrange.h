#pragma once

#include <QString>

// A range in the monitoring-plugin syntax, which alerts when a figure lies outside it (or, with
// a leading '@', inside it): "10" is 0 to 10, "10:" 10 and above, "~:10" up to 10, "10:20"
// between, "@10:20" alerts between 10 and 20.
class ThresholdRange {
public:
    // False for text that is not such a range (or whose start lies above its end).
    static bool parse(const QString& text, ThresholdRange& range);

    bool isSet() const { return set_; }
    bool alerts(double value) const;
    // As given, for the performance data and the report; empty when not set.
    QString text() const { return text_; }

private:
    bool set_ = false;
    bool inside_ = false;
    bool lowOpen_ = false;  // no lower end ("~")
    bool highOpen_ = false;
    double low_ = 0;
    double high_ = 0;
    QString text_;
};
