// A publisher and a subscriber of the conferencing client in one process, connected through
// real WebRTC (webrtcbin, ICE on the private network's jv0) and drawing into real native X
// windows, checked by screenshots of the X server.
#include "duzsdk.h"
#include "mediafixture.h"
#include "sdk/base/gstruntime.h"
#include "sdk/media/mediapublisher.h"
#include "sdk/media/mediasubscriber.h"

#include <QGuiApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QX11Info>
#include <QtTest>

#include <memory>

using brix::duz::IVideoRenderView;
using namespace std::chrono_literals;

class TestMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void renderViewEntryPoints();
    void offerIsCompleteForAServer();
    void videoShowsInBothWindows_data();
    void videoShowsInBothWindows();
    void stoppedRenderStaysBlackUntilStarted();
    void lastFrameRepaintsAfterResizeAndExpose();
    void microphoneGatesAudioPackets_data();
    void microphoneGatesAudioPackets();
    void statisticsAndStallsAreReported();
    void framesStopAndResumeAcrossANetworkOutage();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void twoPublicationsOfOneCameraStayIndependent();
    void previewsOfOneCameraStayIndependent();
    void tearDownWhileMediaFlows_data();
    void tearDownWhileMediaFlows();

private:
    bool publish(Call& call, int previewHandle);
};

void TestMedia::initTestCase() {
    if (!QX11Info::isPlatformX11())
        QSKIP("needs an X display (run through run-media-test.sh or under xvfb-run)");
    if (!QNetworkInterface::interfaceFromName("jv0").isValid())
        QSKIP("needs the private network with jv0 (run through scripts/private-net.sh)");
    if (!GstRuntime::ensure())
        QSKIP("GStreamer with webrtcbin is not available");
    if (QStandardPaths::findExecutable("import").isEmpty() ||
        QStandardPaths::findExecutable("convert").isEmpty())
        QSKIP("needs ImageMagick's import and convert for screenshots");
}

bool TestMedia::publish(Call& call, int previewHandle) {
    if (previewHandle && !call.publisher->startPreview(previewHandle))
        return false;
    return call.publisher->startPublishing(true, true);
}

void TestMedia::renderViewEntryPoints() {
    NativeWindow window(QRect(0, 0, 64, 64));
    const auto id = reinterpret_cast<void*>(static_cast<uintptr_t>(window.id()));
    QVERIFY(!IVideoRenderView::CreateVideoRenderView(1, nullptr, false, false));
    QVERIFY(!IVideoRenderView::CreateVideoRenderView(7, id, false, false));
    IVideoRenderView::DestroyVideoRenderView(nullptr);

    Render first(window);
    Render second(window);
    QVERIFY(first.view());
    QVERIFY(first.handle() > 0);
    QVERIFY(second.handle() > 0);
    QVERIFY(first.handle() != second.handle());
    const int gone = second.handle();
    second.destroy();
    Render third(window);
    QVERIFY(third.handle() != gone);
    QVERIFY(third.view()->startRender(3) != 0);
    QCOMPARE(third.view()->updateSize(), 0);
}

// What a server without trickle needs in one offer: every stream's SSRC, the candidates, one
// bundled transport, sending only; and no TCP candidates.
void TestMedia::offerIsCompleteForAServer() {
    MediaPublisher publisher;
    QSignalSpy offers(&publisher, &MediaPublisher::offerReady);
    QVERIFY(publisher.startPublishing(true, true));
    QTRY_COMPARE_WITH_TIMEOUT(offers.count(), 1, kWaitMs);
    const QString sdp = offers.value(0).value(0).toString();
    const QStringList media = sdp.split("m=").mid(1);
    QCOMPARE(media.size(), 2);
    QVERIFY2(media[0].startsWith("video") && media[0].contains("VP8/90000"), qPrintable(sdp));
    QVERIFY2(media[1].startsWith("audio") && media[1].contains("OPUS/48000", Qt::CaseInsensitive),
             qPrintable(sdp));
    for (const QString& m : media) {
        QVERIFY2(m.contains("a=ssrc:"), qPrintable(m));
        QVERIFY2(m.contains("a=sendonly"), qPrintable(m));
    }
    QVERIFY2(sdp.contains(QRegularExpression("a=group:BUNDLE \\S+ \\S+\r\n")), qPrintable(sdp));
    QVERIFY2(sdp.contains("a=candidate:"), qPrintable(sdp));
    QVERIFY2(!sdp.contains(" tcp ", Qt::CaseInsensitive), qPrintable(sdp));
}

void TestMedia::videoShowsInBothWindows_data() {
    QTest::addColumn<bool>("attachAfterFirstFrame");
    QTest::addColumn<bool>("previewShownFirst");
    QTest::newRow("window attached before media") << false << false;
    QTest::newRow("window attached while frames flow") << true << false;
    // The encoders join a camera that already runs.
    QTest::newRow("publishing a preview already shown") << false << true;
}

void TestMedia::videoShowsInBothWindows() {
    QFETCH(bool, attachAfterFirstFrame);
    QFETCH(bool, previewShownFirst);
    NativeWindow localWindow(QRect(10, 10, 320, 180));
    NativeWindow remoteWindow(QRect(340, 10, 320, 180));
    Render local(localWindow);
    Render remote(remoteWindow);
    QCOMPARE(coloursIn(remoteWindow.geometry()), 1);

    Call call;
    QSignalSpy firstFrame(call.subscriber.get(), &MediaSubscriber::firstFrame);
    QSignalSpy connected(call.subscriber.get(), &MediaSubscriber::connected);
    QSignalSpy failures(call.subscriber.get(), &MediaSubscriber::failed);
    if (!attachAfterFirstFrame)
        call.subscriber->setRenderHandle(remote.handle());
    if (previewShownFirst) {
        QVERIFY(call.publisher->startPreview(local.handle()));
        QVERIFY(showsVideo(localWindow.geometry()));
    }
    QVERIFY(publish(call, local.handle()));

    QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, kWaitMs);
    QVERIFY(connected.count() == 1);
    if (attachAfterFirstFrame) {
        QTest::qWait(500);
        QCOMPARE(coloursIn(remoteWindow.geometry()), 1);
        call.subscriber->setRenderHandle(remote.handle());
    }
    QVERIFY(showsVideo(remoteWindow.geometry()));
    QVERIFY(showsVideo(localWindow.geometry()));
    // The video moves on: a frozen frame shows as many colours.
    const quint64 frames = call.subscriber->videoFramesShown();
    QTRY_VERIFY_WITH_TIMEOUT(call.subscriber->videoFramesShown() > frames + 30, kWaitMs);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.value(0).value(0).toString()));
    QCOMPARE(firstFrame.count(), 1);
}

void TestMedia::stoppedRenderStaysBlackUntilStarted() {
    NativeWindow remoteWindow(QRect(10, 200, 320, 180));
    Render remote(remoteWindow);
    Call call;
    call.subscriber->setRenderHandle(remote.handle());
    QVERIFY(publish(call, 0));
    QVERIFY(showsVideo(remoteWindow.geometry()));

    QCOMPARE(remote.view()->stopRender(0), 0);
    QCOMPARE(remote.view()->clearRender(0), 0);
    QVERIFY(showsBlack(remoteWindow.geometry()));
    const quint64 framesWhileStopped = call.subscriber->videoFramesShown();
    QTRY_VERIFY_WITH_TIMEOUT(call.subscriber->videoFramesShown() > framesWhileStopped + 30,
                             kWaitMs);
    QCOMPARE(coloursIn(remoteWindow.geometry()), 1);

    QCOMPARE(remote.view()->startRender(0), 0);
    QVERIFY(showsVideo(remoteWindow.geometry()));
}

// The sinks leave X events to the window's owner: a resized window gets frames at its new size
// once updateSize() is called, and a window uncovered after the frames stopped shows the last
// frame again instead of its black background.
void TestMedia::lastFrameRepaintsAfterResizeAndExpose() {
    NativeWindow remoteWindow(QRect(10, 200, 320, 180));
    Render remote(remoteWindow);
    Call call;
    QSignalSpy stopped(call.subscriber.get(), &MediaSubscriber::framesStopped);
    call.subscriber->setRenderHandle(remote.handle());
    QVERIFY(publish(call, 0));
    QVERIFY(showsVideo(remoteWindow.geometry()));

    remoteWindow.resize(QSize(480, 270));
    const QRect newRightEdge(remoteWindow.geometry().x() + 410, remoteWindow.geometry().y(), 70,
                             270);
    QCOMPARE(remote.view()->updateSize(), 0);
    QVERIFY(showsVideo(newRightEdge));

    call.publisher->stopPublishing();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
    {
        NativeWindow cover(remoteWindow.geometry());
        QVERIFY(showsBlack(remoteWindow.geometry()));
    }
    QVERIFY(showsVideo(remoteWindow.geometry()));
}

void TestMedia::microphoneGatesAudioPackets_data() {
    QTest::addColumn<bool>("openAtStart");
    QTest::newRow("open, closed, open") << true;
    QTest::newRow("closed from the start, then open") << false;
}

void TestMedia::microphoneGatesAudioPackets() {
    QFETCH(bool, openAtStart);
    Call call;
    QSignalSpy firstFrame(call.subscriber.get(), &MediaSubscriber::firstFrame);
    call.publisher->setMicrophoneOpen(openAtStart);
    QVERIFY(publish(call, 0));
    QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, kWaitMs);
    auto packets = [&call] { return call.subscriber->audioPacketsReceived(); };

    if (openAtStart) {
        QTRY_VERIFY_WITH_TIMEOUT(packets() > 50, kWaitMs);
        call.publisher->setMicrophoneOpen(false);
    }
    QVERIFY2(settles(packets), "audio packets keep arriving from a closed microphone");
    const quint64 whileClosed = packets();
    const quint64 frames = call.subscriber->videoFramesShown();
    QTRY_VERIFY_WITH_TIMEOUT(call.subscriber->videoFramesShown() > frames + 60, kWaitMs);
    QCOMPARE(packets(), whileClosed);

    call.publisher->setMicrophoneOpen(true);
    QTRY_VERIFY_WITH_TIMEOUT(packets() > whileClosed + 50, kWaitMs);
}

void TestMedia::statisticsAndStallsAreReported() {
    // The program's 5 s between reports and 3 s without a frame, shortened.
    ProtocolTimings timings;
    timings.statsInterval = 1000ms;
    timings.framesStopped = 1000ms;
    Call call(timings);
    QSignalSpy stats(call.subscriber.get(), &MediaSubscriber::statsReady);
    QSignalSpy stopped(call.subscriber.get(), &MediaSubscriber::framesStopped);
    QVERIFY(publish(call, 0));
    QTRY_VERIFY_WITH_TIMEOUT(stats.count() >= 1, kWaitMs);
    const QString summary = stats.value(0).value(0).toString();
    const QRegularExpression shape(
        R"(^640x360, [0-9.]+ fps, [0-9]+ kbit/s, packet loss [0-9.]+%, RTT ([0-9]+ ms|n/a)$)");
    qInfo("%s", qPrintable(summary));
    QVERIFY2(shape.match(summary).hasMatch(), qPrintable(summary));
    QVERIFY2(!summary.contains(", 0 kbit/s"), qPrintable(summary));
    QCOMPARE(stopped.count(), 0);

    call.publisher->stopPublishing();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
    const int statsWhenStopped = stats.count();
    // Longer than the report period: a stalled feed reports nothing.
    QTest::qWait(int(timings.statsInterval.count() * 3 / 2));
    QCOMPARE(stats.count(), statsWhenStopped);
    QCOMPARE(stopped.count(), 1);
}

// Takes the private network's link down for its lifetime. Only ever inside the namespace that
// private-net.sh made for this test.
class LinkOutage {
public:
    LinkOutage() : down_(setLink("down")) {}
    ~LinkOutage() { end(); }
    bool isDown() const { return down_; }
    bool end() {
        if (down_)
            down_ = !setLink("up");
        return !down_;
    }

private:
    static bool setLink(const char* state) {
        return qgetenv("DUZ_IN_PRIVATE_NET") == "1" &&
               QProcess::execute("ip", {"link", "set", "jv0", state}) == 0;
    }
    bool down_;
};

void TestMedia::framesStopAndResumeAcrossANetworkOutage() {
    if (qgetenv("DUZ_IN_PRIVATE_NET") != "1")
        QSKIP("changes the private network's link: run through scripts/private-net.sh");
    ProtocolTimings timings;
    timings.framesStopped = 1000ms;  // the program's 3 s, shortened
    Call call(timings);
    QSignalSpy firstFrame(call.subscriber.get(), &MediaSubscriber::firstFrame);
    QSignalSpy stopped(call.subscriber.get(), &MediaSubscriber::framesStopped);
    QSignalSpy resumed(call.subscriber.get(), &MediaSubscriber::framesResumed);
    QVERIFY(publish(call, 0));
    QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, kWaitMs);

    LinkOutage outage;
    QVERIFY(outage.isDown());
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
    QCOMPARE(resumed.count(), 0);
    QVERIFY(outage.end());
    QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, kWaitMs);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(firstFrame.count(), 1);
}

void TestMedia::badInputIsRefused_data() {
    QTest::addColumn<QString>("sdp");
    QTest::newRow("empty") << QString();
    QTest::newRow("not SDP") << QString("hello");
    QTest::newRow("no media") << QString("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n");
    QTest::newRow("long junk") << QString(100000, QChar('x'));
}

void TestMedia::badInputIsRefused() {
    QFETCH(QString, sdp);
    MediaSubscriber subscriber;
    QSignalSpy answers(&subscriber, &MediaSubscriber::answerReady);
    QVERIFY(!subscriber.setRemoteOffer(sdp));
    subscriber.addRemoteCandidate(0, sdp);
    subscriber.addRemoteCandidate(-1, "candidate:1 1 UDP 1 127.0.0.2 9 typ host");

    MediaPublisher publisher;
    QVERIFY(!publisher.startPreview(0));
    QVERIFY(!publisher.startPublishing(false, false));
    publisher.setRemoteAnswer(sdp);  // nothing to answer: ignored
    QSignalSpy failures(&publisher, &MediaPublisher::failed);
    QSignalSpy offers(&publisher, &MediaPublisher::offerReady);
    QVERIFY(publisher.startPublishing(true, false));
    QTRY_COMPARE_WITH_TIMEOUT(offers.count(), 1, kWaitMs);
    publisher.setRemoteAnswer(sdp);
    QCOMPARE(failures.count(), 0);  // reported later, not from inside the call
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
    QCOMPARE(answers.count(), 0);
}

// Both publishers of a process send the same generated camera, encoded once. Each publication
// is still its own: a second one starts from a keyframe of its own (its subscriber shows
// frames), either may go while the other flows on, and one that comes after gets frames again.
void TestMedia::twoPublicationsOfOneCameraStayIndependent() {
    auto first = std::make_unique<Call>();
    Call second;
    QSignalSpy firstShown(first->subscriber.get(), &MediaSubscriber::firstFrame);
    QSignalSpy secondShown(second.subscriber.get(), &MediaSubscriber::firstFrame);
    QVERIFY(publish(*first, 0));
    QTRY_COMPARE_WITH_TIMEOUT(firstShown.count(), 1, kWaitMs);
    QVERIFY(publish(second, 0));
    QTRY_COMPARE_WITH_TIMEOUT(secondShown.count(), 1, kWaitMs);

    first.reset();
    const quint64 frames = second.subscriber->videoFramesShown();
    QTRY_VERIFY_WITH_TIMEOUT(second.subscriber->videoFramesShown() > frames + 60, kWaitMs);

    Call third;
    QSignalSpy thirdShown(third.subscriber.get(), &MediaSubscriber::firstFrame);
    QVERIFY(publish(third, 0));
    QTRY_COMPARE_WITH_TIMEOUT(thirdShown.count(), 1, kWaitMs);
    second.publisher->stopPublishing();
    const quint64 thirdFrames = third.subscriber->videoFramesShown();
    QTRY_VERIFY_WITH_TIMEOUT(third.subscriber->videoFramesShown() > thirdFrames + 60, kWaitMs);
}

// Two users' previews of the one camera move on whatever the other user does: publishes, stops.
void TestMedia::previewsOfOneCameraStayIndependent() {
    NativeWindow firstWindow(QRect(10, 10, 320, 180));
    NativeWindow secondWindow(QRect(340, 10, 320, 180));
    Render firstRender(firstWindow);
    Render secondRender(secondWindow);
    auto first = std::make_unique<Call>();
    MediaPublisher second;
    QVERIFY(second.startPreview(secondRender.handle()));
    QVERIFY(showsVideo(secondWindow.geometry()));
    QVERIFY(keepsMoving(secondWindow.geometry()));

    QSignalSpy firstShown(first->subscriber.get(), &MediaSubscriber::firstFrame);
    QVERIFY(publish(*first, firstRender.handle()));
    QTRY_COMPARE_WITH_TIMEOUT(firstShown.count(), 1, kWaitMs);
    QVERIFY(showsVideo(firstWindow.geometry()));
    QVERIFY(keepsMoving(firstWindow.geometry()));
    QVERIFY(keepsMoving(secondWindow.geometry()));

    first->publisher->stopPublishing();
    QVERIFY(keepsMoving(firstWindow.geometry()));
    first.reset();
    QVERIFY(keepsMoving(secondWindow.geometry()));
}

void TestMedia::tearDownWhileMediaFlows_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("microphoneOpen");
    QTest::newRow("subscriber first") << "subscriber" << true;
    QTest::newRow("publisher first") << "publisher" << true;
    // A closed microphone's source is kept out of the pipeline's state; it must stop too.
    QTest::newRow("publisher first, microphone closed") << "publisher" << false;
    QTest::newRow("render views and windows first") << "windows" << true;
}

// Whatever goes first, nothing crashes, no element is left running (GLib's criticals are fatal
// here, see run-media-test.sh) and no signal reaches a destroyed object; a new call afterwards
// works.
void TestMedia::tearDownWhileMediaFlows() {
    QFETCH(QString, first);
    QFETCH(bool, microphoneOpen);
    auto localWindow = std::make_unique<NativeWindow>(QRect(10, 400, 320, 180));
    auto remoteWindow = std::make_unique<NativeWindow>(QRect(340, 400, 320, 180));
    auto local = std::make_unique<Render>(*localWindow);
    auto remote = std::make_unique<Render>(*remoteWindow);
    Call call;
    QSignalSpy firstFrame(call.subscriber.get(), &MediaSubscriber::firstFrame);
    call.subscriber->setRenderHandle(remote->handle());
    call.publisher->setMicrophoneOpen(microphoneOpen);
    QVERIFY(publish(call, local->handle()));
    QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, kWaitMs);
    QVERIFY(showsVideo(remoteWindow->geometry()));

    if (first == "subscriber") {
        call.subscriber.reset();
    } else if (first == "publisher") {
        call.publisher.reset();
    } else {
        local.reset();
        remote.reset();
        localWindow.reset();
        remoteWindow.reset();
    }
    QTest::qWait(4000);
    call.subscriber.reset();
    call.publisher.reset();
    QTest::qWait(1000);

    Call again;
    QSignalSpy againFrame(again.subscriber.get(), &MediaSubscriber::firstFrame);
    QVERIFY(publish(again, 0));
    QTRY_COMPARE_WITH_TIMEOUT(againFrame.count(), 1, kWaitMs);
}

int main(int argc, char** argv) {
    // Without a display the test skips instead of the application failing to start.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestMedia test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_media.moc"
