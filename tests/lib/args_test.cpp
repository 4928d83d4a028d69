// The command-line modes and the opened-file argument.
#include "lib/args.hpp"

#include <gtest/gtest.h>

#include "lib/notice.hpp"

namespace {

using namespace app_lib;

// Puts a program path in front, as in a real argument list, so the cases below list just what
// follows it.
StartMode mode(std::vector<std::string> after_program)
{
    after_program.insert(after_program.begin(), "/usr/bin/varzo");
    return start_mode(after_program);
}

TEST(StartMode, Bridge)
{
    struct Case {
        std::vector<std::string> args;
        BridgeMode bridge;
    };
    // The argument after --mcp is the first value, whatever it looks like. The second is read only
    // if --panel comes right after that, as the fourth argument counting the program: "f",
    // "--panel", "w", "x" gives "w" and ignores "x". With nothing after --panel it is an empty
    // string, not nullopt.
    const Case cases[] = {
        {{"--mcp"}, {std::nullopt, std::nullopt}}, {{"--mcp", "f"}, {"f", std::nullopt}},
        {{"--mcp", "f", "--panel"}, {"f", ""}}, {{"--mcp", "f", "--panel", "w", "x"}, {"f", "w"}},
        {{"--mcp", "f", "x", "w"}, {"f", std::nullopt}},
        {{"--mcp", "--panel", "w"}, {"--panel", std::nullopt}}, // "--panel" is a switch only as the fourth
        {{"--mcp", "f", "x", "--panel", "w"}, {"f", std::nullopt}}, {{"--mcp", "", "--panel", ""}, {"", ""}},
        {{"--mcp", "f\xff", "--panel", "w\xfe"}, {"f\xff", "w\xfe"}}, // passed on unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(mode(c.args), StartMode(c.bridge)) << ::testing::PrintToString(c.args);
}

TEST(StartMode, Desktop)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> opened;
    };
    // Without --mcp as the exact first argument, the desktop starts. That first argument is the
    // opened file unless it begins with "--", and later ones are not searched: "--panel", "w"
    // opens nothing.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--MCP"}, std::nullopt},
        {{"-mcp"}, "-mcp"},
        {{"x", "--mcp"}, "x"},
        {{"--panel", "w"}, std::nullopt},
        {{"--mcp\xff"}, std::nullopt}, // not a switch, and begins with "--"
        {{"\xff--mcp"}, "\xff--mcp"},
        {{"/home/u/notes.md", "more"}, "/home/u/notes.md"},
        {{" --mcp"}, " --mcp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mode(c.args), StartMode(DesktopMode {c.opened})) << ::testing::PrintToString(c.args);
}

TEST(PathArgument, SwitchesNeverBecomeFiles)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> path;
    };
    // These lists include the program name, so the candidate is the second entry. An empty
    // argument still counts as a path and differs from a missing one.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"varzo"}, std::nullopt},
        {{"varzo", "-"}, "-"},
        {{"varzo", "-x"}, "-x"},
        {{"varzo", "--"}, std::nullopt},
        {{"varzo", "--x"}, std::nullopt},
        {{"varzo", "-\xff"}, "-\xff"}, // two characters, but not "--"
        {{"varzo", "--\xff"}, std::nullopt},
        {{"varzo", "a b.pdf", "--mcp"}, "a b.pdf"},
        {{"varzo", ""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_argument(c.args), c.path) << ::testing::PrintToString(c.args);
}

TEST(ArgumentList, KeepsBytes)
{
    char a0[] = "varzo", a1[] = "f\xff";
    // Ends with a null pointer like the argv of main; the count of 2 leaves it out of the list.
    char* argv[] = {a0, a1, nullptr};
    // The byte 0xff is never valid UTF-8, so it survives only if arguments are copied without
    // conversion.
    EXPECT_EQ(argument_list(2, argv), (std::vector<std::string> {"varzo", "f\xff"}));
}

TEST(CloseNotice, TextsByLanguage)
{
    EXPECT_EQ(kCloseNoticeTitle, "Varzo");
    EXPECT_EQ(close_notice_body("zh"), "Varzo 仍在系统托盘中运行。点按托盘里的图标即可回来；要退出，请按 Ctrl+Q。");
    EXPECT_EQ(close_notice_body("de"),
        "Varzo läuft im Infobereich weiter. Ein Klick auf das Symbol dort holt es zurück. Zum Beenden Strg+Q drücken.");
    // A language without its own text, or an empty one, gets the English notice.
    for (auto lang : {"en", "fr", ""})
        EXPECT_EQ(close_notice_body(lang),
            "Varzo is still running in the system tray. Click its icon there to come back. To quit, press Ctrl+Q.");
}

}
