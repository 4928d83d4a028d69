#pragma once
// Who may call the program's commands: only the top frame of an app window ("main" or
// "win-" followed by decimal digits) showing a page of the app origin. Web tabs ("web-..."),
// other origins (a sandboxed frame's origin is "null") and sub-frames are refused.
//
// Pure; safe from any thread. The IPC transport calls it for every call, plug-in calls
// included, before the dispatcher sees the call.

#include <optional>
#include <string>
#include <string_view>

#include "framework/ipc.hpp"

namespace app_lib::framework {

inline constexpr std::string_view kAppOrigin = "varzo://localhost";

// "main", or "win-" followed by one or more ASCII digits.
[[nodiscard]] bool is_app_window_label(std::string_view label);

// None when the call may proceed; otherwise the refusal text that rejects the call.
[[nodiscard]] std::optional<std::string> refuse_caller(const IpcRequest& request);

}
