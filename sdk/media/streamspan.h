#pragma once

#include <QtGlobal>

// Counters of one received stream as webrtcbin's statistics give them.
struct StreamCounters {
    bool found = false;  // the statistics held this stream
    qint64 packetsReceived = 0;
    qint64 packetsLost = 0;
    quint64 bytesReceived = 0;
    double jitterSeconds = -1;  // -1: not reported
};

// What one stream received between two snapshots of its counters. The only place where loss
// and bitrate are worked out of webrtcbin's counters.
struct StreamSpan {
    qint64 packetsReceived = 0;
    qint64 packetsLost = 0;
    quint64 bytesReceived = 0;

    // Counters that went backwards (a stream restarted) count as nothing received.
    static StreamSpan between(const StreamCounters& before, const StreamCounters& after);
    // Lost packets as a share of the packets that were sent, in %; 0 when none were.
    double lossPercent() const;
    double kbitPerSecond(double seconds) const;
};
