#include "tst_check.h"

#include "check/checkoptions.h"
#include "check/optiontable.h"
#include "check/portprobe.h"
#include "common/credentialfile.h"

#include <sys/stat.h>
#include <unistd.h>

void TestCheck::initTestCase() {
    QVERIFY(dir.isValid());
}

void TestCheck::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expect");  // a field summary, or a part of the error

    QTest::newRow("defaults") << QStringList{} << true << "5 30 5,2 10,10 0 0";
    QTest::newRow("everything")
        << QStringList{"--media-seconds",   "2",   "--timeout=12", "--warning", "1.5,1%",
                       "--critical",        "3,4", "--ports",      "2",         "--port",
                       "h.example:3478/udp"}
        << true << "2 12 1.5,1 3,4 2 1";
    QTest::newRow("port with expectation")
        << QStringList{"--port", "[::1]:8080/tcp=closed"} << true << "5 30 5,2 10,10 0 1";
    QTest::newRow("unknown option hides its value")
        << QStringList{"--secret=TOPSECRET"} << false << "unknown option --secret (";
    QTest::newRow("warning above critical")
        << QStringList{"--warning", "20,2%"} << false << "must not be above";
    QTest::newRow("zero media seconds")
        << QStringList{"--media-seconds", "0"} << false << "--media-seconds";
    QTest::newRow("no value") << QStringList{"--timeout"} << false << "needs a value";
    QTest::newRow("unknown option last") << QStringList{"--bogus"} << false << "unknown option";
    QTest::newRow("plan 3") << QStringList{"--ports", "3"} << false << "--ports";
    QTest::newRow("host as option") << QStringList{"--port", "-x:80/tcp"} << false << "--port";
    QTest::newRow("port out of range") << QStringList{"--port", "h:70000/tcp"} << false << "--port";
    QTest::newRow("port given twice")
        << QStringList{"--port", "h:80/tcp", "-q", "--port=h:81/udp", "--timeout", "10"} << true
        << "5 10 5,2 10,10 0 2";
    QTest::newRow("last of a repeated option counts")
        << QStringList{"--timeout", "9", "--timeout=11"} << true << "5 11 5,2 10,10 0 0";
    QTest::newRow("switch with a value")
        << QStringList{"--quiet=TOPSECRET"} << false << "--quiet takes no value";
    QTest::newRow("stray argument") << QStringList{"extra"} << false << "unknown option extra";
    QTest::newRow("single-dash word")
        << QStringList{"-server", "h:1"} << false << "unknown option -s";
    QTest::newRow("json to standard output")
        << QStringList{"--json", "-"} << true << "5 30 5,2 10,10 0 0";
    QTest::newRow("no-ports with port")
        << QStringList{"--no-ports", "--port", "h:80/tcp"} << false << "cannot be combined";
    QTest::newRow("timeout too short for the media")
        << QStringList{"--timeout", "12", "--media-seconds", "10"} << false
        << "--timeout 12 is too short for --media-seconds 10: the steps need the media seconds "
           "plus at least 3 s to set up the call; use --timeout 17 or more";
    QTest::newRow("shortest timeout for the media")
        << QStringList{"--timeout", "17", "--media-seconds", "10"} << true << "10 17 5,2 10,10 0 0";
    QTest::newRow("labels") << QStringList{"--label", "vantage=fra1", "--label=team=a b"} << true
                            << "5 30 5,2 10,10 0 0";
    QTest::newRow("label given twice")
        << QStringList{"--label", "vantage=a", "--label", "vantage=b"} << false
        << "--label vantage is given twice";
    QTest::newRow("label of the check's own")
        << QStringList{"--label", "server=x"} << false << "--label";
    QTest::newRow("label name not a name") << QStringList{"--label", "1x=y"} << false << "--label";
    QTest::newRow("label without value") << QStringList{"--label", "x="} << false << "--label";
    QTest::newRow("short options")
        << QStringList{"-H", "h:1", "-t", "20", "-w", "2,1%", "-c=4,3%", "--timeout", "21"} << true
        << "5 21 2,1 4,3 0 0";
    QTest::newRow("frame rate and jitter ranges")
        << QStringList{"--fps-warning", "25:", "--fps-critical=@0:10", "--jitter-warning", "30"}
        << true << "5 30 5,2 10,10 0 0";
    QTest::newRow("range not a range")
        << QStringList{"--fps-warning", "10:5"} << false << "invalid value for --fps-warning";
    QTest::newRow("short option without value") << QStringList{"-w"} << false << "-w needs a value";
    QTest::newRow("exporter mode")
        << QStringList{"--web.listen-address=:9925", "--config.file=e.yml"} << true
        << "5 30 5,2 10,10 0 0";
    const QString udp = "turn:t.example:3478?transport=udp";
    QTest::newRow("relay only")
        << QStringList{"--turn",       udp,      "--turn-credential-file", "t",
                       "--relay-only", "--stun", "stun:t.example"}
        << true << "5 30 5,2 10,10 0 0 turn=1 relay-only stun";
    QTest::newRow("each relay, three calls") << QStringList{"--turn",
                                                            udp,
                                                            "--turn=turn:t.example?transport=tcp",
                                                            "--turn",
                                                            "turns:t.example:443",
                                                            "--turn-credential-file=t",
                                                            "--each-relay",
                                                            "--timeout",
                                                            "27",
                                                            "--media-seconds",
                                                            "2"}
                                             << true << "2 27 5,2 10,10 0 0 turn=3 each";
    QTest::newRow("each relay, time too short for three calls")
        << QStringList{"--turn",
                       udp,
                       "--turn",
                       udp,
                       "--turn",
                       udp,
                       "--turn-credential-file=t",
                       "--each-relay",
                       "--timeout",
                       "20"}
        << false
        << "--timeout 20 is too short for --media-seconds 5 for each of 3 relay calls: the "
           "steps need the media seconds plus at least 3 s to set up the call; use --timeout "
           "30 or more";
    QTest::newRow("relay only without TURN")
        << QStringList{"--relay-only"} << false << "--relay-only needs a TURN server";
    QTest::newRow("each relay without TURN") << QStringList{"--each-relay", "--stun", "stun:s:1"}
                                             << false << "--each-relay needs a TURN server";
    QTest::newRow("TURN without a login")
        << QStringList{"--turn", udp} << false << "a TURN server needs a login";
    QTest::newRow("login without TURN")
        << QStringList{"--turn-credential-file", "t"} << false << "but no TURN server";
    QTest::newRow("TURN URL with a login in it")
        << QStringList{"--turn", "turn:me:TOPSECRET@t.example", "--turn-credential-file", "t"}
        << false << "must not contain a user name or password";
    QTest::newRow("TURN URL of another scheme")
        << QStringList{"--turn", "http://t.example/", "--turn-credential-file", "t"} << false
        << "--turn: ";
    QTest::newRow("STUN URL given as TURN")
        << QStringList{"--turn", "stun:t.example", "--turn-credential-file", "t"} << false
        << "--turn takes turn: or turns: URLs";
    QTest::newRow("TURN URL given as STUN")
        << QStringList{"--stun", udp} << false << "--stun takes a stun: URL";
    QTest::newRow("room grace") << QStringList{"--room-grace", "0"} << true
                                << "5 30 5,2 10,10 0 0 grace=0";
    QTest::newRow("negative room grace")
        << QStringList{"--room-grace", "-5"} << false << "invalid value for --room-grace";
    QTest::newRow("room grace not a number")
        << QStringList{"--room-grace", "10m"} << false << "invalid value for --room-grace";
    QTest::newRow("exporter with a relay switch")
        << QStringList{"--web.listen-address=:9925", "--config.file=e.yml", "--relay-only"} << false
        << "--relay-only does not apply to the exporter";
    QTest::newRow("exporter without configuration")
        << QStringList{"--web.listen-address=:9925"} << false << "go together";
    QTest::newRow("exporter with a check's option")
        << QStringList{"--web.listen-address=:9925", "--config.file=e.yml", "--server", "h:1"}
        << false << "--server does not apply to the exporter";
}

// Every option is described, in the help text and to the parser, from the one table: each name
// is told in the help, and each short name reaches its option.
void TestCheck::helpNamesEveryOption() {
    const QString help = OptionTable::helpText();
    QSet<QString> names;
    for (const CheckOption& option : OptionTable::all()) {
        QVERIFY2(!names.contains(option.name), option.name);
        names.insert(option.name);
        QVERIFY2(help.contains(OptionTable::dashed(option.name)), option.name);
        if (option.shortName) {
            QVERIFY2(help.contains(QString("-%1, --%2").arg(option.shortName, option.name)),
                     option.name);
            QCOMPARE(OptionTable::find(option.shortName), &option);
        }
        QVERIFY2(option.help && *option.help, option.name);
    }
    for (const QString& line : help.split('\n'))
        QVERIFY2(line.size() <= 90, qPrintable(line));
}

void TestCheck::options() {
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, expect);
    CheckOptions options;
    QString error;
    QCOMPARE(options.parse(QStringList{"duz-check"} + args, error), ok);
    if (!ok) {
        QVERIFY2(error.contains(expect), qPrintable(error));
        QVERIFY(!error.contains("TOPSECRET"));
        return;
    }
    const Thresholds& t = options.thresholds;
    const QString summary =
        QString("%1 %2 %3,%4 %5,%6 %7 %8")
            .arg(options.mediaSeconds)
            .arg(options.timeoutSeconds)
            .arg(t.firstFrameWarningSeconds)
            .arg(t.lossWarningPercent)
            .arg(t.firstFrameCriticalSeconds)
            .arg(t.lossCriticalPercent)
            .arg(options.plan)
            .arg(options.ports.size()) +
        (options.turnServers.empty() ? QString()
                                     : QString(" turn=%1").arg(options.turnServers.size())) +
        (options.relayOnly ? " relay-only" : "") + (options.eachRelay ? " each" : "") +
        (options.stun ? " stun" : "") +
        (options.roomGraceSeconds >= 0 ? QString(" grace=%1").arg(options.roomGraceSeconds)
                                       : QString());
    QCOMPARE(summary, expect);
}

void TestCheck::credentialFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");       // with S_IFIFO: a named pipe instead of a file
    QTest::addColumn<QString>("error");  // empty: accepted

    QTest::newRow("owner only") << QByteArray("ops.AK1.SECRETKEY\n") << 0600 << "";
    QTest::newRow("read-only, no line end") << QByteArray("ops.AK1.SECRETKEY") << 0400 << "";
    QTest::newRow("dotted name") << QByteArray("ops.team.AK1.SECRETKEY\n") << 0600 << "";
    QTest::newRow("group may read") << QByteArray("ops.AK1.SECRETKEY\n") << 0640 << "too open";
    QTest::newRow("others may read") << QByteArray("ops.AK1.SECRETKEY\n") << 0604 << "too open";
    QTest::newRow("two lines") << QByteArray("ops.AK1.SECRETKEY\nx.y.z\n") << 0600
                               << "exactly one line";
    QTest::newRow("two parts") << QByteArray("AK1.SECRETKEY\n") << 0600 << "exactly one line";
    QTest::newRow("empty key") << QByteArray("ops.AK1.\n") << 0600 << "exactly one line";
    // Nobody writes to it: opening must not wait for a writer.
    QTest::newRow("named pipe") << QByteArray() << int(S_IFIFO | 0600) << "not a regular file";
}

void TestCheck::credentialFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, error);
    const QString path = dir.filePath(QString("key-%1").arg(QTest::currentDataTag()));
    if (mode & S_IFIFO) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), mode_t(mode & 07777)), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
    }
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode & 07777)), 0);
    Credential credential;
    QString reason;
    const bool ok = CredentialFile::read(path, credential, reason);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(credential.accessKey, QString("AK1"));
        QCOMPARE(credential.secretKey, QString("SECRETKEY"));
    } else {
        QVERIFY2(reason.contains(error), qPrintable(reason));
        QVERIFY(!reason.contains("SECRETKEY"));
    }
}

// Access lists as setfacl makes them on a real file: what systemd's LoadCredential= gives a
// service (0400 and a read entry for the service's user) passes; any other reader is refused.
// "me" stands for the user running the test, "other" for anyone else.
void TestCheck::credentialFileAccessList_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("error");  // empty: accepted

    QTest::newRow("read entry for me") << "u:ME:r"
                                       << "";
    QTest::newRow("another user's entry masked out") << "u:ME:r,u:OTHER:r,m::---"
                                                     << "";
    QTest::newRow("read entry for another user") << "u:OTHER:r"
                                                 << "lets user OTHER";
    QTest::newRow("write entry for another user") << "u:OTHER:w"
                                                  << "lets user OTHER";
    QTest::newRow("entry for a group") << "u:ME:r,g:OTHER:r"
                                       << "lets group OTHER";
    QTest::newRow("owning group readable") << "u:ME:r,g::r"
                                           << "its group may use it";
    QTest::newRow("others readable") << "u:ME:r,o::r"
                                     << "others may use it";
}

void TestCheck::credentialFileAccessList() {
    QFETCH(QString, entries);
    QFETCH(QString, error);
    const QString me = QString::number(::geteuid());
    const QString other = QString::number(::geteuid() + 1);
    entries.replace("ME", me).replace("OTHER", other);
    error.replace("OTHER", other);
    const QString path = dir.filePath(QString("acl-%1").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ops.AK1.SECRETKEY\n");
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0400), 0);
    QProcess setfacl;
    setfacl.start("setfacl", {"-m", entries, path});
    QVERIFY2(setfacl.waitForFinished() && setfacl.exitCode() == 0,
             setfacl.readAllStandardError().constData());
    Credential credential;
    QString reason;
    const bool ok = CredentialFile::read(path, credential, reason);
    QVERIFY2(ok == error.isEmpty(), qPrintable(reason));
    if (!ok)
        QVERIFY2(reason.contains(error), qPrintable(reason));
}

// A plan with relay URLs probes the relay's ports on the relay's host besides the plan's own
// rows on the server's; STUN URLs add nothing.
void TestCheck::planTargetsTakeTheRelayPorts() {
    const QVector<PortTarget> bare = PortProbe::planTargets(1, "conf.test", {});
    QVERIFY(!bare.isEmpty());
    const QVector<PortTarget> targets = PortProbe::planTargets(
        1, "conf.test", {"stun:stun.test:3478", "turns:relay.test:443", "turn:relay.test"});
    for (int i = 0; i < bare.size(); ++i) {
        QCOMPARE(targets[i].host, QString("conf.test"));
        QCOMPARE(targets[i].port, bare[i].port);
    }
    QStringList relay;
    for (const PortTarget& target : targets.mid(bare.size()))
        relay << QString("%1 %2:%3/%4")
                     .arg(target.source, target.host)
                     .arg(target.port)
                     .arg(target.udp ? "udp" : "tcp");
    QCOMPARE(relay, QStringList({"plan 1 relay.test:3478/udp", "plan 1 relay.test:3478/tcp",
                                 "plan 1 relay.test:5349/tcp", "plan 1 relay.test:443/tcp"}));
}

QTEST_GUILESS_MAIN(TestCheck)
