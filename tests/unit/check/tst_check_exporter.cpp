#include "tst_check.h"

#include "check/checkoptions.h"
#include "check/checkprocess.h"
#include "check/exporterconfig.h"
#include "check/optiontable.h"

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
