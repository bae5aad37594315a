#pragma once

#include <QtGlobal>

#include <mutex>
#include <vector>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstCaps GstCaps;

// Looks at decoded video frames on the streaming thread and keeps what shows whether the
// picture is alive, not only whether packets arrive: the mean luma (black) and how much a coarse
// luma grid changed since the previous sample (frozen). One frame in kEvery is looked at, over
// a grid of a few hundred cells, so it costs next to nothing. Thread-safe.
class FrameSampler {
public:
    struct Summary {
        quint64 samples = 0;    // frames looked at
        quint64 black = 0;      // of those, almost uniformly black
        quint64 compared = 0;   // samples that had a previous sample to compare with
        quint64 unchanged = 0;  // of those, the same picture as the previous sample
        double meanLuma = -1;   // of the last sample, 0..255; -1 before any sample
    };

    static const int kEvery = 6;

    // Streaming thread: the negotiated caps (repeating them changes nothing), then every
    // decoded buffer.
    void setCaps(const GstCaps* caps);
    void offer(GstBuffer* buffer);
    Summary summary() const;

    // The coarse grid of one 8-bit luma plane; public so that tests can feed planes directly.
    static std::vector<double> lumaGrid(const quint8* plane, int stride, int width, int height);
    static bool isBlack(const std::vector<double>& grid);
    static bool isSamePicture(const std::vector<double>& a, const std::vector<double>& b);

private:
    void look(const std::vector<double>& grid);

    mutable std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    bool lumaFirst_ = false;  // a YUV format whose first plane is 8-bit luma
    quint64 frames_ = 0;
    std::vector<double> previous_;
    Summary summary_;
};
