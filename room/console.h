#pragma once

#include <QString>

// Where every line of the check goes: the console pane of the main window, or the headless
// check's own sink. Whoever makes a test user hands it the console to write to.
class Console {
public:
    // `text` keeps one placeholder open for the outcome ("success" or "failed <message>").
    virtual bool logResult(const QString& text, int result, const QString& color) = 0;
    virtual bool log(const QString& text, const QString& color) = 0;
    virtual ~Console() = default;
};
