#pragma once
// The page-script plug-in `varzo_shell`: a plug-in named "varzo-shell" with no
// commands, a setup step that does nothing, and one initialization script injected at the
// start of every page its web views load, before the page's own scripts.
//
// The script defines `window.VarzoShell` for mobile builds of the interface, and only when the
// page has a WebKit message handler named "varzoShell" and no `window.VarzoShell` yet. The
// desktop program registers no such handler, so on the desktop the script changes nothing.
//
// The framework side is reached through PageScripts, so this library names no WebKit type.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/plugin.hpp"

namespace app_lib::varzo_shell {

inline constexpr std::string_view kPluginName = "varzo-shell";

// What the plug-in needs of the web views: initialization scripts (a WebKit user script at
// document start, all frames of the app windows) and script evaluation in one web view.
class PageScripts {
public:
    virtual ~PageScripts() = default;
    // Any thread; takes effect for every page loaded afterwards.
    virtual void add_initialization_script(std::string source) = 0;
    // UI thread. Runs `script` in the web view labelled `label`; `done` gets the result as
    // JSON text, or the error text (no such web view, a script exception).
    using Done = std::function<void(std::expected<std::string, std::string>)>;
    virtual void evaluate(std::string_view label, std::string script, Done done) = 0;
};

// The initialization script.
[[nodiscard]] std::string_view initialization_script();

class VarzoShell final : public framework::Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return kPluginName; }
    // No commands: every call is rejected with the unknown-command text of plug-ins.
    void handle(std::string_view command, framework::IpcRequest&& request, framework::Responder&& responder) override;
    // The setup step: installs the initialization script; nothing else.
    void setup(PageScripts& scripts) const;
};

// The plug-in, for the application's assembly. Building it cannot fail.
[[nodiscard]] std::unique_ptr<VarzoShell> init();

}
