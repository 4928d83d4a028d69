/*
 * Turns the capability record into JSON and works out the interface language and installed
 * applications from environment variables and files. The language passes through three steps: an
 * environment lookup, a split of the first variable that has a value, and a choice by prefix. Each
 * step takes its input as an argument, so a made-up lookup or list can replace the real
 * environment.
 */
#include "desktop/os/facts.hpp"

#include <cstdlib>
#include <system_error>

namespace app_lib::desktop::os {

nlohmann::ordered_json to_json(const Capabilities& c)
{
    // The ordered variant keeps insertion order, so the order of these assignments is the order of
    // the keys.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["fileClipboard"] = c.file_clipboard;
    j["spellCheck"] = c.spell_check;
    j["trash"] = c.trash;
    j["webEval"] = c.web_eval;
    j["openMhtml"] = c.open_mhtml;
    j["webSaveFormat"] = c.web_save_format;
    j["dropInPhysicalPixels"] = c.drop_in_physical_pixels;
    j["dragInPage"] = c.drag_in_page;
    j["selfUpdate"] = c.self_update;
    j["mediaRelay"] = c.media_relay;
    return j;
}

EnvLookup process_environment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const char* v = std::getenv(std::string(name).c_str());
        if (!v)
            return std::nullopt;
        return std::string(v);
    };
}

std::vector<std::string> preferred_languages(const EnvLookup& env)
{
    for (std::string_view name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env(name);
        if (!value || value->empty())
            continue;
        std::vector<std::string> out;
        std::string_view rest = *value;
        while (true) {
            auto colon = rest.find(':');
            // Without a further colon the count is npos and the whole rest is taken: "de_DE::en"
            // gives "de_DE", then "en".
            auto part = rest.substr(0, colon);
            if (!part.empty())
                out.emplace_back(part);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
        return out;
    }
    return {};
}

std::string_view language_of(const std::vector<std::string>& preferred)
{
    if (preferred.empty() || preferred.front().size() < 2)
        return "en";
    std::string_view first = preferred.front();
    // A prefix test, so "zh_TW.UTF-8" gives "zh".
    if (first.starts_with("zh"))
        return "zh";
    if (first.starts_with("de"))
        return "de";
    return "en";
}

std::string_view system_language()
{
    return language_of(preferred_languages(process_environment()));
}

std::optional<std::string> desktop_app(
    const std::vector<std::string>& names, const std::vector<std::filesystem::path>& dirs)
{
    for (const auto& name : names) {
        // "Text Editor" is also tried as "text-editor.desktop".
        std::string alt = name;
        for (char& c : alt) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (c == ' ')
                c = '-';
        }
        for (const auto& dir : dirs) {
            for (const auto& file : {name, alt}) {
                // The error_code overload reports an unreadable folder as false instead of
                // throwing.
                std::error_code ec;
                if (std::filesystem::is_regular_file(dir / (file + ".desktop"), ec))
                    return name;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> desktop_app(const std::vector<std::string>& names)
{
    return desktop_app(names, application_dirs(process_environment()));
}

}
