#pragma once

// GStreamer is initialised once per process, by whichever media object needs it first.
class GstRuntime {
public:
    // Returns false when GStreamer cannot be initialised or lacks webrtcbin.
    static bool ensure();
};
