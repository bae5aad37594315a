#pragma once

#include "check/checkreport.h"

#include <QString>

// Decides the check's state and the status line's text from everything the check found: the
// first conference failure, then what the media figures, the thresholds and the ports say.
class Verdict {
public:
    // `failure`: the conference's first failure in plain words (empty when it went through).
    static void decide(CheckReport& report, const QString& failure);
    // The same for --each-relay from its calls (report.relays) and the ports: CRITICAL when any
    // relay failed. `failure`: what cut the run short (empty when every call ran).
    static void decideRelays(CheckReport& report, const QString& failure);
    // A relay call's name in the status line: "UDP", "TCP", "TLS", or its URL where two calls
    // share a transport.
    static QString relayName(const CheckReport& report, const CallResult& call);
    // The reason label of a failed relay call: "credentials", "unreachable",
    // "relay_ports_blocked", "no_relay_candidate", else the call's own failure reason.
    static QString relayReasonTag(const CallResult& call);
    // The media path of the calls in a few words: "relay-udp", or "relay-udp/direct" per
    // direction where they differ; empty when no path was reported.
    static QString pathSummary(const QVector<DirectionFigures>& media);
    // Problems sorted worst first; `status` is the worst of them (Ok when there are none), `tag`
    // (when given) the worst one's short name.
    static QStringList problems(const CheckReport& report, CheckStatus& status,
                                QString* tag = nullptr);
};
