#pragma once

#include <QStringList>

#include "room/console.h"

// Console for the tests: writes each line to the Timeline as "log: <line>", with the outcome of
// logResult filled in the way the main window's console fills it; remembers the colours.
class RecordingConsole : public Console {
public:
    bool logResult(const QString& text, int result, const QString& color) override;
    bool log(const QString& text, const QString& color) override;

    QStringList colors;
};
