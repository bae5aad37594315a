#include "tst_relay.h"

#include "common/iceserver.h"
#include "sdk/base/errorcodes.h"
#include "sdk/ice/icepath.h"
#include "sdk/ice/icesettings.h"
#include "sdk/ice/turncredentials.h"
#include "sdk/signalling/engine.h"

#include <QDateTime>
#include <QtTest>

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace {

brix::duz::IceServers iceServers(const QStringList& urls, const QString& username,
                                 const QString& password, const QString& secret, bool relayOnly) {
    brix::duz::IceServers servers;
    for (const QString& url : urls)
        servers.urls.push_back(url.toStdString());
    servers.username = username.toStdString();
    servers.password = password.toStdString();
    servers.sharedSecret = secret.toStdString();
    servers.relayOnly = relayOnly;
    return servers;
}

}  // namespace

void TestRelay::engineChecksIceServers_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("relayOnly");
    QTest::addColumn<int>("result");
    const QStringList turn{"turn:127.0.0.2:3478?transport=udp", "turns:127.0.0.2:5349"};
    QTest::newRow("none: direct calls") << QStringList() << ""
                                        << ""
                                        << "" << false << 0;
    QTest::newRow("STUN needs no login") << QStringList{"stun:stun.example.org"} << ""
                                         << ""
                                         << "" << false << 0;
    QTest::newRow("TURN, shared secret, relay only") << turn << ""
                                                     << ""
                                                     << "s3cret" << true << 0;
    QTest::newRow("TURN, fixed login") << turn << "alice"
                                       << "pw"
                                       << "" << false << 0;
    QTest::newRow("a URL that is no ICE server")
        << QStringList{"turn:127.0.0.2:3478", "http://relay.example.org"} << ""
        << ""
        << "s3cret" << false << int(ErrorCodes::IceServerInvalid);
    QTest::newRow("TURN without a login") << turn << ""
                                          << ""
                                          << "" << false << int(ErrorCodes::TurnLoginMissing);
    QTest::newRow("TURN with a user name but no password")
        << turn << "alice"
        << ""
        << "" << false << int(ErrorCodes::TurnLoginMissing);
    QTest::newRow("both logins") << turn << "alice"
                                 << "pw"
                                 << "s3cret" << false << int(ErrorCodes::TurnLoginAmbiguous);
    QTest::newRow("relay only with STUN alone")
        << QStringList{"stun:stun.example.org"} << ""
        << ""
        << "" << true << int(ErrorCodes::RelayOnlyWithoutTurn);
    QTest::newRow("relay only without servers")
        << QStringList() << ""
        << ""
        << "" << true << int(ErrorCodes::RelayOnlyWithoutTurn);
}

// Settings the engine refuses leave those in use as they were, and the refusal has words.
void TestRelay::engineChecksIceServers() {
    QFETCH(QStringList, urls);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, secret);
    QFETCH(bool, relayOnly);
    QFETCH(int, result);
    brix::duz::IVEDOdivir* engine = brix::duz::IVEDOdivir::Instance();
    QCOMPARE(engine->setIceServers(iceServers({"turn:10.1.1.1:3478"}, "before", "old", "", false)),
             0);
    const QString before = Engine::instance().iceSettings().describe();
    QCOMPARE(engine->setIceServers(iceServers(urls, username, password, secret, relayOnly)),
             result);
    const QString now = Engine::instance().iceSettings().describe();
    if (result != 0) {
        QCOMPARE(now, before);
        QVERIFY(!brix::duz::IVEDOdivir::getErrorMessage(result).empty());
        QVERIFY(brix::duz::IVEDOdivir::getErrorMessage(result).find("unknown") ==
                std::string::npos);
        return;
    }
    QCOMPARE(Engine::instance().iceSettings().relayOnly(), relayOnly);
    QCOMPARE(int(Engine::instance().iceSettings().iceServers().size()), urls.size());
    // What may be logged names the servers, never the login.
    for (const QString& secretValue : {password, secret}) {
        if (!secretValue.isEmpty())
            QVERIFY2(!now.contains(secretValue), qPrintable(now));
    }
}

void TestRelay::eachCallGetsAFreshLogin() {
    IceSettings settings;
    QCOMPARE(
        IceSettings::make(iceServers({"stun:stun1.example.org:3479", "stun:stun2.example.org",
                                      "turn:127.0.0.2:3478?transport=tcp", "turns:127.0.0.2:5349"},
                                     "", "", "north-wind", true),
                          settings),
        0);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const IceSettings::PeerValues values = settings.forCall();
    QVERIFY(values.relayOnly);
    // webrtcbin takes one STUN server: the first.
    QCOMPARE(values.stunServer, QString("stun://stun1.example.org:3479"));
    QCOMPARE(values.turnServers.size(), 2);
    QVERIFY(values.turnServers[0].startsWith("turn://"));
    QVERIFY(values.turnServers[0].endsWith("@127.0.0.2:3478?transport=tcp"));
    QVERIFY(values.turnServers[1].startsWith("turns://"));
    for (const QString& turnServer : values.turnServers) {
        const QUrl url(turnServer);
        const QString username = url.userName();
        const qint64 expiry = username.section(':', 0, 0).toLongLong();
        QVERIFY(expiry >= before + TurnCredentials::kDefaultLifetimeSeconds);
        QVERIFY(expiry <=
                QDateTime::currentSecsSinceEpoch() + TurnCredentials::kDefaultLifetimeSeconds);
        QCOMPARE(username.section(':', 1), QString(IceSettings::kRestName));
        QCOMPARE(url.password(), TurnCredentials::restPassword("north-wind", username));
    }
    QVERIFY(!settings.describe().contains("north-wind"));
    QVERIFY(settings.describe().contains("shared secret"));
}

void TestRelay::fixedLoginGoesToEveryTurnServer() {
    IceSettings settings;
    QCOMPARE(IceSettings::make(iceServers({"turn:[::1]:3478?transport=udp", "stun:[::1]"}, "al ice",
                                          "p@ss:word", "", false),
                               settings),
             0);
    const IceSettings::PeerValues values = settings.forCall();
    QVERIFY(!values.relayOnly);
    QCOMPARE(values.stunServer, QString("stun://[::1]:3478"));
    QCOMPARE(values.turnServers.size(), 1);
    const QUrl url(values.turnServers[0]);
    QCOMPARE(url.userName(), QString("al ice"));
    QCOMPARE(url.password(), QString("p@ss:word"));
    QVERIFY(!settings.describe().contains("p@ss"));
}

namespace {

// An entry of webrtcbin's stats reply; `fields` alternate name and string value.
void addEntry(GstStructure* stats, const char* id, GstWebRTCStatsType type,
              const QList<QByteArray>& fields) {
    GstStructure* entry = gst_structure_new(id, "type", GST_TYPE_WEBRTC_STATS_TYPE, type, "id",
                                            G_TYPE_STRING, id, nullptr);
    for (int i = 0; i + 1 < fields.size(); i += 2)
        gst_structure_set(entry, fields[i].constData(), G_TYPE_STRING, fields[i + 1].constData(),
                          nullptr);
    gst_structure_set(stats, id, GST_TYPE_STRUCTURE, entry, nullptr);
    gst_structure_free(entry);
}

}  // namespace

void TestRelay::pathOfTheSelectedPair_data() {
    QTest::addColumn<QByteArray>("localType");
    QTest::addColumn<QByteArray>("protocol");
    QTest::addColumn<QByteArray>("relayProtocol");
    QTest::addColumn<QByteArray>("remoteType");
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<QString>("described");
    QTest::newRow("relay over UDP") << QByteArray("relay") << QByteArray("udp") << QByteArray("udp")
                                    << QByteArray("host") << true << "relay (UDP)";
    // The relayed candidate itself is UDP; the way to the relay is what counts.
    QTest::newRow("relay over TCP") << QByteArray("relay") << QByteArray("udp") << QByteArray("tcp")
                                    << QByteArray("host") << true << "relay (TCP)";
    QTest::newRow("relay over TLS") << QByteArray("relay") << QByteArray("udp") << QByteArray("tls")
                                    << QByteArray("srflx") << true << "relay (TLS)";
    // As webrtcbin reports a relay reached over TCP: the candidate's own protocol is UDP.
    QTest::newRow("relay, transport unnamed")
        << QByteArray("relay") << QByteArray("udp") << QByteArray("none") << QByteArray("host")
        << true << "relay";
    QTest::newRow("direct") << QByteArray("host") << QByteArray("udp") << QByteArray()
                            << QByteArray("host") << false << "direct path (host)";
    QTest::newRow("through NAT") << QByteArray("srflx") << QByteArray("udp") << QByteArray()
                                 << QByteArray("host") << false << "NAT mapping (srflx)";
    QTest::newRow("the server relays") << QByteArray("host") << QByteArray("udp") << QByteArray()
                                       << QByteArray("relay") << true << "remote relay";
}

void TestRelay::pathOfTheSelectedPair() {
    QFETCH(QByteArray, localType);
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, relayProtocol);
    QFETCH(QByteArray, remoteType);
    gst_init(nullptr, nullptr);
    GstStructure* stats = gst_structure_new_empty("application/x-webrtc-stats");
    QCOMPARE(IcePath::fromStats(stats).describe(), QString("unknown"));
    // A pair without a selection (still checking) says nothing yet.
    addEntry(stats, "ice-candidate-pair_early", GST_WEBRTC_STATS_CANDIDATE_PAIR, {});
    QVERIFY(!IcePath::fromStats(stats).isKnown());
    QList<QByteArray> local{"candidate-type", localType, "protocol", protocol};
    if (!relayProtocol.isEmpty())
        local << "relay-protocol" << relayProtocol;
    addEntry(stats, "ice-candidate-local_1", GST_WEBRTC_STATS_LOCAL_CANDIDATE, local);
    addEntry(stats, "ice-candidate-remote_1", GST_WEBRTC_STATS_REMOTE_CANDIDATE,
             {"candidate-type", remoteType, "protocol", "udp"});
    addEntry(stats, "ice-candidate-pair_1", GST_WEBRTC_STATS_CANDIDATE_PAIR,
             {"local-candidate-id", "ice-candidate-local_1", "remote-candidate-id",
              "ice-candidate-remote_1"});
    const IcePath path = IcePath::fromStats(stats);
    gst_structure_free(stats);
    QVERIFY(path.isKnown());
    QCOMPARE(path.localType, QString::fromLatin1(localType));
    QCOMPARE(path.remoteType, QString::fromLatin1(remoteType));
    QTEST(path.isRelayed(), "relayed");
    QTEST(path.describe(), "described");
}

// Which of the configured relays the agent's selected relayed candidate went through.
void TestRelay::relayTransportOfTheHop_data() {
    QTest::addColumn<QString>("urls");  // a space between them
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("overUdp");
    QTest::addColumn<QString>("transport");

    const QString shipped = QStringLiteral(
        "stun:10.0.0.1:3478 turn:10.0.0.1:3478?transport=udp turn:10.0.0.1:3478?transport=tcp "
        "turns:10.0.0.1:5349");
    // UDP and TCP on one address and port: the agent's ranking tells them apart.
    QTest::newRow("shared port, over UDP") << shipped << "10.0.0.1" << 3478 << true << "udp";
    QTest::newRow("shared port, over TCP") << shipped << "10.0.0.1" << 3478 << false << "tcp";
    QTest::newRow("TLS port") << shipped << "10.0.0.1" << 5349 << false << "tls";
    QTest::newRow("IPv4 seen as IPv6-mapped")
        << shipped << "::ffff:10.0.0.1" << 5349 << false << "tls";
    QTest::newRow("IPv6 relay") << "turn:[fd00::5]:3478?transport=tcp"
                                << "fd00::5" << 3478 << false << "tcp";
    QTest::newRow("transport left open, over UDP") << "turn:10.0.0.1:3478"
                                                   << "10.0.0.1" << 3478 << true << "udp";
    QTest::newRow("transport left open, over TCP") << "turn:10.0.0.1:3478"
                                                   << "10.0.0.1" << 3478 << false << "tcp";
    QTest::newRow("named host, matched by port")
        << "turn:relay.example:3478?transport=udp turns:relay.example:443"
        << "192.0.2.7" << 443 << false << "tls";
    // Nothing certain: the caller falls back to what the URLs say together.
    QTest::newRow("TCP and TLS on one port") << "turn:10.0.0.1:443?transport=tcp turns:10.0.0.1:443"
                                             << "10.0.0.1" << 443 << false << QString();
    QTest::newRow("another address") << shipped << "10.0.0.2" << 3478 << true << QString();
    QTest::newRow("another port") << shipped << "10.0.0.1" << 3479 << true << QString();
    QTest::newRow("ranking contradicts the URL") << "turn:10.0.0.1:3478?transport=tcp"
                                                 << "10.0.0.1" << 3478 << true << QString();
    QTest::newRow("STUN only") << "stun:10.0.0.1:3478"
                               << "10.0.0.1" << 3478 << true << QString();
    QTest::newRow("no hop") << shipped << QString() << 0 << true << QString();
}

void TestRelay::relayTransportOfTheHop() {
    QFETCH(QString, urls);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(bool, overUdp);
    std::vector<IceServer> servers;
    for (const QString& url : urls.split(' ', Qt::SkipEmptyParts)) {
        IceServer parsed;
        QString error;
        QVERIFY2(IceServer::parse(url, parsed, error), qPrintable(error));
        servers.push_back(parsed);
    }
    IcePath::RelayHop hop;
    hop.server = QHostAddress(server);
    hop.port = static_cast<quint16>(port);
    hop.overUdp = overUdp;
    QTEST(IcePath::transportOf(hop, servers), "transport");
}
