/*
 * Opens URIs and shows files through the desktop. A URI goes to the default program for it; files
 * are first offered to the file manager over the session bus, and if that fails their parent
 * folders are opened instead. The bus calls block, so they belong on a worker thread.
 */
#include <filesystem>

#include <fmt/format.h>
#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include "framework/plugins/opener/opener_plugin.hpp"

namespace app_lib::framework::plugins::opener {
namespace {

// g_error_free does not take null; unique_ptr skips its deleter for a null pointer.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Text allocated by GLib has to go back through g_free, not delete.
struct GFreeText {
    void operator()(char* p) const { g_free(p); }
};
using TextPtr = std::unique_ptr<char, GFreeText>;

std::expected<void, std::string> launch(const std::string& uri)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        ErrorPtr e(raw);
        return std::unexpected(fmt::format("failed to open {}: {}", uri, e ? e->message : "unknown error"));
    }
    return {};
}

std::string file_uri(const std::string& path)
{
    TextPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

class GioOpener final : public SystemOpener {
public:
    std::expected<void, std::string> open_uri(const std::string& uri) override { return launch(uri); }

    std::expected<void, std::string> show_items(const std::vector<std::string>& paths) override
    {
        if (show_through_file_manager(paths))
            return {};
        // One launch for each path, stopping at the first failure.
        for (const auto& p : paths)
            if (auto r = launch(file_uri(std::filesystem::path(p).parent_path().string())); !r)
                return r;
        return {};
    }

private:
    static bool show_through_file_manager(const std::vector<std::string>& paths)
    {
        GError* raw = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
        ErrorPtr error(raw);
        if (!bus)
            return false;
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const auto& p : paths)
            g_variant_builder_add(&uris, "s", file_uri(p).c_str());
        // GLib wants a null error pointer on entry; an earlier error already belongs to the smart
        // pointer.
        raw = nullptr;
        // Building the tuple uses up the builder, so it needs no clearing. The reply is awaited
        // for at most 5000 ms.
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
        error.reset(raw);
        g_object_unref(bus);
        if (!reply) {
            spdlog::debug("file manager ShowItems failed: {}", error ? error->message : "");
            return false;
        }
        g_variant_unref(reply);
        return true;
    }
};

}

std::unique_ptr<SystemOpener> make_gio_opener()
{
    return std::make_unique<GioOpener>();
}

}
