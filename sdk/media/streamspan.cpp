#include "sdk/media/streamspan.h"

StreamSpan StreamSpan::between(const StreamCounters& before, const StreamCounters& after) {
    StreamSpan span;
    span.packetsReceived = qMax<qint64>(after.packetsReceived - before.packetsReceived, 0);
    span.packetsLost = qMax<qint64>(after.packetsLost - before.packetsLost, 0);
    span.bytesReceived = after.bytesReceived >= before.bytesReceived
                             ? after.bytesReceived - before.bytesReceived
                             : 0;
    return span;
}

double StreamSpan::lossPercent() const {
    const qint64 sent = packetsReceived + packetsLost;
    return sent > 0 ? 100.0 * packetsLost / sent : 0;
}

double StreamSpan::kbitPerSecond(double seconds) const {
    return seconds > 0 ? bytesReceived * 8 / 1000.0 / seconds : 0;
}
