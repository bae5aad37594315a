#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>

// The process-wide table of render handles: which native X11 window each handle draws into and
// whether drawing is on. Media outputs follow it; render views change it. GUI thread only.
class RenderRegistry : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    static RenderRegistry& instance();

    // A new handle for `window`, never 0 and never handed out before in this process.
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
    void watchExposures();

    struct Entry {
        unsigned long window = 0;
        bool drawing = false;
    };
    QHash<int, Entry> entries_;
    int lastHandle_ = 0;
    bool filterInstalled_ = false;
};
