// Relay-only calls through the real client, a real Janus and a real coturn in the test's own
// private network: the subscription's media goes through the relay over UDP, TCP and TLS, which
// the reported path and nftables counters on the relay's ports both show; a wrong shared secret
// ends the publication with its own reason instead of a later ICE failure.
#include "enginerecorder.h"
#include "janusserver.h"
#include "room/duzsdk.h"
#include "sdk/errorcodes.h"
#include "userrecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using brix::duz::IVEDOdivir;

namespace {

const char kJanusSecret[] = "relay-call-secret-7d1e";
const int kWaitMs = 30000;

bool portAnswers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.2"), quint16(port));
    return socket.waitForConnected(200);
}

// Runs nft with the arguments; its standard output, or a null array when it failed.
QByteArray nft(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("nft"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput().append('\n');
}

}  // namespace

class TestRelayCall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void relayOnlyCall_data();
    void relayOnlyCall();

private:
    bool startRelay(QString& error);
    // Packets that reached the relay on `port` (UDP and TCP) since the counters were made.
    qint64 relayPackets(int port) const;
    void startSession(const brix::duz::IceServers& servers);

    QTemporaryDir dir;
    QByteArray secret;
    QProcess relay;
    std::unique_ptr<JanusServer> janus;
    IVEDOdivir* engine = IVEDOdivir::Instance();
    EngineRecorder recorder;
    UserRecorder user1;
    UserRecorder user2;
};

void TestRelayCall::initTestCase() {
    if (QStandardPaths::findExecutable("turnserver").isEmpty())
        QSKIP("turnserver is missing: install the Debian package coturn (scripts/setup.sh)");
    QVERIFY2(QNetworkInterface::interfaceFromName("jv0").isValid(),
             "run this test through scripts/private-net.sh: it needs the private network");
    secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QString error;
    QVERIFY2(startRelay(error), qPrintable(error));
    // One counter per relay port and transport, inside this test's own network namespace.
    QVERIFY(!nft({"add", "table", "inet", "relaytest"}).isNull());
    QVERIFY(
        !nft({"add", "chain", "inet", "relaytest", "in", "{ type filter hook input priority 0; }"})
             .isNull());
    for (const char* rule :
         {"udp dport 3478 counter", "tcp dport 3478 counter", "tcp dport 5349 counter"})
        QVERIFY(!nft(QStringList{"add", "rule", "inet", "relaytest", "in"} +
                     QString::fromLatin1(rule).split(' '))
                     .isNull());
    janus = std::make_unique<JanusServer>(JanusServer::Options{kJanusSecret, {}, {}, {}});
    QVERIFY2(janus->start(), qPrintable(janus->output()));
}

bool TestRelayCall::startRelay(QString& error) {
    QFile settings(dir.filePath("duz-checker.ini"));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write("[relay]\nsharedSecret=" + secret + "\n") <= 0) {
        error = "cannot write the settings file";
        return false;
    }
    settings.close();
    settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral(DUZ_SOURCE_DIR "/server/make-coturn-config.sh"),
                    {dir.filePath("coturn"), "--secret-from-settings", settings.fileName(), "--log",
                     dir.filePath("turnserver.log")});
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0) {
        error = "make-coturn-config.sh failed: " + QString::fromLocal8Bit(generator.readAll());
        return false;
    }
    relay.setProcessChannelMode(QProcess::MergedChannels);
    relay.setStandardOutputFile(dir.filePath("turnserver.out"));
    relay.start("turnserver", {"-c", dir.filePath("coturn/turnserver.conf")});
    QElapsedTimer waited;
    waited.start();
    while (!portAnswers(3478)) {
        if (relay.state() == QProcess::NotRunning || waited.hasExpired(15000)) {
            error = "coturn did not start; its log: " + dir.filePath("turnserver.log");
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

void TestRelayCall::cleanupTestCase() {
    engine->uninit();
    if (relay.state() != QProcess::NotRunning) {
        relay.terminate();
        relay.waitForFinished(5000);
    }
}

qint64 TestRelayCall::relayPackets(int port) const {
    const QString rules = QString::fromUtf8(nft({"list", "chain", "inet", "relaytest", "in"}));
    const QRegularExpression counter(QStringLiteral("dport %1 counter packets (\\d+)").arg(port));
    qint64 packets = 0;
    for (auto it = counter.globalMatch(rules); it.hasNext();)
        packets += it.next().captured(1).toLongLong();
    return packets;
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

void TestRelayCall::relayOnlyCall_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("rightSecret");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::newRow("wrong secret") << "turn:127.0.0.2:3478?transport=udp" << false << 3478
                                  << QString();
    QTest::newRow("UDP") << "turn:127.0.0.2:3478?transport=udp" << true << 3478 << "relay (UDP)";
    QTest::newRow("TCP") << "turn:127.0.0.2:3478?transport=tcp" << true << 3478 << "relay (TCP)";
    QTest::newRow("TLS") << "turns:127.0.0.2:5349?transport=tcp" << true << 5349 << "relay (TLS)";
}

void TestRelayCall::relayOnlyCall() {
    QFETCH(QString, url);
    QFETCH(bool, rightSecret);
    QFETCH(int, port);
    QFETCH(QString, path);
    brix::duz::IceServers servers;
    servers.urls = {url.toStdString()};
    servers.sharedSecret = rightSecret ? secret.toStdString() : "not-the-secret";
    servers.relayOnly = true;
    startSession(servers);
    if (QTest::currentTestFailed())
        return;
    const qint64 before = relayPackets(port);
    QCOMPARE(user1.video->publishLocalCamera(), 0);
    if (!rightSecret) {
        // Said plainly, and before any ICE check could fail.
        QTRY_VERIFY2_WITH_TIMEOUT(
            std::any_of(user1.events.cbegin(), user1.events.cend(),
                        [](const QString& line) {
                            return line.startsWith(
                                QStringLiteral("publish %1").arg(ErrorCodes::NoRelayCandidate));
                        }),
            qPrintable(user1.events.join(QStringLiteral(" | "))), kWaitMs);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!user1.ownCamera.isEmpty(), kWaitMs);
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
    // Media, not just the allocation: far more packets than a TURN exchange takes.
    QTRY_VERIFY2_WITH_TIMEOUT(relayPackets(port) - before > 200,
                              qPrintable(QString::number(relayPackets(port) - before)), kWaitMs);
}

QTEST_MAIN(TestRelayCall)

#include "tst_relaycall.moc"
