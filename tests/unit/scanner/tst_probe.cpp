// The probe program against real sockets: listeners on loopback, and nftables rules inside a
// network namespace of the test's own, so that no packet leaves this machine.
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#include "proberun.h"
#include "stunresponder.h"

namespace {

const QString kProbe = QStringLiteral(DUZ_PROBE_PATH);
// Inside the test's own namespace nothing else listens, so any fixed port will do.
const QString kNamespacePort = QStringLiteral("7106");
const int kNamespaceSetupFailed = 100;
const int kCaseSetupFailed = 101;

QHostAddress loopbackOf(const QString& host) {
    return host == QLatin1String("::1") ? QHostAddress(QHostAddress::LocalHostIPv6)
                                        : QHostAddress(QHostAddress::LocalHost);
}

// Holds whatever stands at the probed port while the probe runs.
struct PortFixture {
    QTcpServer server;
    QUdpSocket silent;
    std::unique_ptr<StunResponder> stun;
    quint16 port = 0;
};

quint16 unusedTcpPort(const QHostAddress& address) {
    QTcpServer server;
    server.listen(address, 0);
    return server.serverPort();
}

quint16 unusedUdpPort(const QHostAddress& address) {
    QUdpSocket socket;
    socket.bind(address, 0, QUdpSocket::DontShareAddress);
    return socket.localPort();
}

void setUpPort(PortFixture& fixture, const QString& kind, const QHostAddress& address) {
    if (kind == QLatin1String("listening")) {
        QVERIFY(fixture.server.listen(address, 0));
        fixture.port = fixture.server.serverPort();
    } else if (kind == QLatin1String("stun")) {
        fixture.stun = std::make_unique<StunResponder>(address);
        fixture.port = fixture.stun->port();
    } else if (kind == QLatin1String("silent")) {
        QVERIFY(fixture.silent.bind(address, 0, QUdpSocket::DontShareAddress));
        fixture.port = fixture.silent.localPort();
    } else if (kind == QLatin1String("unused tcp")) {
        fixture.port = unusedTcpPort(address);
    } else {
        fixture.port = unusedUdpPort(address);
    }
    QVERIFY(fixture.port != 0);
}

QStringList commandLine(const QString& layout, const QString& scan, const QString& host,
                        const QString& port) {
    if (layout == QLatin1String("shuffled"))
        return {QStringLiteral("-Pn"), QStringLiteral("-p"), port, host, scan};
    if (layout == QLatin1String("attached"))
        return {scan, QStringLiteral("-p") + port, host};
    return {scan, host, QStringLiteral("-p"), port, QStringLiteral("-Pn")};
}

}  // namespace

class TestProbe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verdictsOnLoopback_data();
    void verdictsOnLoopback();
    void verdictsInPrivateNetwork_data();
    void verdictsInPrivateNetwork();
    void refusedCommandLinesEndAbnormally_data();
    void refusedCommandLinesEndAbnormally();
    void unresolvableHostEndsAbnormally();
    void silentResolverEndsAsAFailedCheck();

private:
    ProbeRun runInPrivateNetwork(const QString& setup, const QStringList& arguments);
    void skipWithoutNamespaces();

    bool namespacesAvailable = false;
};

void TestProbe::initTestCase() {
    QVERIFY2(QFileInfo(kProbe).isExecutable(), qPrintable(kProbe + " is not built"));
    const ProbeRun check = ProbeRun::of(QStringLiteral("unshare"), {"-n", "true"});
    namespacesAvailable =
        check.finished && check.status == QProcess::NormalExit && check.exitCode == 0;
}

void TestProbe::verdictsOnLoopback_data() {
    QTest::addColumn<QString>("scan");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("state");

    struct Row {
        const char* name;
        const char* scan;
        const char* host;
        const char* port;
        const char* layout;
        int exitCode;
        const char* state;
    };
    const Row rows[] = {
        {"tcp listening", "-sT", "127.0.0.1", "listening", "nmap", 0, "open"},
        {"tcp nothing bound", "-sT", "127.0.0.1", "unused tcp", "nmap", 1, "closed"},
        {"udp nothing bound (icmp port unreachable)", "-sU", "127.0.0.1", "unused udp", "nmap", 1,
         "closed"},
        {"udp answering stun", "-sU", "127.0.0.1", "stun", "nmap", 0, "open"},
        {"udp bound but silent", "-sU", "127.0.0.1", "silent", "nmap", 3, "open|filtered"},
        {"ipv6 tcp listening", "-sT", "::1", "listening", "nmap", 0, "open"},
        {"ipv6 tcp nothing bound", "-sT", "::1", "unused tcp", "nmap", 1, "closed"},
        {"ipv6 udp nothing bound", "-sU", "::1", "unused udp", "nmap", 1, "closed"},
        {"ipv6 udp answering stun", "-sU", "::1", "stun", "nmap", 0, "open"},
        {"host name, options in another order", "-sT", "localhost", "listening", "shuffled", 0,
         "open"},
        {"port attached to -p, no -Pn", "-sU", "127.0.0.1", "stun", "attached", 0, "open"},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.scan << row.host << row.port << row.layout << row.exitCode
                                << row.state;
    }
}

void TestProbe::verdictsOnLoopback() {
    QFETCH(QString, scan);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, layout);
    QFETCH(int, exitCode);
    QFETCH(QString, state);

    PortFixture fixture;
    setUpPort(fixture, port, loopbackOf(host));
    if (QTest::currentTestFailed())
        return;
    const QString portText = QString::number(fixture.port);
    const ProbeRun run = ProbeRun::of(kProbe, commandLine(layout, scan, host, portText));

    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    const QString transport = scan == QLatin1String("-sU") ? "udp" : "tcp";
    QCOMPARE(run.out, QStringLiteral("%1/%2 %3\n").arg(portText, transport, state));
    if (fixture.stun)
        QVERIFY2(fixture.stun->requests() >= 1, "the probe sent no STUN Binding Request");
}

void TestProbe::skipWithoutNamespaces() {
    if (!namespacesAvailable)
        QSKIP(
            "cannot create a network namespace here (unshare -n failed; needs root or user "
            "namespaces), so no firewall can be set up without touching this machine's network");
}

ProbeRun TestProbe::runInPrivateNetwork(const QString& setup, const QStringList& arguments) {
    const QString script = QStringLiteral(
                               "ip link set lo up || exit %1\n%2 || exit %3\n"
                               "exec \"$@\"")
                               .arg(kNamespaceSetupFailed)
                               .arg(setup.isEmpty() ? QStringLiteral("true") : setup)
                               .arg(kCaseSetupFailed);
    QStringList unshareArgs{"-n", "sh", "-c", script, "sh", kProbe};
    return ProbeRun::of(QStringLiteral("unshare"), unshareArgs + arguments);
}

namespace {

// A firewall of one rule on the namespace's input.
QString firewall(const QString& rule) {
    return QStringLiteral(
               "nft add table inet probe && "
               "nft add chain inet probe input '{ type filter hook input priority 0; }' && "
               "nft add rule inet probe input %1")
        .arg(rule);
}

}  // namespace

void TestProbe::verdictsInPrivateNetwork_data() {
    QTest::addColumn<QString>("scan");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("state");

    QTest::newRow("tcp syn dropped")
        << "-sT"
        << "127.0.0.1" << firewall("tcp dport 7106 drop") << 2 << "filtered";
    QTest::newRow("udp dropped") << "-sU"
                                 << "127.0.0.1" << firewall("udp dport 7106 drop") << 3
                                 << "open|filtered";
    QTest::newRow("tcp rejected, admin prohibited")
        << "-sT"
        << "127.0.0.1" << firewall("tcp dport 7106 reject with icmpx type admin-prohibited") << 2
        << "filtered";
    QTest::newRow("udp rejected, admin prohibited")
        << "-sU"
        << "127.0.0.1" << firewall("udp dport 7106 reject with icmpx type admin-prohibited") << 2
        << "filtered";
    QTest::newRow("ipv6 tcp syn dropped")
        << "-sT"
        << "::1" << firewall("tcp dport 7106 drop") << 2 << "filtered";
    QTest::newRow("ipv6 udp rejected, host unreachable")
        << "-sU"
        << "::1" << firewall("udp dport 7106 reject with icmpx type host-unreachable") << 2
        << "filtered";

    // A free local port can be the very port the kernel picks as the probe's own source; the
    // probe then hears itself. With the namespace's only ephemeral port the probed one, it does.
    const QString onlyPort =
        QStringLiteral("echo '%1 %1' > /proc/sys/net/ipv4/ip_local_port_range").arg(kNamespacePort);
    QTest::newRow("udp, own source port") << "-sU"
                                          << "127.0.0.1" << onlyPort << 1 << "closed";
    QTest::newRow("tcp, own source port") << "-sT"
                                          << "127.0.0.1" << onlyPort << 1 << "closed";
    QTest::newRow("ipv6 udp, own source port") << "-sU"
                                               << "::1" << onlyPort << 1 << "closed";
    QTest::newRow("ipv6 tcp, own source port") << "-sT"
                                               << "::1" << onlyPort << 1 << "closed";
}

void TestProbe::verdictsInPrivateNetwork() {
    QFETCH(QString, scan);
    QFETCH(QString, host);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, state);
    skipWithoutNamespaces();

    const ProbeRun run = runInPrivateNetwork(setup, {scan, host, "-p", kNamespacePort, "-Pn"});

    QVERIFY(run.finished);
    if (run.status == QProcess::NormalExit && run.exitCode == kCaseSetupFailed)
        QSKIP(qPrintable("the test's namespace refused its set-up: " + run.err));
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    const QString transport = scan == QLatin1String("-sU") ? "udp" : "tcp";
    QCOMPARE(run.out, QStringLiteral("%1/%2 %3\n").arg(kNamespacePort, transport, state));
}

void TestProbe::refusedCommandLinesEndAbnormally_data() {
    QTest::addColumn<QStringList>("arguments");

    const QString pn = QStringLiteral("-Pn");
    QTest::newRow("address reads as an option")
        << QStringList{"-sT", "-oN/tmp/probe-output", "-p", "80", pn};
    QTest::newRow("address with a blank") << QStringList{"-sT", "my host", "-p", "80", pn};
    QTest::newRow("address with a shell character")
        << QStringList{"-sT", "host;reboot", "-p", "80", pn};
    QTest::newRow("empty address") << QStringList{"-sT", "", "-p", "80", pn};
    QTest::newRow("empty label") << QStringList{"-sT", "a..b", "-p", "80", pn};
    QTest::newRow("port 0 (not a number in the table)")
        << QStringList{"-sT", "127.0.0.1", "-p", "0", pn};
    QTest::newRow("negative port") << QStringList{"-sU", "127.0.0.1", "-p", "-1", pn};
    QTest::newRow("port above 65535") << QStringList{"-sT", "127.0.0.1", "-p", "65536", pn};
    QTest::newRow("port not a number") << QStringList{"-sT", "127.0.0.1", "-p", "abc", pn};
    QTest::newRow("port with trailing text") << QStringList{"-sT", "127.0.0.1", "-p", "80x", pn};
    QTest::newRow("no port") << QStringList{"-sT", "127.0.0.1", pn};
    QTest::newRow("-p without value") << QStringList{"-sT", "127.0.0.1", "-p"};
    QTest::newRow("no address") << QStringList{"-sT", "-p", "80", pn};
    QTest::newRow("unknown scan type") << QStringList{"-sS", "127.0.0.1", "-p", "80", pn};
    QTest::newRow("both scan types") << QStringList{"-sT", "-sU", "127.0.0.1", "-p", "80", pn};
    QTest::newRow("two addresses") << QStringList{"-sT", "127.0.0.1", "::1", "-p", "80", pn};
    QTest::newRow("nothing at all") << QStringList{};
    // Arguments are shown escaped and cut: no line break, no terminal escape, no flood.
    QTest::newRow("address with a line break and terminal escapes")
        << QStringList{"-sT", "a\nb\x1b]0;title\x07\x1b[2J", "-p", "80", pn};
    QTest::newRow("address of 120 KB") << QStringList{"-sT", QString(120000, 'a'), "-p", "80", pn};
    QTest::newRow("port of 120 KB digits")
        << QStringList{"-sT", "127.0.0.1", "-p", QString(120000, '9'), pn};
    QTest::newRow("unknown option with escapes")
        << QStringList{"-sT", "--\x1b[31m\r\n", "127.0.0.1", "-p", "80", pn};
}

void TestProbe::refusedCommandLinesEndAbnormally() {
    QFETCH(QStringList, arguments);

    const ProbeRun run = ProbeRun::of(kProbe, arguments);

    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.endsWith('\n') && run.err.count('\n') == 1 && run.err.size() > 1,
             qPrintable("expected one line on stderr, got: " + run.err.left(300)));
    QVERIFY2(run.err.size() < 400, qPrintable(run.err.left(300)));
    for (const QChar c : run.err.chopped(1))
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7f, qPrintable(run.err));
}

void TestProbe::unresolvableHostEndsAbnormally() {
    // In a namespace of its own the lookup cannot reach any name server.
    skipWithoutNamespaces();

    const ProbeRun run =
        runInPrivateNetwork(QString(), {"-sT", "no-such-host.invalid", "-p", "80", "-Pn"});

    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains("no-such-host.invalid") && run.err.count('\n') == 1,
             qPrintable(run.err));
}

// A resolver that is configured but never answers: the probe's own private network and mount
// namespace, a resolv.conf of the test's own bound over /etc/resolv.conf there only, and a UDP
// socket on that namespace's loopback port 53 that the probe itself holds and never reads.
// glibc would wait timeout x attempts per family (minutes); the probe must end on its own far
// sooner than ProbeRun's 30 s.
void TestProbe::silentResolverEndsAsAFailedCheck() {
    skipWithoutNamespaces();
    QTemporaryDir dir;
    QFile resolvConf(dir.filePath(QStringLiteral("resolv.conf")));
    QVERIFY(resolvConf.open(QIODevice::WriteOnly));
    resolvConf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    resolvConf.close();
    const QString holdSilentSocket = QStringLiteral(
        "import os, socket, sys\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.bind(('127.0.0.1', 53))\n"
        "s.set_inheritable(True)\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n");
    const QString script = QStringLiteral(
                               "ip link set lo up || exit %1\n"
                               "mount --make-rprivate / && mount --bind \"$0\" /etc/resolv.conf "
                               "|| exit %1\n"
                               "exec python3 -c \"$1\" \"$2\" -sT unanswered.invalid -p 80 -Pn")
                               .arg(kNamespaceSetupFailed);
    const ProbeRun run = ProbeRun::of(
        QStringLiteral("unshare"),
        {"-n", "-m", "sh", "-c", script, resolvConf.fileName(), holdSilentSocket, kProbe});

    QVERIFY2(run.finished, "the probe still waited for the resolver after 30 s");
    if (run.status == QProcess::NormalExit && run.exitCode == kNamespaceSetupFailed)
        QSKIP(qPrintable("cannot bind a resolv.conf in a private mount namespace: " + run.err));
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains("unanswered.invalid") && run.err.contains("no answer") &&
                 run.err.count('\n') == 1,
             qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
