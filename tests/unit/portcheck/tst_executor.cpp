// The scanner runner against a fake scanner script: the command line it builds, how each way of
// ending becomes a result code, and that releasing a runner is safe at any moment.
#include <signal.h>

#include <QPointer>
#include <QtTest>
#include <cerrno>
#include <functional>

#include "fakescanner.h"
#include "portcheck/executor.h"
#include "portcheck/porttexts.h"
#include "tests/unit/portcheck/testkit.h"
#include "tests/unit/portcheck/testsuites.h"

using namespace PortTest;

namespace {

class RecordingSink : public IExecutorSink {
public:
    void onExecuteResult(int row, int code) override {
        rows << row;
        codes << code;
        if (onReport)
            onReport();
    }

    QList<int> rows;
    QList<int> codes;
    std::function<void()> onReport;
};

}  // namespace

class TestExecutor : public QObject {
    Q_OBJECT

private slots:
    void resultTexts_data();
    void resultTexts();
    void commandLine_data();
    void commandLine();
    void reportsHowTheScannerEnded_data();
    void reportsHowTheScannerEnded();
    void stopOnlyAsksTheScannerToEnd_data();
    void stopOnlyAsksTheScannerToEnd();
    void releaseInsideItsOwnReportIsSafe();
    void releasingARunningRunnerEndsItsScannerSilently();
};

void TestExecutor::resultTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString failed = QString::fromUtf8("检测失败");
    const QString blocked = QString::fromUtf8("端口被防火墙阻止");
    QTest::newRow("error report") << -2 << failed;
    QTest::newRow("crash exit") << -1 << failed;
    QTest::newRow("exit code read as negative") << -255 << failed;
    QTest::newRow("open") << 0 << QString::fromUtf8("端口打开");
    QTest::newRow("closed") << 1 << QString::fromUtf8("端口关闭");
    QTest::newRow("filtered") << 2 << blocked;
    QTest::newRow("open|filtered") << 3 << blocked;
    QTest::newRow("255") << 255 << blocked;
}

void TestExecutor::resultTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);

    QCOMPARE(resultText(code), text);
}

void TestExecutor::commandLine_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("tcp") << 0 << "192.0.2.10" << 7106
                         << QStringList{"-sT", "192.0.2.10", "-p", "7106", "-Pn"};
    QTest::newRow("udp") << 1 << "192.0.2.10" << 7106
                         << QStringList{"-sU", "192.0.2.10", "-p", "7106", "-Pn"};
    QTest::newRow("any other protocol is udp")
        << 5 << "host.test" << 80 << QStringList{"-sU", "host.test", "-p", "80", "-Pn"};
    QTest::newRow("address passed as typed")
        << 0 << " a b;c " << 80 << QStringList{"-sT", " a b;c ", "-p", "80", "-Pn"};
    QTest::newRow("port 0") << 0 << "host.test" << 0
                            << QStringList{"-sT", "host.test", "-p", "0", "-Pn"};
    QTest::newRow("negative port")
        << 0 << "host.test" << -5 << QStringList{"-sT", "host.test", "-p", "-5", "-Pn"};
    QTest::newRow("port above 65535")
        << 1 << "host.test" << 70000 << QStringList{"-sU", "host.test", "-p", "70000", "-Pn"};
}

void TestExecutor::commandLine() {
    QFETCH(int, protocol);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QStringList, arguments);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    RecordingSink sink;

    const std::shared_ptr<Executor> runner = Executor::create(&sink);
    QCOMPARE(runner->execute(3, address, port, protocol), 0);

    QTRY_COMPARE_WITH_TIMEOUT(sink.codes.size(), 1, kWaitMs);
    QCOMPARE(scanner.calls(), QList<QStringList>{arguments});
    QCOMPARE(sink.rows, QList<int>{3});
}

void TestExecutor::reportsHowTheScannerEnded_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("exit 0") << "exit 0" << QList<int>{0};
    QTest::newRow("exit 1") << "exit 1" << QList<int>{1};
    QTest::newRow("exit 2") << "exit 2" << QList<int>{2};
    QTest::newRow("exit 255") << "exit 255" << QList<int>{255};
    // An error report, then the crash exit, from the one process.
    QTest::newRow("killed by SIGTERM") << "kill -TERM $$" << QList<int>{-2, -1};
    QTest::newRow("killed by SIGKILL") << "kill -KILL $$" << QList<int>{-2, -1};
    QTest::newRow("scanner missing") << QString() << QList<int>{-2};
}

void TestExecutor::reportsHowTheScannerEnded() {
    QFETCH(QString, action);
    QFETCH(QList<int>, codes);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    if (action.isEmpty())
        scanner.remove();
    else
        scanner.setDefaultAction(action);
    RecordingSink sink;

    const std::shared_ptr<Executor> runner = Executor::create(&sink);
    runner->execute(6, QStringLiteral("host.test"), 8080, 0);
    QVERIFY2(sink.codes.isEmpty(), "a report arrived before execute() returned");

    QTRY_COMPARE_WITH_TIMEOUT(sink.codes.size(), codes.size(), kWaitMs);
    QTest::qWait(100);  // room for a report too many
    QCOMPARE(sink.codes, codes);
    QCOMPARE(sink.rows, QVector<int>(codes.size(), 6).toList());
}

void TestExecutor::stopOnlyAsksTheScannerToEnd_data() {
    QTest::addColumn<bool>("deaf");
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("scanner ends on the request") << false << QList<int>{-2, -1};
    QTest::newRow("scanner ignores the request") << true << QList<int>{1};
}

void TestExecutor::stopOnlyAsksTheScannerToEnd() {
    QFETCH(bool, deaf);
    QFETCH(QList<int>, codes);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(deaf ? FakeScanner::exitAfterGateIgnoringTerminate(1)
                                  : FakeScanner::exitAfterGate(1));
    RecordingSink sink;
    const std::shared_ptr<Executor> runner = Executor::create(&sink);
    runner->execute(0, QStringLiteral("host.test"), 7106, 1);
    QTRY_VERIFY_WITH_TIMEOUT(scanner.isWaiting("U7106"), kWaitMs);

    runner->stop();
    if (deaf) {
        QTest::qWait(300);  // the request had its chance and changed nothing
        QVERIFY(sink.codes.isEmpty());
        scanner.openGate("U7106");
    }

    QTRY_COMPARE_WITH_TIMEOUT(sink.codes, codes, kWaitMs);
}

void TestExecutor::releaseInsideItsOwnReportIsSafe() {
    // A self-killed scanner makes the process object report twice in one go; the owner drops the
    // runner in the first report, while the process object is still delivering.
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(QStringLiteral("kill -KILL $$"));
    RecordingSink sink;
    std::shared_ptr<Executor> runner = Executor::create(&sink);
    const QPointer<Executor> watch(runner.get());
    sink.onReport = [&runner] { runner.reset(); };

    runner->execute(2, QStringLiteral("host.test"), 8080, 0);

    QTRY_VERIFY_WITH_TIMEOUT(!watch, kWaitMs);
    QCOMPARE(sink.codes, QList<int>{-2});
}

void TestExecutor::releasingARunningRunnerEndsItsScannerSilently() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(FakeScanner::exitAfterGateIgnoringTerminate(0));
    RecordingSink sink;
    std::shared_ptr<Executor> runner = Executor::create(&sink);
    runner->execute(1, QStringLiteral("host.test"), 8081, 0);
    QTRY_VERIFY_WITH_TIMEOUT(scanner.isWaiting("T8081"), kWaitMs);
    const qint64 pid = scanner.pidOf("T8081");

    runner.reset();

    // Killed at once, collected without stalling the window.
    QTRY_VERIFY2_WITH_TIMEOUT(processIsGone(pid), "the scanner outlived its runner", kWaitMs);
    QTest::qWait(200);
    QVERIFY(sink.codes.isEmpty());
}

std::unique_ptr<QObject> makeExecutorTest() {
    return std::make_unique<TestExecutor>();
}

#include "tst_executor.moc"
