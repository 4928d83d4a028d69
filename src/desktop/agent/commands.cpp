#include "desktop/agent/commands.hpp"

#include "desktop/agent/search_path.hpp"
#include "desktop/vault/vault.hpp"

namespace app_lib::desktop::agent {

namespace {
nlohmann::json optional_text(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}
}

Reply agent_start_prepared(Agents& agents, std::shared_ptr<EventSink> sink, const std::string& window,
    os::Command command, const std::filesystem::path& folder, std::optional<OpenCodeFork> fork)
{
    auto id = agents.start_run(std::move(sink), window, std::move(command), folder, std::move(fork));
    if (!id)
        return std::unexpected(id.error());
    return nlohmann::json(*id);
}

Reply agent_write(Agents& agents, std::uint64_t run, const std::string& line)
{
    if (!agents.write(run, line))
        return std::unexpected(std::string("not running"));
    return nlohmann::json(nullptr);
}

Reply agent_stop(Agents& agents, std::uint64_t run)
{
    agents.stop(run);
    return nlohmann::json(nullptr);
}

Reply agent_stop_all(Agents& agents, const std::string& window)
{
    agents.stop_all(window);
    return nlohmann::json(nullptr);
}

Reply agent_claim_chat(Agents& agents, const std::string& window, const std::optional<std::string>& chat)
{
    return optional_text(agents.claim_chat(window, chat));
}

Reply agent_chat_holder(Agents& agents, const std::string& window, const std::string& chat)
{
    return optional_text(agents.chat_holder(window, chat));
}

Reply agent_path_settled()
{
    return nlohmann::json(search_path::settled());
}

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using U64 = std::uint64_t;
    using vault::VaultState;
    return {
        def("agent_chat_holder", ui, state<Agents>("agents"), window(), arg<Text>("chat")).to(agent_chat_holder),
        def("agent_claim_chat", ui, state<Agents>("agents"), window(), opt<Text>("chat")).to(agent_claim_chat),
        def("agent_deepseek_key", waits, arg<Text>("key")).todo(),
        def("agent_login_cancel", ui, state<Agents>("agents"), window()).todo(),
        def("agent_login_code", ui, state<Agents>("agents"), window(), arg<Text>("code")).todo(),
        def("agent_login_start", waits, state<Agents>("agents"), window(), arg<Text>("provider")).todo(),
        def("agent_logout", waits, arg<Text>("provider")).todo(),
        def("agent_opencode_fork", waits, state<Agents>("agents"), window(), arg<U64>("run"), arg<Text>("session"))
            .todo(),
        def("agent_opencode_key", waits, arg<Text>("key")).todo(),
        def("agent_path_settled", waits).to(agent_path_settled),
        def("agent_providers", waits).todo(),
        def("agent_start", waits, state<Agents>("agents"), state<VaultState>("vault"), window(), arg<Json>("opts"))
            .todo(),
        def("agent_stop", ui, state<Agents>("agents"), arg<U64>("run")).to(agent_stop),
        def("agent_stop_all", ui, state<Agents>("agents"), window()).to(agent_stop_all),
        def("agent_write", ui, state<Agents>("agents"), arg<U64>("run"), arg<Text>("line")).to(agent_write),
    };
}

}
