/*
 * Stores images, video and audio beside the note that uses them and answers with workspace paths.
 * `note_media_path` derives the folder name from the note, and `note_media_dir` creates and checks
 * that folder, or falls back to the attachments folder. Both entry points rely on it:
 * `take_note_images` copies files given by path and sorts each into a list of its report, while
 * `save_pasted_image` writes the body of one request. Each creates its target under a free name
 * and removes it again when writing or closing fails.
 */
#include "desktop/workspace/note_media.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/file_copy.hpp"
#include "desktop/workspace/paste.hpp"
#include "desktop/workspace/paths.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

namespace {

// The same extensions stand in `media_filter`; a change to one list has to be made in the other,
// or files the filter offers would be skipped.
bool is_image(std::string_view name)
{
    return has_ext(name, {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"});
}
bool is_av(std::string_view name)
{
    return has_ext(name, {"mp4", "m4v", "webm", "mov", "mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac"});
}

}

std::optional<MediaKind> parse_media_kind(std::string_view kind)
{
    if (kind == "image") {
        return MediaKind::Image;
    }
    if (kind == "video") {
        return MediaKind::Video;
    }
    if (kind == "audio") {
        return MediaKind::Audio;
    }
    return std::nullopt;
}

std::pair<std::string, std::vector<std::string>> media_filter(MediaKind kind)
{
    switch (kind) {
    case MediaKind::Image:
        return {"Image", {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"}};
    case MediaKind::Video:
        return {"Video", {"mp4", "m4v", "webm", "mov"}};
    case MediaKind::Audio:
        return {"Audio", {"mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac"}};
    }
    // Reached only for a value outside the enumerators, which an enum can hold after a cast.
    return {};
}

std::string note_media_path(std::string_view note)
{
    const auto slash = note.rfind('/');
    const auto folder = slash == std::string_view::npos ? std::string_view() : note.substr(0, slash);
    const auto file = slash == std::string_view::npos ? note : note.substr(slash + 1);
    const auto dot = file.rfind('.');
    // Only the last extension goes: `notes/Plan.v2.md` gives `notes/Plan.v2.assets`. Notes that
    // differ only in extension therefore share one folder.
    std::string_view stem = (dot == std::string_view::npos || dot == 0) ? file : file.substr(0, dot);
    // Dots and spaces left at the end of the stem are dropped, so `Plan .md` gives `Plan.assets`.
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) {
        stem.remove_suffix(1);
    }
    while (!stem.empty() && stem.front() == '.') {
        stem.remove_prefix(1);
    }
    const std::string name = std::string(stem.empty() ? "note" : stem) + ".assets";
    return folder.empty() ? name : std::string(folder) + "/" + name;
}

auto note_media_dir(const fs::path& root, const std::optional<std::string>& note)
    -> std::expected<std::pair<std::string, fs::path>, std::string>
{
    // Without a note, or for one among the conversations, media goes to the shared attachments
    // folder.
    if (!note || in_conversations(*note)) {
        auto folder = attachments_dir(root);
        if (!folder) {
            return std::unexpected(folder.error());
        }
        return std::pair {std::string("Attachments"), *folder};
    }
    const auto rel = note_media_path(*note);
    const auto slash = rel.rfind('/');
    fs::path parent;
    std::error_code ec;
    // Only the last folder is created below, so the note's own folder must already exist and
    // resolve inside the workspace.
    if (slash != std::string::npos) {
        auto resolved = resolve(root, std::string_view(rel).substr(0, slash));
        if (!resolved) {
            return std::unexpected(std::string(code(resolved.error())));
        }
        parent = *resolved;
    } else {
        parent = fs::canonical(root, ec);
        if (ec) {
            return std::unexpected("noWorkspace");
        }
    }
    const auto name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    const auto folder = parent / name;
    struct stat st { };
    // `mkdir` runs only when nothing has the name. `EEXIST` is accepted because another call may
    // have created the folder in between; what really stands there is checked next.
    if (::lstat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected("failed");
    }
    // Resolved again now that the folder exists, since the entry found under that name may be a
    // link or a plain file; a file ends in `exists`.
    auto resolved = resolve(root, rel);
    if (!resolved) {
        return std::unexpected(std::string(code(resolved.error())));
    }
    if (!fs::is_directory(*resolved, ec)) {
        return std::unexpected("exists");
    }
    return std::pair {rel, *resolved};
}

framework::Json to_json(const NoteImagesReport& report)
{
    framework::Json j = framework::Json::object();
    j["copied"] = report.copied;
    j["skipped"] = report.skipped;
    j["tooLarge"] = report.too_large;
    j["failed"] = report.failed;
    return j;
}

auto take_note_images(const fs::path& root, const std::optional<std::string>& note, const std::vector<fs::path>& paths)
    -> std::expected<NoteImagesReport, std::string>
{
    std::error_code ec;
    const auto canonical_root = fs::canonical(root, ec);
    if (ec) {
        return std::unexpected("noWorkspace");
    }
    NoteImagesReport report;
    std::optional<std::pair<std::string, fs::path>> media;
    for (const auto& path : paths) {
        const auto raw_name = final_name(path.native()).value_or("");
        // A name that is not UTF-8 is reported as an empty string, while the raw bytes still serve
        // for the extension test and, made valid, for the copy.
        const std::string name = base::is_utf8(raw_name) ? raw_name : std::string();
        struct stat st { };
        const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        std::uint64_t limit = 0;
        if (regular && is_image(raw_name)) {
            limit = kNoteImageLimit;
        } else if (regular && is_av(raw_name)) {
            limit = kNoteAvLimit;
        } else {
            report.skipped.push_back(name);
            continue;
        }
        const auto canonical = fs::canonical(path, ec);
        // A file already in the workspace is referred to where it is, without a copy or a size
        // check: with the root `/w`, `/w/img/a.png` is reported as `img/a.png`.
        if (!ec && base::is_under(canonical.native(), canonical_root.native())) {
            report.copied.push_back(canonical.lexically_relative(canonical_root).generic_string());
            continue;
        }
        if (static_cast<std::uint64_t>(st.st_size) > limit) {
            report.too_large.push_back(name);
            continue;
        }
        // Created at the first file that needs copying, so a call with nothing to copy leaves no
        // empty folder. An error here ends the whole call, but no file has been copied by then.
        if (!media) {
            auto made = note_media_dir(root, note);
            if (!made) {
                return std::unexpected(made.error());
            }
            media = std::move(*made);
        }
        bool too_large = false;
        bool done = false;
        // The path may have changed since `lstat`: `O_NOFOLLOW` refuses a link put in its place,
        // and `O_NONBLOCK` keeps a pipe from blocking the open.
        base::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (in) {
            if (auto created = create_free(media->second, base::lossy_utf8(raw_name), 0666)) {
                const auto target = media->second / created->name;
                // The limit applies to the bytes actually copied, since the file can grow after
                // its size was read.
                auto copied = copy_stream(in.get(), created->fd.get(), limit);
                too_large = !copied && copied.error() == CopyFail::TooLarge;
                // Some write errors only show at `close`, so its result counts too. `release`
                // gives up ownership first, or the descriptor would be closed a second time.
                if (copied && ::close(created->fd.release()) == 0) {
                    report.copied.push_back(media->first + "/" + created->name);
                    done = true;
                } else {
                    ::unlink(target.c_str());
                }
            }
        }
        if (done) {
            continue;
        }
        struct stat now { };
        // Size is looked up once more, so a file that grew past the limit is reported as too large
        // and not as failed.
        if (too_large || (::stat(path.c_str(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) > limit)) {
            report.too_large.push_back(name);
        } else {
            report.failed.push_back(name);
        }
    }
    return report;
}

auto save_pasted_image(vault::VaultState& vault, const framework::IpcRequest& request)
    -> std::expected<std::string, std::string>
{
    if (!request.is_raw()) {
        return std::unexpected("invalid");
    }
    // The names arrive percent-encoded because header values cannot carry arbitrary text.
    const auto raw_name = percent_decode(header_value(request, "x-name").value_or(""));
    auto note = std::optional<std::string>(percent_decode(header_value(request, "x-note").value_or("")));
    // An empty or absent `x-note` means no note, which sends the image to the attachments folder.
    if (note->empty()) {
        note.reset();
    }
    auto root = workspace_root(vault);
    if (!root) {
        return std::unexpected(std::string(code(root.error())));
    }
    const auto name = vault::check_workspace_name(raw_name);
    if (!name || !is_image(*name)) {
        return std::unexpected("invalid");
    }
    // Name and size are checked before `note_media_dir`, so a refused paste creates no folder.
    if (request.body.size() > kNoteImageLimit) {
        return std::unexpected("tooLarge");
    }
    auto media = note_media_dir(*root, note);
    if (!media) {
        return std::unexpected(media.error());
    }
    auto created = create_free(media->second, *name, 0666);
    if (!created) {
        return std::unexpected("failed");
    }
    const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    if (!os::write_all(created->fd.get(), body) || ::close(created->fd.release()) != 0) {
        ::unlink((media->second / created->name).c_str());
        return std::unexpected("failed");
    }
    // Uses the name actually created, which can differ from the requested one when that was taken.
    return media->first + "/" + created->name;
}

}
