#include "sdk/receivefigures.h"

#include "sdk/statsfields.h"

#include <gst/gst.h>

#include <QtGlobal>

namespace {

void readInbound(const GstStructure* s, StreamCounters& counters) {
    counters.found = true;
    counters.packetsReceived = qMax<qint64>(StatsFields::integer(s, "packets-received"), 0);
    counters.packetsLost = qMax<qint64>(StatsFields::integer(s, "packets-lost"), 0);
    counters.bytesReceived = quint64(qMax<qint64>(StatsFields::integer(s, "bytes-received"), 0));
    double jitter = -1;
    if (gst_structure_get_double(s, "jitter", &jitter) && jitter >= 0)
        counters.jitterSeconds = jitter;
}

struct Scan {
    guint videoSsrc;
    guint audioSsrc;
    ReceiveFigures* figures;
};

gboolean scanOne(GQuark, const GValue* value, gpointer data) {
    auto* scan = static_cast<Scan*>(data);
    if (!GST_VALUE_HOLDS_STRUCTURE(value))
        return TRUE;
    const GstStructure* s = gst_value_get_structure(value);
    const double rtt = StatsFields::roundTripTime(s);
    if (rtt > 0)
        scan->figures->rttSeconds = rtt;
    if (!StatsFields::isInboundRtp(s))
        return TRUE;
    const qint64 ssrc = StatsFields::integer(s, "ssrc");
    if (scan->videoSsrc != 0 && ssrc == scan->videoSsrc) {
        readInbound(s, scan->figures->video);
        if (scan->figures->rttSeconds < 0)
            scan->figures->rttSeconds = StatsFields::retransmissionRtt(s);
    } else if (scan->audioSsrc != 0 && ssrc == scan->audioSsrc) {
        readInbound(s, scan->figures->audio);
    }
    return TRUE;
}

}  // namespace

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

void ReceiveFigures::readStats(const GstStructure* stats, quint32 videoSsrc, quint32 audioSsrc) {
    if (!stats)
        return;
    Scan scan{videoSsrc, audioSsrc, this};
    gst_structure_foreach(stats, scanOne, &scan);
}
