#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The xcb helpers that the SDK's render targets and the application's window layer share. Header
// only, with no code of either side: both talk to the same X server through Qt's connection.

// xcb hands out replies and errors malloc'ed; the owner frees them.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// The window's attributes, or null when the window does not exist (any more).
inline XcbReply<xcb_get_window_attributes_reply_t> windowAttributes(xcb_connection_t* c,
                                                                    xcb_window_t window) {
    return XcbReply<xcb_get_window_attributes_reply_t>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
}
