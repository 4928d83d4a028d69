// The pure parts of web tabs: ids and addresses, page-script assembly, hand-over decoding,
// places, download names and lists, Base64 and saved-page names.

#include <gtest/gtest.h>

#include <set>

#include "desktop/web/bookmarks.hpp"
#include "desktop/web/downloads.hpp"
#include "desktop/web/page_scripts.hpp"
#include "desktop/web/save.hpp"
#include "desktop/web/scripts.hpp"
#include "desktop/web/tabs.hpp"
#include "support/temp_dir.hpp"

using namespace app_lib::desktop::web;
using app_lib::framework::Json;

namespace {

std::string repeat(std::string_view s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Percent-encodes each byte except ASCII letters, digits and - _ . ~, so a payload can hold '#',
// '%', quotes or line breaks and still be one piece of an address. It works on UTF-8 bytes, not
// characters: "ä" becomes %C3%A4.
std::string encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char is undefined for std::isalnum, and shifting it
    // would index before the start of kHex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // High half first: a space is 0x20, which gives '2' and then '0'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Hands bookmark_from a complete address with the prefix already in place. The defaults describe a
// tab that may take places, so a test overrides just the condition it wants to break. The payload
// goes in as given; callers encode it themselves, or leave it raw where its exact byte length
// matters.
std::optional<Spot> from_saved(std::string_view payload, bool saved = true,
    std::optional<std::string> current = std::string("file:///ws/Websites/a.html"))
{
    return bookmark_from(saved, current, std::string(kBookmarkPrefix) + std::string(payload));
}

// Reports success for each path and keeps it, so a test can tell which requests got as far as the
// opener. It has no lock because the test using it calls it from a single thread.
class FakeOpener final : public app_lib::desktop::os::Opener {
public:
    std::vector<std::filesystem::path> revealed;
    auto reveal(const std::filesystem::path& item) -> std::expected<void, std::string> override
    {
        revealed.push_back(item);
        return {};
    }
    auto open_path(const std::string&) -> std::expected<void, std::string> override { return {}; }
};

}

// An id is 1 to 32 ASCII letters or digits, and its label is the id behind "web-". Both sides of
// the length limit are tried: 32 passes, 33 is "badId".
TEST(WebTabs, IdsAndLabels)
{
    EXPECT_EQ(label("a"), "web-a");
    EXPECT_EQ(label(repeat("z", 32)), "web-" + repeat("z", 32));
    EXPECT_EQ(label("Ab3XY9"), "web-Ab3XY9");
    // The explicit length 3 keeps the zero byte inside the string. Built from the literal alone,
    // it would end at "a", which is a valid id.
    for (std::string bad : {std::string(), repeat("a", 33), std::string("a-b"), std::string("a b"),
             std::string("\xC3\xA4"), std::string("a_b"), std::string("a\0b", 3)})
        EXPECT_EQ(label(bad), std::unexpected(std::string("badId"))) << bad;
}

// web_url trims and normalises an address and takes http and https only. What it returns can
// differ from what was typed, so callers should go on with the result and not the input.
TEST(WebTabs, WebAddresses)
{
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // An empty out means "badUrl" is expected. The accepted cases show the normalising: scheme and
    // host in lower case, a space as %20, "/" for a missing path, the default port 80 dropped but
    // 8443 kept, and a non-ASCII host in its xn-- form.
    const Case cases[] = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {"HTTPS://EXAMPLE.com/A b", "https://example.com/A%20b"},
        {"http://example.com", "http://example.com/"},
        {"http://example.com:80/x", "http://example.com/x"},
        {"https://example.com:8443/", "https://example.com:8443/"},
        {"  https://example.com/  ", "https://example.com/"},
        {"https://bücher.example/", "https://xn--bcher-kva.example/"},
        {"example.com", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = web_url(c.in);
        // Both outcomes are folded into one string, so a failure prints either the address or the
        // error. No accepted address can begin with "error ", so the two cannot be confused.
        EXPECT_EQ(got ? *got : "error " + got.error(), c.out ? *c.out : "error badUrl") << c.in;
    }
}

// is_web judges an address by its scheme, in either letter case; of the about: addresses only
// blank and srcdoc pass, spelled exactly. may_load also admits the one file the tab was opened
// with.
TEST(WebTabs, WhatATabLoadsByItself)
{
    for (auto yes : {"https://a.example/", "http://a.example/", "HTTP://a.example/", "blob:https://a.example/1",
             "about:blank", "about:srcdoc"})
        EXPECT_TRUE(is_web(yes)) << yes;
    for (auto no : {"about:blank#x", "about:config", "file:///a.html", "data:text/html,x", "mailto:a@b.c",
             "varzo://localhost/", "workspace-media://x", "javascript:1", ""})
        EXPECT_FALSE(is_web(no)) << no;

    const std::string opened = "file:///ws/Websites/a.html";
    EXPECT_TRUE(may_load(opened, opened));
    EXPECT_TRUE(may_load(opened + "#part", opened)); // links within a saved page scroll
    EXPECT_TRUE(may_load("https://a.example/", opened));
    EXPECT_FALSE(may_load("file:///ws/Websites/b.html", opened)); // another saved page
    // This begins with the opened address, so a plain prefix comparison would wrongly admit it;
    // what follows the file name has to be a fragment.
    EXPECT_FALSE(may_load("file:///ws/Websites/a.html.x", opened));
    // The same file is refused when the tab was opened on a web address: the exception belongs to
    // the opened file, not to file addresses in general.
    EXPECT_FALSE(may_load("file:///ws/Websites/a.html#x", "https://a.example/"));
}

// The labels go in as copy, ask, bookmark, and the parts of the script follow from which of the
// last two are present.
TEST(WebScripts, WhichScriptsATabGets)
{
    // An empty optional counts as "not found", so a missing script fails an EXPECT_TRUE check
    // instead of being dereferenced.
    auto has = [](const std::optional<std::string>& text, std::string_view marker) {
        return text && text->find(marker) != std::string::npos;
    };
    // Neither Ask nor bookmark: only the focus script, so the system's menu stays.
    auto plain = page_scripts({"Copy", std::nullopt, std::nullopt}, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, std::string(scripts::focus));
    // With true even the focus part is left out. Nothing remains, and that is reported as nullopt
    // rather than an empty script.
    EXPECT_EQ(page_scripts({"Copy", std::nullopt, std::nullopt}, true), std::nullopt);

    auto ask = page_scripts({"Copy", "Ask", std::nullopt}, false);
    EXPECT_TRUE(has(ask, "__varzoAsk") && has(ask, "__varzoMenu") && has(ask, "__varzoFocus"));
    EXPECT_FALSE(has(ask, "__varzoBookmarkKeys"));
    // The menu script still declares a label that was not given, as an empty literal.
    EXPECT_TRUE(has(ask, "const BOOKMARK = \"\";"));

    auto saved = page_scripts({"Copy", std::nullopt, "Bookmark this spot"}, false);
    EXPECT_TRUE(has(saved, "const LISTEN = true;") && has(saved, "__varzoMenu"));
    EXPECT_FALSE(has(saved, "__varzoAsk ="));
    EXPECT_TRUE(has(saved, "const ASK = \"\";") && has(saved, "const BOOKMARK = \"Bookmark this spot\";"));

    // An empty label is not the same as nullopt: the bookmark label is "" here, and LISTEN is
    // still switched on.
    auto both = page_scripts({"", "Ask", ""}, false);
    EXPECT_TRUE(has(both, "__varzoAsk = true") && has(both, "const LISTEN = true;"));
    // Parts in order, joined by ";" and a line break.
    auto at = [&](std::string_view m) { return both->find(m); };
    EXPECT_LT(at("__varzoAsk = true"), at("const LISTEN"));
    EXPECT_LT(at("const LISTEN"), at("__varzoMenu = true"));
    EXPECT_LT(at("__varzoMenu = true"), at("__varzoFocus = true"));
    EXPECT_NE(both->find(";\n"), std::string::npos);
}

// Labels are put into the script as quoted literals, so quotes and line breaks in a translation
// cannot end the string early. menu_script takes ask, copy, bookmark, a different order from the
// labels of page_scripts.
TEST(WebScripts, LabelsArriveAsLiterals)
{
    // The copy label is itself a placeholder's name. Replacing placeholders one after another over
    // the whole text could turn it into "Merken"; inserted text must not be searched again.
    auto menu = menu_script("Frag \"mich\"\n</script>", "__BOOKMARK__", "Merken");
    EXPECT_NE(menu.find(R"(const ASK = "Frag \"mich\"\n</script>";)"), std::string::npos);
    // A label holding a placeholder's name stays that text.
    EXPECT_NE(menu.find(R"(const COPY = "__BOOKMARK__";)"), std::string::npos);
    EXPECT_NE(menu.find(R"(const BOOKMARK = "Merken";)"), std::string::npos);
    // Text that is not valid UTF-8 becomes an empty literal instead of an error.
    EXPECT_EQ(quoted("\xFF"), "\"\"");
    EXPECT_EQ(quoted("a\u2028b"), "\"a\u2028b\"");
    // The scripts use the addresses the handler decodes.
    EXPECT_NE(scripts::ask.find(kAskPrefix), std::string_view::npos);
    EXPECT_NE(scripts::menu.find(kAskPrefix), std::string_view::npos);
    EXPECT_NE(scripts::focus.find(kFocusPrefix), std::string_view::npos);
    EXPECT_NE(scripts::bookmark.find(kBookmarkPrefix), std::string_view::npos);
}

// Decoding cannot fail: a '%' without two hex digits after it stays as written, and '+' is not
// turned into a space. Hex digits count in either case.
TEST(WebScripts, PercentDecoding)
{
    EXPECT_EQ(percent_decode("a%20b%2fc%2F"), "a b/c/");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%zz%4g"), "%zz%4g");
    EXPECT_EQ(percent_decode("a+b"), "a+b");
    EXPECT_EQ(percent_decode("%E2%82%AC"), "\u20AC");
    // Bytes that do not form UTF-8 after decoding are replaced by U+FFFD, so the result can go on
    // into JSON.
    EXPECT_EQ(percent_decode("%FFx"), "\uFFFDx");
}

TEST(WebScripts, AskHandOvers)
{
    // Adds the '#' between prefix and text. The fragment is not encoded here, so each case
    // controls exactly what arrives.
    auto ask = [](std::string_view fragment) { return asked(std::string(kAskPrefix) + "#" + std::string(fragment)); };
    EXPECT_EQ(ask("hello%20world"), "hello world");
    EXPECT_EQ(ask("%20%20a%0A"), "a");
    EXPECT_EQ(ask(""), std::nullopt);
    EXPECT_EQ(ask("%20%09%0A"), std::nullopt);
    EXPECT_EQ(ask("   "), std::nullopt);
    EXPECT_EQ(ask("50%"), "50%");
    EXPECT_EQ(ask("1+1"), "1+1");
    EXPECT_EQ(asked(kAskPrefix), std::nullopt);
    EXPECT_EQ(asked("https://ask.varzo.invalid#x"), std::nullopt); // not the whole prefix
    EXPECT_EQ(asked("https://example.com/#x"), std::nullopt);
    // 4000 scalar values, counted after decoding; trimmed after the cut.
    auto long_text = repeat("\u00E4", 4100);
    // The input is 8200 bytes, or 24600 once encoded. Only a cut by decoded characters leaves 4000
    // of them; a limit on bytes would leave fewer.
    EXPECT_EQ(ask(encode(long_text)), repeat("\u00E4", 4000));
    // 3999 letters, a space and "b" make 4001 characters. The cut at 4000 drops "b" and leaves the
    // space at the end, which the trim then removes.
    EXPECT_EQ(ask(encode(repeat("a", 3999) + " b")), repeat("a", 3999));
}

// bookmark_from checks the tab, the prefix and the size, then reads the payload as an object or as
// a short array. A payload with any fault gives no place at all, never a partly filled one.
TEST(WebBookmarks, HandOverDecoding)
{
    const std::string spot = R"({"y":120.5,"ratio":0.25,"quote":"a quote","title":"T","heading":"H","key":true})";
    auto got = from_saved(encode(spot));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->y, 120.5);
    EXPECT_EQ(got->quote, "a quote");
    EXPECT_EQ(got->heading, "H");
    EXPECT_TRUE(got->key);
    EXPECT_FALSE(got->point);

    // Only a saved-page tab that shows a file takes places.
    EXPECT_FALSE(from_saved(encode(spot), false));
    EXPECT_FALSE(from_saved(encode(spot), true, std::string("https://example.com/")));
    EXPECT_FALSE(from_saved(encode(spot), true, std::nullopt));
    EXPECT_FALSE(bookmark_from(true, std::string("file:///a.html"), "https://bookmark.varzo.invalid/" + encode(spot)));

    // 8192 bytes after the prefix are read, 8193 are not.
    std::string head = R"({"y":1,"ratio":0,"quote":")";
    std::string tail = R"("})";
    // Builds an object of exactly n bytes by stretching the quote; n must be at least the length
    // of head and tail together. It is sent unencoded, since encoding the braces and quotes would
    // push it past the limit under test.
    auto sized = [&](std::size_t n) { return head + repeat("a", n - head.size() - tail.size()) + tail; };
    EXPECT_TRUE(from_saved(sized(8192)));
    EXPECT_FALSE(from_saved(sized(8193)));

    // Reading is strict in both forms. An array may hold at most seven values, so the one with
    // eight fails, and null does not stand in for a quote that could simply be left out.
    const char* unreadable[] = {
        R"({"y":1,"ratio":0,"extra":1})", // a key a place does not have
        R"({"y":1,"ratio":0,"y":2})", // a key given twice
        R"({"y":1,"ratio":0} x)", // text after the value
        R"({"y":1e309,"ratio":0})", // beyond a 64-bit float
        R"({"y":1,"ratio":0,"point":{"x":1,"y":1e309}})",
        R"({"y":"1","ratio":0})", // wrong type
        R"({"y":1,"ratio":0,"quote":null})",
        R"({"y":1,"ratio":0,"point":{"x":1}})",
        R"({"y":1,"ratio":0,"point":{"x":1,"y":2,"z":3}})",
        R"({"y":1,"ratio":0,"point":[1]})",
        R"({"y":1})", // ratio is required
        R"([1])",
        R"([1,0,"q","t",null,false,null,8])",
        R"("text")",
        R"(not json)",
    };
    for (auto text : unreadable)
        EXPECT_FALSE(from_saved(encode(text))) << text;

    // The array form gives y, ratio, quote, title, heading, key and point by position. The first
    // two are enough; the rest keep their defaults.
    auto two = from_saved(encode("[5,0.5]"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->y, 5);
    EXPECT_EQ(two->quote, "");
    EXPECT_FALSE(two->key);
    // Inside the array form the point may be an array too, as x and then y.
    auto seven = from_saved(encode(R"([5,0.5,"q","t","h",true,[3,4]])"));
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->heading, "h");
    ASSERT_TRUE(seven->point);
    EXPECT_EQ(seven->point->x, 3);
    EXPECT_EQ(seven->point->y, 4);
    EXPECT_TRUE(from_saved(" " + encode(R"({"y":1,"ratio":0})") + "%20%0A")); // white space around
}

// checked refuses a place whose y or ratio is not finite, and otherwise repairs it by clamping
// numbers and clipping texts.
TEST(WebBookmarks, CheckedPlaces)
{
    EXPECT_FALSE(checked({std::nan(""), 0}));
    EXPECT_FALSE(checked({0, INFINITY}));
    // Each field is out of range in its own way: y -5 rises to 0, ratio 1.5 falls to 1, the
    // 250-letter quote is cut to 200, and the point's 250000 falls to 100000.
    auto s = checked({-5, 1.5, "  " + repeat("q", 250) + "  ", "\tT\n", repeat(" ", 300), false, Point {-5, 250000}});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->y, 0);
    EXPECT_EQ(s->ratio, 1);
    EXPECT_EQ(s->quote, repeat("q", 200));
    EXPECT_EQ(s->title, "T");
    EXPECT_FALSE(s->heading); // blanks clip to nothing
    ASSERT_TRUE(s->point);
    EXPECT_EQ(s->point->x, 0);
    EXPECT_EQ(s->point->y, 100000);
    // A point that is not finite is dropped alone; the place itself stays valid.
    EXPECT_FALSE(checked({1, 0, "", "", std::nullopt, false, Point {NAN, 1}})->point);
    // The 200 limit counts characters: 200 of these take 400 bytes.
    EXPECT_EQ(checked({1, -0.5, "", "", repeat("\u00E9", 300)})->heading, repeat("\u00E9", 200));
    // Trimming comes before the cut, so the leading blanks use up none of the 200 characters: "a",
    // a space and 198 letters fit exactly.
    EXPECT_EQ(clip("  a " + repeat("b", 198) + "  c"), "a " + repeat("b", 198));
    EXPECT_EQ(clip(repeat("b", 199) + " c"), repeat("b", 199)); // trimmed again after the cut

    auto event = bookmark_event("t1", *checked({10, 0.5, "q", "t", std::nullopt, true, Point {1, 2}}));
    // Comparing the dumped text also fixes the key order and that whole numbers stay floats, as in
    // 10.0. A missing heading is sent as null, while a missing point leaves its key out.
    EXPECT_EQ(event.dump(),
        R"({"id":"t1","y":10.0,"ratio":0.5,"quote":"q","title":"t","heading":null,"key":true,"point":{"x":1.0,"y":2.0}})");
    EXPECT_FALSE(bookmark_event("t1", *checked({10, 0.5})).contains("point"));
}

// download_name keeps only the last part of the suggested path, so a name cannot lead out of the
// folder, then counts upward until `taken` reports a free name.
TEST(WebDownloads, FreeNames)
{
    std::set<std::string> existing;
    // Captures the set by reference, so names assigned to it later in the test count as taken.
    auto taken = [&](const std::string& n) { return existing.contains(n); };
    EXPECT_EQ(download_name("report.pdf", taken), "report.pdf");
    EXPECT_EQ(download_name("../../etc/passwd", taken), "passwd");
    for (auto odd : {"", ".", "..", "a/..", "dir/"})
        EXPECT_EQ(download_name(odd, taken), "download") << odd;
    existing = {"report.tar.gz", "report (1).tar.gz", "notes", "download"};
    EXPECT_EQ(download_name("report.tar.gz", taken), "report (2).tar.gz"); // before the first dot
    EXPECT_EQ(download_name("notes", taken), "notes (1)");
    // The fallback name is numbered like any other when it is in use.
    EXPECT_EQ(download_name("..", taken), "download (1)");
}

// The calls share a record of downloads that outlasts each call: a request reserves a destination,
// a finish settles one by tab and address, and reveal accepts only what finished well. The order
// of the steps below therefore matters.
TEST(WebDownloads, ListsAndReports)
{
    varzo_test::TempDir dir;
    // The name is already on disk, so the first request has to start at "a (1).txt".
    varzo_test::write_file(dir / "a.txt", "old");
    // Two downloads of one address from one tab: the first to end takes the older destination.
    auto first = download_requested_in(dir.path(), "web-t1", "https://x.example/a.txt", "a.txt");
    auto second = download_requested_in(dir.path(), "web-t1", "https://x.example/a.txt", "a.txt");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "a (1).txt");
    EXPECT_EQ(second->filename(), "a (2).txt"); // a destination on its way is taken too

    // The view gives no path here, so name and path come from the recorded request.
    auto done = download_finished("t1", "web-t1", "https://x.example/a.txt", std::nullopt, true);
    EXPECT_EQ(done.dump(),
        Json({{"kind", "download"}, {"id", "t1"}, {"name", "a (1).txt"}, {"path", first->string()}, {"ok", true}})
            .dump());
    // The first finish used up the older request, so this one settles the second. A failed
    // download keeps its name for the message but has a null path.
    auto failed = download_finished("t1", "web-t1", "https://x.example/a.txt", std::nullopt, false);
    EXPECT_EQ(failed["name"], "a (2).txt");
    EXPECT_TRUE(failed["path"].is_null());
    EXPECT_FALSE(failed["ok"].get<bool>());

    // No matching request: whatever the view gives, else the address's last segment as written.
    EXPECT_EQ(download_finished("t1", "web-t1", "https://x.example/dir/", std::nullopt, true)["name"], "");
    // The query is cut off, but %20 is not decoded.
    EXPECT_EQ(download_finished("t1", "web-t1", "https://x.example/f%20g?x=1", std::nullopt, false)["name"], "f%20g");
    EXPECT_EQ(download_finished("t1", "web-t1", "data:text/plain,x", std::nullopt, false)["name"], "");

    FakeOpener opener;
    EXPECT_TRUE(web_reveal_download(opener, first->string()));
    // A doubled slash and a trailing one still name the same file, so the match cannot be a plain
    // comparison of strings.
    EXPECT_TRUE(web_reveal_download(opener, first->parent_path().string() + "//" + first->filename().string() + "/"));
    EXPECT_EQ(opener.revealed.size(), 2u);
    // None of these finished well as a download: one failed, one was there before, and one was
    // never requested.
    for (auto other : {second->string(), (dir / "a.txt").string(), std::string("/")})
        EXPECT_EQ(web_reveal_download(opener, other), std::unexpected(std::string("notDownloaded"))) << other;
}

// Padding may be left out when decoding, but characters outside the alphabet are refused, not
// skipped. Page names are judged by their last extension, in either letter case.
TEST(WebSave, Base64AndPageNames)
{
    EXPECT_EQ(base64_decode(""), "");
    EXPECT_EQ(base64_decode("JVBERg=="), "%PDF");
    EXPECT_EQ(base64_decode("JVBERg"), "%PDF");
    EXPECT_EQ(base64_decode("JVBERi0x"), "%PDF-1");
    // Covers the last two letters of the alphabet: '+', '/' and '8' are 62, 63 and 60, whose 18
    // bits give FB, FF and two spare zero bits.
    EXPECT_EQ(base64_decode("+/8="), std::string("\xFB\xFF"));
    // Two letters carry 12 bits: Q is 16, so 010000 010000 yields 01000001, "A", and four bits are
    // left over.
    EXPECT_EQ(base64_decode("QQ"), "A"); // left-over bits dropped
    // White space, data after padding and a foreign character each make the whole text unreadable.
    for (auto bad : {"JVBE Rg==", "JVBE\nRg==", "JV=BERg", "JVBERg*"})
        EXPECT_FALSE(base64_decode(bad)) << bad;

    EXPECT_TRUE(saved_page_kind("Websites/a.html"));
    EXPECT_TRUE(saved_page_kind("Websites/A.HTM"));
    // Web archives get an error of their own, so a caller can tell a page format that is not
    // supported from a file that is no page.
    EXPECT_EQ(saved_page_kind("a.MHTML"), std::unexpected(std::string("unsupported")));
    EXPECT_EQ(saved_page_kind("a.mht"), std::unexpected(std::string("unsupported")));
    for (auto other : {"notes.md", "a.html.txt", "a.pdf", "html"})
        EXPECT_EQ(saved_page_kind(other), std::unexpected(std::string("notPage"))) << other;
    EXPECT_EQ(to_json(Saved {"Websites/a.html", 12}).dump(), R"({"path":"Websites/a.html","bytes":12})");
}
