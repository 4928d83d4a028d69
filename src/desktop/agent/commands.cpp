/*
 * Binds the agent functions to named commands and turns their results into JSON replies.
 * `commands` builds the table; each row names its thread class, the shared states and arguments it
 * needs, and the handler. Simple handlers call the `Agents` registry directly, while the lambdas
 * add `system_host()` and unpack the window label before calling the other agent modules. An error
 * text travels back as the unexpected half of `Reply`.
 */
#include "desktop/agent/commands.hpp"

#include "desktop/agent/fork.hpp"
#include "desktop/agent/keys.hpp"
#include "desktop/agent/launch.hpp"
#include "desktop/agent/providers.hpp"
#include "desktop/agent/search_path.hpp"
#include "desktop/agent/sign_in.hpp"
#include "desktop/vault/vault.hpp"

namespace app_lib::desktop::agent {

namespace {
// Null stands for "no value", so a page can tell it from an empty string.
nlohmann::json optional_text(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// An outcome as an answer: the value as JSON (null for none), or the error text.
template <class T> Reply answer(std::expected<T, std::string> outcome)
{
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    // A void outcome has no value to convert, so this must be decided at compile time; the other
    // branch would not compile for it.
    if constexpr (std::is_void_v<T>)
        return nlohmann::json(nullptr);
    else
        return nlohmann::json(std::move(*outcome));
}
}

Reply agent_start_prepared(Agents& agents, std::shared_ptr<EventSink> sink, const std::string& window,
    os::Command command, const std::filesystem::path& folder, std::optional<OpenCodeFork> fork)
{
    // The sink, command and fork are handed over to the registry and must not be used here
    // afterwards. The id answered is the number that `agent_write` and `agent_stop` take as `run`.
    auto id = agents.start_run(std::move(sink), window, std::move(command), folder, std::move(fork));
    if (!id)
        return std::unexpected(id.error());
    return nlohmann::json(*id);
}

Reply agent_write(Agents& agents, std::uint64_t run, const std::string& line)
{
    // The registry reports only success or failure, so every refused write reads "not running".
    if (!agents.write(run, line))
        return std::unexpected(std::string("not running"));
    return nlohmann::json(nullptr);
}

Reply agent_stop(Agents& agents, std::uint64_t run)
{
    // Unlike a write, a stop has no failure answer: the reply is null whatever the registry found.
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
    // A missing `chat` argument reaches the registry as an empty optional, which is distinct from
    // an empty chat name.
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
    // Where a handler is named directly, the row lists states, window and arguments in the order
    // of its parameters, so change both together. A handler that may block belongs under `waits`,
    // because `ui` rows hold up the interface while they run.
    return {
        def("agent_chat_holder", ui, state<Agents>("agents"), window(), arg<Text>("chat")).to(agent_chat_holder),
        def("agent_claim_chat", ui, state<Agents>("agents"), window(), opt<Text>("chat")).to(agent_claim_chat),
        def("agent_deepseek_key", waits, arg<Text>("key")).to([](Text key) {
            return answer(agent_deepseek_key(system_host(), key));
        }),
        def("agent_login_cancel", ui, state<Agents>("agents"), window()).to(agent_login_cancel),
        def("agent_login_code", ui, state<Agents>("agents"), window(), arg<Text>("code")).to(agent_login_code),
        def("agent_login_start", waits, state<Agents>("agents"), window(), arg<Text>("provider"))
            .to([](Agents& agents, const CallingWindow& window, Text provider) {
                return agent_login_start(agents, system_host(), window.label, provider);
            }),
        def("agent_logout", waits, arg<Text>("provider")).to([](Text provider) {
            return answer(agent_logout(system_host(), provider));
        }),
        def("agent_opencode_fork", waits, state<Agents>("agents"), window(), arg<U64>("run"), arg<Text>("session"))
            .to([](Agents& agents, const CallingWindow& window, U64 run, Text session) {
                // The window label goes along with the run number because the registry looks up
                // the fork record by both.
                return answer(agent_opencode_fork(agents, system_host(), window.label, run, session));
            }),
        def("agent_opencode_key", waits, arg<Text>("key")).to([](Text key) {
            return answer(agent_opencode_key(system_host(), key));
        }),
        def("agent_path_settled", waits).to(agent_path_settled),
        // ProviderStatus keys keep their documented order (ordered JSON)
        def("agent_providers", waits).to([] { return agent_providers(system_host()); }),
        def("agent_start", waits, state<Agents>("agents"), state<VaultState>("vault"), window(),
            arg<StartOptions>("opts"))
            .to([](Agents& agents, VaultState& vault, const CallingWindow& window, StartOptions opts) {
                // The vault is a second shared state, taken only by this row. `answer` turns the
                // outcome into a reply, as in the other wrapped rows.
                return answer(agent_start(agents, system_host(), vault, window.label, opts));
            }),
        def("agent_stop", ui, state<Agents>("agents"), arg<U64>("run")).to(agent_stop),
        def("agent_stop_all", ui, state<Agents>("agents"), window()).to(agent_stop_all),
        def("agent_write", ui, state<Agents>("agents"), arg<U64>("run"), arg<Text>("line")).to(agent_write),
    };
}

}
