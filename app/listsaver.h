#pragma once

#include <QDeadlineTimer>
#include <QTimer>

#include "lists/listfile.h"

class Console;
class QWidget;

// One list file of the window and the saving of its changes. A file that is there but cannot be
// used (no regular file, unreadable, too large) is left alone, and the console says so. A failed
// save is told in the console and, when the user's own entries are lost, once in a message box.
//
// Another checker saving into the same folder holds its lock for milliseconds: save() then tries
// again from the event loop, never blocking the window on the lock. flush(), for the window's
// end, waits for the lock blocking instead, for a bounded time and without running any events.
class ListSaver {
public:
    enum class Telling { WithBox, ConsoleOnly };

    // How long a save waits for another checker's save into the same folder, and how often it
    // looks again meanwhile.
    static constexpr int lockPatienceMs = 2000;
    static constexpr int lockRetryMs = 20;

    // `boxParent` also gives the message box its title.
    ListSaver(ListFile file, Console& console, QWidget* boxParent);

    ListFile& file() { return list; }
    // Reads the file; false when the defaults must stand in.
    bool load();
    // Saves the file's changes now, or from the event loop once the lock is free.
    void save();
    // Saves what is still unsaved now, waiting for the lock without an event loop. ConsoleOnly
    // where no box may be shown any more (the window being destroyed).
    bool flush(Telling telling);

private:
    void retry();
    bool finish(ListFile::Saved saved, QString error, Telling telling);

    ListFile list;
    Console& out;
    QWidget* parent;
    bool lossTold = false;
    QTimer retryTimer;
    QDeadlineTimer patience;
};
