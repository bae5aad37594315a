#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/mcuchecker.h"
#include "sdk/base/errorcodes.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/conferencefixture.h"
#include "tests/unit/app/testsuites.h"
#include "video/cvideoview.h"

namespace {

const QString roomLabelPrefix = QStringLiteral("房间：");

// Whether `expected` occur in `calls` in this order (other calls may stand between them).
bool inOrder(const QStringList& calls, const QStringList& expected) {
    int from = 0;
    for (const QString& call : expected) {
        from = calls.indexOf(call, from);
        if (from < 0)
            return false;
        ++from;
    }
    return true;
}

QString describe(const QStringList& calls) {
    return calls.join(QLatin1String(" | "));
}
}  // namespace

// The conference check end to end against the SDK double, driven by clicks.
class ConferenceTest : public QObject, public ConferenceFixture {
    Q_OBJECT

private:
    // The steps of fullRoad, each from where the one before left the window.
    void initCreatesTheRoom();
    void user1Joins();
    void user2Joins();
    void user1PublishesToUser2();
    void user1OpensAndClosesAudio();
    void onlyUser1sUnpublishWaitsForTheRefresh();
    void user1Leaves();
    void uninitResetsEverything();

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void fullRoad() {
        using Step = void (ConferenceTest::*)();
        for (const Step step :
             {&ConferenceTest::initCreatesTheRoom, &ConferenceTest::user1Joins,
              &ConferenceTest::user2Joins, &ConferenceTest::user1PublishesToUser2,
              &ConferenceTest::user1OpensAndClosesAudio,
              &ConferenceTest::onlyUser1sUnpublishWaitsForTheRefresh, &ConferenceTest::user1Leaves,
              &ConferenceTest::uninitResetsEverything}) {
            (this->*step)();
            if (QTest::currentTestFailed())
                return;
        }
    }

    void initRefusedAtOnce() {
        fakesdk::setResult("init", 5);
        probe->click("init_btn");
        QCOMPARE(probe->lastLine(), QStringLiteral("Init engine failed, rv=5."));
        QVERIFY(probe->button("init_btn")->isChecked());
        QCOMPARE(probe->button("init_btn")->text(), QStringLiteral("初始化"));

        // Releasing only logs; the engine was never started.
        fakesdk::clearCalls();
        probe->click("init_btn");
        QCOMPARE(probe->lastLine(), QStringLiteral("Uninit engine."));
        QVERIFY(fakesdk::callsOf(QStringLiteral("engine.")).isEmpty());
        QVERIFY(!probe->button("init_btn")->isChecked());

        fakesdk::setResult("init", 0);
        probe->click("init_btn");
        QCOMPARE(probe->button("init_btn")->text(), QStringLiteral("反初始化"));
    }

    void initReportedFailed() {
        probe->click("init_btn");
        engineListener()->onInitResult(ErrorCodes::HostNotFound);
        QCOMPARE(probe->lastLine(),
                 QStringLiteral("Init engine failed error %1.").arg(ErrorCodes::HostNotFound));
        QVERIFY(!probe->button("init_btn")->isChecked());
        QCOMPARE(probe->button("init_btn")->text(), QStringLiteral("初始化"));
        QVERIFY(fakesdk::callsOf(QStringLiteral("engine.createRoom")).isEmpty());

        // The engine is idle again: the next press starts it anew.
        probe->click("init_btn");
        QCOMPARE(fakesdk::callsOf(QStringLiteral("engine.init")).size(), 2);
    }

    void roomOutcome_data() {
        QTest::addColumn<int>("rounds");  // init presses before the outcome arrives
        QTest::addColumn<uint>("callId");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("roomId");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("label");

        QTest::newRow("created") << 1 << 1u << 0 << QByteArray("r1")
                                 << QStringList{"create room result 1 0 r1"}
                                 << roomLabelPrefix + "r1";
        QTest::newRow("failed") << 1 << 1u << 9 << QByteArray("r1")
                                << QStringList{"create room result 1 9 r1",
                                               "create room failed error 9"}
                                << QString();
        QTest::newRow("older request") << 2 << 1u << 0 << QByteArray("old")
                                       << QStringList{"create room result 1 0 old"} << QString();
        QTest::newRow("current request after restart")
            << 2 << 2u << 0 << QByteArray("new") << QStringList{"create room result 2 0 new"}
            << roomLabelPrefix + "new";
        QTest::newRow("markup in room id") << 1 << 1u << 0 << QByteArray("<b>r&amp;1</b>")
                                           << QStringList{"create room result 1 0 <b>r&amp;1</b>"}
                                           << roomLabelPrefix + "<b>r&amp;1</b>";
    }

    void roomOutcome() {
        QFETCH(int, rounds);
        QFETCH(uint, callId);
        QFETCH(int, result);
        QFETCH(QByteArray, roomId);
        QFETCH(QStringList, lines);
        QFETCH(QString, label);

        for (int round = 1; round <= rounds; ++round) {
            if (round > 1)
                probe->click("init_btn");  // release
            probe->click("init_btn");
            engineListener()->onInitResult(0);
            QVERIFY(fakesdk::calls().contains(
                QStringLiteral("engine.createRoom(%1,rcoqrhqste)").arg(round)));
        }
        const int before = probe->lines().size();
        engineListener()->onCreateRoomResult(callId, result, roomId.toStdString());

        QCOMPARE(probe->lines().mid(before), lines);
        QCOMPARE(probe->label("usr1_room_lbl")->text(), label);
        QCOMPARE(probe->label("usr2_room_lbl")->text(), label);
        // A room id is shown as it is, never read as markup.
        QCOMPARE(probe->label("usr1_room_lbl")->textFormat(), Qt::PlainText);
        QCOMPARE(probe->label("usr2_room_lbl")->textFormat(), Qt::PlainText);
        QCOMPARE(probe->button("usr1_join_btn")->isEnabled(), !label.isEmpty());
        QCOMPARE(probe->button("usr2_join_btn")->isEnabled(), !label.isEmpty());
        if (label.isEmpty())
            return;
        // The joins use the room id exactly as the server gave it.
        probe->click("usr2_join_btn");
        QVERIFY(fakesdk::calls().contains(
            QStringLiteral("IRoom::obtain(%1,2)").arg(QString::fromUtf8(roomId))));
    }

    void joinNotAccepted_data() {
        QTest::addColumn<bool>("obtainFails");
        QTest::addColumn<int>("joinResult");

        QTest::newRow("no room object") << true << 0;
        QTest::newRow("join refused") << false << 3;
    }

    void joinNotAccepted() {
        QFETCH(bool, obtainFails);
        QFETCH(int, joinResult);

        roomReady("r1");
        fakesdk::setObtainFails(obtainFails);
        fakesdk::setResult("join", joinResult);
        probe->click("usr1_join_btn");
        QVERIFY(probe->button("usr1_join_btn")->isChecked());
        QCOMPARE(probe->button("usr1_join_btn")->text(), QStringLiteral("加入"));
        QVERIFY(!probe->button("usr1_video_btn")->isEnabled());
        QCOMPARE(fakesdk::callsOf(QStringLiteral("room1.join")).size(), obtainFails ? 0 : 1);

        // The next click releases the button and resets the user.
        probe->click("usr1_join_btn");
        QCOMPARE(probe->lastLine(), QStringLiteral("User 1 leave room."));
        verifyUserReset(1, true);
    }

    void joinReportedFailed() {
        roomReady("r1");
        probe->click("usr1_join_btn");
        fakesdk::roomListener("1")->onJoinResult(ErrorCodes::NoSuchRoom);
        QCOMPARE(probe->lastLine(),
                 QStringLiteral("User 1 join room failed error %1.").arg(ErrorCodes::NoSuchRoom));
        QVERIFY(probe->button("usr1_join_btn")->isChecked());
        QVERIFY(!probe->button("usr1_video_btn")->isEnabled());
        QVERIFY(!probe->button("usr1_audio_btn")->isEnabled());
    }

    void leavingWhilePublishingOnlyLeaves() {
        roomReady("r1");
        joined("usr1_join_btn", "1");
        probe->click("usr1_video_btn");
        probe->click("usr1_audio_btn");
        fakesdk::clearCalls();
        probe->click("usr1_join_btn");
        QVERIFY(fakesdk::calls().contains(QStringLiteral("room1.leave(0)")));
        QVERIFY(fakesdk::callsOf(QStringLiteral("video1.unpublish")).isEmpty());
        QVERIFY(fakesdk::callsOf(QStringLiteral("audio1.close")).isEmpty());
        verifyUserReset(1, true);
    }

    void releasingWhileInitializing() {
        probe->click("init_btn");
        fakesdk::clearCalls();
        probe->click("init_btn");
        QCOMPARE(probe->lastLine(), QStringLiteral("Uninit engine."));
        QVERIFY(fakesdk::calls().contains(QStringLiteral("engine.uninit()")));
        verifyUserReset(1, false);
        verifyUserReset(2, false);
    }

    // The engine ending by itself leaves the window as releasing init does: one press starts
    // a new engine.
    void uninitNotificationResetsTheWindow() {
        roomReady("r1");
        joined("usr1_join_btn", "1");
        const int before = probe->lines().size();
        engineListener()->onUninitResult(ErrorCodes::ConnectionLost);
        const QStringList said = probe->lines().mid(before);
        const QString code = QString::number(ErrorCodes::ConnectionLost);
        QVERIFY2(
            said.size() >= 3 && said[0] == QStringLiteral("Uninit reason %1.").arg(code) &&
                said[1].startsWith(QStringLiteral("The engine stopped: error %1.").arg(code)) &&
                said[1].contains(QStringLiteral("start again")),
            qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY(!probe->button("init_btn")->isChecked());
        verifyUserReset(1, false);
        verifyUserReset(2, false);
        QVERIFY(probe->label("usr1_room_lbl")->text().isEmpty());
        QVERIFY(fakesdk::calls().contains(QStringLiteral("engine.uninit()")));
        fakesdk::clearCalls();
        probe->click("init_btn");
        QCOMPARE(fakesdk::callsOf(QStringLiteral("engine.init")).size(), 1);
        QVERIFY(probe->button("init_btn")->isChecked());
    }

    // What became of the test room is told once, whichever way the session ended.
    void roomFate_data() {
        QTest::addColumn<bool>("lost");         // the session ended by itself, not by a press
        QTest::addColumn<uint>("destroyCall");  // call id of the lost room's notification
        QTest::addColumn<int>("firstAnswer");   // roomRemovalResult at first
        QTest::addColumn<int>("laterAnswer");   // and after a while
        QTest::addColumn<QString>("line");      // the one line about the room; empty: none

        const int pending = brix::duz::RoomRemovalPending;
        const QString notRemoved = QStringLiteral(
            "The test room r1 could not be removed from the server: %1. It may stay there until "
            "the server removes it.");
        QTest::newRow("removed at once") << false << 0u << 0 << 0 << QString();
        QTest::newRow("removed after a while") << false << 0u << pending << 0 << QString();
        QTest::newRow("removal refused") << false << 0u << 19 << 19 << notRemoved.arg("error 19");
        QTest::newRow("removal answered with an error later")
            << false << 0u << pending << 37 << notRemoved.arg("error 37");
        QTest::newRow("session lost with the room")
            << true << 1u << 16 << 16 << notRemoved.arg("error 16");
        QTest::newRow("lost room of another call") << true << 7u << 0 << 0 << QString();
    }

    void roomFate() {
        QFETCH(bool, lost);
        QFETCH(uint, destroyCall);
        QFETCH(int, firstAnswer);
        QFETCH(int, laterAnswer);
        QFETCH(QString, line);

        roomReady("r1");
        fakesdk::setResult("roomRemovalResult", firstAnswer);
        const int before = probe->lines().size();
        if (lost) {
            engineListener()->onDestroyRoomResult(destroyCall, firstAnswer, 0);
            engineListener()->onUninitResult(ErrorCodes::ConnectionLost);
        } else {
            probe->click("init_btn");
        }
        fakesdk::setResult("roomRemovalResult", laterAnswer);
        const auto roomLines = [&] {
            QStringList found;
            for (const QString& said : probe->lines().mid(before))
                if (said.startsWith(QStringLiteral("The test room")))
                    found << said;
            return found;
        };
        const QStringList expected = line.isEmpty() ? QStringList() : QStringList{line};
        QTRY_COMPARE_WITH_TIMEOUT(roomLines(), expected, 5000);
        QVERIFY(fakesdk::calls().contains(QStringLiteral("engine.roomRemovalResult(r1)")) || lost);
        // Told once: later polls and the next session add nothing.
        QTest::qWait(600);
        QCOMPARE(roomLines(), expected);
        probe->click("init_btn");
        QVERIFY(probe->button("init_btn")->isChecked());
    }

    void unencryptedConnectionWarns_data() {
        QTest::addColumn<uint>("detail");
        QTest::addColumn<bool>("warns");
        QTest::newRow("ws to another machine") << 0u << true;
        QTest::newRow("ws to this machine") << uint(brix::duz::ConnectionLoopback) << false;
        QTest::newRow("wss") << uint(brix::duz::ConnectionEncrypted) << false;
    }

    void unencryptedConnectionWarns() {
        QFETCH(uint, detail);
        QFETCH(bool, warns);
        probe->click("init_btn");
        const int before = probe->lines().size();
        engineListener()->onConnectionStateNotify(brix::duz::ConnectionOpen, detail, 0);
        const QStringList said = probe->lines().mid(before);
        QCOMPARE(said.size(), warns ? 1 : 0);
        if (warns)
            QVERIFY2(said[0].contains(QStringLiteral("not encrypted")) &&
                         said[0].contains(QStringLiteral("wss://")),
                     qPrintable(said[0]));
    }
};

void ConferenceTest::initCreatesTheRoom() {
    probe->click("init_btn");
    // No relay settings: the engine is told so, and calls connect directly.
    QCOMPARE(fakesdk::callsOf(QStringLiteral("engine.")),
             (QStringList{QStringLiteral("engine.setIceServers(,none,all)"),
                          QStringLiteral("engine.init(%1,%2,%3)")
                              .arg(QLatin1String(RunFolder::defaultAddress),
                                   QLatin1String(RunFolder::demoAccessKey),
                                   QLatin1String(RunFolder::demoSecretKey))}));
    QVERIFY(probe->button("init_btn")->isChecked());
    QCOMPARE(probe->button("init_btn")->text(), QStringLiteral("反初始化"));
    QVERIFY(!probe->button("usr1_join_btn")->isEnabled());

    engineListener()->onInitResult(0);
    QCOMPARE(probe->lines().mid(1), (QStringList{QStringLiteral("Init engine success."),
                                                 QStringLiteral("creating room")}));
    QVERIFY(fakesdk::calls().contains(QStringLiteral("engine.createRoom(1,rcoqrhqste)")));
    QVERIFY(!probe->button("usr1_join_btn")->isEnabled());

    engineListener()->onCreateRoomResult(1, 0, "4711");
    QCOMPARE(probe->lastLine(), QStringLiteral("create room result 1 0 4711"));
    QCOMPARE(probe->label("usr1_room_lbl")->text(), roomLabelPrefix + "4711");
    QCOMPARE(probe->label("usr2_room_lbl")->text(), roomLabelPrefix + "4711");
    QVERIFY(probe->button("usr1_join_btn")->isEnabled());
    QVERIFY(probe->button("usr2_join_btn")->isEnabled());
    QVERIFY(!probe->button("usr1_video_btn")->isEnabled());
}

void ConferenceTest::user1Joins() {
    fakesdk::clearCalls();
    probe->click("usr1_join_btn");
    QVERIFY2(inOrder(fakesdk::calls(),
                     {"IRoom::obtain(4711,1)", "room1.setListener(set)", "video1.setListener(set)",
                      "audio1.setListener(set)", "room1.join(1,,0)"}),
             qPrintable(describe(fakesdk::calls())));
    QCOMPARE(fakesdk::joinedUser("1").userId, std::string("1"));
    QVERIFY(probe->button("usr1_join_btn")->isChecked());
    QCOMPARE(probe->button("usr1_join_btn")->text(), QStringLiteral("离开"));
    QVERIFY(!probe->button("usr1_video_btn")->isEnabled());

    fakesdk::roomListener("1")->onJoinResult(0);
    QCOMPARE(probe->lastLine(), QStringLiteral("User 1 join room success."));
    QVERIFY(probe->button("usr1_video_btn")->isEnabled());
    QVERIFY(probe->button("usr1_audio_btn")->isEnabled());
    QVERIFY(!probe->button("usr2_video_btn")->isEnabled());
    QVERIFY(!probe->button("usr2_audio_btn")->isEnabled());
}

// Only user 2's buttons open.
void ConferenceTest::user2Joins() {
    joined("usr2_join_btn", "2");
    QCOMPARE(fakesdk::joinedUser("2").userId, std::string("2"));
    QCOMPARE(probe->lastLine(), QStringLiteral("User 2 join room success."));
    QVERIFY(probe->button("usr2_video_btn")->isEnabled());
    QVERIFY(probe->button("usr2_audio_btn")->isEnabled());
}

// User 2 subscribes and shows it in its remote frame.
void ConferenceTest::user1PublishesToUser2() {
    fakesdk::clearCalls();
    probe->click("usr1_video_btn");
    QVERIFY(probe->button("usr1_video_btn")->isChecked());
    const int local1 = probe->view("user1_video_local")->renderHandle();
    QVERIFY2(inOrder(fakesdk::calls(), {QStringLiteral("video1.previewLocalCamera(%1)").arg(local1),
                                        "video1.publishLocalCamera()"}),
             qPrintable(describe(fakesdk::calls())));
    fakesdk::videoListener("2")->onPublishCameraNotify("cam1");
    QVERIFY(fakesdk::calls().contains(QStringLiteral("video2.subscribe(cam1)")));
    fakesdk::videoListener("2")->onSubscribeResult(0, "cam1");
    const int remote2 = probe->view("user2_video_remote")->renderHandle();
    QVERIFY2(fakesdk::calls().contains(
                 QStringLiteral("video2.attachRemoteRender(cam1,%1)").arg(remote2)),
             qPrintable(describe(fakesdk::calls())));
}

void ConferenceTest::user1OpensAndClosesAudio() {
    fakesdk::clearCalls();
    probe->click("usr1_audio_btn");
    probe->click("usr1_audio_btn");
    QCOMPARE(fakesdk::callsOf(QStringLiteral("audio1.")),
             (QStringList{"audio1.openMicrophone()", "audio1.closeMicrophone()"}));
}

// User 1's local frame is hidden until the refresh timer fires; user 2's, which published and
// unpublished after it, is shown again at once, with no timer.
void ConferenceTest::onlyUser1sUnpublishWaitsForTheRefresh() {
    fakesdk::clearCalls();
    probe->click("usr1_video_btn");
    QVERIFY2(
        inOrder(fakesdk::calls(), {"video1.stopLocalPreview()", "video1.unpublishLocalCamera()"}),
        qPrintable(describe(fakesdk::calls())));
    QVERIFY(!probe->view("user1_video_local")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(probe->lines().count(QStringLiteral("time out.")), 1, 5000);
    QVERIFY(probe->view("user1_video_local")->isVisible());

    probe->click("usr2_video_btn");
    probe->click("usr2_video_btn");
    QVERIFY(probe->view("user2_video_local")->isVisible());
    QCOMPARE(probe->lines().count(QStringLiteral("time out.")), 1);
}

void ConferenceTest::user1Leaves() {
    fakesdk::clearCalls();
    probe->click("usr1_join_btn");
    QCOMPARE(fakesdk::callsOf(QStringLiteral("room1.")),
             QStringList{QStringLiteral("room1.leave(0)")});
    verifyUserReset(1, true);
    QVERIFY(probe->button("usr2_join_btn")->isChecked());
}

void ConferenceTest::uninitResetsEverything() {
    fakesdk::clearCalls();
    probe->click("init_btn");
    QVERIFY(probe->lines().contains(QStringLiteral("Uninit engine.")));
    QVERIFY2(
        inOrder(fakesdk::calls(), {"room1.leave(0)", "room1.setListener(null)", "room2.leave(0)",
                                   "room2.setListener(null)", "engine.uninit()"}),
        qPrintable(describe(fakesdk::calls())));
    verifyUserReset(1, false);
    verifyUserReset(2, false);
    QVERIFY(probe->label("usr1_room_lbl")->text().isEmpty());
    QVERIFY(probe->label("usr2_room_lbl")->text().isEmpty());
    QVERIFY(!probe->button("init_btn")->isChecked());
    QCOMPARE(probe->button("init_btn")->text(), QStringLiteral("初始化"));
}

std::unique_ptr<QObject> makeConferenceTest() {
    return std::make_unique<ConferenceTest>();
}

#include "tst_conference.moc"
