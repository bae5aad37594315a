#include "video/nativewindows.h"

#include "sdk/xcb/xcbreply.h"

#include <cstdlib>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QMessageBox>
#include <QStyleHints>
#include <QX11Info>

namespace {

struct WindowClass {
    NativeWindowProcedure procedure = nullptr;
    bool doubleClicks = false;
};

struct WindowRecord {
    QString className;
    quint32 style = 0;
    NativeWindowProcedure procedure = nullptr;
    bool enabled = true;
};

// The last left press that may still become the first half of a double click.
struct PressMemory {
    NativeWindowId window = 0;
    quint32 time = 0;
    int x = 0;
    int y = 0;
};

qintptr packPosition(int x, int y) {
    return qintptr((quint32(quint16(y)) << 16) | quint16(x));
}

class WindowTable : public QAbstractNativeEventFilter {
public:
    QHash<QString, WindowClass> classes;
    QHash<NativeWindowId, WindowRecord> windows;
    NativeWindowId focusWindow = 0;
    PressMemory lastPress;

    void listen() {
        if (listening || !QCoreApplication::instance())
            return;
        QCoreApplication::instance()->installNativeEventFilter(this);
        listening = true;
    }

    void forget(NativeWindowId window) {
        windows.remove(window);
        if (focusWindow == window)
            focusWindow = 0;
        if (lastPress.window == window)
            lastPress = PressMemory();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS:
                return onButton(reinterpret_cast<const xcb_button_press_event_t*>(event), true);
            case XCB_BUTTON_RELEASE:
                return onButton(reinterpret_cast<const xcb_button_press_event_t*>(event), false);
            case XCB_MOTION_NOTIFY:
                return onMotion(reinterpret_cast<const xcb_motion_notify_event_t*>(event));
            case XCB_DESTROY_NOTIFY:
                return onDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event));
            case XCB_EXPOSE:
                // Left to the others: whoever draws into the window (the SDK's video sinks)
                // repaints on it, and Qt ignores exposures of windows it does not know.
                return false;
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_REPARENT_NOTIFY:
                // These share the layout of the receiving window right after the header.
                return windows.contains(
                    reinterpret_cast<const xcb_configure_notify_event_t*>(event)->event);
            default:
                return false;
        }
    }

private:
    bool listening = false;

    bool acceptsInput(NativeWindowId window) const {
        auto it = windows.constFind(window);
        return it != windows.constEnd() && it->enabled;
    }

    bool onButton(const xcb_button_press_event_t* event, bool press) {
        const NativeWindowId window = event->event;
        if (!windows.contains(window))
            return false;
        if (event->detail != XCB_BUTTON_INDEX_1 || !acceptsInput(window))
            return true;
        const qintptr position = packPosition(event->event_x, event->event_y);
        if (!press) {
            NativeWindows::send(window, NativeMessage::LeftButtonUp, 0, position);
            return true;
        }
        NativeWindows::send(window, pressMessage(window, event), 0, position);
        return true;
    }

    // A second press on the same window, close by and within the desktop's double-click
    // interval, is a double click for classes that ask for them; the press after it starts over.
    NativeMessage pressMessage(NativeWindowId window, const xcb_button_press_event_t* event) {
        const bool wantsDoubleClicks = classes.value(windows.value(window).className).doubleClicks;
        const quint32 elapsed = event->time - lastPress.time;
        const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
        const bool second =
            wantsDoubleClicks && lastPress.window == window &&
            elapsed < quint32(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
            std::abs(event->event_x - lastPress.x) <= distance &&
            std::abs(event->event_y - lastPress.y) <= distance;
        if (second) {
            lastPress = PressMemory();
            return NativeMessage::LeftButtonDoubleClick;
        }
        lastPress = {window, event->time, event->event_x, event->event_y};
        return NativeMessage::LeftButtonDown;
    }

    bool onMotion(const xcb_motion_notify_event_t* event) {
        const NativeWindowId window = event->event;
        if (!windows.contains(window))
            return false;
        if (acceptsInput(window))
            NativeWindows::send(window, NativeMessage::MouseMove, 0,
                                packPosition(event->event_x, event->event_y));
        return true;
    }

    // The display destroys children with their parent: such windows are gone for us too.
    bool onDestroyed(const xcb_destroy_notify_event_t* event) {
        if (!windows.contains(event->event))
            return false;
        if (event->event == event->window)
            forget(event->window);
        return true;
    }
};

WindowTable& table() {
    static WindowTable instance;
    return instance;
}

xcb_connection_t* connection() {
    return NativeWindows::available() ? QX11Info::connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = QX11Info::appScreen(); it.rem > 0 && n > 0; --n)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void setTextProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                     const QByteArray& text) {
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(text.size()),
                        text.constData());
}

// Title and class as window managers and xwininfo/xprop show them.
void describeWindow(xcb_connection_t* c, xcb_window_t window, const QString& className,
                    const QString& title) {
    setTextProperty(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title.toLatin1());
    setTextProperty(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title.toUtf8());
    const QByteArray name = className.toLatin1();
    setTextProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, name + '\0' + name + '\0');
}

bool existsOnDisplay(xcb_connection_t* c, NativeWindowId window) {
    return windowAttributes(c, xcb_window_t(window)) != nullptr;
}

// A known window that still exists; forgets windows the display destroyed behind our back.
xcb_connection_t* liveWindow(NativeWindowId window) {
    xcb_connection_t* c = connection();
    if (!c || !table().windows.contains(window))
        return nullptr;
    if (!existsOnDisplay(c, window)) {
        table().forget(window);
        return nullptr;
    }
    return c;
}

}  // namespace

bool NativeWindows::available() {
    return QGuiApplication::platformName() == QLatin1String("xcb") && QX11Info::isPlatformX11() &&
           QX11Info::connection() != nullptr;
}

bool NativeWindows::registerClass(const QString& name, NativeWindowProcedure procedure,
                                  bool doubleClicks) {
    if (name.isEmpty() || !procedure || table().classes.contains(name))
        return false;
    table().classes.insert(name, WindowClass{procedure, doubleClicks});
    return true;
}

bool NativeWindows::unregisterClass(const QString& name) {
    return table().classes.remove(name) > 0;
}

bool NativeWindows::isClassRegistered(const QString& name) {
    return table().classes.contains(name);
}

NativeWindowId NativeWindows::createChild(const QString& className, const QString& title,
                                          quint32 style, int x, int y, int width, int height,
                                          NativeWindowId parent) {
    xcb_connection_t* c = connection();
    auto cls = table().classes.constFind(className);
    if (!c || cls == table().classes.constEnd() || !(style & NativeChild) || parent == 0)
        return 0;
    xcb_screen_t* screen = defaultScreen(c);
    if (!screen)
        return 0;
    // The video sinks draw in the screen's default visual, whatever the parent uses.
    const uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE |
                            XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const uint32_t values[] = {screen->black_pixel, screen->black_pixel, events,
                               screen->default_colormap};
    const xcb_window_t window = xcb_generate_id(c);
    xcb_void_cookie_t cookie = xcb_create_window_checked(
        c, screen->root_depth, window, xcb_window_t(parent), int16_t(x), int16_t(y),
        uint16_t(qMax(1, width)), uint16_t(qMax(1, height)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)})
        return 0;
    describeWindow(c, window, className, title);
    xcb_flush(c);
    table().listen();
    table().windows.insert(window, WindowRecord{className, style, cls->procedure, true});
    return window;
}

bool NativeWindows::destroy(NativeWindowId window) {
    if (!table().windows.contains(window))
        return false;
    send(window, NativeMessage::Destroy);
    table().forget(window);
    xcb_connection_t* c = connection();
    if (c && existsOnDisplay(c, window)) {
        xcb_destroy_window(c, xcb_window_t(window));
        xcb_flush(c);
    }
    return true;
}

bool NativeWindows::isWindow(NativeWindowId window) {
    return liveWindow(window) != nullptr;
}

QString NativeWindows::className(NativeWindowId window) {
    return table().windows.value(window).className;
}

quint32 NativeWindows::style(NativeWindowId window) {
    return table().windows.value(window).style;
}

bool NativeWindows::setParent(NativeWindowId window, NativeWindowId newParent) {
    xcb_connection_t* c = liveWindow(window);
    if (!c)
        return false;
    const NativeWindowId target = newParent ? newParent : root();
    xcb_void_cookie_t cookie =
        xcb_reparent_window_checked(c, xcb_window_t(window), xcb_window_t(target), 0, 0);
    XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)};
    return !error;
}

NativeWindowId NativeWindows::parent(NativeWindowId window) {
    xcb_connection_t* c = connection();
    if (!c || !table().windows.contains(window))
        return 0;
    XcbReply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), nullptr));
    return reply ? reply->parent : 0;
}

NativeWindowId NativeWindows::root() {
    return available() ? QX11Info::appRootWindow() : 0;
}

bool NativeWindows::setGeometry(NativeWindowId window, int x, int y, int width, int height,
                                bool show) {
    xcb_connection_t* c = liveWindow(window);
    if (!c)
        return false;
    const uint32_t values[] = {uint32_t(x), uint32_t(y), uint32_t(qMax(1, width)),
                               uint32_t(qMax(1, height)), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, xcb_window_t(window),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    if (show)
        xcb_map_window(c, xcb_window_t(window));
    xcb_flush(c);
    return true;
}

bool NativeWindows::hide(NativeWindowId window) {
    xcb_connection_t* c = liveWindow(window);
    if (!c)
        return false;
    xcb_unmap_window(c, xcb_window_t(window));
    xcb_flush(c);
    return true;
}

bool NativeWindows::enable(NativeWindowId window, bool enabled) {
    auto it = table().windows.find(window);
    if (it == table().windows.end())
        return false;
    it->enabled = enabled;
    if (!enabled && table().lastPress.window == window)
        table().lastPress = PressMemory();
    return true;
}

bool NativeWindows::isEnabled(NativeWindowId window) {
    return table().windows.value(window).enabled;
}

NativeWindowId NativeWindows::setFocus(NativeWindowId window) {
    if (window != 0 && !table().windows.contains(window))
        return 0;
    const NativeWindowId previous = table().focusWindow;
    if (previous == window)
        return previous;
    // Recorded before the messages go out, so that a procedure asking for the focus again
    // while it handles FocusIn finds it already set.
    table().focusWindow = window;
    if (previous != 0)
        send(previous, NativeMessage::FocusOut, window);
    if (window != 0 && table().focusWindow == window)
        send(window, NativeMessage::FocusIn, previous);
    return previous;
}

NativeWindowId NativeWindows::focus() {
    return table().focusWindow;
}

NativeWindowProcedure NativeWindows::setProcedure(NativeWindowId window,
                                                  NativeWindowProcedure procedure) {
    auto it = table().windows.find(window);
    if (it == table().windows.end() || !procedure)
        return nullptr;
    NativeWindowProcedure previous = it->procedure;
    it->procedure = procedure;
    return previous;
}

NativeWindowProcedure NativeWindows::procedure(NativeWindowId window) {
    return table().windows.value(window).procedure;
}

qintptr NativeWindows::callProcedure(NativeWindowProcedure procedure, NativeWindowId window,
                                     NativeMessage message, quintptr wParam, qintptr lParam) {
    return procedure ? procedure(window, message, wParam, lParam)
                     : defaultProcedure(window, message, wParam, lParam);
}

qintptr NativeWindows::defaultProcedure(NativeWindowId, NativeMessage, quintptr, qintptr) {
    return 0;
}

qintptr NativeWindows::send(NativeWindowId window, NativeMessage message, quintptr wParam,
                            qintptr lParam) {
    NativeWindowProcedure current = procedure(window);
    return current ? current(window, message, wParam, lParam) : 0;
}

void NativeWindows::errorBox(const QString& text, const QString& title) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, title, text);
    else
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
}
