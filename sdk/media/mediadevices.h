#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// The media devices that media objects use, with stand-ins where a device is missing: the first
// V4L2 camera or a moving test pattern, the default PulseAudio/ALSA source or a tone, the default
// audio output or nothing, an X11 video sink or nothing. A value chosen once (the engine chooses
// for its media); each create call returns a new floating element (a bin with one ghost pad where
// it is a chain).
class MediaDevices {
public:
    // The devices of this machine as they open now (GStreamer is initialised first).
    static MediaDevices probe();
    // The test pattern and the tone are sent and nothing is played or drawn, whatever devices
    // exist (an unattended check).
    static MediaDevices generated();

    GstElement* createCamera() const;      // raw video, 640x360 at 30 fps
    GstElement* createMicrophone() const;  // raw audio
    GstElement* createSpeaker() const;
    // An X11 GstVideoOverlay sink, or a fakesink where no X display can be opened.
    GstElement* createVideoSink() const;
    // The moving test pattern that stands in for a missing camera.
    static GstElement* createTestPattern();

    bool hasCamera() const { return !camera.isEmpty(); }
    bool hasMicrophone() const { return microphone != nullptr; }
    // Whether createSpeaker plays anything.
    bool hasSpeaker() const { return speaker != nullptr; }
    // Whether createVideoSink draws anything.
    bool canShowVideo() const { return x11; }
    bool isGenerated() const { return generatedOnly; }

private:
    MediaDevices() = default;

    QString camera;                    // device path, empty: test pattern
    const char* microphone = nullptr;  // factory, null: test tone
    const char* speaker = nullptr;     // factory, null: none
    bool x11 = false;
    bool generatedOnly = false;
};
