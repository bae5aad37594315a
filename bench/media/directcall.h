#pragma once

#include "sdk/media/mediapublisher.h"
#include "sdk/media/mediasubscriber.h"

// One publisher handing its offer straight to one subscriber in the same process, no server in
// between: the media-only floor that a call through Janus is held against.
class DirectCall {
public:
    explicit DirectCall(int renderHandle);

    bool start();
    // Runs the event loop until the subscriber decoded its first frame; false after waitMs.
    bool waitForFirstFrame(int waitMs);

    // Milliseconds from startPublishing to the first decoded remote frame, or -1.
    static double firstFrameMs(int renderHandle, int waitMs);

private:
    MediaPublisher publisher;
    MediaSubscriber subscriber;
    bool shown = false;
};
