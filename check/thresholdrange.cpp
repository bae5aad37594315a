#include "check/thresholdrange.h"

#include <QRegularExpression>

#include <cmath>

bool ThresholdRange::parse(const QString& text, ThresholdRange& range) {
    static const QRegularExpression form(
        QStringLiteral("^(@)?(?:(~|-?\\d+(?:\\.\\d+)?)?:)?(-?\\d+(?:\\.\\d+)?)?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = form.match(trimmed);
    // Either an end or a colon must be there: "" and "@" are no range.
    if (trimmed.isEmpty() || !match.hasMatch() ||
        (match.captured(3).isEmpty() && !trimmed.contains(QLatin1Char(':'))))
        return false;
    ThresholdRange r;
    r.set_ = true;
    r.inside_ = !match.captured(1).isEmpty();
    const QString start = match.captured(2);
    r.lowOpen_ = start == QLatin1String("~");
    r.low_ = r.lowOpen_ || start.isEmpty() ? 0 : start.toDouble();
    r.highOpen_ = match.captured(3).isEmpty();
    r.high_ = r.highOpen_ ? 0 : match.captured(3).toDouble();
    if (!r.lowOpen_ && !r.highOpen_ && r.low_ > r.high_)
        return false;
    r.text_ = trimmed;
    range = r;
    return true;
}

bool ThresholdRange::alerts(double value) const {
    if (!set_ || std::isnan(value))
        return false;
    const bool within = (lowOpen_ || value >= low_) && (highOpen_ || value <= high_);
    return inside_ ? within : !within;
}
