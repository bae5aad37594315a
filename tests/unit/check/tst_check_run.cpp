#include "tst_check.h"

#include <QTcpServer>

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
