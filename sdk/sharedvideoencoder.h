#pragma once

#include "sdk/gptr.h"

#include <memory>
#include <mutex>
#include <vector>

class MediaPipeline;

// The generated camera, encoded once for every publisher of the process (the check's two users
// send the same moving pattern): one encoder instead of one a publisher. Each publication stays
// its own on the wire: it takes the encoded frames through a source element of its own pipeline
// (its own payloader and SSRC, from its first keyframe on), a keyframe request of any of them
// makes the encoder's next frame a keyframe, and a source that is attached asks for one at
// once, so that its first frame comes without waiting for the next regular keyframe.
// Thread-safe.
class SharedVideoEncoder {
public:
    static SharedVideoEncoder& instance();

    // A new source element of VP8 frames for a publisher's pipeline (floating, as any new
    // element). It gets frames once attached.
    static GstElement* createSource();
    // The source runs; the encoder starts with the first one. False when it cannot be started.
    bool attach(GstElement* source);
    // No frame reaches the source after this; the encoder stops with the last one.
    void detach(GstElement* source);

    void requestKeyframe();

    // Raw video to VP8, as every publisher encodes it: the encoder is named "videoencoder".
    static const char* encodeChain();

private:
    struct Receiver {
        GPtr<GstElement> source;
        bool keyframeSeen = false;
    };

    SharedVideoEncoder();
    ~SharedVideoEncoder();
    bool start();
    void hand(GstBuffer* buffer);
    static GstFlowReturn onSample(GstElement* sink, gpointer data);

    std::mutex lifecycle_;  // serialises attach and detach; guards the pipeline
    std::unique_ptr<MediaPipeline> pipeline_;
    std::mutex mutex_;  // guards what follows; the encoder's thread takes it for each frame
    std::vector<Receiver> receivers_;
    GPtr<GstElement> encoder_;
};
