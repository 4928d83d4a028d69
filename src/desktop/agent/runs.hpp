#pragma once
// Agent runs: the registry `Agents`, one `Run` per agent child process, the three
// threads of a run, "agent-line"/"agent-exit" to the window that started it, input writing,
// stopping, the chat holders and the small process functions of the subsystem.
//
// Threads: start_run runs on a worker (it spawns); every other member takes only short locks
// and may run on the UI thread (kills run on their own threads); kill_all_runs blocks until
// every kill is done (application exit).

#include "base/unique_fd.hpp"
#include "desktop/agent/event_sink.hpp"
#include "desktop/os/process.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app_lib::desktop::agent {

// The receiving side of the unbounded byte-block channel is the input writer thread.
struct ChannelState;

// The sending end of a run's input channel. Shared: when the last reference goes, the channel
// closes, the input writer ends and the child's standard input is closed.
class StdinSender {
public:
    explicit StdinSender(std::shared_ptr<ChannelState> state)
        : m_state(std::move(state))
    { }
    StdinSender(const StdinSender&) = delete;
    StdinSender& operator=(const StdinSender&) = delete;
    ~StdinSender();
    // False when the writer has ended (a write error).
    bool send(std::string bytes);

private:
    std::shared_ptr<ChannelState> m_state;
};

// Starts the (detached, unnamed) input writer thread on the child's standard input.
// Error: the thread could not start (the descriptor is closed).
std::expected<std::shared_ptr<StdinSender>, std::string> stdin_writer(base::UniqueFd child_stdin);

// What an opencode run keeps for forking (set when the run starts, read back by fork_of).
struct OpenCodeFork {
    struct Server {
        std::uint16_t port;
        std::string password;
    };
    struct Folder {
        std::filesystem::path folder;
        bool ignore_config;
    };
    std::variant<Server, Folder> form;
};

struct Run {
    std::shared_ptr<StdinSender> stdin;
    std::string window;
    std::optional<OpenCodeFork> fork;
    std::shared_ptr<os::Child> child;
    int pid {0};
};

// end_tree: SIGKILL to the child's process group and the child; never waits for the child.
void end_tree(const std::shared_ptr<os::Child>& child);
// end_tree on a new unnamed, detached thread (inline when no thread can start).
void kill_tree_later(std::shared_ptr<os::Child> child);

// Create with std::make_shared: the output threads hold a weak reference to it.
class Agents : public std::enable_shared_from_this<Agents> {
public:
    // How an agent starts the MCP bridge for a window: the launch record {command, args}, or
    // an error text ("not started" while the endpoint has no file).
    using BridgeFor = std::function<std::expected<nlohmann::ordered_json, std::string>(const std::string& window)>;

    // `sink` carries the events of runs started by agent_start and of sign-ins; `bridge` gives
    // agent_start the bridge launch (the start-up binds the MCP endpoint's).
    explicit Agents(std::shared_ptr<EventSink> sink = nullptr, BridgeFor bridge = nullptr)
        : m_sink(std::move(sink))
        , m_bridge(std::move(bridge))
    { }
    [[nodiscard]] const std::shared_ptr<EventSink>& sink() const { return m_sink; }
    [[nodiscard]] std::expected<nlohmann::ordered_json, std::string> bridge_for(const std::string& window) const
    {
        if (!m_bridge)
            return std::unexpected(std::string("not started"));
        return m_bridge(window);
    }

    // Starts a prepared command as a run of `window` in `folder`. Answers the
    // run id, or the spawn error's display text, "no stdin", "no stdout", "no stderr".
    // A start that fails after the spawn kills and reaps the child before answering.
    std::expected<std::uint64_t, std::string> start_run(std::shared_ptr<EventSink> sink, const std::string& window,
        os::Command command, const std::filesystem::path& folder, std::optional<OpenCodeFork> fork = std::nullopt);

    // agent_write: false when the run is not registered or its input broke ("not running").
    bool write(std::uint64_t run, std::string_view line);
    // agent_stop: kills the run's tree later; unknown ids do nothing.
    void stop(std::uint64_t run);
    // agent_stop_all: takes the window's runs out and kills them.
    void stop_all(const std::string& window);
    // The window was destroyed: its chat claim, runs and sign-in process go.
    void window_destroyed(const std::string& window);
    // Application exit: kills every run and the sign-in process, waits for the kills.
    void kill_all();

    std::vector<Run> take_window_runs(const std::string& window);

    // Chat holders.
    std::optional<std::string> claim_chat(const std::string& window, const std::optional<std::string>& chat);
    std::optional<std::string> chat_holder(const std::string& window, const std::string& chat);
    // The chat this window holds (for the MCP connection), if any.
    std::optional<std::string> chat_of(const std::string& window);

    // Registry views (tests, sign-in, forking).
    [[nodiscard]] bool running(std::uint64_t run);
    // The fork record of a run that `window` started; "not running" for any other run.
    [[nodiscard]] std::expected<std::optional<OpenCodeFork>, std::string> fork_of(
        std::uint64_t run, const std::string& window);
    void set_sign_in(std::optional<Run> run);
    std::optional<Run> take_sign_in();
    [[nodiscard]] bool has_sign_in();
    // Runs `f` on the sign-in slot under its lock (f must take no other lock of this registry).
    template <class F> decltype(auto) with_sign_in(F&& f)
    {
        std::lock_guard lock(m_sign_in_mutex);
        return std::forward<F>(f)(m_sign_in);
    }

    // Called by the output thread at the end of a run.
    void remove_run(std::uint64_t run);

private:
    std::shared_ptr<EventSink> m_sink;
    BridgeFor m_bridge;
    std::mutex m_runs_mutex;
    std::map<std::uint64_t, Run> m_runs;
    std::mutex m_chats_mutex;
    std::map<std::string, std::string> m_chats; // chat id -> window label
    std::mutex m_sign_in_mutex;
    std::optional<Run> m_sign_in;
    std::atomic<std::uint64_t> m_next_id {0};
};

// The window-destroyed and exit hooks, with `Agents` not registered meaning nullptr.
void on_window_destroyed(Agents* agents, const std::string& window);
void kill_all_runs(Agents* agents);

inline constexpr std::size_t kStderrTailBytes = 2000;

}
