/*
 * Checks how the PATH for agents is put together: a login shell is asked for its PATH, the
 * process's own entries follow, and known install folders that exist come last. The tests go from
 * the parts to the whole, first the shell script and its answer, then the merge, the folder lists
 * and the agent's own node folder. Search joins them: it asks the shell on a thread and lets
 * callers wait for a limited time, counted from start(). Fake shells and temp homes keep most
 * results independent of the machine.
 */
#include "desktop/agent/search_path.hpp"

#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <map>
#include <thread>

using namespace app_lib::desktop::agent::search_path;
using namespace app_lib::desktop::os::login_shell;
using namespace std::chrono_literals;
using varzo_test::TempDir;
using varzo_test::write_file;
using varzo_test::write_script;
namespace fs = std::filesystem;

namespace {
// A missing name gives nullopt while a name set to "" gives an empty string, so tests can tell
// unset from empty. The map is held by value and outlives the call.
EnvLookup env_of(std::map<std::string, std::string> vars)
{
    return [vars](std::string_view k) -> std::optional<std::string> {
        auto it = vars.find(std::string(k));
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}
}

TEST(UnixPathShell, ScriptPerShellFileName)
{
    // The marker starts on a new line so that a greeting without a line end cannot run into it. If
    // printenv gives nothing, the bash form falls back to the shell's own $PATH.
    EXPECT_EQ(shell_script("/bin/bash"),
        "p=$( /usr/bin/printenv PATH 2>/dev/null || printenv PATH ); printf '\\n__VARZO_PATH__%s\\n' \"${p:-$PATH}\"");
    // The choice goes by the exact file name: bash5 is not bash and gets the general form, as fish
    // and zsh do.
    EXPECT_EQ(shell_script("/opt/local/bin/bash5"),
        "printf '\\n__VARZO_PATH__'; /usr/bin/printenv PATH 2>/dev/null || printenv PATH");
    EXPECT_EQ(shell_script("fish"), shell_script("/usr/bin/zsh"));
}

TEST(UnixPathShell, ProgramFromShell)
{
    TempDir dir;
    const auto bash = write_script(dir / "bash", "");
    EXPECT_EQ(shell_program(env_of({{"SHELL", bash.native()}})), bash.native());
    // A bare name is taken as it stands, while a full path has to exist; otherwise the default
    // shell is used.
    EXPECT_EQ(shell_program(env_of({{"SHELL", "fish"}})), "fish");
    EXPECT_EQ(shell_program(env_of({{"SHELL", (dir / "missing").native()}})), default_login_shell());
    EXPECT_EQ(shell_program(env_of({{"SHELL", ""}})), default_login_shell());
    EXPECT_EQ(shell_program(env_of({})), default_login_shell());
    const auto fallback = default_login_shell();
    EXPECT_TRUE(fs::exists(fallback)) << fallback; // zsh, the account's shell, or /bin/sh
}

TEST(UnixPathShell, AnswersFromFakeLoginShells)
{
    TempDir dir;
    // The wanted pair of no path with Read cannot be a real answer. It marks the last case, whose
    // path depends on the machine and is compared with this process's PATH instead.
    struct Case {
        const char* body;
        ShellAnswer want;
    } cases[] = {
        {"printf 'greeting'; printf '\\n__VARZO_PATH__ /a:/b \\n'", {"/a:/b", ShellPath::Read}},
        {"echo hello", {std::nullopt, ShellPath::NoPath}},
        {"printf '\\n__VARZO_PATH__   \\n'", {std::nullopt, ShellPath::NoPath}},
        {"printf 'x__VARZO_PATH__/a\\n__VARZO_PATH__/b\\n'", {"/b", ShellPath::Read}},
        {"printf '\\377\\n__VARZO_PATH__/b\\n'", {std::nullopt, ShellPath::NoPath}},
        // the real script through a real shell: bash prints its PATH
        {"exec /bin/sh -c \"$2\"", {std::nullopt, ShellPath::Read}},
    };
    int i = 0;
    // In the first case the greeting and the blanks around the path are dropped. In the fourth the
    // marker inside the first line does not count, so the answer is /b. In the fifth one invalid
    // byte spoils the whole output, although a good marker line follows. The last script runs its
    // second argument, which is where the shell script is passed.
    for (const auto& c : cases) {
        const auto shell = write_script(dir / ("shell" + std::to_string(i++)), std::string(c.body) + "\n");
        const auto got = login_shell_path(shell.native(), 5s);
        if (c.want.path || c.want.status != ShellPath::Read) {
            EXPECT_EQ(got, c.want) << c.body;
        } else {
            EXPECT_EQ(got.status, ShellPath::Read) << c.body;
            EXPECT_EQ(got.path, std::string(std::getenv("PATH")));
        }
    }
    // A shell that cannot be started is Failed, which is kept apart from one that ran and gave
    // NoPath.
    EXPECT_EQ(login_shell_path((dir / "none").native()).status, ShellPath::Failed);
}

TEST(UnixPathShell, ABlockingShellTimesOutAndItsGroupIsKilled)
{
    TempDir dir;
    const auto pidfile = dir / "bg";
    // The background sleep is a process of its own, so killing just the shell would leave it
    // running; its pid is written down to check that.
    const auto shell = write_script(dir / "zsh", "sleep 60 & echo $! > " + pidfile.native() + "\nexec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(login_shell_path(shell.native(), 500ms), (ShellAnswer {std::nullopt, ShellPath::TimedOut}));
    // The limit is 500 ms; the wide margin allows for a slow machine and still rules out waiting
    // for either sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    int bg = 0;
    std::ifstream(pidfile) >> bg;
    ASSERT_GT(bg, 0);
    for (int k = 0; k < 300 && varzo_test::process_alive(bg); ++k)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(varzo_test::process_alive(bg));
}

TEST(UnixPathShell, ABackgroundProcessEndsWithTheShellAfterAQuickAnswer)
{
    TempDir dir;
    const auto pidfile = dir / "bg";
    // The shell goes on sleeping after it has printed the marker line, so the answer cannot depend
    // on the shell ending by itself.
    const auto shell = write_script(
        dir / "sh", "sleep 60 & echo $! > " + pidfile.native() + "\nprintf '\\n__VARZO_PATH__/q\\n'\nexec sleep 60\n");
    EXPECT_EQ(login_shell_path(shell.native(), 5s).path, "/q");
    int bg = 0;
    std::ifstream(pidfile) >> bg;
    for (int k = 0; k < 300 && varzo_test::process_alive(bg); ++k)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(varzo_test::process_alive(bg));
}

TEST(UnixPathMerge, RepeatsEmptiesAndTrailingSlashes)
{
    TempDir dir;
    fs::create_directories(dir / "tools");
    // Folders are compared without the trailing slash and the first spelling wins: /usr/local/bin/
    // stays, and the later /usr/local/bin is dropped as a repeat.
    const auto m = merge_path("/usr/local/bin/:/usr/bin", "/usr/bin:/bin:/usr/local/bin", {});
    EXPECT_TRUE(m.path.starts_with("/usr/local/bin/:/usr/bin:/bin")) << m.path;
    EXPECT_EQ(m.path, "/usr/local/bin/:/usr/bin:/bin");
    EXPECT_EQ(merge_path("a::b:", "", {}).path, "a:b");
    const auto tools = (dir / "tools").native();
    // Fallback folders are added if they exist and are not listed yet. "tools" is there already
    // with a slash and "missing" does not exist, so nothing is added.
    const auto again = merge_path(tools + "/", "", {dir / "tools", dir / "missing"});
    EXPECT_EQ(again.path, tools + "/");
    EXPECT_TRUE(again.added.empty());
    // The same folder given twice is added once, after the process's own entries.
    const auto added = merge_path(std::nullopt, "/bin", {dir / "tools", dir / "tools"});
    EXPECT_EQ(added.path, "/bin:" + tools);
    EXPECT_EQ(added.added, std::vector<std::string> {tools});
}

TEST(UnixPathFolders, NvmChoosesTheAliasedVersion)
{
    TempDir home;
    const auto nvm = home / ".nvm";
    // The last two names are not full versions with a leading v, and neither is chosen in any step
    // below.
    for (const char* v : {"v18.20.4", "v20.11.1", "v22.3.0", "22.1.0", "v22.x"})
        fs::create_directories(nvm / "versions/node" / v);
    EXPECT_EQ(nvm_bin(nvm), nvm / "versions/node/v22.3.0/bin"); // no alias: the newest
    // A partial version picks an installed one that begins with it: 20 leads to v20.11.1, not to
    // the newest.
    write_file(nvm / "alias/default", "20\n");
    EXPECT_EQ(nvm_bin(nvm), nvm / "versions/node/v20.11.1/bin");
    write_file(nvm / "alias/default", "lts/iron");
    // One alias may name another: default leads to lts/iron, and that file leads to v20.11.1.
    write_file(nvm / "alias/lts/iron", "v20.11.1\n");
    EXPECT_EQ(nvm_bin(nvm), nvm / "versions/node/v20.11.1/bin");
    write_file(nvm / "alias/default", "node");
    EXPECT_EQ(nvm_bin(nvm), nvm / "versions/node/v22.3.0/bin");
    EXPECT_EQ(nvm_bin(home / "none"), std::nullopt);
}

TEST(UnixPathFolders, NpmrcLastPrefixLineCounts)
{
    TempDir home;
    // The last prefix line wins over /a, even with another key after it. Spaces, quotes and the
    // carriage return are removed, ~ becomes the home folder and bin is appended.
    write_file(home / ".npmrc", "prefix=/a\r\ncolor=false\nprefix = '~/npm-global'\r\nother=1\n");
    EXPECT_EQ(npmrc_bin(home.path()), home / "npm-global/bin");
    write_file(home / ".npmrc", "prefix=\"$HOME/x\"\n");
    EXPECT_EQ(npmrc_bin(home.path()), home / "x/bin");
    // Keys are case-sensitive, so this file has no prefix at all.
    write_file(home / ".npmrc", "Prefix=/no\n");
    EXPECT_EQ(npmrc_bin(home.path()), std::nullopt);
}

TEST(UnixPathFolders, VersionBinsNewestFirstAndStable)
{
    TempDir dir;
    // Three names have three plain numbers after the v, and a doubled v is accepted. The hidden
    // folder, the nightly and the short v20 are left out.
    for (const char* v : {"v20.11.1", "v22.3.0", ".cache", "v21.0.0-nightly", "v20", "vv19.0.0"})
        fs::create_directories(dir / v);
    EXPECT_EQ(version_bins(dir.path(), "installation/bin"),
        (std::vector<fs::path> {
            dir / "v22.3.0/installation/bin", dir / "v20.11.1/installation/bin", dir / "vv19.0.0/installation/bin"}));
    EXPECT_TRUE(version_bins(dir / "missing", "bin").empty());
}

TEST(UnixPathFolders, FallbackListOrder)
{
    TempDir home;
    const auto h = home.path();
    // Few of these folders exist here. The list names candidates in order of preference, and
    // merge_path later drops those that are missing.
    write_file(h / ".npmrc", "prefix=/npm\n");
    fs::create_directories(h / ".nvm/versions/node/v20.1.0");
    fs::create_directories(h / ".fnm/node-versions/v22.3.0");
    const auto dirs = fallback_dirs(h, env_of({{"N_PREFIX", "/n"}, {"npm_config_prefix", "/cfg"}}));
    // The nvm folder appears twice, once as the chosen version and once among the installed
    // versions near the end. That does no harm, since merge_path drops repeats.
    const std::vector<fs::path> want {
        h / ".nvm/versions/node/v20.1.0/bin",
        h / ".local/share/fnm/aliases/default/bin",
        h / "Library/Application Support/fnm/aliases/default/bin",
        h / ".fnm/aliases/default/bin",
        h / ".volta/bin",
        h / ".local/share/mise/shims",
        h / ".asdf/shims",
        h / ".nodenv/shims",
        h / ".nodebrew/current/bin",
        "/n/bin",
        "/npm/bin",
        h / ".npm-global/bin",
        h / ".local/bin",
        h / ".opencode/bin",
        h / ".bun/bin",
        h / ".local/share/pnpm",
        h / ".yarn/bin",
        "/opt/homebrew/bin",
        "/usr/local/bin",
        "/home/linuxbrew/.linuxbrew/bin",
        "/opt/local/bin",
        "/snap/bin",
        "/cfg/bin",
        h / ".linuxbrew/bin",
        h / ".config/yarn/global/node_modules/.bin",
        h / ".nvm/versions/node/v20.1.0/bin",
        h / ".fnm/node-versions/v22.3.0/installation/bin",
    };
    EXPECT_EQ(dirs, want);
    // Without N_PREFIX the folder n in the home directory takes its place.
    const auto without_n = fallback_dirs(h, env_of({}));
    EXPECT_NE(std::find(without_n.begin(), without_n.end(), h / "n/bin"), without_n.end());
}

TEST(UnixPathNode, OwnNodeFolderFirst)
{
    TempDir dir;
    write_file(dir / "bin/node", "");
    write_file(dir / "bin/agent", "");
    const auto bin = (dir / "bin").native();
    // The agent's folder holds a node and is not on the path, so it goes first and the agent runs
    // with the node it was installed beside.
    EXPECT_EQ(with_own_node(dir / "bin/agent", "/usr/bin:/bin", {}), bin + ":/usr/bin:/bin");
    EXPECT_EQ(with_own_node(dir / "bin/agent", "/usr/bin:" + bin, {}), "/usr/bin:" + bin);
    // Listed with a trailing "/": the same folder, so the path stays as it is.
    EXPECT_EQ(with_own_node(dir / "bin/agent", "/usr/bin:" + bin + "/", {}), "/usr/bin:" + bin + "/");
    // A folder that is also in the third argument goes to the front even though the path lists it.
    // The old entry stays where it was.
    EXPECT_EQ(
        with_own_node(dir / "bin/agent", "/usr/bin:" + bin + "/", {dir / "bin/"}), bin + ":/usr/bin:" + bin + "/");
    EXPECT_EQ(with_own_node(dir / "bin/agent", "/usr/bin:" + bin, {dir / "bin"}), bin + ":/usr/bin:" + bin);
    // No node beside the agent, or a bare name without a folder: the path is returned unchanged.
    EXPECT_EQ(with_own_node(dir / "nonode/agent", "/x", {}), "/x");
    EXPECT_EQ(with_own_node("agent", "/x", {}), "/x");
}

TEST(UnixPathSearch, ShortWaitGoesOnWithoutTheAnswerAndSettledSeesItArrive)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The query blocks until release is set. 2 s is the limit for a long wait, asked for with
    // true, and 300 ms the limit for a short one.
    Search search(
        [&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
            return ShellAnswer {"/from/shell", ShellPath::Read};
        },
        2s, 300ms);
    search.start();
    const auto t0 = std::chrono::steady_clock::now();
    const auto path = search.agent_path(false);
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The wait is counted from start(), which comes shortly before t0, so the measured time may
    // fall a little below 300 ms. The upper bound shows that the 2 s limit was not used.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(path.find("/from/shell"), std::string::npos);
    EXPECT_TRUE(search.last_log().starts_with("[agent-path] login shell: Pending; fallback folders added: "))
        << search.last_log();
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    });
    // True means that the path arrived during this very call, a sign that an earlier PATH is out
    // of date. The release comes about 400 ms after start(), well within the 2 s.
    EXPECT_TRUE(search.settled());
    releaser.join();
    EXPECT_FALSE(search.settled()); // the answer was there at the call
    EXPECT_TRUE(search.agent_path(true).starts_with("/from/shell:"));
    EXPECT_TRUE(search.last_log().starts_with("[agent-path] login shell: Read; ")) << search.last_log();
}

TEST(UnixPathSearch, WaitsAreBoundFromTheStartInstant)
{
    // The search thread is detached and outlives this test, so everything it touches is kept
    // alive for the rest of the process.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::optional<Search> search;
    };
    auto* shared = std::make_unique<Shared>().release();
    shared->search.emplace(
        [shared] {
            std::unique_lock lock(shared->m);
            shared->cv.wait(lock, [shared] { return shared->release; });
            return ShellAnswer {std::nullopt, ShellPath::NoPath};
        },
        400ms, 100ms);
    auto& search = *shared->search;
    search.start();
    // Limits counted from each call would still allow up to 400 ms here; counted from start() they
    // are used up, so both calls together stay below 200 ms.
    std::this_thread::sleep_for(500ms); // past both limits: no wait at all
    const auto t0 = std::chrono::steady_clock::now();
    (void)search.agent_path(true);
    EXPECT_FALSE(search.settled());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
    {
        std::lock_guard lock(shared->m);
        // Lets the blocked query return, so that its thread does not wait for the rest of the
        // process.
        shared->release = true;
    }
    shared->cv.notify_all();
}

TEST(UnixPathSearch, AnAnswerWithoutAPathDoesNotSettleAndTheLogIsNotRepeated)
{
    Search search([] { return ShellAnswer {std::nullopt, ShellPath::TimedOut}; }, 2s, 1s);
    search.start();
    // The query answers, but with no path, so there is nothing new for a caller to pick up.
    EXPECT_FALSE(search.settled());
    const auto a = search.agent_path(true);
    const auto log = search.last_log();
    EXPECT_TRUE(log.starts_with("[agent-path] login shell: TimedOut; ")) << log;
    EXPECT_EQ(search.agent_path(true), a);
}

TEST(UnixPathCommand, AgentCommandSetsPath)
{
    // start() is not called here, and the shell's folder still comes first in the result, so
    // agent_command does not depend on an earlier start().
    Search search([] { return ShellAnswer {"/shell/bin", ShellPath::Read}; });
    const auto cmd = agent_command(search, "/usr/bin/env", true);
    EXPECT_EQ(cmd.program, "/usr/bin/env");
    // The stored value is itself optional, so it is checked before it is read.
    ASSERT_TRUE(cmd.env.at("PATH"));
    EXPECT_TRUE(cmd.env.at("PATH")->starts_with("/shell/bin:")) << *cmd.env.at("PATH");
}
