#include "sdk/media/statsfields.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace StatsFields {

bool isInboundRtp(const GstStructure* entry) {
    GstWebRTCStatsType type = GST_WEBRTC_STATS_CODEC;
    return gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr) &&
           type == GST_WEBRTC_STATS_INBOUND_RTP;
}

double roundTripTime(const GstStructure* entry) {
    double rtt = -1;
    if (gst_structure_get_double(entry, "round-trip-time", &rtt) && rtt > 0)
        return rtt;
    return -1;
}

qint64 integer(const GstStructure* s, const char* name) {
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

double retransmissionRtt(const GstStructure* inbound) {
    const GValue* value = gst_structure_get_value(inbound, "gst-rtpjitterbuffer-stats");
    if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
        return -1;
    const qint64 nanoseconds = integer(gst_value_get_structure(value), "rtx-rtt");
    return nanoseconds > 0 ? nanoseconds / 1e9 : -1;
}

}  // namespace StatsFields
