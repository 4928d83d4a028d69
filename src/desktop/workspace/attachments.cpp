/*
 * Brings files the user wants to attach into the workspace in two stages. The check sorts the
 * given paths, reports folders, oversized files and names already taken, and stores the accepted
 * paths in a mutex-guarded pending set that waits for the user's conflict choice. The copy stage
 * works on a set handed to it by value, so it holds no lock while it reads and writes. It writes
 * each file under a temporary name inside the target folder and renames it when complete, so a
 * half-copied file does not appear under its final name.
 */
#include "desktop/workspace/attachments.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/workspace/file_copy.hpp"
#include "desktop/workspace/paths.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

// The new set takes the place of the old one and nothing is merged: a second check before the copy
// drops what the first one accepted.
void PendingAttachments::replace(std::vector<fs::path> paths)
{
    std::lock_guard lock(m_mutex);
    m_paths = std::move(paths);
}

// The exchange empties the set under the same lock that reads it, so of two callers one gets the
// paths and the other an empty list.
std::vector<fs::path> PendingAttachments::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_paths, {});
}

std::size_t PendingAttachments::size() const
{
    std::lock_guard lock(m_mutex);
    return m_paths.size();
}

framework::Json to_json(const AttachCheck& check)
{
    framework::Json j = framework::Json::object();
    j["count"] = check.count;
    j["conflicts"] = check.conflicts;
    j["folders"] = check.folders;
    j["tooLarge"] = check.too_large;
    return j;
}

// The match is exact, including letter case: "keepBoth" is accepted, "keepboth" gives none.
std::optional<OnConflict> parse_on_conflict(std::string_view text)
{
    if (text == "replace") {
        return OnConflict::Replace;
    }
    if (text == "keepBoth") {
        return OnConflict::KeepBoth;
    }
    if (text == "useExisting") {
        return OnConflict::UseExisting;
    }
    if (text == "cancel") {
        return OnConflict::Cancel;
    }
    return std::nullopt;
}

namespace {

std::string lossy_name(const fs::path& path)
{
    return base::lossy_utf8(final_name(path.native()).value_or(""));
}

// Follows links, so a link whose target is gone counts as absent.
bool exists_followed(const fs::path& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

std::atomic<std::uint64_t> g_part_counter {0};

// ".<name>.<pid>-<n>.varzo-part": one per copy, so two copies of one name never share it.
fs::path part_path(const fs::path& folder, std::string_view name)
{
    // With process id 41, the first copy of "a.png" gets ".a.png.41-0.varzo-part". The part lies
    // in the target folder because a rename works only within one file system.
    return folder / fmt::format(".{}.{}-{}.varzo-part", name, ::getpid(), g_part_counter.fetch_add(1));
}

// If either path cannot be resolved the answer is false, and the caller goes on to treat them as
// two files.
bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code e1;
    std::error_code e2;
    const auto ca = fs::canonical(a, e1);
    const auto cb = fs::canonical(b, e2);
    return !e1 && !e2 && ca == cb;
}

}

AttachCheck take_attachable(const fs::path& root, const std::vector<fs::path>& paths, PendingAttachments& pending)
{
    AttachCheck check;
    std::vector<fs::path> accepted;
    for (const auto& path : paths) {
        struct stat st { };
        // A path that cannot be read here is still accepted and counted; attach_pending decides
        // about it when it copies.
        const bool known = ::stat(path.c_str(), &st) == 0;
        if (known && S_ISDIR(st.st_mode)) {
            check.folders.push_back(lossy_name(path));
            continue;
        }
        // The limit itself is allowed: 1,073,741,824 bytes pass, one byte more is refused.
        if (known && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kAttachLimit) {
            check.too_large.push_back(lossy_name(path));
            continue;
        }
        accepted.push_back(path);
    }
    for (const auto& path : accepted) {
        const auto name = final_name(path.native());
        if (name && base::is_utf8(*name) && exists_followed(root / "Attachments" / *name)) {
            check.conflicts.push_back(*name);
        }
    }
    // The count is read before the move below empties the list.
    check.count = accepted.size();
    pending.replace(std::move(accepted));
    return check;
}

// Every non-blank line must match a file, and at least one such line must exist. For the file
// "/a/b.png", the text "b.png\n" gives true, "b.png\nhello" gives false, and blank text gives
// false.
bool names_the_files(std::string_view text, const std::vector<fs::path>& files)
{
    bool any = false;
    std::size_t i = 0;
    while (i <= text.size()) {
        auto j = text.find_first_of("\r\n", i);
        if (j == std::string_view::npos) {
            j = text.size();
        }
        auto piece = text.substr(i, j - i);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) {
            piece.remove_suffix(1);
        }
        i = j + 1;
        if (piece.empty()) {
            continue;
        }
        any = true;
        bool named = false;
        for (const auto& file : files) {
            // The fallback "\n" cannot equal a piece, since pieces are cut at line breaks; a path
            // without a final name therefore matches by its full path alone.
            if (piece == file.native() || piece == final_name(file.native()).value_or("\n")) {
                named = true;
                break;
            }
        }
        if (!named) {
            return false;
        }
    }
    return any;
}

auto attachments_dir(const fs::path& root) -> std::expected<fs::path, std::string>
{
    const auto folder = root / "Attachments";
    struct stat st { };
    // The folder is made only when not even a dangling link holds the name. EEXIST is accepted
    // because another caller may have created it in between; the checks below judge what is there.
    if (::lstat(folder.c_str(), &st) != 0 && !exists_followed(folder)) {
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected("notFound");
        }
    }
    auto resolved = resolve(root, "Attachments");
    if (!resolved) {
        return std::unexpected(std::string(code(resolved.error())));
    }
    std::error_code ec;
    if (!fs::is_directory(*resolved, ec)) {
        return std::unexpected("exists");
    }
    return *resolved;
}

// A missing root or an unusable folder fails the whole call. Trouble with a single file puts its
// name in the skipped list and the loop goes on.
auto attach_pending(const std::expected<fs::path, std::string>& root, std::vector<fs::path> taken, OnConflict choice,
    const ProgressSink& progress, const std::function<void()>& remove_staging, const Clock& clock)
    -> std::expected<ImportReport, std::string>
{
    const auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
    auto last_event = now();
    if (!root) {
        return std::unexpected(root.error());
    }
    // The returns below go through this helper, so staged files are removed after the last source
    // has been read.
    auto finish = [&](std::expected<ImportReport, std::string> answer) {
        if (remove_staging) {
            remove_staging();
        }
        return answer;
    };
    if (choice == OnConflict::Cancel) {
        return finish(ImportReport {});
    }
    auto folder = attachments_dir(*root);
    if (!folder) {
        return finish(std::unexpected(folder.error()));
    }
    std::uint64_t total = 0;
    for (const auto& path : taken) {
        struct stat st { };
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        }
    }
    std::uint64_t before = 0;
    ImportReport report;
    for (const auto& path : taken) {
        const auto name = final_name(path.native());
        // Hidden names and names that are not UTF-8 are passed over without an entry in the
        // report.
        if (!name || !base::is_utf8(*name) || name->starts_with('.')) {
            continue;
        }
        struct stat own { };
        if (::lstat(path.c_str(), &own) != 0) {
            continue;
        }
        const auto size = static_cast<std::uint64_t>(own.st_size);
        if (!S_ISREG(own.st_mode)) {
            report.skipped.push_back(*name);
            continue;
        }
        const auto target = *folder / *name;
        std::string final = *name;
        bool replace = false;
        if (exists_followed(target)) {
            // A file that already lies in the folder is reported as attached instead of being
            // copied onto itself. Its size still counts as done so that progress moves on.
            if (same_file(path, target) || choice == OnConflict::UseExisting) {
                report.copied.push_back(*name);
                before += size;
                continue;
            }
            struct stat there { };
            // Replacing is limited to regular files: a folder or link holding the name stays, and
            // the new file gets a free name.
            if (choice == OnConflict::Replace && ::lstat(target.c_str(), &there) == 0 && S_ISREG(there.st_mode)) {
                replace = true;
            } else {
                final = free_name(*folder, *name);
            }
        }
        const auto part = part_path(*folder, final);
        bool ok = false;
        {
            // The path may have changed since lstat: O_NOFOLLOW refuses a link put in its place,
            // and O_NONBLOCK keeps the open from hanging on a pipe without a writer.
            base::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            base::UniqueFd out(
                in ? ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666) : -1);
            if (in && out) {
                auto on_chunk = [&](std::uint64_t copied) {
                    const auto at = now();
                    // The time of the last event is shared by the whole set, so many small files
                    // do not each send one. With chunks at 40, 80 and 120 ms, just the last is
                    // reported.
                    if (at - last_event >= kProgressEvery) {
                        last_event = at;
                        if (progress) {
                            framework::Json event = framework::Json::object();
                            event["name"] = *name;
                            // Capped because a source may have grown since the total was summed.
                            event["done"] = std::min(before + copied, total);
                            event["total"] = total;
                            progress(event);
                        }
                    }
                };
                // A failed close can be the first sign of a failed write, so it counts. Releasing
                // the descriptor first keeps UniqueFd from closing it again.
                ok =
                    copy_stream(in.get(), out.get(), std::nullopt, on_chunk).has_value() && ::close(out.release()) == 0;
            }
        }
        // A plain rename swaps the old file for the new one in one step, so readers find one or
        // the other, complete.
        if (ok && replace) {
            ok = ::rename(part.c_str(), (*folder / final).c_str()) == 0;
        } else if (ok) {
            // Never over an entry that appeared meanwhile: the next free name instead.
            ok = false;
            for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
                if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, (*folder / final).c_str(), RENAME_NOREPLACE) == 0) {
                    ok = true;
                    break;
                }
                if (errno != EEXIST) {
                    break;
                }
                // Built from the original name, not the last try, so numbers do not pile up.
                final = free_name(*folder, *name);
            }
        }
        if (ok) {
            report.copied.push_back(final);
        } else {
            ::unlink(part.c_str());
            report.skipped.push_back(*name);
        }
        before += size;
    }
    for (auto& entry : report.copied) {
        entry = "Attachments/" + entry;
    }
    return finish(std::move(report));
}

}
