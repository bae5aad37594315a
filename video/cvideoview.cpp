#include "video/cvideoview.h"

#include <cstdint>

#include <QFocusEvent>

#include "duzsdk.h"

using brix::duz::IVideoRenderView;

CVideoView::CVideoView(QWidget* parent) : QWinHost(parent) {
    setAttribute(Qt::WA_PaintOnScreen);
    setFocusPolicy(Qt::StrongFocus);
    // Showing polishes the widget, and the host creates the render window right then.
    show();
}

CVideoView::~CVideoView() {
    // The SDK draws into the render window, so its view goes first; the host then destroys the
    // window.
    if (!renderView)
        return;
    renderView->stopRender(0);
    renderView->clearRender(0);
    IVideoRenderView::DestroyVideoRenderView(renderView);
    renderView = nullptr;
}

void CVideoView::mousePressEvent(QMouseEvent*) {}

void CVideoView::mouseReleaseEvent(QMouseEvent*) {
    emit click();
}

void CVideoView::mouseDoubleClickEvent(QMouseEvent*) {
    emit doubleClick();
}

void CVideoView::focusOutEvent(QFocusEvent*) {}

// The render window covers the view, so its focus and clicks are the view's.
bool CVideoView::renderWindowMessage(NativeMessage message) {
    switch (message) {
        case NativeMessage::FocusIn: {
            QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
            focusInEvent(&event);
            return true;
        }
        case NativeMessage::FocusOut: {
            QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
            focusOutEvent(&event);
            return true;
        }
        case NativeMessage::MouseMove:
        case NativeMessage::LeftButtonDown:
            return true;
        case NativeMessage::LeftButtonUp:
            emit click();
            return true;
        case NativeMessage::LeftButtonDoubleClick:
            emit doubleClick();
            return true;
        default:
            return false;
    }
}

void CVideoView::resizeEvent(QResizeEvent* event) {
    QWinHost::resizeEvent(event);
    if (renderView)
        renderView->updateSize();
}

NativeWindowId CVideoView::createHostedWindow(NativeWindowId parent) {
    renderWindow = createRenderWindow(parent);
    if (!renderWindow)
        return 0;
    renderView = IVideoRenderView::CreateVideoRenderView(
        1, reinterpret_cast<void*>(std::uintptr_t(renderWindow)), false, false);
    if (renderView) {
        handle = renderView->createRender(0, 0, 2, 0.f, 0.f, 1.f, 1.f);
        renderView->startRender(0);
    }
    return renderWindow;
}
