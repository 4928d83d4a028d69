/*
 * Moves file lists, text and PNG images between calling threads and the GTK clipboard. A read from
 * a worker takes the lock, posts a request to the UI thread and blocks on a future that a GTK
 * callback settles; a write runs whole on the UI thread while the caller waits. Written data stays
 * in a heap object that GTK holds and turns into a format only when some program asks for it.
 */
#include "desktop/os/clipboard.hpp"

#include <future>
#include <mutex>

#include <gtk/gtk.h>

#include "framework/gobject.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::os {
namespace {

// A worker keeps this locked while it waits for the UI thread, so the UI thread must not block on
// it: the awaited answer could then never arrive.
std::mutex g_pasteboard; // every pasteboard operation, whole

GtkClipboard* general()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Runs `start` on the UI thread; it settles the promise from a GTK callback later. The
// calling worker waits; on the UI thread itself the wait variant `inline_fn` runs instead.
template <class T>
T on_ui(std::function<void(std::shared_ptr<std::promise<T>>)> start, const std::function<T()>& inline_fn)
{
    // Blocking on the future here would stop the very loop that has to deliver the answer.
    if (framework::is_ui_thread()) {
        return inline_fn();
    }
    // Shared between worker and callback, because the worker may return from get() while the
    // callback is still inside set_value.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    framework::post([start = std::move(start), promise] { start(promise); });
    // Waits with no time limit. Every callback path must set the value exactly once: a second
    // set_value throws, and a promise dropped unset makes get() throw.
    return future.get();
}

// Takes a null-terminated array; a null array gives an empty list, and entries that are not local
// files are left out.
std::vector<std::string> paths_of_uris(gchar** uris)
{
    std::vector<std::string> out;
    for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) {
        if (!g_str_has_prefix(*u, "file:")) {
            continue;
        }
        const framework::GChars path(g_filename_from_uri(*u, nullptr, nullptr));
        if (path) {
            out.emplace_back(path.get());
        }
    }
    return out;
}

// "x-special/gnome-copied-files": "copy" or "cut", then one URI per line.
std::vector<std::string> paths_of_copied(const guchar* data, gint length)
{
    if (data == nullptr || length <= 0) {
        return {};
    }
    // Copied to get the terminating zero that g_strsplit relies on.
    std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    const framework::GStrvPtr lines(g_strsplit(text.c_str(), "\n", -1));
    std::vector<gchar*> uris;
    for (gchar** l = lines.get(); *l != nullptr; ++l) {
        g_strstrip(*l);
        if (l != lines.get() && **l != '\0') {
            uris.push_back(*l);
        }
    }
    // The end mark paths_of_uris looks for. The pointers borrow from `lines`, which lives until
    // the return.
    uris.push_back(nullptr);
    return paths_of_uris(uris.data());
}

// What one set_files call put on the pasteboard. GTK holds it by raw pointer until offer_clear
// takes it back.
struct Offer {
    std::vector<std::string> uris;
    std::optional<std::string> text;
};

// Each number is stored in a target entry and comes back as `info` in offer_get, telling it which
// format to build.
enum Target : guint { UriList = 1, GnomeCopied = 2, Text = 3 };

// GTK calls this for each request for a format, possibly many times for one offer, so it only
// reads the data.
void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
{
    const auto* offer = static_cast<const Offer*>(data);
    std::string joined;
    switch (info) {
    case UriList:
        for (const auto& u : offer->uris) {
            joined += u + "\r\n";
        }
        break;
    case GnomeCopied:
        joined = "copy";
        for (const auto& u : offer->uris) {
            joined += "\n" + u;
        }
        break;
    case Text:
        if (offer->text) {
            // Converts to the encoding of the requested target and fills the selection itself, so
            // the raw set below is skipped.
            gtk_selection_data_set_text(selection, offer->text->c_str(), static_cast<gint>(offer->text->size()));
        }
        return;
    default:
        return;
    }
    // The 8 is the bits per unit. GTK copies the bytes, so `joined` may go out of scope.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
        reinterpret_cast<const guchar*>(joined.data()), static_cast<gint>(joined.size()));
}

void offer_clear(GtkClipboard*, gpointer data)
{
    std::unique_ptr<Offer> drop(static_cast<Offer*>(data));
}

// Converts every path before touching the pasteboard, so a path that has no URI form, such as a
// relative one, answers false and leaves the old contents in place.
bool set_now(const std::vector<std::string>& paths, const std::optional<std::string>& text)
{
    auto offer = std::make_unique<Offer>();
    for (const auto& p : paths) {
        const framework::GChars uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
        if (!uri) {
            return false;
        }
        offer->uris.emplace_back(uri.get());
    }
    offer->text = text;
    std::vector<GtkTargetEntry> targets = {
        {const_cast<gchar*>("x-special/gnome-copied-files"), 0, GnomeCopied},
        {const_cast<gchar*>("text/uri-list"), 0, UriList},
    };
    if (text) {
        // Different programs ask for plain text under different target names; all lead to the same
        // text.
        for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"}) {
            targets.push_back({const_cast<gchar*>(t), 0, Text});
        }
    }
    gtk_clipboard_clear(general());
    Offer* raw = offer.release();
    // When this fails GTK ignores both callbacks, so the offer has to be freed by hand.
    if (gtk_clipboard_set_with_data(
            general(), targets.data(), static_cast<guint>(targets.size()), offer_get, offer_clear, raw) == FALSE) {
        offer_clear(nullptr, raw);
        return false;
    }
    // Lets a clipboard manager keep the data after the program exits.
    gtk_clipboard_set_can_store(general(), targets.data(), static_cast<gint>(targets.size()));
    return true;
}

std::optional<std::vector<std::uint8_t>> png_of_pixbuf(GdkPixbuf* pixbuf)
{
    if (pixbuf == nullptr) {
        return std::nullopt;
    }
    gchar* raw = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "png", nullptr, nullptr) != FALSE;
    // Wrapped before the check so the buffer is freed on either path.
    const framework::GChars buffer(raw);
    if (!saved) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

class GtkPasteboard final : public Clipboard {
public:
    std::vector<std::string> files() override
    {
        std::lock_guard lock(g_pasteboard);
        using P = std::shared_ptr<std::promise<std::vector<std::string>>>;
        return on_ui<std::vector<std::string>>(
            [](P promise) {
                // GTK passes only a raw pointer to its callback, so the shared pointer is boxed on
                // the heap, and the callback takes it back into a unique_ptr.
                auto* boxed = std::make_unique<P>(std::move(promise)).release(); // owned by the callback
                gtk_clipboard_request_contents(
                    general(), gdk_atom_intern_static_string("text/uri-list"),
                    [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
                        std::unique_ptr<P> p(static_cast<P*>(user));
                        std::vector<std::string> out;
                        // The length is negative when the owner cannot supply this format.
                        if (data != nullptr && gtk_selection_data_get_length(data) > 0) {
                            const framework::GStrvPtr uris(gtk_selection_data_get_uris(data));
                            out = paths_of_uris(uris.get());
                        }
                        // A list without local files, for example web links alone, also goes on to
                        // the second format.
                        if (!out.empty()) {
                            (*p)->set_value(std::move(out));
                            return;
                        }
                        // The same box moves on to the second request, so the promise is still
                        // settled once.
                        auto* again = p.release();
                        gtk_clipboard_request_contents(
                            general(), gdk_atom_intern_static_string("x-special/gnome-copied-files"),
                            [](GtkClipboard*, GtkSelectionData* d, gpointer u) {
                                std::unique_ptr<P> q(static_cast<P*>(u));
                                (*q)->set_value(d != nullptr ? paths_of_copied(gtk_selection_data_get_data(d),
                                                                   gtk_selection_data_get_length(d))
                                                             : std::vector<std::string> {});
                            },
                            again);
                    },
                    boxed);
            },
            [] {
                // Runs the main loop while waiting; no URIs gives null, which becomes an empty
                // list.
                const framework::GStrvPtr uris(gtk_clipboard_wait_for_uris(general()));
                return paths_of_uris(uris.get());
            });
    }

    bool set_files(const std::vector<std::string>& paths, const std::optional<std::string>& text) override
    {
        std::lock_guard lock(g_pasteboard);
        bool ok = false;
        // Capturing by reference works because the call returns only after the closure has run.
        framework::post_and_wait([&] { ok = set_now(paths, text); });
        return ok;
    }

    std::optional<std::string> text() override
    {
        std::lock_guard lock(g_pasteboard);
        using T = std::optional<std::string>;
        using P = std::shared_ptr<std::promise<T>>;
        return on_ui<T>(
            [](P promise) {
                auto* boxed = std::make_unique<P>(std::move(promise)).release(); // owned by the callback
                gtk_clipboard_request_text(
                    general(),
                    [](GtkClipboard*, const gchar* text, gpointer user) {
                        // The text belongs to GTK and is copied here; null means none, while an
                        // empty string remains a value.
                        std::unique_ptr<P> p(static_cast<P*>(user));
                        (*p)->set_value(text != nullptr ? T(text) : T());
                    },
                    boxed);
            },
            [] {
                const framework::GChars text(gtk_clipboard_wait_for_text(general()));
                return text ? T(text.get()) : T();
            });
    }

    std::optional<std::vector<std::uint8_t>> png() override
    {
        std::lock_guard lock(g_pasteboard);
        using T = std::optional<std::vector<std::uint8_t>>;
        using P = std::shared_ptr<std::promise<T>>;
        return on_ui<T>(
            [](P promise) {
                auto* boxed = std::make_unique<P>(std::move(promise)).release(); // owned by the callbacks
                // The offered targets first: a PNG as it is, any other image re-encoded, else nothing.
                gtk_clipboard_request_targets(
                    general(),
                    [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer user) {
                        std::unique_ptr<P> p(static_cast<P*>(user));
                        const GdkAtom png = gdk_atom_intern_static_string("image/png");
                        bool has_png = false;
                        for (gint i = 0; i < count; ++i) {
                            has_png = has_png || atoms[i] == png;
                        }
                        if (has_png) {
                            gtk_clipboard_request_contents(
                                general(), png,
                                [](GtkClipboard*, GtkSelectionData* data, gpointer u) {
                                    std::unique_ptr<P> q(static_cast<P*>(u));
                                    // the owner can change between the two requests: take only what comes as PNG
                                    const bool as_png = data != nullptr &&
                                        gtk_selection_data_get_data_type(data) ==
                                            gdk_atom_intern_static_string("image/png");
                                    // A wrong type becomes -1, so one test covers it together with
                                    // empty and failed answers.
                                    const auto length = as_png ? gtk_selection_data_get_length(data) : -1;
                                    if (length <= 0) {
                                        (*q)->set_value(T());
                                        return;
                                    }
                                    const auto* bytes = gtk_selection_data_get_data(data);
                                    (*q)->set_value(T(std::in_place, bytes, bytes + length));
                                },
                                p.release());
                        } else if (atoms != nullptr && gtk_targets_include_image(atoms, count, FALSE)) {
                            // GTK decodes whichever image format it can read. The FALSE above also
                            // admits formats it can read but not write, since the result is
                            // written as PNG anyway.
                            gtk_clipboard_request_image(
                                general(),
                                [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer u) {
                                    std::unique_ptr<P> q(static_cast<P*>(u));
                                    (*q)->set_value(png_of_pixbuf(pixbuf));
                                },
                                p.release());
                        } else {
                            (*p)->set_value(T());
                        }
                    },
                    boxed);
            },
            [] {
                // GTK hands over a reference of its own, which GRef releases after the encoding.
                const framework::GRef<GdkPixbuf> pixbuf(gtk_clipboard_wait_for_image(general()));
                return png_of_pixbuf(pixbuf.get());
            });
    }
};

}

// The object has no state; separate instances still exclude each other through the one global
// lock.
std::unique_ptr<Clipboard> native_clipboard()
{
    return std::make_unique<GtkPasteboard>();
}

}
