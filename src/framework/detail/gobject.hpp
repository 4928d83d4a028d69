/*
 * Gives GLib objects and allocations a single owner through std::unique_ptr, with a deleter
 * matching how each kind is released.
 */
#pragma once
// Owning wrappers for GLib objects and memory.

#include <memory>
#include <utility>

#include <glib-object.h>

namespace app_lib::framework::detail {

struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
// Wrapping a raw pointer adopts a reference the caller already owns; for a borrowed pointer use
// ref(), or the owner's reference would be dropped.
template <typename T> using GRef = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to a borrowed object.
template <typename T> GRef<T> ref(T* p)
{
    return GRef<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
// For memory from GLib's allocator, such as strings returned to the caller.
template <typename T> using GPtr = std::unique_ptr<T, GFree>;

struct GBytesUnref {
    void operator()(GBytes* b) const
    {
        if (b)
            g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
    void operator()(GError* e) const
    {
        if (e)
            g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}
