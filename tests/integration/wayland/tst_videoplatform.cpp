// The checker's choice of Qt platform and what it says where the video frames cannot be drawn,
// against the real X display of the test command (xvfb-run) and displays that do not exist.
#include <QtTest>

#include "app/videoplatform.h"

class TestVideoPlatform : public QObject {
    Q_OBJECT

private slots:
    void userChoice_data();
    void userChoice();
    void reachableDisplays_data();
    void reachableDisplays();
    void notices_data();
    void notices();
    void choosesXcbOnlyWhereTheUserLeftItOpen();
};

void TestVideoPlatform::userChoice_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<bool>("chosen");
    const QString program = QStringLiteral("duz-checker");
    QTest::newRow("nothing") << QStringList{program} << QByteArray() << false;
    // Qt reads an empty QT_QPA_PLATFORM as none.
    QTest::newRow("empty variable") << QStringList{program} << QByteArray("") << false;
    QTest::newRow("variable") << QStringList{program} << QByteArray("wayland") << true;
    QTest::newRow("variable with fallback")
        << QStringList{program} << QByteArray("wayland;xcb") << true;
    QTest::newRow("-platform") << QStringList{program, QStringLiteral("-platform"),
                                              QStringLiteral("wayland")}
                               << QByteArray() << true;
    QTest::newRow("--platform") << QStringList{program, QStringLiteral("--platform"),
                                               QStringLiteral("offscreen")}
                                << QByteArray() << true;
    QTest::newRow("other arguments")
        << QStringList{program, QStringLiteral("--language"), QStringLiteral("en")} << QByteArray()
        << false;
    // Only an argument names a platform, not the program's own path.
    QTest::newRow("program named -platform")
        << QStringList{QStringLiteral("-platform")} << QByteArray() << false;
}

void TestVideoPlatform::userChoice() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(bool, chosen);
    QCOMPARE(VideoPlatform::userChosePlatform(arguments, environment), chosen);
}

void TestVideoPlatform::reachableDisplays_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("no server") << QByteArray(":987") << false;
    QTest::newRow("malformed") << QByteArray("no display here") << false;
    const QByteArray mine = qgetenv("DISPLAY");
    if (!mine.isEmpty())
        QTest::newRow("the test's display") << mine << true;
}

void TestVideoPlatform::reachableDisplays() {
    QFETCH(QByteArray, display);
    QFETCH(bool, reachable);
    QCOMPARE(VideoPlatform::xDisplayReachable(display.constData()), reachable);
}

void TestVideoPlatform::notices_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QString>("says");
    QTest::newRow("on X") << QStringLiteral("xcb") << QByteArray(":987") << QString();
    QTest::newRow("Wayland, no DISPLAY")
        << QStringLiteral("wayland") << QByteArray()
        << QStringLiteral(
               "no X display is set (DISPLAY is empty); on a Wayland desktop, turn "
               "XWayland on");
    QTest::newRow("Wayland, DISPLAY without server")
        << QStringLiteral("wayland") << QByteArray(":987")
        << QStringLiteral("the X display :987 cannot be opened");
    const QByteArray mine = qgetenv("DISPLAY");
    if (!mine.isEmpty())
        QTest::newRow("Wayland chosen beside X")
            << QStringLiteral("wayland") << mine
            << QStringLiteral(
                   "Qt runs on its wayland platform here; start the checker without "
                   "QT_QPA_PLATFORM or -platform, or with QT_QPA_PLATFORM=xcb");
}

void TestVideoPlatform::notices() {
    QFETCH(QString, platform);
    QFETCH(QByteArray, display);
    QFETCH(QString, says);
    const QString notice = VideoPlatform::notice(platform, display);
    if (says.isEmpty()) {
        QVERIFY2(notice.isEmpty(), qPrintable(notice));
        return;
    }
    QVERIFY2(notice.startsWith(QStringLiteral("Video frames need X11 or XWayland: ")),
             qPrintable(notice));
    QVERIFY2(notice.contains(says), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("calls still work")), qPrintable(notice));
}

// Run through the real environment: the choice is left to a user who made one, and taken only
// where an X display answers.
void TestVideoPlatform::choosesXcbOnlyWhereTheUserLeftItOpen() {
    const QByteArray mine = qgetenv("DISPLAY");
    if (mine.isEmpty())
        QSKIP("needs the X display of the test command (xvfb-run)");
    char program[] = "duz-checker";
    char platformFlag[] = "-platform";
    char platformName[] = "wayland";
    char* plain[] = {program, nullptr};
    char* withArgument[] = {program, platformFlag, platformName, nullptr};

    qunsetenv("QT_QPA_PLATFORM");
    QVERIFY(!VideoPlatform::chooseBeforeStart(3, withArgument));
    QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));

    qputenv("DISPLAY", ":987");
    QVERIFY(!VideoPlatform::chooseBeforeStart(1, plain));
    QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));

    qputenv("DISPLAY", mine);
    qputenv("QT_QPA_PLATFORM", "wayland");
    QVERIFY(!VideoPlatform::chooseBeforeStart(1, plain));
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));

    qunsetenv("QT_QPA_PLATFORM");
    QVERIFY(VideoPlatform::chooseBeforeStart(1, plain));
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
    qunsetenv("QT_QPA_PLATFORM");
}

QTEST_GUILESS_MAIN(TestVideoPlatform)
#include "tst_videoplatform.moc"
