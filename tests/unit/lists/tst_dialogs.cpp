#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "lists/addkey.h"
#include "lists/addserveraddress.h"
#include "tests/unit/lists/testsuites.h"

namespace {

std::unique_ptr<QDialog> makeDialog(const QString& kind) {
    if (kind == "AddKey") {
        return std::make_unique<AddKey>(nullptr);
    }
    return std::make_unique<AddServerAddress>(nullptr);
}

// The line edits in the order the user fills them in.
QStringList fieldNames(const QString& kind) {
    if (kind == "AddKey") {
        return {"nameLe", "accessKeyLe", "secretKeyLe"};
    }
    return {"serverAddressEdit"};
}

QStringList returnedValues(QDialog& dialog) {
    if (auto* key = qobject_cast<AddKey*>(&dialog)) {
        return {key->name(), key->accessKey(), key->secretKey()};
    }
    return {static_cast<AddServerAddress&>(dialog).serverAddress()};
}

QPushButton* button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
    return box ? box->button(which) : nullptr;
}

QLineEdit* field(QDialog& dialog, const QString& name) {
    return dialog.findChild<QLineEdit*>(name);
}

bool showAndActivate(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog, 10000);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void dialogWindow_data();
    void dialogWindow();
    void formWidgets_data();
    void formWidgets();
    void typedValuesComeBackExactly_data();
    void typedValuesComeBackExactly();
    void cancelRejects_data();
    void cancelRejects();
    void runsModally_data();
    void runsModally();
    void secretKeyIsNotShown();
    void keyWithFullStopIsRefused_data();
    void keyWithFullStopIsRefused();
    void pastedLineBreakIsRefused_data();
    void pastedLineBreakIsRefused();
};

void DialogsTest::dialogWindow_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");

    QTest::newRow("AddServerAddress")
        << "AddServerAddress" << QSize(320, 273) << QStringLiteral("新增服务器地址");
    QTest::newRow("AddKey") << "AddKey" << QSize(620, 358) << QStringLiteral("新增授权");
}

void DialogsTest::dialogWindow() {
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(QString, title);

    const auto dialog = makeDialog(kind);
    QCOMPARE(dialog->objectName(), kind);
    QCOMPARE(dialog->metaObject()->className(), kind.toLatin1().constData());
    QCOMPARE(dialog->size(), size);
    QCOMPARE(dialog->windowTitle(), title);

    auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(box);
    QCOMPARE(box->orientation(), Qt::Horizontal);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    QLineEdit* first = field(*dialog, fieldNames(kind).first());
    QVERIFY(first);
    QVERIFY(showAndActivate(*dialog));
    QCOMPARE(QApplication::focusWidget(), first);
}

void DialogsTest::formWidgets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QRect>("geometry");  // null: placed by the grid
    QTest::addColumn<QPoint>("cell");     // (-1, -1): not in the grid
    QTest::addColumn<QString>("text");

    const QPoint none(-1, -1);
    QTest::newRow("server buttonBox")
        << "AddServerAddress"
        << "buttonBox"
        << "QDialogButtonBox" << QRect(30, 190, 211, 32) << none << QString();
    QTest::newRow("server label") << "AddServerAddress"
                                  << "label"
                                  << "QLabel" << QRect(100, 38, 200, 20) << none
                                  << QStringLiteral("请输入服务器地址：");
    QTest::newRow("server edit") << "AddServerAddress"
                                 << "serverAddressEdit"
                                 << "QLineEdit" << QRect(90, 90, 151, 20) << none << "";
    QTest::newRow("key buttonBox")
        << "AddKey"
        << "buttonBox"
        << "QDialogButtonBox" << QRect(30, 240, 341, 32) << none << QString();
    QTest::newRow("key grid holder") << "AddKey"
                                     << "gridLayoutWidget"
                                     << "QWidget" << QRect(79, 50, 501, 181) << none << QString();
    QTest::newRow("key name label") << "AddKey"
                                    << "label"
                                    << "QLabel" << QRect() << QPoint(0, 0) << "Name:";
    QTest::newRow("key access label") << "AddKey"
                                      << "label_3"
                                      << "QLabel" << QRect() << QPoint(1, 0) << "Access Key:";
    QTest::newRow("key secret label") << "AddKey"
                                      << "label_2"
                                      << "QLabel" << QRect() << QPoint(2, 0) << "Secret Key:";
    QTest::newRow("key name field") << "AddKey"
                                    << "nameLe"
                                    << "QLineEdit" << QRect() << QPoint(0, 1) << "";
    QTest::newRow("key access field") << "AddKey"
                                      << "accessKeyLe"
                                      << "QLineEdit" << QRect() << QPoint(1, 1) << "";
    QTest::newRow("key secret field") << "AddKey"
                                      << "secretKeyLe"
                                      << "QLineEdit" << QRect() << QPoint(2, 1) << "";
}

void DialogsTest::formWidgets() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QRect, geometry);
    QFETCH(QPoint, cell);
    QFETCH(QString, text);

    const auto dialog = makeDialog(kind);
    auto* widget = dialog->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->metaObject()->className(), type.toLatin1().constData());
    if (!geometry.isNull()) {
        QCOMPARE(widget->geometry(), geometry);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QCOMPARE(edit->text(), text);
    }
    if (cell == QPoint(-1, -1)) {
        return;
    }
    auto* grid = dialog->findChild<QGridLayout*>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(grid->parentWidget()->objectName(), QStringLiteral("gridLayoutWidget"));
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QPoint(row, column), cell);
    QCOMPARE(rowSpan, 1);
    QCOMPARE(columnSpan, 1);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY(label->alignment() & Qt::AlignRight);
    }
}

void DialogsTest::typedValuesComeBackExactly_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("pressEnter");

    QTest::newRow("address with blanks, OK")
        << "AddServerAddress" << QStringList{"  my host:8080 "} << false;
    QTest::newRow("address, Enter") << "AddServerAddress" << QStringList{"127.0.0.1:8188"} << true;
    QTest::newRow("empty address") << "AddServerAddress" << QStringList{""} << false;
    QTest::newRow("credential, OK") << "AddKey" << QStringList{"demo", "AK1", "SK2"} << false;
    QTest::newRow("name with full stops and blanks, Enter")
        << "AddKey" << QStringList{" my.team v2 ", " A K ", "s e c r e t "} << true;
    QTest::newRow("empty credential") << "AddKey" << QStringList{"", "", ""} << false;
}

void DialogsTest::typedValuesComeBackExactly() {
    QFETCH(QString, kind);
    QFETCH(QStringList, typed);
    QFETCH(bool, pressEnter);

    const auto dialog = makeDialog(kind);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QVERIFY(showAndActivate(*dialog));
    // Typed where the focus is, moving on with Tab, as a user fills the form in.
    for (int i = 0; i < typed.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), fieldNames(kind).at(i));
        QTest::keyClicks(focused, typed.at(i));
        if (i + 1 < typed.size()) {
            QTest::keyClick(focused, Qt::Key_Tab);
        }
    }
    if (pressEnter) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
        QTest::mouseClick(button(*dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QCOMPARE(returnedValues(*dialog), typed);
}

void DialogsTest::cancelRejects_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("escape");

    QTest::newRow("AddServerAddress, Cancel") << "AddServerAddress" << false;
    QTest::newRow("AddServerAddress, Escape") << "AddServerAddress" << true;
    QTest::newRow("AddKey, Cancel") << "AddKey" << false;
    QTest::newRow("AddKey, Escape") << "AddKey" << true;
}

void DialogsTest::cancelRejects() {
    QFETCH(QString, kind);
    QFETCH(bool, escape);

    const auto dialog = makeDialog(kind);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QVERIFY(showAndActivate(*dialog));
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    if (escape) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(button(*dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
}

void DialogsTest::runsModally_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("AddServerAddress") << "AddServerAddress";
    QTest::newRow("AddKey") << "AddKey";
}

void DialogsTest::runsModally() {
    // The way the main window uses them: exec() with no parent, the user typing into the first
    // field and pressing OK.
    QFETCH(QString, kind);
    const auto dialog = makeDialog(kind);
    bool typedIntoFirstField = false;
    QTimer::singleShot(0, dialog.get(), [&] {
        const bool active = QTest::qWaitForWindowActive(dialog.get(), 10000);
        QWidget* focused = QApplication::focusWidget();
        typedIntoFirstField =
            active && focused && focused->objectName() == fieldNames(kind).first();
        QTest::keyClicks(focused, "abc");
        QTest::mouseClick(button(*dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTimer::singleShot(60000, dialog.get(), &QDialog::reject);  // never hang on a broken dialog
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    QVERIFY(typedIntoFirstField);
    QCOMPARE(returnedValues(*dialog).first(), QStringLiteral("abc"));
}

void DialogsTest::secretKeyIsNotShown() {
    AddKey dialog(nullptr);
    QLineEdit* secret = field(dialog, "secretKeyLe");
    QVERIFY(secret);
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QCOMPARE(field(dialog, "nameLe")->echoMode(), QLineEdit::Normal);
    QCOMPARE(field(dialog, "accessKeyLe")->echoMode(), QLineEdit::Normal);

    QVERIFY(showAndActivate(dialog));
    QTest::keyClicks(secret, "TopSecret42");
    QVERIFY(!secret->displayText().contains("TopSecret42"));
    QVERIFY(!secret->displayText().contains("Secret"));
    QCOMPARE(dialog.secretKey(), QStringLiteral("TopSecret42"));
}

void DialogsTest::keyWithFullStopIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessKey");
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<bool>("refused");

    QTest::newRow("full stop in the access key") << "n"
                                                 << "A.K"
                                                 << "SK" << true;
    QTest::newRow("full stop in the secret key") << "n"
                                                 << "AK"
                                                 << "S.K" << true;
    QTest::newRow("a full stop alone") << "n"
                                       << "AK"
                                       << "." << true;
    QTest::newRow("full stops in both keys") << "n"
                                             << ".AK"
                                             << "SK." << true;
    QTest::newRow("full stops in the name are fine") << "my.team.v2."
                                                     << "AK"
                                                     << "SK" << false;
}

void DialogsTest::keyWithFullStopIsRefused() {
    QFETCH(QString, name);
    QFETCH(QString, accessKey);
    QFETCH(QString, secretKey);
    QFETCH(bool, refused);

    AddKey dialog(nullptr);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(showAndActivate(dialog));
    QPushButton* ok = button(dialog, QDialogButtonBox::Ok);
    QVERIFY(ok);
    QVERIFY(ok->isEnabled());

    QTest::keyClicks(field(dialog, "nameLe"), name);
    QTest::keyClicks(field(dialog, "accessKeyLe"), accessKey);
    QTest::keyClicks(field(dialog, "secretKeyLe"), secretKey);
    QCOMPARE(ok->isEnabled(), !refused);

    if (refused) {
        // No way past it: not the button, not Enter, not a direct accept.
        QTest::mouseClick(ok, Qt::LeftButton);
        QTest::keyClick(field(dialog, "secretKeyLe"), Qt::Key_Return);
        dialog.accept();
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());

        // Typing keys without full stops over them lets the user go on.
        const bool secretHeldOne = secretKey.contains(QLatin1Char('.'));
        accessKey = "AK";
        secretKey = "SK";
        field(dialog, "accessKeyLe")->selectAll();
        QTest::keyClicks(field(dialog, "accessKeyLe"), accessKey);
        QCOMPARE(ok->isEnabled(), !secretHeldOne);
        field(dialog, "secretKeyLe")->selectAll();
        QTest::keyClicks(field(dialog, "secretKeyLe"), secretKey);
        QVERIFY(ok->isEnabled());
    }
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QCOMPARE(dialog.name(), name);
    QCOMPARE(dialog.accessKey(), accessKey);
    QCOMPARE(dialog.secretKey(), secretKey);
}

void DialogsTest::pastedLineBreakIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fieldName");
    QTest::newRow("name") << "AddKey"
                          << "nameLe";
    QTest::newRow("access key") << "AddKey"
                                << "accessKeyLe";
    QTest::newRow("secret key") << "AddKey"
                                << "secretKeyLe";
    QTest::newRow("server address") << "AddServerAddress"
                                    << "serverAddressEdit";
}

void DialogsTest::pastedLineBreakIsRefused() {
    // A line break cannot be typed, but it can be pasted; the file could not hold it.
    QFETCH(QString, kind);
    QFETCH(QString, fieldName);
    const auto dialog = makeDialog(kind);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QVERIFY(showAndActivate(*dialog));
    for (const QString& name : fieldNames(kind)) {
        QTest::keyClicks(field(*dialog, name), "x");
    }
    QApplication::clipboard()->setText("two\nlines");
    QTest::keyClick(field(*dialog, fieldName), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(field(*dialog, fieldName)->text().contains(QLatin1Char('\n')));

    QPushButton* ok = button(*dialog, QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    QTest::keyClick(field(*dialog, fieldName), Qt::Key_Return);
    QCOMPARE(finished.count(), 0);

    field(*dialog, fieldName)->selectAll();
    QTest::keyClicks(field(*dialog, fieldName), "y");
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

std::unique_ptr<QObject> makeDialogsTest() {
    return std::make_unique<DialogsTest>();
}

#include "tst_dialogs.moc"
