#pragma once

#include <QString>

// Where every line of the check goes: the console pane of the main window. It is declared with
// the rooms, which write to it, and the application defines mainConsole().
class Console {
public:
    // `text` keeps one placeholder open for the outcome ("success" or "failed <message>").
    virtual bool logResult(const QString& text, int result, const QString& color) = 0;
    virtual bool log(const QString& text, const QString& color) = 0;
    virtual ~Console() = default;
};

// The main window's console, or null before the main window exists.
Console* mainConsole();
