/*
 * Decides whether a call may proceed and words the refusal if not.
 */
#include "framework/ipc_access.hpp"

#include "base/window_label.hpp"

namespace app_lib::framework {

std::string app_origin(std::string_view scheme)
{
    return std::string(scheme) + "://localhost";
}

// The first failing check gives the text. Origins are compared as exact strings, so an absent
// header (""), "null" or an added trailing slash is refused.
std::optional<std::string> refuse_caller(const IpcRequest& request, std::string_view origin)
{
    if (!base::is_app_window_label(request.webview_label))
        return "ipc refused: the web view \"" + request.webview_label + "\" is not an app window and may not call \"" +
            request.command + "\"";
    if (request.origin != origin)
        return "ipc refused: the origin \"" + request.origin + "\" may not call \"" + request.command + "\"";
    if (!request.main_frame)
        return "ipc refused: only the top frame of an app window may call \"" + request.command + "\"";
    return std::nullopt;
}

}
