#pragma once

#include "check/checkreport.h"
#include "common/iceserver.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

// One port to probe as given on the command line.
struct PortTarget {
    QString source;  // "plan 1", "plan 2", "port"
    QString host;    // empty: the server's host
    int port = 0;
    bool udp = false;
    QString expected = QStringLiteral("open");
};

// The settings of one check (and of the exporter), from the command line or an exporter module;
// every option is described once, in OptionTable. Paths are made absolute while parsing, so
// that the run folder can become the working folder afterwards.
class CheckOptions {
public:
    QString server;
    QString credentialFile;
    QString runFolder;
    int mediaSeconds = 5;
    int timeoutSeconds = 30;
    Thresholds thresholds;
    QString jsonPath;  // "-": stdout after the status lines
    QString prometheusPath;
    int plan = 0;  // 0: none
    QVector<PortTarget> ports;
    bool noPorts = false;
    CheckStatus portMismatch = CheckStatus::Warning;
    // Added to every Prometheus series, e.g. vantage=fra1; names are unique.
    QVector<QPair<QString, QString>> labels;
    // Exporter mode: serve /probe and /metrics on this address with the checks of this file.
    QString listenAddress;
    // The relay path: TURN servers (repeatable), their login's file, a STUN server, and whether
    // media may only pass through a relay; --each-relay makes one relay-only call per TURN URL.
    // The URLs are read once, as they are given.
    std::vector<IceServer> turnServers;
    QString turnCredentialFile;
    std::optional<IceServer> stun;
    bool relayOnly = false;
    bool eachRelay = false;
    // Seconds an earlier check's room may live before this check removes it; -1: not given.
    int roomGraceSeconds = -1;
    QString configFile;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;

    // False with a one-line reason in `error` for anything that is not a valid command line.
    bool parse(const QStringList& arguments, QString& error);
    // The settings of an exporter module as complete as a command line's: false with the reason
    // in `error` (in the file's key names).
    bool checkModule(QString& error) const;

    // The part of the time limit the steps may use; the rest is kept for leaving and removing
    // the room.
    static qint64 stepsDeadlineMs(int timeoutSeconds);
    // The same for a share of the time limit given in milliseconds.
    static qint64 stepsShareMs(qint64 limitMs);
    // The number of calls the check makes one after the other: one, or one per TURN URL.
    int calls() const { return eachRelay ? qMax(1, int(turnServers.size())) : 1; }
    // The TURN servers as URLs, in the order given.
    QStringList turnUrls() const;
    // Empty when `timeoutSeconds` leaves each of `calls` calls the media seconds plus the set-up;
    // otherwise why not, with the shortest limit that does.
    static QString timeoutProblem(int timeoutSeconds, int mediaSeconds, int calls);
    // Empty when the relay settings fit together (each URL of its kind, a login for TURN,
    // relay-only and each-relay only with TURN); otherwise why not, in the option names or
    // (`inFile`) in the exporter file's key names.
    QString relayProblem(bool inFile) const;
    // Seconds an earlier check's room may live: the option, else the environment's
    // DUZ_CHECK_ROOM_GRACE_SECONDS, else 600; false with a reason when the environment's value
    // is not a number of seconds.
    bool roomGrace(qint64& seconds, QString& error) const;
    // The longest media time and time limit.
    static const int kMaxSeconds = 3600;
    static const int kMaxRoomGraceSeconds = 30 * 24 * kMaxSeconds;
    // Setting up the call before media can be sampled takes at least this long.
    static const int kMinSetupSeconds = 3;
    // "NAME=VALUE" with a Prometheus label name that none of the check's own labels uses.
    static bool parseLabel(const QString& text, QPair<QString, QString>& label);
    // "HOST:PORT/tcp|udp[=open|closed|filtered]"; HOST may be an IPv6 literal in brackets.
    static bool parsePort(const QString& text, PortTarget& target);
    // "SECONDS,LOSS%" as check_ping takes its -w/-c: "5,2%".
    static bool parseThreshold(const QString& text, double& seconds, double& lossPercent);

    // A whole number from `low` to `high`; false (and `value` unchanged) for anything else.
    static bool takeInteger(const QString& text, int low, int high, int& value);

private:
    bool checkLabels(QString& error) const;
    bool checkExporterMode(const QStringList& given, QString& error) const;
    bool checkTimeout(QString& error) const;
};
