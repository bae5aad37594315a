// The connection cases: addresses, credentials, servers that are not Janus or misbehave.
#include "tst_sdksignalling.h"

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

// Answers like Janus, with one message padded to `megabytes`: the padded answer itself for
// "create", else an event sent after the answer to `after`. `disconnected` tells the hang-up.
void TestSdkSignalling::serveOneOversizedMessage(QWebSocketServer& server, const QString& after,
                                                 int megabytes, int frameMegabytes,
                                                 bool& disconnected) {
    const auto padded = [megabytes](QJsonObject message) {
        message.insert(QStringLiteral("padding"),
                       QString(megabytes * 1024 * 1024, QLatin1Char('x')));
        return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    };
    connect(&server, &QWebSocketServer::newConnection, this,
            [this, &server, &disconnected, after, frameMegabytes, padded] {
                QWebSocket* client = server.nextPendingConnection();
                if (frameMegabytes > 0)
                    client->setOutgoingFrameSize(quint64(frameMegabytes) * 1024 * 1024);
                connect(client, &QWebSocket::disconnected, this,
                        [&disconnected] { disconnected = true; });
                connect(client, &QWebSocket::textMessageReceived, client, [=](const QString& text) {
                    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
                    const QString kind = request.value(QStringLiteral("janus")).toString();
                    QJsonObject reply{
                        {QStringLiteral("janus"), QStringLiteral("success")},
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
}

// The room request hears that the connection went, before the connection's own cause; the
// oversized message is not blamed on it.
void TestSdkSignalling::roomHeardTheLossFirst() {
    QCOMPARE(recorder->events.size(), 3);
    QVERIFY2(message(recorder->createResult).contains("connection to the server was lost"),
             qPrintable(message(recorder->createResult)));
    QCOMPARE(recorder->events[1], QStringLiteral("create 7 %1 ").arg(recorder->createResult));
    QCOMPARE(recorder->events[2], QStringLiteral("uninit %1").arg(recorder->uninitReason));
}

// A fake server that answers like Janus, with one message padded to the given size
// (serveOneOversizedMessage).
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
    serveOneOversizedMessage(server, after, megabytes, frameMegabytes, disconnected);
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
        roomHeardTheLossFirst();
        if (QTest::currentTestFailed())
            return;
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

QTEST_GUILESS_MAIN(TestSdkSignalling)
