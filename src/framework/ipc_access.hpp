#pragma once
// Who may call the program's commands: only the top frame of an app window (base/window_label.hpp)
// showing a page of the app origin. Web tabs, other origins (a sandboxed frame's origin is
// "null") and sub-frames are refused.
//
// Pure; safe from any thread. The IPC transport calls it for every call, plug-in calls
// included, before the dispatcher sees the call.

#include <optional>
#include <string>
#include <string_view>

#include "framework/ipc.hpp"

namespace app_lib::framework {

// The origin of the pages served under the app scheme: "<scheme>://localhost".
[[nodiscard]] std::string app_origin(std::string_view scheme);

// None when the call may proceed; otherwise the refusal text that rejects the call.
// `origin` is the app origin.
[[nodiscard]] std::optional<std::string> refuse_caller(const IpcRequest& request, std::string_view origin);

}
