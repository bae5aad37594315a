#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class CVideoView;
class McuChecker;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// Builds the main window the way main() does, shows it, and reaches its widgets by object name
// so that a test drives it like the operator.
class WindowProbe {
public:
    WindowProbe();
    ~WindowProbe();

    McuChecker& window() const;
    // Destroys the window now, as the end of main() does.
    void close();

    QPushButton* button(const char* name) const;
    QComboBox* combo(const char* name) const;
    QLabel* label(const char* name) const;
    CVideoView* view(const char* name) const;

    void click(const char* buttonName) const;
    // The console's lines as shown, without the blank the line template starts with.
    QStringList lines() const;
    QString lastLine() const;

private:
    std::unique_ptr<McuChecker> mainWindowUnderTest;
};

// Runs `act` on the modal dialog as soon as it is shown; call before the click that opens it.
void whenModalShows(std::function<void(QWidget*)> act);
// Types into the line edit of that name and presses the dialog's OK or Cancel button.
void typeInto(QWidget* dialog, const char* editName, const QString& text);
void pressOk(QWidget* dialog);
void pressCancel(QWidget* dialog);
