#include <functional>

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimerEvent>

#include "app/mcuchecker.h"
#include "sdk/errorcodes.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "tests/unit/app/windowprobe.h"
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

// Counts the timer events of one timer (of every timer for id 0) that reach an object.
class TimerCounter : public QObject {
public:
    explicit TimerCounter(int timerId, std::function<void()> onEvent = {})
        : id(timerId), seen(std::move(onEvent)) {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer &&
            (id == 0 || static_cast<QTimerEvent*>(event)->timerId() == id)) {
            ++count;
            if (seen)
                seen();
        }
        return false;
    }

private:
    int id;
    std::function<void()> seen;
};

}  // namespace

// The conference check end to end against the SDK double, driven by clicks.
class ConferenceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<WindowProbe> probe;

    brix::duz::IVEDOdivir::IListener* engineListener() { return fakesdk::engineListener(); }

    // Engine started, reported ready, test room created with this id.
    void roomReady(const std::string& roomId) {
        probe->click("init_btn");
        engineListener()->onInitResult(0);
        engineListener()->onCreateRoomResult(1, 0, roomId);
    }

    void joined(const char* joinButton, const std::string& userId) {
        probe->click(joinButton);
        fakesdk::roomListener(userId)->onJoinResult(0);
    }

    void verifyUserReset(int user, bool joinEnabled) {
        const QByteArray u = QByteArray::number(user);
        for (const char* kind : {"_join_btn", "_video_btn", "_audio_btn"}) {
            QPushButton* button = probe->button(QByteArray("usr" + u + kind).constData());
            QVERIFY2(!button->isChecked(), kind);
        }
        QPushButton* join = probe->button(QByteArray("usr" + u + "_join_btn").constData());
        QCOMPARE(join->isEnabled(), joinEnabled);
        QCOMPARE(join->text(), QStringLiteral("加入"));
        QVERIFY(!probe->button(QByteArray("usr" + u + "_video_btn").constData())->isEnabled());
        QVERIFY(!probe->button(QByteArray("usr" + u + "_audio_btn").constData())->isEnabled());
    }

private slots:
    void init() {
        fakesdk::reset();
        folder = std::make_unique<RunFolder>();
        QVERIFY(folder->isValid());
        probe = std::make_unique<WindowProbe>();
    }

    void cleanup() {
        probe.reset();
        folder.reset();
    }

    void fullRoad() {
        // Init.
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

        // User 1 joins.
        fakesdk::clearCalls();
        probe->click("usr1_join_btn");
        QVERIFY2(inOrder(fakesdk::calls(), {"IRoom::obtain(4711,1)", "room1.setListener(set)",
                                            "video1.setListener(set)", "audio1.setListener(set)",
                                            "room1.join(1,,0)"}),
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

        // User 2 joins; only user 2's buttons open.
        joined("usr2_join_btn", "2");
        QCOMPARE(fakesdk::joinedUser("2").userId, std::string("2"));
        QCOMPARE(probe->lastLine(), QStringLiteral("User 2 join room success."));
        QVERIFY(probe->button("usr2_video_btn")->isEnabled());
        QVERIFY(probe->button("usr2_audio_btn")->isEnabled());

        // User 1 publishes; user 2 subscribes and shows it in its remote frame.
        fakesdk::clearCalls();
        probe->click("usr1_video_btn");
        QVERIFY(probe->button("usr1_video_btn")->isChecked());
        const int local1 = probe->view("user1_video_local")->renderHandle();
        QVERIFY2(
            inOrder(fakesdk::calls(), {QStringLiteral("video1.previewLocalCamera(%1)").arg(local1),
                                       "video1.publishLocalCamera()"}),
            qPrintable(describe(fakesdk::calls())));
        fakesdk::videoListener("2")->onPublishCameraNotify("cam1");
        QVERIFY(fakesdk::calls().contains(QStringLiteral("video2.subscribe(cam1)")));
        fakesdk::videoListener("2")->onSubscribeResult(0, "cam1");
        const int remote2 = probe->view("user2_video_remote")->renderHandle();
        QVERIFY2(fakesdk::calls().contains(
                     QStringLiteral("video2.attachRemoteRender(cam1,%1)").arg(remote2)),
                 qPrintable(describe(fakesdk::calls())));

        // User 1 opens and closes audio.
        fakesdk::clearCalls();
        probe->click("usr1_audio_btn");
        probe->click("usr1_audio_btn");
        QCOMPARE(fakesdk::callsOf(QStringLiteral("audio1.")),
                 (QStringList{"audio1.openMicrophone()", "audio1.closeMicrophone()"}));

        // User 1 unpublishes: its local frame is hidden until the refresh timer fires.
        fakesdk::clearCalls();
        probe->click("usr1_video_btn");
        QVERIFY2(inOrder(fakesdk::calls(),
                         {"video1.stopLocalPreview()", "video1.unpublishLocalCamera()"}),
                 qPrintable(describe(fakesdk::calls())));
        QVERIFY(!probe->view("user1_video_local")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(probe->lines().count(QStringLiteral("time out.")), 1, 5000);
        QVERIFY(probe->view("user1_video_local")->isVisible());

        // User 2 publishes and unpublishes: its frame is shown again at once, no timer.
        probe->click("usr2_video_btn");
        probe->click("usr2_video_btn");
        QVERIFY(probe->view("user2_video_local")->isVisible());
        QCOMPARE(probe->lines().count(QStringLiteral("time out.")), 1);

        // User 1 leaves.
        fakesdk::clearCalls();
        probe->click("usr1_join_btn");
        QCOMPARE(fakesdk::callsOf(QStringLiteral("room1.")),
                 QStringList{QStringLiteral("room1.leave(0)")});
        verifyUserReset(1, true);
        QVERIFY(probe->button("usr2_join_btn")->isChecked());

        // Uninit resets everything.
        fakesdk::clearCalls();
        probe->click("init_btn");
        QVERIFY(probe->lines().contains(QStringLiteral("Uninit engine.")));
        QVERIFY2(inOrder(fakesdk::calls(),
                         {"room1.leave(0)", "room1.setListener(null)", "room2.leave(0)",
                          "room2.setListener(null)", "engine.uninit()"}),
                 qPrintable(describe(fakesdk::calls())));
        verifyUserReset(1, false);
        verifyUserReset(2, false);
        QVERIFY(probe->label("usr1_room_lbl")->text().isEmpty());
        QVERIFY(probe->label("usr2_room_lbl")->text().isEmpty());
        QVERIFY(!probe->button("init_btn")->isChecked());
        QCOMPARE(probe->button("init_btn")->text(), QStringLiteral("初始化"));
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

    void userSlotsWaitForReadyEngine() {
        probe->click("init_btn");  // initialising, not ready
        QPushButton* video = probe->button("usr1_video_btn");
        video->setChecked(true);
        fakesdk::clearCalls();
        QVERIFY(QMetaObject::invokeMethod(&probe->window(), "pubIfUser1", Q_ARG(bool, true)));
        QVERIFY(!video->isChecked());
        QVERIFY(fakesdk::callsOf(QStringLiteral("video1.")).isEmpty());
    }

    // What reaches the engine from each state of its session: a start only when none runs, a
    // release only when one does, a join only when ready, and an answer to init only while one
    // is outstanding (a late or repeated answer creates no room).
    void actionsByEngineState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("reaches");

        const QStringList states{"idle",     "initializing", "ready",
                                 "released", "refused",      "init failed"};
        const QList<QPair<QString, QStringList>> reachedFrom{
            {"start", {"idle", "released", "refused", "init failed"}},
            {"release", {"initializing", "ready"}},
            {"join", {"ready"}},
            {"init answered", {"initializing"}}};
        for (const auto& action : reachedFrom)
            for (const QString& state : states)
                QTest::addRow("%s, %s", qPrintable(state), qPrintable(action.first))
                    << state << action.first << action.second.contains(state);
    }

    void actionsByEngineState() {
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(bool, reaches);

        if (state == QLatin1String("initializing"))
            probe->click("init_btn");
        if (state == QLatin1String("ready") || state == QLatin1String("released"))
            roomReady("r1");
        if (state == QLatin1String("released"))
            probe->click("init_btn");
        if (state == QLatin1String("refused")) {
            fakesdk::setResult("init", 5);
            probe->click("init_btn");
            fakesdk::setResult("init", 0);
        }
        if (state == QLatin1String("init failed")) {
            probe->click("init_btn");
            engineListener()->onInitResult(7);
        }
        fakesdk::clearCalls();
        McuChecker& window = probe->window();
        QString reached;
        if (action == QLatin1String("start")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "onInitClicked", Q_ARG(bool, true)));
            reached = QStringLiteral("engine.init(");
        } else if (action == QLatin1String("release")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "onInitClicked", Q_ARG(bool, false)));
            reached = QStringLiteral("engine.uninit(");
        } else if (action == QLatin1String("join")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "joinLeaveUser1", Q_ARG(bool, true)));
            reached = QStringLiteral("IRoom::obtain(");
        } else {
            window.onInitResult(0);  // the engine's listener, also where no init ran
            reached = QStringLiteral("engine.createRoom(");
        }
        QCOMPARE(!fakesdk::callsOf(reached).isEmpty(), reaches);
    }

    void repeatedUnpublishKeepsOneRefresh() {
        roomReady("r1");
        joined("usr1_join_btn", "1");
        probe->click("usr1_video_btn");
        probe->click("usr1_video_btn");
        probe->click("usr1_video_btn");
        probe->click("usr1_video_btn");
        QVERIFY(!probe->view("user1_video_local")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(probe->lines().count(QStringLiteral("time out.")), 1, 5000);
        QVERIFY(probe->view("user1_video_local")->isVisible());

        // No timer of the window may still run: an earlier refresh left running would keep
        // sending timer events within its interval.
        TimerCounter anyTimer(0);
        probe->window().installEventFilter(&anyTimer);
        QTest::qWait(600);
        probe->window().removeEventFilter(&anyTimer);
        QCOMPARE(anyTimer.count, 0);
        QCOMPARE(probe->lines().count(QStringLiteral("time out.")), 1);
    }

    void foreignTimersPassThrough_data() {
        QTest::addColumn<bool>("refreshPending");
        QTest::newRow("no refresh pending") << false;
        QTest::newRow("refresh pending") << true;
    }

    // Timer events of other timers reach the window too; only its own refresh timer may log
    // "time out." and show the local frame again, however the two kinds interleave.
    void foreignTimersPassThrough() {
        QFETCH(bool, refreshPending);
        if (refreshPending) {
            roomReady("r1");
            joined("usr1_join_btn", "1");
            probe->click("usr1_video_btn");
            probe->click("usr1_video_btn");
            QVERIFY(!probe->view("user1_video_local")->isVisible());
        }
        const auto timeOuts = [this]() {
            return probe->lines().count(QStringLiteral("time out."));
        };
        QCOMPARE(timeOuts(), 0);

        // The frame must be hidden exactly as long as the refresh has not run, whenever a foreign
        // timer event comes in; a slow machine may run the refresh at any point in between.
        QList<QPair<int, bool>> seen;
        const auto sample = [&]() {
            seen << qMakePair(timeOuts(), probe->view("user1_video_local")->isVisible());
        };
        McuChecker& window = probe->window();
        const int id = window.startTimer(1);
        TimerCounter counter(id, sample);
        window.installEventFilter(&counter);
        QTRY_VERIFY_WITH_TIMEOUT(counter.count > 2, 5000);
        sample();
        window.killTimer(id);
        window.removeEventFilter(&counter);

        const int expected = refreshPending ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(timeOuts(), expected, 5000);
        for (const auto& moment : seen)
            QCOMPARE(moment.second, moment.first == 1 || !refreshPending);
        QVERIFY(probe->view("user1_video_local")->isVisible());
        // Nothing may follow once the refresh has run: a foreign timer event must not have
        // left the refresh timer running or started another.
        QTest::qWait(300);
        QCOMPARE(timeOuts(), expected);
    }
};

std::unique_ptr<QObject> makeConferenceTest() {
    return std::make_unique<ConferenceTest>();
}

#include "tst_conference.moc"
