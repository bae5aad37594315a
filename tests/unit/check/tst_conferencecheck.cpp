#include <QtTest>

#include "check/conferencecheck.h"
#include "check/jsonreport.h"
#include "check/leftoverrooms.h"
#include "check/pluginoutput.h"
#include "check/prometheusreport.h"
#include "check/verdict.h"
#include "sdk/base/errorcodes.h"
#include "sdk/media/streamspan.h"
#include "tests/fakesdk/fakesdk.h"

#include <QJsonDocument>
#include <QJsonObject>

// The conference part of duz-check against the SDK double: what it reports of its room,
// whichever way the session ends.
Q_DECLARE_METATYPE(StreamCounters)

class TestConferenceCheck : public QObject {
    Q_OBJECT

private slots:
    void init() { fakesdk::reset(); }
    void roomFate_data();
    void roomFate();
    void relayCall_data();
    void relayCall();
    void earlierRooms_data();
    void earlierRooms();
    void streamSpan_data();
    void streamSpan();
};

namespace {

const int kLost = ErrorCodes::ConnectionLost;
const int kStalled = ErrorCodes::ServerStalled;  // the engine's cause after cutting a request short
const int kRefused = ErrorCodes::ServerError;
// The SDK double's message for a code: "error N".
QString errorText(int code) {
    return QStringLiteral("error %1").arg(code);
}

QString stepState(const CheckReport& report, const char* name) {
    const StepResult* s = report.step(QLatin1String(name));
    switch (s->state) {
        case StepResult::State::Ok:
            return QStringLiteral("ok");
        case StepResult::State::Failed:
            return QStringLiteral("failed: ") + s->detail;
        case StepResult::State::Running:
            return QStringLiteral("running");
        case StepResult::State::NotRun:
            break;
    }
    return QStringLiteral("not run");
}

}  // namespace

void TestConferenceCheck::roomFate_data() {
    QTest::addColumn<int>("createResult");    // the answer to the room request
    QTest::addColumn<int>("lostReason");      // the session ends by itself with this cause; 0: no
    QTest::addColumn<int>("removal");         // what roomRemovalResult answers
    QTest::addColumn<QString>("failure");     // a part of the check's failure
    QTest::addColumn<QString>("removeRoom");  // the remove_room step, its start
    QTest::addColumn<QString>("series");      // the room's Prometheus series; empty: none
    QTest::addColumn<bool>("uninit");         // the check uninitialised the engine itself

    const int pending = brix::duz::RoomRemovalPending;
    QTest::newRow("removed") << 0 << 0 << 0 << "stopped by the test"
                             << "ok"
                             << "duz_check_room_removed{server=\"h:1\"} 1" << true;
    QTest::newRow("removal refused") << 0 << 0 << kRefused << "stopped by the test"
                                     << "failed: room 42 was not removed: " + errorText(kRefused)
                                     << "duz_check_room_removed{server=\"h:1\"} 0" << true;
    QTest::newRow("removal never answered")
        << 0 << 0 << pending << "stopped by the test"
        << "failed: the server did not confirm the removal of room 42 in time"
        << "duz_check_room_removed{server=\"h:1\"} 0" << true;
    QTest::newRow("connection lost in the room")
        << 0 << kLost << kLost << "the server went away during 'user 2 joins': " + errorText(kLost)
        << "failed: room 42 was not removed: " + errorText(kLost)
        << "duz_check_room_removed{server=\"h:1\"} 0" << false;
    QTest::newRow("connection lost while the room is made")
        << kLost << kStalled << 0
        << "the server went away during 'create the test room': " + errorText(kStalled) << "ok"
        << QString() << false;
    QTest::newRow("room refused") << kRefused << 0 << 0
                                  << "the server did not create the test room: " +
                                         errorText(kRefused)
                                  << "ok" << QString() << true;
}

void TestConferenceCheck::roomFate() {
    QFETCH(int, createResult);
    QFETCH(int, lostReason);
    QFETCH(int, removal);
    QFETCH(QString, failure);
    QFETCH(QString, removeRoom);
    QFETCH(QString, series);
    QFETCH(bool, uninit);

    CheckReport report;
    report.server = QStringLiteral("h:1");
    QElapsedTimer clock;
    clock.start();
    ConferenceCheck check(report, clock);
    QSignalSpy finished(&check, &ConferenceCheck::finished);
    check.start(report.server, Credential{"c", "ak", "sk"}, 1, 60000, 1500);
    fakesdk::engineListener()->onInitResult(0);
    QVERIFY(fakesdk::calls().contains(QStringLiteral("engine.createRoom(1,duz-check)")));
    fakesdk::setResult("roomRemovalResult", removal);

    brix::duz::IVEDOdivir::IListener* const engine = fakesdk::engineListener();
    // The engine posts these one after the other before any of them is delivered.
    engine->onCreateRoomResult(1, createResult, createResult == 0 ? "42" : "");
    if (lostReason != 0) {
        if (createResult == 0)
            engine->onDestroyRoomResult(1, lostReason, 0);
        engine->onUninitResult(lostReason);
    } else if (createResult == 0) {
        check.abort(QStringLiteral("stopped by the test"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);

    QVERIFY2(check.failure().contains(failure), qPrintable(check.failure()));
    QVERIFY2(stepState(report, "remove_room").startsWith(removeRoom),
             qPrintable(stepState(report, "remove_room")));
    QCOMPARE(fakesdk::calls().contains(QStringLiteral("engine.uninit()")), uninit);
    QCOMPARE(report.roomRemoved, series.endsWith(QLatin1String(" 1")));

    Verdict::decide(report, check.failure());
    const QString prometheus = QString::fromUtf8(PrometheusReport::text(report));
    if (series.isEmpty())
        QVERIFY(!prometheus.contains(QStringLiteral("duz_check_room_removed")));
    else
        QVERIFY2(prometheus.contains(series + QLatin1Char('\n')), qPrintable(prometheus));
    const QJsonObject json = QJsonDocument::fromJson(JsonReport::document(report)).object();
    QCOMPARE(json.value(QStringLiteral("room_removed")).toBool(), report.roomRemoved);
    // A room left behind is said in a detail line of its own, as a warning.
    const bool leftBehind = !series.isEmpty() && !report.roomRemoved;
    QCOMPARE(PluginOutput::details(report).contains(QStringLiteral("WARNING: room 42")),
             leftBehind);
}

// Rooms of earlier checks: only the check's own marker, only when older than the grace period,
// never the check's own room; whatever goes wrong is a detail line, never the check's failure.
void TestConferenceCheck::earlierRooms_data() {
    QTest::addColumn<QString>("description");  // of room 7 on the server
    QTest::addColumn<QString>("roomId");       // its id
    QTest::addColumn<int>("listResult");       // the answer to the room list
    QTest::addColumn<int>("removal");          // the answer to the removal of room 7
    QTest::addColumn<bool>("removed");         // the check asked to remove it
    QTest::addColumn<QString>("detail");       // the detail line; empty: none

    const QString old = QStringLiteral("duz-check monitoring room, created 2020-01-01T00:00:00Z");
    const QString young = QString::fromStdString(
        LeftoverRooms::description(QDateTime::currentDateTimeUtc().addSecs(-60)));
    QTest::newRow("old room of a check removed")
        << old << "7" << 0 << 0 << true << "removed 1 room left by an earlier check: 7";
    QTest::newRow("young room of a check kept") << young << "7" << 0 << 0 << false << QString();
    QTest::newRow("room without the marker kept") << "team meeting, created 2020-01-01T00:00:00Z"
                                                  << "7" << 0 << 0 << false << QString();
    QTest::newRow("marker without a time kept") << "duz-check monitoring room, created soon"
                                                << "7" << 0 << 0 << false << QString();
    QTest::newRow("own room kept") << old << "42" << 0 << 0 << false << QString();
    QTest::newRow("removal refused")
        << old << "7" << 0 << kRefused << true
        << "could not remove 1 room left by an earlier check: 7 (" + errorText(kRefused) + ")";
    QTest::newRow("listing refused")
        << old << "7" << kRefused << 0 << false
        << "rooms left by earlier checks were not looked for: " + errorText(kRefused);
}

void TestConferenceCheck::earlierRooms() {
    QFETCH(QString, description);
    QFETCH(QString, roomId);
    QFETCH(int, listResult);
    QFETCH(int, removal);
    QFETCH(bool, removed);
    QFETCH(QString, detail);

    CheckReport report;
    report.server = QStringLiteral("h:1");
    QElapsedTimer clock;
    clock.start();
    ConferenceCheck check(report, clock);
    QSignalSpy finished(&check, &ConferenceCheck::finished);
    check.start(report.server, Credential{"c", "ak", "sk"}, 1, 60000, 1500);
    brix::duz::IVEDOdivir::IListener* const engine = fakesdk::engineListener();
    engine->onInitResult(0);
    fakesdk::setResult("roomRemovalResult", 0);
    engine->onCreateRoomResult(1, 0, "42");
    QVERIFY(fakesdk::calls().contains(QStringLiteral("engine.listRooms(2)")));

    brix::duz::RoomInfo room;
    room.text[0] = roomId.toStdString();
    room.text[1] = description.toStdString();
    brix::duz::RoomInfo unrelated;
    unrelated.text[0] = "8";
    unrelated.text[1] = "lobby";
    engine->onListRoomsResult(2, listResult,
                              listResult == 0 ? std::vector<brix::duz::RoomInfo>{room, unrelated}
                                              : std::vector<brix::duz::RoomInfo>{});
    const QString removeCall = QStringLiteral("engine.destroyRoom(100,%1)").arg(roomId);
    QCOMPARE(fakesdk::calls().contains(removeCall), removed);
    QCOMPARE(fakesdk::calls().filter(QStringLiteral("destroyRoom")).size(), removed ? 1 : 0);
    if (removed)
        engine->onDestroyRoomResult(100, removal, 0);
    check.abort(QStringLiteral("stopped by the test"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);

    QVERIFY2(check.failure().contains(QStringLiteral("stopped by the test")),
             qPrintable(check.failure()));
    QCOMPARE(report.earlierRooms, detail);
    QCOMPARE(PluginOutput::details(report).contains(detail), true);
    const QJsonObject json = QJsonDocument::fromJson(JsonReport::document(report)).object();
    QCOMPARE(json.value(QStringLiteral("earlier_rooms")).toString(), detail);
}

// The media figures of a direction are the difference of two snapshots of webrtcbin's counters.
void TestConferenceCheck::streamSpan_data() {
    QTest::addColumn<StreamCounters>("before");
    QTest::addColumn<StreamCounters>("after");
    QTest::addColumn<double>("lossPercent");
    QTest::addColumn<double>("kbitPerSecond");  // over 2 s

    auto counters = [](qint64 received, qint64 lost, quint64 bytes) {
        StreamCounters c;
        c.found = true;
        c.packetsReceived = received;
        c.packetsLost = lost;
        c.bytesReceived = bytes;
        return c;
    };
    QTest::newRow("no loss") << counters(100, 0, 1000) << counters(300, 0, 51000) << 0.0 << 200.0;
    QTest::newRow("loss within the span only")
        << counters(100, 50, 0) << counters(190, 60, 0) << 10.0 << 0.0;
    QTest::newRow("nothing sent") << counters(5, 1, 10) << counters(5, 1, 10) << 0.0 << 0.0;
    // A restarted stream's counters go backwards: nothing counts as received or lost.
    QTest::newRow("counters went back")
        << counters(500, 20, 90000) << counters(10, 0, 100) << 0.0 << 0.0;
}

void TestConferenceCheck::streamSpan() {
    QFETCH(StreamCounters, before);
    QFETCH(StreamCounters, after);
    QFETCH(double, lossPercent);
    QFETCH(double, kbitPerSecond);
    const StreamSpan span = StreamSpan::between(before, after);
    QCOMPARE(span.lossPercent(), lossPercent);
    QCOMPARE(span.kbitPerSecond(2.0), kbitPerSecond);
}

void TestConferenceCheck::relayCall_data() {
    QTest::addColumn<int>("publishResult");  // user 1's publication refused at once with this
    QTest::addColumn<QString>("relayReason");
    QTest::addColumn<QString>("failureReason");
    QTest::newRow("published") << 0 << QString() << QString();
    QTest::newRow("no relay candidate") << int(ErrorCodes::NoRelayCandidate) << "no relay candidate"
                                        << "relay_no_candidate";
    QTest::newRow("login refused") << int(ErrorCodes::TurnLoginRefused) << "credentials"
                                   << "relay_credentials";
    QTest::newRow("relay unreachable") << int(ErrorCodes::TurnUnreachable) << "unreachable"
                                       << "relay_unreachable";
    QTest::newRow("relay without media") << int(ErrorCodes::RelayNoMedia) << "relay ports blocked"
                                         << "relay_ports_blocked";
    QTest::newRow("another failure") << kRefused << QString() << "publish_user1_failed";
}

// A relay-only call: the ICE servers reach the engine before it connects, a relay's failure keeps
// its cause, and each leg's path lands on its own direction.
void TestConferenceCheck::relayCall() {
    QFETCH(int, publishResult);
    QFETCH(QString, relayReason);
    QFETCH(QString, failureReason);

    CheckReport report;
    report.server = QStringLiteral("h:1");
    QElapsedTimer clock;
    clock.start();
    ConferenceCheck check(report, clock);
    brix::duz::IceServers servers;
    servers.urls = {"turn:t:3478?transport=tcp"};
    servers.username = "u";
    servers.password = "p";
    servers.relayOnly = true;
    check.useIceServers(servers);
    check.start(report.server, Credential{"c", "ak", "sk"}, 1, 60000, 1500);
    const QStringList engineCalls = fakesdk::callsOf(QStringLiteral("engine."));
    QVERIFY2(engineCalls.indexOf("engine.setIceServers(turn:t:3478?transport=tcp,fixed,relay)") ==
                 engineCalls.indexOf(QRegularExpression("^engine\\.init\\(.*")) - 1,
             qPrintable(engineCalls.join(" | ")));

    fakesdk::setResult("publishLocalCamera", publishResult);
    fakesdk::engineListener()->onInitResult(0);
    fakesdk::engineListener()->onCreateRoomResult(1, 0, "42");
    QStringList users;
    for (const QString& call : fakesdk::callsOf(QStringLiteral("IRoom::obtain(42,")))
        users << call.section(QLatin1Char(','), 1).chopped(1);
    QCOMPARE(users.size(), 2);
    // A failed publication ends the check: the other user has left by then.
    for (const QString& user : users)
        if (brix::duz::IRoom::IListener* room = fakesdk::roomListener(user.toStdString()))
            room->onJoinResult(0);
    QCOMPARE(report.relayReason(), relayReason);
    if (publishResult != 0) {
        QCOMPARE(report.failureReason, failureReason);
        return;
    }
    // User 1 sends camera "cam1" through the relay over TCP; user 2 receives it over UDP.
    brix::duz::IMVideo::IListener* const sender = fakesdk::videoListener(users[0].toStdString());
    brix::duz::IMVideo::IListener* const receiver = fakesdk::videoListener(users[1].toStdString());
    sender->onCameraDataNotify(brix::duz::CameraDataSendPath, "relay (TCP)", "cam1");
    receiver->onCameraDataNotify(brix::duz::CameraDataReceivePath, "relay (UDP)", "cam1");
    QCOMPARE(report.media[0].receivePath, QString());  // not the camera it subscribed
    receiver->onPublishCameraNotify("cam1");
    receiver->onCameraDataNotify(brix::duz::CameraDataReceivePath, "relay (UDP)", "cam1");
    QCOMPARE(report.media[0].sendPath, QString("relay-tcp"));
    QCOMPARE(report.media[0].receivePath, QString("relay-udp"));
    QCOMPARE(report.media[1].sendPath + report.media[1].receivePath, QString());
    check.abort(QStringLiteral("stopped by the test"));
}

QTEST_GUILESS_MAIN(TestConferenceCheck)
#include "tst_conferencecheck.moc"
