/*
 * Creates, renames, moves, deletes and reveals single workspace entries given by paths relative to
 * a root. The changing operations first settle the refusals, such as paths that do not resolve,
 * bad names and the conversations area, and touch the disk last. An existence test gives the
 * ordinary "exists" answer, and exclusive creation or a no-replace rename then covers an entry
 * that appears after the test. Nothing is remembered between calls. Create, rename and move answer
 * with the entry's relative path, which callers should use from then on because the name may
 * differ from the one asked for.
 */
#include "desktop/workspace/entries.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/walk.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

namespace {

constexpr int kCreateTries = 100;

// Any reason other than these two, including one added later to the name check, is reported as
// Invalid.
Code name_code(std::string_view error)
{
    if (error == "empty") {
        return Code::Empty;
    }
    return error == "tooLong" ? Code::TooLong : Code::Invalid;
}

bool exists_followed(const fs::path& p)
{
    struct stat st { };
    return ::stat(p.c_str(), &st) == 0;
}

std::optional<fs::path> canonical_of(const fs::path& p)
{
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    if (ec) {
        return std::nullopt;
    }
    return c;
}

// "stem (n).ext" as the free-name rule forms it, from n on, skipping names that exist even as
// dangling links (the exclusive creation would fail on them).
std::string next_free(const fs::path& folder, const std::string& name, int n)
{
    // The last dot splits the name unless it is the first character: "a.tar.gz" becomes "a.tar
    // (1).gz", and ".env" becomes ".env (1)".
    const auto dot = name.rfind('.');
    const bool split = dot != std::string::npos && dot != 0;
    const std::string stem = split ? name.substr(0, dot) : name;
    const std::string suffix = split ? name.substr(dot) : std::string();
    for (;; ++n) {
        std::string candidate = fmt::format("{} ({}){}", stem, n, suffix);
        struct stat st { };
        // Any lstat failure ends the search, not just a missing entry, so an unreadable folder
        // cannot keep the loop running; the creation that follows reports the problem.
        if (::lstat((folder / candidate).c_str(), &st) != 0) {
            return candidate;
        }
    }
}

// Creates one entry exclusively: 0 or the errno.
int create_one(const fs::path& path, EntryKind kind)
{
    if (kind == EntryKind::Folder) {
        return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
    }
    // O_EXCL joins the existence test and the creation in one step, so an entry made by someone
    // else a moment earlier is not opened or emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return errno;
    }
    bool ok = true;
    // A drawing needs starting content to be a valid document; a note starts as an empty file.
    if (kind == EntryKind::Drawing) {
        std::string_view rest = kEmptyDrawing;
        while (ok && !rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write may take just part of the data, and the loop then sends the rest. Zero bytes
            // written counts as failure, which keeps the loop finite.
            ok = n > 0;
            if (ok) {
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
        }
    }
    // The close stands first in the expression so that it also runs after a failed write; the
    // other order would leak the descriptor.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        // EIO differs from EEXIST on purpose: create_entry tries another name on EEXIST but gives
        // up on this.
        return EIO;
    }
    return 0;
}

// One rename that never replaces another entry; `same` allows the plain rename of an entry
// onto itself (a change of letter case on a file system that ignores case).
// Answers the failure's code, none on success.
std::optional<Code> rename_noreplace(const fs::path& from, const fs::path& to, bool same)
{
    const auto plain = [&]() -> std::optional<Code> {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            return std::nullopt;
        }
        return Code::NotFound;
    };
    // When the target is the entry itself, RENAME_NOREPLACE would refuse it as taken, so the plain
    // rename is used.
    if (same) {
        return plain();
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    if (errno == EEXIST) {
        return Code::Exists;
    }
    if (errno == EINVAL) {
        // File systems without RENAME_NOREPLACE: the existence test before stands alone.
        if (exists_followed(to)) {
            return Code::Exists;
        }
        return plain();
    }
    return Code::NotFound;
}

// "/a/b//" becomes "a/b" and "///" becomes empty. The result points into the caller's text and
// must not outlive it.
std::string_view trim_slashes(std::string_view p)
{
    while (p.starts_with('/')) {
        p.remove_prefix(1);
    }
    while (p.ends_with('/')) {
        p.remove_suffix(1);
    }
    return p;
}

}

auto create_entry(const fs::path& root, std::string_view folder, std::string_view name, EntryKind kind)
    -> std::expected<std::string, Code>
{
    if (in_conversations(folder)) {
        return std::unexpected(Code::Conversations);
    }
    auto checked = vault::check_workspace_name(name);
    if (!checked) {
        return std::unexpected(name_code(checked.error()));
    }
    std::string final_name = std::move(*checked);
    const std::string_view suffix = kind == EntryKind::Note ? ".md" : kind == EntryKind::Drawing ? ".excalidraw" : "";
    // The test ignores letter case: "Plan" becomes "Plan.md", "Plan.MD" stays, and "v1.2" becomes
    // "v1.2.md". Folders have no suffix.
    if (!suffix.empty() && !base::lower(final_name).ends_with(suffix)) {
        final_name += suffix;
    }
    auto dir = resolve(root, folder);
    if (!dir) {
        return std::unexpected(from(dir.error()));
    }
    // A name visibly taken is refused, not numbered. Numbering is left for a name the creation
    // below finds occupied although this test saw it free.
    if (exists_followed(*dir / final_name)) {
        return std::unexpected(Code::Exists);
    }
    // Keeps the first name as the base for numbering, so repeated collisions on "Plan.md" give
    // "Plan (1).md" and then "Plan (2).md", not "Plan (1) (1).md".
    const std::string wanted = final_name;
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        const int err = create_one(*dir / final_name, kind);
        if (err == 0) {
            return rel_of(folder, final_name);
        }
        if (err != EEXIST) {
            return std::unexpected(Code::NotFound);
        }
        // Another entry took the name since the test: take the next free one.
        final_name = next_free(*dir, wanted, attempt + 1);
    }
    return std::unexpected(Code::NotFound);
}

auto rename_entry(const fs::path& root, std::string_view path, std::string_view name)
    -> std::expected<std::string, Code>
{
    auto entry = own_entry(root, path);
    if (!entry) {
        return std::unexpected(from(entry.error()));
    }
    auto checked = vault::check_workspace_name(name);
    if (!checked) {
        return std::unexpected(name_code(checked.error()));
    }
    std::string new_name = std::move(*checked);
    struct stat own { };
    if (::lstat(entry->c_str(), &own) != 0) {
        return std::unexpected(Code::NotFound);
    }
    const std::string old_name = entry->filename().native();
    if (!S_ISDIR(own.st_mode)) {
        // A file keeps its extension when the new name has none: "a.png" renamed to "b" becomes
        // "b.png", while "b.jpg" is taken as given. Folders are exempt because a dot in their
        // names carries no type.
        const auto old_ext = detail::extension(old_name);
        if (old_ext && !detail::extension(new_name)) {
            new_name += "." + base::lossy_utf8(*old_ext);
        }
    }
    // The answer is built from the path as the caller wrote it, not from the resolved one, so it
    // stays relative to the root. "notes\a.md" gives the parent "notes"; an entry at the top gives
    // an empty parent.
    std::string parent = base::lossy_utf8(trim_slashes(path));
    for (char& c : parent) {
        if (c == '\\') {
            c = '/';
        }
    }
    const auto slash = parent.rfind('/');
    parent = slash == std::string::npos ? std::string() : parent.substr(0, slash);
    std::string rel = rel_of(parent, new_name);
    // Tested on the finished path, so that a rename cannot turn an ordinary entry into part of the
    // conversations area.
    if (in_conversations(rel)) {
        return std::unexpected(Code::Conversations);
    }
    const fs::path target = entry->parent_path() / new_name;
    bool same = false;
    if (exists_followed(target)) {
        const auto a = canonical_of(*entry);
        const auto b = canonical_of(target);
        // Equal canonical paths mean the new name leads back to the same entry, as when it is
        // renamed to its present name; that is allowed, any other occupant is not.
        same = (a && b) ? *a == *b : (!a && !b);
        if (!same) {
            return std::unexpected(Code::Exists);
        }
    }
    if (const auto c = rename_noreplace(*entry, target, same)) {
        return std::unexpected(*c);
    }
    return rel;
}

auto move_entry(const fs::path& root, std::string_view path, std::string_view dir) -> std::expected<std::string, Code>
{
    auto entry = own_entry(root, path);
    if (!entry) {
        return std::unexpected(from(entry.error()));
    }
    if (in_conversations(dir)) {
        return std::unexpected(Code::Conversations);
    }
    auto dest = resolve(root, dir);
    if (!dest) {
        return std::unexpected(from(dest.error()));
    }
    std::error_code ec;
    if (!fs::is_directory(*dest, ec)) {
        return std::unexpected(Code::NotFound);
    }
    const auto entry_canonical = canonical_of(*entry);
    if (entry_canonical) {
        // Refuses to move a folder into itself or below. For the entry /w/a, the destination
        // /w/a/b gives "b" and /w/a gives ".", both refused; /w/ab gives "../ab" and passes, which
        // a plain prefix comparison would get wrong.
        const fs::path rel = dest->lexically_relative(*entry_canonical);
        if (!rel.empty() && *rel.begin() != "..") {
            return std::unexpected(Code::Invalid);
        }
    }
    const std::string raw_name = entry->filename().native();
    if (raw_name.empty() || raw_name == "." || raw_name == "..") {
        return std::unexpected(Code::NotFound);
    }
    // The answer carries readable text, but the target below is built from the raw bytes, so a
    // name that is not UTF-8 survives the move unchanged.
    const std::string name = base::lossy_utf8(raw_name);
    std::string rel = rel_of(trim_slashes(dir), name);
    if (in_conversations(rel)) {
        return std::unexpected(Code::Conversations);
    }
    const fs::path target = *dest / raw_name;
    if (!exists_followed(target)) {
        if (const auto c = rename_noreplace(*entry, target, false)) {
            return std::unexpected(*c);
        }
        return rel;
    }
    const auto there = canonical_of(target);
    // The entry already lies in the destination folder: nothing is moved and its path is returned
    // as success.
    if (entry_canonical && there && *entry_canonical == *there) {
        return std::string(trim_slashes(path));
    }
    return std::unexpected(Code::Exists);
}

auto delete_entry(const fs::path& root, std::string_view path, os::Trash& trash) -> std::expected<std::string, Code>
{
    auto entry = own_entry(root, path);
    if (!entry) {
        return std::unexpected(from(entry.error()));
    }
    struct stat own { };
    // lstat looks at the link itself, so a link whose target is gone can still be deleted.
    if (::lstat(entry->c_str(), &own) != 0) {
        return std::unexpected(Code::NotFound);
    }
    auto result = trash.move_to_trash(*entry);
    switch (result.outcome) {
    case os::TrashOutcome::Moved:
        return std::string("trash");
    // A trash that exists but fails does not lead to permanent deletion; the entry stays and the
    // user gets an error.
    case os::TrashOutcome::Failed: {
        const std::string line = fmt::format("[workspace] could not move {} to the trash: {}\n", path, result.message);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return std::unexpected(Code::TrashFailed);
    }
    case os::TrashOutcome::NoTrash:
        break;
    }
    // Only the NoTrash outcome gets here. The path is resolved and examined again because the
    // entry may have changed during the trash attempt, and what follows cannot be undone.
    auto again = own_entry(root, path);
    if (!again || ::lstat(again->c_str(), &own) != 0) {
        return std::unexpected(Code::NotFound);
    }
    std::error_code ec;
    // The type comes from lstat, so a link to a folder is not a directory here: the link is
    // removed and the folder behind it stays.
    if (S_ISDIR(own.st_mode)) {
        fs::remove_all(*again, ec);
        if (ec) {
            return std::unexpected(Code::NotFound);
        }
    } else if (::unlink(again->c_str()) != 0 && ::rmdir(again->c_str()) != 0) {
        return std::unexpected(Code::NotFound);
    }
    return std::string("permanent");
}

// Errors are plain text, not a Code, because the opener's own error is passed through in the same
// result.
auto reveal_entry(const fs::path& base, std::string_view path, os::Opener& opener) -> std::expected<void, std::string>
{
    auto item = resolve(base, path);
    if (!item) {
        return std::unexpected(std::string(code(item.error())));
    }
    return opener.reveal(*item);
}

}
