// Offers made the way the program makes them: two users publishing at the same moment, again
// and again. Every stream of every offer must name its SSRC, or Janus drops all packets of that
// stream ("Unknown SSRC") and the other user's window stays black. Whether an offer misses it
// depends on thread timing, so one offer proves little: the test makes many. An offer prepared
// ahead (while the user has joined but not yet published) leaves as publishing starts.
#include "sdk/base/gstruntime.h"
#include "sdk/media/mediapublisher.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const int kWaitMs = 30000;
const int kRounds = 12;

// The m-sections of an offer, each starting with its media kind.
QStringList mediaSections(const QString& sdp) {
    return sdp.split(QStringLiteral("\r\nm=")).mid(1);
}

// Waits in a real event loop, as the program runs: QTRY's polling sleeps between looks and
// so answers the media threads later than the program does, which hides the fault.
bool bothOffered(QSignalSpy& offers1, QSignalSpy& offers2) {
    QElapsedTimer waited;
    waited.start();
    while (offers1.count() < 1 || offers2.count() < 1) {
        const qint64 left = kWaitMs - waited.elapsed();
        if (left <= 0)
            return false;
        (offers1.count() < 1 ? offers1 : offers2).wait(int(left));
    }
    return true;
}

}  // namespace

class TestPublishOffers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyStreamNamesItsSsrc_data();
    void everyStreamNamesItsSsrc();
    void aPreparedOfferLeavesAtOnce_data();
    void aPreparedOfferLeavesAtOnce();
};

void TestPublishOffers::initTestCase() {
    if (!GstRuntime::ensure())
        QSKIP("GStreamer is not usable here");
}

void TestPublishOffers::everyStreamNamesItsSsrc_data() {
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");
    QTest::newRow("camera and microphone") << true << true;
    QTest::newRow("camera only") << true << false;
    QTest::newRow("microphone only") << false << true;
}

void TestPublishOffers::everyStreamNamesItsSsrc() {
    QFETCH(bool, video);
    QFETCH(bool, audio);
    const int streams = int(video) + int(audio);
    MediaPublisher user1;
    MediaPublisher user2;
    for (int round = 0; round < kRounds; ++round) {
        QSignalSpy offers1(&user1, &MediaPublisher::offerReady);
        QSignalSpy offers2(&user2, &MediaPublisher::offerReady);
        // A running publication is replaced, as a renegotiation does.
        QVERIFY(user1.startPublishing(video, audio));
        QVERIFY(user2.startPublishing(video, audio));
        QVERIFY(bothOffered(offers1, offers2));
        for (const QString& sdp :
             {offers1.value(0).value(0).toString(), offers2.value(0).value(0).toString()}) {
            const QStringList sections = mediaSections(sdp);
            QVERIFY2(sections.size() == streams, qPrintable(sdp));
            for (const QString& section : sections) {
                QVERIFY2(section.contains(QLatin1String("\r\na=ssrc:")),
                         qPrintable(QStringLiteral("round %1: a stream without its SSRC:\n%2")
                                        .arg(round)
                                        .arg(sdp)));
            }
        }
    }
}

void TestPublishOffers::aPreparedOfferLeavesAtOnce_data() {
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("the prepared camera and microphone") << true << true << true;
    QTest::newRow("microphone only, not what was prepared") << false << true << false;
}

void TestPublishOffers::aPreparedOfferLeavesAtOnce() {
    QFETCH(bool, video);
    QFETCH(bool, audio);
    QFETCH(bool, atOnce);
    MediaPublisher user;
    QVERIFY(user.prepare(true, true));
    QTRY_VERIFY_WITH_TIMEOUT(user.isPrepared(), kWaitMs);
    QSignalSpy offers(&user, &MediaPublisher::offerReady);
    QVERIFY(user.startPublishing(video, audio));
    // The publish request can go out from the click itself, before the camera has opened.
    QCOMPARE(offers.count(), atOnce ? 1 : 0);
    QVERIFY(offers.count() == 1 || offers.wait(kWaitMs));
    const QString sdp = offers.value(0).value(0).toString();
    const QStringList sections = mediaSections(sdp);
    QVERIFY2(sections.size() == int(video) + int(audio), qPrintable(sdp));
    for (const QString& section : sections)
        QVERIFY2(section.contains(QLatin1String("\r\na=ssrc:")), qPrintable(sdp));
    QVERIFY(!user.isPrepared());
}

QTEST_MAIN(TestPublishOffers)
#include "tst_publishoffers.moc"
