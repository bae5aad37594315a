#pragma once

#include <QList>
#include <QPair>
#include <QStringList>

// One ordered record of what the code under test did: the fake SDK's calls interleaved with the
// console lines and main-window calls, each note placed after the SDK calls made before it.
class Timeline {
public:
    static void note(const QString& entry);
    static void clear();
    // Everything in order; SDK calls as the fake SDK records them.
    static QStringList entries();
    // Only the notes (console lines and window calls), in order.
    static QStringList notes();

private:
    static QList<QPair<int, QString>>& stored();
};
