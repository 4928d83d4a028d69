/*
 * Exercises the update state machine, the check schedule, version comparison and the reading of
 * the feed document without any network or disk. For the state machine, a Harness owns an Update
 * whose hooks record each emitted state, count restarts and hand out a ScriptedUpdater that plays
 * back the answers stored in a Script. A test fills the Script, calls check(), and compares the
 * returned state, the current state and the recorded events. The hooks read the harness when they
 * are called, so a test may change its answers between two checks. The remaining tests call the
 * free functions directly.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "desktop/update/update.hpp"

namespace up = app_lib::desktop::update;
using up::Phase;
using up::UpdateState;

namespace {

struct Script {
    // The default is a successful answer with no release in it, so an unchanged Script ends in
    // UpToDate.
    std::expected<std::optional<up::Release>, std::string> check {std::optional<up::Release> {}};
    std::expected<void, std::string> install {};
    // Runs inside the install step before its answer is returned, so a test can block there or
    // throw from it.
    std::function<void()> during_install;
    int checks {0};
};

// Keeps only a reference to the Script. The harness hook builds a new updater on every call, so
// the check count and the answers have to live outside it.
class ScriptedUpdater final : public up::Updater {
public:
    explicit ScriptedUpdater(Script& s)
        : m_s(s)
    { }
    std::expected<std::optional<up::Release>, std::string> check() override
    {
        ++m_s.checks;
        return m_s.check;
    }
    std::expected<void, std::string> download_and_install(const up::Release&) override
    {
        if (m_s.during_install)
            m_s.during_install();
        return m_s.install;
    }

private:
    Script& m_s;
};

// `update` is declared last because its hooks use the other members through `this`: it is built
// after them and destroyed before them. The mutex also makes the harness impossible to copy, which
// would leave the hooks pointing at the old object.
struct Harness {
    Script script;
    bool replaceable {true};
    int restarts {0};
    // Guards `emitted`, which one thread may append to during a check while the test thread reads
    // it.
    std::mutex mutex;
    std::vector<nlohmann::ordered_json> emitted;
    up::Update update {up::Update::Hooks {
        [this](const UpdateState& s) {
            std::lock_guard l(mutex);
            emitted.push_back(up::to_json(s));
        },
        [this] { ++restarts; },
        [this] { return std::make_unique<ScriptedUpdater>(script); },
        [this] { return replaceable; },
    }};
    // Returns a copy made under the lock, as JSON text, so that key order is part of the
    // comparison.
    std::vector<std::string> states()
    {
        std::lock_guard l(mutex);
        std::vector<std::string> out;
        for (auto& e : emitted)
            out.push_back(e.dump());
        return out;
    }
};

up::Release release(std::string version)
{
    return {std::move(version), "", "", "https://x/a.tar.gz", "sig"};
}

}

TEST(UpdateState, JsonHasStateFirstAndVersionOnlyWhenPresent)
{
    EXPECT_EQ(up::to_json({Phase::Checking, std::nullopt}).dump(), R"({"state":"checking"})");
    EXPECT_EQ(up::to_json({Phase::Ready, "1.2.0"}).dump(), R"({"state":"ready","version":"1.2.0"})");
    // Checking and Ready are covered by the two lines above; this list holds the other phases.
    for (auto [phase, name] :
        std::vector<std::pair<Phase, std::string>> {{Phase::Idle, "idle"}, {Phase::UpToDate, "upToDate"},
            {Phase::Unavailable, "unavailable"}, {Phase::Downloading, "downloading"}, {Phase::Failed, "failed"}})
        EXPECT_EQ(up::name_of(phase), name);
}

TEST(UpdateCheck, PathsThroughTheStates)
{
    struct Case {
        const char* name;
        std::expected<std::optional<up::Release>, std::string> check;
        std::expected<void, std::string> install;
        std::vector<std::string> emitted;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"up to date", std::optional<up::Release> {}, {}, {R"({"state":"checking"})", R"({"state":"upToDate"})"}});
    // The error text stays out of the events: the page sees only "failed", and "downloading" never
    // appears because no release was found.
    cases.push_back({"feed error", std::unexpected(std::string("status 404")), {},
        {R"({"state":"checking"})", R"({"state":"failed"})"}});
    cases.push_back({"installed", std::optional<up::Release> {release("2.0.0")}, {},
        {R"({"state":"checking"})", R"({"state":"downloading","version":"2.0.0"})",
            R"({"state":"ready","version":"2.0.0"})"}});
    cases.push_back(
        {"install error", std::optional<up::Release> {release("2.0.0")}, std::unexpected(std::string("bad signature")),
            {R"({"state":"checking"})", R"({"state":"downloading","version":"2.0.0"})", R"({"state":"failed"})"}});
    for (auto& c : cases) {
        // Each case needs its own harness, since a check that has reached Ready would not run
        // again.
        Harness h;
        h.script.check = c.check;
        h.script.install = c.install;
        auto end = h.update.check();
        EXPECT_EQ(h.states(), c.emitted) << c.name;
        EXPECT_EQ(up::to_json(end).dump(), c.emitted.back()) << c.name;
        EXPECT_EQ(h.update.current(), end) << c.name;
    }
}

TEST(UpdateCheck, ReadyIsFinalAndNeverAsksTheServerAgain)
{
    Harness h;
    h.script.check = std::optional<up::Release> {release("3.1.0")};
    ASSERT_EQ(h.update.check().state, Phase::Ready);
    auto before = h.states().size();
    EXPECT_EQ(h.update.check(), (UpdateState {Phase::Ready, "3.1.0"}));
    // Both calls return Ready, so the count is what proves that the second one did not ask the
    // updater.
    EXPECT_EQ(h.script.checks, 1);
    EXPECT_EQ(h.states().size(), before);
}

TEST(UpdateCheck, NotReplaceableGivesUnavailableWithoutTheServer)
{
    Harness h;
    h.replaceable = false;
    EXPECT_EQ(h.update.check().state, Phase::Unavailable);
    // The folder is tested before the feed is asked, so an install that cannot be replaced causes
    // no request.
    EXPECT_EQ(h.script.checks, 0);
    // A later user check tests again and proceeds once the folder is writable.
    h.replaceable = true;
    EXPECT_EQ(h.update.check().state, Phase::UpToDate);
}

TEST(UpdateCheck, ASecondCheckWhileOneRunsAnswersAtOnceWithoutAnEvent)
{
    Harness h;
    std::mutex m;
    std::condition_variable cv;
    bool installing = false, release_it = false;
    h.script.check = std::optional<up::Release> {release("2.0.0")};
    // Holds the first check inside its install step. It reports its arrival through `installing`,
    // then waits; the wait gives up `m`, so the test thread can go on and later set `release_it`.
    h.script.during_install = [&] {
        std::unique_lock l(m);
        installing = true;
        cv.notify_all();
        cv.wait(l, [&] { return release_it; });
    };
    std::thread first([&] { (void)h.update.check(); });
    {
        std::unique_lock l(m);
        // The predicate covers the case where the install step signalled before this wait began.
        cv.wait(l, [&] { return installing; });
    }
    // The first check is now parked after "checking" and "downloading", so the count cannot move
    // unless the second check emits something.
    auto events = h.states().size();
    EXPECT_EQ(h.update.check(), (UpdateState {Phase::Downloading, "2.0.0"}));
    EXPECT_EQ(h.states().size(), events);
    {
        std::lock_guard l(m);
        release_it = true;
    }
    cv.notify_all();
    // Joined before the final state is read and before the locals that the thread refers to go
    // away.
    first.join();
    EXPECT_EQ(h.update.current().state, Phase::Ready);
}

TEST(UpdateCheck, AThrowingUpdaterStillClearsTheGuard)
{
    Harness h;
    h.script.during_install = [] { throw std::runtime_error("boom"); };
    h.script.check = std::optional<up::Release> {release("2.0.0")};
    // The exception is turned into Failed and does not leave check(). If the running flag stayed
    // set, the next check would answer at once with the current state and never reach Ready.
    EXPECT_EQ(h.update.check().state, Phase::Failed);
    h.script.during_install = nullptr;
    EXPECT_EQ(h.update.check().state, Phase::Ready);
}

TEST(UpdateRestart, OnlyWhenReady)
{
    Harness h;
    up::update_restart(h.update);
    EXPECT_EQ(h.restarts, 0);
    // set() puts the service straight into a phase, so no check is needed to test the restart
    // rule.
    h.update.set({Phase::Failed, std::nullopt});
    up::update_restart(h.update);
    EXPECT_EQ(h.restarts, 0);
    h.update.set({Phase::Ready, "9.0.0"});
    up::update_restart(h.update);
    EXPECT_EQ(h.restarts, 1);
    EXPECT_EQ(up::update_state(h.update).dump(), R"({"state":"ready","version":"9.0.0"})");
}

TEST(UpdateSchedule, DueTwentyFourHoursAfterTheLastStart)
{
    using namespace std::chrono;
    // The arguments are the current time and then the last start. The limit is inclusive: 23 h 59
    // min is not due, exactly 24 h is. With the clock set back the difference is negative, which
    // counts as not due.
    auto t = system_clock::time_point {} + hours(1000);
    EXPECT_FALSE(up::check_due(t + hours(23) + minutes(59), t));
    EXPECT_TRUE(up::check_due(t + hours(24), t));
    EXPECT_TRUE(up::check_due(t + hours(200), t));
    EXPECT_FALSE(up::check_due(t - hours(48), t)); // clock set back
}

TEST(Versions, SemanticPrecedence)
{
    using std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        strong_ordering order;
    };
    // Number parts compare as numbers, so 10 beats 9 and rc.10 beats rc.2, where text order would
    // say the opposite. A pre-release ranks below its release, a numeric identifier below an
    // alphabetic one, and a leading "v" or a build suffix does not count.
    for (auto c : {Case {"1.0.1", "1.0.0", strong_ordering::greater},
             Case {"1.10.0", "1.9.9", strong_ordering::greater}, Case {"1.0.0", "1.0.0-rc.1", strong_ordering::greater},
             Case {"1.0.0-rc.2", "1.0.0-rc.10", strong_ordering::less},
             Case {"1.0.0-alpha", "1.0.0-1", strong_ordering::greater},
             Case {"v2.0.0", "2.0.0+build.5", strong_ordering::equal}}) {
        auto got = up::compare_versions(c.a, c.b);
        ASSERT_TRUE(got) << c.a << " " << c.b;
        EXPECT_TRUE(*got == c.order) << c.a << " " << c.b;
    }
    // Two parts instead of three, and a leading zero, are both rejected and not repaired.
    EXPECT_FALSE(up::compare_versions("1.0", "1.0.0"));
    EXPECT_FALSE(up::compare_versions("01.0.0", "1.0.0"));
}

TEST(ReleaseDescription, PicksThisPlatformAndOnlyNewerVersions)
{
    auto doc = [](const char* version) {
        return nlohmann::json {{"version", version}, {"notes", "n"}, {"pub_date", "2025-01-01T00:00:00Z"},
            {"platforms",
                {{"linux-x86_64", {{"url", "https://u/a.tar.gz"}, {"signature", "s"}}},
                    {"darwin-aarch64", {{"url", "https://u/m"}, {"signature", "t"}}}}}}
            .dump();
    };
    auto newer = up::read_release(doc("1.3.0"), "linux-x86_64", "1.2.0");
    // Two levels are tested: the outer result says the document could be read, the inner optional
    // that it offers something newer.
    ASSERT_TRUE(newer && *newer);
    EXPECT_EQ((*newer)->url, "https://u/a.tar.gz");
    EXPECT_EQ((*newer)->version, "1.3.0");
    auto same = up::read_release(doc("1.2.0"), "linux-x86_64", "1.2.0");
    // An equal version is a successful answer without a release, unlike the errors below for an
    // absent platform, broken JSON and a document without platforms.
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    EXPECT_FALSE(up::read_release(doc("1.3.0"), "windows-x86_64", "1.2.0"));
    EXPECT_FALSE(up::read_release("not json", "linux-x86_64", "1.2.0"));
    EXPECT_FALSE(up::read_release(R"({"version":"1.3.0"})", "linux-x86_64", "1.2.0"));
}
