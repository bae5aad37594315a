// The port-check dialog driven as the operator drives it, against a fake scanner: the check
// button's two states, the tab locking, the address field, and who ends a check.
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#include "fakescanner.h"
#include "portcheck/serverportchecker.h"
#include "tests/unit/portcheck/testkit.h"
#include "tests/unit/portcheck/testsuites.h"

using namespace PortTest;

namespace {

const QStringList kPlan1Keys{"T8080", "T8081", "T8088", "T8050", "U8080"};
const QStringList kPlan2Keys{"T7106", "T7107", "T7108", "T7104", "U7106"};

// The dialog's widgets, found by their object names as a user finds them by sight.
class DialogRig {
public:
    DialogRig()
        : dialog(std::make_unique<ServerPortChecker>(FakeScanner::kDefaultHost)),
          button(dialog->findChild<QPushButton*>("pushButton")),
          tabs(dialog->findChild<QTabWidget*>("tabWidget")),
          address(dialog->findChild<QLineEdit*>("lineEdit")),
          tables{dialog->findChild<QTableWidget*>("tableWidget"),
                 dialog->findChild<QTableWidget*>("tableWidget_2"),
                 dialog->findChild<QTableWidget*>("tableWidget_3")} {
        dialog->show();
    }

    bool isComplete() const {
        return button && tabs && address && tables[0] && tables[1] && tables[2] &&
               QTest::qWaitForWindowExposed(dialog.get());
    }

    void clickTab(int index) {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    void clickButton() { QTest::mouseClick(button, Qt::LeftButton); }

    void confirmAddress(const QString& text) {
        address->selectAll();
        QTest::keyClicks(address, text);
        QTest::keyClick(address, Qt::Key_Return);
    }

    QList<bool> tabStates() const {
        QList<bool> states;
        for (int index = 0; index < tabs->count(); ++index)
            states << tabs->isTabEnabled(index);
        return states;
    }

    QStringList column(int tab, int column) const {
        QStringList texts;
        for (int row = 0; row < tables[tab]->rowCount(); ++row)
            texts << tables[tab]->item(row, column)->text();
        return texts;
    }

    bool isIdle() const {
        return button->text() == kCheckText && !button->isChecked() && button->isEnabled() &&
               tabStates() == QList<bool>{true, true, true};
    }

    std::unique_ptr<ServerPortChecker> dialog;
    QPushButton* button;
    QTabWidget* tabs;
    QLineEdit* address;
    QTableWidget* tables[3];
};

bool allWaiting(const FakeScanner& scanner, const QStringList& keys) {
    for (const QString& key : keys) {
        if (!scanner.isWaiting(key))
            return false;
    }
    return true;
}

void openGates(FakeScanner& scanner, const QStringList& keys) {
    for (const QString& key : keys)
        scanner.openGate(key);
}

QStringList repeated(const QString& text, int count) {
    return QStringList(QVector<QString>(count, text).toList());
}

}  // namespace

class TestDialog : public QObject {
    Q_OBJECT

private slots:
    void opensAfreshEveryTime();
    void checkOfABuiltInPlan_data();
    void checkOfABuiltInPlan();
    void enterConfirmsTheAddress();
    void cancelByTheButton();
    void lateResultOfACancelledTabLeavesAnotherCheckRunning();
    void customCheckWithoutACompleteRowReturnsToIdle();
    void opensModallyOverItsParent();
    void customPlanWithTheRealProbeOnLoopback();
};

void TestDialog::opensAfreshEveryTime() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    for (int opening = 0; opening < 2; ++opening) {
        DialogRig rig;
        QVERIFY(rig.isComplete());
        QCOMPARE(rig.dialog->windowTitle(), QString::fromUtf8("端口检测"));
        QCOMPARE(rig.dialog->objectName(), QString("NetCheckerForm"));
        QCOMPARE(rig.tabs->tabText(0), QString::fromUtf8("方案1"));
        QCOMPARE(rig.tabs->tabText(2), QString::fromUtf8("自定义"));
        QCOMPARE(rig.tabs->currentIndex(), 0);
        QCOMPARE(rig.address->text(), FakeScanner::kDefaultHost);
        QVERIFY(rig.isIdle());
        QCOMPARE(rig.column(0, 0), repeated(FakeScanner::kDefaultHost, 5));
        QCOMPARE(rig.column(1, 0), repeated(FakeScanner::kDefaultHost, 5));
        QCOMPARE(rig.column(0, 3), repeated(QString(), 5));
        QCOMPARE(rig.column(2, 0), repeated(QString(), 10));

        // Leave traces that a second opening must not show.
        rig.confirmAddress(QStringLiteral("other-host.test"));
        rig.clickButton();
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), kWaitMs);
        QCOMPARE(rig.column(0, 3), repeated(kOpen, 5));
    }
}

void TestDialog::checkOfABuiltInPlan_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("plan 1") << 0 << kPlan1Keys;
    QTest::newRow("plan 2") << 1 << kPlan2Keys;
}

void TestDialog::checkOfABuiltInPlan() {
    QFETCH(int, tab);
    QFETCH(QStringList, keys);
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(FakeScanner::exitAfterGate(0));
    DialogRig rig;
    QVERIFY(rig.isComplete());
    rig.clickTab(tab);
    QCOMPARE(rig.tabs->currentIndex(), tab);

    rig.clickButton();

    QCOMPARE(rig.column(tab, 3), repeated(kChecking, 5));
    QCOMPARE(rig.button->text(), kCancelText);
    QVERIFY(rig.button->isChecked());
    QList<bool> locked{false, false, false};
    locked[tab] = true;
    QCOMPARE(rig.tabStates(), locked);
    QVERIFY(rig.address->isEnabled());
    rig.clickTab(2);
    QCOMPARE(rig.tabs->currentIndex(), tab);

    QTRY_VERIFY_WITH_TIMEOUT(allWaiting(scanner, keys), kWaitMs);
    openGates(scanner, keys);
    QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), kWaitMs);
    QCOMPARE(rig.column(tab, 3), repeated(kOpen, 5));
    for (const QStringList& call : scanner.calls())
        QCOMPARE(call.at(1), FakeScanner::kDefaultHost);
}

void TestDialog::enterConfirmsTheAddress() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    DialogRig rig;
    QVERIFY(rig.isComplete());
    const QString host = QStringLiteral("new-host.test");

    rig.confirmAddress(host);

    QVERIFY2(!rig.button->isChecked() && rig.dialog->isVisible(), "Enter pressed a button");
    QVERIFY(scanner.calls().isEmpty());
    QCOMPARE(rig.column(0, 0), repeated(host, 5));
    QCOMPARE(rig.column(1, 0), repeated(FakeScanner::kDefaultHost, 5));
    QCOMPARE(rig.column(2, 0), repeated(QString(), 10));

    // Plan 2 still shows the former address but is checked against the confirmed one.
    rig.clickTab(1);
    rig.clickButton();
    QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), kWaitMs);
    QCOMPARE(scanner.calls().size(), 5);
    for (const QStringList& call : scanner.calls())
        QCOMPARE(call.at(1), host);
    QCOMPARE(rig.column(1, 0), repeated(FakeScanner::kDefaultHost, 5));

    rig.clickTab(2);
    rig.confirmAddress(QStringLiteral("custom-host.test"));
    QCOMPARE(rig.column(2, 0), repeated(QStringLiteral("custom-host.test"), 10));
    QCOMPARE(rig.column(0, 0), repeated(host, 5));
}

void TestDialog::cancelByTheButton() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(FakeScanner::exitAfterGateIgnoringTerminate(1));
    DialogRig rig;
    QVERIFY(rig.isComplete());
    rig.clickButton();
    QTRY_VERIFY_WITH_TIMEOUT(allWaiting(scanner, kPlan1Keys), kWaitMs);

    rig.clickButton();

    QVERIFY(rig.isIdle());
    QCOMPARE(rig.column(0, 3), repeated(kCancelled, 5));
    openGates(scanner, kPlan1Keys);
    QTRY_COMPARE_WITH_TIMEOUT(rig.column(0, 3), repeated(kClosed, 5), kWaitMs);
    QVERIFY(rig.isIdle());
}

void TestDialog::lateResultOfACancelledTabLeavesAnotherCheckRunning() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    scanner.setDefaultAction(FakeScanner::exitAfterGateIgnoringTerminate(1));
    DialogRig rig;
    QVERIFY(rig.isComplete());
    rig.clickButton();
    QTRY_VERIFY_WITH_TIMEOUT(allWaiting(scanner, kPlan1Keys), kWaitMs);
    rig.clickButton();
    rig.clickTab(1);
    rig.clickButton();
    QTRY_VERIFY_WITH_TIMEOUT(allWaiting(scanner, kPlan2Keys), kWaitMs);

    // The cancelled plan 1 check ends while plan 2 is still being checked.
    openGates(scanner, kPlan1Keys);
    QTRY_COMPARE_WITH_TIMEOUT(rig.column(0, 3), repeated(kClosed, 5), kWaitMs);
    QTest::qWait(100);

    QCOMPARE(rig.button->text(), kCancelText);
    QVERIFY(rig.button->isChecked());
    QCOMPARE(rig.tabStates(), (QList<bool>{false, true, false}));
    QCOMPARE(rig.column(1, 3), repeated(kChecking, 5));

    openGates(scanner, kPlan2Keys);
    QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), kWaitMs);
    QCOMPARE(rig.column(1, 3), repeated(kClosed, 5));
}

void TestDialog::customCheckWithoutACompleteRowReturnsToIdle() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    DialogRig rig;
    QVERIFY(rig.isComplete());
    rig.clickTab(2);
    rig.tables[2]->item(0, 0)->setText(QStringLiteral("host.test"));  // no port: incomplete

    rig.clickButton();

    QVERIFY(rig.isIdle());
    QCOMPARE(rig.column(2, 3), repeated(QString(), 10));
    QTest::qWait(100);
    QVERIFY(scanner.calls().isEmpty());
}

void TestDialog::opensModallyOverItsParent() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    QWidget mainWindow;
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    ServerPortChecker dialog(FakeScanner::kDefaultHost, &mainWindow);
    QWidget* modal = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        modal = QApplication::activeModalWidget();
        dialog.reject();
    });

    dialog.exec();

    QCOMPARE(modal, &dialog);
}

void TestDialog::customPlanWithTheRealProbeOnLoopback() {
    FakeScanner scanner;
    QVERIFY(scanner.isReady());
    QVERIFY(scanner.replaceWith(QStringLiteral(DUZ_PROBE_PATH)));
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    QUdpSocket echo;  // answers whatever arrives, as a media port answers STUN
    QVERIFY(echo.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    connect(&echo, &QUdpSocket::readyRead, &echo, [&echo] {
        while (echo.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = echo.receiveDatagram();
            echo.writeDatagram(datagram.makeReply(datagram.data()));
        }
    });
    QUdpSocket probeUnused;
    QVERIFY2(probeUnused.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress),
             qPrintable(probeUnused.errorString()));
    const QString unused = QString::number(probeUnused.localPort());
    probeUnused.close();  // nothing is bound there now, for TCP nor UDP
    struct Row {
        QString address;
        QString port;
        int protocol;
        QString result;
    };
    const QList<Row> rows{
        {"127.0.0.1", QString::number(listening.serverPort()), 0, kOpen},
        {"127.0.0.1", unused, 0, kClosed},
        {"127.0.0.1", unused, 1, kClosed},
        {"127.0.0.1", QString::number(echo.localPort()), 1, kOpen},
        {"127.0.0.1", "abc", 0, kFailed},
        {"-oN/tmp/probe-output", "80", 0, kFailed},
    };
    DialogRig rig;
    QVERIFY(rig.isComplete());
    rig.clickTab(2);
    QTableWidget* table = rig.tables[2];
    for (int row = 0; row < rows.size(); ++row) {
        table->item(row, 0)->setText(rows.at(row).address);
        table->item(row, 1)->setText(rows.at(row).port);
        qobject_cast<QComboBox*>(table->cellWidget(row, 2))->setCurrentIndex(rows.at(row).protocol);
    }

    rig.clickButton();

    QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), kWaitMs);
    for (int row = 0; row < rows.size(); ++row)
        QCOMPARE(table->item(row, 3)->text(), rows.at(row).result);
}

std::unique_ptr<QObject> makeDialogTest() {
    return std::make_unique<TestDialog>();
}

#include "tst_dialog.moc"
