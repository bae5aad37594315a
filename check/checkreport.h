#pragma once

#include "check/thresholdrange.h"
#include "sdk/base/errorcodes.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

// Everything one run of the check found out; the status line, the JSON report and the
// Prometheus file are all written from it.

// Monitoring-plugin states; the values are the exit codes.
enum class CheckStatus { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct StepResult {
    enum class State { NotRun, Running, Ok, Failed };
    QString name;   // stable identifier: connect, create_room, join_user1, first_frame_1to2, ...
    QString title;  // for a person
    State state = State::NotRun;
    qint64 startMs = -1;  // since the check started
    qint64 endMs = -1;
    QString detail;  // the result code's explanation when it failed

    double seconds() const {
        return endMs >= startMs && startMs >= 0 ? (endMs - startMs) / 1e3 : -1;
    }
};

// What one direction (one user receiving the other's camera) measured while media was sampled.
struct DirectionFigures {
    QString direction;              // "1to2": user 2 receives user 1's camera
    double firstFrameSeconds = -1;  // from the subscribe request to the first decoded frame
    bool sampled = false;           // the sampling span was measured
    double spanSeconds = 0;
    quint64 framesDecoded = 0;
    double framesPerSecond = 0;
    double bitrateKbps = 0;
    qint64 packetsReceived = 0;
    qint64 packetsLost = 0;
    double lossPercent = 0;
    double jitterMs = -1;  // -1: not reported
    double rttMs = -1;     // sender to server; -1: no receiver report arrived
    quint64 audioPackets = 0;
    double audioLossPercent = 0;
    int width = 0;
    int height = 0;
    quint64 frameSamples = 0;
    quint64 blackSamples = 0;
    quint64 comparedSamples = 0;
    quint64 unchangedSamples = 0;
    double meanLuma = -1;
    bool black = false;   // most sampled frames were black
    bool frozen = false;  // the sampled frames hardly ever changed
    // The way the media went, as the SDK reported it once connected: the sender's leg to the
    // server and the server's leg to the receiver ("relay-udp", "relay-tcp", "relay-tls",
    // "direct", "srflx", ...); empty when not reported.
    QString sendPath;
    QString receivePath;

    int fromUser() const { return direction.left(1).toInt(); }
    int toUser() const { return direction.right(1).toInt(); }
    // "black", "frozen" or "moving", in that order of precedence.
    QString picture() const {
        return black ? QStringLiteral("black")
                     : (frozen ? QStringLiteral("frozen") : QStringLiteral("moving"));
    }
};

// One checked port. States are those of the probe: open, closed, filtered, open|filtered, or
// "error" when the probe could not give one.
struct PortResult {
    QString source;  // "plan 1", "plan 2" or "port"
    QString host;
    int port = 0;
    QString protocol;  // tcp, udp
    QString expected;  // open, closed, filtered
    QString state;
    bool asExpected = false;
    double seconds = -1;
};

struct Thresholds {
    double firstFrameWarningSeconds = 5;
    double firstFrameCriticalSeconds = 10;
    double lossWarningPercent = 2;
    double lossCriticalPercent = 10;
    // Frame rate (frames per second) and jitter (milliseconds) of each direction; unset: not
    // judged.
    ThresholdRange fpsWarning;
    ThresholdRange fpsCritical;
    ThresholdRange jitterWarningMs;
    ThresholdRange jitterCriticalMs;
};

// What one call found: the run's own call, or with --each-relay one call through one TURN server
// alone, relay only. The run's report is its own call's result and more.
struct CallResult {
    QString url;        // a relay call's TURN URL, without any login; empty: the run's own call
    QString transport;  // how the client reaches the relay: udp, tcp, tls or any
    CheckStatus status = CheckStatus::Unknown;
    // Short name of what went wrong, for the reports' reason label ("credential_refused",
    // "first_frame_1to2_timeout", "video_frozen", ...); empty for OK.
    QString failureReason;
    // The SDK's result code where it told why the relay failed (its relay reason: "credentials",
    // "unreachable", "relay ports blocked" or "no relay candidate"); 0 otherwise.
    int relayCode = 0;
    QString summary;  // the status line's text after "DUZ <STATE> - "
    double durationSeconds = 0;
    QVector<StepResult> steps;
    QVector<DirectionFigures> media;
    bool roomCreated = false;  // the server made the test room
    QString roomId;
    bool roomRemoved = false;  // the server confirmed the test room's removal

    bool passed() const { return status == CheckStatus::Ok || status == CheckStatus::Warning; }
    QString relayReason() const {
        return QString::fromStdString(ErrorCodes::relayReason(relayCode));
    }
    StepResult* step(const QString& name) {
        for (StepResult& s : steps)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    const StepResult* step(const QString& name) const {
        return const_cast<CallResult*>(this)->step(name);
    }
};

struct CheckReport : CallResult {
    static const int kFormatVersion = 1;

    QString server;
    // Labels the operator added to every series (e.g. vantage=fra1), in the order given.
    QVector<QPair<QString, QString>> labels;
    QString credentialName;
    QDateTime startedAt;
    double mediaSeconds = 0;  // the sampling span asked for
    Thresholds thresholds;
    QVector<PortResult> ports;
    CheckStatus portMismatchStatus = CheckStatus::Warning;
    // What became of rooms that earlier checks left on the server; empty: none found.
    QString earlierRooms;
    // The ICE servers the calls used, safe to show ("turn:h:3478?transport=udp, relay only");
    // empty: the calls connected directly.
    QString iceServers;
    // --each-relay: one call per TURN server, in the order given; the run's own steps and media
    // stay empty then.
    QVector<CallResult> relays;

    // The calls whose steps and media the reports tell: the relay calls, else the run's own.
    QVector<const CallResult*> calls() const {
        QVector<const CallResult*> all;
        for (const CallResult& call : relays)
            all.push_back(&call);
        if (all.isEmpty())
            all.push_back(this);
        return all;
    }
};

QString statusName(CheckStatus status);
