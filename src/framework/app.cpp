#include "framework/app.hpp"

#include <glib.h>

#include "framework/detail/app_impl.hpp"

namespace app_lib::framework {

std::expected<std::unique_ptr<App>, std::string> App::create(AppConfig config)
{
    if (config.identifier.empty())
        return std::unexpected("the application needs an identifier");
    if (!config.assets)
        return std::unexpected("the application needs an asset table");
    return std::make_unique<detail::AppImpl>(std::move(config));
}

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

std::string desktop_init_script(std::string_view label)
{
    // Events that arrive before the interface listens are queued and handed over once it does.
    Json info = {{"label", label}};
    return "(function(){"
           "if(window.top!==window)return;"
           "Object.defineProperty(window,'__VARZO_DESKTOP__',{value:Object.freeze(" +
        info.dump() +
        "),enumerable:false});"
        "var q=[],h=null;"
        "window.__varzo_event=function(n,p){if(h){h(n,p);}else{q.push([n,p]);}};"
        "Object.defineProperty(window,'__varzo_listen',{value:function(f){h=f;var b=q;q=[];"
        "for(var i=0;i<b.length;i++){f(b[i][0],b[i][1]);}}});"
        "})();";
}

std::string event_script(std::string_view event, const Json& payload)
{
    return "window.__varzo_event&&window.__varzo_event(" + Json(event).dump() + "," + payload.dump() + ");";
}

}
