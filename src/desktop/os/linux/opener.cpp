/*
 * Opens paths with the desktop's default applications and reveals items in the file manager.
 * reveal first asks the file manager over D-Bus to show the item and, if that fails, opens the
 * parent folder through launch, which open_path uses directly. Both routes need the path as a file
 * URI.
 */
#include "desktop/os/opener.hpp"

#include <gio/gio.h>

#include "framework/gobject.hpp"

namespace app_lib::desktop::os {
namespace {

using framework::GChars;

// g_filename_to_uri accepts only absolute paths, hence the conversion; a failure gives null, which
// both callers check.
GChars file_uri(const std::filesystem::path& path)
{
    return GChars(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr));
}

auto launch(const std::filesystem::path& path) -> std::expected<void, std::string>
{
    const GChars uri = file_uri(path);
    if (!uri) {
        return std::unexpected("not a local path: " + path.native());
    }
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
        const framework::GErrorPtr error(raw);
        return std::unexpected(std::string(error ? error->message : "failed to open"));
    }
    return {};
}

class DesktopOpener final : public Opener {
public:
    auto reveal(const std::filesystem::path& item) -> std::expected<void, std::string> override
    {
        if (show_items(item)) {
            return {};
        }
        return launch(item.parent_path());
    }

    auto open_path(const std::string& path) -> std::expected<void, std::string> override { return launch(path); }

private:
    static bool show_items(const std::filesystem::path& item)
    {
        // A missing session bus merely selects the fallback, so no error text is collected.
        const framework::GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus) {
            return false;
        }
        const GChars uri = file_uri(item);
        if (!uri) {
            return false;
        }
        const char* uris[] = {uri.get(), nullptr};
        // Blocks the caller for up to 5000 ms. A missing service, an error reply and a timeout all
        // give null, which sends reveal to the parent folder. The format packs the null-terminated
        // URI array and one string, and the call consumes the floating variant.
        const framework::GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        return reply != nullptr;
    }
};

}

std::unique_ptr<Opener> native_opener()
{
    return std::make_unique<DesktopOpener>();
}

}
