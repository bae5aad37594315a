// The Janus session's WebSocket seen from a bare server on loopback: what goes on the wire and
// when. A request must leave as it is made, not when the caller next returns to the event loop:
// the program often goes on to build media pipelines in the same turn, and every millisecond a
// request waits there is blamed on the server.
#include "sdk/base/errorcodes.h"
#include "sdk/signalling/janusconnection.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const int kWaitMs = 5000;

// The server's half of a WebSocket: the upgrade handshake, masked client frames in and plain
// text frames out. Enough of RFC 6455 for small JSON messages.
class BareWebSocketServer {
public:
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())); }

    // Runs the event loop until a client has connected and been upgraded.
    bool accept() {
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, kWaitMs))
            return false;
        peer = server.nextPendingConnection();
        QByteArray request;
        if (!QTest::qWaitFor(
                [&] {
                    request += peer->readAll();
                    return request.contains("\r\n\r\n");
                },
                kWaitMs))
            return false;
        const QByteArray key = headerValue(request, "Sec-WebSocket-Key");
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        peer->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Protocol: janus-protocol\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
        return peer->waitForBytesWritten(kWaitMs);
    }

    // The next client message. With `runEventLoop` false it waits on the socket alone, so the
    // client (on this same thread) gets no turn of the event loop meanwhile.
    QJsonObject nextMessage(bool runEventLoop) {
        QByteArray payload;
        if (!readFrame(payload, runEventLoop))
            return {};
        return QJsonDocument::fromJson(payload).object();
    }

    void send(const QJsonObject& message) {
        const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
        QByteArray frame;
        frame.append(char(0x81));
        if (payload.size() < 126) {
            frame.append(char(payload.size()));
        } else {
            frame.append(char(126));
            frame.append(char((payload.size() >> 8) & 0xff));
            frame.append(char(payload.size() & 0xff));
        }
        peer->write(frame + payload);
        peer->waitForBytesWritten(kWaitMs);
    }

private:
    static QByteArray headerValue(const QByteArray& request, const QByteArray& name) {
        for (const QByteArray& line : request.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    bool take(QByteArray& out, int count, bool runEventLoop) {
        if (runEventLoop) {
            if (!QTest::qWaitFor(
                    [&] {
                        buffer += peer->readAll();
                        return buffer.size() >= count;
                    },
                    kWaitMs))
                return false;
        }
        while (buffer.size() < count) {
            if (!peer->waitForReadyRead(kWaitMs))
                return false;
            buffer += peer->readAll();
        }
        out = buffer.left(count);
        buffer.remove(0, count);
        return true;
    }

    bool readFrame(QByteArray& payload, bool runEventLoop) {
        QByteArray head;
        if (!take(head, 2, runEventLoop))
            return false;
        quint64 length = quint8(head[1]) & 0x7f;
        QByteArray extended;
        if (length == 126) {
            if (!take(extended, 2, runEventLoop))
                return false;
            length = (quint8(extended[0]) << 8) | quint8(extended[1]);
        } else if (length == 127) {
            return false;  // no request of ours is that large
        }
        QByteArray mask;
        if (!take(mask, 4, runEventLoop) || !take(payload, int(length), runEventLoop))
            return false;
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
        return true;
    }

    QTcpServer server;
    QTcpSocket* peer = nullptr;  // owned by the server
    QByteArray buffer;
};

}  // namespace

class TestJanusConnection : public QObject {
    Q_OBJECT

private slots:
    void requestsLeaveBeforeTheEventLoopRuns();
    void closingSkipsEventsOfADetachedHandle_data();
    void closingSkipsEventsOfADetachedHandle();
    void requestLimits_data();
    void requestLimits();

private:
    static bool openSession(BareWebSocketServer& server, JanusConnection& janus);
};

bool TestJanusConnection::openSession(BareWebSocketServer& server, JanusConnection& janus) {
    QSignalSpy ready(&janus, &JanusConnection::ready);
    janus.open(server.url(), QString(), TokenSigner());
    if (!server.accept())
        return false;
    const QJsonObject create = server.nextMessage(true);
    if (create.value("janus").toString() != QStringLiteral("create")) {
        qWarning("the first message is not create: %s", qPrintable(QJsonDocument(create).toJson()));
        return false;
    }
    server.send({{"janus", "success"},
                 {"transaction", create.value("transaction")},
                 {"data", QJsonObject{{"id", 4242}}}});
    return ready.wait(kWaitMs);
}

void TestJanusConnection::requestsLeaveBeforeTheEventLoopRuns() {
    BareWebSocketServer server;
    QVERIFY(server.listen());
    JanusConnection janus;
    QVERIFY(openSession(server, janus));

    // Two requests in a row, then straight to the server's side of the socket: neither may be
    // left in the client's buffers waiting for the event loop.
    janus.attach(nullptr);
    janus.message(77, {{"request", "join"}}, nullptr);
    const QJsonObject attach = server.nextMessage(false);
    QCOMPARE(attach.value("janus").toString(), QStringLiteral("attach"));
    QCOMPARE(attach.value("session_id").toDouble(), 4242.0);
    const QJsonObject join = server.nextMessage(false);
    QCOMPARE(join.value("janus").toString(), QStringLiteral("message"));
    QCOMPARE(join.value("body").toObject().value("request").toString(), QStringLiteral("join"));
}

void TestJanusConnection::closingSkipsEventsOfADetachedHandle_data() {
    QTest::addColumn<bool>("ackBeforeDetach");
    QTest::newRow("ack before the detach") << true;
    QTest::newRow("ack after the detach") << false;
}

// A `leave` on a handle detached right after it: Janus acks it, but once the handle is gone the
// plugin's event never comes. Closing goes ahead once the detach is answered, and the leave's
// caller hears it was cancelled. (Left waiting, the session would stay open until the request's
// own deadline, long after this test's waits.)
void TestJanusConnection::closingSkipsEventsOfADetachedHandle() {
    QFETCH(bool, ackBeforeDetach);
    BareWebSocketServer server;
    QVERIFY(server.listen());
    JanusConnection janus;
    QVERIFY(openSession(server, janus));

    int leaveCode = -1;
    janus.message(77, {{"request", "leave"}},
                  [&leaveCode](const JanusReply& reply) { leaveCode = reply.code; });
    const QJsonObject leave = server.nextMessage(true);
    QCOMPARE(leave.value("body").toObject().value("request").toString(), QStringLiteral("leave"));
    const QJsonObject ack{{"janus", "ack"}, {"transaction", leave.value("transaction")}};
    if (ackBeforeDetach) {
        server.send(ack);
        QTest::qWait(100);  // the client reads the ack
    }
    janus.detach(77);
    janus.closeWhenIdle();
    QCOMPARE(janus.state(), JanusConnection::State::Draining);
    const QJsonObject detach = server.nextMessage(true);
    QCOMPARE(detach.value("janus").toString(), QStringLiteral("detach"));
    if (!ackBeforeDetach)
        server.send(ack);
    server.send({{"janus", "success"}, {"transaction", detach.value("transaction")}});

    const QJsonObject destroy = server.nextMessage(true);
    QCOMPARE(destroy.value("janus").toString(), QStringLiteral("destroy"));
    QCOMPARE(janus.state(), JanusConnection::State::Closing);
    QTRY_COMPARE(leaveCode, int(ErrorCodes::Cancelled));
}

void TestJanusConnection::requestLimits_data() {
    QTest::addColumn<int>("ackEveryMs");  // 0: never acked; -1: acked once at once
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("notBeforeMs");
    QTest::newRow("no word at all") << 0 << int(ErrorCodes::Timeout) << 200;
    QTest::newRow("acked once, no answer") << -1 << int(ErrorCodes::NoFinalAnswer) << 200;
    // Each ack renews the answer limit, but not past the total limit.
    QTest::newRow("acked again and again") << 50 << int(ErrorCodes::NoFinalAnswer) << 600;
}

// A request's answer limit, renewed by each ack, and its total limit, on the monotonic clock.
void TestJanusConnection::requestLimits() {
    QFETCH(int, ackEveryMs);
    QFETCH(int, code);
    QFETCH(int, notBeforeMs);
    ProtocolTimings timings;
    timings.answerLimit = 200ms;
    timings.requestLimit = 600ms;
    timings.keepaliveInterval = 60s;  // no keepalive among the requests
    BareWebSocketServer server;
    QVERIFY(server.listen());
    JanusConnection janus(timings);
    QVERIFY(openSession(server, janus));

    int got = -1;
    QElapsedTimer clock;
    clock.start();
    janus.message(77, {{"request", "join"}}, [&got](const JanusReply& reply) { got = reply.code; });
    const QJsonObject join = server.nextMessage(true);
    const QJsonObject ack{{"janus", "ack"}, {"transaction", join.value("transaction")}};
    QTimer acks;
    QObject::connect(&acks, &QTimer::timeout, [&] { server.send(ack); });
    if (ackEveryMs != 0)
        server.send(ack);
    if (ackEveryMs > 0)
        acks.start(ackEveryMs);
    QTRY_VERIFY_WITH_TIMEOUT(got != -1, kWaitMs);
    acks.stop();
    QCOMPARE(got, code);
    QVERIFY2(clock.elapsed() >= notBeforeMs, qPrintable(QString::number(clock.elapsed())));
    // The session itself is still up.
    QCOMPARE(janus.state(), JanusConnection::State::Ready);
}

QTEST_GUILESS_MAIN(TestJanusConnection)
#include "tst_janusconnection.moc"
