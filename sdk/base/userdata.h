#pragma once

#include <utility>

typedef struct _GClosure GClosure;

// A heap copy of a value lent to GLib as the user data of a callback. GLib hands the pointer back
// to the callback and frees the copy through the matching destroy notify once the callback can
// no longer run, so the value lives exactly as long as GLib needs it.
template <typename T>
class UserData {
public:
    UserData() = delete;

    static void* hold(T value) { return new T(std::move(value)); }
    static T& of(void* data) { return *static_cast<T*>(data); }
    // The destroy notify of probes, bus handlers and promises.
    static void release(void* data) { delete static_cast<T*>(data); }
    // The destroy notify of signal handlers.
    static void releaseClosure(void* data, GClosure*) { release(data); }
};
