#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// What the port-check dialog and duz-check share without Widgets: the two built-in plans and the
// probe's command line.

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

// "-sT|-sU HOST -p PORT -Pn", as nmap takes it. The host goes after the scan type, so a host
// starting with '-' must be refused before.
inline QStringList probeArguments(const QString& host, int port, bool udp) {
    return {udp ? QStringLiteral("-sU") : QStringLiteral("-sT"), host, QStringLiteral("-p"),
            QString::number(port), QStringLiteral("-Pn")};
}
