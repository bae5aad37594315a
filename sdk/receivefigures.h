#pragma once

#include "sdk/framesampler.h"

#include <QtGlobal>

typedef struct _GstStructure GstStructure;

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

// A snapshot of everything one subscriber has received so far. Counters only grow, so the
// figures of a time span are the difference of two snapshots.
struct ReceiveFigures {
    qint64 takenAtMs = 0;      // monotonic clock
    quint64 videoFrames = 0;   // decoded frames
    quint64 audioPackets = 0;  // RTP packets
    int width = 0;
    int height = 0;
    StreamCounters video;
    StreamCounters audio;
    double rttSeconds = -1;  // -1: the stack gave none
    FrameSampler::Summary frames;

    // Fills video, audio and rttSeconds from webrtcbin's "get-stats" reply; streams are told
    // apart by their SSRC (0: unknown, not looked for).
    void readStats(const GstStructure* stats, quint32 videoSsrc, quint32 audioSsrc);
};
