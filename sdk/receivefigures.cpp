#include "sdk/receivefigures.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QtGlobal>

namespace {

// Statistics counters change integer types between GStreamer versions.
qint64 integerField(const GstStructure* s, const char* name) {
    const GValue* value = gst_structure_get_value(s, name);
    if (!value)
        return 0;
    GValue wide = G_VALUE_INIT;
    g_value_init(&wide, G_TYPE_INT64);
    qint64 result = 0;
    if (g_value_transform(value, &wide))
        result = g_value_get_int64(&wide);
    g_value_unset(&wide);
    return result;
}

// The jitter buffer's estimate from retransmissions, where there were any; in seconds.
double retransmissionRtt(const GstStructure* inbound) {
    const GValue* value = gst_structure_get_value(inbound, "gst-rtpjitterbuffer-stats");
    if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
        return -1;
    const qint64 nanoseconds = integerField(gst_value_get_structure(value), "rtx-rtt");
    return nanoseconds > 0 ? nanoseconds / 1e9 : -1;
}

void readInbound(const GstStructure* s, StreamCounters& counters) {
    counters.found = true;
    counters.packetsReceived = qMax<qint64>(integerField(s, "packets-received"), 0);
    counters.packetsLost = qMax<qint64>(integerField(s, "packets-lost"), 0);
    counters.bytesReceived = quint64(qMax<qint64>(integerField(s, "bytes-received"), 0));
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
    double rtt = -1;
    if (gst_structure_get_double(s, "round-trip-time", &rtt) && rtt > 0)
        scan->figures->rttSeconds = rtt;
    GstWebRTCStatsType type = GST_WEBRTC_STATS_CODEC;
    if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr) ||
        type != GST_WEBRTC_STATS_INBOUND_RTP)
        return TRUE;
    const qint64 ssrc = integerField(s, "ssrc");
    if (scan->videoSsrc != 0 && ssrc == scan->videoSsrc) {
        readInbound(s, scan->figures->video);
        if (scan->figures->rttSeconds < 0)
            scan->figures->rttSeconds = retransmissionRtt(s);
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
