#include "sdk/media/receivefigures.h"

#include "sdk/media/statsfields.h"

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

void ReceiveFigures::readStats(const GstStructure* stats, quint32 videoSsrc, quint32 audioSsrc) {
    if (!stats)
        return;
    Scan scan{videoSsrc, audioSsrc, this};
    gst_structure_foreach(stats, scanOne, &scan);
}
