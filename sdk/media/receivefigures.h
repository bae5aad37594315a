#pragma once

#include "sdk/media/framesampler.h"
#include "sdk/media/streamspan.h"

#include <QtGlobal>

typedef struct _GstStructure GstStructure;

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
