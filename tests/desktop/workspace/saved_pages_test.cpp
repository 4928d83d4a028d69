/*
 * Pins how a web page title becomes a file name and how the page is then stored. The name cases
 * call page_file_name alone; the saving cases run save_web_page on a fixture vault and compare the
 * returned workspace-relative path or the error code. Each of those builds its own temporary
 * workspace, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "desktop/workspace/saved_pages.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace ws = app_lib::desktop::workspace;
namespace fs = std::filesystem;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

TEST(SavedPages, FileNames)
{
    const std::string long_title(200, 'x');
    // Characters unfit for a name become a space, runs of blanks shrink to one, and dots and
    // blanks go from both ends. A title with nothing left falls back to "Web page".
    const std::pair<std::string, std::string> cases[] = {
        {R"(Why: "tabs"? or|spaces)", "Why tabs or spaces.html"},
        {long_title, std::string(80, 'x') + ".html"},
        {" . . ", "Web page.html"},
        {"", "Web page.html"},
        {"a\tb\nc", "a b c.html"},
        {"...Title...", "Title.html"},
        {"\xE4\xB8\xAD\xE6\x96\x87 page", "\xE4\xB8\xAD\xE6\x96\x87 page.html"},
    };
    for (const auto& [title, name] : cases) {
        EXPECT_EQ(ws::page_file_name(title, "html"), name) << title;
    }
    EXPECT_EQ(ws::page_file_name("Report", "pdf"), "Report.pdf");
    // 80 characters are counted as code points, not bytes.
    std::string wide;
    for (int i = 0; i < 90; ++i) {
        wide += "\xE4\xB8\xAD";
    }
    EXPECT_EQ(ws::page_file_name(wide, "pdf").size(), 80u * 3 + 4);
}

TEST(SavedPages, SavesUnderFreeNames)
{
    varzo_test::Workspace w;
    EXPECT_EQ(ws::save_web_page(w.vault, "", "html", "<p>1</p>").value(), "Websites/Web page.html");
    EXPECT_EQ(ws::save_web_page(w.vault, "", "html", "<p>2</p>").value(), "Websites/Web page (1).html");
    EXPECT_EQ(read_file(w.root / "Websites" / "Web page.html"), "<p>1</p>");
    EXPECT_EQ(ws::save_web_page(w.vault, "Doc", "pdf", "%PDF").value(), "Websites/Doc.pdf");
}

TEST(SavedPages, Errors)
{
    varzo_test::Workspace w;
    // A plain file already holds the folder's name, so the folder cannot be made.
    write_file(w.root / "Websites", "plain");
    EXPECT_EQ(ws::save_web_page(w.vault, "t", "html", "x").error(), "exists");
    varzo_test::Workspace v;
    fs::create_symlink(v.outside, v.root / "Websites");
    EXPECT_EQ(ws::save_web_page(v.vault, "t", "html", "x").error(), "outside");
    // The refusal has to come before anything is written through the link.
    EXPECT_TRUE(fs::is_empty(v.outside));
    v.close();
    EXPECT_EQ(ws::save_web_page(v.vault, "t", "html", "x").error(), "noWorkspace");
}

}
