// The client's signalling against a real Janus server in the test's own network namespace:
// what the operator meets when the address, the credential or the server is wrong, and the
// life of a session (room created, joined, left, removed at uninit, server killed or stalled).
// The connection cases are in tst_sdksignalling.cpp, the session's life in
// tst_sdksignalling_session.cpp.
#pragma once

#include "callguard.h"
#include "duzsdk.h"
#include "enginerecorder.h"
#include "janusprobe.h"
#include "janusserver.h"
#include "sdk/base/protocoltimings.h"
#include "sdk/signalling/engine.h"
#include "sdk/signalling/tokensigner.h"
#include "userrecorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

using brix::duz::IVEDOdivir;
using namespace std::chrono_literals;

namespace signallingtest {

inline const char kSecret[] = "test-secret-7f3a";
inline const char kAccess[] = "test-access";
inline const int kWaitMs = 20000;
// Slack for a loaded machine on top of a limit that is waited for.
inline const int kSlackMs = 10000;

// The program's limits shortened, in their order: a request's answer within 6 s, however often
// it is acked at most 8 s, a keepalive every 0.5 s answered within 2 s. Not shorter: a real Janus
// answers in milliseconds, but making and reading an 8 MB message (oversizedMessageIsRefused) on
// a machine busy with the other tests took more than 3 s, and a keepalive unanswered meanwhile
// would end the session.
inline ProtocolTimings shortTimings() {
    ProtocolTimings timings;
    timings.connectLimit = 6000ms;
    timings.answerLimit = 6000ms;
    timings.requestLimit = 8000ms;
    timings.keepaliveInterval = 500ms;
    timings.keepaliveAnswerLimit = 2000ms;
    timings.shutdownGrace = 2000ms;
    return timings;
}
inline const ProtocolTimings kTimings = shortTimings();
// A fake server acks this often, well within the answer limit.
inline const int kAckEveryMs = 200;
// Janus ends sessions silent this long (checked every 2 s); the keepalive must prevent it.
inline const int kServerSessionTimeoutS = 2;

inline int ms(ProtocolTimings::Ms duration) {
    return int(duration.count());
}

inline QString message(int code) {
    return QString::fromStdString(IVEDOdivir::getErrorMessage(code));
}

}  // namespace signallingtest

using namespace signallingtest;

class TestSdkSignalling : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void badAddressIsRefused_data();
    void badAddressIsRefused();
    void addressForms_data();
    void addressForms();
    void credentials_data();
    void credentials();
    void tokensAreShortLived();
    void notAJanusServer_data();
    void notAJanusServer();
    void silentServerTimesOut();
    void oversizedMessageIsRefused_data();
    void oversizedMessageIsRefused();
    void ackWithoutAnswerFailsInTime_data();
    void ackWithoutAnswerFailsInTime();
    void selfSignedWssIsRefused();
    void roomLivesUntilUninit();
    void serverKilledDuringCall();
    void stalledServerEndsTheSession();
    void removalWithoutAnswerIsNotRemoved();
    void sessionOutlivesTheServerTimeout();
    void uninitRightAfterCreateRoom();

private:
    // init() and, when it was accepted, the outcome: 0 or the error's message via code.
    int initAndWait(const QString& address, const QByteArray& access, const QByteArray& secret);
    int createRoomAndWait();
    int removalOf(const QString& roomId) { return engine->roomRemovalResult(roomId.toStdString()); }
    // Steps of the tests; a failure in one ends the test (QTest::currentTestFailed()).
    void serveOneOversizedMessage(QWebSocketServer& server, const QString& after, int megabytes,
                                  int frameMegabytes, bool& disconnected);
    void roomHeardTheLossFirst();
    void bothJoin(UserRecorder& user1, UserRecorder& user2, brix::duz::UserInfo& info);
    void rejoinBeforeTheAnswerCountsOnce(JanusProbe& probe, UserRecorder& user2,
                                         const brix::duz::UserInfo& info);
    void unknownRoomIsRefused(UserRecorder& stranger, const brix::duz::UserInfo& info);
    void uninitRemovesTheRoom(JanusProbe& probe, UserRecorder& user1,
                              const brix::duz::UserInfo& info);

    // The engine is made with the short timings before anything else asks for it.
    const bool shortTimingsTaken = Engine::create(kTimings);
    IVEDOdivir* engine = IVEDOdivir::Instance();
    std::unique_ptr<EngineRecorder> recorder;
};
