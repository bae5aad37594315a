// Room, Video and Audio against the fake SDK: the calls they make, in order, the console lines
// they write between them and what they tell the main window.
#include <memory>

#include <QtTest>

#include "room/audio.h"
#include "room/room.h"
#include "room/video.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/room/recordingconsole.h"
#include "tests/unit/room/recordinghost.h"
#include "tests/unit/room/timeline.h"

using brix::duz::IRoom;

namespace {

const brix::RoomId testRoom = "r42";

QString id(int user) {
    return QString::number(user);
}
std::string userId(int user) {
    return std::to_string(user);
}

// What a join of `user` sends, in order.
QStringList joinCalls(int user) {
    const QString n = id(user);
    return {"IRoom::obtain(r42," + n + ")",     "room" + n + ".setListener(set)",
            "IMVideo::getVideo(room" + n + ")", "video" + n + ".setListener(set)",
            "IMAudio::getAudio(room" + n + ")", "audio" + n + ".setListener(set)",
            "room" + n + ".join(" + n + ",,0)"};
}

}  // namespace

class TestRoom : public QObject {
    Q_OBJECT

private:
    RecordingHost window;
    RecordingConsole console;
    std::unique_ptr<Room> rooms[2];

    Room& user(int number) { return *rooms[number - 1]; }
    // Joins `number` and forgets what the join did, so that a test sees only its own steps.
    Room& joined(int number);
    static void addUsers();

private slots:
    void init();
    void cleanup();

    void join_data() { addUsers(); }
    void join();
    void joinWithoutRoomObject_data() { addUsers(); }
    void joinWithoutRoomObject();
    void joinRefused();
    void joinAgainAfterLeave();
    void joinResult_data();
    void joinResult();

    void requests_data();
    void requests();
    void requestsBeforeJoin_data();
    void requestsBeforeJoin();

    void remoteCameraSubscribed_data();
    void remoteCameraSubscribed();
    void ownCameraNeverSubscribed();
    void cameraPublishedTwiceSubscribedTwice();
    void withdrawnCameraUnsubscribedAndViewRefreshed();

    void close_data() { addUsers(); }
    void close();
    void closeUnbound();
    void closeAfterLeave();

    void videoLines_data();
    void videoLines();
    void removedByServer_data();
    void removedByServer();
    void joinUnderGivenIdentity();
};

Room& TestRoom::joined(int number) {
    user(number).join(testRoom);
    fakesdk::clearCalls();
    Timeline::clear();
    return user(number);
}

void TestRoom::addUsers() {
    QTest::addColumn<int>("user");
    QTest::newRow("user 1") << 1;
    QTest::newRow("user 2") << 2;
}

void TestRoom::init() {
    fakesdk::reset();
    Timeline::clear();
    console.colors.clear();
    for (int number : {1, 2}) {
        rooms[number - 1] = std::make_unique<Room>(number, &window, &console);
        user(number).setRenderHandles(number * 10 + 1, number * 10 + 2);
        window.users[&user(number)] = id(number);
    }
}

void TestRoom::cleanup() {
    for (const QString& color : console.colors) {
        QCOMPARE(color, QStringLiteral("black"));
    }
    window.users.clear();
}

void TestRoom::join() {
    QFETCH(int, user);
    QVERIFY(this->user(user).join(testRoom));

    QCOMPARE(Timeline::entries(), joinCalls(user));
    const brix::duz::UserInfo sent = fakesdk::joinedUser(userId(user));
    QCOMPARE(sent.userId, userId(user));
    QCOMPARE(sent.role, 0u);
    QCOMPARE(sent.displayName, std::string());
    QCOMPARE(sent.extra, std::string());
    QCOMPARE(sent.flags, 0u);
    QCOMPARE(fakesdk::roomListener(userId(user)),
             static_cast<IRoom::IListener*>(&this->user(user)));
    QVERIFY(fakesdk::videoListener(userId(user)));
    QVERIFY(fakesdk::audioListener(userId(user)));
    QVERIFY(!fakesdk::roomListener(userId(3 - user)));
}

void TestRoom::joinWithoutRoomObject() {
    QFETCH(int, user);
    fakesdk::setObtainFails(true);

    QVERIFY(!this->user(user).join(testRoom));
    QCOMPARE(Timeline::entries(), (QStringList{"IRoom::obtain(r42," + id(user) + ")",
                                               "window.onJoinFailed(" + id(user) + ",-1)"}));
    // Still unbound: nothing to close.
    QCOMPARE(this->user(user).close(), -1);
    QCOMPARE(fakesdk::calls().size(), 1);
}

void TestRoom::joinRefused() {
    fakesdk::setResult("join", 5);

    QVERIFY(!user(1).join(testRoom));
    QCOMPARE(Timeline::entries(), joinCalls(1) + QStringList{"window.onJoinFailed(1,5)"});
    QCOMPARE(fakesdk::roomListener("1"), static_cast<IRoom::IListener*>(&user(1)));
    QCOMPARE(user(1).close(), 1);
}

void TestRoom::joinAgainAfterLeave() {
    joined(1).leave();
    fakesdk::clearCalls();

    QVERIFY(user(1).join(testRoom));
    QCOMPARE(fakesdk::calls(), joinCalls(1));
}

void TestRoom::joinResult_data() {
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("user 1 joined")
        << 1 << 0 << QStringList{"log: User 1 join room success.", "window.onUserJoined(1)"};
    QTest::newRow("user 2 joined")
        << 2 << 0 << QStringList{"log: User 2 join room success.", "window.onUserJoined(2)"};
    QTest::newRow("user 1 refused")
        << 1 << 5
        << QStringList{"log: User 1 join room failed error 5.", "window.onJoinFailed(1,5)"};
    QTest::newRow("user 2 refused")
        << 2 << -3
        << QStringList{"log: User 2 join room failed error -3.", "window.onJoinFailed(2,-3)"};
}

void TestRoom::joinResult() {
    QFETCH(int, user);
    QFETCH(int, result);
    QFETCH(QStringList, notes);
    joined(user);

    fakesdk::roomListener(userId(user))->onJoinResult(result);
    QCOMPARE(Timeline::entries(), notes);
}

void TestRoom::requests_data() {
    QTest::addColumn<int>("user");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("failing");  // the SDK operation that answers an error
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("entries");

    const QStringList pub1{"video1.previewLocalCamera(11)", "log: User 1 publish video.",
                           "video1.publishLocalCamera()"};
    const QStringList unpub1{"video1.stopLocalPreview()", "log: User 1 unpublish video.",
                             "video1.unpublishLocalCamera()"};
    const QStringList open1{"log: User 1 open audio.", "audio1.openMicrophone()"};
    const QStringList close1{"log: User 1 close audio.", "audio1.closeMicrophone()"};
    const QStringList leave1{"log: User 1 leave room.", "room1.leave(0)"};

    QTest::newRow("pub") << 1 << QByteArray("pub") << QByteArray() << true << pub1;
    QTest::newRow("pub user 2") << 2 << QByteArray("pub") << QByteArray() << true
                                << QStringList{"video2.previewLocalCamera(21)",
                                               "log: User 2 publish video.",
                                               "video2.publishLocalCamera()"};
    QTest::newRow("pub refused") << 1 << QByteArray("pub") << QByteArray("publishLocalCamera")
                                 << false << pub1 + QStringList{"window.onPublishResult(1,9)"};
    QTest::newRow("pub, preview refused")
        << 1 << QByteArray("pub") << QByteArray("previewLocalCamera") << true << pub1;
    QTest::newRow("unpub") << 1 << QByteArray("unpub") << QByteArray() << true << unpub1;
    QTest::newRow("unpub refused")
        << 1 << QByteArray("unpub") << QByteArray("unpublishLocalCamera") << false << unpub1;
    QTest::newRow("unpub, stop refused")
        << 1 << QByteArray("unpub") << QByteArray("stopLocalPreview") << true << unpub1;
    QTest::newRow("openAudio") << 1 << QByteArray("openAudio") << QByteArray() << true << open1;
    QTest::newRow("openAudio user 2")
        << 2 << QByteArray("openAudio") << QByteArray() << true
        << QStringList{"log: User 2 open audio.", "audio2.openMicrophone()"};
    QTest::newRow("openAudio refused")
        << 1 << QByteArray("openAudio") << QByteArray("openMicrophone") << false << open1;
    QTest::newRow("closeAudio") << 1 << QByteArray("closeAudio") << QByteArray() << true << close1;
    QTest::newRow("closeAudio refused")
        << 1 << QByteArray("closeAudio") << QByteArray("closeMicrophone") << false << close1;
    QTest::newRow("leave") << 1 << QByteArray("leave") << QByteArray() << true << leave1;
    QTest::newRow("leave user 2") << 2 << QByteArray("leave") << QByteArray() << true
                                  << QStringList{"log: User 2 leave room.", "room2.leave(0)"};
    QTest::newRow("leave refused")
        << 1 << QByteArray("leave") << QByteArray("leave") << true << leave1;
}

void TestRoom::requests() {
    QFETCH(int, user);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, failing);
    QFETCH(bool, answer);
    QFETCH(QStringList, entries);
    Room& room = joined(user);
    if (!failing.isEmpty()) {
        fakesdk::setResult(failing.toStdString(), 9);
    }

    // Through the meta-object, as the slots they are.
    bool answered = !answer;
    QVERIFY(QMetaObject::invokeMethod(&room, request.constData(), Q_RETURN_ARG(bool, answered)));
    QCOMPARE(answered, answer);
    QCOMPARE(Timeline::entries(), entries);
}

void TestRoom::requestsBeforeJoin_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("line");
    QTest::newRow("pub") << QByteArray("pub") << false
                         << "log: User 1 publish video.|window.onPublishResult(1,-1)";
    QTest::newRow("unpub") << QByteArray("unpub") << false << "log: User 1 unpublish video.";
    QTest::newRow("openAudio") << QByteArray("openAudio") << false << "log: User 1 open audio.";
    QTest::newRow("closeAudio") << QByteArray("closeAudio") << false << "log: User 1 close audio.";
    QTest::newRow("leave") << QByteArray("leave") << true << "log: User 1 leave room.";
}

// Without a room the requests write their line, reach no SDK object and report failure.
void TestRoom::requestsBeforeJoin() {
    QFETCH(QByteArray, request);
    QFETCH(bool, answer);
    QFETCH(QString, line);

    bool answered = !answer;
    QVERIFY(QMetaObject::invokeMethod(&user(1), request.constData(), Q_RETURN_ARG(bool, answered)));
    QCOMPARE(answered, answer);
    QCOMPARE(Timeline::entries(), line.split('|'));
}

void TestRoom::remoteCameraSubscribed_data() {
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("refusedAtOnce");  // what subscribe answers
    QTest::newRow("user 1, subscribed")
        << 1 << 0
        << QStringList{"video1.isLocalCamera(cam2)", "window.onSubscribing(1,cam2)",
                       "video1.subscribe(cam2)", "video1.attachRemoteRender(cam2,12)",
                       "window.onSubscribeResult(1,0,cam2)"}
        << 0;
    QTest::newRow("user 2, subscribed")
        << 2 << 0
        << QStringList{"video2.isLocalCamera(cam2)", "window.onSubscribing(2,cam2)",
                       "video2.subscribe(cam2)", "video2.attachRemoteRender(cam2,22)",
                       "window.onSubscribeResult(2,0,cam2)"}
        << 0;
    QTest::newRow("subscription failed")
        << 1 << 7
        << QStringList{"video1.isLocalCamera(cam2)", "window.onSubscribing(1,cam2)",
                       "video1.subscribe(cam2)", "window.onSubscribeResult(1,7,cam2)"}
        << 0;
    QTest::newRow("subscription refused at once")
        << 1 << -1
        << QStringList{"video1.isLocalCamera(cam2)", "window.onSubscribing(1,cam2)",
                       "video1.subscribe(cam2)", "window.onSubscribeResult(1,4,cam2)"}
        << 4;
}

// The camera is subscribed and shown; the host hears of the attempt and of its outcome.
void TestRoom::remoteCameraSubscribed() {
    QFETCH(int, user);
    QFETCH(int, result);
    QFETCH(QStringList, entries);
    QFETCH(int, refusedAtOnce);
    joined(user);
    if (refusedAtOnce != 0) {
        fakesdk::setResult("subscribe", refusedAtOnce);
    }

    auto* listener = fakesdk::videoListener(userId(user));
    listener->onPublishCameraNotify("cam2");
    if (result >= 0) {
        listener->onSubscribeResult(result, "cam2");
    }
    QCOMPARE(Timeline::entries(), entries);
    QCOMPARE(this->user(user).remoteCamera(), std::string("cam2"));
}

void TestRoom::ownCameraNeverSubscribed() {
    fakesdk::setLocalCamera("1", "cam1");
    joined(1);

    auto* listener = fakesdk::videoListener("1");
    listener->onPublishCameraNotify("cam1");
    listener->onUnpublishCameraNotify("cam1");
    QCOMPARE(Timeline::entries(),
             (QStringList{"video1.isLocalCamera(cam1)", "video1.isLocalCamera(cam1)"}));

    user(1).close();
    QVERIFY(fakesdk::calls().contains("video1.unsubscribe()"));
    QVERIFY(!fakesdk::calls().contains("video1.unsubscribe(cam1)"));
}

void TestRoom::cameraPublishedTwiceSubscribedTwice() {
    joined(1);

    auto* listener = fakesdk::videoListener("1");
    listener->onPublishCameraNotify("camB");
    listener->onPublishCameraNotify("camB");
    QCOMPARE(fakesdk::callsOf("video1.subscribe("),
             (QStringList{"video1.subscribe(camB)", "video1.subscribe(camB)"}));
}

void TestRoom::withdrawnCameraUnsubscribedAndViewRefreshed() {
    joined(2);
    auto* listener = fakesdk::videoListener("2");
    listener->onPublishCameraNotify("camA");
    fakesdk::clearCalls();
    Timeline::clear();

    listener->onUnpublishCameraNotify("camA");
    QCOMPARE(Timeline::entries(),
             (QStringList{"video2.isLocalCamera(camA)", "video2.unsubscribe(camA)",
                          "window.refreshRemoteView(2)"}));

    // The withdrawn camera is still the one remembered, so closing unsubscribes it again.
    fakesdk::clearCalls();
    user(2).close();
    QVERIFY(fakesdk::calls().contains("video2.unsubscribe(camA)"));
}

void TestRoom::close() {
    QFETCH(int, user);
    joined(user);
    const QString n = id(user);

    QCOMPARE(this->user(user).close(), 1);
    QCOMPARE(
        Timeline::entries(),
        (QStringList{"video" + n + ".stopLocalPreview()", "video" + n + ".unpublishLocalCamera()",
                     "video" + n + ".unsubscribe()", "video" + n + ".setListener(null)",
                     "audio" + n + ".closeMicrophone()", "audio" + n + ".setListener(null)",
                     "room" + n + ".leave(0)", "room" + n + ".setListener(null)"}));
    QVERIFY(!fakesdk::roomListener(userId(user)));
    QVERIFY(!fakesdk::videoListener(userId(user)));
    QVERIFY(!fakesdk::audioListener(userId(user)));

    fakesdk::clearCalls();
    QCOMPARE(this->user(user).close(), -1);
    QCOMPARE(fakesdk::calls(), QStringList());
}

void TestRoom::closeUnbound() {
    QCOMPARE(user(1).close(), -1);
    QCOMPARE(user(1).close(), -1);

    Video video(&user(1));
    Audio audio;
    QVERIFY(!video.detach());
    QVERIFY(!audio.detach());
    QCOMPARE(Timeline::entries(), QStringList());
}

void TestRoom::closeAfterLeave() {
    joined(1).leave();

    QCOMPARE(user(1).close(), 1);
    QCOMPARE(fakesdk::callsOf("room1."),
             (QStringList{"room1.leave(0)", "room1.leave(0)", "room1.setListener(null)"}));
}

void TestRoom::videoLines_data() {
    QTest::addColumn<QString>("notification");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("report");  // what the host hears after the line
    QTest::newRow("camera status") << "status" << 3 << ""
                                   << "cam0"
                                   << "onCameraStatusNotify status=3 id=cam0"
                                   << "window.onCameraStatus(1,3,cam0)";
    QTest::newRow("camera data") << "data" << 9 << "front camera"
                                 << "cam0"
                                 << "onCameraDataNotify desc=front camera id=cam0"
                                 << "";
    QTest::newRow("path received")
        << "data" << int(brix::duz::CameraDataReceivePath) << "relay (TCP)"
        << "cam2"
        << "User 1 receives video via relay (TCP)."
        << "";
    QTest::newRow("path sent") << "data" << int(brix::duz::CameraDataSendPath)
                               << "direct path (host)"
                               << "cam1"
                               << "User 1 sends video via direct path (host)."
                               << "";
    QTest::newRow("unsubscribed") << "unsubscribe" << -2 << ""
                                  << "cam1"
                                  << "onUnsubscribeResult result=-2 id=cam1"
                                  << "";
    QTest::newRow("published") << "publish" << 0 << ""
                               << "cam1"
                               << "onPublishLocalResult result=0 id=cam1"
                               << "window.onPublishResult(1,0)";
    QTest::newRow("unpublished") << "unpublish" << 5 << ""
                                 << "c"
                                 << "onUnpublishLocalResult result=5 id=c"
                                 << "";
    QTest::newRow("utf-8 camera id") << "status" << 2 << "" << QString::fromUtf8("摄像头")
                                     << QString::fromUtf8("onCameraStatusNotify status=2 id=摄像头")
                                     << QString::fromUtf8("window.onCameraStatus(1,2,摄像头)");
    QTest::newRow("markup in camera id")
        << "publish" << 1 << ""
        << "<b>x</b>&"
        << "onPublishLocalResult result=1 id=&lt;b&gt;x&lt;/b&gt;&amp;"
        << "window.onPublishResult(1,1)";
    QTest::newRow("markup in description")
        << "data" << 0 << "<img src=x>"
        << "a\"b"
        << "onCameraDataNotify desc=&lt;img src=x&gt; id=a&quot;b"
        << "";
}

void TestRoom::videoLines() {
    QFETCH(QString, notification);
    QFETCH(int, value);
    QFETCH(QString, description);
    QFETCH(QString, camera);
    QFETCH(QString, line);
    QFETCH(QString, report);
    joined(1);
    auto* listener = fakesdk::videoListener("1");
    const std::string cameraId = camera.toStdString();

    if (notification == "status") {
        listener->onCameraStatusNotify(value, cameraId);
    } else if (notification == "data") {
        listener->onCameraDataNotify(value, description.toStdString(), cameraId);
    } else if (notification == "unsubscribe") {
        listener->onUnsubscribeResult(value, cameraId);
    } else if (notification == "publish") {
        listener->onPublishLocalResult(value, cameraId);
    } else {
        listener->onUnpublishLocalResult(value, cameraId);
    }
    QStringList expected{"log: " + line};
    if (!report.isEmpty()) {
        expected << report;
    }
    QCOMPARE(Timeline::entries(), expected);
}

void TestRoom::removedByServer_data() {
    QTest::addColumn<bool>("roomClosed");
    QTest::addColumn<QString>("report");
    QTest::newRow("kicked") << false << "window.onRemovedByServer(2,kicked,4)";
    QTest::newRow("room closed") << true << "window.onRemovedByServer(2,closed,4)";
}

// The user's removal is the host's to tell; the room writes no line of its own.
void TestRoom::removedByServer() {
    QFETCH(bool, roomClosed);
    QFETCH(QString, report);
    joined(2);

    IRoom::IListener* listener = fakesdk::roomListener("2");
    if (roomClosed) {
        listener->onRoomClosedNotify(4);
    } else {
        listener->onKickedNotify(4);
    }
    QCOMPARE(Timeline::entries(), QStringList{report});
}

// The headless check's users join under ids of their own and a display name.
void TestRoom::joinUnderGivenIdentity() {
    user(2).setIdentity("check-7-2", "check user 2");
    QVERIFY(user(2).join(testRoom));

    QCOMPARE(Timeline::entries().first(), QStringLiteral("IRoom::obtain(r42,check-7-2)"));
    const brix::duz::UserInfo sent = fakesdk::joinedUser("check-7-2");
    QCOMPARE(sent.userId, std::string("check-7-2"));
    QCOMPARE(sent.displayName, std::string("check user 2"));
    QVERIFY(user(2).sdkRoom());
    QVERIFY(user(2).videoModule());
}

QTEST_GUILESS_MAIN(TestRoom)
#include "testroom.moc"
