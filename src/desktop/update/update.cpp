/*
 * Runs the update checks and keeps their outcome in one mutex-guarded record. init() shares one
 * Update between the state registry and a detached thread that calls check() in a loop, while the
 * command functions call the same object, so a requested check and a periodic one can meet in
 * check(), where an atomic flag lets one through at a time. Each run builds a fresh Updater and
 * reports its steps through set(), which stores the record and then emits it. Once the record is
 * Ready, check() returns at once and the loop ends.
 */
#include "desktop/update/update.hpp"

#include <pthread.h>
#include <thread>

#include <spdlog/spdlog.h>

#include "desktop/os/install.hpp"

namespace app_lib::desktop::update {

std::string_view name_of(Phase phase)
{
    switch (phase) {
    case Phase::Idle:
        return "idle";
    case Phase::Checking:
        return "checking";
    case Phase::UpToDate:
        return "upToDate";
    case Phase::Unavailable:
        return "unavailable";
    case Phase::Downloading:
        return "downloading";
    case Phase::Ready:
        return "ready";
    case Phase::Failed:
        return "failed";
    }
    return "idle";
}

nlohmann::ordered_json to_json(const UpdateState& state)
{
    nlohmann::ordered_json out;
    out["state"] = name_of(state.state);
    if (state.version)
        out["version"] = *state.version;
    return out;
}

std::shared_ptr<spdlog::logger> update_log()
{
    static const std::shared_ptr<spdlog::logger> logger = [] {
        constexpr const char* name = "app_lib::desktop::update";
        // register_logger() throws on a name that is already taken, so a logger registered earlier
        // is reused.
        if (auto existing = spdlog::get(name))
            return existing;
        auto created = std::make_shared<spdlog::logger>(name);
        created->set_level(spdlog::level::trace);
        spdlog::register_logger(created);
        return created;
    }();
    return logger;
}

Update::Update(Hooks hooks)
    : m_hooks(std::move(hooks))
{ }

UpdateState Update::current() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void Update::set(UpdateState state)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    // Called after the lock is released: a hook that reads current() would otherwise lock the same
    // non-recursive mutex again.
    if (m_hooks.emit)
        m_hooks.emit(state);
}

UpdateState Update::check()
{
    if (auto now = current(); now.state == Phase::Ready)
        return now;
    if (!m_hooks.replaceable || !m_hooks.replaceable()) {
        update_log()->info("[update] this copy cannot be replaced here; not checking");
        set({Phase::Unavailable, std::nullopt});
        return current();
    }
    // The exchange returns the old value, so true means another thread is inside, and this caller
    // gets the state that run has reached. Clear must come after this test, or a turned-away
    // caller would reset the running check's flag.
    if (m_checking.exchange(true, std::memory_order_acq_rel))
        return current();
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag.store(false, std::memory_order_release); }
    } clear {m_checking};

    // Another check may have finished between the first look and taking the flag; without this
    // second look its release would be installed again.
    if (auto now = current(); now.state == Phase::Ready)
        return now;
    set({Phase::Checking, std::nullopt});

    auto fail = [&](const std::string& error) {
        update_log()->warn("[update] check failed: {}", error);
        UpdateState failed {Phase::Failed, std::nullopt};
        set(failed);
        return failed;
    };
    std::unique_ptr<Updater> updater;
    try {
        updater = m_hooks.make_updater ? m_hooks.make_updater() : nullptr;
        if (!updater)
            return fail("the updater could not be built");
        auto release = updater->check();
        if (!release)
            return fail(release.error());
        // Two levels of result: an outer error is a failed check, an empty optional inside means
        // there is nothing newer.
        if (!*release) {
            update_log()->info("[update] up to date");
            UpdateState up {Phase::UpToDate, std::nullopt};
            set(up);
            return up;
        }
        const Release& found = **release;
        set({Phase::Downloading, found.version});
        if (auto installed = updater->download_and_install(found); !installed)
            return fail(installed.error());
        update_log()->info("[update] {} {}, waiting for a restart", found.version, "installed");
        UpdateState ready {Phase::Ready, found.version};
        set(ready);
        return ready;
    } catch (const std::exception& e) {
        // An exception that left the periodic thread's function would terminate the process, so
        // one from the updater becomes Failed.
        return fail(e.what());
    }
}

bool Update::restart_if_ready()
{
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        ready = m_state.state == Phase::Ready;
    }
    if (ready && m_hooks.restart)
        m_hooks.restart();
    return ready;
}

bool check_due(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point last)
{
    return now >= last && now - last >= std::chrono::hours(24);
}

namespace {

void periodic(const std::shared_ptr<Update>& update, Schedule schedule)
{
    std::this_thread::sleep_for(schedule.first);
    for (;;) {
        // Taken before the check, so a long download counts towards the 24 hours. A check from
        // 10:00 to 10:02 is followed by hourly polls at two minutes past, and the next one starts
        // at 10:02 the following day. A failed check waits just as long.
        auto started = std::chrono::system_clock::now();
        auto state = update->check();
        if (state.state == Phase::Ready || state.state == Phase::Unavailable)
            return;
        while (!check_due(std::chrono::system_clock::now(), started))
            std::this_thread::sleep_for(schedule.poll);
    }
}

}

std::expected<void, std::string> init(framework::App& app, framework::StateRegistry& states, UpdaterConfig config)
{
    // Shared because std::function needs a copyable callable; each updater is built from its own
    // copy.
    auto shared_config = std::make_shared<const UpdaterConfig>(std::move(config));
    auto update = std::make_shared<Update>(Update::Hooks {
        [&app](const UpdateState& s) { app.emit("update-state", to_json(s)); },
        [&app] { app.restart(); },
        [shared_config] { return make_updater(*shared_config); },
        [] { return os::update_replaceable(); },
    });
    // Registration comes before the thread, so a refused second init() starts no second loop.
    if (!states.manage(update))
        return std::unexpected(std::string("the update state is already registered"));
    try {
        std::thread thread([update] { periodic(update, Schedule {}); });
        // Must precede detach(), after which the handle no longer refers to the thread.
        pthread_setname_np(thread.native_handle(), "varzo-update");
        thread.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("the update thread could not be started: ") + e.what());
    }
    return {};
}

nlohmann::ordered_json update_check(Update& update)
{
    return to_json(update.check());
}

nlohmann::ordered_json update_state(Update& update)
{
    return to_json(update.current());
}

void update_restart(Update& update)
{
    update.restart_if_ready();
}

void app_restart(framework::App& app)
{
    update_log()->info("[app] restarting on request");
    app.restart();
}

}
