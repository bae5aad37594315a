#include "sdk/render/videorenderview.h"

#include "sdk/render/overlaytargets.h"
#include "sdk/render/renderregistry.h"
#include "sdk/xcb/xcbreply.h"

namespace {

const int kOk = 0;
const int kNoSuchRender = -1;

xcb_screen_t* screenOf(xcb_connection_t* connection, xcb_window_t window) {
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return nullptr;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        if (it.data->root == geometry->root)
            return it.data;
    }
    return nullptr;
}

}  // namespace

VideoRenderView::VideoRenderView(unsigned long window) : window_(window) {}

VideoRenderView::~VideoRenderView() {
    for (int handle : handles_)
        RenderRegistry::instance().remove(handle);
}

int VideoRenderView::createRender(int, int, int, float, float, float, float) {
    const int handle = RenderRegistry::instance().add(window_);
    handles_.push_back(handle);
    return handle;
}

int VideoRenderView::clearRender(int renderIndex) {
    if (handleAt(renderIndex) == 0)
        return kNoSuchRender;
    paintBlack();
    return kOk;
}

int VideoRenderView::startRender(int renderIndex) {
    const int handle = handleAt(renderIndex);
    if (handle == 0)
        return kNoSuchRender;
    RenderRegistry::instance().setDrawing(handle, true);
    RenderRegistry::instance().requestRepaint(handle);
    return kOk;
}

int VideoRenderView::stopRender(int renderIndex) {
    const int handle = handleAt(renderIndex);
    if (handle == 0)
        return kNoSuchRender;
    RenderRegistry::instance().setDrawing(handle, false);
    return kOk;
}

int VideoRenderView::updateSize() {
    for (int handle : handles_)
        RenderRegistry::instance().requestRepaint(handle);
    return kOk;
}

int VideoRenderView::handleAt(int renderIndex) const {
    if (renderIndex < 0 || renderIndex >= static_cast<int>(handles_.size()))
        return 0;
    return handles_[static_cast<size_t>(renderIndex)];
}

void VideoRenderView::paintBlack() {
    xcb_connection_t* connection = RenderRegistry::connection();
    if (!connection)
        return;
    xcb_screen_t* screen = screenOf(connection, window_);
    if (!screen)
        return;
    const uint32_t black = screen->black_pixel;
    xcb_change_window_attributes(connection, window_, XCB_CW_BACK_PIXEL, &black);
    xcb_clear_area(connection, 0, window_, 0, 0, 0, 0);
    xcb_flush(connection);
}

namespace brix::duz {

IVideoRenderView* IVideoRenderView::CreateVideoRenderView(int kind, void* window, bool, bool) {
    const auto id = reinterpret_cast<uintptr_t>(window);
    if (kind != 1 || id == 0)
        return nullptr;
    // The media side draws through X only once the program shows video at all.
    OverlayTargets::installOnce();
    return new VideoRenderView(static_cast<unsigned long>(id));
}

void IVideoRenderView::DestroyVideoRenderView(IVideoRenderView* view) {
    delete static_cast<VideoRenderView*>(view);
}

}  // namespace brix::duz
