#pragma once

typedef struct _GstElement GstElement;

// A running clock (local time, HH:MM:SS) drawn into the generated camera's frames, in the
// bottom right corner as seven-segment digits on a black box. It stands in for GStreamer's
// clockoverlay, which renders text through Pango, Cairo and fontconfig: they alone took
// about 7 MB of resident memory in a process that draws no other text.
class PatternClock {
public:
    // Draws into every I420 frame that leaves `element`'s source pad.
    static void attach(GstElement* element);
};
