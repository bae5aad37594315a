#pragma once

// GStreamer is initialised once per process, by whichever media object needs it first.
class GstRuntime {
public:
    // Returns false when GStreamer cannot be initialised or lacks webrtcbin.
    static bool ensure();
    // Once per process, off the calling thread: loads the plugins of a call and makes the
    // process's DTLS certificate (an RSA key, a good part of a second of one core), which the
    // first peer connection would otherwise wait for. Opens no device; loads the device plugins
    // too only `withDevices`.
    static void warmUp(bool withDevices);
    // Gives the memory that a call's media buffers leave free back to the system a moment from
    // now, once the call's threads have finished their last frees. GUI thread.
    static void releaseFreedMemorySoon();
};
