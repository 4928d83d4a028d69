/*
 * Tests a store that keeps parts of file versions as files named by 64 lower-case hex digits under
 * file-versions/parts. Uploads fill the store, reads join parts in the order asked, and pruning
 * removes old parts that the caller does not list. Asking which parts are missing also renews the
 * age of those found, which protects them from a prune that follows. Each test works in its own
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "desktop/file_versions/file_versions.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace fv = app_lib::desktop::file_versions;
namespace fs = std::filesystem;
using varzo_test::raw_request;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');

// Builds an upload body: the header length as four bytes, highest first, then the header of
// "name:size" entries split by commas, then the bytes of the parts back to back. The sizes are not
// checked here, so tests can pass headers that disagree with the payload.
std::string upload(std::string_view header, std::string_view payload)
{
    std::string body;
    const auto n = static_cast<std::uint32_t>(header.size());
    body.push_back(static_cast<char>(n >> 24));
    body.push_back(static_cast<char>(n >> 16));
    body.push_back(static_cast<char>(n >> 8));
    body.push_back(static_cast<char>(n));
    body += header;
    body += payload;
    return body;
}

// Sets the modification time back, since pruning judges age by it; this avoids waiting in the
// test.
void age(const fs::path& path, std::chrono::seconds seconds)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - seconds);
}

TEST(VersionParts, UploadFormat)
{
    varzo_test::TempDir data;
    const auto store = data / "file-versions" / "parts";
    struct Case {
        std::string body;
        std::string outcome;
    };
    // The second body announces 9 header bytes but carries 5. Empty entries between commas are
    // skipped, and the sizes must add up to the payload: 3 + 2 is 5, so "xyzuvw" with 6 bytes
    // fails. In the last case the 64-bit sum would wrap round to 0.
    const Case cases[] = {
        {"abc", "invalid"},
        {std::string("\0\0\0\x09", 4) + "short", "invalid"},
        {upload("", ""), "ok"},
        {upload(kA + ":3,," + kB + ":2,", "xyzuv"), "ok"},
        {upload(kC + ":3," + kB + ":2", "xyzuvw"), "invalid"},
        {upload(kC + ":+3", "abc"), "ok"},
        {upload(kC + ":-0", ""), "invalid"},
        {upload(kC + ":12 ", ""), "invalid"},
        {upload(kC, ""), "invalid"},
        {upload(kC + ":18446744073709551615," + kB + ":1", "x"), "invalid"},
    };
    for (const auto& c : cases) {
        auto r = fv::put_version_parts(data.path(), raw_request(c.body));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.outcome) << c.body.substr(4);
    }
    EXPECT_EQ(read_file(store / kA), "xyz");
    EXPECT_EQ(read_file(store / kB), "uv");
    // The earlier refused upload offered "xyz" for kC. As stored parts are not rewritten, "abc"
    // here shows that the size mismatch was found before anything was written.
    EXPECT_EQ(read_file(store / kC), "abc");

    // An upper-case digit stops the upload after the parts before it.
    const std::string upper = std::string(63, 'd') + "D";
    const std::string d(64, 'd');
    const std::string e(64, 'e');
    // The sizes add up to the payload, so the upload passes that check and fails only on reaching
    // the second name.
    auto r = fv::put_version_parts(data.path(), raw_request(upload(d + ":1," + upper + ":1," + e + ":1", "123")));
    EXPECT_EQ(r.error(), "invalid");
    EXPECT_TRUE(fs::exists(store / d));
    EXPECT_FALSE(fs::exists(store / e));

    // A stored part is neither rewritten nor compared.
    ASSERT_TRUE(fv::put_version_parts(data.path(), raw_request(upload(kA + ":3", "new"))));
    EXPECT_EQ(read_file(store / kA), "xyz");
    app_lib::framework::IpcRequest json;
    json.content_type = "application/json";
    EXPECT_EQ(fv::put_version_parts(data.path(), json).error(), "invalid");
}

TEST(VersionParts, ReadAndMissing)
{
    varzo_test::TempDir data;
    ASSERT_TRUE(fv::put_version_parts(data.path(), raw_request(upload(kA + ":1," + kB + ":2", "abb"))));
    // A part may be asked for more than once and is repeated in the result: "a", "bb", "a".
    auto bytes = fv::read_version_parts(data.path(), {kA, kB, kA});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abba");
    EXPECT_EQ(fv::read_version_parts(data.path(), {kA, kC}).error(), "missingPart");
    EXPECT_EQ(fv::read_version_parts(data.path(), {"xyz"}).error(), "invalid");
    EXPECT_TRUE(fv::read_version_parts(data.path(), {})->empty());

    // A missing part is reported once even when it is asked for twice.
    EXPECT_EQ(fv::version_parts_missing(data.path(), {kC, kA, kC}).value(), std::vector<std::string>({kC}));
    EXPECT_EQ(fv::version_parts_missing(data.path(), {kA, "nope"}).error(), "invalid");
}

TEST(VersionParts, CheckTouchesAndPruneHonoursAgeAndKeep)
{
    varzo_test::TempDir data;
    ASSERT_TRUE(fv::put_version_parts(data.path(), raw_request(upload(kA + ":1," + kB + ":1," + kC + ":1", "abc"))));
    const auto store = data / "file-versions" / "parts";
    write_file(store / (kA + ".1.2.tmp"), "t");
    write_file(store / "young.tmp", "t");
    write_file(store / "notes.txt", "n");
    // These ages lie one second either side of the ten-minute limit: 601 seconds is old enough to
    // prune, 599 is not.
    for (const auto& name : {kA, kB, kC, kA + ".1.2.tmp", std::string("notes.txt")}) {
        age(store / name, std::chrono::seconds(601));
    }
    age(store / "young.tmp", std::chrono::seconds(599));
    // Confirming kB gives it a fresh age, so the prune keeps it.
    EXPECT_TRUE(fv::version_parts_missing(data.path(), {kB})->empty());
    auto removed = fv::prune_version_parts(data.path(), {kC});
    ASSERT_TRUE(removed);
    // The two removed are kA and its temporary file. kC is old but listed to keep, and notes.txt
    // is old but neither a part nor a temporary file.
    EXPECT_EQ(*removed, 2u);
    EXPECT_FALSE(fs::exists(store / kA));
    EXPECT_FALSE(fs::exists(store / (kA + ".1.2.tmp")));
    EXPECT_TRUE(fs::exists(store / kB));
    EXPECT_TRUE(fs::exists(store / kC));
    EXPECT_TRUE(fs::exists(store / "young.tmp"));
    EXPECT_TRUE(fs::exists(store / "notes.txt"));

    // A time in the future is left alone.
    fs::last_write_time(store / kB, fs::file_time_type::clock::now() + std::chrono::hours(1));
    // Moving the clock 3000 seconds on makes kC and young.tmp old enough to go, while kB, dated
    // 3600 seconds ahead, is still in the future.
    EXPECT_EQ(
        fv::prune_version_parts(data.path(), {}, std::chrono::system_clock::now() + std::chrono::seconds(3000)).value(),
        2u);
    EXPECT_TRUE(fs::exists(store / kB));
}

TEST(VersionParts, StoreFolderErrorText)
{
    varzo_test::TempDir data;
    write_file(data / "file-versions", "a file");
    // The store folder is opened even for an empty list, so the error shows although no part is
    // asked for.
    EXPECT_EQ(fv::read_version_parts(data.path(), {}).error(), "Not a directory (os error 20)");
}

}
