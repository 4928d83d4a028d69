/*
 * Brings files from outside into the workspace and reads dropped images. `Drops` holds the latest
 * drop behind a mutex; `select_dropped` and `read_dropped_image` accept a requested path only when
 * it matches a recorded one. `import_paths` checks the target folder and passes the sources to
 * `copy_all`, which keeps a folder from being copied into itself and calls the recursive `copy_in`
 * for the rest. Outcomes gather in one `ImportReport`, so a source that cannot be copied does not
 * stop the others.
 */
#include "desktop/workspace/import.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "desktop/workspace/file_copy.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/write.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

void Drops::replace(std::vector<std::string> paths)
{
    std::lock_guard lock(m_mutex);
    m_paths = std::move(paths);
}

std::vector<std::string> Drops::take()
{
    std::lock_guard lock(m_mutex);
    // The exchange happens under the lock, so two callers cannot both receive the same drop.
    return std::exchange(m_paths, {});
}

std::vector<std::string> Drops::copy() const
{
    std::lock_guard lock(m_mutex);
    return m_paths;
}

namespace {

constexpr std::string_view kImportable[] = {
    "md",
    "markdown",
    "txt",
    "pdf",
    "html",
    "htm",
    "mhtml",
    "mht",
    "doc",
    "docx",
    "odt",
    "xls",
    "xlsx",
    "csv",
    "ppt",
    "pptx",
    "png",
    "jpg",
    "jpeg",
    "gif",
    "webp",
    "svg",
    "bmp",
    "excalidraw",
    "mp4",
    "m4v",
    "webm",
    "mov",
    "mp3",
    "m4a",
    "aac",
    "wav",
    "ogg",
    "oga",
    "opus",
    "flac",
    "vtt",
    "srt",
    "py",
    "pyw",
    "js",
    "mjs",
    "cjs",
    "jsx",
    "ts",
    "mts",
    "cts",
    "tsx",
    "json",
    "jsonc",
    "sh",
    "bash",
    "zsh",
    "c",
    "h",
    "cpp",
    "cc",
    "cxx",
    "hpp",
    "hh",
    "hxx",
    "cs",
};
static_assert(std::size(kImportable) == 62);

// The extension as `has_ext` takes it, lower-cased; none when the name has none.
std::optional<std::string> lower_ext(std::string_view name)
{
    // The last dot decides: `a.tar.gz` gives `gz`, while `.env` and `README` give none. `a.` gives
    // an empty extension, which is not in the list above.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const auto ext = name.substr(dot + 1);
    if (!base::is_utf8(ext)) {
        return std::nullopt;
    }
    return base::lower(ext);
}

}

std::vector<fs::path> select_dropped(const std::vector<std::string>& dropped, const std::vector<std::string>& args)
{
    std::vector<fs::path> out;
    // An argument without a match is left out silently, and one given twice comes back twice.
    for (const auto& arg : args) {
        const auto hit = std::find_if(
            dropped.begin(), dropped.end(), [&](const std::string& d) { return base::same_parts(d, arg); });
        if (hit != dropped.end()) {
            out.emplace_back(*hit); // the recorded form: "a.md/" would not stat as a file
        }
    }
    return out;
}

framework::Json to_json(const ImportReport& report)
{
    framework::Json j = framework::Json::object();
    j["copied"] = report.copied;
    j["skipped"] = report.skipped;
    return j;
}

bool importable(std::string_view name)
{
    const auto ext = lower_ext(name);
    if (!ext) {
        return false;
    }
    if (std::find(std::begin(kImportable), std::end(kImportable), *ext) != std::end(kImportable)) {
        return true;
    }
    // Names outside the list get a second chance as text; a name without an extension has already
    // been refused above.
    return is_kept_text(name);
}

bool is_image_path(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, as in `shots.png/readme`, so
    // the file itself has no extension.
    if (dot == std::string_view::npos || dot == 0 || name.find('/', dot) != std::string_view::npos) {
        return false;
    }
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    constexpr std::array<std::string_view, 7> kImages {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};
    return std::find(kImages.begin(), kImages.end(), ext) != kImages.end();
}

auto read_image_file(const fs::path& path) -> std::expected<framework::Bytes, std::string>
{
    struct stat st { };
    // `stat` follows links, so a link to a regular file is accepted. The type is checked before
    // reading because opening a pipe could block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected("notFound");
    }
    if (static_cast<std::uint64_t>(st.st_size) > kDroppedImageLimit) {
        return std::unexpected("tooLarge");
    }
    // The limit is passed again because the file may have grown since `stat`. Any read failure
    // other than size is reported as `notFound`.
    auto bytes = read_whole(path, kDroppedImageLimit);
    if (!bytes) {
        return std::unexpected(bytes.error() == ReadFail::TooLarge ? "tooLarge" : "notFound");
    }
    return std::move(*bytes);
}

// Folders are copied whatever `any_file` says; the flag only decides whether files must pass
// `importable`. Hidden names, names that are not UTF-8 and sources that cannot be examined are
// left out without an entry in `report`.
void copy_in(const fs::path& source, const fs::path& destination, bool any_file, ImportReport& report)
{
    const auto name = final_name(source.native());
    if (!name || !base::is_utf8(*name) || name->starts_with('.')) {
        return;
    }
    struct stat st { };
    // `lstat` describes a link itself instead of its target, so links reach the check for
    // non-regular files below.
    if (::lstat(source.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        auto made = make_folder_free(destination, *name);
        if (!made) {
            report.skipped.push_back(*name);
            return;
        }
        report.copied.push_back(made->first);
        DIR* dir = ::opendir(source.c_str());
        if (dir == nullptr) {
            return;
        }
        // The names are collected and the directory closed before recursing, so a deep tree does
        // not hold one open directory per level.
        std::vector<std::string> entries;
        while (auto* e = ::readdir(dir)) {
            const std::string_view n = e->d_name;
            if (n != "." && n != "..") {
                entries.emplace_back(n);
            }
        }
        ::closedir(dir);
        // The children get their own report: only the top folder is listed as copied, while the
        // names skipped at any depth are passed up. A folder `a` holding `b.md` and `c.exe`, with
        // `any_file` false, adds `a` to `copied` and `c.exe` to `skipped`.
        ImportReport inner;
        for (const auto& entry : entries) {
            copy_in(source / entry, made->second, any_file, inner);
        }
        report.skipped.insert(report.skipped.end(), inner.skipped.begin(), inner.skipped.end());
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        // Links are never followed; pipes, sockets and devices would block or never end.
        report.skipped.push_back(*name);
        return;
    }
    if (!any_file && !importable(*name)) {
        report.skipped.push_back(*name);
        return;
    }
    auto copied = copy_file_free(source, destination, *name);
    if (!copied) {
        report.skipped.push_back(*name);
        return;
    }
    report.copied.push_back(*copied);
}

ImportReport copy_all(const fs::path& destination, const std::vector<fs::path>& sources, bool any_file)
{
    ImportReport report;
    for (const auto& source : sources) {
        std::error_code ec;
        const auto canonical = fs::canonical(source, ec);
        // Copying a folder into itself or into a folder below it would keep finding its own output
        // and recurse without end. Only the source is made canonical here; the destination is
        // compared as given. A source that cannot be made canonical goes on to `copy_in`.
        if (!ec && base::is_under(destination.native(), canonical.native())) {
            const auto name = final_name(source.native());
            report.skipped.push_back(name && base::is_utf8(*name) ? *name : std::string());
            continue;
        }
        copy_in(source, destination, any_file, report);
    }
    return report;
}

auto import_paths(const fs::path& root, std::string_view dir, const std::vector<fs::path>& sources)
    -> std::expected<ImportReport, std::string>
{
    if (in_conversations(dir)) {
        return std::unexpected("conversations");
    }
    auto folder = resolve(root, dir);
    if (!folder) {
        return std::unexpected(std::string(code(folder.error())));
    }
    std::error_code ec;
    // A path that resolves may still be a file, so this is checked before anything is copied.
    if (!fs::is_directory(*folder, ec)) {
        return std::unexpected("notFound");
    }
    return copy_all(*folder, sources, false);
}

auto read_dropped_image(const Drops& drops, std::string_view path) -> std::expected<framework::Bytes, std::string>
{
    // Works on a copy of the record, so the mutex is not held while the image is read. The first
    // match settles the result, whether it is bytes or an error.
    for (const auto& dropped : drops.copy()) {
        if (base::same_parts(dropped, path)) {
            if (!is_image_path(final_name(path).value_or(""))) {
                return std::unexpected("notImage");
            }
            return read_image_file(fs::path(std::string(path)));
        }
    }
    return std::unexpected("nothingDropped");
}

}
