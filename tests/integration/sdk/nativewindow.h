#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>

// A plain X11 window at a fixed place on the screen, as a video frame's render window is,
// with one render view drawing into it.
class NativeWindow {
public:
    explicit NativeWindow(const QRect& geometry);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    QRect geometry() const { return area; }
    int renderHandle() const { return handle; }
    // Distinct colours the X server shows in the window's rectangle; -1 on failure.
    int colours() const;

private:
    QRect area;
    uint32_t window = 0;
    void* view = nullptr;
    int handle = 0;
};

// The four frames of a two-user call at fixed places on the screen, each of `frame`'s size: each
// user's own camera and the other user's.
struct CallWindows {
    explicit CallWindows(const QSize& frame = QSize(160, 120));
    bool valid() const;

    NativeWindow local1, remote1, local2, remote2;
};
