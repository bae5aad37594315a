#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class Console;
class QMainWindow;

// The video frames are native X windows drawn by an X video sink, so the window runs on X11, or
// on XWayland in a Wayland session, whatever Qt would pick by itself; where no X display can be
// reached it says plainly why the frames stay empty.
class VideoPlatform {
    Q_DECLARE_TR_FUNCTIONS(VideoPlatform)

public:
    // Before the application object exists: chooses Qt's xcb platform when the user chose none
    // and an X display answers. True when it did.
    static bool chooseBeforeStart(int argc, char** argv);
    // Whether the user named a Qt platform: a QT_QPA_PLATFORM value (`environment`; Qt reads an
    // empty one as none) or a -platform argument.
    static bool userChosePlatform(const QStringList& arguments, const QByteArray& environment);
    // Whether an X display can be opened: `display` as in DISPLAY, null for the default.
    static bool xDisplayReachable(const char* display);
    // Why the frames cannot show video on Qt platform `platformName`; empty on xcb.
    static QString notice(const QString& platformName, const QByteArray& display);
    // Says the notice of the running application, if any, in the console, and in short in the
    // window's language in its status bar for as long as it is open. False when there was
    // nothing to say.
    static bool tell(QMainWindow& window, Console& console);
};
