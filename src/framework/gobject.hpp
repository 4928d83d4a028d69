#pragma once
// Owners of GLib objects and memory: each frees what it holds when it goes. For code that calls
// GLib, GIO or GTK directly (the framework's implementation, the platform layer).

#include <memory>
#include <utility>

#include <glib-object.h>

namespace app_lib::framework {

struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to a borrowed object.
template <typename T> GRef<T> ref(T* p)
{
    return GRef<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
template <typename T> using GPtr = std::unique_ptr<T, GFree>;
using GChars = GPtr<gchar>;

struct GStrvFree {
    void operator()(gchar** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// Frees the list's links, not what they point to.
struct GListFree {
    void operator()(GList* l) const { g_list_free(l); }
};
using GListPtr = std::unique_ptr<GList, GListFree>;

struct GBytesUnref {
    void operator()(GBytes* b) const
    {
        if (b)
            g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* v) const
    {
        if (v)
            g_variant_unref(v);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GErrorFree {
    void operator()(GError* e) const
    {
        if (e)
            g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}
