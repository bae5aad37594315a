#include <QtTest>

#include <QTcpServer>

#include "check/checkoptions.h"
#include "check/checkprocess.h"
#include "check/checkuser.h"
#include "check/conferencecheck.h"
#include "check/exporterconfig.h"
#include "check/jsonreport.h"
#include "check/optiontable.h"
#include "check/pluginoutput.h"
#include "check/portprobe.h"
#include "check/prometheusreport.h"
#include "check/thresholdrange.h"
#include "check/verdict.h"
#include "common/credentialfile.h"
#include "duzsdk.h"
#include "sdk/base/errorcodes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file readable and writable by its owner only, plus `extra`.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions extra = {}) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | extra);
}

}  // namespace

class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void options_data();
    void options();
    void credentialFile_data();
    void credentialFile();
    void credentialFileAccessList_data();
    void credentialFileAccessList();
    void planTargetsTakeTheRelayPorts();
    void resultCodes();
    void relayReports_data();
    void relayReports();
    void roomGrace_data();
    void roomGrace();
    void pathLabels_data();
    void pathLabels();
    void verdict_data();
    void verdict();
    void thresholdRanges_data();
    void thresholdRanges();
    void outputsKeepTheirSyntax();
    void detailLinesStayLines_data();
    void optionLikeServerHostNeverProbed_data();
    void optionLikeServerHostNeverProbed();
    void wholeRunPrintsOnlyItsOwnLines();
    void badSetupIsUnknownAndContactsNothing_data();
    void exporterConfig_data();
    void exporterConfig();
    void moduleRoundTrip_data();
    void moduleRoundTrip();
    void helpNamesEveryOption();
    void checkProcessOutcome_data();
    void checkProcessOutcome();
    void badSetupIsUnknownAndContactsNothing();
    void detailLinesStayLines();

private:
    QTemporaryDir dir;
};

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

void TestCheck::exporterConfig_data() {
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("expect");  // a part of the error; empty: accepted

    const QByteArray module = "modules:\n  m:\n    credential_file: key\n    targets: [\"h:1\"]\n";
    QTest::newRow("smallest") << module << QString();
    QTest::newRow("everything")
        << module +
               "    media_seconds: 2\n    timeout: 12\n    ports: [\"h:80/tcp\", "
               "\"h:3478/udp=open\"]\n    warning: \"4,1%\"\n    critical: \"8,5%\"\n"
               "    labels: {vantage: fra1}\n    fps_warning: \"20:\"\nmax_concurrent_checks: 2\n"
        << QString();
    QTest::newRow("not YAML") << QByteArray("modules: [\n") << "is not valid YAML";
    QTest::newRow("no modules") << QByteArray("max_concurrent_checks: 1\n") << "no modules:";
    QTest::newRow("unknown top key") << module + "listen: x\n"
                                     << "unknown key listen";
    QTest::newRow("unknown module key") << module + "    server: x\n"
                                        << "unknown key server";
    QTest::newRow("no targets") << QByteArray("modules:\n  m:\n    credential_file: key\n")
                                << "needs credential_file";
    QTest::newRow("timeout too short") << module + "    media_seconds: 10\n    timeout: 12\n"
                                       << "timeout 12 is too short";
    QTest::newRow("port as option") << module + "    ports: [\"-x:80/tcp\"]\n"
                                    << "key ports";
    QTest::newRow("plan 3") << module + "    ports: 3\n"
                            << "key ports";
    QTest::newRow("warning above critical") << module + "    warning: \"20,1%\"\n"
                                            << "warning must not be above critical";
    QTest::newRow("bad range") << module + "    jitter_critical: \"9:1\"\n"
                               << "key jitter_critical";
    QTest::newRow("reserved label") << module + "    labels: {server: x}\n"
                                    << "key labels";
    QTest::newRow("no check at all") << QByteArray("max_concurrent_checks: 0\n" + module)
                                     << "max_concurrent_checks must be 1 to 64";
    const QByteArray relay = module +
                             "    turn: [\"turn:t:3478?transport=udp\", \"turns:t:5349\"]\n"
                             "    turn_credential_file: turn\n";
    QTest::newRow("relay") << relay +
                                  "    relay_only: yes\n    stun: stun:t\n"
                                  "    room_grace_seconds: 0\n"
                           << QString();
    QTest::newRow("each relay") << relay + "    each_relay: true\n    timeout: 40\n" << QString();
    QTest::newRow("each relay, too little time")
        << relay + "    each_relay: true\n    timeout: 14\n"
        << "timeout 14 is too short for media_seconds 5 with 2 relay calls";
    QTest::newRow("relay only without TURN") << module + "    relay_only: true\n"
                                             << "module m: relay_only needs a TURN server (turn)";
    QTest::newRow("TURN without a login") << module + "    turn: turn:t\n"
                                          << "give turn_credential_file";
    QTest::newRow("bad TURN URL") << module +
                                         "    turn: [\"turn:t:0\"]\n"
                                         "    turn_credential_file: turn\n"
                                  << "module m: turn: the port";
    QTest::newRow("relay only not a switch") << relay + "    relay_only: sometimes\n"
                                             << "key relay_only";
    QTest::newRow("negative room grace") << module + "    room_grace_seconds: -1\n"
                                         << "key room_grace_seconds";
    QTest::newRow("targets not a list") << QByteArray(
                                               "modules:\n  m:\n    credential_file: k\n"
                                               "    targets: {a: b}\n")
                                        << "key targets";
}

// The exporter's file is checked as the command line is: every mistake named, nothing half used.
void TestCheck::exporterConfig() {
    QFETCH(QByteArray, yaml);
    QFETCH(QString, expect);
    const QString path = dir.filePath("exporter.yml");
    QVERIFY(writeFile(path, yaml));
    ExporterConfig config;
    QString error;
    QCOMPARE(config.load(path, error), expect.isEmpty());
    if (!expect.isEmpty()) {
        QVERIFY2(error.contains(expect), qPrintable(error));
        return;
    }
    const ExporterModule& m = config.modules.value("m");
    QCOMPARE(m.options.credentialFile, dir.filePath("key"));
    QCOMPARE(m.targets, QStringList{"h:1"});
    const QString argv = CheckProcess::arguments(m, "h:1", 12, "/p").join(' ');
    if (QTest::currentDataTag() == QByteArray("everything")) {
        QCOMPARE(config.maxConcurrentChecks, 2);
        QCOMPARE(m.options.ports.size(), 2);
        QCOMPARE(m.options.labels.value(0).second, QString("fra1"));
        QCOMPARE(argv, QString("--server=h:1 --credential-file=%1 --media-seconds=2 --timeout=12 "
                               "--warning=4,1% --critical=8,5% --fps-warning=20: "
                               "--port=h:80/tcp=open --port=h:3478/udp=open --label=vantage=fra1 "
                               "--prometheus=/p --quiet")
                           .arg(dir.filePath("key")));
    }
    if (QTest::currentDataTag() == QByteArray("relay"))
        QVERIFY2(argv.contains(QString("--turn=turn:t:3478?transport=udp --turn=turns:t:5349 "
                                       "--turn-credential-file=%1 --stun=stun:t:3478 --relay-only "
                                       "--room-grace=0")
                                   .arg(dir.filePath("turn"))),
                 qPrintable(argv));
}

// Every module setting reaches the check run for it: a YAML key read into a module, written on
// the child's command line and parsed there gives the same settings. A row per key; a key of the
// option table without a row fails, so a new option cannot miss its way to the child.
void TestCheck::moduleRoundTrip_data() {
    QTest::addColumn<QByteArray>("setting");  // the module's line(s)
    QTest::addColumn<QString>("argument");    // on the child's command line (credential: %1)
    const QList<QPair<const char*, QPair<QByteArray, QString>>> rows{
        {"credential_file", {"credential_file: key", "--credential-file=%1/key"}},
        {"media_seconds", {"media_seconds: 2", "--media-seconds=2"}},
        {"timeout", {"timeout: 40", "--timeout=12"}},  // the exporter's share decides
        {"warning", {"warning: \"4,1%\"", "--warning=4,1%"}},
        {"critical", {"critical: \"8.5,5%\"", "--critical=8.5,5%"}},
        {"fps_warning", {"fps_warning: \"20:\"", "--fps-warning=20:"}},
        {"fps_critical", {"fps_critical: \"@0:10\"", "--fps-critical=@0:10"}},
        {"jitter_warning", {"jitter_warning: 30", "--jitter-warning=30"}},
        {"jitter_critical", {"jitter_critical: \"~:90\"", "--jitter-critical=~:90"}},
        {"ports", {"ports: 2", "--ports=2"}},
        {"ports (list)",
         {"ports: [\"h:80/tcp\", \"[::1]:3478/udp=filtered\"]",
          "--port=h:80/tcp=open --port=[::1]:3478/udp=filtered"}},
        {"labels", {"labels: {vantage: fra1, team: a b}", "--label=vantage=fra1 --label=team=a b"}},
        {"turn",
         {"turn: [\"turn:t:3478?transport=tcp\", \"turns:t\"]\n    turn_credential_file: turn",
          "--turn=turn:t:3478?transport=tcp --turn=turns:t:5349"}},
        {"turn_credential_file",
         {"turn: turn:t\n    turn_credential_file: turn", "--turn-credential-file=%1/turn"}},
        {"stun", {"stun: stun:s", "--stun=stun:s:3478"}},
        {"relay_only",
         {"relay_only: true\n    turn: turn:t\n    turn_credential_file: turn", "--relay-only"}},
        {"each_relay",
         {"each_relay: yes\n    turn: turn:t\n    turn_credential_file: turn\n    timeout: 40",
          "--each-relay"}},
        {"room_grace_seconds", {"room_grace_seconds: 0", "--room-grace=0"}},
    };
    QSet<QString> covered;
    for (const auto& row : rows) {
        QTest::newRow(row.first) << row.second.first << row.second.second;
        covered.insert(QString(row.first).section(' ', 0, 0));
    }
    for (const CheckOption& option : OptionTable::all())
        if (option.yamlKey && !covered.contains(option.yamlKey))
            QFAIL(qPrintable(QString("no round trip for the module key %1").arg(option.yamlKey)));
}

void TestCheck::moduleRoundTrip() {
    QFETCH(QByteArray, setting);
    QFETCH(QString, argument);
    const QString path = dir.filePath("roundtrip.yml");
    QVERIFY(writeFile(path, "modules:\n  m:\n    targets: [\"h:1\"]\n    " + setting +
                                (setting.startsWith("credential_file")
                                     ? QByteArray()
                                     : QByteArray("\n    credential_file: key")) +
                                "\n"));
    ExporterConfig config;
    QString error;
    QVERIFY2(config.load(path, error), qPrintable(error));
    const QStringList argv = CheckProcess::arguments(config.modules.value("m"), "h:1", 12, "/p");
    QVERIFY2(argv.join(' ').contains(argument.arg(dir.path())), qPrintable(argv.join(' ')));
    CheckOptions parsed;
    QVERIFY2(parsed.parse(QStringList{"duz-check"} + argv, error), qPrintable(error));
    QCOMPARE(OptionTable::arguments(parsed), argv);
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

namespace {

CheckReport passingReport() {
    CheckReport report;
    report.server = "127.0.0.1:8080";
    report.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    StepResult connect;
    connect.name = "connect";
    connect.title = "connect and authenticate";
    connect.state = StepResult::State::Ok;
    connect.startMs = 0;
    connect.endMs = 40;
    report.steps = {connect};
    for (const char* direction : {"1to2", "2to1"}) {
        DirectionFigures d;
        d.direction = direction;
        d.firstFrameSeconds = 0.4;
        d.sampled = true;
        d.spanSeconds = 2;
        d.framesDecoded = 60;
        d.framesPerSecond = 30;
        d.bitrateKbps = 900;
        d.packetsReceived = 300;
        d.audioPackets = 100;
        d.frameSamples = 10;
        d.comparedSamples = 9;
        report.media.push_back(d);
    }
    return report;
}

}  // namespace

// The result-code table is where messages, reason labels and relay reasons come from: a code
// listed twice, a label that is no Prometheus label value, a message missing, or a tag shared
// by codes of unrelated causes would make the reports say the wrong thing.
void TestCheck::resultCodes() {
    // The causes the manual names as one reason label each.
    const QMap<QString, QList<int>> families{
        {"bad_address",
         {ErrorCodes::AddressEmpty, ErrorCodes::AddressScheme, ErrorCodes::AddressInvalid,
          ErrorCodes::AddressPort}},
        {"tls",
         {ErrorCodes::TlsUntrusted, ErrorCodes::TlsHostMismatch, ErrorCodes::TlsExpired,
          ErrorCodes::TlsFailed}},
        {"no_answer", {ErrorCodes::Timeout, ErrorCodes::NoFinalAnswer}},
        {"protocol_error", {ErrorCodes::ProtocolError, ErrorCodes::MessageTooLarge}}};
    QMap<QString, QList<int>> byTag;
    QSet<int> codes;
    QSet<QString> relayLabels;
    const QRegularExpression label("^[a-z][a-z0-9_]*$");
    for (const ErrorCodes::Entry& e : ErrorCodes::entries()) {
        QVERIFY2(!codes.contains(e.code), qPrintable(QString::number(e.code)));
        codes.insert(e.code);
        const QString tag = QString::fromLatin1(e.tag);
        QVERIFY2(label.match(tag).hasMatch(), e.tag);
        byTag[tag] << e.code;
        QVERIFY(e.message && *e.message);
        // The SDK explains a code with the table's message.
        QCOMPARE(brix::duz::IVEDOdivir::getErrorMessage(e.code), std::string(e.message));
        QCOMPARE(ErrorCodes::tag(e.code), std::string(e.tag));
        if (e.relayReason) {
            const QString relay = QString::fromStdString(ErrorCodes::relayLabel(e.code));
            QVERIFY2(label.match(relay).hasMatch() && !relayLabels.contains(relay), e.relayReason);
            relayLabels.insert(relay);
            QVERIFY2(tag.startsWith("relay_"), e.tag);
        }
    }
    for (auto it = byTag.constBegin(); it != byTag.constEnd(); ++it)
        if (it.value().size() > 1)
            QCOMPARE(it.value(), families.value(it.key()));
    QCOMPARE(relayLabels.size(), 4);
    // A code of no entry is still told apart.
    QCOMPARE(ErrorCodes::tag(999), std::string("error_999"));
    QCOMPARE(ErrorCodes::relayReason(ErrorCodes::ServerError), std::string());
}

namespace {

// A report as the check fills it: "TRANSPORT=CODE" per relay call (0: passed) with --each-relay,
// or "-=CODE" for one call; every leg's path is relay-TRANSPORT when the call passed.
CheckReport relayFixture(const QString& calls) {
    CheckReport report;
    report.server = QStringLiteral("h:1");
    report.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const auto media = [](const QString& path) {
        QVector<DirectionFigures> both(2);
        both[0].direction = QStringLiteral("1to2");
        both[1].direction = QStringLiteral("2to1");
        for (DirectionFigures& d : both) {
            d.sampled = !path.isEmpty();
            d.firstFrameSeconds = 0.2;
            d.framesDecoded = 60;
            d.framesPerSecond = 30;
            d.audioPackets = 100;
            d.sendPath = d.receivePath = path;
        }
        return both;
    };
    for (const QString& call : calls.split(QLatin1Char(','))) {
        const QString transport = call.section(QLatin1Char('='), 0, 0);
        const int code = call.section(QLatin1Char('='), 1).toInt();
        const QString path = code == 0 ? QStringLiteral("relay-") + transport : QString();
        if (transport == QLatin1String("-")) {
            report.media = media(code == 0 ? QStringLiteral("relay-tcp") : QString());
            report.relayCode = ErrorCodes::relayReason(code).empty() ? 0 : code;
            continue;
        }
        CallResult relay;
        relay.transport = transport;
        relay.url = transport == QLatin1String("tls")
                        ? QStringLiteral("turns:t:5349?transport=tcp")
                        : QStringLiteral("turn:t:3478?transport=") + transport;
        relay.status =
            code == 0 ? CheckStatus::Ok : (code < 0 ? CheckStatus::Unknown : CheckStatus::Critical);
        relay.relayCode = ErrorCodes::relayReason(code).empty() ? 0 : code;
        relay.failureReason = code == 0 ? QString() : QStringLiteral("publish_user1_failed");
        relay.summary = code == 0 ? QStringLiteral("video and audio flow both ways")
                                  : (code < 0 ? QStringLiteral("not run: no time was left")
                                              : QStringLiteral("user 1 could not publish"));
        relay.media = media(path);
        report.relays.push_back(relay);
    }
    return report;
}

}  // namespace

void TestCheck::relayReports_data() {
    const auto code = [](ErrorCodes::Code c) { return QString::number(c); };
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");        // a part of the status line
    QTest::addColumn<QStringList>("series");  // lines of the Prometheus text
    QTest::addColumn<QString>("json");        // the relay reason in the JSON report ("-": none)

    const QString tls = QStringLiteral("relay=\"turns:t:5349?transport=tcp\",transport=\"tls\"");
    const QString udp = QStringLiteral("relay=\"turn:t:3478?transport=udp\",transport=\"udp\"");
    QTest::newRow("one relay-only call") << "-=0" << 0 << ", path relay-tcp, first frame"
                                         << QStringList{
                                                "duz_check_media_path_info{server=\"h:1\","
                                                "direction=\"1to2\",side=\"send\",path=\"relay-"
                                                "tcp\"} 1",
                                                "duz_check_media_path_info{server=\"h:1\","
                                                "direction=\"2to1\",side=\"receive\",path=\"relay-"
                                                "tcp\"} 1"}
                                         << "-";
    QTest::newRow("one relay-only call, relay unreachable")
        << "-=" + code(ErrorCodes::TurnUnreachable) << 2
        << "DUZ CRITICAL - relay failed (unreachable): user 1 could not publish" << QStringList{}
        << "unreachable";
    QTest::newRow("each relay, all through")
        << "udp=0,tcp=0,tls=0" << 0 << "h:1: TURN UDP ok, TCP ok, TLS ok"
        << QStringList{"duz_check_relay_success{server=\"h:1\"," + tls + "} 1",
                       "duz_check_media_path_info{server=\"h:1\"," + udp +
                           ",direction=\"2to1\",side=\"receive\",path=\"relay-udp\"} 1",
                       "duz_check_first_frame_seconds{server=\"h:1\"," + tls +
                           ",direction=\"1to2\"} 0.2"}
        << "-";
    QTest::newRow("login refused")
        << "udp=0,tcp=0,tls=" + code(ErrorCodes::TurnLoginRefused) << 2
        << "TURN UDP ok, TCP ok, TLS failed (credentials: user 1 could not publish)"
        << QStringList{"duz_check_relay_success{server=\"h:1\"," + tls + "} 0",
                       "duz_check_relay_failure_info{server=\"h:1\"," + tls +
                           ",reason=\"credentials\"} 1",
                       "duz_check_failure_info{server=\"h:1\",reason=\"relay_credentials\"} 1"}
        << "credentials";
    QTest::newRow("relay unreachable")
        << "udp=" + code(ErrorCodes::TurnUnreachable) + ",tls=0" << 2
        << "TURN UDP failed (unreachable"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"unreachable\"} 1"}
        << "unreachable";
    QTest::newRow("relay ports blocked")
        << "udp=" + code(ErrorCodes::RelayNoMedia) << 2 << "TURN UDP failed (relay ports blocked"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"relay_ports_blocked\"} 1"}
        << "relay ports blocked";
    QTest::newRow("no relay candidate, cause unknown")
        << "udp=" + code(ErrorCodes::NoRelayCandidate) << 2 << "TURN UDP failed (no relay candidate"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"no_relay_candidate\"} 1"}
        << "no relay candidate";
    QTest::newRow("failure of another kind")
        << "udp=" + code(ErrorCodes::ServerError) << 2
        << "TURN UDP failed (user 1 could not publish)"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"publish_user1_failed\"} 1"}
        << "-";
    QTest::newRow("a relay not run for lack of time")
        << "udp=0,tls=-1" << 2 << "TURN UDP ok, TLS failed (not run: no time was left)"
        << QStringList{"duz_check_relay_success{server=\"h:1\"," + udp + "} 1"} << "-";
    QTest::newRow("two relays of one transport named by URL")
        << "udp=0,udp=" + code(ErrorCodes::TurnUnreachable) << 2
        << "TURN turn:t:3478?transport=udp ok, turn:t:3478?transport=udp failed (unreachable"
        << QStringList{} << "unreachable";
}

// What a relay call came to, in the status line, the Prometheus text and the JSON report.
void TestCheck::relayReports() {
    QFETCH(QString, calls);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QStringList, series);
    QFETCH(QString, json);
    CheckReport report = relayFixture(calls);
    if (report.relays.isEmpty())
        Verdict::decide(
            report, report.media.first().sampled ? QString() : QString("user 1 could not publish"));
    else
        Verdict::decideRelays(report, QString());
    QCOMPARE(int(report.status), status);
    const QString first = PluginOutput::statusLine(report);
    QVERIFY2(first.contains(line), qPrintable(first));
    const QString prometheus = QString::fromUtf8(PrometheusReport::text(report));
    for (const QString& one : series)
        QVERIFY2(prometheus.contains(one + QLatin1Char('\n')), qPrintable(prometheus));
    // A family's series stand together: its HELP line comes once.
    QStringList help = prometheus.split(QLatin1Char('\n')).filter(QRegularExpression("^# HELP "));
    const int families = help.size();
    help.removeDuplicates();
    QCOMPARE(help.size(), families);
    // Nothing is known of a relay whose call did not run: no series claims it failed.
    for (const CallResult& call : report.relays)
        if (call.status == CheckStatus::Unknown)
            QVERIFY2(!prometheus.contains("relay=\"" + call.url + "\",transport=\"" +
                                          call.transport + "\"} "),
                     qPrintable(prometheus));
    const QJsonObject document = QJsonDocument::fromJson(JsonReport::document(report)).object();
    QStringList reasons;
    const QJsonArray relays = document.value("relays").toArray();
    for (const QJsonValue relay : relays)
        if (!relay.toObject().value("reason").isNull())
            reasons << relay.toObject().value("reason").toString();
    if (!document.value("relay_reason").isNull())
        reasons << document.value("relay_reason").toString();
    QCOMPARE(reasons.isEmpty() ? QString("-") : reasons.last(), json);
    if (!report.relays.isEmpty())
        QCOMPARE(document.value("relays")
                     .toArray()
                     .first()
                     .toObject()
                     .value("media")
                     .toArray()
                     .first()
                     .toObject()
                     .value("send_path")
                     .toString(),
                 report.relays.first().passed() ? "relay-" + report.relays.first().transport
                                                : QString());
}

void TestCheck::roomGrace_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("environment");  // DUZ_CHECK_ROOM_GRACE_SECONDS; null: unset
    QTest::addColumn<int>("seconds");             // -1: refused
    QTest::newRow("default") << QStringList{} << QByteArray() << 600;
    QTest::newRow("option") << QStringList{"--room-grace", "30"} << QByteArray() << 30;
    QTest::newRow("environment") << QStringList{} << QByteArray("0") << 0;
    QTest::newRow("option before environment")
        << QStringList{"--room-grace=45"} << QByteArray("0") << 45;
    QTest::newRow("environment not a number") << QStringList{} << QByteArray("ten") << -1;
    QTest::newRow("environment negative") << QStringList{} << QByteArray("-1") << -1;
    QTest::newRow("bad environment, option given")
        << QStringList{"--room-grace", "5"} << QByteArray("ten") << 5;
}

// The grace period before an earlier check's room is removed: a bad value is refused, never read
// as "remove at once".
void TestCheck::roomGrace() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, environment);
    QFETCH(int, seconds);
    if (environment.isNull())
        qunsetenv("DUZ_CHECK_ROOM_GRACE_SECONDS");
    else
        qputenv("DUZ_CHECK_ROOM_GRACE_SECONDS", environment);
    CheckOptions options;
    QString error;
    QVERIFY2(options.parse(QStringList{"duz-check"} + args, error), qPrintable(error));
    qint64 grace = -1;
    const bool ok = options.roomGrace(grace, error);
    qunsetenv("DUZ_CHECK_ROOM_GRACE_SECONDS");
    QCOMPARE(ok, seconds >= 0);
    if (ok)
        QCOMPARE(grace, qint64(seconds));
    else
        QVERIFY2(error.contains("DUZ_CHECK_ROOM_GRACE_SECONDS must be"), qPrintable(error));
}

void TestCheck::pathLabels_data() {
    QTest::addColumn<QString>("description");  // as the SDK gives it
    QTest::addColumn<QString>("label");
    QTest::newRow("relay over UDP") << "relay (UDP)"
                                    << "relay-udp";
    QTest::newRow("relay over TCP") << "relay (TCP)"
                                    << "relay-tcp";
    QTest::newRow("relay over TLS") << "relay (TLS)"
                                    << "relay-tls";
    QTest::newRow("relay, transport not told") << "relay"
                                               << "relay";
    QTest::newRow("the other side's relay") << "remote relay"
                                            << "remote-relay";
    QTest::newRow("direct") << "direct path (host)"
                            << "direct";
    QTest::newRow("NAT mapping") << "NAT mapping (srflx)"
                                 << "srflx";
    QTest::newRow("peer-reflexive") << "peer-reflexive path (prflx)"
                                    << "prflx";
    QTest::newRow("not known") << "unknown"
                               << "unknown";
    QTest::newRow("anything else") << "relay (QUIC)\",x=\"1"
                                   << "unknown";
}

// The path label goes into Prometheus label values: only the short names, whatever is reported.
void TestCheck::pathLabels() {
    QFETCH(QString, description);
    QFETCH(QString, label);
    QCOMPARE(CheckUser::pathLabel(description), label);
}

void TestCheck::verdict_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");

    QTest::newRow("passing") << "" << 0 << "video and audio flow both ways";
    QTest::newRow("conference failed") << "failure" << 2 << "cannot connect";
    QTest::newRow("slow first frame")
        << "first=6" << 1 << "first frame from user 1 at user 2 took 6.00 s (warning above 5 s)";
    QTest::newRow("very slow first frame")
        << "first=11" << 2
        << "first frame from user 1 at user 2 took 11.00 s (critical above 10 s)";
    QTest::newRow("some loss")
        << "loss=3" << 1 << "video packet loss from user 1 at user 2 is 3.0 % (warning above 2 %)";
    QTest::newRow("heavy loss")
        << "loss=20" << 2
        << "video packet loss from user 1 at user 2 is 20.0 % (critical above 10 %)";
    QTest::newRow("black") << "black" << 2 << "is black";
    QTest::newRow("frozen") << "frozen" << 2 << "is frozen";
    QTest::newRow("no audio") << "noaudio" << 1 << "no audio packet";
    QTest::newRow("port differs") << "port" << 1 << "ports: h:8081/tcp is closed, expected open";
    QTest::newRow("port differs, told ok") << "port-ok" << 0 << "ports 0/1 as expected";
    QTest::newRow("worst first") << "loss=3,black" << 2
                                 << "the video from user 1 at user 2 is black";
    // Ranges in the plugin syntax for the frame rate and the jitter (ms).
    QTest::newRow("fps below a lower bound")
        << "fpsw=25:,fps=20" << 1
        << "frame rate from user 1 at user 2 is 20.0 fps (warning threshold 25:)";
    QTest::newRow("fps within its range")
        << "fpsw=25:,fpsc=10:,fps=26" << 0 << "video and audio flow both ways";
    QTest::newRow("fps below the critical bound")
        << "fpsw=25:,fpsc=10:,fps=5" << 2 << "critical threshold 10:";
    QTest::newRow("fps inside an alerting range")
        << "fpsc=@0:12,fps=12" << 2 << "critical threshold @0:12";
    QTest::newRow("jitter above") << "jitw=~:20,jit=25" << 1
                                  << "video jitter from user 1 at user 2 is 25.00 ms";
    QTest::newRow("jitter between") << "jitw=5:20,jit=4.5" << 1 << "warning threshold 5:20";
    QTest::newRow("jitter not reported is not judged")
        << "jitc=10,jit=-1" << 0 << "video and audio flow both ways";
}

void TestCheck::thresholdRanges_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("alertsFor");  // figures that alert; the others of -1 0 5 10 20 don't

    QTest::newRow("0 to 10") << "10" << true << "-1 20";
    QTest::newRow("10 and above") << "10:" << true << "-1 0 5";
    QTest::newRow("up to 10") << "~:10" << true << "20";
    QTest::newRow("between") << "5:10" << true << "-1 0 20";
    QTest::newRow("alert between") << "@5:10" << true << "5 10";
    QTest::newRow("negative start") << "-1:5" << true << "10 20";
    QTest::newRow("start above end") << "10:5" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("only @") << "@" << false << "";
    QTest::newRow("words") << "ten" << false << "";
    QTest::newRow("two colons") << "1:2:3" << false << "";
}

void TestCheck::thresholdRanges() {
    QFETCH(QString, range);
    QFETCH(bool, valid);
    QFETCH(QString, alertsFor);
    ThresholdRange r;
    QCOMPARE(ThresholdRange::parse(range, r), valid);
    if (!valid)
        return;
    QCOMPARE(r.text(), range);
    QStringList alerted;
    for (double value : {-1.0, 0.0, 5.0, 10.0, 20.0})
        if (r.alerts(value))
            alerted << QString::number(value);
    QCOMPARE(alerted.join(' '), alertsFor);
}

void TestCheck::verdict() {
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, summary);
    CheckReport report = passingReport();
    DirectionFigures& d = report.media[0];
    QString failure;
    for (const QString& c : change.split(',', Qt::SkipEmptyParts)) {
        if (c == "failure")
            failure = "cannot connect to 127.0.0.1:8080: nothing answers";
        else if (c.startsWith("first="))
            d.firstFrameSeconds = c.mid(6).toDouble();
        else if (c.startsWith("loss="))
            d.lossPercent = c.mid(5).toDouble();
        else if (c == "black")
            d.black = true;
        else if (c == "frozen")
            d.frozen = true;
        else if (c == "noaudio")
            d.audioPackets = 0;
        else if (c.startsWith("fps="))
            d.framesPerSecond = c.mid(4).toDouble();
        else if (c.startsWith("jit="))
            d.jitterMs = c.mid(4).toDouble();
        else if (c.startsWith("fpsw="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.fpsWarning));
        else if (c.startsWith("fpsc="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.fpsCritical));
        else if (c.startsWith("jitw="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.jitterWarningMs));
        else if (c.startsWith("jitc="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.jitterCriticalMs));
        else if (c.startsWith("port")) {
            PortResult p{"port", "h", 8081, "tcp", "open", "closed", false, 0.1};
            report.ports = {p};
            if (c == "port-ok")
                report.portMismatchStatus = CheckStatus::Ok;
        }
    }
    Verdict::decide(report, failure);
    QCOMPARE(int(report.status), status);
    QVERIFY2(report.summary.contains(summary), qPrintable(report.summary));
}

// What a server or a probe says lands in the status line, the JSON and the Prometheus labels:
// none of it may break their syntax.
void TestCheck::outputsKeepTheirSyntax() {
    CheckReport report = passingReport();
    PortResult p{"port", "h\"x\\y", 53, "udp", "open", "open|filtered", true, 0.1};
    report.ports = {p};
    Verdict::decide(report, "server said: a|b\nc");
    const QString line = PluginOutput::statusLine(report);
    QCOMPARE(line.count('|'), 1);
    QVERIFY(!line.contains('\n'));
    QVERIFY(line.startsWith("DUZ CRITICAL - server said: a/b c | 'time'=0s;;;0 'connect'=0.04s"));
    QVERIFY(line.contains("'loss_1to2'=0%;2;10;0;100"));
    QVERIFY(!PluginOutput::details(report).contains('|'));
    report.labels = {{"vantage", "fra\"1"}};
    const QByteArray prom = PrometheusReport::text(report);
    QVERIFY(prom.contains(
        "duz_check_port_state{server=\"127.0.0.1:8080\",vantage=\"fra\\\"1\",host=\"h\\\"x\\\\y\","
        "port=\"53\",protocol=\"udp\",source=\"port\",state=\"open|filtered\",expected=\"open\"} "
        "1\n"));
    QVERIFY(prom.contains("duz_check_success{server=\"127.0.0.1:8080\",vantage=\"fra\\\"1\"} 0\n"));
    QVERIFY(
        prom.contains("duz_check_failure_info{server=\"127.0.0.1:8080\",vantage=\"fra\\\"1\","
                      "reason=\"check_failed\"} 1\n"));
    // Every series names the server; each family's series follow its header.
    QStringList families;
    for (const QByteArray& series : prom.split('\n')) {
        if (series.isEmpty() || series.startsWith("# HELP"))
            continue;
        if (series.startsWith("# TYPE")) {
            families << QString::fromUtf8(series.split(' ')[2]);
            continue;
        }
        QVERIFY2(series.contains("{server=\"127.0.0.1:8080\","), series.constData());
        QVERIFY2(series.startsWith(families.last().toUtf8() + '{'), series.constData());
    }
    QCOMPARE(families.removeDuplicates(), 0);
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(JsonReport::document(report), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json.object().value("exit_code").toInt(), 2);
}

void TestCheck::detailLinesStayLines_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // how the text appears in its line
    const QString fake = QStringLiteral("x\nDUZ OK - fake | 'time'=1s");
    const QString fakeShown = QStringLiteral("x\\nDUZ OK - fake / 'time'=1s");
    QTest::newRow("server") << "server" << fake << fakeShown;
    QTest::newRow("step detail") << "detail" << fake
                                 << QStringLiteral("x DUZ OK - fake / 'time'=1s");
    QTest::newRow("port host") << "host" << fake << fakeShown;
    QTest::newRow("carriage return") << "server"
                                     << "a\rDUZ OK"
                                     << "a\\rDUZ OK";
    QTest::newRow("terminal escape") << "host"
                                     << "h\x1b[2Kx"
                                     << "h\\x1b[2Kx";
    QTest::newRow("line separator") << "server" << QString::fromUtf8("a\u2028b") << "a\\u2028b";
    QTest::newRow("next line") << "host" << QString::fromUtf8("a\u0085b") << "a\\x85b";
}

// Whatever a server address, a server's message or a host holds, each detail line stays one line
// that no monitoring system reads as a status or as performance data.
void TestCheck::detailLinesStayLines() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    CheckReport report = passingReport();
    const int lineCount = PluginOutput::details(report).split('\n').size() + 1;
    if (field == "server")
        report.server = text;
    if (field == "detail") {
        report.steps[0].state = StepResult::State::Failed;
        report.steps[0].detail = text;
    }
    PortResult port{"port", field == "host" ? text : "h", 80, "tcp", "open", "open", true, 0.1};
    report.ports = {port};

    const QStringList lines = PluginOutput::details(report).split('\n');
    QCOMPARE(lines.size(), lineCount);
    bool found = false;
    for (const QString& line : lines) {
        QVERIFY2(!line.startsWith("DUZ") && !line.contains('|'), qPrintable(line));
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x85 &&
                         c.unicode() != 0x2028,
                     qPrintable(line));
        found = found || line.contains(shown);
    }
    QVERIFY2(found, qPrintable(lines.join("\n")));
}

void TestCheck::optionLikeServerHostNeverProbed_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("host:port") << "-oN/tmp/x:8080";
    QTest::newRow("url") << "ws://-x:8080/";
    QTest::newRow("not an address at all") << "--script=x:8080";
}

// The server's host goes to the probe as an argument; one that reads as an option is refused
// with a clear status before any probe starts.
void TestCheck::optionLikeServerHostNeverProbed() {
    QFETCH(QString, server);
    QTemporaryDir runFolder;
    QVERIFY(runFolder.isValid());
    QVERIFY(QDir(runFolder.path()).mkpath("nmap"));
    const QString marker = runFolder.filePath("probe-ran");
    QVERIFY(writeFile(runFolder.filePath("nmap/nmap"),
                      QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 0\n").arg(marker).toUtf8(),
                      QFile::ExeOwner));
    const QString credential = runFolder.filePath("credential");
    QVERIFY(writeFile(credential, "monitor.ak.sk\n"));

    QProcess check;
    check.start(QStringLiteral(DUZ_CHECK_PROGRAM),
                {"--server", server, "--credential-file", credential, "--ports", "1",
                 "--run-folder", runFolder.path(), "--timeout", "5", "--media-seconds", "1"});
    QVERIFY(check.waitForFinished(20000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    QCOMPARE(check.exitCode(), 3);
    // Refused as an address the engine cannot use, or as a host the probe would misread.
    QVERIFY2(out.startsWith("DUZ UNKNOWN - ") &&
                 (out.contains("names no host, or one that starts with '-'") ||
                  out.contains("cannot be used")),
             qPrintable(out));
    QVERIFY(!QFile::exists(marker));
}

// A server address made to look like a second status line cannot add one, on standard output
// (read by Nagios) or in the progress on standard error.
void TestCheck::wholeRunPrintsOnlyItsOwnLines() {
    QTemporaryDir runFolder;
    QVERIFY(runFolder.isValid());
    const QString credential = runFolder.filePath("credential");
    QVERIFY(writeFile(credential, "monitor.ak.sk\n"));

    QProcess check;
    check.start(
        QStringLiteral(DUZ_CHECK_PROGRAM),
        {"--server", "x\nDUZ OK - fake | 'time'=1s\r\x1b[1A", "--credential-file", credential,
         "--no-ports", "--run-folder", runFolder.path(), "--timeout", "5", "--media-seconds", "1"});
    QVERIFY(check.waitForFinished(20000));
    const QStringList out =
        QString::fromUtf8(check.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QStringList err =
        QString::fromUtf8(check.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    // Such an address is refused before anything connects: one status line, nothing more.
    QCOMPARE(check.exitCode(), 3);
    QCOMPARE(out.size(), 1);
    QVERIFY2(out.first().startsWith("DUZ UNKNOWN - the server address x DUZ OK - fake / "
                                    "'time'=1s \\x1b[1A cannot be used"),
             qPrintable(out.first()));
    QCOMPARE(out.first().count('|'), 1);
    for (const QString& line : out.mid(1))
        QVERIFY2(!line.startsWith("DUZ") && !line.contains('|') && !line.contains('\r') &&
                     !line.contains(QChar(0x1b)),
                 qPrintable(line));
    for (const QString& line : err)
        QVERIFY2(
            line.startsWith("duz-check [") && !line.contains('\r') && !line.contains(QChar(0x1b)),
            qPrintable(line));
}

void TestCheck::badSetupIsUnknownAndContactsNothing_data() {
    QTest::addColumn<QStringList>("args");  // SERVER stands for a listener of the test's own
    QTest::addColumn<QString>("reason");

    QTest::newRow("timeout too short for the media")
        << QStringList{"--server", "SERVER", "--timeout", "12", "--media-seconds", "10"}
        << "--timeout 12 is too short for --media-seconds 10";
    QTest::newRow("address of another scheme")
        << QStringList{"--server", "http://SERVER/"} << "the server address http://127.0.0.1:";
    QTest::newRow("address without a port")
        << QStringList{"--server", "127.0.0.1"} << "the server address 127.0.0.1 cannot be used";
    QTest::newRow("port out of range") << QStringList{"--server", "127.0.0.1:70000"}
                                       << "the server address 127.0.0.1:70000 cannot be used";
    QTest::newRow("warning above critical")
        << QStringList{"--server", "SERVER", "--warning", "20,1%"} << "must not be above";
    QTest::newRow("label given twice")
        << QStringList{"--server", "SERVER", "--label", "a=1", "--label", "a=2"}
        << "--label a is given twice";
    QTest::newRow("relay only without TURN")
        << QStringList{"--server", "SERVER", "--relay-only"} << "--relay-only needs a TURN server";
    QTest::newRow("TURN without a login")
        << QStringList{"--server", "SERVER", "--turn", "turn:127.0.0.1:3478"}
        << "a TURN server needs a login";
    QTest::newRow("bad TURN URL") << QStringList{"--server",
                                                 "SERVER",
                                                 "--turn",
                                                 "turn:127.0.0.1:99999",
                                                 "--turn-credential-file",
                                                 "/nonexistent"}
                                  << "--turn: the port";
    QTest::newRow("TURN login file missing") << QStringList{"--server",
                                                            "SERVER",
                                                            "--turn",
                                                            "turn:127.0.0.1:3478",
                                                            "--turn-credential-file",
                                                            "RUN/none"}
                                             << "TURN credential file";
    QTest::newRow("TURN login file others may read") << QStringList{"--server",
                                                                    "SERVER",
                                                                    "--turn",
                                                                    "turn:127.0.0.1:3478",
                                                                    "--turn-credential-file",
                                                                    "RUN/open-turn"}
                                                     << "TURN credential file";
    QTest::newRow("TURN login file with half a login") << QStringList{"--server",
                                                                      "SERVER",
                                                                      "--turn",
                                                                      "turn:127.0.0.1:3478",
                                                                      "--turn-credential-file",
                                                                      "RUN/half-turn"}
                                                       << "must hold username=… and password=…";
    QTest::newRow("each relay with too little time") << QStringList{"--server",
                                                                    "SERVER",
                                                                    "--turn",
                                                                    "turn:127.0.0.1:3478",
                                                                    "--turn",
                                                                    "turns:127.0.0.1:5349",
                                                                    "--turn-credential-file",
                                                                    "RUN/turn",
                                                                    "--each-relay",
                                                                    "--timeout",
                                                                    "12"}
                                                     << "for each of 2 relay calls";
    QTest::newRow("room grace not a number")
        << QStringList{"--server", "SERVER", "--room-grace", "soon"}
        << "invalid value for --room-grace";
}

// A mistake of configuration is UNKNOWN, never a broken service, and is found before anything
// is contacted.
void TestCheck::badSetupIsUnknownAndContactsNothing() {
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    args.replaceInStrings(QStringLiteral("SERVER"), address);
    QTemporaryDir runFolder;
    QVERIFY(runFolder.isValid());
    args.replaceInStrings(QStringLiteral("RUN/"), runFolder.path() + QLatin1Char('/'));
    const QString credential = runFolder.filePath("credential");
    QVERIFY(writeFile(credential, "monitor.ak.sk\n"));
    QVERIFY(writeFile(runFolder.filePath("turn"), "static-auth-secret=TOPSECRET\n"));
    QVERIFY(writeFile(runFolder.filePath("open-turn"), "static-auth-secret=TOPSECRET\n",
                      QFile::ReadOther));
    QVERIFY(writeFile(runFolder.filePath("half-turn"), "username=me\n"));

    QProcess check;
    check.start(QStringLiteral(DUZ_CHECK_PROGRAM),
                args + QStringList{"--credential-file", credential, "--no-ports", "--run-folder",
                                   runFolder.path()});
    QVERIFY(check.waitForFinished(20000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    QCOMPARE(check.exitCode(), 3);
    QVERIFY2(out.startsWith("DUZ UNKNOWN - ") && out.contains(reason), qPrintable(out));
    QVERIFY(!(out + check.readAllStandardError()).contains("TOPSECRET"));
    QVERIFY(!server.waitForNewConnection(200));
}

void TestCheck::checkProcessOutcome_data() {
    QTest::addColumn<QByteArray>("script");  // after the report path is in $prom
    QTest::addColumn<bool>("ran");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    const QByteArray report = "printf 'duz_check_status{server=\"h:1\"} 1\\n' > \"$prom\"\n";
    QTest::newRow("a result") << report + "exit 1\n" << true << 1 << QString();
    QTest::newRow("a result, then a crash at exit") << report + "kill -ABRT $$\n"
                                                    << true << 1 << QString();
    QTest::newRow("a crash before the result")
        << QByteArray("kill -ABRT $$\n") << false << 3 << "ended abnormally";
    QTest::newRow("no result") << QByteArray("exit 2\n") << false << 2 << "wrote no metrics";
}

// What the exporter takes from a check it ran: the report, whatever happened after it was written.
void TestCheck::checkProcessOutcome() {
    QFETCH(QByteArray, script);
    QFETCH(bool, ran);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const QString program = dir.filePath("fake-check");
    QVERIFY(writeFile(program,
                      "#!/bin/sh\nfor a; do case \"$a\" in --prometheus=*) prom=${a#*=};; "
                      "esac; done\n" +
                          script,
                      QFile::ExeOwner));
    ExporterModule module;
    module.options.credentialFile = dir.filePath("key");
    const CheckProcess::Result result = CheckProcess::run(program, module, "h:1", 5, dir.path());
    QCOMPARE(result.ran, ran);
    if (ran)
        QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(QDir(dir.path()).entryList({"probe-*"}), QStringList());  // nothing left behind
}

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
