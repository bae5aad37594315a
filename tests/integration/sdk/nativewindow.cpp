#include "nativewindow.h"

#include "duzsdk.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QX11Info>

#include <xcb/xcb.h>

using brix::duz::IVideoRenderView;

NativeWindow::NativeWindow(const QRect& geometry) : area(geometry) {
    xcb_connection_t* c = QX11Info::connection();
    if (!c)
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    auto* renderView = IVideoRenderView::CreateVideoRenderView(
        1, reinterpret_cast<void*>(uintptr_t(window)), false, false);
    if (!renderView)
        return;
    view = renderView;
    handle = renderView->createRender(0, 0, 2, 0.0f, 0.0f, 1.0f, 1.0f);
    renderView->startRender(0);
}

NativeWindow::~NativeWindow() {
    if (auto* renderView = static_cast<IVideoRenderView*>(view)) {
        renderView->stopRender(0);
        renderView->clearRender(0);
        IVideoRenderView::DestroyVideoRenderView(renderView);
    }
    if (window != 0) {
        xcb_destroy_window(QX11Info::connection(), window);
        xcb_flush(QX11Info::connection());
    }
}

int NativeWindow::colours() const {
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const QString crop = QStringLiteral("%1x%2+%3+%4")
                             .arg(area.width())
                             .arg(area.height())
                             .arg(area.x())
                             .arg(area.y());
    if (QProcess::execute(QStringLiteral("import"),
                          {"-window", "root", "-crop", crop, "+repage", shot}) != 0)
        return -1;
    QProcess count;
    count.start(QStringLiteral("convert"), {shot, "-format", "%k", "info:"});
    if (!count.waitForFinished(20000))
        return -1;
    bool ok = false;
    const int n = QString::fromLatin1(count.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? n : -1;
}

namespace {
// Room between the frames: a grid cell is a frame with this margin.
const QSize kMargin(40, 80);
}  // namespace

CallWindows::CallWindows(const QSize& frame)
    : local1(QRect(QPoint(0, 0), frame)),
      remote1(QRect(QPoint(frame.width() + kMargin.width(), 0), frame)),
      local2(QRect(QPoint(0, frame.height() + kMargin.height()), frame)),
      remote2(QRect(QPoint(frame.width() + kMargin.width(), frame.height() + kMargin.height()),
                    frame)) {}

bool CallWindows::valid() const {
    for (const NativeWindow* w : {&local1, &remote1, &local2, &remote2})
        if (w->renderHandle() == 0)
            return false;
    return true;
}
