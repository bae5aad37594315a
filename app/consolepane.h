#pragma once

#include "room/console.h"

class QPlainTextEdit;

// The window's console: every line goes to its pane as coloured HTML and, as plain text with a
// time stamp, to standard error, so that a run can be followed from outside the window.
class ConsolePane : public Console {
public:
    explicit ConsolePane(QPlainTextEdit* pane);

    bool logResult(const QString& text, int result, const QString& color) override;
    bool log(const QString& text, const QString& color) override;

private:
    QPlainTextEdit* view;
};

// A reader of standard error that goes away (the end of a pipe, a log collector) must not end the
// check: a write would otherwise kill the program with SIGPIPE; it now fails quietly instead.
void ignoreBrokenPipes();
