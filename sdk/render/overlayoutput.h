#pragma once

#include "sdk/base/gptr.h"
#include "sdk/media/rendertargets.h"

#include <QObject>

// The end of a video branch: a valve upstream of a GstVideoOverlay sink. The valve is open only
// while the chosen render handle exists and draws, so the sink never makes a window of its own
// and never draws into a window that is gone. GUI thread only.
class OverlayOutput : public QObject, public VideoOutput {
    Q_OBJECT

public:
    // Takes a reference on both elements; `sink` may be a sink without the overlay interface.
    OverlayOutput(GstElement* valve, GstElement* sink, QObject* parent = nullptr);
    ~OverlayOutput() override;

    void setRenderHandle(int handle) override;  // 0 detaches
    int renderHandle() const { return handle_; }
    bool isDrawing() const { return open_; }

private:
    void follow(int handle);
    void repaint(int handle);
    void apply();

    void setDropping(bool drop);
    bool hasOverlay() const;

    GPtr<GstElement> valve_;
    GPtr<GstElement> sink_;
    int handle_ = 0;
    unsigned long boundWindow_ = 0;
    bool open_ = false;
};
