#pragma once
// Desktop facts of the platform layer: the capability record, the operating
// system's name, the user's language for native texts, installed desktop applications and
// the boot-frame facts. Declared here; the Linux answers live in linux/facts.cpp.
//
// Threads: every function is safe from any thread. system_language() reads the environment at
// each call and keeps nothing; desktop_app() only reads the file system and the environment.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::desktop::os {

// What the platform supports, for the interface. The keys come in a fixed order; the values
// are those of this build (linux/facts.cpp).
struct Capabilities {
    bool file_clipboard;
    bool spell_check;
    bool trash;
    bool web_eval;
    bool open_mhtml;
    std::string web_save_format;
    bool drop_in_physical_pixels;
    bool drag_in_page;
    bool self_update;
    bool media_relay;
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};
// {"fileClipboard", ..., "mediaRelay"}, in the order of the record.
[[nodiscard]] nlohmann::ordered_json to_json(const Capabilities& c);

[[nodiscard]] Capabilities capabilities();
// "linux".
[[nodiscard]] std::string_view os_name();

// Reads an environment variable: none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
[[nodiscard]] EnvLookup process_environment();

// The user's preferred languages, most preferred first. On Linux as GLib's
// g_get_language_names takes them: the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set
// and not empty, split at ":" (empty entries dropped); none set gives an empty list.
[[nodiscard]] std::vector<std::string> preferred_languages(const EnvLookup& env);

// "zh", "de" or "en" from a preferred-languages list: the first entry's first two characters,
// case-sensitive; an empty list or a first entry shorter than two characters gives "en".
[[nodiscard]] std::string_view language_of(const std::vector<std::string>& preferred);
// language_of(preferred_languages(process_environment())).
[[nodiscard]] std::string_view system_language();

// The folders searched for installed applications, in order. On Linux the freedesktop
// application folders: $XDG_DATA_HOME/applications (default ~/.local/share/applications),
// then each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) + "/applications".
[[nodiscard]] std::vector<std::filesystem::path> application_dirs(const EnvLookup& env);
// The first name, as given, that is installed: for each name in order and each folder in
// order, the regular file folder/(name + ".desktop"), or with the name lower-cased (ASCII)
// and blanks made "-". None when nothing matches; unreadable folders count as not installed.
[[nodiscard]] std::optional<std::string> desktop_app(
    const std::vector<std::string>& names, const std::vector<std::filesystem::path>& dirs);
[[nodiscard]] std::optional<std::string> desktop_app(const std::vector<std::string>& names);

// A once-flag around an action: the first run() runs it, later calls do nothing; concurrent
// first callers wait for the one that runs it.
class OnceAction {
public:
    explicit OnceAction(std::function<void()> action)
        : m_action(std::move(action))
    { }
    void run() { std::call_once(m_once, m_action); }

private:
    std::once_flag m_once;
    std::function<void()> m_action;
};

// Milliseconds the native side showed a boot frame before the page took over (0: none).
[[nodiscard]] double boot_elapsed_ms();
// The boot-shown gate: runs the platform's boot-shown action at most once per process (on
// Linux: one log line with the time since `started`, the program's start instant). Concurrent
// first callers wait for the one that runs it.
void boot_shown(std::chrono::steady_clock::time_point started);

}
