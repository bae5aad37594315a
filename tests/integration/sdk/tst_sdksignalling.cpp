// The client's signalling against a real Janus server in the test's own network namespace:
// what the operator meets when the address, the credential or the server is wrong, and the
// life of a session (room created, joined, left, removed at uninit, server killed or stalled).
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

namespace {

const char kSecret[] = "test-secret-7f3a";
const char kAccess[] = "test-access";
const int kWaitMs = 20000;
// Slack for a loaded machine on top of a limit that is waited for.
const int kSlackMs = 10000;

// The program's limits shortened, in their order: a request's answer within 3 s, however often
// it is acked at most 5 s, a keepalive every 0.5 s answered within 2 s. Not shorter: a real Janus
// answers in milliseconds, but reading an oversized message (below) or a busy machine takes
// seconds, and a keepalive unanswered meanwhile would end the session.
ProtocolTimings shortTimings() {
    ProtocolTimings timings;
    timings.connectLimit = 3000ms;
    timings.answerLimit = 3000ms;
    timings.requestLimit = 5000ms;
    timings.keepaliveInterval = 500ms;
    timings.keepaliveAnswerLimit = 2000ms;
    timings.shutdownGrace = 2000ms;
    return timings;
}
const ProtocolTimings kTimings = shortTimings();
// A fake server acks this often, well within the answer limit.
const int kAckEveryMs = 200;
// Janus ends sessions silent this long (checked every 2 s); the keepalive must prevent it.
const int kServerSessionTimeoutS = 2;

int ms(ProtocolTimings::Ms duration) {
    return int(duration.count());
}

QString message(int code) {
    return QString::fromStdString(IVEDOdivir::getErrorMessage(code));
}

}  // namespace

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

    // The engine is made with the short timings before anything else asks for it.
    const bool shortTimingsTaken = Engine::create(kTimings);
    IVEDOdivir* engine = IVEDOdivir::Instance();
    std::unique_ptr<EngineRecorder> recorder;
};

void TestSdkSignalling::initTestCase() {
    QVERIFY(shortTimingsTaken);
}

void TestSdkSignalling::init() {
    recorder = std::make_unique<EngineRecorder>();
}

void TestSdkSignalling::cleanup() {
    engine->uninit();
    QTest::qWait(50);
    QCOMPARE(CallGuard::violations(), 0);
}

int TestSdkSignalling::initAndWait(const QString& address, const QByteArray& access,
                                   const QByteArray& secret) {
    const int started = guarded([&] {
        return engine->init(recorder.get(), address.toStdString(), access.toStdString(),
                            secret.toStdString());
    });
    if (started != 0)
        return started;
    // Never a hang: the outcome must come within the client's own limit and some slack.
    if (!QTest::qWaitFor([&] { return recorder->initResult != -1; }, kWaitMs))
        return -1;
    return recorder->initResult;
}

int TestSdkSignalling::createRoomAndWait() {
    uint32_t callId = 7;
    brix::duz::RoomInfo info;
    info.text[1] = info.text[2] = "rcoqrhqste";
    info.word[3] = info.word[4] = info.word[5] = 2;
    info.word[6] = 0x80000000u;
    if (guarded([&] { return engine->createRoom(callId, info); }) != 0)
        return -2;
    if (!QTest::qWaitFor([&] { return recorder->createResult != -1; }, kWaitMs))
        return -1;
    return recorder->createResult;
}

void TestSdkSignalling::badAddressIsRefused_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("cause");
    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("blanks") << "   \t "
                            << "empty";
    QTest::newRow("http scheme") << "http://127.0.0.1:8188/"
                                 << "ws://";
    QTest::newRow("ftp scheme") << "ftp://example/"
                                << "ws://";
    QTest::newRow("no port") << "127.0.0.1"
                             << "port";
    QTest::newRow("port zero") << "127.0.0.1:0"
                               << "port";
    QTest::newRow("port too big") << "127.0.0.1:70000"
                                  << "port";
    QTest::newRow("port not a number") << "127.0.0.1:abc"
                                       << "port";
    QTest::newRow("ws without host") << "ws://"
                                     << "not a valid";
    QTest::newRow("inner blank") << "127.0.0.1 :8188"
                                 << "not a valid";
    QTest::newRow("host does not resolve") << "no-such-host.invalid:8188"
                                           << "resolve";
    QTest::newRow("thousand characters") << QString(1000, QLatin1Char('a')) << "port";
    QTest::newRow("thousand characters with port") << QString(1000, QLatin1Char('a')) + ":8188"
                                                   << "not a valid";
    QTest::newRow("control characters") << QStringLiteral("\x01\x02:8188") << "not a valid";
    QTest::newRow("nothing listening")
        << QStringLiteral("127.0.0.1:%1").arg(JanusServer::freePort()) << "nothing answers";
}

void TestSdkSignalling::badAddressIsRefused() {
    QFETCH(QString, address);
    QFETCH(QString, cause);
    const int result = initAndWait(address, kAccess, kSecret);
    QVERIFY2(result > 0, qPrintable(QStringLiteral("result %1").arg(result)));
    QVERIFY2(message(result).contains(cause), qPrintable(message(result)));
    // The engine is usable again at once: the next init is not refused as "already running".
    engine->uninit();
    recorder->initResult = -1;
    QVERIFY(initAndWait(QStringLiteral("ws://"), kAccess, kSecret) > 0);
}

void TestSdkSignalling::addressForms_data() {
    QTest::addColumn<QString>("pattern");  // %1: the server's port
    QTest::newRow("host:port") << "127.0.0.1:%1";
    QTest::newRow("host name:port") << "localhost:%1";
    QTest::newRow("ws url") << "ws://127.0.0.1:%1/";
    QTest::newRow("ws url without slash") << "ws://localhost:%1";
    QTest::newRow("upper-case scheme") << "WS://127.0.0.1:%1/";
    QTest::newRow("surrounding blanks") << "  127.0.0.1:%1 ";
}

void TestSdkSignalling::addressForms() {
    QFETCH(QString, pattern);
    JanusServer server({kSecret, {}, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    const int result = initAndWait(pattern.arg(server.port()), kAccess, kSecret);
    QVERIFY2(result == 0, qPrintable(message(result)));
}

void TestSdkSignalling::credentials_data() {
    QTest::addColumn<QString>("serverToken");
    QTest::addColumn<QString>("serverApiSecret");
    QTest::addColumn<QByteArray>("access");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("cause");  // empty: accepted
    const QByteArray garbage = QByteArray(1000, 'x') + "\"\\\n\x01\xff\xfe";
    QTest::newRow("right secret key")
        << kSecret << "" << QByteArray(kAccess) << QByteArray(kSecret) << "";
    QTest::newRow("wrong secret key")
        << kSecret << "" << QByteArray(kAccess) << QByteArray("wrong") << "refused the credential";
    QTest::newRow("empty secret key")
        << kSecret << "" << QByteArray(kAccess) << QByteArray() << "refused the credential";
    QTest::newRow("garbage keys") << kSecret << "" << garbage << garbage
                                  << "refused the credential";
    QTest::newRow("right access key, api secret server")
        << "" << kAccess << QByteArray(kAccess) << QByteArray() << "";
    QTest::newRow("wrong access key, api secret server")
        << "" << kAccess << QByteArray("nope") << QByteArray(kSecret) << "refused the credential";
}

void TestSdkSignalling::credentials() {
    QFETCH(QString, serverToken);
    QFETCH(QString, serverApiSecret);
    QFETCH(QByteArray, access);
    QFETCH(QByteArray, secret);
    QFETCH(QString, cause);
    JanusServer server({serverToken, serverApiSecret, {}, {}});
    QVERIFY2(server.start(), qPrintable(server.output()));
    const int result = initAndWait(server.address(), access, secret);
    if (cause.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(recorder->events, QStringList{QStringLiteral("init 0")});
        // Plain ws:// to this machine: reported as such, so the window need not warn.
        QCOMPARE(recorder->connectionDetail, int(brix::duz::ConnectionLoopback));
    } else {
        QVERIFY2(result > 0, qPrintable(QString::number(result)));
        QVERIFY2(message(result).contains(cause), qPrintable(message(result)));
    }
}

// Each request carries a fresh token; one captured on the way is worthless within two minutes.
void TestSdkSignalling::tokensAreShortLived() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString token = TokenSigner("key").fresh();
    const qint64 expiry = token.section(QLatin1Char(','), 0, 0).toLongLong();
    QVERIFY2(expiry > now + 60 && expiry <= now + 121, qPrintable(token));
}

void TestSdkSignalling::notAJanusServer_data() {
    QTest::addColumn<QByteArray>("httpAnswer");  // empty: a WebSocket server talking nonsense
    QTest::newRow("websocket, not janus") << QByteArray();
    QTest::newRow("plain http") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    QTest::newRow("closes at once") << QByteArray("x");
}

void TestSdkSignalling::notAJanusServer() {
    QFETCH(QByteArray, httpAnswer);
    QWebSocketServer wsServer(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    QTcpServer tcpServer;
    quint16 port = 0;
    if (httpAnswer.isEmpty()) {
        QVERIFY(wsServer.listen(QHostAddress::LocalHost, 0));
        port = wsServer.serverPort();
        connect(&wsServer, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket* client = wsServer.nextPendingConnection();
            connect(client, &QWebSocket::textMessageReceived, client,
                    [client](const QString&) { client->sendTextMessage("{\"hello\":1}"); });
        });
    } else {
        QVERIFY(tcpServer.listen(QHostAddress::LocalHost, 0));
        port = tcpServer.serverPort();
        connect(&tcpServer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* client = tcpServer.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, client, [client, httpAnswer] {
                client->readAll();
                client->write(httpAnswer);
                client->disconnectFromHost();
            });
        });
    }
    const int result = initAndWait(QStringLiteral("127.0.0.1:%1").arg(port), kAccess, kSecret);
    QVERIFY2(result > 0, qPrintable(QString::number(result)));
    QVERIFY2(message(result).contains("not a Janus"), qPrintable(message(result)));
}

void TestSdkSignalling::silentServerTimesOut() {
    QTcpServer silent;  // accepts and never answers the WebSocket handshake
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const int result =
        initAndWait(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), kAccess, kSecret);
    QVERIFY2(result > 0, qPrintable(QString::number(result)));
    QVERIFY2(message(result).contains("did not answer"), qPrintable(message(result)));
}

void TestSdkSignalling::oversizedMessageIsRefused_data() {
    QTest::addColumn<QString>("after");  // the request whose answer is followed by the message
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<int>("frameMegabytes");  // 0: Qt's default fragmentation (512 KB frames)
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("uninitOnFailedRoom");
    QTest::newRow("first reply, 8 MB in small frames") << "create" << 8 << 0 << true << false;
    QTest::newRow("event, one 64 MB frame") << "attach" << 64 << 64 << true << false;
    QTest::newRow("event, 3 MB is still read") << "attach" << 3 << 0 << false << false;
    QTest::newRow("event while a room is made") << "message" << 8 << 0 << true << false;
    QTest::newRow("event while a room is made, uninit on its failure")
        << "message" << 8 << 0 << true << true;
}

// A fake server that answers like Janus, with one message padded to the given size: the padded
// answer itself for "create", else an event sent after the answer to `after`.
void TestSdkSignalling::oversizedMessageIsRefused() {
    QFETCH(QString, after);
    QFETCH(int, megabytes);
    QFETCH(int, frameMegabytes);
    QFETCH(bool, refused);
    QFETCH(bool, uninitOnFailedRoom);
    recorder->uninitOnFailedRoom = uninitOnFailedRoom;
    QWebSocketServer server(QStringLiteral("fake janus"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    bool disconnected = false;
    const auto padded = [megabytes](QJsonObject message) {
        message.insert(QStringLiteral("padding"),
                       QString(megabytes * 1024 * 1024, QLatin1Char('x')));
        return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    };
    connect(&server, &QWebSocketServer::newConnection, this, [&] {
        QWebSocket* client = server.nextPendingConnection();
        if (frameMegabytes > 0)
            client->setOutgoingFrameSize(quint64(frameMegabytes) * 1024 * 1024);
        connect(client, &QWebSocket::disconnected, this, [&disconnected] { disconnected = true; });
        connect(client, &QWebSocket::textMessageReceived, client, [=](const QString& text) {
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString kind = request.value(QStringLiteral("janus")).toString();
            QJsonObject reply{{QStringLiteral("janus"), QStringLiteral("success")},
                              {QStringLiteral("transaction"), request.value("transaction")},
                              {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), 5}}}};
            if (kind == QLatin1String("keepalive") || kind == QLatin1String("message"))
                reply.insert(QStringLiteral("janus"), QStringLiteral("ack"));
            if (kind == QLatin1String("create") && after == kind) {
                client->sendTextMessage(padded(reply));
                return;
            }
            client->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson()));
            // Once the engine has reported the outcome.
            if (kind == after)
                QTimer::singleShot(300, client, [=] {
                    client->sendTextMessage(
                        padded({{QStringLiteral("janus"), QStringLiteral("event")},
                                {QStringLiteral("sender"), 5}}));
                });
        });
    });
    const int result =
        initAndWait(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), kAccess, kSecret);
    if (after == QLatin1String("create")) {
        QVERIFY2(message(result).contains("larger than 4 MB"), qPrintable(message(result)));
    } else if (!refused) {
        QCOMPARE(result, 0);
        QTest::qWait(1000);
        QCOMPARE(recorder->events, QStringList{QStringLiteral("init 0")});
        return;
    } else if (uninitOnFailedRoom) {
        // Nothing more reaches the listener once it has uninitialised.
        QCOMPARE(result, 0);
        QVERIFY(createRoomAndWait() > 0);
        QTest::qWait(500);
        QCOMPARE(recorder->events.size(), 2);
        QCOMPARE(recorder->uninitReason, -1);
    } else {
        QCOMPARE(result, 0);
        if (after == QLatin1String("message"))
            QVERIFY(createRoomAndWait() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->uninitReason != -1, kWaitMs);
        QVERIFY2(message(recorder->uninitReason).contains("larger than 4 MB"),
                 qPrintable(message(recorder->uninitReason)));
    }
    if (after == QLatin1String("message") && !uninitOnFailedRoom) {
        // The room request hears that the connection went, before the connection's own cause;
        // the oversized message is not blamed on it.
        QCOMPARE(recorder->events.size(), 3);
        QVERIFY2(message(recorder->createResult).contains("connection to the server was lost"),
                 qPrintable(message(recorder->createResult)));
        QCOMPARE(recorder->events[1], QStringLiteral("create 7 %1 ").arg(recorder->createResult));
        QCOMPARE(recorder->events[2], QStringLiteral("uninit %1").arg(recorder->uninitReason));
    }
    // The client hung up, it did not wait for the rest.
    QTRY_VERIFY_WITH_TIMEOUT(disconnected, kWaitMs);
}

void TestSdkSignalling::ackWithoutAnswerFailsInTime_data() {
    QTest::addColumn<bool>("duringInit");  // the handle's attach is acked, else the room request
    QTest::newRow("init") << true;
    QTest::newRow("room creation") << false;
}

// A server that acks requests and never answers them, again and again well within the answer
// limit: init or the room fails at the client's total limit for one request, not later and not
// at the first answer limit, with a message that says what happened.
void TestSdkSignalling::ackWithoutAnswerFailsInTime() {
    QFETCH(bool, duringInit);
    QWebSocketServer server(QStringLiteral("fake janus"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QWebSocketServer::newConnection, this, [&] {
        QWebSocket* client = server.nextPendingConnection();
        connect(client, &QWebSocket::textMessageReceived, client, [=](const QString& text) {
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString kind = request.value(QStringLiteral("janus")).toString();
            const bool answered =
                kind == QLatin1String("create") || (kind == QLatin1String("attach") && !duringInit);
            const QJsonObject reply{
                {QStringLiteral("janus"),
                 answered ? QStringLiteral("success") : QStringLiteral("ack")},
                {QStringLiteral("transaction"), request.value("transaction")},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), 5}}}};
            // Acked again and again, as a server that is still working on it might.
            const auto ack = [client, reply] {
                client->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson()));
            };
            ack();
            if (!answered) {
                auto* again = new QTimer(client);
                connect(again, &QTimer::timeout, client, ack);
                again->start(kAckEveryMs);
            }
        });
    });
    QElapsedTimer clock;
    clock.start();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    QCOMPARE(guarded([&] {
                 return engine->init(recorder.get(), address.toStdString(), kAccess, kSecret);
             }),
             0);
    const int ackLimitMs = ms(kTimings.requestLimit) + kSlackMs;
    QVERIFY(QTest::qWaitFor([&] { return recorder->initResult != -1; }, ackLimitMs));
    int result = recorder->initResult;
    if (!duringInit) {
        QCOMPARE(result, 0);
        uint32_t callId = 7;
        brix::duz::RoomInfo info;
        clock.restart();
        QCOMPARE(engine->createRoom(callId, info), 0);
        QVERIFY(QTest::qWaitFor([&] { return recorder->createResult != -1; }, ackLimitMs));
        result = recorder->createResult;
    }
    QVERIFY2(message(result).contains("acknowledged the request but gave no answer"),
             qPrintable(message(result)));
    // The acks kept the request past its answer limit; the total limit ended it.
    QVERIFY2(clock.elapsed() >= ms(kTimings.requestLimit) && clock.elapsed() < ackLimitMs,
             qPrintable(QString::number(clock.elapsed())));
}

void TestSdkSignalling::selfSignedWssIsRefused() {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                              "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    JanusServer server({kSecret, {}, cert, key});
    QVERIFY2(server.start(), qPrintable(server.output()));
    const int result =
        initAndWait(QStringLiteral("wss://127.0.0.1:%1/").arg(server.port()), kAccess, kSecret);
    QVERIFY2(result > 0, qPrintable(QString::number(result)));
    QVERIFY2(message(result).contains("certificate is not trusted"), qPrintable(message(result)));
}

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
    QVERIFY(user1.attach(recorder->roomId.toStdString(), "1"));
    QVERIFY(user2.attach(recorder->roomId.toStdString(), "2"));
    QCOMPARE(brix::duz::IRoom::obtain(recorder->roomId.toStdString(), "1"), user1.room);
    brix::duz::UserInfo info;
    info.userId = "1";
    QCOMPARE(guarded([&] { return user1.room->join(info, "", 0); }), 0);
    info.userId = "2";
    QCOMPARE(guarded([&] { return user2.room->join(info, "", 0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user1.has("join 0") && user2.has("join 0"), kWaitMs);
    // A second join while joined is refused at once and changes nothing.
    QVERIFY(user1.room->join(info, "", 0) != 0);
    // Nobody has published: subscribing to a made-up camera is refused, not sent.
    QVERIFY(user1.video->subscribe("12345") != 0);

    QCOMPARE(guarded([&] { return user2.room->leave(0); }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("leave 0"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(probe.participants(recorder->roomId, "2"), 0, kWaitMs);
    // Joined, left and joined again before the server answered: one participant, not two.
    QCOMPARE(user2.room->join(info, "", 0), 0);
    QCOMPARE(user2.room->leave(0), 0);
    QCOMPARE(user2.room->join(info, "", 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(user2.count("join 0"), 2, kWaitMs);
    QTest::qWait(500);
    QCOMPARE(probe.participants(recorder->roomId, "2"), 1);
    QCOMPARE(user2.count("join 0"), 2);
    QCOMPARE(user2.room->leave(0), 0);
    // A room that does not exist: the join is refused with a message that says so.
    UserRecorder stranger;
    QVERIFY(stranger.attach("999999", "3"));
    QCOMPARE(stranger.room->join(info, "", 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!stranger.events.isEmpty(), kWaitMs);
    QVERIFY(stranger.events.first() != QLatin1String("join 0"));
    QVERIFY2(message(stranger.events.first().section(' ', 1).toInt()).contains("does not exist"),
             qPrintable(stranger.events.first()));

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

QTEST_GUILESS_MAIN(TestSdkSignalling)
#include "tst_sdksignalling.moc"
