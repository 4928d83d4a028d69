#include "desktop/agent/commands.hpp"

#include "desktop/os/unix_path.hpp"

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
    return nlohmann::json(os::unix_path::settled());
}

}
