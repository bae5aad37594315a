// The life of a session: its room, its users, and the server killed or stalled under it.
#include "tst_sdksignalling.h"

void TestSdkSignalling::roomLivesUntilUninit() {
    JanusServer server({kSecret, {}, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    QCOMPARE(createRoomAndWait(), 0);
    QCOMPARE(recorder->events.last(), QStringLiteral("create 7 0 %1").arg(recorder->roomId));

    JanusProbe probe(QStringLiteral("ws://%1/").arg(server.address()), kSecret);
    QVERIFY(probe.open());
    QCOMPARE(probe.roomExists(recorder->roomId), 1);
    QCOMPARE(removalOf(recorder->roomId), int(brix::duz::RoomRemovalPending));
    QCOMPARE(removalOf(QStringLiteral("999999")), int(brix::duz::RoomRemovalUnknown));

    UserRecorder user1, user2;
    brix::duz::UserInfo info;
    bothJoin(user1, user2, info);
    if (QTest::currentTestFailed())
        return;
    rejoinBeforeTheAnswerCountsOnce(probe, user2, info);
    if (QTest::currentTestFailed())
        return;
    UserRecorder stranger;
    unknownRoomIsRefused(stranger, info);
    if (QTest::currentTestFailed())
        return;
    uninitRemovesTheRoom(probe, user1, info);
}

// Both users of the room join it; `info` is left as user 2's.
void TestSdkSignalling::bothJoin(UserRecorder& user1, UserRecorder& user2,
                                 brix::duz::UserInfo& info) {
    QVERIFY(user1.attach(recorder->roomId.toStdString(), "1"));
    QVERIFY(user2.attach(recorder->roomId.toStdString(), "2"));
    QCOMPARE(brix::duz::IRoom::obtain(recorder->roomId.toStdString(), "1"), user1.room);
    info.userId = "1";
    QCOMPARE(guarded([&] { return user1.room->join(info, "", 0); }), 0);
    info.userId = "2";
    QCOMPARE(guarded([&] { return user2.room->join(info, "", 0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("join 0") && user2.has("join 0"), kWaitMs);
    // A second join while joined is refused at once and changes nothing.
    QVERIFY(user1.room->join(info, "", 0) != 0);
    // Nobody has published: subscribing to a made-up camera is refused, not sent.
    QVERIFY(user1.video->subscribe("12345") != 0);
}

// User 2 leaves; joined, left and joined again before the server answered, it is one
// participant, not two.
void TestSdkSignalling::rejoinBeforeTheAnswerCountsOnce(JanusProbe& probe, UserRecorder& user2,
                                                        const brix::duz::UserInfo& info) {
    QCOMPARE(guarded([&] { return user2.room->leave(0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("leave 0"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(probe.participants(recorder->roomId, "2"), 0, kWaitMs);
    QCOMPARE(user2.room->join(info, "", 0), 0);
    QCOMPARE(user2.room->leave(0), 0);
    QCOMPARE(user2.room->join(info, "", 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(user2.count("join 0"), 2, kWaitMs);
    QTest::qWait(500);
    QCOMPARE(probe.participants(recorder->roomId, "2"), 1);
    QCOMPARE(user2.count("join 0"), 2);
    QCOMPARE(user2.room->leave(0), 0);
}

// A room that does not exist: the join is refused with a message that says so.
void TestSdkSignalling::unknownRoomIsRefused(UserRecorder& stranger,
                                             const brix::duz::UserInfo& info) {
    QVERIFY(stranger.attach("999999", "3"));
    QCOMPARE(stranger.room->join(info, "", 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!stranger.events.isEmpty(), kWaitMs);
    QVERIFY(stranger.events.first() != QLatin1String("join 0"));
    QVERIFY2(message(stranger.events.first().section(' ', 1).toInt()).contains("does not exist"),
             qPrintable(stranger.events.first()));
}

void TestSdkSignalling::uninitRemovesTheRoom(JanusProbe& probe, UserRecorder& user1,
                                             const brix::duz::UserInfo& info) {
    const int before = user1.events.size() + recorder->events.size();
    QCOMPARE(engine->uninit(), 0);
    // Removed once the server says so, and the server agrees.
    QTRY_COMPARE_WITH_TIMEOUT(removalOf(recorder->roomId), 0, kWaitMs);
    QCOMPARE(probe.roomExists(recorder->roomId), 0);
    // Nothing of the ended session reaches a listener any more.
    QTest::qWait(300);
    QCOMPARE(user1.events.size() + recorder->events.size(), before);
    // The old room objects refuse politely instead of crashing.
    QVERIFY(user1.room->join(info, "", 0) != 0);
    QVERIFY(user1.video->publishLocalCamera() != 0);
    QVERIFY(user1.audio->openMicrophone() != 0);
}

void TestSdkSignalling::serverKilledDuringCall() {
    JanusServer server({kSecret, {}, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    QCOMPARE(createRoomAndWait(), 0);
    UserRecorder user1;
    QVERIFY(user1.attach(recorder->roomId.toStdString(), "1"));
    brix::duz::UserInfo info;
    info.userId = "1";
    QCOMPARE(user1.room->join(info, "", 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("join 0"), kWaitMs);

    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(recorder->uninitReason != -1, kWaitMs);
    QVERIFY2(message(recorder->uninitReason).contains("lost"),
             qPrintable(message(recorder->uninitReason)));
    // The room could not be removed: said to the listener before the session's end, and kept.
    const QString lost = QString::number(recorder->uninitReason);
    QCOMPARE(recorder->events.mid(recorder->events.size() - 2),
             QStringList({"destroyed 7 " + lost, "uninit " + lost}));
    QCOMPARE(removalOf(recorder->roomId), recorder->uninitReason);
    engine->uninit();
    QCOMPARE(removalOf(recorder->roomId), recorder->uninitReason);
    // Later requests fail with a clear code until the next init.
    uint32_t callId = 8;
    brix::duz::RoomInfo roomInfo;
    const int refused = engine->createRoom(callId, roomInfo);
    QVERIFY2(message(refused).contains("not initialised"), qPrintable(message(refused)));
    QVERIFY(user1.video->publishLocalCamera() != 0);
    QVERIFY(user1.room->leave(0) != 0);

    QVERIFY2(server.start(), qPrintable(server.output()));
    recorder = std::make_unique<EngineRecorder>();
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    QCOMPARE(createRoomAndWait(), 0);
}

// A server that stops answering (here: stopped by a signal, its connections still open) ends
// the session as a lost server does, within the keepalive period and its answer's limit.
void TestSdkSignalling::stalledServerEndsTheSession() {
    JanusServer server({kSecret, {}, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    QCOMPARE(createRoomAndWait(), 0);
    const QString roomId = recorder->roomId;

    server.pause();
    const int stallNoticedMs =
        ms(kTimings.keepaliveInterval) + ms(kTimings.keepaliveAnswerLimit) + kSlackMs;
    QVERIFY(QTest::qWaitFor([&] { return recorder->uninitReason != -1; }, stallNoticedMs));
    QVERIFY2(message(recorder->uninitReason).contains("the server stopped answering"),
             qPrintable(message(recorder->uninitReason)));
    const QString stalled = QString::number(recorder->uninitReason);
    QCOMPARE(recorder->events.mid(recorder->events.size() - 2),
             QStringList({"destroyed 7 " + stalled, "uninit " + stalled}));
    QCOMPARE(removalOf(roomId), recorder->uninitReason);

    // Back again: one init starts over, and the old room really is still there.
    server.resume();
    recorder = std::make_unique<EngineRecorder>();
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    JanusProbe probe(QStringLiteral("ws://%1/").arg(server.address()), kSecret);
    QVERIFY(probe.open());
    QCOMPARE(probe.roomExists(roomId), 1);
}

// uninit asks for the room's removal; a server that does not answer has not removed it.
void TestSdkSignalling::removalWithoutAnswerIsNotRemoved() {
    JanusServer server({kSecret, {}, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    QCOMPARE(createRoomAndWait(), 0);
    const QString roomId = recorder->roomId;
    server.pause();
    QCOMPARE(engine->uninit(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(removalOf(roomId) != brix::duz::RoomRemovalPending, kWaitMs);
    QVERIFY2(message(removalOf(roomId)).contains("did not confirm"),
             qPrintable(message(removalOf(roomId))));
}

void TestSdkSignalling::sessionOutlivesTheServerTimeout() {
    // Janus ends a session that is silent for its timeout; WebSocket pings do not count.
    JanusServer server({kSecret, {}, {}, {}, kServerSessionTimeoutS});
    QVERIFY2(server.start(), qPrintable(server.output()));
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    // Past the timeout and the 2 s between Janus's checks of its sessions.
    QTest::qWait(kServerSessionTimeoutS * 1000 + 2000 + 500);
    QCOMPARE(recorder->uninitReason, -1);
    QCOMPARE(createRoomAndWait(), 0);
}

void TestSdkSignalling::uninitRightAfterCreateRoom() {
    JanusServer server({kSecret, {}, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    uint32_t callId = 41;
    brix::duz::RoomInfo info;
    QCOMPARE(engine->createRoom(callId, info), 0);
    QCOMPARE(engine->uninit(), 0);
    // The next session must not hear of the old request, and the room it made is removed.
    recorder = std::make_unique<EngineRecorder>();
    QCOMPARE(initAndWait(server.address(), kAccess, kSecret), 0);
    JanusProbe probe(QStringLiteral("ws://%1/").arg(server.address()), kSecret);
    QVERIFY(probe.open());
    QTRY_COMPARE_WITH_TIMEOUT(probe.roomCount(), 0, kWaitMs);
    QTest::qWait(500);
    QCOMPARE(recorder->events, QStringList{QStringLiteral("init 0")});
}
