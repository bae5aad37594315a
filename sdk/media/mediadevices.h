#pragma once

typedef struct _GstElement GstElement;

// The machine's media devices as the SDK uses them, with stand-ins where a device is missing:
// the first V4L2 camera or a moving test pattern, the default PulseAudio/ALSA source or a tone,
// the default audio output or nothing, an X11 video sink or nothing. Each call returns a new
// floating element (a bin with one ghost pad where it is a chain); the choice is made once per
// process.
class MediaDevices {
public:
    static GstElement* createCamera();      // raw video, 640x360 at 30 fps
    static GstElement* createMicrophone();  // raw audio
    static GstElement* createSpeaker();
    // An X11 GstVideoOverlay sink, or a fakesink where no X display can be opened.
    static GstElement* createVideoSink();

    static bool hasCamera();
    static bool hasMicrophone();
    // Whether createSpeaker plays anything.
    static bool hasSpeaker();
    // Whether createVideoSink draws anything.
    static bool canShowVideo();
    // From now on the test pattern and the tone are sent and nothing is played or drawn,
    // whatever devices exist (an unattended check). Only before the first media object.
    static void useGeneratedOnly();
    static bool generatedOnly();
};
