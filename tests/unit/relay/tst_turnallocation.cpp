// The TURN allocation probe and the relay diagnosis against a scripted TURN server on loopback
// (UDP and TCP): which answer counts as a refused login, which as an unreachable server, that
// the signed request carries a valid integrity and that a granted allocation is given back,
// and how the answers of several servers make one result code.
#include "common/iceserver.h"
#include "sdk/base/errorcodes.h"
#include "sdk/ice/relaydiagnosis.h"
#include "sdk/ice/turnallocationprobe.h"
#include "sdk/ice/turncredentials.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const char kRealm[] = "test.realm";
const char kUser[] = "1700000000:duz-checker";
const char kPassword[] = "right-password";
const int kLimitMs = 1000;

quint16 u16At(const QByteArray& data, int at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}

void appendU16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void appendAttribute(QByteArray& out, quint16 kind, const QByteArray& value) {
    appendU16(out, kind);
    appendU16(out, quint16(value.size()));
    out.append(value);
    while (out.size() % 4 != 0)
        out.append('\0');
}

QByteArray errorValue(int code) {
    QByteArray value(2, '\0');
    value.append(char(code / 100));
    value.append(char(code % 100));
    return value + "reason";
}

}  // namespace

// A TURN server that answers as scripted: the unsigned Allocate with 401 and a nonce (or at
// once with `unsigned`), then each signed one with the next answer of `signedAnswers` (0 grants;
// any other value is that error, 438 with a fresh nonce). A signed request whose integrity does
// not verify with the right password is refused with 401, as a real server does. An answer of
// -1 is silence.
class ScriptedTurn : public QObject {
public:
    ScriptedTurn(bool tcp, int unsignedAnswer, std::vector<int> signedAnswers)
        : first(unsignedAnswer), answers(std::move(signedAnswers)) {
        if (tcp) {
            server.listen(QHostAddress::LocalHost);
            connect(&server, &QTcpServer::newConnection, this, [this] {
                stream = server.nextPendingConnection();
                connect(stream, &QTcpSocket::readyRead, this, [this] {
                    buffer += stream->readAll();
                    while (buffer.size() >= 20 && buffer.size() >= 20 + u16At(buffer, 2)) {
                        const int size = 20 + u16At(buffer, 2);
                        answer(buffer.left(size));
                        buffer.remove(0, size);
                    }
                });
            });
        } else {
            if (!udp.bind(QHostAddress(QHostAddress::LocalHost), 0, QUdpSocket::DontShareAddress))
                qWarning("cannot bind: %s", qPrintable(udp.errorString()));
            connect(&udp, &QUdpSocket::readyRead, this, [this] {
                while (udp.hasPendingDatagrams()) {
                    QByteArray datagram(int(udp.pendingDatagramSize()), '\0');
                    udp.readDatagram(datagram.data(), datagram.size(), &peer, &peerPort);
                    answer(datagram);
                }
            });
        }
    }

    quint16 port() const { return server.isListening() ? server.serverPort() : udp.localPort(); }

    int allocations = 0;
    int releases = 0;  // Refresh requests with a lifetime of 0

private:
    static QByteArray attribute(const QByteArray& message, quint16 kind, int* at = nullptr) {
        for (int i = 20; i + 4 <= message.size();) {
            const int size = u16At(message, i + 2);
            if (u16At(message, i) == kind) {
                if (at)
                    *at = i;
                return message.mid(i + 4, size);
            }
            i += 4 + ((size + 3) & ~3);
        }
        return {};
    }

    static bool integrityHolds(const QByteArray& message) {
        int at = -1;
        const QByteArray mac = attribute(message, 0x0008, &at);
        const QByteArray key = QCryptographicHash::hash(
            QByteArray(kUser) + ':' + kRealm + ':' + kPassword, QCryptographicHash::Md5);
        return at > 0 && attribute(message, 0x0006) == kUser &&
               QMessageAuthenticationCode::hash(message.left(at), key, QCryptographicHash::Sha1) ==
                   mac;
    }

    void answer(const QByteArray& request) {
        const quint16 type = u16At(request, 0);
        const bool isSigned = !attribute(request, 0x0008).isEmpty();
        if (type == 0x0004) {
            releases += isSigned && attribute(request, 0x000D) == QByteArray(4, '\0');
            return;
        }
        if (type != 0x0003)
            return;
        ++allocations;
        int code = first;
        if (isSigned) {
            code = answers.empty() ? -1 : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            if (code == 0 && !integrityHolds(request))
                code = 401;
        }
        if (code < 0)
            return;
        QByteArray body;
        if (code != 0) {
            appendAttribute(body, 0x0009, errorValue(code));
            if (code == 401 || code == 438) {
                appendAttribute(body, 0x0014, kRealm);
                appendAttribute(body, 0x0015, "nonce" + QByteArray::number(allocations));
            }
        }
        QByteArray message;
        appendU16(message, code == 0 ? 0x0103 : 0x0113);
        appendU16(message, quint16(body.size()));
        message += request.mid(4, 16) + body;
        if (stream)
            stream->write(message);
        else
            udp.writeDatagram(message, peer, peerPort);
    }

    int first;
    std::vector<int> answers;
    QTcpServer server;
    QTcpSocket* stream = nullptr;
    QByteArray buffer;
    QUdpSocket udp;
    QHostAddress peer;
    quint16 peerPort = 0;
};

// A loopback port nothing listens on.
quint16 closedPort(bool tcp) {
    if (tcp) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();
    }
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost);
    return socket.localPort();
}

IceServer turnServer(bool tcp, quint16 port) {
    IceServer server;
    QString error;
    const QString url =
        QStringLiteral("turn:127.0.0.1:%1?transport=%2").arg(port).arg(tcp ? "tcp" : "udp");
    if (!IceServer::parse(url, server, error))
        qFatal("%s", qPrintable(error));
    return server;
}

const TurnCredentials::Login kLogin{QString::fromLatin1(kUser), QString::fromLatin1(kPassword)};

using Outcome = TurnAllocationProbe::Outcome;
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(std::vector<int>)

class TestTurnAllocation : public QObject {
    Q_OBJECT

private slots:
    void classifiesTheAnswer_data();
    void classifiesTheAnswer();
    void unreachableServer_data();
    void unreachableServer();
    void diagnosisMakesOneCode_data();
    void diagnosisMakesOneCode();
};

void TestTurnAllocation::classifiesTheAnswer_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("unsignedAnswer");
    QTest::addColumn<std::vector<int>>("signedAnswers");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("releases");

    for (const bool tcp : {false, true}) {
        const char* via = tcp ? "TCP" : "UDP";
        QTest::addRow("%s: granted, and given back", via)
            << tcp << 401 << std::vector<int>{0} << Outcome::Allocated << 0 << 1;
        QTest::addRow("%s: login refused", via)
            << tcp << 401 << std::vector<int>{401} << Outcome::Refused << 401 << 0;
        QTest::addRow("%s: stale nonce, then granted", via)
            << tcp << 401 << std::vector<int>{438, 0} << Outcome::Allocated << 0 << 1;
    }
    QTest::newRow("stale nonce twice")
        << false << 401 << std::vector<int>{438, 438} << Outcome::Refused << 438 << 0;
    QTest::newRow("forbidden") << false << 401 << std::vector<int>{403} << Outcome::Refused << 403
                               << 0;
    QTest::newRow("server error") << false << 401 << std::vector<int>{500} << Outcome::Unknown
                                  << 500 << 0;
    QTest::newRow("silent after the nonce")
        << false << 401 << std::vector<int>{-1} << Outcome::Unknown << 0 << 0;
    QTest::newRow("asks for no login")
        << false << 0 << std::vector<int>{} << Outcome::Allocated << 0 << 0;
    QTest::newRow("silent") << false << -1 << std::vector<int>{} << Outcome::Unreachable << 0 << 0;
}

void TestTurnAllocation::classifiesTheAnswer() {
    QFETCH(bool, tcp);
    QFETCH(int, unsignedAnswer);
    QFETCH(std::vector<int>, signedAnswers);
    QFETCH(Outcome, outcome);
    QFETCH(int, errorCode);
    QFETCH(int, releases);
    ScriptedTurn server(tcp, unsignedAnswer, signedAnswers);
    TurnAllocationProbe probe(turnServer(tcp, server.port()), kLogin);
    QSignalSpy finished(&probe, &TurnAllocationProbe::finished);
    probe.start(kLimitMs);
    QVERIFY(finished.wait(kLimitMs + 2000));
    QCOMPARE(probe.outcome(), outcome);
    QCOMPARE(probe.errorCode(), errorCode);
    QTRY_COMPARE(server.releases, releases);
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
    // Safe to log: the server by its URL, never the password.
    QVERIFY(probe.describe().startsWith(turnServer(tcp, server.port()).toString()));
    QVERIFY(!probe.describe().contains(QLatin1String(kPassword)));
}

void TestTurnAllocation::unreachableServer_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("UDP, nothing listening")
        << QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(closedPort(false));
    QTest::newRow("TCP, nothing listening")
        << QStringLiteral("turn:127.0.0.1:%1?transport=tcp").arg(closedPort(true));
    QTest::newRow("TLS, nothing listening")
        << QStringLiteral("turns:127.0.0.1:%1").arg(closedPort(true));
}

void TestTurnAllocation::unreachableServer() {
    QFETCH(QString, url);
    IceServer server;
    QString error;
    QVERIFY2(IceServer::parse(url, server, error), qPrintable(error));
    TurnAllocationProbe probe(server, kLogin);
    QSignalSpy finished(&probe, &TurnAllocationProbe::finished);
    probe.start(kLimitMs);
    QVERIFY(finished.wait(kLimitMs + 2000));
    QCOMPARE(probe.outcome(), Outcome::Unreachable);
}

void TestTurnAllocation::diagnosisMakesOneCode_data() {
    // Each server's script: its unsigned and its one signed answer (-1 silence).
    QTest::addColumn<QList<QPoint>>("servers");
    QTest::addColumn<int>("code");
    const QPoint refuses(401, 401), grants(401, 0), silent(-1, -1);
    QTest::newRow("one refuses") << QList<QPoint>{refuses} << int(ErrorCodes::TurnLoginRefused);
    QTest::newRow("one silent") << QList<QPoint>{silent} << int(ErrorCodes::TurnUnreachable);
    QTest::newRow("all silent") << QList<QPoint>{silent, silent}
                                << int(ErrorCodes::TurnUnreachable);
    QTest::newRow("one refuses, one silent")
        << QList<QPoint>{silent, refuses} << int(ErrorCodes::TurnLoginRefused);
    QTest::newRow("one grants, one silent")
        << QList<QPoint>{grants, silent} << int(ErrorCodes::NoRelayCandidate);
    QTest::newRow("no TURN server") << QList<QPoint>{} << int(ErrorCodes::NoRelayCandidate);
}

void TestTurnAllocation::diagnosisMakesOneCode() {
    QFETCH(QList<QPoint>, servers);
    QFETCH(int, code);
    std::vector<std::unique_ptr<ScriptedTurn>> scripted;
    std::vector<IceServer> urls;
    for (const QPoint& script : servers) {
        scripted.push_back(
            std::make_unique<ScriptedTurn>(false, script.x(), std::vector<int>{script.y()}));
        urls.push_back(turnServer(false, scripted.back()->port()));
    }
    RelayDiagnosis diagnosis(urls, kLogin);
    QSignalSpy finished(&diagnosis, &RelayDiagnosis::finished);
    diagnosis.start(kLimitMs);
    QVERIFY(finished.wait(kLimitMs + 2000));
    QCOMPARE(diagnosis.code(), code);
    QCOMPARE(diagnosis.summary().count(QLatin1String("turn:")), servers.size());
}

QTEST_GUILESS_MAIN(TestTurnAllocation)

#include "tst_turnallocation.moc"
