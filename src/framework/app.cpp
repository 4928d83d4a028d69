/*
 * Checks the configuration before building the application, composes per-user folders, and
 * generates the scripts that carry events into a page. The script functions depend on one another:
 * the start-up script defines the function that event_script calls, so both need globals made from
 * the same scheme.
 */
#include "framework/app.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include "framework/detail/app_impl.hpp"

namespace app_lib::framework {

std::expected<std::unique_ptr<App>, std::string> App::create(AppConfig config)
{
    if (config.identifier.empty())
        return std::unexpected("the application needs an identifier");
    if (config.scheme.empty())
        return std::unexpected("the application needs a scheme");
    if (!config.assets)
        return std::unexpected("the application needs an asset table");
    // Checked here, where a failure is reported: GTK would end the process itself later.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("no display could be opened (DISPLAY and WAYLAND_DISPLAY)");
    return std::make_unique<detail::AppImpl>(std::move(config));
}

// Joins the names and creates nothing on disk; the same goes for the two functions below.
std::filesystem::path app_data_dir(std::string_view identifier)
{
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

std::filesystem::path app_config_dir(std::string_view identifier)
{
    return std::filesystem::path(g_get_user_config_dir()) / identifier;
}

std::filesystem::path app_cache_dir(std::string_view identifier)
{
    return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

// Scheme "my-app" gives "__MY_APP_DESKTOP__", "__my_app_event" and "my_appIpc". Upper-casing
// covers ASCII letters alone, whatever the locale.
PageGlobals page_globals(std::string_view scheme)
{
    std::string upper(scheme);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // A scheme may hold "+", "-" and "."; none of them may appear in a script identifier.
    auto identifier = [](std::string name) {
        for (char& c : name)
            if (c == '+' || c == '-' || c == '.')
                c = '_';
        return name;
    };
    return {identifier("__" + upper + "_DESKTOP__"), identifier("__" + std::string(scheme) + "_event"),
        identifier("__" + std::string(scheme) + "_listen"), identifier("__" + std::string(scheme) + "_ipc"),
        identifier(std::string(scheme) + "Ipc")};
}

std::string desktop_init_script(
    const PageGlobals& globals, std::string_view label, std::optional<std::string_view> decoration_layout)
{
    // Events that arrive before the interface listens are queued and handed over once it does.
    Json info = {{"label", label}};
    if (decoration_layout)
        info["decorationLayout"] = *decoration_layout;
    // Leaves frames other than the top one untouched. The info object and the listen function are
    // defined as non-writable and non-configurable, so running the script twice in one document
    // throws. Listening sets the handler and empties the queue before replaying it, so a later
    // listener replaces the first and gets no old events.
    return "(function(){"
           "if(window.top!==window)return;"
           "Object.defineProperty(window,'" +
        globals.desktop + "',{value:Object.freeze(" + info.dump() +
        "),enumerable:false});"
        "var q=[],h=null;"
        "window." +
        globals.event +
        "=function(n,p){if(h){h(n,p);}else{q.push([n,p]);}};"
        "Object.defineProperty(window,'" +
        globals.listen +
        "',{value:function(f){h=f;var b=q;q=[];"
        "for(var i=0;i<b.length;i++){f(b[i][0],b[i][1]);}}});"
        "})();";
}

// The leading test makes the script do nothing in a page where the event function is not defined.
// The name is dumped as JSON to be quoted and escaped: "tick" with {"n":1} calls the function with
// ("tick",{"n":1}).
std::string event_script(const PageGlobals& globals, std::string_view event, const Json& payload)
{
    return "window." + globals.event + "&&window." + globals.event + "(" + Json(event).dump() + "," + payload.dump() +
        ");";
}

}
