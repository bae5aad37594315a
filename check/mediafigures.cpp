#include "check/mediafigures.h"

#include "sdk/media/receivefigures.h"
#include "sdk/media/streamspan.h"

#include <algorithm>

void MediaFigures::between(const ReceiveFigures& b, const ReceiveFigures& figures,
                           DirectionFigures& d) {
    d.sampled = true;
    d.spanSeconds = std::max<qint64>(figures.takenAtMs - b.takenAtMs, 1) / 1000.0;
    d.framesDecoded = figures.videoFrames - b.videoFrames;
    d.framesPerSecond = d.framesDecoded / d.spanSeconds;
    const StreamSpan video = StreamSpan::between(b.video, figures.video);
    d.bitrateKbps = video.kbitPerSecond(d.spanSeconds);
    d.packetsReceived = video.packetsReceived;
    d.packetsLost = video.packetsLost;
    d.lossPercent = video.lossPercent();
    d.jitterMs = figures.video.jitterSeconds >= 0 ? figures.video.jitterSeconds * 1000 : -1;
    d.rttMs = figures.rttSeconds >= 0 ? figures.rttSeconds * 1000 : -1;
    d.audioPackets = figures.audioPackets - b.audioPackets;
    d.audioLossPercent = StreamSpan::between(b.audio, figures.audio).lossPercent();
    d.width = figures.width;
    d.height = figures.height;
    d.frameSamples = figures.frames.samples - b.frames.samples;
    d.blackSamples = figures.frames.black - b.frames.black;
    d.comparedSamples = figures.frames.compared - b.frames.compared;
    d.unchangedSamples = figures.frames.unchanged - b.frames.unchanged;
    d.meanLuma = figures.frames.meanLuma;
    d.black = d.frameSamples > 0 && d.blackSamples * 2 > d.frameSamples;
    // A live picture changes between nearly all samples; decoder hiccups may repeat a few.
    d.frozen = d.comparedSamples > 0 && d.unchangedSamples * 4 > d.comparedSamples * 3;
}
