#include "sdk/turncredentials.h"
#include "turnprobe.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// coturn from the configuration that server/make-coturn-config.sh writes, inside this test's own
// private network: allocations over UDP, TCP and TLS with credentials made by TurnCredentials
// from the shared secret, each carrying a packet to a peer and its answer back through the
// relay, and the refusals of a wrong secret and of expired credentials. The client is a small
// one of the test's own (TurnProbe): coturn's turnutils_uclient hangs now and then in its TLS
// handshake, which would make the TLS case flaky.
class TestRelayAllocation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void configurationIsOwnerOnly();
    void certificateVerifies();
    void allocates_data();
    void allocates();
    void secretStaysOutOfTheLog();
    void cleanupTestCase();

private:
    bool startServer(QString& error);
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QByteArray secret;
    QProcess server;
    QUdpSocket peer;
};

namespace {

// The relay's address in the private network; the peer stands where Janus would.
const QHostAddress kRelayAddress(QStringLiteral("127.0.0.2"));

bool portAnswers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(200);
}

QString modeOf(const QString& file) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QString::number(info.st_mode & 0777, 8);
}

}  // namespace

void TestRelayAllocation::initTestCase() {
    if (QStandardPaths::findExecutable("turnserver").isEmpty())
        QSKIP("turnserver is missing: install the Debian package coturn (scripts/setup.sh)");
    QVERIFY2(QNetworkInterface::interfaceFromName("jv0").isValid(),
             "run this test through scripts/private-net.sh: it needs the private network");
    QVERIFY(dir.isValid());
    secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
             QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QString error;
    QVERIFY2(startServer(error), qPrintable(error));
    QVERIFY2(peer.bind(kRelayAddress, 0), qPrintable(peer.errorString()));
}

bool TestRelayAllocation::startServer(QString& error) {
    // The secret reaches the generator the way the build hands it over: in a settings file.
    QFile settings(path("duz-checker.ini"));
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
                    {path("coturn"), "--secret-from-settings", settings.fileName(), "--log",
                     path("turnserver.log")});
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0) {
        error = "make-coturn-config.sh failed: " + QString::fromLocal8Bit(generator.readAll());
        return false;
    }

    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(path("turnserver.out"));
    server.start("turnserver", {"-c", path("coturn/turnserver.conf")});
    QElapsedTimer waited;
    waited.start();
    while (!portAnswers(3478)) {
        if (server.state() == QProcess::NotRunning || waited.hasExpired(15000)) {
            error = "coturn did not start; its log: " + path("turnserver.log");
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

void TestRelayAllocation::configurationIsOwnerOnly() {
    QCOMPARE(modeOf(path("coturn")), QString("700"));
    for (const char* file :
         {"coturn/turnserver.conf", "coturn/turn-cert.pem", "coturn/turn-key.pem"})
        QCOMPARE(modeOf(path(file)), QString("600"));
    QFile conf(path("coturn/turnserver.conf"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QByteArray text = conf.readAll();
    for (const QByteArray& line :
         {QByteArray("\nuse-auth-secret\n"), "\nstatic-auth-secret=" + secret + "\n",
          QByteArray("\nno-cli\n"), QByteArray("\nlistening-port=3478\n"),
          QByteArray("\ntls-listening-port=5349\n")})
        QVERIFY2(text.contains(line), line.constData());
    // Nothing else may open a way in: no fixed users, no CLI password, no anonymous use.
    for (const QByteArray& key : {QByteArray("\nuser="), QByteArray("\ncli-password"),
                                  QByteArray("\nno-auth"), QByteArray("\nlt-cred-mech")})
        QVERIFY2(!text.contains(key), key.constData());
}

void TestRelayAllocation::certificateVerifies() {
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(path("coturn/turn-cert.pem"));
    QCOMPARE(ca.size(), 1);
    for (const QString& name : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
        QSslSocket socket;
        QSslConfiguration config = socket.sslConfiguration();
        config.setCaCertificates(ca);
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted("127.0.0.1", 5349, name);
        QVERIFY2(socket.waitForEncrypted(10000), qPrintable(name + ": " + socket.errorString()));
    }
}

enum class Login { Right, WrongSecret, Expired };
Q_DECLARE_METATYPE(Login)
Q_DECLARE_METATYPE(TurnProbe::Transport)

void TestRelayAllocation::allocates_data() {
    QTest::addColumn<TurnProbe::Transport>("transport");
    QTest::addColumn<Login>("login");
    QTest::addColumn<bool>("allocated");

    using T = TurnProbe::Transport;
    QTest::newRow("UDP") << T::Udp << Login::Right << true;
    QTest::newRow("TCP") << T::Tcp << Login::Right << true;
    QTest::newRow("TLS") << T::Tls << Login::Right << true;
    QTest::newRow("UDP, wrong secret") << T::Udp << Login::WrongSecret << false;
    QTest::newRow("TLS, wrong secret") << T::Tls << Login::WrongSecret << false;
    QTest::newRow("UDP, expired") << T::Udp << Login::Expired << false;
    QTest::newRow("TCP, expired") << T::Tcp << Login::Expired << false;
}

void TestRelayAllocation::allocates() {
    QFETCH(TurnProbe::Transport, transport);
    QFETCH(Login, login);
    QFETCH(bool, allocated);

    // Expired: valid until ten minutes ago, as from a client whose clock is that far behind.
    const TurnCredentials credentials = TurnCredentials::sharedSecret(
        login == Login::WrongSecret ? QByteArray("not-the-secret") : secret, "duz",
        login == Login::Expired ? -600 : 600);
    const TurnCredentials::Login current = credentials.login();
    const bool tls = transport == TurnProbe::Transport::Tls;
    TurnProbe probe(transport, tls ? "localhost" : "127.0.0.1", tls ? 5349 : 3478,
                    QSslCertificate::fromPath(path("coturn/turn-cert.pem")));
    QString error;
    if (!allocated) {
        QVERIFY(!probe.allocate(current.username, current.password, error));
        QVERIFY2(probe.errorCode() == 401, qPrintable(error));
        return;
    }
    QVERIFY2(probe.allocate(current.username, current.password, error), qPrintable(error));
    QCOMPARE(probe.relayedAddress(), kRelayAddress);
    QVERIFY2(probe.relayedPort() >= 30000 && probe.relayedPort() <= 30099,
             qPrintable(QString::number(probe.relayedPort())));

    // A packet to the peer leaves from the relayed address, and the answer comes back.
    QVERIFY2(probe.createPermission(kRelayAddress, error), qPrintable(error));
    const QByteArray payload = "duz relay probe " + QByteArray(QTest::currentDataTag());
    QVERIFY2(probe.send(kRelayAddress, peer.localPort(), payload, error), qPrintable(error));
    QVERIFY2(peer.waitForReadyRead(5000), "nothing arrived at the peer through the relay");
    QByteArray arrived(int(peer.pendingDatagramSize()), '\0');
    QHostAddress sender;
    quint16 senderPort = 0;
    peer.readDatagram(arrived.data(), arrived.size(), &sender, &senderPort);
    QCOMPARE(arrived, payload);
    QCOMPARE(sender.toIPv4Address(), kRelayAddress.toIPv4Address());
    QCOMPARE(senderPort, probe.relayedPort());
    QCOMPARE(peer.writeDatagram("echo: " + arrived, sender, senderPort),
             qint64(6 + payload.size()));

    QByteArray answer;
    QHostAddress from;
    quint16 fromPort = 0;
    QVERIFY2(probe.receive(answer, from, fromPort, error), qPrintable(error));
    QCOMPARE(answer, "echo: " + payload);
    QCOMPARE(from, kRelayAddress);
    QCOMPARE(fromPort, peer.localPort());
}

void TestRelayAllocation::secretStaysOutOfTheLog() {
    QFile log(path("turnserver.log"));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QByteArray text = log.readAll();
    QVERIFY(!text.isEmpty());
    QVERIFY(!text.contains(secret));
}

void TestRelayAllocation::cleanupTestCase() {
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(TestRelayAllocation)
#include "tst_relayallocation.moc"
