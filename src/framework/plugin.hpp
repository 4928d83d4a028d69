#pragma once
// Plug-ins: named groups of commands the page calls as "plugin:NAME|cmd".
// The router checks every such call against the runtime authority before the plug-in sees it.

#include <memory>
#include <string>
#include <string_view>

#include "framework/ipc.hpp"

namespace app_lib::framework {

class Plugin {
public:
    virtual ~Plugin() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    // Runs on the UI thread; may move the responder to a worker.
    // An unknown command is rejected by the plug-in itself.
    virtual void handle(std::string_view command, IpcRequest&& request, Responder&& responder) = 0;
};

// Splits "plugin:NAME|cmd" into its two names; false for any other command text.
[[nodiscard]] bool split_plugin_command(std::string_view command, std::string_view& plugin, std::string_view& cmd);

}
