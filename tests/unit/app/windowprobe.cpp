#include "tests/unit/app/windowprobe.h"

#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/mcuchecker.h"
#include "video/cvideoview.h"

WindowProbe::WindowProbe() : mainWindowUnderTest(std::make_unique<McuChecker>(nullptr)) {
    mainWindowUnderTest->show();
    if (!QTest::qWaitForWindowExposed(mainWindowUnderTest.get()))
        qWarning("The main window was not exposed.");
}

WindowProbe::~WindowProbe() = default;

McuChecker& WindowProbe::window() const {
    return *mainWindowUnderTest;
}

void WindowProbe::close() {
    mainWindowUnderTest.reset();
}

QPushButton* WindowProbe::button(const char* name) const {
    return mainWindowUnderTest->findChild<QPushButton*>(QLatin1String(name));
}

QComboBox* WindowProbe::combo(const char* name) const {
    return mainWindowUnderTest->findChild<QComboBox*>(QLatin1String(name));
}

QLabel* WindowProbe::label(const char* name) const {
    return mainWindowUnderTest->findChild<QLabel*>(QLatin1String(name));
}

CVideoView* WindowProbe::view(const char* name) const {
    return mainWindowUnderTest->findChild<CVideoView*>(QLatin1String(name));
}

void WindowProbe::click(const char* buttonName) const {
    QPushButton* target = button(buttonName);
    if (target)
        QTest::mouseClick(target, Qt::LeftButton);
}

QStringList WindowProbe::lines() const {
    const auto* console =
        mainWindowUnderTest->findChild<QPlainTextEdit*>(QStringLiteral("console"));
    QStringList result;
    for (const QString& line : console->toPlainText().split(QLatin1Char('\n')))
        result << (line.startsWith(QLatin1Char(' ')) ? line.mid(1) : line);
    return result;
}

QString WindowProbe::lastLine() const {
    return lines().value(lines().size() - 1);
}

void whenModalShows(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)]() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

void typeInto(QWidget* dialog, const char* editName, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(editName));
    if (!edit)
        return;
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

namespace {

void pressButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    QPushButton* target = box ? box->button(which) : nullptr;
    if (target && target->isEnabled())
        QTest::mouseClick(target, Qt::LeftButton);
    else
        QTest::keyClick(dialog, Qt::Key_Escape);
}

}  // namespace

void pressOk(QWidget* dialog) {
    pressButton(dialog, QDialogButtonBox::Ok);
}

void pressCancel(QWidget* dialog) {
    pressButton(dialog, QDialogButtonBox::Cancel);
}
