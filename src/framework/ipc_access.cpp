#include "framework/ipc_access.hpp"

#include <algorithm>

namespace app_lib::framework {

bool is_app_window_label(std::string_view label)
{
    if (label == "main")
        return true;
    if (!label.starts_with("win-") || label.size() == 4)
        return false;
    return std::ranges::all_of(label.substr(4), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> refuse_caller(const IpcRequest& request)
{
    if (!is_app_window_label(request.webview_label))
        return "ipc refused: the web view \"" + request.webview_label + "\" is not an app window and may not call \"" +
            request.command + "\"";
    if (request.origin != kAppOrigin)
        return "ipc refused: the origin \"" + request.origin + "\" may not call \"" + request.command + "\"";
    if (!request.main_frame)
        return "ipc refused: only the top frame of an app window may call \"" + request.command + "\"";
    return std::nullopt;
}

}
