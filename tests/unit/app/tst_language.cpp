#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/chinesefonts.h"
#include "app/mcuchecker.h"
#include "app/relaydialog.h"
#include "app/translation.h"
#include "common/appsettings.h"
#include "lists/addkey.h"
#include "lists/addserveraddress.h"
#include "portcheck/porttexts.h"
#include "portcheck/serverportchecker.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/windowprobe.h"

// CTest runs this in a Chinese and in an English locale (LANG), at QT_SCALE_FACTOR 1 and 2: the
// locale picks the desktop's default font, the scale factor the glyphs' hinting, and both change
// how wide a text is drawn.

namespace {

// Janus's room ids have 16 digits.
const char kJanusRoomId[] = "7223820136124888";

QString englishFolder() {
    return QStringLiteral(DUZ_TRANSLATIONS_DIR);
}

// The visible sibling of `widget` that `ink` (in the widget's coordinates) runs into, if any.
const QWidget* siblingUnder(const QWidget* widget, const QRect& ink) {
    const QWidget* parent = widget->parentWidget();
    if (!parent)
        return nullptr;
    const QRect inParent = ink.translated(widget->pos());
    for (const QObject* child : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (sibling && sibling != widget && sibling->isVisible() && !sibling->isWindow() &&
            sibling->geometry().intersects(inParent))
            return sibling;
    }
    return nullptr;
}

// A text drawn in `area` of `widget` with `alignment` is cut when it is wider than the area, when
// its glyphs reach above or below `bounds`, or when it runs into a sibling widget. Gives a
// description of the cut, empty when the text shows whole. (Across the line the advance counts:
// a glyph's ink may overhang it by a pixel, as any label's does.)
QString cutOf(const QWidget* widget, const QString& what, const QString& text, const QFont& font,
              const QRect& area, Qt::Alignment alignment, const QRect& bounds) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    const QRect line =
        QStyle::alignedRect(Qt::LeftToRight, alignment, QSize(width, metrics.height()), area);
    const QRect glyphs =
        metrics.tightBoundingRect(text).translated(0, line.top() + metrics.ascent());
    const QRect ink(line.left(), glyphs.top(), width, glyphs.height());
    const QWidget* under = widget ? siblingUnder(widget, ink) : nullptr;
    if (width <= area.width() && ink.top() >= bounds.top() && ink.bottom() <= bounds.bottom() &&
        !under)
        return QString();
    return QStringLiteral("%1 \"%2\": text %3x%4 (ink %5,%6 %7x%8) in %9x%10%11")
        .arg(what, text)
        .arg(width)
        .arg(metrics.height())
        .arg(ink.x())
        .arg(ink.y())
        .arg(ink.width())
        .arg(ink.height())
        .arg(area.width())
        .arg(area.height())
        .arg(under ? QStringLiteral(", runs into ") + under->objectName() : QString());
}

QString labelCut(const QLabel* label) {
    const int margin = label->margin();
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    return cutOf(label, label->objectName(), label->text(), label->font(), area,
                 QStyle::visualAlignment(Qt::LeftToRight, label->alignment()), label->rect());
}

QString buttonCut(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect area =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return cutOf(button, button->objectName(), button->text(), button->font(), area,
                 Qt::AlignCenter, button->rect());
}

QString groupBoxCut(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.textAlignment = box->alignment();
    const QRect area =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return cutOf(box, box->objectName(), box->title(), box->font(), area, Qt::AlignCenter,
                 box->rect());
}

QStringList tabCuts(const QTabWidget* tabs) {
    QStringList cuts;
    const QTabBar* bar = tabs->tabBar();
    for (int tab = 0; tab < bar->count(); ++tab) {
        if (bar->tabRect(tab).right() >= tabs->width())
            cuts << QStringLiteral("tab \"%1\" ends beyond %2")
                        .arg(bar->tabText(tab))
                        .arg(tabs->width());
    }
    return cuts;
}

// Every text of a table: the column headers, and the texts a row's result cell can show.
QStringList tableCuts(const QTableWidget* table) {
    QStringList cuts;
    const QHeaderView* header = table->horizontalHeader();
    const int headerMargin = table->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < table->columnCount(); ++column) {
        const QString text = table->horizontalHeaderItem(column)->text();
        const QRect area(header->sectionViewportPosition(column) + headerMargin, 0,
                         header->sectionSize(column) - 2 * headerMargin, header->height());
        const QString cut =
            cutOf(nullptr, table->objectName() + QStringLiteral(" header"), text, header->font(),
                  area, Qt::AlignCenter, QRect(0, 0, header->width(), header->height()));
        if (!cut.isEmpty())
            cuts << cut;
    }
    const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const QRect cell = table->visualItemRect(table->item(0, 3));
    const QRect area = cell.adjusted(textMargin, 0, -textMargin, 0);
    for (const QString& text : {PortText::checking(), PortText::cancelled(), resultText(-1),
                                resultText(0), resultText(1), resultText(2)}) {
        const QString cut = cutOf(nullptr, table->objectName() + QStringLiteral(" result"), text,
                                  table->font(), area, Qt::AlignLeft | Qt::AlignVCenter, cell);
        if (!cut.isEmpty())
            cuts << cut;
    }
    return cuts;
}

// The cut texts among the labels, buttons, group boxes, tabs and tables that `root` shows.
QStringList cutTexts(const QWidget* root) {
    QStringList cuts;
    auto note = [&cuts](const QString& cut) {
        if (!cut.isEmpty())
            cuts << cut;
    };
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (!label->text().isEmpty())
                note(labelCut(label));
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            if (!button->text().isEmpty())
                note(buttonCut(button));
        } else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
            if (!box->title().isEmpty())
                note(groupBoxCut(box));
        } else if (const auto* tabs = qobject_cast<const QTabWidget*>(widget)) {
            cuts << tabCuts(tabs);
        } else if (const auto* table = qobject_cast<const QTableWidget*>(widget)) {
            cuts << tableCuts(table);
        }
    }
    return cuts;
}

bool shown(QWidget* widget) {
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

public:
    // As the program does before its application object exists.
    static void initMain() {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    }

private:
    Translation translation;

    void chooseLanguage(Translation::Language language) {
        QString warning;
        QVERIFY(translation.install(language == Translation::English ? Translation::ChooseEnglish
                                                                     : Translation::ChooseChinese,
                                    {}, warning, {englishFolder()}));
        QCOMPARE(translation.language(), language);
    }

private slots:
    void initTestCase() { installChineseFontSubstitutes(); }

    void init() { fakesdk::reset(); }

    void cleanup() {
        QString warning;
        translation.install(Translation::ChooseChinese, {}, warning, {});
    }

    void languageForDesktop_data() {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << QStringList{"zh-CN"} << int(Translation::Chinese);
        QTest::newRow("Chinese, Taiwan") << QStringList{"zh-TW"} << int(Translation::Chinese);
        QTest::newRow("English, US") << QStringList{"en-US"} << int(Translation::English);
        QTest::newRow("English, bare") << QStringList{"en"} << int(Translation::English);
        QTest::newRow("English, underscore") << QStringList{"en_GB"} << int(Translation::English);
        QTest::newRow("German, then English")
            << QStringList{"de-DE", "en"} << int(Translation::English);
        QTest::newRow("Chinese, then English")
            << QStringList{"zh-CN", "en"} << int(Translation::Chinese);
        QTest::newRow("English, then Chinese")
            << QStringList{"en-US", "zh"} << int(Translation::English);
        QTest::newRow("French only") << QStringList{"fr-FR"} << int(Translation::Chinese);
        QTest::newRow("C locale") << QStringList{"C"} << int(Translation::Chinese);
        QTest::newRow("none") << QStringList{} << int(Translation::Chinese);
        QTest::newRow("not a prefix") << QStringList{"enx", "zhuang"} << int(Translation::Chinese);
    }

    void languageForDesktop() {
        QFETCH(QStringList, uiLanguages);
        QFETCH(int, language);
        QCOMPARE(int(Translation::languageFor(uiLanguages)), language);
    }

    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("error");
        const int locale = Translation::FromLocale;
        QTest::newRow("none") << QStringList{} << true << locale << false << QString();
        QTest::newRow("en") << QStringList{"--lang", "en"} << true
                            << int(Translation::ChooseEnglish) << false << QString();
        QTest::newRow("zh, joined") << QStringList{"--lang=zh"} << true
                                    << int(Translation::ChooseChinese) << false << QString();
        QTest::newRow("help") << QStringList{"--help"} << true << locale << true << QString();
        QTest::newRow("unknown language")
            << QStringList{"--lang", "de"} << false << locale << false
            << QStringLiteral("Unknown language 'de' for --lang: use zh or en.");
        QTest::newRow("no value") << QStringList{"--lang"} << false << locale << false
                                  << QStringLiteral("Missing value after '--lang'.");
        QTest::newRow("unknown option") << QStringList{"--fast"} << false << locale << false
                                        << QStringLiteral("Unknown option 'fast'.");
        QTest::newRow("stray argument") << QStringList{"en"} << false << locale << false
                                        << QStringLiteral("Unexpected argument 'en'.");
    }

    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QFETCH(int, choice);
        QFETCH(bool, help);
        QFETCH(QString, error);
        Translation::Choice parsed = Translation::ChooseChinese;
        bool showHelp = false;
        QString message;
        QCOMPARE(Translation::parseArguments(QStringList{"duz-checker"} + arguments, parsed,
                                             showHelp, message),
                 accepted);
        QCOMPARE(int(parsed), choice);
        QCOMPARE(showHelp, help);
        QCOMPARE(message, error);
    }

    // A desktop in a language the program has no translation for keeps the Chinese texts.
    void unknownLocaleKeepsChinese() {
        QString warning;
        QVERIFY(translation.install(Translation::FromLocale, {"fr-FR", "de"}, warning,
                                    {englishFolder()}));
        QCOMPARE(translation.language(), Translation::Chinese);
        QVERIFY(warning.isEmpty());
        RunFolder folder;
        WindowProbe probe;
        QCOMPARE(probe.window().windowTitle(), QStringLiteral("DUZ服务检测程序"));
        QCOMPARE(probe.button("init_btn")->text(), QStringLiteral("初始化"));
        QCOMPARE(probe.label("label_2")->text(), QStringLiteral("授权信息   ："));
        QCOMPARE(PortText::checkButton(), QStringLiteral("一键检测"));
    }

    void englishLocaleTranslatesEveryWindow() {
        QString warning;
        QVERIFY(
            translation.install(Translation::FromLocale, {"en-US"}, warning, {englishFolder()}));
        QCOMPARE(translation.language(), Translation::English);
        RunFolder folder;
        WindowProbe probe;
        QCOMPARE(probe.window().windowTitle(), QStringLiteral("DUZ Service Checker"));
        QCOMPARE(probe.button("init_btn")->text(), QStringLiteral("Initialize"));
        probe.click("init_btn");
        QCOMPARE(probe.button("init_btn")->text(), QStringLiteral("Uninitialize"));
        AddKey credentialDialog;
        QCOMPARE(credentialDialog.windowTitle(), QStringLiteral("Add credential"));
        AddServerAddress addressDialog;
        QCOMPARE(addressDialog.windowTitle(), QStringLiteral("Add server address"));
        ServerPortChecker portChecker(nullptr);
        QCOMPARE(portChecker.windowTitle(), QStringLiteral("Port Check"));
        RelayDialog relayDialog(RelaySettings{});
        QCOMPARE(relayDialog.windowTitle(), QStringLiteral("Relay Settings"));
        QCOMPARE(resultText(0), QStringLiteral("Port open"));
    }

    // --lang zh on an English desktop.
    void chineseChoiceOverridesLocale() {
        QString warning;
        QVERIFY(
            translation.install(Translation::ChooseChinese, {"en-US"}, warning, {englishFolder()}));
        QCOMPARE(translation.language(), Translation::Chinese);
        QCOMPARE(resultText(0), QStringLiteral("端口打开"));
    }

    void missingTranslationKeepsChineseAndSaysWhere() {
        QTemporaryDir empty;
        QString warning;
        QVERIFY(!translation.install(Translation::ChooseEnglish, {}, warning, {empty.path()}));
        QCOMPARE(translation.language(), Translation::Chinese);
        QVERIFY2(warning.contains(empty.path()), qPrintable(warning));
        QCOMPARE(resultText(0), QStringLiteral("端口打开"));
    }

    void textsFit_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("form");
        for (const auto language : {Translation::Chinese, Translation::English}) {
            const char* name = language == Translation::Chinese ? "zh" : "en";
            for (const char* form : {"main window", "main window in a room", "server address",
                                     "credential", "port check", "port check running",
                                     "relay settings", "relay settings refusing"}) {
                QTest::addRow("%s, %s", name, form) << int(language) << QString::fromLatin1(form);
            }
        }
    }

    // Every text of every form shows whole: the forms place their widgets by fixed geometry.
    void textsFit() {
        QFETCH(int, language);
        QFETCH(QString, form);
        chooseLanguage(Translation::Language(language));
        RunFolder folder;
        std::unique_ptr<QWidget> window;
        if (form.startsWith(QLatin1String("main window"))) {
            WindowProbe probe;
            if (form.endsWith(QLatin1String("in a room"))) {
                probe.click("init_btn");
                fakesdk::engineListener()->onInitResult(0);
                fakesdk::engineListener()->onCreateRoomResult(1, 0, kJanusRoomId);
                probe.click("usr1_join_btn");
                QVERIFY(probe.label("usr1_room_lbl")->text().endsWith(QLatin1String(kJanusRoomId)));
                QVERIFY(probe.button("usr1_join_btn")->isChecked());
            }
            const QStringList cuts = cutTexts(&probe.window());
            QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1String("\n"))));
            return;
        }
        if (form == QLatin1String("server address"))
            window = std::make_unique<AddServerAddress>();
        else if (form == QLatin1String("credential"))
            window = std::make_unique<AddKey>();
        else if (form.startsWith(QLatin1String("relay settings")))
            window = std::make_unique<RelayDialog>(AppSettings::relaySettings());
        else
            window = std::make_unique<ServerPortChecker>(nullptr);
        QVERIFY(shown(window.get()));
        if (form == QLatin1String("relay settings refusing")) {
            RelaySettings incomplete;
            incomplete.urls << QStringLiteral("turn:relay.example.org:443?transport=tcp");
            incomplete.login = RelaySettings::Login::Fixed;
            window = std::make_unique<RelayDialog>(incomplete);
            QVERIFY(shown(window.get()));
            static_cast<RelayDialog*>(window.get())->accept();
            QVERIFY(window->isVisible());
        }
        if (form == QLatin1String("port check running")) {
            auto* button = window->findChild<QPushButton*>(QStringLiteral("pushButton"));
            button->setText(PortText::cancelButton());
        }
        const QStringList cuts = cutTexts(window.get());
        QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1String("\n"))));
    }

    void roomLabelShowsTheRoom_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("whole");
        for (const auto language : {Translation::Chinese, Translation::English}) {
            const char* name = language == Translation::Chinese ? "zh" : "en";
            QTest::addRow("%s, Janus id", name) << int(language) << kJanusRoomId << true;
            QTest::addRow("%s, long name", name)
                << int(language) << QStringLiteral("room-%1-end").arg(QString(80, QLatin1Char('x')))
                << false;
        }
    }

    // A Janus room id shows whole; a longer one keeps both ends, and the tooltip holds it all.
    void roomLabelShowsTheRoom() {
        QFETCH(int, language);
        QFETCH(QString, roomId);
        QFETCH(bool, whole);
        chooseLanguage(Translation::Language(language));
        RunFolder folder;
        WindowProbe probe;
        probe.click("init_btn");
        fakesdk::engineListener()->onInitResult(0);
        fakesdk::engineListener()->onCreateRoomResult(1, 0, roomId.toStdString());
        const QString full = QCoreApplication::translate("McuChecker", "房间：%1").arg(roomId);
        for (const char* name : {"usr1_room_lbl", "usr2_room_lbl"}) {
            QLabel* label = probe.label(name);
            QCOMPARE(label->toolTip(), full);
            if (whole) {
                QCOMPARE(label->text(), full);
            } else {
                QVERIFY2(label->text().contains(QChar(0x2026)), qPrintable(label->text()));
                QVERIFY(label->text().endsWith(QLatin1String("-end")));
                QVERIFY(label->text().startsWith(full.left(full.indexOf(QLatin1Char('-')))));
            }
            QVERIFY2(labelCut(label).isEmpty(), qPrintable(labelCut(label)));
        }
        probe.click("init_btn");
        QVERIFY(probe.label("usr1_room_lbl")->text().isEmpty());
        QVERIFY(probe.label("usr1_room_lbl")->toolTip().isEmpty());
    }
};

QTEST_MAIN(LanguageTest)

#include "tst_language.moc"
