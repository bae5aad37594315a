#include "sdk/media/framesampler.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace {

const int kGridColumns = 32;
const int kGridRows = 18;
// Black in limited-range video is 16; a black frame after lossy coding stays a little above.
const double kBlackLuma = 28;
const double kBlackSpread = 12;  // highest minus lowest cell
// Mean absolute change of the grid cells below which two samples show the same picture. After
// VP8 coding a still test picture (with its noise patch) changes by up to about 0.5, a small ball
// moving over black by 1.2 or more, the check's moving pattern by about 10.
const double kSameChange = 0.8;

}  // namespace

void FrameSampler::setCaps(const GstCaps* caps) {
    GstVideoInfo info;
    const bool ok = caps && gst_video_info_from_caps(&info, caps);
    const bool lumaFirst = ok && GST_VIDEO_INFO_IS_YUV(&info) &&
                           GST_VIDEO_INFO_COMP_DEPTH(&info, 0) == 8 &&
                           GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0) == 1;
    const int width = ok ? GST_VIDEO_INFO_WIDTH(&info) : 0;
    const int height = ok ? GST_VIDEO_INFO_HEIGHT(&info) : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Caps repeated unchanged keep the comparison going; new ones start it afresh.
    if (lumaFirst == lumaFirst_ && width == width_ && height == height_)
        return;
    lumaFirst_ = lumaFirst;
    width_ = width;
    height_ = height;
    previous_.clear();
}

void FrameSampler::offer(GstBuffer* buffer) {
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!lumaFirst_ || frames_++ % kEvery != 0)
            return;
        width = width_;
        height = height_;
    }
    GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const gsize offset = meta ? meta->offset[0] : 0;
    const int stride = meta ? meta->stride[0] : GST_ROUND_UP_4(width);
    if (stride >= width && offset + gsize(stride) * gsize(height) <= map.size)
        look(lumaGrid(map.data + offset, stride, width, height));
    gst_buffer_unmap(buffer, &map);
}

FrameSampler::Summary FrameSampler::summary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return summary_;
}

std::vector<double> FrameSampler::lumaGrid(const quint8* plane, int stride, int width, int height) {
    std::vector<double> grid(size_t(kGridColumns) * kGridRows, 0.0);
    if (width < kGridColumns || height < kGridRows)
        return grid;
    std::vector<double> counts(grid.size(), 0.0);
    // Every second pixel of every second line is plenty for cell means.
    for (int y = 0; y < height; y += 2) {
        const int row = y * kGridRows / height;
        const quint8* line = plane + qint64(y) * stride;
        for (int x = 0; x < width; x += 2) {
            const int cell = row * kGridColumns + x * kGridColumns / width;
            grid[cell] += line[x];
            counts[cell] += 1;
        }
    }
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = counts[i] > 0 ? grid[i] / counts[i] : 0;
    return grid;
}

bool FrameSampler::isBlack(const std::vector<double>& grid) {
    if (grid.empty())
        return false;
    double sum = 0;
    double highest = 0;
    double lowest = 255;
    for (double cell : grid) {
        sum += cell;
        highest = std::max(highest, cell);
        lowest = std::min(lowest, cell);
    }
    return sum / grid.size() < kBlackLuma && highest - lowest < kBlackSpread;
}

bool FrameSampler::isSamePicture(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty())
        return false;
    double change = 0;
    for (size_t i = 0; i < a.size(); ++i)
        change += std::fabs(a[i] - b[i]);
    return change / a.size() < kSameChange;
}

void FrameSampler::look(const std::vector<double>& grid) {
    double sum = 0;
    for (double cell : grid)
        sum += cell;
    std::lock_guard<std::mutex> lock(mutex_);
    ++summary_.samples;
    summary_.meanLuma = grid.empty() ? 0 : sum / grid.size();
    if (isBlack(grid))
        ++summary_.black;
    if (!previous_.empty()) {
        ++summary_.compared;
        if (isSamePicture(previous_, grid))
            ++summary_.unchanged;
    }
    previous_ = grid;
}
