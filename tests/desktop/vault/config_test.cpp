/*
 * Checks how vault settings travel between disk text and the in-memory config. Tables of raw bytes
 * and literal JSON go through the parser, and built configs go through the writer, with both
 * directions compared in a round trip. The file-level test then writes and reads back through a
 * temporary folder, so it also depends on the real file system's modes and inodes. The remaining
 * tests pin text and paths that other code relies on: the debug form of a pair of roots and the
 * default locations.
 */
#include "desktop/vault/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace app_lib::desktop::vault {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// Works for ASCII only: each byte becomes one little-endian unit after the FF FE mark, so "A"
// gives FF FE 41 00. A multi-byte UTF-8 letter would be split into separate wrong units.
std::string utf16le(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(SettingsFile, AcceptedForms)
{
    const std::string body = R"({"wikiRoot":"/v/Wiki","sourcesRoot":"/v/Sources"})";
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
    };
    // A null differs by key: workspace and pendingMoveFrom are optional and take it, while recent
    // must be a list of strings. The surrogate row needs the s suffix because its bytes start with
    // NUL; as a plain C string the tail would be empty and the row would test nothing.
    const Case cases[] = {
        {"plain UTF-8", body, true},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + body, true},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + body, false},
        {"UTF-16LE", utf16le(body), true},
        {"UTF-16LE with a final odd byte", utf16le(body) + "x", true},
        {"UTF-16LE unpaired surrogate", utf16le(body) + "\x00\xD8"s, false},
        {"UTF-16BE", "\xFE\xFF" + utf16le(body).substr(2), false},
        {"invalid UTF-8",
            R"({"wikiRoot":"/v/W)"
            "\xFF"
            R"(","sourcesRoot":"/s"})",
            false},
        {"duplicate key", R"({"wikiRoot":"/a","wikiRoot":"/b","sourcesRoot":"/s"})", false},
        {"duplicate key inside pendingMoveFrom",
            R"({"wikiRoot":"/a","sourcesRoot":"/s","pendingMoveFrom":{"wikiRoot":"/x","wikiRoot":"/y","sourcesRoot":"/z"}})",
            false},
        {"unknown key", R"({"wikiRoot":"/a","sourcesRoot":"/s","theme":{"dark":true}})", true},
        {"missing sourcesRoot", R"({"wikiRoot":"/a"})", false},
        {"recent null", R"({"wikiRoot":"/a","sourcesRoot":"/s","recent":null})", false},
        {"recent holding a number", R"({"wikiRoot":"/a","sourcesRoot":"/s","recent":[1]})", false},
        {"workspace null", R"({"wikiRoot":"/a","sourcesRoot":"/s","workspace":null})", true},
        {"workspace a number", R"({"wikiRoot":"/a","sourcesRoot":"/s","workspace":3})", false},
        {"pendingMoveFrom null", R"({"wikiRoot":"/a","sourcesRoot":"/s","pendingMoveFrom":null})", true},
        {"pendingMoveFrom without sourcesRoot",
            R"({"wikiRoot":"/a","sourcesRoot":"/s","pendingMoveFrom":{"wikiRoot":"/x"}})", false},
        {"trailing white space", body + " \n\t", true},
        {"trailing garbage", body + " x", false},
        {"an array", "[]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // EXPECT lets the later rows run after a mismatch, and the streamed text names the failing
        // row.
        EXPECT_EQ(parse_config(c.bytes).has_value(), c.readable) << c.what;
    }
}

TEST(SettingsFile, FieldsRead)
{
    auto c = parse_config(
        R"({"sourcesRoot":"/s","wikiRoot":"/w","workspace":"Notes","recent":["/s/Notes","B"],"pendingMoveFrom":{"sourcesRoot":"/os","wikiRoot":"/ow","extra":1}})");
    // The optional is dereferenced below, so the test has to stop here if parsing failed.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->wiki_root, "/w");
    EXPECT_EQ(c->sources_root, "/s");
    EXPECT_EQ(c->workspace, "Notes");
    // Parsing keeps entries as written: "B" stays relative and is not joined to the sources root.
    EXPECT_EQ(c->recent, (std::vector<std::string> {"/s/Notes", "B"}));
    ASSERT_TRUE(c->pending_move_from);
    // The JSON gives sourcesRoot first, but the aggregate takes the wiki root first, so this
    // catches values assigned by position instead of by key.
    EXPECT_EQ(*c->pending_move_from, (VaultRoots {"/ow", "/os"}));
    // A relative name is joined to sources_root ("/s" and "Notes" give "/s/Notes"), whereas an
    // absolute path comes back unchanged.
    EXPECT_EQ(c->resolve("Notes"), "/s/Notes");
    EXPECT_EQ(c->resolve("/abs/x"), "/abs/x");
}

TEST(SettingsFile, WrittenForm)
{
    VaultConfig c;
    c.wiki_root = "/home/ü/Varzo/Wiki";
    c.sources_root = "/home/ü/Varzo/Sources";
    // Unset optionals and an empty recent list leave no key at all, non-ASCII letters stay raw,
    // and no newline follows the closing brace.
    EXPECT_EQ(
        config_text(c), "{\n  \"wikiRoot\": \"/home/ü/Varzo/Wiki\",\n  \"sourcesRoot\": \"/home/ü/Varzo/Sources\"\n}");

    c.workspace = "/s/a\"b\\c\td\x01";
    c.recent = {"/s/x", "y"};
    c.pending_move_from = VaultRoots {"/o/W", "/o/S"};
    EXPECT_EQ(config_text(c),
        "{\n"
        "  \"wikiRoot\": \"/home/ü/Varzo/Wiki\",\n"
        "  \"sourcesRoot\": \"/home/ü/Varzo/Sources\",\n"
        "  \"workspace\": \"/s/a\\\"b\\\\c\\td\\u0001\",\n"
        "  \"recent\": [\n"
        "    \"/s/x\",\n"
        "    \"y\"\n"
        "  ],\n"
        "  \"pendingMoveFrom\": {\n"
        "    \"wikiRoot\": \"/o/W\",\n"
        "    \"sourcesRoot\": \"/o/S\"\n"
        "  }\n"
        "}");
    EXPECT_EQ(parse_config(config_text(c)), c);
}

TEST(SettingsFile, WriteCreatesPrivateParentAndReplacesAtomically)
{
    varzo_test::TempDir dir;
    const fs::path file = dir / "data" / "com.varzo.app" / "desktop.json";
    VaultConfig c {"/w", "/s", std::nullopt, {}, std::nullopt};
    ASSERT_TRUE(write_config(file, c));
    struct stat st { };
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(read_config(file), c);
    // Through the atomic writer: a new inode replaces the old file.
    ::stat(file.c_str(), &st);
    const auto before = st.st_ino;
    c.workspace = "/s/x";
    ASSERT_TRUE(write_config(file, c));
    ::stat(file.c_str(), &st);
    EXPECT_NE(st.st_ino, before);
    EXPECT_EQ(read_config(file), c);
}

TEST(SettingsFile, DebugForm)
{
    // The raw string expects a backslash followed by n where the input holds a real newline, so
    // the form stays on one line.
    EXPECT_EQ(debug_form({"/a \"q\"\\", "/s\n"}), R"(VaultRoots { wiki_root: "/a \"q\"\\", sources_root: "/s\n" })");
}

TEST(SettingsFile, Defaults)
{
    // The places are documents, home and data, tried in that order. A relative path is passed over
    // like an absent one, which is why "rel" and "also-rel" end at /data.
    EXPECT_EQ(default_config({fs::path("/d/Docs"), fs::path("/h"), "/data"}).wiki_root, "/d/Docs/Varzo/Wiki");
    EXPECT_EQ(default_config({std::nullopt, fs::path("/h"), "/data"}).sources_root, "/h/Varzo/Sources");
    EXPECT_EQ(default_config({fs::path("rel"), fs::path("also-rel"), "/data"}).wiki_root, "/data/Varzo/Wiki");
}

}
}
