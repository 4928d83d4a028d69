/*
 * Tests range arithmetic, type lookup and path decoding as plain functions, then complete answers
 * from media::respond. For the latter the fixture puts a vault state over a temporary workspace
 * and an Opened object into one StateRegistry, and get() sends each request through it. Workspace
 * files are asked for by relative path; a file outside is reached by an ext: key, once it has been
 * handed over and taken.
 */
#include <gtest/gtest.h>

#include "desktop/media/media.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace media = app_lib::desktop::media;
namespace fs = std::filesystem;
using varzo_test::write_file;

namespace {

// Flattens the variant to one string so that the table can hold its expectations as text. Both
// ends of a Part are inclusive.
std::string show(const media::Within& w)
{
    if (std::holds_alternative<media::Whole>(w)) {
        return "whole";
    }
    if (std::holds_alternative<media::Unsatisfiable>(w)) {
        return "416";
    }
    const auto& p = std::get<media::Part>(w);
    return std::to_string(p.first) + "-" + std::to_string(p.last);
}

TEST(Media, RangeAnswers)
{
    // The expected values rest on a cap of 4194304 bytes: without a range, 3 MiB fits and stays
    // whole, while 10 MiB is cut to 0-4194303.
    constexpr std::uint64_t cap = media::kAnswerCap;
    struct Case {
        std::optional<std::string> range;
        std::uint64_t length;
        std::string outcome;
    };
    // A suffix range over the cap loses its front, not its end: the last 5000000 of 10485760 bytes
    // would start at 5485760, but the start moves up to 10485760 - 4194304 = 6291456. Of several
    // ranges the first alone counts. Another unit, or "BYTES" in capitals, is treated as no range
    // at all, whereas a malformed value after "bytes=" gives 416.
    const Case cases[] = {
        {std::nullopt, 3 * 1'048'576, "whole"},
        {std::nullopt, 10 * 1'048'576, "0-4194303"},
        {"bytes=0-", 10 * 1'048'576, "0-4194303"},
        {"bytes=100-99", 1000, "416"},
        {"bytes=-0", 1000, "416"},
        {"bytes=-", 1000, "416"},
        {"bytes=-500", 1000, "500-999"},
        {"bytes=-5000", 1000, "0-999"},
        {"bytes=-5000000", 10 * 1'048'576, "6291456-10485759"},
        {"bytes=0-1,5-6", 1000, "0-1"},
        {"bytes=+5-+6", 1000, "5-6"},
        {"bytes=5-x", 1000, "416"},
        {"bytes=1000-", 1000, "416"},
        {"bytes=990-5000", 1000, "990-999"},
        {"  bytes=1-2  ", 1000, "1-2"},
        {"items=0-1", 1000, "whole"},
        {"BYTES=0-1", 1000, "whole"},
        {"bytes=5", 1000, "416"},
        {"bytes=0-", 0, "416"},
        {std::nullopt, 0, "whole"},
    };
    for (const auto& c : cases) {
        // The view points into the string held by the table, which outlives the call.
        const auto range = c.range ? std::optional<std::string_view>(*c.range) : std::nullopt;
        EXPECT_EQ(show(media::answer_within(range, c.length, cap)), c.outcome)
            << c.range.value_or("none") << " " << c.length;
    }
}

TEST(Media, TypesAndDecoding)
{
    EXPECT_EQ(media::media_type("a/clip.MP4"), "video/mp4");
    EXPECT_EQ(media::media_type("x.opus"), "audio/ogg");
    EXPECT_EQ(media::media_type("x.m4a"), "audio/mp4");
    EXPECT_EQ(media::media_type("x.txt"), std::nullopt);
    EXPECT_EQ(media::media_type("mp4"), std::nullopt);
    EXPECT_EQ(media::media_type("x."), std::nullopt);
    // A plus sign stays a plus sign, unlike in form encoding, and an encoded slash becomes a real
    // one.
    EXPECT_EQ(media::decode_path("a%2Fb%20c+d.mp3"), "a/b c+d.mp3");
    EXPECT_EQ(media::decode_path("a%zz.mp3"), std::nullopt);
    EXPECT_EQ(media::decode_path("a%2"), std::nullopt);
    // The escape is well formed, but byte FF cannot occur in UTF-8.
    EXPECT_EQ(media::decode_path("%FF.mp3"), std::nullopt);
}

struct Served : ::testing::Test {
    varzo_test::Workspace w;
    app_lib::framework::StateRegistry states;
    // Kept here as well as in the registry, so that a test can change the state that respond()
    // sees.
    std::shared_ptr<app_lib::desktop::vault::VaultState> vault;
    std::shared_ptr<app_lib::desktop::opened::Opened> opened = std::make_shared<app_lib::desktop::opened::Opened>();

    void SetUp() override
    {
        vault = std::make_shared<app_lib::desktop::vault::VaultState>(
            w.dir / "d.json", varzo_test::Workspace::config(w.root));
        states.manage(vault);
        states.manage(opened);
    }
    // The path must already be percent-encoded. A range header is added only when a range is
    // given, so the default differs from an empty header.
    media::Answer get(
        std::string path, std::optional<std::string> range = {}, std::string method = "GET", std::string label = "main")
    {
        media::Request r {label, method, path, {}};
        if (range) {
            r.headers.emplace_back("range", *range);
        }
        return media::respond(states, r);
    }
    // Keeps the order of the headers. Other tests rely on it too: index 0 is the type, index 2 the
    // length, and Content-Range comes last.
    static std::string headers(const media::Answer& a)
    {
        std::string out;
        for (const auto& [k, v] : a.headers) {
            out += k + ": " + v + "\n";
        }
        return out;
    }
};

TEST_F(Served, TenMebibytesWithoutRangeAnswersTheFirstFour)
{
    std::string bytes(10 * 1'048'576, '\0');
    // Neighbouring bytes differ by 7 modulo 256, so a body read from an offset that is slightly
    // wrong would not match.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    write_file(w.root / "v.mp4", bytes);
    auto a = get("/v.mp4");
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(headers(a),
        "Content-Type: video/mp4\nAccept-Ranges: bytes\nContent-Length: 4194304\n"
        "X-Content-Type-Options: nosniff\nContent-Range: bytes 0-4194303/10485760\n");
    ASSERT_EQ(a.body.size(), 4'194'304u);
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()), bytes.substr(0, 4'194'304));

    // This leaves 760 bytes up to the end of the file, well under the cap.
    auto tail = get("/v.mp4", "bytes=10485000-");
    EXPECT_EQ(std::string(tail.body.begin(), tail.body.end()), bytes.substr(10485000));
}

TEST_F(Served, SmallFilesHeadAndEmptyFiles)
{
    write_file(w.root / "a.wav", std::string(1000, 'w'));
    write_file(w.root / "empty.mp3", "");
    auto whole = get("/a.wav");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 1000u);
    auto suffix = get("/a.wav", "bytes=-500");
    EXPECT_EQ(suffix.status, 206);
    EXPECT_EQ(suffix.headers.back().second, "bytes 500-999/1000");
    auto head = get("/a.wav", std::nullopt, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // HEAD states the length that GET would send, though its body is empty.
    EXPECT_EQ(head.headers[2].second, "1000");
    auto head_range = get("/a.wav", "bytes=0-9", "HEAD");
    EXPECT_EQ(head_range.status, 206);
    EXPECT_TRUE(head_range.body.empty());

    auto empty = get("/empty.mp3");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.headers[2].second, "0");
    // An empty file has no byte 0, so even an open range from the start cannot be satisfied.
    auto empty_range = get("/empty.mp3", "bytes=0-");
    EXPECT_EQ(empty_range.status, 416);
    EXPECT_EQ(headers(empty_range), "Content-Range: bytes */0\n");
}

TEST_F(Served, Refusals)
{
    write_file(w.root / "a.mp3", "mp3");
    write_file(w.root / "a.txt", "txt");
    write_file(w.outside / "o.mp3", "outside");
    fs::create_symlink(w.outside / "o.mp3", w.root / "link.mp3");
    EXPECT_EQ(get("/a.mp3", {}, "GET", "web-3").status, 403);
    EXPECT_EQ(get("/a.mp3", {}, "POST").status, 405);
    EXPECT_EQ(get("/a%zz.mp3").status, 400);
    EXPECT_EQ(get("/a.txt").status, 403);
    EXPECT_EQ(get("/missing.mp3").status, 404);
    // The link lies inside the workspace but leads out of it, and is answered just like a missing
    // file.
    EXPECT_EQ(get("/link.mp3").status, 404);
    EXPECT_EQ(get("/..%2Fout%2Fo.mp3").status, 404);
    auto bad = get("/a.mp3", "bytes=9-");
    EXPECT_EQ(bad.status, 416);
    EXPECT_TRUE(get("/a.mp3", {}, "GET", "web-").status == 403);
    // "web" is served while "web-" and "web-3" are refused, so labels must not be matched by
    // prefix.
    EXPECT_EQ(get("/a.mp3", {}, "GET", "web").status, 200);
    w.close();
    // The lock is a temporary that ends with this statement, before the next request runs. This
    // vault is separate from the one inside w, so closing w is not enough.
    vault->lock()->config.workspace.reset();
    EXPECT_EQ(get("/a.mp3").status, 404);
}

TEST_F(Served, OpenedFilesPlayOnceTaken)
{
    write_file(w.outside / "song.flac", "flac");
    ASSERT_TRUE(opened->hand_over(w.outside / "song.flac"));
    const auto key = "ext:" + fs::canonical(w.outside / "song.flac").string();
    std::string encoded;
    for (char c : key) {
        // Only slashes and colons are encoded; a percent sign in the temporary path would be
        // misread as an escape.
        encoded += (c == '/' ? std::string("%2F") : c == ':' ? std::string("%3A") : std::string(1, c));
    }
    // Handing over merely queues the file; its key works only after take().
    EXPECT_EQ(get("/" + encoded).status, 404);
    (void)opened->take({});
    auto a = get("/" + encoded);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers[0].second, "audio/flac");
}

}
