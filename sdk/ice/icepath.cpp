#include "sdk/ice/icepath.h"

#include "common/iceserver.h"
#include "sdk/base/gptr.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
// GLib's D-Bus headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <nice/agent.h>
#pragma pop_macro("signals")

#include <set>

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

// libnice's type preference, the top byte of a candidate's priority, for a relay it reaches
// over TCP or TLS; one reached over UDP ranks above it.
const guint32 kStreamRelayPreference = 20;

// An object-valued property, null when `object` is null or has no such property.
GPtr<GObject> child(gpointer object, const char* name) {
    if (!object || !g_object_class_find_property(G_OBJECT_GET_CLASS(object), name))
        return nullptr;
    return objectProperty(object, name);
}

template <typename T>
bool readProperty(gpointer object, const char* name, T& value) {
    if (!object || !g_object_class_find_property(G_OBJECT_GET_CLASS(object), name))
        return false;
    g_object_get(object, name, &value, nullptr);
    return true;
}

// libnice's stream and component ids of the media transport; with one bundled transport
// the first transceiver's is everyone's.
bool transportIds(GstElement* webrtcbin, guint& streamId, guint& componentId) {
    GstWebRTCRTPTransceiver* first = nullptr;
    g_signal_emit_by_name(webrtcbin, "get-transceiver", 0, &first);
    const GPtr<GstWebRTCRTPTransceiver> transceiver(first);
    if (!transceiver)
        return false;
    const GPtr<GObject> receiver = child(transceiver.get(), "receiver");
    const GPtr<GObject> dtls = child(receiver.get(), "transport");
    const GPtr<GObject> ice = child(dtls.get(), "transport");
    const GPtr<GObject> stream = child(ice.get(), "stream");
    GstWebRTCICEComponent component = GST_WEBRTC_ICE_COMPONENT_RTP;
    if (!readProperty(stream.get(), "stream-id", streamId) ||
        !readProperty(ice.get(), "component", component))
        return false;
    componentId = component == GST_WEBRTC_ICE_COMPONENT_RTCP ? NICE_COMPONENT_TYPE_RTCP
                                                             : NICE_COMPONENT_TYPE_RTP;
    return true;
}

QString transportName(const IceServer& server, bool overUdp) {
    QString name = IceServer::transportName(server.transport());
    if (!name.isEmpty())
        return name;
    // A TURN URL without a transport is tried over both.
    return overUdp ? QStringLiteral("udp") : QStringLiteral("tcp");
}

// A server named by host name cannot be told apart by address without a lookup: it may match.
bool mayBe(const IceServer& server, const IcePath::RelayHop& hop) {
    if (!server.isTurn() || server.port() != hop.port)
        return false;
    const QHostAddress address(server.host());
    return address.isNull() || address.isEqual(hop.server, QHostAddress::TolerantConversion);
}

}  // namespace

IcePath::RelayHop IcePath::selectedRelay(GstElement* webrtcbin) {
    RelayHop hop;
    const GPtr<GObject> ice = child(webrtcbin, "ice-agent");
    const GPtr<GObject> agent = child(ice.get(), "agent");
    guint streamId = 0;
    guint componentId = 0;
    if (!agent || !NICE_IS_AGENT(agent.get()) || !transportIds(webrtcbin, streamId, componentId))
        return hop;
    // The look-up takes the agent's lock; the candidates stay with the stream, which lives as
    // long as this connected webrtcbin.
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!nice_agent_get_selected_pair(NICE_AGENT(agent.get()), streamId, componentId, &local,
                                      &remote) ||
        !local || local->type != NICE_CANDIDATE_TYPE_RELAYED)
        return hop;
    NiceAddress server;
    nice_address_init(&server);
    nice_candidate_relay_address(local, &server);
    gchar text[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&server, text);
    hop.server = QHostAddress(QString::fromLatin1(text));
    hop.port = static_cast<quint16>(nice_address_get_port(&server));
    hop.overUdp = (local->priority >> 24) > kStreamRelayPreference;
    return hop;
}

QString IcePath::transportOf(const RelayHop& hop, const std::vector<IceServer>& servers) {
    if (!hop.isKnown())
        return QString();
    std::set<QString> names;
    for (const IceServer& server : servers) {
        if (!mayBe(server, hop))
            continue;
        const QString name = transportName(server, hop.overUdp);
        // TCP and TLS servers may share a port with a UDP one: the agent's ranking tells.
        if ((name == QLatin1String("udp")) == hop.overUdp)
            names.insert(name);
    }
    return names.size() == 1 ? *names.begin() : QString();
}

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
