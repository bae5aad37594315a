#include "sdk/render/renderregistry.h"

#include "sdk/xcb/xcbreply.h"

#include <QCoreApplication>
#include <QX11Info>

RenderRegistry& RenderRegistry::instance() {
    static RenderRegistry registry;
    return registry;
}

xcb_connection_t* RenderRegistry::connection() {
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

int RenderRegistry::add(unsigned long window) {
    watchExposures(window);
    const int handle = ++lastHandle_;
    entries_.insert(handle, Entry{window, false});
    return handle;
}

void RenderRegistry::remove(int handle) {
    if (entries_.remove(handle) > 0)
        emit stateChanged(handle);
}

unsigned long RenderRegistry::window(int handle) const {
    return entries_.value(handle).window;
}

bool RenderRegistry::isDrawing(int handle) const {
    return entries_.value(handle).drawing;
}

void RenderRegistry::setDrawing(int handle, bool drawing) {
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->drawing == drawing)
        return;
    it->drawing = drawing;
    emit stateChanged(handle);
}

void RenderRegistry::requestRepaint(int handle) {
    if (entries_.contains(handle))
        emit repaintRequested(handle);
}

// The sinks leave X events to the window's owner, so exposures are picked up here and turned
// into repaints of the last frame.
bool RenderRegistry::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_EXPOSE)
        return false;
    auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
    if (expose->count != 0)
        return false;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it->window == expose->window && it->drawing)
            emit repaintRequested(it.key());
    }
    return false;
}

// Exposures of the window reach the application's connection only if it asked for them; they
// are added to whatever the window's owner already selected.
void RenderRegistry::watchExposures(unsigned long window) {
    if (!filterInstalled_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    xcb_connection_t* connection = RenderRegistry::connection();
    if (!connection)
        return;
    const auto attributes = windowAttributes(connection, window);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}
