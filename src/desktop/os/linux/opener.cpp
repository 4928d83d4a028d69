#include "desktop/os/opener.hpp"

#include <gio/gio.h>

namespace app_lib::desktop::os {
namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(char* p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<char, GFree>;

CharPtr file_uri(const std::filesystem::path& path)
{
    return CharPtr(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr));
}

auto launch(const std::filesystem::path& path) -> std::expected<void, std::string>
{
    const CharPtr uri = file_uri(path);
    if (!uri) {
        return std::unexpected("not a local path: " + path.native());
    }
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
        const ErrorPtr error(raw);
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
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) {
            return false;
        }
        const CharPtr uri = file_uri(item);
        bool ok = false;
        if (uri) {
            const char* uris[] = {uri.get(), nullptr};
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1",
                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply != nullptr) {
                g_variant_unref(reply);
                ok = true;
            }
        }
        g_object_unref(bus);
        return ok;
    }
};

}

std::unique_ptr<Opener> native_opener()
{
    return std::make_unique<DesktopOpener>();
}

}
