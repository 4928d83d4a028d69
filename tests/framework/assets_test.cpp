/*
 * Packs a small folder with the build tool and checks how the resulting table looks up, serves and
 * decodes its files. A lookup hashes a path to a slot and compares the stored path, while serving
 * first decodes the request and tries fallbacks before it settles on a key. The packed table and
 * its blob are built once and shared by the fixture's tests, which must leave them unchanged. The
 * remaining tests need no packed folder and cover an empty table, the Brotli decoder and percent
 * decoding.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <brotli/encode.h>

#include "framework/assets.hpp"
#include "support/packed_assets.hpp"

using namespace app_lib::framework;

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A small interface folder packed with the real build tool.
class PackedTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The names are chosen for the rules tested below: an index in a subfolder, a page
        // reachable without its extension, a blank, a non-ASCII letter and a file with no
        // extension. Adding a file changes the expected count of nine, and adding a script changes
        // the expected hashes.
        s_packed = std::make_unique<varzo_test::PackedAssets>(std::map<std::string, std::string> {
            {"index.html", "<!doctype html><title>entry</title>"},
            {"assets/app-1234.js", "console.log('app');"},
            {"assets/mod.mjs", "export default 1;"},
            {"a b.txt", "blank in the name"},
            {"docs/index.html", "docs index"},
            {"about.html", "about page"},
            {"version.json", R"({"id":"x","minSyncProtocol":1})"},
            {"fonts/LICENSE", "licence text"},
            {"caf\xc3\xa9.txt", "accented"},
        });
        // Points into s_packed, so it is valid only until the suite is torn down.
        s_table = &s_packed->table();
        s_blob = s_packed->blob();
    }
    static void TearDownTestSuite() { s_packed.reset(); }

    static inline std::unique_ptr<varzo_test::PackedAssets> s_packed;
    static inline const AssetTable* s_table {nullptr};
    static inline std::vector<std::uint8_t> s_blob;
};

}

TEST_F(PackedTable, EveryFileSitsInItsOwnSlotAndDecodes)
{
    ASSERT_EQ(s_table->size(), 9u);
    for (const auto& entry : s_table->entries()) {
        // Comparing addresses proves that the lookup reaches this very entry and not an equal one
        // elsewhere.
        EXPECT_EQ(s_table->find(entry.path), &entry) << entry.path;
        EXPECT_TRUE(s_table->get(entry.path)) << entry.path;
    }
    EXPECT_EQ(text_of(*s_table->get("/about.html")), "about page");
}

TEST_F(PackedTable, ScriptHashesCoverScriptsOnly)
{
    // One hash for the .js file and one for the .mjs file.
    ASSERT_EQ(s_table->script_hashes().size(), 2u);
    for (auto h : s_table->script_hashes()) {
        // A SHA-256 digest is 32 bytes, or 44 base64 characters ending in one "=". With the 8
        // characters of 'sha256- and the closing quote that makes 53.
        EXPECT_EQ(h.size(), 53u) << h;
        EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
    }
}

TEST_F(PackedTable, ServeRules)
{
    struct Case {
        std::string request;
        std::string key;
    };
    // An exact name wins over the fallbacks. "/about" gains .html, "/docs" has no such page and
    // gains /index.html, and a path matching nothing, such as "/sources", gets the entry page so
    // that the interface can route it.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app-1234.js/", "/assets/app-1234.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/node/n_0001_ab12", "/index.html"},
        {"/sources", "/index.html"},
        {"/a%20b.txt", "/a b.txt"},
        {"/caf%C3%A9.txt", "/caf\xc3\xa9.txt"},
        {"/version.json", "/version.json"},
        {"//about.html", "/about.html"},
    };
    for (const auto& c : cases) {
        auto served = s_table->serve(c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->key, c.key) << c.request;
    }
}

TEST_F(PackedTable, ServedTypesFollowTheExtension)
{
    EXPECT_EQ(s_table->serve("/")->mime, "text/html; charset=utf-8");
    EXPECT_EQ(s_table->serve("/assets/mod.mjs")->mime, "text/javascript; charset=utf-8");
    EXPECT_EQ(s_table->serve("/version.json")->mime, "application/json");
    EXPECT_EQ(s_table->serve("/fonts/LICENSE")->mime, "text/plain; charset=utf-8");
}

TEST_F(PackedTable, PathInAnotherFilesSlotIsAbsent)
{
    // Find a made-up path that lands in the slot of "/about.html": it must not be found.
    const auto* about = s_table->find("/about.html");
    ASSERT_TRUE(about);
    std::string probe;
    bool hit = false;
    // The loop stops on the first collision without changing probe again, so the checks after it
    // use the colliding path.
    for (int i = 0; i < 200000 && !hit; ++i) {
        probe = "/x" + std::to_string(i);
        const auto* e = s_table->find(probe);
        EXPECT_EQ(e, nullptr) << probe;
        hit = s_table->slot_of(probe) == s_table->slot_of("/about.html");
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(s_table->find(probe), nullptr);
    EXPECT_FALSE(s_table->get(probe));
}

TEST_F(PackedTable, CorruptBodiesAndBlobsAreRefused)
{
    // Damage is done to a copy, since the blob is shared with the other tests.
    auto bad = s_blob;
    bad[0] = 'X';
    EXPECT_FALSE(AssetTable::from_blob(bad));
    std::vector<std::uint8_t> truncated(s_blob.begin(), s_blob.begin() + 40);
    EXPECT_FALSE(AssetTable::from_blob(truncated));

    std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0xff, 0xff, 0x00, 0x12};
    EXPECT_FALSE(brotli_decode(garbage));
    auto good = s_table->find("/about.html")->body;
    // Losing one byte leaves a stream that never reaches its end. The decoder has to report that
    // instead of returning what it has so far.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_FALSE(brotli_decode(cut));
}

TEST(AssetTable, EmptyTableFindsNothing)
{
    AssetTable empty;
    EXPECT_EQ(empty.find("/index.html"), nullptr);
    // Even the fallback to the entry page needs that page to be in the table.
    EXPECT_FALSE(empty.serve("/"));
}

TEST(BrotliDecode, StreamsBodiesLargerThanItsBuffers)
{
    std::vector<std::uint8_t> raw(300000);
    // The multiplier scatters the values, with byte 0 being 0 and byte 1 being 187, so the data is
    // not one trivial run.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = std::uint8_t((i * 2654435761u) >> 13);
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(raw.size()));
    // Holds the buffer's capacity on the way in and the compressed length on the way out, hence
    // the resize afterwards.
    std::size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &size, packed.data()));
    packed.resize(size);
    auto out = brotli_decode(packed);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, raw);
}

TEST(PercentDecode, DecodesUtf8AndReplacesInvalidSequences)
{
    EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
    EXPECT_EQ(percent_decode_lossy("%e4%b8%ad"), "\xe4\xb8\xad");
    // Malformed escapes stay as they were written, while bytes that decode but are not valid UTF-8
    // become U+FFFD, as %FF does below.
    EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode_lossy("x%FFy"), "x\xef\xbf\xbdy");
    EXPECT_EQ(percent_decode_lossy("+"), "+");
    // A NUL is kept, never turned into a replacement character that could name a real file.
    EXPECT_EQ(percent_decode_lossy("a%00.docx"), std::string("a\0.docx", 7));
    // The explicit length is needed because a plain literal would end at the NUL: one byte for it
    // and three for U+FFFD.
    EXPECT_EQ(percent_decode_lossy("%00%FF"), std::string("\0\xef\xbf\xbd", 4));
}
