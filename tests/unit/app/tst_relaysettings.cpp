#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "app/mcuchecker.h"
#include "common/relaysettings.h"
#include "sdk/base/errorcodes.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "tests/unit/app/windowprobe.h"

namespace {

const char kShippedSecret[] = "19c5ba42630d94147a6374129affd972";
const char kTypedPassword[] = "Pa55-typed-in-dialog";

QByteArray settingsWithRelay() {
    return QByteArray("[server]\ndefaultHost=settings-host\n\n[demo]\nname=demo\naccessKey=") +
           RunFolder::demoAccessKey + "\nsecretKey=" + RunFolder::demoSecretKey +
           "\n\n[relay]\nturnUrls=turn:127.0.0.2:3478?transport=udp, "
           "turns:127.0.0.2:5349?transport=tcp\nsharedSecret=" +
           kShippedSecret + "\n";
}

std::vector<std::string> narrow(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list)
        out.push_back(text.toStdString());
    return out;
}

void openRelayDialog(WindowProbe& probe) {
    probe.window().findChild<QAction*>(QStringLiteral("relayAction"))->trigger();
}

// Fills the relay dialog as an operator does: URLs, a fixed login, relay only.
void fillFixedLogin(QWidget* dialog, const QString& urls, const QString& user,
                    const QString& password, bool relayOnly) {
    auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("urlsEdit"));
    edit->selectAll();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QString& line : urls.split(QLatin1Char('\n'))) {
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("fixedLoginRadio")),
                      Qt::LeftButton);
    typeInto(dialog, "usernameEdit", user);
    typeInto(dialog, "passwordEdit", password);
    auto* check = dialog->findChild<QCheckBox*>(QStringLiteral("relayOnlyCheck"));
    // On the box itself: the check box spans the dialog, its middle may be empty space.
    if (check->isChecked() != relayOnly)
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    QCOMPARE(check->isChecked(), relayOnly);
}

int modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777)
                                                                      : -1;
}

}  // namespace

// The relay settings: from the settings file or the relay dialog, kept in data/relay, handed to
// the engine before every init, and never shown in the clear.
class RelaySettingsTest : public QObject {
    Q_OBJECT

private slots:
    // As beside the local server, where the settings file's relay is the one that runs.
    void init() {
        fakesdk::reset();
        qputenv("DUZ_LOCAL_RELAY", "1");
    }
    void cleanup() { qunsetenv("DUZ_LOCAL_RELAY"); }

    void fileContentRoundTrips() {
        RelaySettings settings;
        settings.urls = QStringList{"turn:relay.example.org:443?transport=tcp", "stun:[::1]"};
        settings.login = RelaySettings::Login::Fixed;
        settings.username = QStringLiteral("用户 = 1");
        settings.password = QStringLiteral("p=w#rd ");
        settings.sharedSecret = QStringLiteral("kept for a switch back");
        settings.relayOnly = true;
        RelaySettings read;
        QString error;
        QVERIFY2(RelaySettings::fromFileContent(settings.toFileContent(), read, error),
                 qPrintable(error));
        QCOMPARE(read, settings);
    }

    void fileContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("relayOnly");
        QTest::newRow("CR LF, comments, a newer program's key")
            << QByteArray("# x\r\nurl=turn:a:1\r\n\r\nfuture=1\r\nrelayOnly=yes\r\n") << true
            << QStringList{"turn:a:1"} << true;
        QTest::newRow("empty") << QByteArray() << true << QStringList() << false;
        QTest::newRow("no equals sign")
            << QByteArray("url=turn:a:1\nrelayOnly\n") << false << QStringList() << false;
        QTest::newRow("unknown login kind")
            << QByteArray("login=token\n") << false << QStringList() << false;
        QTest::newRow("not UTF-8")
            << QByteArray("password=\xff\xfe\n") << false << QStringList() << false;
    }

    void fileContent() {
        QFETCH(QByteArray, content);
        QFETCH(bool, usable);
        RelaySettings settings;
        QString error;
        QCOMPARE(RelaySettings::fromFileContent(content, settings, error), usable);
        if (!usable) {
            QVERIFY(error.startsWith(QLatin1String("line ")));
            QVERIFY(!error.contains(QLatin1String("token")));
            return;
        }
        QTEST(settings.urls, "urls");
        QTEST(settings.relayOnly, "relayOnly");
    }

    // Without data/relay the settings file's [relay] section goes to the engine, before init.
    void settingsFileRelayGoesToTheEngine() {
        RunFolder folder;
        folder.write(QStringLiteral("duz-checker.ini"), settingsWithRelay());
        QVERIFY(folder.isValid());
        WindowProbe probe;
        probe.click("init_btn");
        const QStringList engineCalls = fakesdk::callsOf(QStringLiteral("engine."));
        QCOMPARE(engineCalls.size(), 2);
        QCOMPARE(engineCalls[0], QStringLiteral("engine.setIceServers(turn:127.0.0.2:3478?"
                                                "transport=udp turns:127.0.0.2:5349?transport="
                                                "tcp,secret,all)"));
        QVERIFY(engineCalls[1].startsWith(QLatin1String("engine.init(")));
        const brix::duz::IceServers given = fakesdk::iceServers();
        QCOMPARE(given.sharedSecret, std::string(kShippedSecret));
        QVERIFY(given.username.empty() && given.password.empty());
        QVERIFY(probe.lines().contains(QStringLiteral("Relay: 2 servers, shared secret.")));
        QVERIFY(!probe.lines().join('\n').contains(QLatin1String(kShippedSecret)));
    }

    // The settings file's relay is the local one: it goes to the engine and to the port check only
    // where the local relay runs; against a real deployment only the operator's data/relay does.
    void settingsFileRelayOnlyBesideTheLocalServer_data() {
        QTest::addColumn<QByteArray>("localRelay");
        QTest::addColumn<bool>("operatorRelay");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("relayHosts");

        const QStringList shipped{"turn:127.0.0.2:3478?transport=udp",
                                  "turns:127.0.0.2:5349?transport=tcp"};
        const QStringList own{"turn:relay.example.org:443?transport=tcp"};
        const QStringList localRows{"127.0.0.2", "127.0.0.2", "127.0.0.2"};
        const QStringList ownRows{"relay.example.org", "relay.example.org", "relay.example.org",
                                  "relay.example.org"};
        QTest::newRow("beside the local server") << QByteArray("1") << false << shipped
                                                 << "Relay: 2 servers, shared secret." << localRows;
        QTest::newRow("real deployment")
            << QByteArray() << false << QStringList()
            << "Relay: none. The relay of the settings file is the local one, used only beside "
               "the local server; set this deployment's relay under 中继设置."
            << QStringList();
        QTest::newRow("real deployment, marker not from the script")
            << QByteArray("yes") << false << QStringList() << "Relay: none." << QStringList();
        QTest::newRow("real deployment, the operator's relay")
            << QByteArray() << true << own << "Relay: 1 server, fixed login." << ownRows;
        QTest::newRow("beside the local server, the operator's relay")
            << QByteArray("1") << true << own << "Relay: 1 server, fixed login." << ownRows;
    }

    void settingsFileRelayOnlyBesideTheLocalServer() {
        QFETCH(QByteArray, localRelay);
        QFETCH(bool, operatorRelay);
        QFETCH(QStringList, urls);
        QFETCH(QString, line);
        QFETCH(QStringList, relayHosts);
        if (localRelay.isNull())
            qunsetenv("DUZ_LOCAL_RELAY");
        else
            qputenv("DUZ_LOCAL_RELAY", localRelay);
        RunFolder folder;
        folder.write(QStringLiteral("duz-checker.ini"), settingsWithRelay());
        if (operatorRelay)
            folder.write(QStringLiteral("data/relay"),
                         "url=turn:relay.example.org:443?transport=tcp\nlogin=fixed\n"
                         "username=op\npassword=pw\n");
        QVERIFY(folder.isValid());
        WindowProbe probe;

        QStringList portRowHosts;
        whenModalShows([&portRowHosts](QWidget* dialog) {
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
            for (int row = 5; table && row < table->rowCount(); ++row)
                portRowHosts << table->item(row, 0)->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        probe.window().findChild<QAction*>(QStringLiteral("action"))->trigger();
        QCOMPARE(portRowHosts, relayHosts);

        probe.click("init_btn");
        const brix::duz::IceServers given = fakesdk::iceServers();
        QCOMPARE(given.urls, narrow(urls));
        if (urls.isEmpty())
            QVERIFY(given.sharedSecret.empty() && !given.relayOnly);
        const QString console = probe.lines().join('\n');
        QVERIFY2(console.contains(line), qPrintable(console));
        QVERIFY(!console.contains(QLatin1String(kShippedSecret)));
        QCOMPARE(fakesdk::callsOf(QStringLiteral("engine.init(")).size(), 1);
    }

    // What the dialog accepts is saved readable by its owner only, handed to the engine at the
    // next init, and read back by the next window; the console never shows the password.
    void dialogSettingsAreSavedAndHandedOver() {
        RunFolder folder;
        folder.write(QStringLiteral("duz-checker.ini"), settingsWithRelay());
        QVERIFY(folder.isValid());
        const QStringList urls{"turn:relay.example.org:443?transport=tcp",
                               "turns:relay.example.org:443"};
        {
            WindowProbe probe;
            whenModalShows([&urls](QWidget* dialog) {
                fillFixedLogin(dialog, urls.join('\n') + QStringLiteral("\n\n"),
                               QStringLiteral("alice"), QLatin1String(kTypedPassword), true);
                pressOk(dialog);
            });
            openRelayDialog(probe);
            QVERIFY(folder.exists(QStringLiteral("data/relay")));
            QCOMPARE(modeOf(folder.path(QStringLiteral("data/relay"))), 0600);
            probe.click("init_btn");
            const brix::duz::IceServers given = fakesdk::iceServers();
            QCOMPARE(given.urls, narrow(urls));
            QCOMPARE(given.username, std::string("alice"));
            QCOMPARE(given.password, std::string(kTypedPassword));
            QVERIFY(given.sharedSecret.empty());  // only the chosen login goes
            QVERIFY(given.relayOnly);
            const QString console = probe.lines().join('\n');
            QVERIFY(!console.contains(QLatin1String(kTypedPassword)));
            QVERIFY2(console.contains(QLatin1String("Relay: 2 servers, fixed login, relay only.")),
                     qPrintable(console));
        }
        fakesdk::reset();
        WindowProbe next;
        next.click("init_btn");
        QCOMPARE(fakesdk::iceServers().password, std::string(kTypedPassword));
        QCOMPARE(fakesdk::iceServers().urls, narrow(urls));
    }

    void dialogRefuses_data() {
        QTest::addColumn<QString>("urls");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("relayOnly");
        QTest::newRow("not an ICE server URL") << "turn:a.example.org\nhttps://a.example.org"
                                               << "u"
                                               << "p" << false;
        QTest::newRow("relay only without TURN") << "stun:a.example.org"
                                                 << ""
                                                 << "" << true;
        QTest::newRow("TURN without password") << "turn:a.example.org"
                                               << "u"
                                               << "" << false;
    }

    // OK keeps the dialog open with the reason in it; Cancel then leaves everything as it was.
    void dialogRefuses() {
        QFETCH(QString, urls);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, relayOnly);
        RunFolder folder;
        QVERIFY(folder.isValid());
        WindowProbe probe;
        QString problem;
        bool stillOpen = false;
        whenModalShows([&](QWidget* dialog) {
            fillFixedLogin(dialog, urls, user, password, relayOnly);
            pressOk(dialog);
            stillOpen = dialog->isVisible();
            problem = dialog->findChild<QLabel*>(QStringLiteral("problemLabel"))->text();
            pressCancel(dialog);
        });
        openRelayDialog(probe);
        QVERIFY(stillOpen);
        QVERIFY(!problem.isEmpty());
        QVERIFY(!folder.exists(QStringLiteral("data/relay")));
        probe.click("init_btn");
        QVERIFY(fakesdk::iceServers().urls.empty());
    }

    // Settings the engine refuses stop the init with the engine's reason; nothing starts.
    void engineRefusalStopsTheInit() {
        RunFolder folder;
        folder.write(QStringLiteral("duz-checker.ini"), settingsWithRelay());
        QVERIFY(folder.isValid());
        fakesdk::setResult("setIceServers", 61);
        WindowProbe probe;
        probe.click("init_btn");
        QVERIFY(fakesdk::callsOf(QStringLiteral("engine.init(")).isEmpty());
        // As for any init the engine refuses at once: the button keeps its text.
        QCOMPARE(probe.button("init_btn")->text(), QStringLiteral("初始化"));
        QVERIFY2(probe.lastLine().startsWith(QLatin1String(
                     "Init engine failed: the relay settings were refused: error 61.")),
                 qPrintable(probe.lastLine()));
    }

    // A publication or subscription that fails says why in words, not only as a number.
    void failedMediaIsSaidInWords() {
        RunFolder folder;
        QVERIFY(folder.isValid());
        WindowProbe probe;
        probe.click("init_btn");
        fakesdk::engineListener()->onInitResult(0);
        fakesdk::engineListener()->onCreateRoomResult(1, 0, "4711");
        probe.click("usr1_join_btn");
        fakesdk::roomListener("1")->onJoinResult(0);
        fakesdk::videoListener("1")->onPublishLocalResult(ErrorCodes::NoRelayCandidate, "cam1");
        QCOMPARE(probe.lastLine(), QStringLiteral("User 1 publish video failed error %1.")
                                       .arg(ErrorCodes::NoRelayCandidate));
        fakesdk::videoListener("1")->onSubscribeResult(ErrorCodes::MediaFailed, "cam2");
        QCOMPARE(
            probe.lastLine(),
            QStringLiteral("User 1 receive video failed error %1.").arg(ErrorCodes::MediaFailed));
    }

    // A data/relay that cannot be read is said so; the settings file stands in, and saving
    // over something that is not a regular file fails without harm.
    void unusableFileIsReportedAndKept() {
        RunFolder folder;
        folder.write(QStringLiteral("duz-checker.ini"), settingsWithRelay());
        QVERIFY(QDir(folder.path(QStringLiteral("data"))).mkdir(QStringLiteral("relay")));
        QVERIFY(folder.isValid());
        WindowProbe probe;
        QVERIFY2(probe.lines().join('\n').contains(
                     QLatin1String("Reading data/relay failed: it is a folder.")),
                 qPrintable(probe.lines().join('\n')));
        QString warning;
        whenModalShows([&warning](QWidget* dialog) {
            fillFixedLogin(dialog, QStringLiteral("turn:b.example.org"), QStringLiteral("bob"),
                           QLatin1String(kTypedPassword), false);
            whenModalShows([&warning](QWidget* box) {
                warning = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
                QTest::keyClick(box, Qt::Key_Escape);
            });
            pressOk(dialog);
        });
        openRelayDialog(probe);
        QVERIFY2(warning.startsWith(QLatin1String("Saving data/relay failed")),
                 qPrintable(warning));
        QVERIFY(!warning.contains(QLatin1String(kTypedPassword)));
        QVERIFY(QFileInfo(folder.path(QStringLiteral("data/relay"))).isDir());
        // What was accepted still holds for this window.
        probe.click("init_btn");
        QCOMPARE(fakesdk::iceServers().username, std::string("bob"));
    }
};

std::unique_ptr<QObject> makeRelaySettingsTest() {
    return std::make_unique<RelaySettingsTest>();
}

#include "tst_relaysettings.moc"
