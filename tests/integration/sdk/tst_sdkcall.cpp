// A two-user call through the client's interface, as the program makes it, against a real
// Janus server in the test's own network namespace, with real WebRTC media drawn into native
// windows on the X server: publish, see each other, hear each other only while the
// microphone is open, withdraw the camera, leave, and the room is gone after uninit.
#include "callguard.h"
#include "duzsdk.h"
#include "enginerecorder.h"
#include "janusprobe.h"
#include "janusserver.h"
#include "nativewindow.h"
#include "sdk/signalling/videomodule.h"
#include "userrecorder.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>

using brix::duz::IVEDOdivir;

namespace {

const char kSecret[] = "call-secret-51c2";
const int kWaitMs = 30000;
const int kQuietMs = 3000;
// The test pattern with its clock shows far more; an empty window shows one colour.
const int kVideoColours = 10;

// Waits until the counter stops growing for kQuietMs; false if it never does.
bool settles(const std::function<quint64()>& counter) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        const quint64 before = counter();
        QTest::qWait(kQuietMs);
        if (counter() == before)
            return true;
    }
    return false;
}

}  // namespace

class TestSdkCall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bothUsersSeeEachOther();
    void microphoneGatesAudio();
    void unpublishReachesTheOtherUser();
    void cameraComesBackAfterAudioOnly();
    void leaveAndUninitRemoveTheRoom();
    void serverKilledMidCall();

private:
    void join(UserRecorder& user, const char* id);
    void publish(UserRecorder& user, const NativeWindow& local);
    void subscribe(UserRecorder& user, const QString& camera, const NativeWindow& remote);
    quint64 audioPackets(UserRecorder& user, const QString& camera);

    IVEDOdivir* engine = IVEDOdivir::Instance();
    std::unique_ptr<JanusServer> server;
    EngineRecorder recorder;
    UserRecorder user1;
    UserRecorder user2;
    std::unique_ptr<CallWindows> windows;
};

void TestSdkCall::initTestCase() {
    server = std::make_unique<JanusServer>(JanusServer::Options{kSecret, {}, {}, {}});
    QVERIFY2(server->start(), qPrintable(server->output()));
    windows = std::make_unique<CallWindows>();
    QVERIFY(windows->valid());
    QVERIFY(windows->remote1.renderHandle() != windows->remote2.renderHandle());

    QCOMPARE(guarded([&] {
                 return engine->init(&recorder, server->address().toStdString(), "access", kSecret);
             }),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.initResult, 0, kWaitMs);
    uint32_t callId = 1;
    brix::duz::RoomInfo info;
    info.text[1] = info.text[2] = "rcoqrhqste";
    info.word[3] = info.word[4] = info.word[5] = 2;
    info.word[6] = 0x80000000u;
    QCOMPARE(guarded([&] { return engine->createRoom(callId, info); }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.createResult, 0, kWaitMs);
    join(user1, "1");
    join(user2, "2");
}

void TestSdkCall::cleanupTestCase() {
    engine->uninit();
    QCOMPARE(CallGuard::violations(), 0);
}

void TestSdkCall::join(UserRecorder& user, const char* id) {
    QVERIFY(user.attach(recorder.roomId.toStdString(), id));
    brix::duz::UserInfo info;
    info.userId = id;
    QCOMPARE(guarded([&] { return user.room->join(info, "", 0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user.has("join 0"), kWaitMs);
}

void TestSdkCall::publish(UserRecorder& user, const NativeWindow& local) {
    QCOMPARE(guarded([&] { return user.video->previewLocalCamera(local.renderHandle()); }), 0);
    QCOMPARE(guarded([&] { return user.video->publishLocalCamera(); }), 0);
}

void TestSdkCall::subscribe(UserRecorder& user, const QString& camera, const NativeWindow& remote) {
    QCOMPARE(guarded([&] { return user.video->subscribe(camera.toStdString()); }), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(user.has("subscribe 0 " + camera),
                              qPrintable(user.events.join(QStringLiteral(" | "))), kWaitMs);
    // Attached after the subscription succeeded, as the program does.
    QCOMPARE(user.video->attachRemoteRender(camera.toStdString(), remote.renderHandle()), 0);
}

quint64 TestSdkCall::audioPackets(UserRecorder& user, const QString& camera) {
    auto* module = dynamic_cast<VideoModule*>(user.video);
    return module ? module->audioPacketsReceived(camera.toStdString()) : 0;
}

void TestSdkCall::bothUsersSeeEachOther() {
    QCOMPARE(windows->remote1.colours(), 1);
    publish(user1, windows->local1);
    publish(user2, windows->local2);
    QTRY_VERIFY_WITH_TIMEOUT(!user1.ownCamera.isEmpty() && !user2.ownCamera.isEmpty(), kWaitMs);
    const QString cam1 = user1.ownCamera;
    const QString cam2 = user2.ownCamera;
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("pubnotify " + cam2) && user2.has("pubnotify " + cam1),
                             kWaitMs);
    QVERIFY(user1.video->isLocalCamera(cam1.toStdString()));
    QVERIFY(!user1.video->isLocalCamera(cam2.toStdString()));
    QVERIFY(!user2.video->isLocalCamera(cam1.toStdString()));

    // Withdrawn before the server could answer: nothing of it may outlive the request.
    QCOMPARE(user1.video->subscribe(cam2.toStdString()), 0);
    QCOMPARE(user1.video->unsubscribe(cam2.toStdString()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("unsubscribe 0 " + cam2), kWaitMs);
    QTest::qWait(1000);
    QVERIFY(!user1.has("subscribe 0 " + cam2));

    subscribe(user1, cam2, windows->remote1);
    subscribe(user2, cam1, windows->remote2);
    QTRY_VERIFY_WITH_TIMEOUT(
        user1.has(QStringLiteral("status %1 %2").arg(brix::duz::CameraFirstFrame).arg(cam2)),
        kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        user2.has(QStringLiteral("status %1 %2").arg(brix::duz::CameraFirstFrame).arg(cam1)),
        kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(windows->remote1.colours() >= kVideoColours, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(windows->remote2.colours() >= kVideoColours, kWaitMs);
    QVERIFY(windows->local1.colours() >= kVideoColours);

    // Statistics of a playing camera reach the listener as a one-line summary.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(user1.events.cbegin(), user1.events.cend(),
                    [&](const QString& line) { return line.startsWith("data " + cam2 + ' '); }),
        kWaitMs);
    // The path each subscription took: on one machine without relay servers, the direct one.
    QTRY_VERIFY2_WITH_TIMEOUT(user1.has("path " + cam2 + " direct path (host)"),
                              qPrintable(user1.events.join(QStringLiteral(" | "))), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("path " + cam1 + " direct path (host)"), kWaitMs);
    QCOMPARE(user1.count("path " + cam2 + " direct path (host)"), 1);
    // Janus repeats publisher lists; each camera was announced once.
    QCOMPARE(user1.count("pubnotify " + cam2), 1);
    QCOMPARE(user2.count("pubnotify " + cam1), 1);
    QCOMPARE(user1.count("pubnotify " + cam1), 0);
}

void TestSdkCall::microphoneGatesAudio() {
    const QString cam1 = user1.ownCamera;
    QVERIFY(user2.has("subscribe 0 " + cam1));
    // Never opened: the subscription carries the audio track but no packet arrives.
    QTest::qWait(kQuietMs);
    QCOMPARE(audioPackets(user2, cam1), quint64(0));

    QCOMPARE(guarded([&] { return user1.audio->openMicrophone(); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(audioPackets(user2, cam1) > 50, kWaitMs);

    QCOMPARE(guarded([&] { return user1.audio->closeMicrophone(); }), 0);
    QVERIFY(settles([&] { return audioPackets(user2, cam1); }));
    const quint64 closed = audioPackets(user2, cam1);
    QTest::qWait(kQuietMs);
    QCOMPARE(audioPackets(user2, cam1), closed);
    // Video kept flowing throughout.
    QVERIFY(windows->remote2.colours() >= kVideoColours);
}

void TestSdkCall::unpublishReachesTheOtherUser() {
    const QString cam1 = user1.ownCamera;
    QCOMPARE(guarded([&] { return user1.video->stopLocalPreview(); }), 0);
    QCOMPARE(guarded([&] { return user1.video->unpublishLocalCamera(); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("unpublish 0 " + cam1), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("unpubnotify " + cam1), kWaitMs);
    QCOMPARE(guarded([&] { return user2.video->unsubscribe(cam1.toStdString()); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("unsubscribe 0 " + cam1), kWaitMs);
    QTest::qWait(kQuietMs);
    QCOMPARE(user2.count("unpubnotify " + cam1), 1);
    // The own camera is never announced to its owner.
    QCOMPARE(user1.count("unpubnotify " + cam1), 0);
}

void TestSdkCall::cameraComesBackAfterAudioOnly() {
    const QString cam1 = user1.ownCamera;
    // A microphone alone publishes no camera: nobody is told of one.
    QCOMPARE(guarded([&] { return user1.audio->openMicrophone(); }), 0);
    QTest::qWait(kQuietMs);
    QCOMPARE(user2.count("pubnotify " + cam1), 1);

    publish(user1, windows->local1);
    QTRY_COMPARE_WITH_TIMEOUT(user1.count("publish 0 " + cam1), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(user2.count("pubnotify " + cam1), 2, kWaitMs);
    const int firstFrames = user2.count(QStringLiteral("status 1 %1").arg(cam1));
    subscribe(user2, cam1, windows->remote2);
    QTRY_COMPARE_WITH_TIMEOUT(user2.count(QStringLiteral("status 1 %1").arg(cam1)), firstFrames + 1,
                              kWaitMs);
    // The open microphone rides along with the camera again.
    QTRY_VERIFY_WITH_TIMEOUT(audioPackets(user2, cam1) > 50, kWaitMs);
    QCOMPARE(guarded([&] { return user1.audio->closeMicrophone(); }), 0);
}

void TestSdkCall::leaveAndUninitRemoveTheRoom() {
    QCOMPARE(guarded([&] { return user1.room->leave(0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("leave 0"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("unpubnotify " + user1.ownCamera), kWaitMs);
    QCOMPARE(guarded([&] { return user2.room->leave(0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("leave 0"), kWaitMs);

    JanusProbe probe(QStringLiteral("ws://%1/").arg(server->address()), kSecret);
    QVERIFY(probe.open());
    QCOMPARE(probe.roomExists(recorder.roomId), 1);
    QCOMPARE(engine->uninit(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.roomExists(recorder.roomId), 0, kWaitMs);
}

void TestSdkCall::serverKilledMidCall() {
    EngineRecorder second;
    QCOMPARE(engine->init(&second, server->address().toStdString(), "access", kSecret), 0);
    QTRY_COMPARE_WITH_TIMEOUT(second.initResult, 0, kWaitMs);
    uint32_t callId = 2;
    brix::duz::RoomInfo info;
    info.word[3] = 2;
    QCOMPARE(engine->createRoom(callId, info), 0);
    QTRY_COMPARE_WITH_TIMEOUT(second.createResult, 0, kWaitMs);
    UserRecorder sender, receiver;
    for (auto* user : {&sender, &receiver}) {
        QVERIFY(user->attach(second.roomId.toStdString(), user == &sender ? "1" : "2"));
        brix::duz::UserInfo who;
        who.userId = user == &sender ? "1" : "2";
        QCOMPARE(user->room->join(who, "", 0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(user->has("join 0"), kWaitMs);
    }
    publish(sender, windows->local1);
    QCOMPARE(sender.audio->openMicrophone(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!sender.ownCamera.isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.has("pubnotify " + sender.ownCamera), kWaitMs);
    subscribe(receiver, sender.ownCamera, windows->remote2);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.has("status 1 " + sender.ownCamera), kWaitMs);

    server->kill();
    QTRY_VERIFY_WITH_TIMEOUT(second.uninitReason != -1, kWaitMs);
    const QString reason = QString::fromStdString(IVEDOdivir::getErrorMessage(second.uninitReason));
    QVERIFY2(reason.contains("lost"), qPrintable(reason));
    // The call's media stopped with the session: nothing is received any more.
    QCOMPARE(audioPackets(receiver, sender.ownCamera), quint64(0));
    QVERIFY(receiver.video->subscribe(sender.ownCamera.toStdString()) != 0);

    QVERIFY2(server->start(), qPrintable(server->output()));
    EngineRecorder third;
    QCOMPARE(engine->init(&third, server->address().toStdString(), "access", kSecret), 0);
    QTRY_COMPARE_WITH_TIMEOUT(third.initResult, 0, kWaitMs);
    QCOMPARE(engine->uninit(), 0);
}

QTEST_MAIN(TestSdkCall)
#include "tst_sdkcall.moc"
