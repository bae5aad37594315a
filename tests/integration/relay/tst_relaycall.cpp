// Relay-only calls through the real client, a real Janus and a real coturn in the test's own
// private network: the subscription's media goes through the relay over UDP, TCP and TLS, which
// the reported path and nftables counters on the relay's ports both show. Each way a relay
// fails ends the publication with its own reason within the call's time limits, and the room
// is removed: no relay server, a refused login (static, shared secret, expired), relay ports
// dropped between the relay and Janus; and a user without UDP, whose direct call fails while a
// relay-only call over TCP works.
#include "duzsdk.h"
#include "enginerecorder.h"
#include "janusserver.h"
#include "relayserver.h"
#include "sdk/base/errorcodes.h"
#include "sdk/base/protocoltimings.h"
#include "sdk/ice/turncredentials.h"
#include "sdk/signalling/engine.h"
#include "userrecorder.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using brix::duz::IVEDOdivir;
using namespace std::chrono_literals;

namespace {

const char kJanusSecret[] = "relay-call-secret-7d1e";
const int kWaitMs = 30000;
// A failing relay must be told well within duz-check's default limit of 30 s.
const int kFailureWaitMs = 20000;
// On loopback a working call has its media up within a second or two.
const int kNoMediaWaitMs = 10000;

// The relay's limits shortened: TURN servers asked why no relay came answer within 1.5 s (not
// 3 s), a relayed call's media is up within 5 s (not 8 s). Gathering keeps its 5 s: a TLS relay
// on a busy machine may take seconds.
ProtocolTimings relayTimings() {
    ProtocolTimings timings;
    timings.relayDiagnosisLimit = 1500ms;
    timings.relayMediaLimit = 5000ms;
    return timings;
}
const ProtocolTimings kTimings = relayTimings();
// Past the gathering limit of an offer prepared at the join, and its TURN servers' answers.
const int kPreparedFailedMs = 6000;
// The second relay, with a static user (long-term credentials) instead of a shared secret.
const int kStaticPort = 3578;
const char kStaticUser[] = "checker";
const char kStaticPassword[] = "static-pass-51c2";
// make-coturn-config.sh's relay ports, and the static relay's.
const char kRelayPorts[] = "30000-30099";
const char kStaticRelayPorts[] = "30100-30199";

// Runs nft with the arguments; its standard output, or a null array when it failed.
QByteArray nft(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("nft"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput().append('\n');
}

// A relay that knows one user with a fixed password, as many deployments are set up.
QByteArray staticRelayConfiguration(const QString& folder) {
    const QString ports = QString::fromLatin1(kStaticRelayPorts);
    return QStringLiteral(
               "listening-ip=127.0.0.2\n"
               "listening-port=%1\n"
               "relay-ip=127.0.0.2\n"
               "min-port=%2\n"
               "max-port=%3\n"
               "realm=static.test\n"
               "fingerprint\n"
               "lt-cred-mech\n"
               "user=%4:%5\n"
               "no-tls\n"
               "no-dtls\n"
               "no-cli\n"
               "no-multicast-peers\n"
               "allow-loopback-peers\n"
               "userdb=%6/turndb\n"
               "pidfile=%6/turnserver.pid\n"
               "log-file=%6/turnserver.log\n"
               "simple-log\n"
               "no-stdout-log\n")
        .arg(kStaticPort)
        .arg(ports.section('-', 0, 0), ports.section('-', 1, 1), kStaticUser, kStaticPassword,
             folder)
        .toUtf8();
}

}  // namespace

class TestRelayCall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void relayCall_data();
    void relayCall();

private:
    enum Login { RightSecret, WrongSecret, ExpiredSecret, WrongStaticPassword, NoLogin };
    bool block(const QString& rules);
    brix::duz::IceServers iceServers(const QString& url, Login login) const;
    void expectFailure(int code);
    void expectRelayedMedia(const QString& path);
    void expectNoDirectMedia();
    // Packets that reached the relay on `port` (UDP and TCP) since the counters were made.
    qint64 relayPackets(int port) const;
    void startSession(const brix::duz::IceServers& servers);

    QTemporaryDir dir;
    QByteArray secret;
    std::unique_ptr<RelayServer> relay;
    std::unique_ptr<RelayServer> staticRelay;
    std::unique_ptr<JanusServer> janus;
    // The engine is made with the short timings before anything else asks for it.
    const bool shortTimingsTaken = Engine::create(kTimings);
    IVEDOdivir* engine = IVEDOdivir::Instance();
    EngineRecorder recorder;
    UserRecorder user1;
    UserRecorder user2;
};

void TestRelayCall::initTestCase() {
    QVERIFY(shortTimingsTaken);
    if (!RelayServer::isInstalled())
        QSKIP("turnserver is missing: install the Debian package coturn (scripts/setup.sh)");
    QVERIFY2(QNetworkInterface::interfaceFromName("jv0").isValid(),
             "run this test through scripts/private-net.sh: it needs the private network");
    QString error;
    relay = std::make_unique<RelayServer>(dir.filePath("relay"));
    QVERIFY2(relay->startGenerated(kRelayPorts, error), qPrintable(error));
    secret = relay->sharedSecret();
    staticRelay = std::make_unique<RelayServer>(dir.filePath("static"));
    QVERIFY2(
        staticRelay->startWith(staticRelayConfiguration(staticRelay->folder()), kStaticPort, error),
        qPrintable(error));
    // One counter per relay port and transport, inside this test's own network namespace, and
    // a chain of drop rules that each case fills as it needs.
    QVERIFY(!nft({"add", "table", "inet", "relaytest"}).isNull());
    QVERIFY(
        !nft({"add", "chain", "inet", "relaytest", "in", "{ type filter hook input priority 0; }"})
             .isNull());
    QVERIFY(!nft({"add", "chain", "inet", "relaytest", "block",
                  "{ type filter hook input priority -10; }"})
                 .isNull());
    for (const char* rule :
         {"udp dport 3478 counter", "tcp dport 3478 counter", "tcp dport 5349 counter"})
        QVERIFY(!nft(QStringList{"add", "rule", "inet", "relaytest", "in"} +
                     QString::fromLatin1(rule).split(' '))
                     .isNull());
    janus = std::make_unique<JanusServer>(JanusServer::Options{kJanusSecret, {}, {}, {}});
    QVERIFY2(janus->start(), qPrintable(janus->output()));
}

void TestRelayCall::cleanupTestCase() {
    engine->uninit();
    relay.reset();
    staticRelay.reset();
}

qint64 TestRelayCall::relayPackets(int port) const {
    const QString rules = QString::fromUtf8(nft({"list", "chain", "inet", "relaytest", "in"}));
    const QRegularExpression counter(QStringLiteral("dport %1 counter packets (\\d+)").arg(port));
    qint64 packets = 0;
    for (auto it = counter.globalMatch(rules); it.hasNext();)
        packets += it.next().captured(1).toLongLong();
    return packets;
}

// Only this case's drop rules ("; " between them) stand in the namespace.
bool TestRelayCall::block(const QString& rules) {
    if (nft({"flush", "chain", "inet", "relaytest", "block"}).isNull())
        return false;
    for (const QString& rule : rules.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        if (nft(QStringList{"add", "rule", "inet", "relaytest", "block"} +
                rule.split(' ', Qt::SkipEmptyParts))
                .isNull())
            return false;
    }
    return true;
}

brix::duz::IceServers TestRelayCall::iceServers(const QString& url, Login login) const {
    brix::duz::IceServers servers;
    if (login == NoLogin)
        return servers;
    for (const QString& one : url.split(' ', Qt::SkipEmptyParts))
        servers.urls.push_back(one.toStdString());
    servers.relayOnly = true;
    switch (login) {
        case RightSecret:
            servers.sharedSecret = secret.toStdString();
            break;
        case WrongSecret:
            servers.sharedSecret = "not-the-secret";
            break;
        case ExpiredSecret: {
            // Signed with the right secret, but its expiry has passed: what a client whose
            // clock runs a day late presents.
            const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - qint64(2) * 24 * 3600;
            const TurnCredentials::Login expired =
                TurnCredentials::sharedSecret(secret, QStringLiteral("late")).loginAt(twoDaysAgo);
            servers.username = expired.username.toStdString();
            servers.password = expired.password.toStdString();
            break;
        }
        case WrongStaticPassword:
            servers.username = kStaticUser;
            servers.password = "not-the-password";
            break;
        case NoLogin:
            break;
    }
    return servers;
}

void TestRelayCall::startSession(const brix::duz::IceServers& servers) {
    engine->uninit();
    recorder = EngineRecorder();
    QCOMPARE(engine->setIceServers(servers), 0);
    QCOMPARE(engine->init(&recorder, janus->address().toStdString(), "access", kJanusSecret), 0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.initResult, 0, kWaitMs);
    uint32_t callId = 1;
    brix::duz::RoomInfo info;
    info.text[1] = info.text[2] = "relaytest";
    info.word[3] = info.word[4] = info.word[5] = 2;
    info.word[6] = 0x80000000u;
    QCOMPARE(engine->createRoom(callId, info), 0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.createResult, 0, kWaitMs);
    for (auto* user : {&user1, &user2}) {
        const char* id = user == &user1 ? "1" : "2";
        *user = UserRecorder();
        QVERIFY(user->attach(recorder.roomId.toStdString(), id));
        brix::duz::UserInfo identity;
        identity.userId = id;
        QCOMPARE(user->room->join(identity, "", 0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(user->has("join 0"), kWaitMs);
    }
}

void TestRelayCall::relayCall_data() {
    QTest::addColumn<QString>("url");  // TURN URLs, a space between them
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("dropped");  // an nftables rule for this case, or empty
    QTest::addColumn<int>("result");       // the publish's result code; -1: no direct media
    QTest::addColumn<int>("port");         // the relay port whose counters show the media
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("publishAfterMs");  // after both joined; 0: at once

    const QString udp = QStringLiteral("turn:127.0.0.2:3478?transport=udp");
    const QString tcp = QStringLiteral("turn:127.0.0.2:3478?transport=tcp");
    const QString tls = QStringLiteral("turns:127.0.0.2:5349?transport=tcp");
    const QString dropRelayPorts =
        QStringLiteral("udp sport %1 drop; udp dport %1 drop").arg(kRelayPorts);
    // Nothing but the relay's own ports may use UDP: the user's direct media cannot pass.
    const QString dropUserUdp =
        QStringLiteral("udp sport != %1 udp dport != %1 drop").arg(kRelayPorts);

    QTest::newRow("UDP") << udp << int(RightSecret) << QString() << 0 << 3478 << "relay (UDP)" << 0;
    QTest::newRow("TCP") << tcp << int(RightSecret) << QString() << 0 << 3478 << "relay (TCP)" << 0;
    QTest::newRow("TLS") << tls << int(RightSecret) << QString() << 0 << 5349 << "relay (TLS)" << 0;
    QTest::newRow("relay not running")
        << "turn:127.0.0.2:3490?transport=udp" << int(RightSecret) << QString()
        << int(ErrorCodes::TurnUnreachable) << 0 << QString() << 0;
    QTest::newRow("relay not running, TCP")
        << "turn:127.0.0.2:3490?transport=tcp" << int(RightSecret) << QString()
        << int(ErrorCodes::TurnUnreachable) << 0 << QString() << 0;
    QTest::newRow("wrong static password")
        << QStringLiteral("turn:127.0.0.2:%1?transport=udp").arg(kStaticPort)
        << int(WrongStaticPassword) << QString() << int(ErrorCodes::TurnLoginRefused) << 0
        << QString() << 0;
    QTest::newRow("wrong shared secret")
        << udp << int(WrongSecret) << QString() << int(ErrorCodes::TurnLoginRefused) << 0
        << QString() << 0;
    QTest::newRow("wrong shared secret, TCP")
        << tcp << int(WrongSecret) << QString() << int(ErrorCodes::TurnLoginRefused) << 0
        << QString() << 0;
    // The offer prepared at the join has failed before the click: the publish says why.
    QTest::newRow("wrong shared secret, publish late")
        << udp << int(WrongSecret) << QString() << int(ErrorCodes::TurnLoginRefused) << 0
        << QString() << kPreparedFailedMs;
    QTest::newRow("expired credentials")
        << udp << int(ExpiredSecret) << QString() << int(ErrorCodes::TurnLoginRefused) << 0
        << QString() << 0;
    QTest::newRow("relay ports dropped") << udp << int(RightSecret) << dropRelayPorts
                                         << int(ErrorCodes::RelayNoMedia) << 0 << QString() << 0;
    QTest::newRow("no UDP, direct")
        << QString() << int(NoLogin) << dropUserUdp << -1 << 0 << QString() << 0;
    QTest::newRow("no UDP, relay over TCP")
        << tcp << int(RightSecret) << dropUserUdp << 0 << 3478 << "relay (TCP)" << 0;
    // Several relays, one of them out of reach: the path names the one actually taken, also
    // where UDP and TCP share the relay's address and port.
    QTest::newRow("UDP and TCP relays, TCP dropped")
        << udp + ' ' + tcp << int(RightSecret) << "tcp dport 3478 drop" << 0 << 3478
        << "relay (UDP)" << 0;
    QTest::newRow("UDP and TCP relays, UDP dropped")
        << udp + ' ' + tcp << int(RightSecret) << "udp dport 3478 drop" << 0 << 3478
        << "relay (TCP)" << 0;
    QTest::newRow("three relays, 3478 dropped")
        << udp + ' ' + tcp + ' ' + tls << int(RightSecret)
        << "udp dport 3478 drop; tcp dport 3478 drop" << 0 << 5349 << "relay (TLS)" << 0;
}

void TestRelayCall::relayCall() {
    QFETCH(QString, url);
    QFETCH(int, login);
    QFETCH(QString, dropped);
    QFETCH(int, result);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(int, publishAfterMs);
    const auto unblock = qScopeGuard([this] { block(QString()); });
    QVERIFY2(block(dropped), qPrintable(dropped));
    startSession(iceServers(url, Login(login)));
    if (QTest::currentTestFailed())
        return;
    const QString roomId = recorder.roomId;
    const qint64 before = port ? relayPackets(port) : 0;
    QTest::qWait(publishAfterMs);
    QCOMPARE(user1.video->publishLocalCamera(), 0);
    if (result > 0)
        expectFailure(result);
    else if (result < 0)
        expectNoDirectMedia();
    else
        expectRelayedMedia(path);
    if (QTest::currentTestFailed())
        return;
    if (port) {
        // Media, not just the allocation: far more packets than a TURN exchange takes.
        QTRY_VERIFY2_WITH_TIMEOUT(relayPackets(port) - before > 200,
                                  qPrintable(QString::number(relayPackets(port) - before)),
                                  kWaitMs);
    }
    // Whatever happened to the call, its room goes with the session.
    engine->uninit();
    QTRY_COMPARE_WITH_TIMEOUT(engine->roomRemovalResult(roomId.toStdString()), 0, kWaitMs);
}

// Said plainly by the publication, and within the time a check gives a call.
void TestRelayCall::expectFailure(int code) {
    QTRY_VERIFY2_WITH_TIMEOUT(
        std::any_of(user1.events.cbegin(), user1.events.cend(),
                    [](const QString& line) { return line.startsWith(QLatin1String("publish ")); }),
        qPrintable(user1.events.join(QStringLiteral(" | "))), kFailureWaitMs);
    QVERIFY2(std::any_of(user1.events.cbegin(), user1.events.cend(),
                         [code](const QString& line) {
                             return line.startsWith(QStringLiteral("publish %1 ").arg(code));
                         }),
             qPrintable(QStringLiteral("expected %1 (%2): %3")
                            .arg(code)
                            .arg(QString::fromStdString(IVEDOdivir::getErrorMessage(code)))
                            .arg(user1.events.join(QStringLiteral(" | ")))));
    QVERIFY(user1.ownCamera.isEmpty());
}

void TestRelayCall::expectRelayedMedia(const QString& path) {
    QTRY_VERIFY2_WITH_TIMEOUT(!user1.ownCamera.isEmpty(),
                              qPrintable(user1.events.join(QStringLiteral(" | "))), kWaitMs);
    const QString camera = user1.ownCamera;
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("pubnotify " + camera), kWaitMs);
    QCOMPARE(user2.video->subscribe(camera.toStdString()), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(user2.has("path " + camera + ' ' + path),
                              qPrintable(user2.events.join(QStringLiteral(" | "))), kWaitMs);
    // The publishing side goes through the relay too.
    QTRY_VERIFY2_WITH_TIMEOUT(user1.has("sendpath " + camera + ' ' + path),
                              qPrintable(user1.events.join(QStringLiteral(" | "))), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        user2.has(QStringLiteral("status %1 %2").arg(brix::duz::CameraFirstFrame).arg(camera)),
        kWaitMs);
}

// The server takes the offer, but no media path comes up and nobody sees the camera.
void TestRelayCall::expectNoDirectMedia() {
    QTRY_VERIFY_WITH_TIMEOUT(!user1.ownCamera.isEmpty(), kWaitMs);
    QTest::qWait(kNoMediaWaitMs);
    const QString camera = user1.ownCamera;
    const bool sent = std::any_of(user1.events.cbegin(), user1.events.cend(),
                                  [](const QString& line) { return line.startsWith("sendpath "); });
    QVERIFY2(!sent && !user2.has("pubnotify " + camera),
             qPrintable(user1.events.join(QStringLiteral(" | ")) + " || " +
                        user2.events.join(QStringLiteral(" | "))));
}

QTEST_MAIN(TestRelayCall)

#include "tst_relaycall.moc"
