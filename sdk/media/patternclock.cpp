#include "sdk/media/patternclock.h"

#include "sdk/base/gptr.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <cstring>

namespace {

// Segments lit for each digit, bit 0 to 6: top, upper right, lower right, bottom, lower left,
// upper left, middle.
const std::array<unsigned char, 10> kDigitSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                      0x6D, 0x7D, 0x07, 0x7F, 0x6F};
const int kDigitWidth = 14;
const int kDigitHeight = 24;
const int kStroke = 3;
const int kGap = 4;         // between characters
const int kColonWidth = 3;  // a colon's dots
const int kPadding = 6;     // inside the box
const int kMargin = 8;      // from the frame's edges
// "HH:MM:SS": six digits and two colons.
const int kTextWidth = 6 * kDigitWidth + 2 * kColonWidth + 7 * kGap;
const int kBoxWidth = kTextWidth + 2 * kPadding;
const int kBoxHeight = kDigitHeight + 2 * kPadding;
// Luma of the box and the digits, neutral chroma: white on black in studio range.
const unsigned char kBlack = 16;
const unsigned char kWhite = 235;
const unsigned char kNeutral = 128;

struct Rect {
    int x, y, w, h;
};

class Canvas {
public:
    explicit Canvas(GstVideoFrame& frame) : frame_(frame) {}

    void fill(int plane, const Rect& r, unsigned char value) {
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, plane);
        auto* data = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, plane));
        for (int row = r.y; row < r.y + r.h; ++row)
            std::memset(data + ptrdiff_t(row) * stride + r.x, value, size_t(r.w));
    }

    // A luma rectangle; the chroma planes are half the size each way.
    void box(const Rect& r) {
        fill(0, r, kBlack);
        const Rect half{r.x / 2, r.y / 2, r.w / 2, r.h / 2};
        fill(1, half, kNeutral);
        fill(2, half, kNeutral);
    }

    void digit(int x, int y, int value) {
        const int half = kDigitHeight / 2;
        const std::array<Rect, 7> segments = {{
            {x, y, kDigitWidth, kStroke},                           // top
            {x + kDigitWidth - kStroke, y, kStroke, half},          // upper right
            {x + kDigitWidth - kStroke, y + half, kStroke, half},   // lower right
            {x, y + kDigitHeight - kStroke, kDigitWidth, kStroke},  // bottom
            {x, y + half, kStroke, half},                           // lower left
            {x, y, kStroke, half},                                  // upper left
            {x, y + half - kStroke / 2, kDigitWidth, kStroke},      // middle
        }};
        for (int s = 0; s < 7; ++s) {
            if (kDigitSegments[size_t(value)] & (1 << s))
                fill(0, segments[size_t(s)], kWhite);
        }
    }

    void colon(int x, int y) {
        fill(0, {x, y + kDigitHeight / 3 - 1, kColonWidth, kColonWidth}, kWhite);
        fill(0, {x, y + 2 * kDigitHeight / 3 - 1, kColonWidth, kColonWidth}, kWhite);
    }

private:
    GstVideoFrame& frame_;
};

void draw(GstVideoFrame& frame) {
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // Even coordinates, so the chroma planes cover the box exactly.
    const int left = (width - kMargin - kBoxWidth) & ~1;
    const int top = (height - kMargin - kBoxHeight) & ~1;
    if (left < 0 || top < 0)
        return;
    Canvas canvas(frame);
    canvas.box({left, top, kBoxWidth, kBoxHeight});
    GDateTime* now = g_date_time_new_now_local();
    const std::array<int, 3> parts = {g_date_time_get_hour(now), g_date_time_get_minute(now),
                                      g_date_time_get_second(now)};
    g_date_time_unref(now);
    int x = left + kPadding;
    const int y = top + kPadding;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            canvas.colon(x, y);
            x += kColonWidth + kGap;
        }
        canvas.digit(x, y, parts[i] / 10);
        x += kDigitWidth + kGap;
        canvas.digit(x, y, parts[i] % 10);
        x += kDigitWidth + kGap;
    }
}

GstPadProbeReturn onFrame(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    const GPtr<GstCaps> caps(gst_pad_get_current_caps(pad));
    GstVideoInfo video;
    if (!caps || !gst_video_info_from_caps(&video, caps.get()) ||
        GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE))
        return GST_PAD_PROBE_OK;
    draw(frame);
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

}  // namespace

void PatternClock::attach(GstElement* element) {
    const GPtr<GstPad> pad(gst_element_get_static_pad(element, "src"));
    if (pad)
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onFrame, nullptr, nullptr);
}
