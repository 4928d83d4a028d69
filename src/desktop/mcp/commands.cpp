#include "desktop/mcp/commands.hpp"

#include <cstdint>
#include <string>

#include "desktop/mcp/bridge.hpp"
#include "desktop/mcp/endpoint.hpp"

namespace app_lib::desktop::mcp {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using U64 = std::uint64_t;
    return {
        def("agent_mcp_bridge", ui, state<Relay>("relay"), window()).to(agent_mcp_bridge),
        // Opens the gate here, then has the main window's page read its connections itself when
        // it can: "port" then, null otherwise.
        def("mcp_ready", ui, state<Relay>("relay"), window(), responder())
            .to([](Relay& relay, const Text& window, Responder&& responder) {
                (void)mcp_ready(relay);
                auto port = relay.page_port();
                if (!port || window != "main") {
                    responder.resolve(Json(nullptr));
                    return;
                }
                port->attach([responder = std::move(responder)](bool attached) mutable {
                    responder.resolve(attached ? Json("port") : Json(nullptr));
                });
            }),
        // The reply goes out on the UI thread as the call arrives (a write that does not wait, no
        // hop to a worker); only a write that has to wait for the bridge moves to the blocking
        // pool, so a slow bridge never holds the UI thread or a runtime worker.
        def("mcp_reply", ui, state<Relay>("relay"), context(), arg<U64>("conn"), arg<Text>("line"), responder())
            .to([](Relay& relay, Call& call, U64 conn, Text line, Responder&& responder) {
                auto& runtime = call.runtime();
                start_reply(
                    relay, conn, line,
                    [&runtime](std::move_only_function<void()> task) { runtime.spawn_blocking(std::move(task)); },
                    [responder = std::move(responder)](std::expected<nlohmann::json, std::string> answer) mutable {
                        if (answer)
                            responder.resolve(Json(nullptr));
                        else
                            responder.reject(std::move(answer.error()));
                    });
            }),
    };
}

}
