#pragma once

#include "video/qwinhost.h"

namespace brix {
namespace duz {
class IVideoRenderView;
}  // namespace duz
}  // namespace brix

// A video frame: hosts a render window, makes an SDK render view and one render covering it, and
// turns clicks on the video into click() and doubleClick().
class CVideoView : public QWinHost {
    Q_OBJECT

public:
    explicit CVideoView(QWidget* parent = nullptr);
    ~CVideoView() override;

    // The handle of the render drawn into this frame; 0 when there is none.
    int renderHandle() const { return handle; }
    NativeWindowId renderWindowId() const { return renderWindow; }

    // The render window shows the video; the toolkit draws nothing here.
    QPaintEngine* paintEngine() const override { return nullptr; }

signals:
    void doubleClick();
    void click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    NativeWindowId createHostedWindow(NativeWindowId parent) override;
    bool renderWindowMessage(NativeMessage message) override;

private:
    NativeWindowId renderWindow = 0;
    brix::duz::IVideoRenderView* renderView = nullptr;
    int handle = 0;
};
