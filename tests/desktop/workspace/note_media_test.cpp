/*
 * Tests where images and other media go when they are dropped on or pasted into a note. The folder
 * name is derived from the note path, and both the drop and the paste route copy into that folder,
 * or into "Attachments" when there is no note or the note is a conversation. Drops take a list of
 * files and report an outcome per file, while a paste takes one request and answers with a path or
 * an error code. Source files are placed outside the workspace root, so that a copy can be told
 * from a file that was already inside.
 */
#include <gtest/gtest.h>

#include "desktop/workspace/note_media.hpp"
#include "desktop/workspace/transfer_fixture.hpp"

namespace ws = app_lib::desktop::workspace;
namespace fs = std::filesystem;
using varzo_test::raw_request;
using varzo_test::read_file;
using varzo_test::write_file;

namespace {

// Creates an empty file and extends it to the wanted size without writing the content, which keeps
// the 60 MB cases for the size limits cheap.
void sparse(const fs::path& path, std::uint64_t size)
{
    write_file(path, "");
    fs::resize_file(path, size);
}

TEST(NoteMedia, FolderNames)
{
    // The last extension gives way to ".assets". In ".md" the leading dot goes, which leaves "md".
    // In "plan. .md" the trailing space and dot are trimmed from the stem. In "..md" nothing
    // remains after trimming, so the fallback "note" is used.
    const std::pair<std::string, std::string> cases[] = {
        {"notes/attention.md", "notes/attention.assets"},
        {"Trip 2.final.md", "Trip 2.final.assets"},
        {".md", "md.assets"},
        {"plan. .md", "plan.assets"},
        {"..md", "note.assets"},
        {"a/b/readme", "a/b/readme.assets"},
    };
    for (const auto& [note, folder] : cases) {
        EXPECT_EQ(ws::note_media_path(note), folder) << note;
    }
}

TEST(NoteMedia, DroppedMediaAreCopiedBesideTheNote)
{
    varzo_test::Workspace w;
    fs::create_directories(w.root / "notes");
    fs::create_directories(w.root / "media");
    write_file(w.outside / "photo.png", std::string(2'000'000, 'p'));
    write_file(w.root / "media" / "clip.mp4", "mp4");
    sparse(w.outside / "huge.png", 60'000'000);
    sparse(w.outside / "huge.mp4", 60'000'000);
    fs::create_directories(w.outside / "dir.png");
    fs::create_symlink(w.outside / "photo.png", w.outside / "link.png");
    write_file(w.outside / "a.pdf", "pdf");
    const std::optional<std::string> note = "notes/trip.md";

    // One call mixes the outcomes. The clip is already inside the workspace, so its own path is
    // reported instead of a copy. The two huge files have equal size, yet only the PNG is too
    // large, so the limit depends on the kind of media. The folder and the link are skipped
    // although their names end in .png.
    auto first = ws::take_note_images(w.root, note,
        {w.outside / "photo.png", w.root / "media" / "clip.mp4", w.outside / "huge.png", w.outside / "huge.mp4",
            w.outside / "dir.png", w.outside / "link.png", w.outside / "a.pdf"});
    ASSERT_TRUE(first);
    EXPECT_EQ(ws::to_json(*first).dump(),
        R"({"copied":["notes/trip.assets/photo.png","media/clip.mp4","notes/trip.assets/huge.mp4"],)"
        R"("skipped":["dir.png","link.png","a.pdf"],"tooLarge":["huge.png"],"failed":[]})");
    EXPECT_EQ(fs::file_size(w.root / "notes" / "trip.assets" / "photo.png"), 2'000'000u);

    // Dropping the same photo again makes a second, numbered copy: a taken name is never
    // overwritten, and equal content is not reused.
    auto again = ws::take_note_images(w.root, note, {w.outside / "photo.png"});
    EXPECT_EQ(again->copied, std::vector<std::string>({"notes/trip.assets/photo (1).png"}));
}

TEST(NoteMedia, WithoutANoteOrInConversationsIntoAttachments)
{
    for (const std::optional<std::string> note :
        {std::optional<std::string>(), std::optional<std::string>("Conversations/c.md")}) {
        // A fresh workspace per case, so the second run also finds "a.png" free and needs no
        // number.
        varzo_test::Workspace w;
        write_file(w.outside / "a.png", "a");
        auto report = ws::take_note_images(w.root, note, {w.outside / "a.png"});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->copied, std::vector<std::string>({"Attachments/a.png"}));
    }
}

TEST(NoteMedia, MediaFolderThatIsAFileFailsTheCall)
{
    varzo_test::Workspace w;
    write_file(w.root / "n.assets", "file");
    write_file(w.outside / "a.png", "a");
    // "n.md" needs the folder "n.assets", and a file holds that name. The whole call fails instead
    // of listing the image under "failed". The next check shows that a missing parent folder of
    // the note is not created either.
    EXPECT_EQ(ws::take_note_images(w.root, std::string("n.md"), {w.outside / "a.png"}).error(), "exists");
    EXPECT_EQ(ws::take_note_images(w.root, std::string("missing/n.md"), {w.outside / "a.png"}).error(), "notFound");
}

TEST(NoteMedia, PastedImage)
{
    varzo_test::Workspace w;
    fs::create_directories(w.root / "notes");
    auto req = [](std::string body, std::string name, std::string note) {
        return raw_request(body, {{"x-name", name}, {"x-note", note}});
    };
    // The note header is percent-decoded, so "notes%2Fa.md" and the plain "notes/a.md" of the next
    // call lead to the same folder. The second image therefore gets a number, and the first keeps
    // its content "i".
    EXPECT_EQ(
        ws::save_pasted_image(w.vault, req("i", "image.png", "notes%2Fa.md")).value(), "notes/a.assets/image.png");
    EXPECT_EQ(
        ws::save_pasted_image(w.vault, req("j", "image.png", "notes/a.md")).value(), "notes/a.assets/image (1).png");
    EXPECT_EQ(read_file(w.root / "notes" / "a.assets" / "image.png"), "i");
    // An empty note header counts as no note.
    EXPECT_EQ(ws::save_pasted_image(w.vault, req("i", "shot.png", "")).value(), "Attachments/shot.png");
    EXPECT_EQ(ws::save_pasted_image(w.vault, req("i", "image.heic", "")).error(), "invalid");
    EXPECT_EQ(ws::save_pasted_image(w.vault, req("i", "..png", "")).error(), "invalid");
    // The limit is inclusive: kNoteImageLimit bytes are accepted below, one byte more is refused
    // here.
    EXPECT_EQ(ws::save_pasted_image(w.vault, req(std::string(ws::kNoteImageLimit + 1, 'x'), "big.png", "")).error(),
        "tooLarge");
    EXPECT_TRUE(ws::save_pasted_image(w.vault, req(std::string(ws::kNoteImageLimit, 'x'), "max.png", "")));
    w.close();
    EXPECT_EQ(ws::save_pasted_image(w.vault, req("i", "image.png", "")).error(), "noWorkspace");
}

TEST(NoteMedia, KindsAndFilters)
{
    // An unknown kind gives no value, so the result must be checked before it is dereferenced,
    // unless the name is known to be valid as "audio" is below.
    EXPECT_EQ(ws::parse_media_kind("document"), std::nullopt);
    EXPECT_EQ(ws::media_filter(*ws::parse_media_kind("audio")).first, "Audio");
    EXPECT_EQ(ws::media_filter(ws::MediaKind::Video).second, std::vector<std::string>({"mp4", "m4v", "webm", "mov"}));
}

}
