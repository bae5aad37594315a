#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <array>

#include "common/iceserver.h"
#include "scanner/portstate.h"

// What the port-check dialog and duz-check share without Widgets: the two built-in plans, where
// the probe lies, its command line and what its exit codes mean.

struct PortPlanRow {
    quint16 port;
    bool udp;
};

// Five fixed ports each, the first one both as TCP and as UDP.
using PortPlan = std::array<PortPlanRow, 5>;
inline const PortPlan kPortPlan1{
    {{8080, false}, {8081, false}, {8088, false}, {8050, false}, {8080, true}}};
inline const PortPlan kPortPlan2{
    {{7106, false}, {7107, false}, {7108, false}, {7104, false}, {7106, true}}};

// Plan 1, or plan 2 for any other number.
inline const PortPlan& portPlan(int plan) {
    return plan == 1 ? kPortPlan1 : kPortPlan2;
}

// A port of a relay (TURN) server: probed on the relay's own host, which the TURN URLs name.
struct RelayPortRow {
    QString host;
    quint16 port;
    bool udp;

    bool operator==(const RelayPortRow& other) const {
        return host == other.host && port == other.port && udp == other.udp;
    }
};

// The host, port and transport one TURN URL names, read as the engine reads it (IceServer);
// false for a STUN URL, one that cannot be read, or a host that could not go to the probe. A URL
// without a transport is probed over UDP, as TURN clients try it first; turns: is TLS over TCP.
inline bool turnUrlPort(const QString& url, RelayPortRow& row) {
    IceServer server;
    QString error;
    if (!IceServer::parse(url, server, error) || !server.isTurn() ||
        server.host().startsWith(QLatin1Char('-')))
        return false;
    const IceServer::Transport transport = server.transport();
    row = {server.host(), server.port(),
           transport != IceServer::Transport::Tcp && transport != IceServer::Transport::Tls};
    return true;
}

// The relay ports the built-in plans probe for the TURN URLs of the relay settings: on each TURN
// host 3478 over UDP and TCP and 5349 (TLS, over TCP), then any other port a URL names, over its
// transport. STUN URLs and URLs that cannot be read add nothing.
inline QVector<RelayPortRow> relayPortRows(const QStringList& urls) {
    QVector<RelayPortRow> rows;
    const auto add = [&rows](const RelayPortRow& row) {
        if (!rows.contains(row))
            rows.append(row);
    };
    QVector<RelayPortRow> named;
    for (const QString& url : urls) {
        RelayPortRow row;
        if (!turnUrlPort(url, row))
            continue;
        named.append(row);
        add({row.host, 3478, true});
        add({row.host, 3478, false});
        add({row.host, 5349, false});
    }
    for (const RelayPortRow& row : named)
        add(row);
    return rows;
}

// The probe, relative to the run folder.
inline QString probeProgramPath() {
    return QStringLiteral("nmap/nmap");
}

// Whether `host` may go on the probe's command line: a host starting with '-' would be read as
// an option, so it is refused before any probe runs.
inline bool isProbeHost(const QString& host) {
    return !host.isEmpty() && !host.startsWith(QLatin1Char('-'));
}

// The port's state from the probe's exit code; false for a code that names none (a crash or a
// failed start, which the runners report below 0, or a program that is not our probe).
inline bool probeVerdict(int exitCode, PortState& state) {
    if (exitCode < int(PortState::Open) || exitCode > int(PortState::OpenFiltered))
        return false;
    state = PortState(exitCode);
    return true;
}

// "-sT|-sU HOST -p PORT -Pn", as nmap takes it. The host goes after the scan type, so a host
// starting with '-' must be refused before (isProbeHost).
inline QStringList probeArguments(const QString& host, int port, bool udp) {
    return {udp ? QStringLiteral("-sU") : QStringLiteral("-sT"), host, QStringLiteral("-p"),
            QString::number(port), QStringLiteral("-Pn")};
}
