#include "common/iceserver.h"
#include "sdk/ice/turncredentials.h"
#include "turnprobe.h"

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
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
    void webrtcbinGathersRelayCandidates_data();
    void webrtcbinGathersRelayCandidates();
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

namespace {

// What webrtcbin announces, from its own thread.
struct Gathered {
    QMutex mutex;
    QStringList candidates;
};

void onIceCandidate(GstElement*, guint, gchar* candidate, gpointer data) {
    auto* gathered = static_cast<Gathered*>(data);
    const QMutexLocker lock(&gathered->mutex);
    gathered->candidates << QString::fromUtf8(candidate);
}

// Runs an action signal that answers through a promise and waits for the answer.
GstStructure* callWithPromise(GstElement* webrtc, const char* signal, gpointer argument) {
    GstPromise* promise = gst_promise_new();
    if (argument != nullptr)
        g_signal_emit_by_name(webrtc, signal, argument, promise);
    else
        g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    gst_promise_wait(promise);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstStructure* copy = reply != nullptr ? gst_structure_copy(reply) : nullptr;
    gst_promise_unref(promise);
    return copy;
}

// A pipeline of one webrtcbin that may reach its peers only through a relay, collecting the
// candidates it gathers. The pipeline stops before what it gathered goes.
struct RelayOnlyPeer {
    RelayOnlyPeer()
        : pipeline(gst_pipeline_new(nullptr)),
          webrtc(gst_element_factory_make("webrtcbin", nullptr)) {
        if (webrtc == nullptr)
            return;
        gst_bin_add(GST_BIN(pipeline), webrtc);
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                     nullptr);
        g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), &gathered);
    }
    ~RelayOnlyPeer() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    RelayOnlyPeer(const RelayOnlyPeer&) = delete;
    RelayOnlyPeer& operator=(const RelayOnlyPeer&) = delete;

    bool addTurnServer(const QString& url) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", url.toUtf8().constData(), &added);
        return added;
    }
    GstWebRTCICEGatheringState gatheringState() const {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        return state;
    }
    QStringList candidates() {
        const QMutexLocker lock(&gathered.mutex);
        return gathered.candidates;
    }
    // The first relayed candidate gathered, or an empty string.
    QString relayCandidate() {
        for (const QString& candidate : candidates()) {
            if (candidate.contains(" typ relay"))
                return candidate;
        }
        return QString();
    }

    GstElement* pipeline;
    GstElement* webrtc;
    Gathered gathered;
};

// Offers to receive audio and sets the offer as the local description, which starts gathering.
void offerAudio(GstElement* webrtc) {
    GstCaps* caps = gst_caps_from_string(
        "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                          caps, &transceiver);
    gst_caps_unref(caps);
    QVERIFY(transceiver != nullptr);
    gst_object_unref(transceiver);

    GstStructure* reply = callWithPromise(webrtc, "create-offer", nullptr);
    QVERIFY(reply != nullptr);
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_structure_free(reply);
    QVERIFY(offer != nullptr);
    GstStructure* set = callWithPromise(webrtc, "set-local-description", offer);
    if (set != nullptr)
        gst_structure_free(set);
    gst_webrtc_session_description_free(offer);
}

// Refused credentials: gathering completes without a single candidate.
void verifyNothingGathered(RelayOnlyPeer& peer) {
    QTRY_COMPARE_WITH_TIMEOUT(peer.gatheringState(), GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE,
                              30000);
    const QStringList candidates = peer.candidates();
    QVERIFY2(candidates.isEmpty(), qPrintable(candidates.join('\n')));
}

// Granted credentials: a relayed candidate on coturn's relay address and one of its relay ports,
// and no candidate of any other kind.
void verifyRelayedOnly(RelayOnlyPeer& peer) {
    QTRY_VERIFY_WITH_TIMEOUT(!peer.relayCandidate().isEmpty(), 15000);
    QVERIFY2(QRegularExpression(" 127\\.0\\.0\\.2 300\\d\\d typ relay")
                 .match(peer.relayCandidate())
                 .hasMatch(),
             qPrintable(peer.relayCandidate()));
    for (const QString& candidate : peer.candidates())
        QVERIFY2(candidate.contains(" typ relay"), qPrintable(candidate));
}

}  // namespace

void TestRelayAllocation::webrtcbinGathersRelayCandidates_data() {
    // The relay URLs the program ships with, against a server made as the build makes it.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("rightSecret");
    QSettings settings(QStringLiteral(DUZ_SOURCE_DIR "/app/duz-checker.ini"), QSettings::IniFormat);
    const QStringList urls = settings.value("relay/turnUrls").toStringList();
    QVERIFY(!urls.isEmpty());
    for (const QString& url : urls)
        QTest::newRow(qPrintable(url.trimmed())) << url << true;
    // Refused credentials: gathering ends without any candidate, the case a relay-only call
    // must tell apart from ICE failing later.
    for (const QString& url : urls)
        QTest::newRow(qPrintable(url.trimmed() + ", wrong secret")) << url << false;
}

// The URL form and the REST credentials as webrtcbin takes them: with the relay-only policy,
// gathering yields relay candidates on the relay's address, which needs an allocation that
// coturn granted to exactly these credentials.
void TestRelayAllocation::webrtcbinGathersRelayCandidates() {
    QFETCH(QString, url);
    QFETCH(bool, rightSecret);
    gst_init(nullptr, nullptr);
    IceServer relay;
    QString error;
    QVERIFY2(IceServer::parse(url, relay, error), qPrintable(error));
    const TurnCredentials::Login login =
        TurnCredentials::sharedSecret(rightSecret ? secret : "not-the-secret", "duz", 600).login();

    RelayOnlyPeer gatherer;
    QVERIFY2(gatherer.webrtc != nullptr,
             "webrtcbin is missing (gstreamer1.0-plugins-bad, gstreamer1.0-nice)");
    QVERIFY(gatherer.addTurnServer(relay.turnUrl(login.username, login.password)));
    QVERIFY(gst_element_set_state(gatherer.pipeline, GST_STATE_PLAYING) !=
            GST_STATE_CHANGE_FAILURE);
    offerAudio(gatherer.webrtc);
    if (QTest::currentTestFailed())
        return;
    if (rightSecret)
        verifyRelayedOnly(gatherer);
    else
        verifyNothingGathered(gatherer);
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
