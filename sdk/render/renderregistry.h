#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>

typedef struct xcb_connection_t xcb_connection_t;

// The process-wide table of render handles: which native X11 window each handle draws into and
// whether drawing is on. A handle is the one name of a render target from the application down
// to the media sink; this table is the only place that turns it into a window. Media outputs
// follow it; render views change it. GUI thread only.
//
// The application's own window layer keeps a table of the windows it made, but the SDK draws
// into any X window it is given (the checker's, a test's, a benchmark's) and links no
// application code, so the exposures of render windows are watched here and nowhere else.
class RenderRegistry : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    static RenderRegistry& instance();
    // The application's X connection, which render windows are watched and painted through;
    // null when Qt does not run on X11.
    static xcb_connection_t* connection();

    // A new handle for `window`, never 0 and never handed out before in this process. The
    // window's exposures are watched from now on.
    int add(unsigned long window);
    void remove(int handle);

    unsigned long window(int handle) const;  // 0 for an unknown handle
    bool isDrawing(int handle) const;
    void setDrawing(int handle, bool drawing);
    // Asks whoever draws into the handle to repaint its last frame at the window's size.
    void requestRepaint(int handle);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void stateChanged(int handle);  // drawing switched, or the handle was removed
    void repaintRequested(int handle);

private:
    RenderRegistry() = default;
    void watchExposures(unsigned long window);

    struct Entry {
        unsigned long window = 0;
        bool drawing = false;
    };
    QHash<int, Entry> entries_;
    int lastHandle_ = 0;
    bool filterInstalled_ = false;
};
