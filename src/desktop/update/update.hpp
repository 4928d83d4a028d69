#pragma once
// The update service: one `UpdateState` record, a check a few seconds after start-up and then
// about once a day, and on a newer release its download, verification and installation over
// the install folder. Every change of the record goes to every window as "update-state".
// Log records use the logger `app_lib::desktop::update`.
//
// Threads: check() runs off the UI thread (the thread "varzo-update" or a runtime worker);
// current(), set() and restart_if_ready() from any thread; the record's mutex is held only to
// copy or replace it, never while emitting.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include "desktop/update/updater.hpp"
#include "framework/app.hpp"
#include "framework/state.hpp"

namespace app_lib::desktop::update {

enum class Phase { Idle, Checking, UpToDate, Unavailable, Downloading, Ready, Failed };

struct UpdateState {
    Phase state {Phase::Idle};
    std::optional<std::string> version; // only in Downloading and Ready
    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

[[nodiscard]] std::string_view name_of(Phase phase);
// {"state": ..., "version": ...}; "version" left out when absent.
[[nodiscard]] nlohmann::ordered_json to_json(const UpdateState& state);

[[nodiscard]] std::shared_ptr<spdlog::logger> update_log();

class Update {
public:
    struct Hooks {
        std::function<void(const UpdateState&)> emit; // sends "update-state"
        std::function<void()> restart; // the framework's restart
        std::function<std::unique_ptr<Updater>()> make_updater;
        std::function<bool()> replaceable; // update_replaceable
    };
    explicit Update(Hooks hooks);

    [[nodiscard]] UpdateState current() const;
    void set(UpdateState state);
    // One check; answers the state it ends in, or the current state when it does not run.
    [[nodiscard]] UpdateState check();
    // Restarts when the state is "ready"; true when it asked for the restart.
    bool restart_if_ready();

private:
    Hooks m_hooks;
    mutable std::mutex m_mutex;
    UpdateState m_state;
    std::atomic<bool> m_checking {false};
};

// When the next periodic check is due: 24 h or more after `last` (a clock set back before
// `last` waits until it is again 24 h past it).
[[nodiscard]] bool check_due(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point last);

struct Schedule {
    std::chrono::milliseconds first {std::chrono::seconds(5)};
    std::chrono::milliseconds poll {std::chrono::hours(1)};
};

// Registers `Update` (state "idle") and starts the detached thread "varzo-update". UI thread.
[[nodiscard]] std::expected<void, std::string> init(
    framework::App& app, framework::StateRegistry& states, UpdaterConfig config);

// Commands.
[[nodiscard]] nlohmann::ordered_json update_check(Update& update);
[[nodiscard]] nlohmann::ordered_json update_state(Update& update);
void update_restart(Update& update);
void app_restart(framework::App& app);

}
