#include "tst_relay.h"

#include "common/iceserver.h"
#include "sdk/ice/turncredentialfile.h"
#include "sdk/ice/turncredentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QtTest>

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
