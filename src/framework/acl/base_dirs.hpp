#pragma once
// The base folders that scope patterns ("$APPDATA/**") and the path plug-in name.
// A value type: built once from the environment (or by a test), then read from any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::framework::acl {

// The page's numbering of base folders (the `baseDir` / `directory` arguments).
enum class BaseDirectory {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

class BaseDirs {
public:
    // From the XDG variables and the user's special folders; the application folders are named
    // by the application's identifier: $XDG_CONFIG_HOME/<identifier>, $XDG_DATA_HOME/<identifier>
    // (data and local data), $XDG_CACHE_HOME/<identifier> and <local data>/<identifier>/logs.
    [[nodiscard]] static BaseDirs from_environment(std::string_view identifier);
    // Every folder below `root` (tests): root/config, root/data, root/cache, root/home, ...
    [[nodiscard]] static BaseDirs under(const std::filesystem::path& root, std::string_view identifier);

    // "$APPDATA" -> the folder; absent when the variable is unknown or the folder has no value here.
    [[nodiscard]] std::optional<std::filesystem::path> variable(std::string_view name) const;
    [[nodiscard]] std::optional<std::filesystem::path> directory(BaseDirectory dir) const;
    void set(BaseDirectory dir, std::filesystem::path path);

    [[nodiscard]] std::filesystem::path app_config() const { return *directory(BaseDirectory::AppConfig); }

private:
    std::map<BaseDirectory, std::filesystem::path> m_dirs;
};

}
