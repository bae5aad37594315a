#include "sdk/icepath.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace {

struct Search {
    const char* wantedId = nullptr;
    const GstStructure* found = nullptr;
};

GstWebRTCStatsType typeOf(const GstStructure* entry) {
    GstWebRTCStatsType type = GST_WEBRTC_STATS_CODEC;
    gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr);
    return type;
}

const GstStructure* entryOf(const GValue* value) {
    return GST_VALUE_HOLDS_STRUCTURE(value) ? gst_value_get_structure(value) : nullptr;
}

// The first candidate pair that names its local candidate: the one ICE selected.
gboolean findPair(GQuark, const GValue* value, gpointer data) {
    auto* search = static_cast<Search*>(data);
    const GstStructure* entry = entryOf(value);
    if (entry && typeOf(entry) == GST_WEBRTC_STATS_CANDIDATE_PAIR &&
        gst_structure_get_string(entry, "local-candidate-id")) {
        search->found = entry;
        return FALSE;
    }
    return TRUE;
}

const GstStructure* entryById(const GstStructure* stats, const char* id) {
    if (!id)
        return nullptr;
    const GValue* value = gst_structure_get_value(stats, id);
    return value ? entryOf(value) : nullptr;
}

QString field(const GstStructure* entry, const char* name) {
    const char* text = entry ? gst_structure_get_string(entry, name) : nullptr;
    return text ? QString::fromUtf8(text).toLower() : QString();
}

QString typeName(const QString& type) {
    if (type == QLatin1String("host"))
        return QStringLiteral("direct path (host)");
    if (type == QLatin1String("srflx"))
        return QStringLiteral("NAT mapping (srflx)");
    if (type == QLatin1String("prflx"))
        return QStringLiteral("peer-reflexive path (prflx)");
    return type;
}

}  // namespace

IcePath IcePath::fromStats(const GstStructure* stats) {
    IcePath path;
    if (!stats)
        return path;
    Search search;
    gst_structure_foreach(stats, findPair, &search);
    if (!search.found)
        return path;
    const GstStructure* local =
        entryById(stats, gst_structure_get_string(search.found, "local-candidate-id"));
    const GstStructure* remote =
        entryById(stats, gst_structure_get_string(search.found, "remote-candidate-id"));
    path.localType = field(local, "candidate-type");
    path.remoteType = field(remote, "candidate-type");
    path.protocol = field(local, "protocol");
    path.relayProtocol = field(local, "relay-protocol");
    return path;
}

bool IcePath::hasRelayProtocol() const {
    return !relayProtocol.isEmpty() && relayProtocol != QLatin1String("none");
}

bool IcePath::isRelayed() const {
    return localType == QLatin1String("relay") || remoteType == QLatin1String("relay");
}

QString IcePath::describe() const {
    if (!isKnown())
        return QStringLiteral("unknown");
    if (localType == QLatin1String("relay")) {
        // The relayed candidate's own protocol is the relay's far side (UDP): it says nothing
        // of how this side reaches the relay.
        return hasRelayProtocol() ? QStringLiteral("relay (%1)").arg(relayProtocol.toUpper())
                                  : QStringLiteral("relay");
    }
    if (remoteType == QLatin1String("relay"))
        return QStringLiteral("remote relay");
    return typeName(localType);
}
