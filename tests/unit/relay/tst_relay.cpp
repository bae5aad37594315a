#include "sdk/base/errorcodes.h"
#include "sdk/ice/icepath.h"
#include "sdk/ice/iceserver.h"
#include "sdk/ice/icesettings.h"
#include "sdk/ice/turncredentialfile.h"
#include "sdk/ice/turncredentials.h"
#include "sdk/signalling/engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

Q_DECLARE_METATYPE(IceServer::Scheme)
Q_DECLARE_METATYPE(IceServer::Transport)

class TestRelay : public QObject {
    Q_OBJECT

private slots:
    void acceptsServerUrls_data();
    void acceptsServerUrls();
    void refusesServerUrls_data();
    void refusesServerUrls();
    void turnUrlEncodesTheCredentials();
    void shippedRelayUrlsParse();
    void restPasswordMatchesAnIndependentHmac_data();
    void restPasswordMatchesAnIndependentHmac();
    void restUserNameCarriesTheExpiry();
    void fixedCredentialsStayAsGiven();
    void readsCredentialFiles_data();
    void readsCredentialFiles();
    void refusesUnsafeCredentialFiles_data();
    void refusesUnsafeCredentialFiles();
    void engineChecksIceServers_data();
    void engineChecksIceServers();
    void eachCallGetsAFreshLogin();
    void fixedLoginGoesToEveryTurnServer();
    void pathOfTheSelectedPair_data();
    void pathOfTheSelectedPair();
    void relayTransportOfTheHop_data();
    void relayTransportOfTheHop();

private:
    QTemporaryDir dir;
    QString writeFile(const QString& name, const QByteArray& content, int mode);
};

void TestRelay::acceptsServerUrls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<IceServer::Scheme>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<IceServer::Transport>("transport");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>(
        "webrtcbin");  // stun-server, or add-turn-server with user u, password p

    using S = IceServer::Scheme;
    using T = IceServer::Transport;
    QTest::newRow("stun, default port") << "stun:stun.example.org" << S::Stun << "stun.example.org"
                                        << 3478 << T::Udp << "stun:stun.example.org:3478"
                                        << "stun://stun.example.org:3478";
    QTest::newRow("stun, port") << "stun:10.1.2.3:19302" << S::Stun << "10.1.2.3" << 19302 << T::Udp
                                << "stun:10.1.2.3:19302"
                                << "stun://10.1.2.3:19302";
    QTest::newRow("turn, no transport")
        << "turn:relay.example.org" << S::Turn << "relay.example.org" << 3478 << T::Any
        << "turn:relay.example.org:3478"
        << "turn://u:p@relay.example.org:3478";
    QTest::newRow("turn udp") << "turn:relay.example.org:3478?transport=udp" << S::Turn
                              << "relay.example.org" << 3478 << T::Udp
                              << "turn:relay.example.org:3478?transport=udp"
                              << "turn://u:p@relay.example.org:3478?transport=udp";
    QTest::newRow("turn tcp on 443, upper case")
        << "TURN:Relay.Example.org:443?transport=TCP" << S::Turn << "Relay.Example.org" << 443
        << T::Tcp << "turn:Relay.Example.org:443?transport=tcp"
        << "turn://u:p@Relay.Example.org:443?transport=tcp";
    QTest::newRow("turns, default port")
        << "turns:relay.example.org" << S::Turns << "relay.example.org" << 5349 << T::Tls
        << "turns:relay.example.org:5349"
        << "turns://u:p@relay.example.org:5349";
    QTest::newRow("turns tcp") << "turns:127.0.0.1:5349?transport=tcp" << S::Turns << "127.0.0.1"
                               << 5349 << T::Tls << "turns:127.0.0.1:5349?transport=tcp"
                               << "turns://u:p@127.0.0.1:5349";
    QTest::newRow("IPv6") << "turn:[2001:db8::1]:3479?transport=udp" << S::Turn << "2001:db8::1"
                          << 3479 << T::Udp << "turn:[2001:db8::1]:3479?transport=udp"
                          << "turn://u:p@[2001:db8::1]:3479?transport=udp";
    QTest::newRow("IPv6, default port")
        << "stun:[::1]" << S::Stun << "::1" << 3478 << T::Udp << "stun:[::1]:3478"
        << "stun://[::1]:3478";
    QTest::newRow("spaces around")
        << "  turn:a.b:1  " << S::Turn << "a.b" << 1 << T::Any << "turn:a.b:1"
        << "turn://u:p@a.b:1";
}

void TestRelay::acceptsServerUrls() {
    QFETCH(QString, text);
    IceServer server;
    QString error;
    QVERIFY2(IceServer::parse(text, server, error), qPrintable(error));
    QTEST(server.scheme(), "scheme");
    QTEST(server.host(), "host");
    QTEST(int(server.port()), "port");
    QTEST(server.transport(), "transport");
    QTEST(server.toString(), "canonical");
    QFETCH(QString, webrtcbin);
    QCOMPARE(server.isTurn() ? server.turnUrl("u", "p") : server.stunUrl(), webrtcbin);
    QCOMPARE(server.isTurn() ? server.stunUrl() : server.turnUrl("u", "p"), QString());

    // The canonical form reads back as the same server.
    IceServer again;
    QVERIFY2(IceServer::parse(server.toString(), again, error), qPrintable(error));
    QVERIFY(again == server);
}

void TestRelay::refusesServerUrls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // a part of the error that names the cause

    QTest::newRow("empty") << "   "
                           << "empty";
    QTest::newRow("no scheme") << "relay.example.org:3478"
                               << "must start with stun:, turn: or turns:";
    QTest::newRow("http") << "http://relay.example.org"
                          << "must start with";
    QTest::newRow("stuns") << "stuns:relay.example.org"
                           << "stuns: (STUN over TLS) is not supported";
    QTest::newRow("slashes") << "turn://relay.example.org:3478"
                             << "must not have \"//\"";
    QTest::newRow("credentials inside") << "turn:user:secret@relay.example.org"
                                        << "must not contain a user name or password";
    QTest::newRow("no host") << "turn::3478"
                             << "names no host";
    QTest::newRow("port missing") << "turn:relay.example.org:"
                                  << "port after";
    QTest::newRow("port zero") << "turn:relay.example.org:0"
                               << "from 1 to 65535";
    QTest::newRow("port too big") << "turn:relay.example.org:65536"
                                  << "from 1 to 65535";
    QTest::newRow("port not a number") << "turn:relay.example.org:34x8"
                                       << "from 1 to 65535";
    QTest::newRow("port with sign") << "turn:relay.example.org:+3478"
                                    << "from 1 to 65535";
    QTest::newRow("bad transport") << "turn:relay.example.org?transport=sctp"
                                   << "?transport=udp or ?transport=tcp";
    QTest::newRow("other query") << "turn:relay.example.org?user=x"
                                 << "?transport=udp or";
    QTest::newRow("extra query") << "turn:relay.example.org?transport=udp&x=1"
                                 << "?transport=udp or";
    QTest::newRow("turns over udp") << "turns:relay.example.org?transport=udp"
                                    << "DTLS";
    QTest::newRow("stun with query") << "stun:stun.example.org?transport=udp"
                                     << "takes no query";
    QTest::newRow("IPv6 without brackets") << "turn:2001:db8::1"
                                           << "in brackets";
    QTest::newRow("bracket not closed") << "turn:[2001:db8::1:3478"
                                        << "no IPv6 address in brackets";
    QTest::newRow("IPv4 in brackets") << "turn:[10.0.0.1]:3478"
                                      << "no IPv6 address in brackets";
    QTest::newRow("junk after bracket") << "turn:[::1]x3478"
                                        << "no IPv6 address in brackets";
    QTest::newRow("bad IPv4") << "turn:300.1.2.3"
                              << "no IPv4 address";
    QTest::newRow("underscore host") << "turn:relay_1.example.org"
                                     << "no host name";
    QTest::newRow("space inside") << "turn:relay example.org"
                                  << "spaces";
    QTest::newRow("newline inside") << "turn:relay.example.org\n:3478"
                                    << "spaces or control";
    QTest::newRow("path") << "turn:relay.example.org:3478/x"
                          << "from 1 to 65535";
}

void TestRelay::refusesServerUrls() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    IceServer server;
    QString error;
    QVERIFY(!IceServer::parse(text, server, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestRelay::turnUrlEncodesTheCredentials() {
    IceServer server;
    QString error;
    QVERIFY(IceServer::parse("turn:relay.example.org?transport=tcp", server, error));
    // The REST user name's colon must not end the user part; '@' and '/' must not end the
    // authority.
    QCOMPARE(server.turnUrl("1700000000:duz", "a/b+c=@:%"),
             QString("turn://1700000000%3Aduz:a%2Fb%2Bc%3D%40%3A%25@relay.example.org:3478"
                     "?transport=tcp"));
    QCOMPARE(QUrl::fromPercentEncoding(QByteArray("a%2Fb%2Bc%3D%40%3A%25")), QString("a/b+c=@:%"));
    // The printable form never carries them.
    QVERIFY(!server.toString().contains("duz"));
}

void TestRelay::shippedRelayUrlsParse() {
    QSettings settings(QStringLiteral(DUZ_SETTINGS_FILE), QSettings::IniFormat);
    const QStringList urls = settings.value("relay/turnUrls").toStringList();
    QVERIFY(!settings.value("relay/sharedSecret").toString().isEmpty());
    QStringList transports;
    for (const QString& url : urls) {
        IceServer server;
        QString error;
        QVERIFY2(IceServer::parse(url, server, error), qPrintable(error));
        QVERIFY(server.isTurn());
        QCOMPARE(server.port(), server.transport() == IceServer::Transport::Tls ? 5349 : 3478);
        transports << QString::number(int(server.transport()));
    }
    // One URL for each way a firewalled user may reach the relay: UDP, TCP and TLS.
    transports.sort();
    QCOMPARE(transports, QStringList({"1", "2", "3"}));
}

void TestRelay::restPasswordMatchesAnIndependentHmac_data() {
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // printf '%s' USER | openssl dgst -sha1 -hmac SECRET -binary | base64
    QTest::newRow("expiry and name") << QByteArray("north-wind") << "1700000000:duz"
                                     << "NIQ0iT2xs9/LdaKoD8YuEZaK04Y=";
    QTest::newRow("expiry only") << QByteArray("north-wind") << "1700086400"
                                 << "u+ptJxKxWPxDmYVnWt+XRANGbJI=";
    QTest::newRow("name with space") << QByteArray("north-wind") << "4102444800:user 2"
                                     << "SFZbFO/rjRFt380iyoVx0V5Se2E=";
}

void TestRelay::restPasswordMatchesAnIndependentHmac() {
    QFETCH(QByteArray, secret);
    QFETCH(QString, username);
    QTEST(TurnCredentials::restPassword(secret, username), "password");
}

void TestRelay::restUserNameCarriesTheExpiry() {
    // openssl as above for "1700086400:duz".
    const TurnCredentials credentials = TurnCredentials::sharedSecret("north-wind", "duz", 86400);
    QVERIFY(credentials.usesSharedSecret());
    const TurnCredentials::Login at = credentials.loginAt(1700000000);
    QCOMPARE(at.username, QString("1700086400:duz"));
    QCOMPARE(at.password, QString("38ncxcb5/BuICE917xs69UjIDgA="));

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const TurnCredentials::Login now = TurnCredentials::sharedSecret("s", "n", 600).login();
    const qint64 expiry = now.username.section(':', 0, 0).toLongLong();
    QVERIFY(expiry >= before + 600 && expiry <= QDateTime::currentSecsSinceEpoch() + 600);
    QCOMPARE(now.username.section(':', 1), QString("n"));
    QCOMPARE(now.password, TurnCredentials::restPassword("s", now.username));

    // Expired on purpose, as a check of a server's clock handling needs.
    const TurnCredentials::Login past = TurnCredentials::sharedSecret("s", {}, -3600).loginAt(5000);
    QCOMPARE(past.username, QString("1400"));
}

void TestRelay::fixedCredentialsStayAsGiven() {
    const TurnCredentials credentials = TurnCredentials::fixed("alice", "pa:ss");
    QVERIFY(!credentials.usesSharedSecret());
    QVERIFY(!credentials.isEmpty());
    QCOMPARE(credentials.login().username, QString("alice"));
    QCOMPARE(credentials.loginAt(1).password, QString("pa:ss"));
    QVERIFY(TurnCredentials().isEmpty());
}

QString TestRelay::writeFile(const QString& name, const QByteArray& content, int mode) {
    QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        return {};
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    return path;
}

void TestRelay::readsCredentialFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("shared");
    // fixed: "user|password"; shared: the secret; failed: a part of the error
    QTest::addColumn<QString>("expected");

    QTest::newRow("fixed") << QByteArray("username=alice\npassword=wonder land\n") << true << false
                           << "alice|wonder land";
    QTest::newRow("fixed, CRLF, comments, spaces")
        << QByteArray("# relay login\r\n\r\n  password = p=w \r\nusername=bob\r\n") << true << false
        << "bob|p=w";
    QTest::newRow("shared secret")
        << QByteArray("static-auth-secret=s3cr=t") << true << true << "s3cr=t";
    QTest::newRow("empty") << QByteArray("\n# nothing\n") << false << false
                           << "must hold username=… and password=…";
    QTest::newRow("user name only") << QByteArray("username=alice\n") << false << false
                                    << "must hold username=… and password=…";
    QTest::newRow("both forms") << QByteArray("username=a\npassword=b\nstatic-auth-secret=c\n")
                                << false << false << "keep one of the two forms";
    QTest::newRow("twice") << QByteArray("username=a\nusername=b\npassword=c\n") << false << false
                           << "names username twice (line 2)";
    QTest::newRow("empty value") << QByteArray("username=a\npassword=\n") << false << false
                                 << "password is empty in line 2";
    QTest::newRow("unknown key, value not shown")
        << QByteArray("username=a\npasswort=hunter2\n") << false << false << "line 2 ";
    QTest::newRow("no equals sign") << QByteArray("hunter2\n") << false << false << "line 1 ";
}

void TestRelay::readsCredentialFiles() {
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    const QString path = writeFile("turn-credential", content, 0600);
    QVERIFY(!path.isEmpty());
    TurnCredentials credentials;
    QString error;
    QCOMPARE(TurnCredentialFile::read(path, credentials, error), ok);
    if (!ok) {
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY2(!error.contains("hunter2"), qPrintable(error));
        QVERIFY(credentials.isEmpty());
        return;
    }
    QTEST(credentials.usesSharedSecret(), "shared");
    const TurnCredentials::Login login = credentials.loginAt(1000);
    if (credentials.usesSharedSecret())
        QCOMPARE(login.password, TurnCredentials::restPassword(expected.toUtf8(), login.username));
    else
        QCOMPARE(login.username + '|' + login.password, expected);
}

void TestRelay::refusesUnsafeCredentialFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("group readable") << "0640"
                                    << "permissions 0640";
    QTest::newRow("world readable") << "0604"
                                    << "permissions 0604";
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    QTest::newRow("fifo") << "fifo"
                          << "not a regular file";
    QTest::newRow("too large") << "large"
                               << "too large";
}

void TestRelay::refusesUnsafeCredentialFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QByteArray secret("static-auth-secret=hunter2\n");
    QString path = dir.filePath("unsafe-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    if (kind.startsWith('0'))
        path = writeFile(QFileInfo(path).fileName(), secret, kind.toInt(nullptr, 8));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "large")
        path = writeFile(QFileInfo(path).fileName(), secret + QByteArray(70 * 1024, '#'), 0600);
    TurnCredentials credentials;
    QString error;
    QVERIFY(!TurnCredentialFile::read(path, credentials, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(!error.contains("hunter2"), qPrintable(error));
    QVERIFY(credentials.isEmpty());
}

QTEST_GUILESS_MAIN(TestRelay)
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

#include "tst_relay.moc"
