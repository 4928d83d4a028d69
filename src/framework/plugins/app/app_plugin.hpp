#pragma once
// The app plug-in: name, version and identifier of the program, answered at once.
// The other granted commands answer "plugin:app|cmd is not supported".

#include <expected>
#include <string>

#include "framework/plugin.hpp"

namespace app_lib::framework::plugins::app {

struct AppInfo {
    std::string name;
    std::string version;
    std::string identifier;
};

class AppPlugin final : public Plugin {
public:
    explicit AppPlugin(AppInfo info);
    [[nodiscard]] std::string_view name() const override { return "app"; }
    // Any thread; settles before returning.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command) const;

private:
    AppInfo m_info;
};

}
