// The port tables against a fake scanner: which command lines a check runs, what each row shows
// while it runs, after a cancel and when its scanner ends, and when the window is told.
#include <signal.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>
#include <cerrno>
#include <memory>

#include "fakescanner.h"
#include "portcheck/customtable.h"
#include "portcheck/standarddelegate.h"
#include "portcheck/standardtableparallel.h"
#include "tests/unit/portcheck/testkit.h"
#include "tests/unit/portcheck/testsuites.h"

using namespace PortTest;

namespace {

class RecordingEvent : public ICheckEvent {
public:
    void onCheckFinished() override { ++finished; }
    int finished = 0;
};

// One table object with its widget, and the scanner key of each row that a check starts.
class TableRig {
public:
    explicit TableRig(const QString& kind) {
        if (kind == QLatin1String("custom")) {
            custom = std::make_unique<CustomTable>(&event);
            custom->initTable(&widget, &widget);
            fillCustomRow(1, "host.test", "9001", 0);
            fillCustomRow(4, "host.test", "9002", 1);
            fillCustomRow(7, "host.test", "9003", 0);
            keys = {{1, "T9001"}, {4, "U9002"}, {7, "T9003"}};
            return;
        }
        const bool first = kind == QLatin1String("plan 1");
        plan = std::make_unique<StandardTableParallel>(&event, first ? 1 : 2,
                                                       FakeScanner::kDefaultHost);
        plan->initTable(&widget, &widget);
        const QStringList planKeys = first
                                         ? QStringList{"T8080", "T8081", "T8088", "T8050", "U8080"}
                                         : QStringList{"T7106", "T7107", "T7108", "T7104", "U7106"};
        for (int row = 0; row < planKeys.size(); ++row)
            keys.insert(row, planKeys.at(row));
    }

    void fillCustomRow(int row, const QString& address, const QString& port, int protocol) {
        widget.item(row, 0)->setText(address);
        widget.item(row, 1)->setText(port);
        qobject_cast<QComboBox*>(widget.cellWidget(row, 2))->setCurrentIndex(protocol);
    }

    void start() {
        if (plan)
            plan->check(QStringLiteral("192.0.2.10"));
        else
            custom->check();
    }

    void cancel() {
        if (plan)
            plan->cancel();
        else
            custom->cancel();
    }

    QString result(int row) const { return widget.item(row, 3)->text(); }

    bool allWaiting(const FakeScanner& scanner) const {
        for (const QString& key : keys) {
            if (!scanner.isWaiting(key))
                return false;
        }
        return true;
    }

    RecordingEvent event;
    QTableWidget widget;  // outlives the table objects below, as the form's widgets do
    std::unique_ptr<StandardTableParallel> plan;
    std::unique_ptr<CustomTable> custom;
    QMap<int, QString> keys;
};

QList<QStringList> sortedCalls(QList<QStringList> calls) {
    std::sort(calls.begin(), calls.end(),
              [](const QStringList& a, const QStringList& b) { return a.join(' ') < b.join(' '); });
    return calls;
}

QStringList call(const char* scan, const char* port) {
    return {scan, "192.0.2.10", "-p", port, "-Pn"};
}

// Qt's item views edit a text cell in a line edit on their viewport.
QLineEdit* openEditor(const QTableWidget& widget) {
    for (QLineEdit* editor : widget.viewport()->findChildren<QLineEdit*>()) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

bool editorOpen(const QTableWidget& widget) {
    return openEditor(widget) != nullptr;
}

}  // namespace

class TestTables : public QObject {
    Q_OBJECT

private slots:
    void builtInPlanCommandLines_data();
    void builtInPlanCommandLines();
    void builtInPlanRows_data();
    void builtInPlanRows();
    void customTableCells();
    void resultsFillRowsInTheOrderScannersEnd_data();
    void resultsFillRowsInTheOrderScannersEnd();
    void cancelMarksRunningRowsAndLaterResultsOverwrite_data();
    void cancelMarksRunningRowsAndLaterResultsOverwrite();
    void checkingAgainReplacesEarlierRunners_data();
    void checkingAgainReplacesEarlierRunners();
    void builtInPlanRefusesOptionLikeAddress();
    void relayPortsOfTurnUrls_data();
    void relayPortsOfTurnUrls();
    void builtInPlanChecksRelayPortsOnTheRelayHost();
    void customRowsStartOnlyWhenComplete_data();
    void customRowsStartOnlyWhenComplete();
};

void TestTables::builtInPlanCommandLines_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<QStringList>>("calls");

    QTest::newRow("plan 1") << "plan 1"
                            << QList<QStringList>{call("-sT", "8080"), call("-sT", "8081"),
                                                  call("-sT", "8088"), call("-sT", "8050"),
                                                  call("-sU", "8080")};
    QTest::newRow("plan 2") << "plan 2"
                            << QList<QStringList>{call("-sT", "7106"), call("-sT", "7107"),
                                                  call("-sT", "7108"), call("-sT", "7104"),
                                                  call("-sU", "7106")};
}

void TestTables::builtInPlanCommandLines() {
    QFETCH(QString, kind);
    QFETCH(QList<QStringList>, calls);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    TableRig rig(kind);

    rig.start();

    QTRY_COMPARE_WITH_TIMEOUT(rig.event.finished, 1, kWaitMs);
    QCOMPARE(scanner.calls(), sortedCalls(calls));
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(rig.result(row), kOpen);
        // The check ran against the address passed in; the cells keep showing their own.
        QCOMPARE(rig.widget.item(row, 0)->text(), FakeScanner::kDefaultHost);
    }
}

void TestTables::builtInPlanRows_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("ports");

    QTest::newRow("plan 1") << "plan 1" << QStringList{"8080", "8081", "8088", "8050", "8080"};
    QTest::newRow("plan 2") << "plan 2" << QStringList{"7106", "7107", "7108", "7104", "7106"};
}

void TestTables::builtInPlanRows() {
    QFETCH(QString, kind);
    QFETCH(QStringList, ports);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    TableRig rig(kind);
    QTableWidget& widget = rig.widget;

    QCOMPARE(widget.rowCount(), 5);
    QCOMPARE(widget.columnCount(), 4);
    QVERIFY(widget.verticalHeader()->isHidden());
    QCOMPARE(widget.horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    const QStringList headers{QString::fromUtf8("地址"), QString::fromUtf8("端口"),
                              QString::fromUtf8("协议"), QString::fromUtf8("结果")};
    for (int column = 0; column < 4; ++column)
        QCOMPARE(widget.horizontalHeaderItem(column)->text(), headers.at(column));
    QVERIFY(qobject_cast<StandardDelegate*>(widget.itemDelegateForColumn(2)));
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(widget.item(row, 0)->text(), FakeScanner::kDefaultHost);
        QCOMPARE(widget.item(row, 1)->text(), ports.at(row));
        QCOMPARE(widget.item(row, 2)->text(), row == 4 ? QString("1") : QString("0"));
        QCOMPARE(widget.item(row, 3)->text(), QString());
        QCOMPARE(widget.item(row, 1)->textAlignment(), int(Qt::AlignCenter));
    }

    // Not even a double click opens an editor.
    widget.resize(800, 300);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    for (int column = 0; column < 4; ++column) {
        const QRect cell = widget.visualItemRect(widget.item(1, column));
        QTest::mouseClick(widget.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(widget.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(widget.viewport(), Qt::Key_F2);
        QVERIFY2(!editorOpen(widget), qPrintable(QString::number(column)));
    }
    QCOMPARE(widget.item(1, 1)->text(), ports.at(1));
}

void TestTables::customTableCells() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    RecordingEvent event;
    QTableWidget widget;
    CustomTable table(&event);
    table.initTable(nullptr, &widget);

    QCOMPARE(widget.rowCount(), 10);
    QCOMPARE(widget.columnCount(), 4);
    QVERIFY(widget.verticalHeader()->isHidden());
    QCOMPARE(widget.horizontalHeaderItem(3)->text(), QString::fromUtf8("结果"));
    for (int row = 0; row < 10; ++row) {
        QVERIFY(widget.item(row, 0)->flags() & Qt::ItemIsEditable);
        QVERIFY(widget.item(row, 1)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(widget.item(row, 3)->flags() & Qt::ItemIsEditable));
        QCOMPARE(widget.item(row, 0)->text(), QString());
        const auto* box = qobject_cast<QComboBox*>(widget.cellWidget(row, 2));
        QVERIFY(box);
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QString("TCP"));
        QCOMPARE(box->itemText(1), QString("UDP"));
        QCOMPARE(box->currentIndex(), 0);
    }

    // The operator types a port in place.
    widget.resize(800, 400);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QRect portCell = widget.visualItemRect(widget.item(2, 1));
    QTest::mouseClick(widget.viewport(), Qt::LeftButton, {}, portCell.center());
    QTest::mouseDClick(widget.viewport(), Qt::LeftButton, {}, portCell.center());
    QTRY_VERIFY(editorOpen(widget));
    QTest::keyClicks(openEditor(widget), "9001");
    QTest::keyClick(openEditor(widget), Qt::Key_Return);
    QTRY_COMPARE(widget.item(2, 1)->text(), QString("9001"));
}

void TestTables::resultsFillRowsInTheOrderScannersEnd_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("order");  // positions among the started rows

    QTest::newRow("plan 1, rows in order") << "plan 1" << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("plan 1, reversed") << "plan 1" << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("plan 2, mixed") << "plan 2" << QList<int>{2, 0, 4, 1, 3};
    QTest::newRow("custom, three rows mixed") << "custom" << QList<int>{1, 2, 0};
}

void TestTables::resultsFillRowsInTheOrderScannersEnd() {
    QFETCH(QString, kind);
    QFETCH(QList<int>, order);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    TableRig rig(kind);
    const QString killedAtGate =
        ": > \"$here/waiting/$key\"\n"
        "while [ ! -e \"$here/gates/$key\" ]; do sleep 0.02; done\n"
        "kill -KILL $$";
    const QStringList actions{FakeScanner::exitAfterGate(0), FakeScanner::exitAfterGate(1),
                              FakeScanner::exitAfterGate(2), killedAtGate,
                              FakeScanner::exitAfterGate(255)};
    const QStringList texts{kOpen, kClosed, kBlocked, kFailed, kBlocked};
    const QList<int> rows = rig.keys.keys();
    for (int i = 0; i < rows.size(); ++i)
        scanner.setAction(rig.keys.value(rows.at(i)), actions.at(i));

    rig.start();
    for (int row : rows)
        QCOMPARE(rig.result(row), kChecking);

    for (int step = 0; step < order.size(); ++step) {
        const int position = order.at(step);
        const int row = rows.at(position);
        scanner.openGate(rig.keys.value(row));
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(row), texts.at(position), kWaitMs);
        QCOMPARE(rig.event.finished, step + 1 == order.size() ? 1 : 0);
    }
    QTest::qWait(200);  // room for a late second report
    QCOMPARE(rig.event.finished, 1);
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rig.result(rows.at(i)), texts.at(i));
}

void TestTables::cancelMarksRunningRowsAndLaterResultsOverwrite_data() {
    QTest::addColumn<QString>("kind");

    QTest::newRow("plan 1") << "plan 1";
    QTest::newRow("custom") << "custom";
}

void TestTables::cancelMarksRunningRowsAndLaterResultsOverwrite() {
    QFETCH(QString, kind);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(FakeScanner::exitAfterGateIgnoringTerminate(1));
    TableRig rig(kind);
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.allWaiting(scanner), kWaitMs);

    rig.cancel();

    for (int row = 0; row < rig.widget.rowCount(); ++row)
        QCOMPARE(rig.result(row), rig.keys.contains(row) ? kCancelled : QString());
    QTest::qWait(200);
    QCOMPARE(rig.event.finished, 0);
    for (const QString& key : rig.keys)
        scanner.openGate(key);
    QTRY_COMPARE_WITH_TIMEOUT(rig.event.finished, 1, kWaitMs);
    for (int row : rig.keys.keys())
        QCOMPARE(rig.result(row), kClosed);
}

void TestTables::checkingAgainReplacesEarlierRunners_data() {
    QTest::addColumn<QString>("kind");

    QTest::newRow("plan 2") << "plan 2";
    QTest::newRow("custom") << "custom";
}

void TestTables::checkingAgainReplacesEarlierRunners() {
    QFETCH(QString, kind);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(FakeScanner::exitAfterGateIgnoringTerminate(0));
    TableRig rig(kind);
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.allWaiting(scanner), kWaitMs);
    QList<qint64> earlier;
    for (const QString& key : rig.keys)
        earlier << scanner.pidOf(key);
    rig.cancel();

    scanner.setDefaultAction(QStringLiteral("exit 1"));
    rig.start();

    // Killed at once, collected without stalling the window.
    for (qint64 pid : earlier)
        QTRY_VERIFY2_WITH_TIMEOUT(processIsGone(pid), "an earlier scanner outlived its replacement",
                                  kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.event.finished, 1, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(rig.event.finished, 1);
    for (int row : rig.keys.keys())
        QCOMPARE(rig.result(row), kClosed);
}

// An address typed into the dialog that the probe would read as an option starts nothing.
void TestTables::builtInPlanRefusesOptionLikeAddress() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    TableRig rig(QStringLiteral("plan 1"));

    QCOMPARE(rig.plan->check(QStringLiteral("--script=x")), 0);
    QTest::qWait(200);
    QVERIFY(scanner.calls().isEmpty());
    QVERIFY(!rig.plan->isChecking());
    for (int row : rig.keys.keys())
        QCOMPARE(rig.result(row), kFailed);
}

void TestTables::relayPortsOfTurnUrls_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("rows");  // "host U|T port"

    const QStringList local{"127.0.0.2 U3478", "127.0.0.2 T3478", "127.0.0.2 T5349"};
    QTest::newRow("the shipped local relay")
        << QStringList{"turn:127.0.0.2:3478?transport=udp", "turn:127.0.0.2:3478?transport=tcp",
                       "turns:127.0.0.2:5349?transport=tcp"}
        << local;
    QTest::newRow("one URL names the host") << QStringList{"turn:127.0.0.2"} << local;
    QTest::newRow("a port of its own, over its transport")
        << QStringList{"turn:relay.test:443?transport=tcp", "turns:relay.test:8443",
                       "TURN:relay.test:3479"}
        << QStringList{"relay.test U3478", "relay.test T3478", "relay.test T5349",
                       "relay.test T443",  "relay.test T8443", "relay.test U3479"};
    QTest::newRow("IPv6 host, two relays")
        << QStringList{"turns:[fd00::2]", "stun:stun.test:3478", "turn:b.test?transport=udp"}
        << QStringList{"fd00::2 U3478", "fd00::2 T3478", "fd00::2 T5349",
                       "b.test U3478",  "b.test T3478",  "b.test T5349"};
    // Nothing that the probe would read as an option, and nothing it cannot probe.
    QTest::newRow("unusable URLs add nothing") << QStringList{"stun:127.0.0.2:3478",
                                                              "turn:-oX:3478",
                                                              "turn:a.test:99999",
                                                              "turn:a.test:3478?transport=sctp",
                                                              "turn:",
                                                              "turn:a b",
                                                              "http://a.test"}
                                               << QStringList();
}

void TestTables::relayPortsOfTurnUrls() {
    QFETCH(QStringList, urls);
    QFETCH(QStringList, rows);
    QStringList got;
    for (const RelayPortRow& row : relayPortRows(urls))
        got << QStringLiteral("%1 %2%3").arg(row.host, row.udp ? "U" : "T").arg(row.port);
    QCOMPARE(got, rows);
}

// The relay's rows stand below the plan's and go to the relay's host, not to the address the
// plan is checked against; an address that cannot be probed fails them too.
void TestTables::builtInPlanChecksRelayPortsOnTheRelayHost() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    RecordingEvent event;
    QTableWidget widget;
    StandardTableParallel plan(
        &event, 2, FakeScanner::kDefaultHost,
        relayPortRows({"turn:relay.test:3478?transport=udp", "turns:relay.test:5349"}));
    plan.initTable(&widget, &widget);
    QCOMPARE(widget.rowCount(), 8);
    const QStringList ports{"3478", "3478", "5349"};
    const QStringList protocols{"1", "0", "0"};
    for (int row = 5; row < 8; ++row) {
        QCOMPARE(widget.item(row, 0)->text(), QStringLiteral("relay.test"));
        QCOMPARE(widget.item(row, 1)->text(), ports.at(row - 5));
        QCOMPARE(widget.item(row, 2)->text(), protocols.at(row - 5));
    }

    QCOMPARE(plan.check(QStringLiteral("192.0.2.10")), 8);
    QTRY_COMPARE_WITH_TIMEOUT(event.finished, 1, kWaitMs);
    QList<QStringList> expected{call("-sT", "7106"), call("-sT", "7107"), call("-sT", "7108"),
                                call("-sT", "7104"), call("-sU", "7106")};
    expected << QStringList{"-sU", "relay.test", "-p", "3478", "-Pn"}
             << QStringList{"-sT", "relay.test", "-p", "3478", "-Pn"}
             << QStringList{"-sT", "relay.test", "-p", "5349", "-Pn"};
    QCOMPARE(scanner.calls(), sortedCalls(expected));
    for (int row = 0; row < 8; ++row)
        QCOMPARE(widget.item(row, 3)->text(), kOpen);

    QCOMPARE(plan.check(QStringLiteral("-x")), 0);
    for (int row = 0; row < 8; ++row)
        QCOMPARE(widget.item(row, 3)->text(), kFailed);
}

void TestTables::customRowsStartOnlyWhenComplete_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("arguments");  // empty: the row is skipped
    QTest::addColumn<QString>("skippedResult");  // what a skipped row shows

    const QString earlier = QStringLiteral("earlier result");
    QTest::newRow("tcp") << "host.test"
                         << "9001" << 0 << QStringList{"-sT", "host.test", "-p", "9001", "-Pn"}
                         << QString();
    QTest::newRow("udp") << "host.test"
                         << "9001" << 1 << QStringList{"-sU", "host.test", "-p", "9001", "-Pn"}
                         << QString();
    QTest::newRow("address only") << "host.test"
                                  << "" << 0 << QStringList{} << earlier;
    QTest::newRow("port only") << ""
                               << "9001" << 1 << QStringList{} << earlier;
    QTest::newRow("port not a number")
        << "host.test"
        << "abc" << 0 << QStringList{"-sT", "host.test", "-p", "0", "-Pn"} << QString();
    QTest::newRow("a blank counts as an address")
        << " "
        << "9001" << 0 << QStringList{"-sT", " ", "-p", "9001", "-Pn"} << QString();
    // Would be read as the probe's option: refused before any scanner runs.
    QTest::newRow("address like an option") << "-oN/tmp/x"
                                            << "80" << 0 << QStringList{} << kFailed;
    QTest::newRow("address of a lone dash") << "-"
                                            << "80" << 1 << QStringList{} << kFailed;
}

void TestTables::customRowsStartOnlyWhenComplete() {
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(int, protocol);
    QFETCH(QStringList, arguments);
    QFETCH(QString, skippedResult);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    RecordingEvent event;
    QTableWidget widget;
    CustomTable table(&event);
    table.initTable(nullptr, &widget);
    widget.item(5, 0)->setText(address);
    widget.item(5, 1)->setText(port);
    qobject_cast<QComboBox*>(widget.cellWidget(5, 2))->setCurrentIndex(protocol);
    widget.item(5, 3)->setText(QStringLiteral("earlier result"));

    const int started = table.check();

    if (arguments.isEmpty()) {
        QCOMPARE(started, 0);
        QTest::qWait(200);
        QCOMPARE(widget.item(5, 3)->text(), skippedResult);
        QVERIFY(scanner.calls().isEmpty());
        QCOMPARE(event.finished, 0);
        return;
    }
    QCOMPARE(started, 1);
    QCOMPARE(widget.item(5, 3)->text(), kChecking);
    QTRY_COMPARE_WITH_TIMEOUT(event.finished, 1, kWaitMs);
    QCOMPARE(scanner.calls(), QList<QStringList>{arguments});
    QCOMPARE(widget.item(5, 3)->text(), kOpen);
}

std::unique_ptr<QObject> makeTablesTest() {
    return std::make_unique<TestTables>();
}

#include "tst_tables.moc"
