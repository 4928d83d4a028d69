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
        def("mcp_ready", ui, state<Relay>("relay")).to(mcp_ready),
        def("mcp_reply", waits, state<Relay>("relay"), arg<U64>("conn"), arg<Text>("line")).to(mcp_reply),
    };
}

}
