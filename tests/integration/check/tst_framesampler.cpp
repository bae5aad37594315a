#include <QtTest>

#include "sdk/media/framesampler.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

// The frame sampler that tells moving video from black or frozen frames, on real frames as the
// check sees them. GStreamer keeps some memory of its own for the process, so this runs with the
// integration tests rather than under the unit tests' leak checker.
class TestFrameSampler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void frames_data();
    void frames();
};

void TestFrameSampler::initTestCase() {
    gst_init(nullptr, nullptr);
}

void TestFrameSampler::cleanupTestCase() {
    gst_deinit();
}

void TestFrameSampler::frames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("black");
    QTest::addColumn<bool>("still");

    QTest::newRow("moving pattern")
        << "videotestsrc pattern=smpte horizontal-speed=2" << false << false;
    QTest::newRow("still pattern") << "videotestsrc pattern=smpte" << false << true;
    QTest::newRow("black") << "videotestsrc pattern=black" << true << true;
    QTest::newRow("moving ball") << "videotestsrc pattern=ball" << false << false;
}

// Frames as the check sees them: encoded and decoded again, with the coding noise that a still
// picture still shows.
void TestFrameSampler::frames() {
    QFETCH(QString, source);
    QFETCH(bool, black);
    QFETCH(bool, still);
    const QString description =
        source +
        " num-buffers=60 ! video/x-raw,width=640,height=360,framerate=30/1 ! "
        "vp8enc deadline=1 cpu-used=8 target-bitrate=800000 ! vp8dec ! "
        "appsink name=out sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    QVERIFY2(pipeline && !error, error ? error->message : "no pipeline");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    FrameSampler sampler;
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        sampler.setCaps(gst_sample_get_caps(sample));
        sampler.offer(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    const FrameSampler::Summary s = sampler.summary();
    QCOMPARE(s.samples, quint64(60 / FrameSampler::kEvery));
    QCOMPARE(s.black == s.samples, black);
    QCOMPARE(s.black == 0, !black);
    QCOMPARE(s.unchanged == s.compared, still);
    QCOMPARE(s.unchanged == 0, !still);
}

QTEST_GUILESS_MAIN(TestFrameSampler)
#include "tst_framesampler.moc"
