#pragma once

#include "sdk/base/gptr.h"

#include <memory>
#include <mutex>
#include <vector>

class MediaPipeline;

// The generated camera, run once for the whole process (the check's two users send and preview
// the same moving pattern): one pattern and one encoder instead of one of each a publisher and a
// pattern a preview. Previews take its raw frames, publishers its VP8 frames, each through a
// source element of its own pipeline. The encoder only runs while a publisher takes its frames.
// Each publication stays its own on the wire: its own payloader and SSRC, from its first
// keyframe on; a keyframe request of any of them makes the encoder's next frame a keyframe, and
// a source that is attached asks for one at once, so that its first frame comes without waiting
// for the next regular keyframe. Thread-safe.
class SharedVideoEncoder {
public:
    enum class Frames { Encoded, Raw };

    static SharedVideoEncoder& instance();

    // A new source element of VP8 frames for a publisher's pipeline (floating, as any new
    // element). It gets frames once attached.
    static GstElement* createSource();
    // A new source element of the pattern's raw frames, for a preview.
    static GstElement* createRawSource();
    // The source runs; the pattern starts with the first source, the encoder with the first
    // source of encoded frames. False when it cannot be started.
    bool attach(GstElement* source, Frames frames);
    // No frame reaches the source after this; everything stops with the last one.
    void detach(GstElement* source);

    void requestKeyframe();

    // Raw video to VP8, as every publisher encodes it: the encoder is named "videoencoder".
    static const char* encodeChain();

private:
    struct Receiver {
        GPtr<GstElement> source;
        Frames frames = Frames::Encoded;
        bool started = false;  // encoded: a keyframe came; raw: the caps are set
    };

    SharedVideoEncoder();
    ~SharedVideoEncoder();
    bool start();
    void updateEncoding();
    void hand(GstSample* sample, Frames frames);
    template <Frames frames>
    static GstFlowReturn onSample(GstElement* sink, gpointer data);

    std::mutex lifecycle_;  // serialises attach and detach; guards the pipeline
    std::unique_ptr<MediaPipeline> pipeline_;
    std::mutex mutex_;  // guards what follows; the streaming threads take it for each frame
    std::vector<Receiver> receivers_;
    GPtr<GstElement> encoder_;
    GPtr<GstElement> encodeValve_;
};
