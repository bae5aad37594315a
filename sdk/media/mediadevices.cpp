#include "sdk/media/mediadevices.h"

#include "sdk/base/gptr.h"
#include "sdk/base/gstruntime.h"
#include "sdk/media/mediapipeline.h"
#include "sdk/media/patternclock.h"

#include <QDir>
#include <QString>

#include <gst/gst.h>

namespace {

const char* const kCameraShape =
    "videoconvert ! videoscale ! videorate ! video/x-raw,width=640,height=360,framerate=30/1";
// Colour bars moving sideways under a running clock (PatternClock): they move (the
// frozen-picture check needs that) yet cost little to encode. The plain "smpte" pattern holds a
// patch of random noise, which no encoder can compress: it took VP8 almost twice the time of
// these bars.
const char* const kTestPattern =
    "videotestsrc is-live=true pattern=smpte75 horizontal-speed=2 ! "
    "capsfilter name=patternframes "
    "caps=\"video/x-raw,format=I420,width=640,height=360,framerate=30/1\" ! videoconvert";
// In the format and the frames of the Opus encoder (48 kHz, 40 ms): nothing to resample, one
// wake-up a packet.
const char* const kTestTone =
    "audiotestsrc is-live=true wave=sine volume=0.2 samplesperbuffer=1920 ! "
    "capsfilter caps=audio/x-raw,rate=48000,channels=1";

// True when a fresh element of `factory` (with `device` set, if given) can open its device.
bool opens(const char* factory, const QString& device = QString()) {
    const GPtr<GstElement> element = adoptFloating(gst_element_factory_make(factory, nullptr));
    if (!element)
        return false;
    if (!device.isEmpty())
        g_object_set(element.get(), "device", device.toUtf8().constData(), nullptr);
    const bool ok =
        gst_element_set_state(element.get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    gst_element_set_state(element.get(), GST_STATE_NULL);
    return ok;
}

QString findCamera() {
    const QStringList nodes =
        QDir("/dev").entryList(QStringList{"video*"}, QDir::System, QDir::Name);
    for (const QString& node : nodes) {
        QString path = "/dev/" + node;
        if (opens("v4l2src", path))
            return path;
    }
    return QString();
}

// A device element followed by a fixed chain, as one bin with a ghost source pad.
GstElement* deviceBin(GstElement* made, const char* chain) {
    GPtr<GstElement> device = adoptFloating(made);
    GPtr<GstElement> tail = adoptFloating(MediaPipeline::chain(chain));
    if (!device || !tail)
        return nullptr;
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), device.get(), tail.get(), nullptr);
    gst_element_link(device.get(), tail.get());
    const GPtr<GstPad> src(gst_element_get_static_pad(tail.get(), "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src.get()));
    return bin;
}

}  // namespace

MediaDevices MediaDevices::probe() {
    MediaDevices chosen;
    if (!GstRuntime::ensure())
        return chosen;
    chosen.camera = findCamera();
    chosen.microphone = opens("pulsesrc") ? "pulsesrc" : (opens("alsasrc") ? "alsasrc" : nullptr);
    chosen.speaker = opens("pulsesink") ? "pulsesink" : (opens("alsasink") ? "alsasink" : nullptr);
    chosen.x11 = opens("ximagesink");
    return chosen;
}

MediaDevices MediaDevices::generated() {
    MediaDevices chosen;
    chosen.generatedOnly = true;
    return chosen;
}

GstElement* MediaDevices::createTestPattern() {
    GstElement* pattern = MediaPipeline::chain(kTestPattern);
    if (pattern) {
        const GPtr<GstElement> frames(gst_bin_get_by_name(GST_BIN(pattern), "patternframes"));
        PatternClock::attach(frames.get());
    }
    return pattern;
}

GstElement* MediaDevices::createCamera() const {
    if (camera.isEmpty())
        return createTestPattern();
    GstElement* device = gst_element_factory_make("v4l2src", nullptr);
    if (device)
        g_object_set(device, "device", camera.toUtf8().constData(), nullptr);
    return deviceBin(device, kCameraShape);
}

GstElement* MediaDevices::createMicrophone() const {
    if (!microphone)
        return MediaPipeline::chain(kTestTone);
    return deviceBin(gst_element_factory_make(microphone, nullptr), "audioconvert");
}

GstElement* MediaDevices::createSpeaker() const {
    GstElement* sink = gst_element_factory_make(speaker ? speaker : "fakesink", nullptr);
    if (sink && !speaker)
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return sink;
}

GstElement* MediaDevices::createVideoSink() const {
    GstElement* sink = gst_element_factory_make(x11 ? "ximagesink" : "fakesink", nullptr);
    if (sink)
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return sink;
}
