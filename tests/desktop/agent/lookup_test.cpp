/*
 * Tests how the agents' programs, their npm packages and a suitable node are found. Each test
 * builds a small folder tree from empty files and passes the search folders and variables in
 * directly, so nothing installed on the machine has a say. The searches share one pattern: the
 * folders given come first, then places derived from node, npm prefixes or the home variables. The
 * dsh rules also take a verdict function, which lets a test decide which node is good enough and
 * see which ones were asked about.
 */
#include "desktop/agent/lookup.hpp"

#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace app_lib::desktop::agent;
using varzo_test::TempDir;
using varzo_test::write_file;
namespace fs = std::filesystem;

namespace {
// The returned lookup keeps its own copy of the map, so it may outlive the argument.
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

TEST(AgentLookup, ClaudeOnThePathThenInTheHomeFolders)
{
    TempDir t;
    write_file(t / "bin/claude", "");
    EXPECT_EQ(find_claude_in({t / "none", t / "bin"}, env_of({})), t / "bin/claude");
    write_file(t / "x/.claude/local/claude", "");
    // Neither home variable hides the other: HOME has no claude here, so the one under USERPROFILE
    // is found.
    EXPECT_EQ(find_claude_in({t / "none"}, env_of({{"HOME", (t / "y").native()}, {"USERPROFILE", (t / "x").native()}})),
        t / "x/.claude/local/claude");
    EXPECT_EQ(find_claude_in({t / "none"}, env_of({{"HOME", (t / "y").native()}})), std::nullopt);
    fs::create_directories(t / "d/claude"); // a folder is not a file
    EXPECT_EQ(find_claude_in({t / "d"}, env_of({})), std::nullopt);
}

TEST(AgentLookup, CodexBesideTheRealNodeAndInNpmPackages)
{
    TempDir t;
    // node on the path is a link into a version folder that also holds codex
    write_file(t / "versions/v22/bin/node", "");
    write_file(t / "versions/v22/bin/codex", "");
    fs::create_directories(t / "bin");
    fs::create_symlink(t / "versions/v22/bin/node", t / "bin/node");
    // The link is followed to the real node and codex is taken from beside it. Found as a plain
    // program, it has no package folder to report.
    EXPECT_EQ(find_codex_in({t / "bin"}, env_of({})), (CodexFound {t / "versions/v22/bin/codex", std::nullopt}));
    // the package of a global install, found through the node's own prefix
    TempDir u;
    write_file(u / "usr/bin/node", "");
    write_file(u / "usr/lib/node_modules/@openai/codex/bin/codex.js", "");
    // The prefix is the folder above bin, so usr/bin/node leads to usr/lib/node_modules.
    EXPECT_EQ(find_codex_in({u / "usr/bin"}, env_of({})),
        (CodexFound {u / "usr/lib/node_modules/@openai/codex/bin/codex.js", u / "usr/lib/node_modules/@openai/codex"}));
    EXPECT_EQ(find_codex_in({u / "none"}, env_of({})), std::nullopt);
}

TEST(AgentLookup, NpmModuleDirsFromEveryRoute)
{
    TempDir t;
    write_file(t / "usr/local/lib/node_modules/@openai/codex/bin/codex.js", "");
    write_file(t / "usr/local/bin/node", "");
    fs::create_symlink(t / "usr/local/lib/node_modules/@openai/codex/bin/codex.js", t / "usr/local/bin/codex");
    const auto m = t / "usr/local/lib/node_modules";
    // The path folder, the node and the codex link all lead to the same modules folder. Duplicates
    // are kept, and one entry is in resolved form.
    EXPECT_EQ(npm_module_dirs({t / "usr/local/bin"}, "codex", t / "usr/local/bin/node", std::nullopt),
        (Dirs {m, m, fs::canonical(m)}));
    EXPECT_EQ(npm_global_modules("/usr/local/bin"), fs::path("/usr/local/lib/node_modules"));
    // With a final slash, parent_path() would only strip the slash and leave /usr/local/bin, so
    // this case needs its own handling.
    EXPECT_EQ(npm_global_modules("/usr/local/bin/"), fs::path("/usr/local/lib/node_modules"));
    EXPECT_EQ(npm_default_modules(env_of({{"APPDATA", "/a"}})), fs::path("/a/npm/node_modules"));
}

TEST(AgentLookup, OpencodeAndDshEntry)
{
    TempDir t;
    write_file(t / "opt/homebrew/bin/dsh", "");
    write_file(t / "opt/homebrew/lib/node_modules/@deepseek-ai/dsh/lib/bin.js", "");
    EXPECT_EQ(find_dsh_entry_in({t / "opt/homebrew/bin"}, env_of({}), std::nullopt),
        t / "opt/homebrew/lib/node_modules/@deepseek-ai/dsh/lib/bin.js");
    write_file(t / "g/bin/node", "");
    write_file(t / "g/lib/node_modules/opencode-ai/bin/opencode", "");
    EXPECT_EQ(find_opencode_in({t / "g/bin"}, env_of({})), t / "g/lib/node_modules/opencode-ai/bin/opencode");
    write_file(t / "p/opencode", "");
    // A program directly on the path wins over the npm package that the same search would
    // otherwise find through node.
    EXPECT_EQ(find_opencode_in({t / "p", t / "g/bin"}, env_of({})), t / "p/opencode");
}

TEST(AgentLookup, DshNodeRules)
{
    TempDir t;
    write_file(t / "first/node", "");
    write_file(t / "nvm/dsh", "");
    write_file(t / "nvm/node", "");
    std::map<fs::path, std::optional<bool>> verdicts;
    std::vector<fs::path> asked;
    // Indexing the map adds an empty verdict for a node it does not know, which stands for
    // undetermined. The list records the order of the questions.
    auto verdict = [&](const fs::path& n) {
        asked.push_back(n);
        return verdicts[n];
    };
    const Dirs dirs {t / "first", t / "nvm"};
    verdicts = {{t / "nvm/node", true}, {t / "first/node", false}};
    EXPECT_EQ(dsh_node_in(dirs, env_of({}), verdict), t / "nvm/node");
    EXPECT_EQ(asked, std::vector<fs::path> {t / "nvm/node"}); // the first node is not asked
    // The node beside dsh comes first. If it is unfit, the first node on the path is taken, but
    // only if that one is fit; when both fail, the one beside dsh is kept.
    verdicts = {{t / "nvm/node", false}, {t / "first/node", true}};
    EXPECT_EQ(dsh_node_in(dirs, env_of({}), verdict), t / "first/node");
    verdicts = {{t / "nvm/node", false}, {t / "first/node", false}};
    EXPECT_EQ(dsh_node_in(dirs, env_of({}), verdict), t / "nvm/node");
    verdicts = {};
    EXPECT_EQ(dsh_node_in(dirs, env_of({}), verdict), t / "nvm/node"); // undetermined: the candidate
    // a folder with dsh but no node decides: the first node, even when a later folder has both
    write_file(t / "lonely/dsh", "");
    EXPECT_EQ(dsh_node_in({t / "first", t / "lonely", t / "nvm"}, env_of({}), verdict), t / "first/node");
}

TEST(AgentLookup, NodeRunsDsh)
{
    // The lowest accepted version is 24.9, compared as numbers: 24.10 passes although it sorts
    // before 24.9 as text. Major and minor are both required, while the patch number may be
    // missing. Repeated v's and plus signs are tolerated, a minus sign is not. Whatever cannot be
    // read gives nullopt, not false.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"v24.9.0", true},
        {"v24.8.1", false},
        {"v25.0.0", true},
        {"v22.12.0", false},
        {"24.10.0", true},
        {"  v24.9.0\n", true},
        {"v24", std::nullopt},
        {"v24.x.1", std::nullopt},
        {"v.9", std::nullopt},
        {"vv+24.+9", true},
        {"v-24.9", std::nullopt},
        {"v24.", std::nullopt},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(node_runs_dsh(text), want) << text;
}

TEST(AgentLookup, LogFound)
{
    // A hyphen stands for nothing found, so the log entry is never blank.
    EXPECT_EQ(log_found(std::nullopt), "-");
    EXPECT_EQ(log_found(fs::path("/a/b")), "/a/b");
}
