#pragma once

#include <QString>
#include <QtGlobal>

// A window id of the native window system (an X11 window id); 0 names no window.
using NativeWindowId = quintptr;

// What a window procedure is told. Mouse messages carry the pointer position in `lParam`
// (x in the low 16 bits, y in the next 16); key messages carry the Qt key code in `wParam` and
// the Qt keyboard modifiers in `lParam`; focus messages carry the other window (the one losing
// or gaining the focus, 0 for none) in `wParam`.
enum class NativeMessage {
    FocusIn,
    FocusOut,
    KeyDown,
    SysKeyDown,
    SysKeyUp,
    MouseMove,
    LeftButtonDown,
    LeftButtonUp,
    LeftButtonDoubleClick,
    // Sent to the window's current procedure just before the window goes away.
    Destroy,
};

using NativeWindowProcedure = qintptr (*)(NativeWindowId window, NativeMessage message,
                                          quintptr wParam, qintptr lParam);

// Style bits of a child window.
enum NativeWindowStyle : quint32 {
    NativeChild = 0x1,
    NativeClipSiblings = 0x2,
    NativeTabStop = 0x4,
};

// A small window layer over X11: named window classes with a procedure, child windows of a given
// native window, and the X events of those windows turned into messages for their procedures.
// Windows live on Qt's own X connection and their events are read on the GUI thread. Without an
// X11 display (any platform but "xcb") every operation on windows fails and touches nothing.
class NativeWindows {
public:
    NativeWindows() = delete;

    // True when the application runs on X11 and windows can be made.
    static bool available();

    // Bookkeeping only: it works without a display. Fails for an empty name, a null procedure
    // or a name that is already registered.
    static bool registerClass(const QString& name, NativeWindowProcedure procedure,
                              bool doubleClicks);
    static bool unregisterClass(const QString& name);
    static bool isClassRegistered(const QString& name);

    // A child window of `parent`, not yet shown; 0 on failure.
    static NativeWindowId createChild(const QString& className, const QString& title, quint32 style,
                                      int x, int y, int width, int height, NativeWindowId parent);
    static bool destroy(NativeWindowId window);
    // True for a window made here that still exists on the display.
    static bool isWindow(NativeWindowId window);
    static QString className(NativeWindowId window);
    static quint32 style(NativeWindowId window);

    static bool setParent(NativeWindowId window, NativeWindowId newParent);
    // The parent as the display knows it; 0 when the window does not exist.
    static NativeWindowId parent(NativeWindowId window);
    // The root window of the display; 0 without X11.
    static NativeWindowId root();

    // Raises the window to the top of its siblings, moves and sizes it, and maps it if `show`.
    static bool setGeometry(NativeWindowId window, int x, int y, int width, int height, bool show);
    static bool hide(NativeWindowId window);

    // A disabled window gets no mouse and key messages.
    static bool enable(NativeWindowId window, bool enabled);
    static bool isEnabled(NativeWindowId window);

    // The keyboard focus among our windows. The display's own keyboard focus stays with the
    // toolkit; moving it here tells the old window FocusOut and the new one FocusIn. Returns the
    // window that had it.
    static NativeWindowId setFocus(NativeWindowId window);
    static NativeWindowId focus();

    // Replaces the window's procedure and returns the one it had (null for an unknown window).
    static NativeWindowProcedure setProcedure(NativeWindowId window,
                                              NativeWindowProcedure procedure);
    static NativeWindowProcedure procedure(NativeWindowId window);
    static qintptr callProcedure(NativeWindowProcedure procedure, NativeWindowId window,
                                 NativeMessage message, quintptr wParam, qintptr lParam);
    // What a procedure answers for a message it does not handle.
    static qintptr defaultProcedure(NativeWindowId window, NativeMessage message, quintptr wParam,
                                    qintptr lParam);
    // Hands the message to the window's current procedure; 0 for an unknown window.
    static qintptr send(NativeWindowId window, NativeMessage message, quintptr wParam = 0,
                        qintptr lParam = 0);

    static void errorBox(const QString& text, const QString& title);
};
