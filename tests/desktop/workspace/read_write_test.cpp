/*
 * Tests reading, stamping and writing of workspace files, both through the functions that take a
 * root and through the commands that take the state and a locator for outside files. Command
 * answers are flattened to short strings by the result helpers, so the tables can mix successes
 * and error codes. Writes run in one of two modes: overwriting needs an existing regular file,
 * while recreating needs the name to be free and makes missing parent folders. Many cases also
 * look at the disk afterwards, because a refused write must leave the old content and create
 * nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "desktop/workspace/file_commands.hpp"
#include "desktop/workspace/read.hpp"
#include "desktop/workspace/write.hpp"
#include "fixture.hpp"
#include "support/as_nobody.hpp"

namespace app_lib::desktop::workspace {
namespace {
namespace fs = std::filesystem;
using testing_fixture::Ws;
using varzo_test::read_file;

// The "= " prefix keeps a text answer apart from an error code with the same spelling. Other
// values are dumped as JSON, so a write that succeeds without a value shows as "null".
std::string result(const Answer& a)
{
    return a ? (a->is_string() ? "= " + a->get<std::string>() : a->dump()) : a.error();
}
// Shows just the size, which tells success from failure without putting megabytes into a failure
// message.
std::string result(const RawAnswer& a)
{
    return a ? "bytes " + std::to_string(a->size()) : a.error();
}

TEST(ReadText, SizeLimitsAtTheByteBoundary)
{
    Ws w;
    const std::string two_mib(kTextLimit, 'a');
    w.put("exact.md", two_mib);
    w.put("over.md", two_mib + "a");
    // Drawings and HTML pages have a larger limit than other text, chosen by extension without
    // regard to case. The 3 MiB drawing and the page of exactly kLargeTextLimit bytes pass; one
    // byte more fails.
    w.put("plan.excalidraw", std::string(3 * 1024 * 1024, 'x'));
    w.put("page.HTML", std::string(kLargeTextLimit, 'x'));
    w.put("big.htm", std::string(kLargeTextLimit + 1, 'x'));
    EXPECT_EQ(read_text(w.root, "exact.md")->size(), kTextLimit);
    EXPECT_EQ(read_text(w.root, "over.md").error(), Code::TooLarge);
    EXPECT_TRUE(read_text(w.root, "plan.excalidraw"));
    EXPECT_TRUE(read_text(w.root, "page.HTML"));
    EXPECT_EQ(read_text(w.root, "big.htm").error(), Code::TooLarge);
}

// The size decides before the reading: a file over the limit is "tooLarge" even when it cannot
// be opened. Root opens every file, so under root the reads run in a child as the unprivileged
// user.
void expect_too_large_before_open(const fs::path& root)
{
    EXPECT_EQ(read_text(root, "locked-big.md").error(), Code::TooLarge);
    EXPECT_EQ(read_binary(root, "locked-big.docx", BinaryKind::Document).error(), Code::TooLarge);
    // The counterpart to the two checks above: this file is within the limit, so the read goes on
    // to open it and fails there. It also proves that the mode really blocks opening for the
    // current user.
    EXPECT_EQ(read_text(root, "locked-small.md").error(), Code::ReadFailed);
}

TEST(ReadText, TheSizeDecidesBeforeTheFileIsOpened)
{
    Ws w;
    for (const auto& [name, size] : {std::pair {"locked-big.md", kTextLimit + 1},
             std::pair {"locked-big.docx", kDocumentLimit + 1}, std::pair {"locked-small.md", std::uint64_t {5}}}) {
        const auto file = w.put(name);
        // Sets the size without writing the content, and it has to happen before the mode is
        // cleared, since an unprivileged user could not change the file afterwards.
        fs::resize_file(file, size);
        ::chmod(file.c_str(), 0);
    }
    if (::geteuid() != 0) {
        expect_too_large_before_open(w.root);
        return;
    }
    // The child is a separate process running one test by name, so the workspace root reaches it
    // through an environment variable.
    varzo_test::expect_child_passes_as_nobody(
        w.root, w.dir.path(), "ReadText.DISABLED_TooLargeChild", {{"VARZO_READ_ROOT", w.root.native()}});
}

// GoogleTest skips names starting with DISABLED_ in a normal run, so this body runs only when
// asked for. The user is asserted first because root could open the locked files and the last
// expectation would fail for the wrong reason.
TEST(ReadText, DISABLED_TooLargeChild)
{
    ASSERT_EQ(::geteuid(), varzo_test::kNobody);
    expect_too_large_before_open(std::getenv("VARZO_READ_ROOT"));
}

TEST(ReadText, EncodingRules)
{
    Ws w;
    struct Case {
        std::string bytes;
        std::string expect; // "= text" or the code
    };
    // Control characters matter only once the bytes turn out not to be UTF-8: "a\0b" is accepted.
    // After that, a byte below 32 other than tab, line feed, form feed or carriage return makes
    // the answer "notText"; without one it is "notUtf8", which points to another text encoding.
    const Case cases[] = {
        {"\xEF\xBB\xBFhello\r\n", "= hello\r\n"}, // byte-order mark dropped, line ends kept
        {std::string("a\0b", 3), "= " + std::string("a\0b", 3)}, // NUL alone is valid UTF-8
        {"caf\xE9", "notUtf8"}, // Latin-1
        {"\t\n\f\r\xE9\t", "notUtf8"}, // only allowed controls around it
        {std::string("\0\xE9", 2), "notText"}, // a NUL plus an invalid byte
        {"\x1b[0m\xff", "notText"}, // ESC
        {"\x7f\xff", "notUtf8"}, // DEL is not below 32
        {"\xEF\xBB\xBF\xEF\xBB\xBF", "= \xEF\xBB\xBF"}, // only one mark is dropped
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(k++) + ".txt";
        w.put(name, c.bytes);
        auto r = read_text(w.root, name);
        EXPECT_EQ(r ? "= " + *r : std::string(text(r.error())), c.expect) << name;
    }
    w.folder("dir.md");
    // A folder exists, so the text read reports a failed read and not a missing file. The PDF
    // command below differs and answers "notFound" for a folder.
    EXPECT_EQ(read_text(w.root, "dir.md").error(), Code::ReadFailed);
    EXPECT_EQ(read_text(w.root, "missing.md").error(), Code::NotFound);
    EXPECT_EQ(read_text(w.root, "../x.md").error(), Code::Outside);
}

TEST(ReadBinary, ExtensionsLimitsAndTargets)
{
    Ws w;
    w.put("Scan.PDF", "%PDF");
    // 10,485,760 bytes, which is 10 * 1024 * 1024, is the largest image still read. The next file
    // is one byte longer and gives "tooLarge".
    w.put("photo.JPG", std::string(kImageLimit, 'x'));
    w.put("huge.png", std::string(kImageLimit + 1, 'x'));
    w.put("photo.heic", "x");
    w.put("sheet.csv", "a,b");
    w.folder("x.pdf");
    // A default-constructed locator stands for no registered outside files, so keys starting with
    // "ext:" end in "notOpened".
    const LocateOutside none;
    struct Case {
        std::string cmd, path, expect;
    };
    const Case cases[] = {
        {"pdf", "Scan.PDF", "bytes 4"}, {"pdf", "report.txt", "notPdf"}, // refused for its extension though missing
        {"pdf", "x.pdf", "notFound"}, // a folder
        {"pdf", "gone.pdf", "notFound"}, {"pdf", "noext", "notPdf"}, {"image", "photo.JPG", "bytes 10485760"},
        {"image", "huge.png", "tooLarge"}, {"image", "photo.heic", "notImage"}, {"document", "sheet.csv", "bytes 3"},
        {"document", "a.pdf", "notDocument"}, {"document", "ext:/nowhere/a.docx", "notOpened"},
        {"pdf", "EXT:/nowhere/a.pdf", "notFound"}, // upper case: a workspace path
    };
    for (const auto& c : cases) {
        // Any command name other than "pdf" and "image" falls through to the document reader, so a
        // misspelt name in the table would quietly test that one.
        RawAnswer a = c.cmd == "pdf" ? read_workspace_pdf(w.state, none, c.path)
            : c.cmd == "image"       ? read_workspace_image(w.state, none, c.path)
                                     : read_workspace_document(w.state, none, c.path);
        EXPECT_EQ(result(a), c.expect) << c.cmd << " " << c.path;
    }
    EXPECT_EQ(result(read_workspace_file(w.state, none, "ext:/x/y.md")), "notOpened");
    EXPECT_EQ(result(workspace_file_stamp(w.state, none, "ext:/x/y.md")), "notOpened");
    EXPECT_EQ(workspace_image_limit(), 10485760);
}

TEST(ReadBinary, OutsideKeyReadsTheRegisteredFileInItsOwnFolder)
{
    Ws w;
    varzo_test::TempDir out;
    varzo_test::write_file(out / "report.pdf", "%PDF-1");
    varzo_test::write_file(out / "secret.pdf", "no");
    // Registers one of the two files. The other lies in the same folder and exists, yet must be
    // refused: opening a file gives access to that file and not to its neighbours.
    const LocateOutside locate = [&](const fs::path& abs) -> std::optional<std::pair<fs::path, std::string>> {
        if (abs == out / "report.pdf") {
            return std::pair {out.path(), std::string("report.pdf")};
        }
        return std::nullopt;
    };
    EXPECT_EQ(result(read_workspace_pdf(w.state, locate, "ext:" + (out / "report.pdf").native())), "bytes 6");
    EXPECT_EQ(result(read_workspace_pdf(w.state, locate, "ext:" + (out / "secret.pdf").native())), "notOpened");
}

TEST(Stamp, Cases)
{
    Ws w;
    w.put("a.md", "12345");
    testing_fixture::set_mtime(w.root / "a.md", 1'700'000'000);
    // The link exists but its target does not. The stamp answers "unreadable" for it, which keeps
    // it apart from "missing.md", where there is no entry at all.
    fs::create_symlink(w.root / "gone.md", w.root / "dangling.md");
    w.folder("dir");
    const LocateOutside none;
    EXPECT_EQ(result(workspace_file_stamp(w.state, none, "a.md")), R"({"size":5,"modified":1700000000000})");
    EXPECT_EQ(result(workspace_file_stamp(w.state, none, "dangling.md")), "unreadable");
    EXPECT_EQ(result(workspace_file_stamp(w.state, none, "missing.md")), "notFound");
    EXPECT_EQ(result(workspace_file_stamp(w.state, none, "dir")), "notFound");
    EXPECT_EQ(result(workspace_file_stamp(w.state, none, "/etc/passwd")), "outside");
}

TEST(KeptText, Lists)
{
    // Extensions are matched without regard to case, as in "script.PY" and "x.Zone".
    for (auto name : {"a.md", "script.PY", "query.sql", "b.excalidraw", "x.Zone", "y.1c", "z.HTM"}) {
        EXPECT_TRUE(is_kept_text(name)) << name;
    }
    // Only the last extension counts, so "a.md.bak" is not kept text. A leading dot gives no
    // extension, a trailing one gives an empty extension, and one that is not valid UTF-8 matches
    // nothing.
    for (auto name : {"image.png", "noext", ".env", "a.docx", "a.", "a.md.bak", "bad.\xff"}) {
        EXPECT_FALSE(is_kept_text(name)) << name;
    }
}

TEST(WriteText, OverwriteRules)
{
    Ws w;
    w.put("notes/a.md", "old");
    w.put("image.png", "png");
    w.put("board.excalidraw", "{}");
    w.put("Conversations/x.md", "c");
    w.folder("dir.md");
    fs::create_symlink(w.root / "notes" / "a.md", w.root / "link.md");
    w.put("ro.md", "old");
    ::chmod((w.root / "ro.md").c_str(), 0444);
    const LocateOutside none;
    struct Case {
        std::string path;
        std::size_t size;
        std::string expect;
    };
    // The cases run in order on one tree. The first fills "notes/a.md" with kTextLimit bytes and
    // the second is refused for one byte more, so the size checked after the loop shows that the
    // refusal came before the file was touched.
    const Case cases[] = {
        {"notes/a.md", kTextLimit, "null"},
        {"notes/a.md", kTextLimit + 1, "tooLarge"},
        {"board.excalidraw", 10 * 1024 * 1024, "null"},
        {"missing.md", 1, "notFound"},
        {"dir.md", 1, "notFound"},
        {"link.md", 1, "notFound"}, // a link even to a kept-text file
        {"image.png", 1, "notText"},
        {"Conversations/x.md", 1, "conversations"},
        {"", 1, "outside"},
        {"ro.md", 1, "readOnly"},
    };
    for (const auto& c : cases) {
        // Leaving out the last argument selects overwriting, the same as passing false.
        EXPECT_EQ(result(write_workspace_text(w.state, none, c.path, std::string(c.size, 'n'), std::nullopt)), c.expect)
            << c.path << " " << c.size;
    }
    EXPECT_EQ(read_file(w.root / "notes" / "a.md").size(), kTextLimit); // the refused write left it
    // Writing must not replace the link with a regular file either.
    EXPECT_TRUE(fs::is_symlink(w.root / "link.md"));
}

TEST(WriteText, RecreateRules)
{
    Ws w;
    w.put("exists.md", "keep");
    varzo_test::TempDir out;
    fs::create_directory_symlink(out.path(), w.root / "out");
    fs::create_symlink(w.root / "nowhere", w.root / "dangling.md");
    const LocateOutside none;
    struct Case {
        std::string path, expect;
    };
    // Anything that holds the name blocks a recreate, including a link that leads nowhere. Missing
    // parents are made for "new/sub/x.md", but not beyond a link that leaves the workspace:
    // "out/deeper" must not appear in the outside folder.
    const Case cases[] = {
        {"exists.md", "exists"},
        {"dangling.md", "exists"},
        {"new/sub/x.md", "null"},
        {"out/x.md", "outside"},
        {"out/deeper/x.md", "outside"},
        {"", "outside"},
        {".", "outside"},
        {"a/../x.md", "outside"},
        {"/abs.md", "outside"},
        {"conversations/x.md", "conversations"},
        {"new/x.png", "notText"},
        {"slash.md/", "writeFailed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(result(write_workspace_text(w.state, none, c.path, "fresh", true)), c.expect) << c.path;
    }
    EXPECT_FALSE(fs::exists(w.root / "slash.md")); // no folder left by the failed recreate
    EXPECT_EQ(read_file(w.root / "new" / "sub" / "x.md"), "fresh");
    EXPECT_EQ(read_file(w.root / "exists.md"), "keep");
    EXPECT_FALSE(fs::exists(out / "x.md"));
    EXPECT_FALSE(fs::exists(out / "deeper"));
}

// Takes the headers as a map so that a test can leave one out. The raw content type is fixed here;
// the JSON case builds its request by hand.
framework::IpcRequest raw_request(std::string_view body, std::map<std::string, std::string> headers)
{
    framework::IpcRequest r;
    r.command = "write_workspace_document";
    r.content_type = "application/octet-stream";
    r.body.assign(body.begin(), body.end());
    r.headers = std::move(headers);
    return r;
}

TEST(WriteDocument, HeadersBodyAndModes)
{
    Ws w;
    w.put("Q 1 report.docx", "old");
    w.put("ro.xlsx", "old");
    ::chmod((w.root / "ro.xlsx").c_str(), 0444);
    w.put("sheet.csv", "a");
    const LocateOutside none;
    // The path header is percent-decoded, so "%20" finds the file with spaces in its name.
    EXPECT_EQ(result(write_workspace_document(w.state, none, raw_request("new", {{"x-path", "Q%201%20report.docx"}}))),
        "null");
    EXPECT_EQ(read_file(w.root / "Q 1 report.docx"), "new");
    // A request without the path header ends like an empty path, with "outside".
    EXPECT_EQ(result(write_workspace_document(w.state, none, raw_request("x", {}))), "outside");
    // Documents answer "writeFailed" for a read-only target, where a text write answers
    // "readOnly". The old content has to survive the failed attempt.
    EXPECT_EQ(
        result(write_workspace_document(w.state, none, raw_request("x", {{"x-path", "ro.xlsx"}}))), "writeFailed");
    EXPECT_EQ(read_file(w.root / "ro.xlsx"), "old");
    EXPECT_EQ(
        result(write_workspace_document(w.state, none, raw_request("x", {{"x-path", "sheet.csv"}}))), "notDocument");
    EXPECT_EQ(result(write_workspace_document(w.state, none, raw_request("x", {{"x-path", "a\xc3\xa4.docx"}}))),
        "outside"); // unusable header
    // An encoded NUL does not reach the file whose name has a replacement character there.
    varzo_test::write_file(w.root / "a\xef\xbf\xbd.docx", "kept");
    // Checks just that the write is refused, not with which code; the unchanged content on the
    // next line is the point.
    EXPECT_NE(result(write_workspace_document(w.state, none, raw_request("x", {{"x-path", "a%00.docx"}}))), "null");
    EXPECT_EQ(varzo_test::read_file(w.root / "a\xef\xbf\xbd.docx"), "kept");
    EXPECT_EQ(result(write_workspace_document(w.state, none,
                  raw_request(std::string(kDocumentLimit + 1, 'x'), {{"x-path", "Q%201%20report.docx"}}))),
        "tooLarge");
    // "x-recreate" with any value selects recreate mode.
    EXPECT_EQ(result(write_workspace_document(
                  w.state, none, raw_request("d", {{"x-path", "Q%201%20report.docx"}, {"x-recreate", "0"}}))),
        "exists");
    EXPECT_EQ(result(write_workspace_document(
                  w.state, none, raw_request("d", {{"x-path", "new/deck.pptx"}, {"x-recreate", "0"}}))),
        "null");
    EXPECT_EQ(read_file(w.root / "new" / "deck.pptx"), "d");
    // The path is valid and the file exists, so the content type and the body that goes with it
    // are what make this request "invalid".
    framework::IpcRequest json;
    json.content_type = "application/json";
    json.headers["x-path"] = "Q%201%20report.docx";
    EXPECT_EQ(result(write_workspace_document(w.state, none, json)), "invalid");
}

TEST(WriteText, OutsideTargetIsWrittenInItsOwnFolder)
{
    Ws w;
    varzo_test::TempDir out;
    varzo_test::write_file(out / "notes.md", "old");
    // Accepts any path and splits it into its folder and name without looking at the disk, which
    // the recreate step needs because the file has been removed by then.
    const LocateOutside locate = [&](const fs::path& abs) -> std::optional<std::pair<fs::path, std::string>> {
        return std::pair {abs.parent_path(), abs.filename().native()};
    };
    const std::string key = "ext:" + (out / "notes.md").native();
    EXPECT_EQ(result(write_workspace_text(w.state, locate, key, "new", false)), "null");
    EXPECT_EQ(read_file(out / "notes.md"), "new");
    // Overwriting needs the file to exist and recreating needs it gone, so the removal has to come
    // between the two writes.
    fs::remove(out / "notes.md");
    EXPECT_EQ(result(write_workspace_text(w.state, locate, key, "back", true)), "null");
    EXPECT_EQ(read_file(out / "notes.md"), "back");
}

}
}
