#include "lib/setup.hpp"

#include <spdlog/spdlog.h>

#include "desktop/agent/runs.hpp"
#include "desktop/mcp/endpoint.hpp"
#include "desktop/os/dirs.hpp"
#include "desktop/vault/state.hpp"
#include "desktop/vault/init.hpp"
#include "framework/thread.hpp"

namespace app_lib {

namespace {

// Agent and MCP events reach the pages through the application.
class AppEventSink final : public desktop::agent::EventSink {
public:
    explicit AppEventSink(framework::App& app)
        : m_app(app)
    {
    }
    void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override
    {
        m_app.emit_to(std::string(label), std::string(event), payload);
    }
    void emit_to_app_pages(std::string_view event, const nlohmann::ordered_json& payload) override
    {
        m_app.emit(std::string(event), payload);
    }

private:
    framework::App& m_app;
};

std::expected<void, std::string> setup(Services& s)
{
    auto& states = *s.states;

    desktop::vault::InitPlaces places;
    places.data = s.app->data_dir();
    places.documents = desktop::os::documents_dir();
    places.home = desktop::os::home_dir();
    auto vault = desktop::vault::init(places);
    if (!vault)
        return std::unexpected(vault.error());
    states.manage(std::make_shared<desktop::vault::VaultState>(vault->config_path, std::move(vault->config)));
    for (const auto& root : vault->scope)
        s.authority->allow_directory(root, true);

    auto sink = std::make_shared<AppEventSink>(*s.app);
    auto agents = std::make_shared<desktop::agent::Agents>();
    auto relay = desktop::mcp::init(sink, agents, s.app->data_dir());
    if (!relay)
        return std::unexpected(relay.error());
    states.manage(*relay);
    states.manage(agents);
    return {};
}

}

void assemble(Services& services)
{
    auto* s = &services;
    s->app->on_setup([s](framework::App&) { return setup(*s); });
    s->app->on_page_load([s](framework::WebView& view, framework::PageLoad what) {
        if (what != framework::PageLoad::Started || view.label().starts_with("web-"))
            return;
        if (view.label() == "main")
            if (auto relay = s->states->try_get<desktop::mcp::Relay>())
                desktop::mcp::page_loading(*relay);
    });
}

}
