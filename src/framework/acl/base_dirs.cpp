/*
 * Works out where the base folders lie and looks them up by number or by "$NAME".
 * `from_environment` fills the table from environment variables, GLib and the running executable,
 * while `under` derives a smaller table from one root; both share `set_app_dirs` for the config,
 * data and cache families. Lookups go from a name through `variables` to a number and then to
 * `m_dirs`, where a folder that could not be determined simply has no entry. Folders are neither
 * created nor checked for existence.
 */
#include "framework/acl/base_dirs.hpp"

#include <cstdlib>
#include <unistd.h>

#include <glib.h>

namespace app_lib::framework::acl {
namespace {

namespace fs = std::filesystem;

// Unset, empty and relative values all give the fallback: XDG_CONFIG_HOME=conf is ignored, "/conf"
// is used.
std::string env_or(const char* name, const fs::path& fallback)
{
    const char* v = std::getenv(name);
    if (v && *v && fs::path(v).is_absolute())
        return v;
    return fallback;
}

// Built on the first call and then shared. The keys include the "$" and view string literals, so
// they stay valid for the life of the program.
const std::map<std::string_view, BaseDirectory, std::less<>>& variables()
{
    static const std::map<std::string_view, BaseDirectory, std::less<>> table {
        {"$AUDIO", BaseDirectory::Audio},
        {"$CACHE", BaseDirectory::Cache},
        {"$CONFIG", BaseDirectory::Config},
        {"$DATA", BaseDirectory::Data},
        {"$LOCALDATA", BaseDirectory::LocalData},
        {"$DOCUMENT", BaseDirectory::Document},
        {"$DOWNLOAD", BaseDirectory::Download},
        {"$PICTURE", BaseDirectory::Picture},
        {"$PUBLIC", BaseDirectory::Public},
        {"$VIDEO", BaseDirectory::Video},
        {"$RESOURCE", BaseDirectory::Resource},
        {"$TEMP", BaseDirectory::Temp},
        {"$APPCONFIG", BaseDirectory::AppConfig},
        {"$APPDATA", BaseDirectory::AppData},
        {"$APPLOCALDATA", BaseDirectory::AppLocalData},
        {"$APPCACHE", BaseDirectory::AppCache},
        {"$APPLOG", BaseDirectory::AppLog},
        {"$DESKTOP", BaseDirectory::Desktop},
        {"$EXE", BaseDirectory::Executable},
        {"$FONT", BaseDirectory::Font},
        {"$HOME", BaseDirectory::Home},
        {"$RUNTIME", BaseDirectory::Runtime},
        {"$TEMPLATE", BaseDirectory::Template},
        // "$LOG" is the log folder of the application on this system.
        {"$LOG", BaseDirectory::AppLog},
    };
    return table;
}

// Data and local data are one folder here, so the application's two data folders coincide as well.
// With data "/d" and identifier "x", the logs go to "/d/x/logs", but fonts to "/d/fonts", outside
// the application's folder. `app_config()` dereferences its lookup, so AppConfig must be set here
// for each table.
void set_app_dirs(
    BaseDirs& d, std::string_view identifier, const fs::path& config, const fs::path& data, const fs::path& cache)
{
    d.set(BaseDirectory::Config, config);
    d.set(BaseDirectory::Data, data);
    d.set(BaseDirectory::LocalData, data);
    d.set(BaseDirectory::Cache, cache);
    d.set(BaseDirectory::AppConfig, config / identifier);
    d.set(BaseDirectory::AppData, data / identifier);
    d.set(BaseDirectory::AppLocalData, data / identifier);
    d.set(BaseDirectory::AppCache, cache / identifier);
    d.set(BaseDirectory::AppLog, data / identifier / "logs");
    d.set(BaseDirectory::Font, data / "fonts");
}

}

BaseDirs BaseDirs::from_environment(std::string_view identifier)
{
    BaseDirs d;
    // Comes first because the fallbacks for config, data, cache and executables are built from it.
    fs::path home = env_or("HOME", g_get_home_dir());
    set_app_dirs(d, identifier, env_or("XDG_CONFIG_HOME", home / ".config"),
        env_or("XDG_DATA_HOME", home / ".local/share"), env_or("XDG_CACHE_HOME", home / ".cache"));
    d.set(BaseDirectory::Home, home);
    d.set(BaseDirectory::Temp, g_get_tmp_dir());
    d.set(BaseDirectory::Executable, env_or("XDG_BIN_HOME", home / ".local/bin"));
    // Has no fallback: without the variable, looking up Runtime answers `nullopt`.
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt)
        d.set(BaseDirectory::Runtime, rt);
    const std::pair<GUserDirectory, BaseDirectory> specials[] {
        {G_USER_DIRECTORY_MUSIC, BaseDirectory::Audio},
        {G_USER_DIRECTORY_DOCUMENTS, BaseDirectory::Document},
        {G_USER_DIRECTORY_DOWNLOAD, BaseDirectory::Download},
        {G_USER_DIRECTORY_PICTURES, BaseDirectory::Picture},
        {G_USER_DIRECTORY_PUBLIC_SHARE, BaseDirectory::Public},
        {G_USER_DIRECTORY_VIDEOS, BaseDirectory::Video},
        {G_USER_DIRECTORY_DESKTOP, BaseDirectory::Desktop},
        {G_USER_DIRECTORY_TEMPLATES, BaseDirectory::Template},
    };
    // GLib answers null for a special folder that is not configured; its entry then stays absent.
    for (auto [g, b] : specials)
        if (const char* p = g_get_user_special_dir(g))
            d.set(b, p);
    std::error_code ec;
    // The link names the running executable, so resources are looked for in the folder that holds
    // it, whatever the working directory is.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        d.set(BaseDirectory::Resource, exe.parent_path());
    return d;
}

// Folders not set here, such as Audio, Runtime or Resource, stay absent, so looking them up
// answers `nullopt` and does not reach the real system.
BaseDirs BaseDirs::under(const fs::path& root, std::string_view identifier)
{
    BaseDirs d;
    set_app_dirs(d, identifier, root / "config", root / "data", root / "cache");
    d.set(BaseDirectory::Home, root / "home");
    d.set(BaseDirectory::Temp, root / "tmp");
    d.set(BaseDirectory::Document, root / "home/Documents");
    return d;
}

std::optional<fs::path> BaseDirs::variable(std::string_view name) const
{
    // The whole name must match: "$APPDATA" is found, "$APPDATA/x" is not, so a caller splits the
    // pattern first.
    auto it = variables().find(name);
    if (it == variables().end())
        return std::nullopt;
    return directory(it->second);
}

std::optional<fs::path> BaseDirs::directory(BaseDirectory dir) const
{
    auto it = m_dirs.find(dir);
    if (it == m_dirs.end())
        return std::nullopt;
    return it->second;
}

void BaseDirs::set(BaseDirectory dir, fs::path path)
{
    // A later value replaces an earlier one for the same folder.
    m_dirs.insert_or_assign(dir, std::move(path));
}

}
