#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "app/mcuchecker.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "tests/unit/app/windowprobe.h"
#include "video/cvideoview.h"

namespace {

const char* const userButtons[] = {"usr1_join_btn", "usr1_video_btn", "usr1_audio_btn",
                                   "usr2_join_btn", "usr2_video_btn", "usr2_audio_btn"};

QStringList childNames(const QObject* parent) {
    QStringList names;
    for (const QObject* child : parent->children()) {
        if (child->isWidgetType() && !child->objectName().startsWith(QLatin1String("qt_")))
            names << child->objectName();
    }
    return names;
}

}  // namespace

// The window as the operator first meets it, and what it leaves behind when it closes.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init() { fakesdk::reset(); }

    void firstStartShowsDefaultsAndDisabledUsers() {
        RunFolder folder;
        QVERIFY(folder.isValid());
        WindowProbe probe;

        QComboBox* servers = probe.combo("svrAddrComboBox");
        QCOMPARE(servers->count(), 1);
        QCOMPARE(servers->currentText(), QString::fromLatin1(RunFolder::defaultAddress));

        QComboBox* keys = probe.combo("keyComboBox");
        QCOMPARE(keys->count(), 1);
        QCOMPARE(keys->currentIndex(), 0);
        QCOMPARE(keys->currentText(),
                 QStringLiteral("name=demo accessKey=%1 secretKey=A3D1\u202658E2")
                     .arg(QLatin1String(RunFolder::demoAccessKey)));

        for (const char* name : userButtons) {
            QVERIFY2(!probe.button(name)->isEnabled(), name);
            QVERIFY2(!probe.button(name)->isChecked(), name);
        }
        QVERIFY(probe.button("init_btn")->isEnabled());
        QVERIFY(!probe.button("init_btn")->isChecked());
        QCOMPARE(probe.button("init_btn")->text(), QStringLiteral("初始化"));
        QVERIFY(probe.button("addServerAddressBtn")->isEnabled());
        QVERIFY(probe.button("addKeyBtn")->isEnabled());
        QVERIFY(probe.label("usr1_room_lbl")->text().isEmpty());
        QVERIFY(probe.label("usr2_room_lbl")->text().isEmpty());
        QCOMPARE(probe.lines(), QStringList{QStringLiteral("Server checker started.")});

        // The demo credential is the selected one: the engine starts with its keys.
        probe.click("init_btn");
        QCOMPARE(fakesdk::callsOf(QStringLiteral("engine.init")),
                 QStringList{QStringLiteral("engine.init(%1,%2,%3)")
                                 .arg(QLatin1String(RunFolder::defaultAddress),
                                      QLatin1String(RunFolder::demoAccessKey),
                                      QLatin1String(RunFolder::demoSecretKey))});
    }

    void withoutSettingsThereIsNoCredential() {
        RunFolder folder(RunFolder::WithoutSettings);
        QVERIFY(folder.isValid());
        WindowProbe probe;
        QCOMPARE(probe.combo("svrAddrComboBox")->currentText(), QStringLiteral("localhost:8080"));
        QCOMPARE(probe.combo("keyComboBox")->count(), 0);

        probe.click("init_btn");
        QCOMPARE(probe.lastLine(), QStringLiteral("Init engine failed: no credential selected."));
        QVERIFY(fakesdk::callsOf(QStringLiteral("engine.")).isEmpty());
        QVERIFY(probe.button("init_btn")->isChecked());
        QCOMPARE(probe.button("init_btn")->text(), QStringLiteral("初始化"));

        probe.click("init_btn");
        QCOMPARE(probe.lastLine(), QStringLiteral("Uninit engine."));
        QVERIFY(!probe.button("init_btn")->isChecked());
        QVERIFY(fakesdk::callsOf(QStringLiteral("engine.")).isEmpty());
    }

    void closingSavesListsThenEndsEngine() {
        RunFolder folder;
        QVERIFY(folder.isValid());
        WindowProbe probe;
        fakesdk::clearCalls();
        // The lists are safe on disk before the engine is asked to end anything.
        QByteArray serversAtUninit;
        QByteArray credentialsAtUninit;
        fakesdk::watchCalls([&](const QString& line) {
            if (line != QLatin1String("engine.uninit()"))
                return;
            serversAtUninit = folder.read(QStringLiteral("data/sh"));
            credentialsAtUninit = folder.read(QStringLiteral("data/kh"));
        });
        probe.close();
        fakesdk::watchCalls(nullptr);

        const QByteArray servers = QByteArray("1 ") + RunFolder::defaultAddress + "\n";
        const QByteArray credentials = QByteArray("1 demo.") + RunFolder::demoAccessKey + "." +
                                       RunFolder::demoSecretKey + "\n";
        QCOMPARE(folder.read(QStringLiteral("data/sh")), servers);
        QCOMPARE(folder.read(QStringLiteral("data/kh")), credentials);
        QCOMPARE(serversAtUninit, servers);
        QCOMPARE(credentialsAtUninit, credentials);
        QCOMPARE(QFile::permissions(folder.path(QStringLiteral("data/kh"))),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(
            fakesdk::callsOf(QStringLiteral("engine.")),
            (QStringList{QStringLiteral("engine.uninit()"), QStringLiteral("engine.release()")}));
    }

    void formWidgets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checkable");

        auto row = [](const char* name, const char* cls, QRect rect, const QString& text,
                      bool checkable) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << rect
                                << text << checkable;
        };
        const QString none;
        for (int user : {1, 2}) {
            const QByteArray u = QByteArray::number(user);
            const QString digit = QString::number(user);
            row(QByteArray("user" + u + "_video_local").constData(), "CVideoView",
                QRect(20, 130, 331, 261), none, false);
            row(QByteArray("user" + u + "_video_remote").constData(), "CVideoView",
                QRect(370, 230, 191, 161), none, false);
            row(QByteArray("usr" + u + "_join_btn").constData(), "QPushButton",
                QRect(500, 30, 41, 23), QStringLiteral("加入"), true);
            row(QByteArray("usr" + u + "_video_btn").constData(), "QPushButton",
                QRect(500, 60, 41, 23), QStringLiteral("视频"), true);
            row(QByteArray("usr" + u + "_audio_btn").constData(), "QPushButton",
                QRect(500, 90, 41, 23), QStringLiteral("音频"), true);
            row(QByteArray("usr" + u + "_name_lbl").constData(), "QLabel", QRect(70, 36, 54, 20),
                QStringLiteral("用户：") + digit, false);
            row(QByteArray("usr" + u + "_room_lbl").constData(), "QLabel", QRect(70, 78, 400, 20),
                none, false);
        }
        row("groupBox", "QGroupBox", QRect(10, 170, 570, 401), QStringLiteral("用 户 1"), false);
        row("groupBox_2", "QGroupBox", QRect(620, 170, 570, 401), QStringLiteral("用 户 2"), false);
        row("svrAddrComboBox", "QComboBox", QRect(170, 0, 211, 31), none, false);
        row("keyComboBox", "QComboBox", QRect(170, 36, 671, 31), none, false);
        row("label", "QLabel", QRect(10, 0, 156, 31), QStringLiteral("服务器地址 ："), false);
        row("label_2", "QLabel", QRect(10, 36, 156, 31), QStringLiteral("授权信息   ："), false);
        row("addServerAddressBtn", "QPushButton", QRect(390, 0, 31, 31), QStringLiteral("+"),
            false);
        row("addKeyBtn", "QPushButton", QRect(860, 36, 31, 31), QStringLiteral("+"), false);
        row("tip_lbl", "QLabel", QRect(270, 100, 571, 41),
            QStringLiteral("请首先初始化，再分别点击加入按钮加入房间"), false);
        row("console", "QPlainTextEdit", QRect(10, 580, 1181, 161), none, false);
        row("init_btn", "QPushButton", QRect(90, 110, 81, 31), QStringLiteral("初始化"), true);
    }

    void formWidgets() {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, checkable);

        RunFolder folder;
        WindowProbe probe;
        auto* widget = probe.window().findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->geometry(), geometry);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->isCheckable(), checkable);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            QCOMPARE(box->title(), text);
        }
        if (className == QLatin1String("CVideoView"))
            QCOMPARE(widget->styleSheet(), QStringLiteral("background-color: rgb(0, 0, 0);"));
    }

    void formFrameAndOrder() {
        RunFolder folder;
        WindowProbe probe;
        McuChecker& window = probe.window();

        QCOMPARE(window.objectName(), QStringLiteral("McuCheckerClass"));
        QCOMPARE(window.windowTitle(), QStringLiteral("DUZ服务检测程序"));
        QCOMPARE(window.styleSheet(), QStringLiteral("border-color: rgb(0, 0, 0);"));
        QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));

        // Creation order decides stacking and the keyboard focus order.
        QCOMPARE(childNames(window.centralWidget()),
                 (QStringList{"groupBox_2", "svrAddrComboBox", "groupBox", "label",
                              "addServerAddressBtn", "label_2", "keyComboBox", "addKeyBtn",
                              "tip_lbl", "console", "init_btn"}));
        QCOMPARE(
            childNames(window.findChild<QGroupBox*>(QStringLiteral("groupBox_2"))),
            (QStringList{"user2_video_local", "usr2_audio_btn", "usr2_join_btn", "usr2_video_btn",
                         "user2_video_remote", "usr2_name_lbl", "usr2_room_lbl"}));
        QCOMPARE(
            childNames(window.findChild<QGroupBox*>(QStringLiteral("groupBox"))),
            (QStringList{"user1_video_local", "user1_video_remote", "usr1_join_btn",
                         "usr1_video_btn", "usr1_audio_btn", "usr1_name_lbl", "usr1_room_lbl"}));

        QLabel* tip = probe.label("tip_lbl");
        QCOMPARE(tip->font().family(), QStringLiteral("隶书"));
        QCOMPARE(tip->font().pointSize(), 20);
        QCOMPARE(tip->font().weight(), 50);
        QVERIFY(!tip->font().italic());
        QCOMPARE(tip->styleSheet(),
                 QStringLiteral("font: 20pt \"隶书\";\ncolor: rgb(0, 85, 255);"));
        QCOMPARE(tip->alignment(), Qt::AlignCenter);
        QVERIFY(window.findChild<QPlainTextEdit*>(QStringLiteral("console"))->isReadOnly());
        QVERIFY(!probe.combo("svrAddrComboBox")->isEditable());
        QVERIFY(!probe.combo("keyComboBox")->isEditable());

        QMenuBar* bar = window.menuBar();
        QCOMPARE(bar->objectName(), QStringLiteral("menuBar"));
        QCOMPARE(bar->actions().size(), 1);
        QMenu* menu = bar->actions().first()->menu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("menu"));
        QCOMPARE(menu->title(), QStringLiteral("工具"));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("action"));
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("端口检测"));
        QCOMPARE(menu->actions().last()->objectName(), QStringLiteral("relayAction"));
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("中继设置"));
        auto* toolBar = window.findChild<QToolBar*>(QStringLiteral("mainToolBar"));
        QVERIFY(toolBar);
        QVERIFY(toolBar->actions().isEmpty());
        QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
        QCOMPARE(window.statusBar()->objectName(), QStringLiteral("statusBar"));
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
    }

    void portCheckerOpensModallyEachTime() {
        RunFolder folder;
        WindowProbe probe;
        auto* action = probe.window().findChild<QAction*>(QStringLiteral("action"));
        QVERIFY(action);
        for (int opening = 0; opening < 2; ++opening) {
            QString shownClass;
            QWidget* shownParent = nullptr;
            QString shownAddress;
            whenModalShows([&](QWidget* dialog) {
                shownClass = QString::fromLatin1(dialog->metaObject()->className());
                shownParent = dialog->parentWidget();
                if (auto* address = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit")))
                    shownAddress = address->text();
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            action->trigger();
            QCOMPARE(shownClass, QStringLiteral("ServerPortChecker"));
            QCOMPARE(shownParent, static_cast<QWidget*>(&probe.window()));
            // The default host of the settings file.
            QCOMPARE(shownAddress, QStringLiteral("settings-host"));
            // The dialog lives only while it is open.
            QVERIFY(!probe.window().findChild<QDialog*>());
        }
    }

    void formFontsDrawSimplifiedChinese_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        QTest::newRow("hint") << QStringLiteral("隶书")
                              << QStringLiteral("请首先初始化，再分别点击加入按钮加入房间");
        QTest::newRow("check button")
            << QStringLiteral("微软雅黑") << QStringLiteral("一键检测取消检测");
        QTest::newRow("port tables")
            << QStringLiteral("幼圆") << QStringLiteral("方案自定义地址端口协议结果正在检测已取消");
        QTest::newRow("address label")
            << QStringLiteral("宋体") << QStringLiteral("更换地址(回车确认)：");
    }

    // The forms ask for Windows faces that Linux does not have; they must land on a Simplified
    // Chinese face that holds every character, not on whatever the font matcher picks (Japanese
    // glyph shapes, or boxes).
    void formFontsDrawSimplifiedChinese() {
        QFETCH(QString, family);
        QFETCH(QString, text);
        const QStringList simplifiedFaces{QStringLiteral("WenQuanYi Zen Hei"),
                                          QStringLiteral("Noto Sans CJK SC"),
                                          QStringLiteral("AR PL UMing CN")};
        const QStringList installed = QFontDatabase().families();
        bool any = false;
        for (const QString& face : simplifiedFaces)
            any = any || installed.contains(face);
        if (!any)
            QSKIP("No Simplified Chinese face is installed (fonts-wqy-zenhei).");

        const QFont requested(family, 12);
        const QString used = QFontInfo(requested).family();
        QVERIFY2(simplifiedFaces.contains(used), qPrintable(family + QLatin1String(" -> ") + used));
        const QFontMetrics metrics(requested);
        for (const QChar c : text)
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
    }

    void metaObjectSlotsAndCasts() {
        RunFolder folder;
        WindowProbe probe;
        McuChecker& window = probe.window();
        const QMetaObject* meta = window.metaObject();
        QCOMPARE(QString::fromLatin1(meta->className()), QStringLiteral("McuChecker"));

        const QStringList expected{
            "onInitClicked(bool)",  "onInputServerAddress()",  "onInputKey()",
            "joinLeaveUser1(bool)", "joinLeaveUser2(bool)",    "pubIfUser1(bool)",
            "pubIfUser2(bool)",     "openAudioIfUser1(bool)",  "openAudioIfUser2(bool)",
            "onKeyChanged(int)",    "openServerPortChecker()", "openRelaySettings()"};
        QStringList own;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            QCOMPARE(method.methodType(), QMetaMethod::Slot);
            QCOMPARE(method.access(), QMetaMethod::Public);
            own << QString::fromLatin1(method.methodSignature());
        }
        QCOMPARE(own, expected);

        QCOMPARE(window.qt_metacast("McuChecker"), static_cast<void*>(&window));
        QCOMPARE(window.qt_metacast("brix::duz::IVEDOdivir::IListener"),
                 static_cast<void*>(static_cast<brix::duz::IVEDOdivir::IListener*>(&window)));
        QCOMPARE(window.qt_metacast("Console"), static_cast<void*>(static_cast<Console*>(&window)));
        QCOMPARE(window.qt_metacast("QMainWindow"),
                 static_cast<void*>(static_cast<QMainWindow*>(&window)));
    }
};

std::unique_ptr<QObject> makeStartupTest() {
    return std::make_unique<StartupTest>();
}

#include "tst_startup.moc"
