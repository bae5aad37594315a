// The clock drawn into the generated camera's frames, on real GStreamer frames: it shows in a
// frame large enough for it, changes with the time, and leaves a frame too small for it as it
// was.
#include "sdk/base/gptr.h"
#include "sdk/base/gstruntime.h"
#include "sdk/media/patternclock.h"

#include <QtTest>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <vector>

namespace {

const guint64 kWaitNs = 10 * GST_SECOND;

// The luma plane of one frame, row by row without padding.
struct Luma {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    unsigned char at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Pixels of the given value in a rectangle.
    int count(const QRect& area, unsigned char value) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += at(x, y) == value ? 1 : 0;
        return n;
    }
};

// A black live picture of the given size with the clock attached, pulled frame by frame.
class ClockedPicture {
public:
    ClockedPicture(int width, int height) {
        const QByteArray description =
            QString(
                "videotestsrc is-live=true pattern=black ! capsfilter name=frames "
                "caps=video/x-raw,format=I420,width=%1,height=%2,framerate=30/1 ! "
                "appsink name=out sync=false max-buffers=2 drop=true")
                .arg(width)
                .arg(height)
                .toUtf8();
        pipeline_ = adoptFloating(gst_parse_launch(description.constData(), nullptr));
        if (!pipeline_)
            return;
        const GPtr<GstElement> frames(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "frames"));
        PatternClock::attach(frames.get());
        sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    }
    ~ClockedPicture() {
        if (pipeline_)
            gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    bool next(Luma& luma) {
        if (!sink_)
            return false;
        GstSample* pulled = nullptr;
        g_signal_emit_by_name(sink_.get(), "try-pull-sample", kWaitNs, &pulled);
        const GPtr<GstSample> sample(pulled);
        if (!sample)
            return false;
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
            return false;
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ))
            return false;
        luma.width = GST_VIDEO_FRAME_WIDTH(&frame);
        luma.height = GST_VIDEO_FRAME_HEIGHT(&frame);
        luma.pixels.resize(size_t(luma.width) * size_t(luma.height));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        const auto* data = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        for (int y = 0; y < luma.height; ++y) {
            const unsigned char* row = data + ptrdiff_t(y) * stride;
            std::copy(row, row + luma.width, luma.pixels.begin() + ptrdiff_t(y) * luma.width);
        }
        gst_video_frame_unmap(&frame);
        return true;
    }

private:
    GPtr<GstElement> pipeline_;
    GPtr<GstElement> sink_;
};

const unsigned char kWhite = 235;

}  // namespace

class TestPatternClock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void clockShowsWhereItFits_data();
    void clockShowsWhereItFits();
    void clockRuns();
};

void TestPatternClock::initTestCase() {
    if (!GstRuntime::ensure())
        QSKIP("GStreamer with webrtcbin is not available");
}

void TestPatternClock::clockShowsWhereItFits_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("shown");
    QTest::newRow("the camera's size") << QSize(640, 360) << true;
    QTest::newRow("an odd size") << QSize(203, 101) << true;
    QTest::newRow("narrower than the clock") << QSize(96, 360) << false;
    QTest::newRow("lower than the clock") << QSize(640, 32) << false;
}

// White digits in the bottom right corner only; nothing at all where the clock does not fit.
void TestPatternClock::clockShowsWhereItFits() {
    QFETCH(QSize, size);
    QFETCH(bool, shown);
    ClockedPicture picture(size.width(), size.height());
    Luma luma;
    QVERIFY(picture.next(luma));
    QCOMPARE(QSize(luma.width, luma.height), size);
    const QRect whole(0, 0, size.width(), size.height());
    const int white = luma.count(whole, kWhite);
    if (!shown) {
        QCOMPARE(white, 0);
        return;
    }
    // Every time of day lights at least the segments of "11:11:11".
    QVERIFY2(white > 200, qPrintable(QString::number(white)));
    const QRect corner(size.width() / 4, size.height() / 2, size.width() - size.width() / 4,
                       size.height() - size.height() / 2);
    QCOMPARE(luma.count(corner, kWhite), white);
}

// The seconds change: frames a little over a second apart differ in the clock.
void TestPatternClock::clockRuns() {
    ClockedPicture picture(640, 360);
    Luma first;
    QVERIFY(picture.next(first));
    QElapsedTimer waited;
    waited.start();
    Luma later;
    while (waited.elapsed() < 1200)
        QVERIFY(picture.next(later));
    QVERIFY(first.pixels != later.pixels);
}

QTEST_GUILESS_MAIN(TestPatternClock)
#include "tst_patternclock.moc"
