// The web process extension of the app windows' web context (web tabs have their own, without
// it). Its user data is the app's origin.

#include "webext/parts.hpp"

#include <string_view>

namespace app_lib::webext {

bool frame_at_origin(WebKitFrame* frame, const std::string& origin)
{
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri)
        return false;
    const std::string_view u(uri);
    return u.size() > origin.size() && u.starts_with(origin) && u[origin.size()] == '/';
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data)
{
    auto* data = const_cast<GVariant*>(user_data);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING))
        return;
    const std::string origin = g_variant_get_string(data, nullptr);
    app_lib::webext::init_mcp_port(extension, origin);
    app_lib::webext::init_answers(extension, origin);
}
