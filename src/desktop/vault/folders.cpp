/*
 * Decides which folders the vault may use and carries out the folder moves. `workspace_problem`
 * and `relocation_problem` run their checks in a fixed order and answer the first `Problem` found,
 * or none. `move_dir` tries a plain rename and falls back to `copy_dir_all` followed by a clean-up
 * of the source. Nothing is kept between calls; the disk is looked at afresh in each.
 */
#include "desktop/vault/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "desktop/vault/log.hpp"

namespace app_lib::desktop::vault {
namespace fs = std::filesystem;
using base::IoError;

std::string_view code(Problem problem)
{
    switch (problem) {
    case Problem::Missing:
        return "missing";
    case Problem::Drive:
        return "drive";
    case Problem::Wiki:
        return "wiki";
    case Problem::System:
        return "system";
    case Problem::Same:
        return "same";
    case Problem::Nested:
        return "nested";
    case Problem::NotEmpty:
        return "notEmpty";
    }
    // Reached only by a value outside the enum. Leaving out a `default` label lets the compiler
    // warn when a new `Problem` has no text.
    return "unknown";
}

// Trailing separators go, "/" and "\" count as one, and case is dropped, so "/Data/Notes/" and
// "/data/notes" share the key "\data\notes". A lone "/" gives the empty key. The key is for
// comparing and no longer opens the folder.
std::string path_key(std::string_view text)
{
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) {
        text.remove_suffix(1);
    }
    std::string key(text);
    for (char& c : key) {
        if (c == '/') {
            c = '\\';
        }
    }
    return base::lower(key);
}

bool same_path(std::string_view a, std::string_view b)
{
    return path_key(a) == path_key(b);
}

bool has_parent(const fs::path& path)
{
    const auto parts = base::path_parts(path.native());
    return !(parts.empty() || (parts.size() == 1 && parts[0] == "/"));
}

// A path that cannot be resolved, such as one not there yet, is lower-cased as given, so the
// result may still contain links.
std::string real_lower(const fs::path& path)
{
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    return base::lower(as_text(ec ? path : canonical));
}

bool exists_meta(const fs::path& path)
{
    struct stat st { };
    // Any `stat` failure counts as not existing, a link with a missing target included.
    return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const fs::path& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Problem> workspace_problem(const fs::path& folder, const fs::path& wiki_root)
{
    // Comes first because `real_lower` below can resolve links only for a folder that exists.
    if (!is_folder(folder)) {
        return Problem::Missing;
    }
    if (!has_parent(folder)) {
        return Problem::Drive;
    }
    const fs::path f = real_lower(folder);
    const fs::path w = real_lower(wiki_root);
    // Tested both ways: the workspace may lie neither inside the wiki nor around it. As links are
    // resolved on both sides, a link that leads into the wiki is caught too.
    if (base::is_under(f.native(), w.native()) || base::is_under(w.native(), f.native())) {
        return Problem::Wiki;
    }
    // Variables that are not set are skipped, so where the platform has none of them this check
    // refuses nothing.
    for (const char* name : {"SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramData"}) {
        if (const char* value = std::getenv(name)) {
            if (base::is_under(f.native(), real_lower(value))) {
                return Problem::System;
            }
        }
    }
    return std::nullopt;
}

std::optional<Problem> relocation_problem(const VaultRoots& current, const VaultRoots& target, MovedRoots moved)
{
    // The stored texts are compared before the disk is touched, so a move onto itself is answered
    // as `Same` and not as `NotEmpty`.
    if (base::same_parts(current.wiki_root, target.wiki_root) &&
        base::same_parts(current.sources_root, target.sources_root)) {
        return Problem::Same;
    }
    // A folder cannot be renamed into its own subfolder, and a copy into itself would run into its
    // own output.
    if (base::is_under(current.wiki_root, target.wiki_root) || base::is_under(target.wiki_root, current.wiki_root)) {
        return Problem::Nested;
    }
    if (base::is_under(current.sources_root, target.sources_root) ||
        base::is_under(target.sources_root, current.sources_root)) {
        return Problem::Nested;
    }
    if (!moved.wiki && !is_empty_or_missing(target.wiki_root)) {
        return Problem::NotEmpty;
    }
    if (!moved.sources && !is_empty_or_missing(target.sources_root)) {
        return Problem::NotEmpty;
    }
    return std::nullopt;
}

bool is_empty_or_missing(const fs::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // Something that exists but cannot be listed, such as a file or a locked folder, counts as
        // not empty.
        return !exists_meta(folder);
    }
    bool empty = true;
    for (;;) {
        // `readdir` answers null both at the end and on failure; only an `errno` cleared
        // beforehand tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                empty = false; // an entry that cannot be read counts
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// Stops at the first error and leaves what was copied so far; `move_dir` clears such a remainder
// from its staging folder on the next attempt.
auto copy_dir_all(const fs::path& from, const fs::path& to) -> std::expected<void, IoError>
{
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        return std::unexpected(IoError::from(ec));
    }
    fs::directory_iterator it(from, ec);
    if (ec) {
        return std::unexpected(IoError::from(ec));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::unexpected(IoError::from(ec));
        }
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        // Does not follow links: a link to a folder has to reach the link branch, or its target
        // would be copied and a link back to a parent could recurse without end.
        const auto status = it->symlink_status(ec);
        if (ec) {
            return std::unexpected(IoError::from(ec));
        }
        if (fs::is_directory(status)) {
            if (auto r = copy_dir_all(source, target); !r) {
                return r;
            }
            // Set after the contents are in, since a read-only mode would block filling the
            // folder. A failure to carry the mode over is dropped and the copy goes on.
            fs::permissions(target, fs::status(source, ec).permissions(), ec);
            ec.clear();
        } else if (fs::is_symlink(status)) {
            // Links are copied as links, not as copies of their targets.
            const auto content = fs::read_symlink(source, ec);
            if (!ec) {
                fs::create_symlink(content, target, ec);
            }
        } else {
            // A pipe or socket is no regular file, so `copy_file` reports an error and the whole
            // copy stops.
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) {
            return std::unexpected(IoError::from(ec));
        }
    }
    // A failed `increment` turns the iterator into the end value and the loop ends as if complete;
    // this check tells the two apart.
    if (ec) {
        return std::unexpected(IoError::from(ec));
    }
    return {};
}

namespace {

// "/v/Wiki" with ".varzo-moving" gives "/v/.Wiki.varzo-moving". Sharing the parent folder normally
// means sharing the volume, which a `rename` needs.
fs::path beside(const fs::path& path, std::string_view suffix)
{
    return path.parent_path() / ("." + path.filename().native() + std::string(suffix));
}

}

auto move_dir(const fs::path& from, const fs::path& to) -> std::expected<void, IoError>
{
    // A missing source counts as moved, which lets a resumed move pass over a root that already
    // got across.
    if (!exists_meta(from)) {
        return {};
    }
    std::error_code ec;
    if (to.has_parent_path()) {
        fs::create_directories(to.parent_path(), ec);
        if (ec) {
            return std::unexpected(IoError::from(ec));
        }
    }
    // `rmdir` removes only an empty folder, so a target with contents ends the move here and keeps
    // what it holds.
    if (exists_meta(to) && ::rmdir(to.c_str()) != 0) {
        return std::unexpected(IoError::os(errno));
    }
    // Any failure, not just a volume boundary, leads on to the copy.
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    // Across volumes: copy into a hidden folder beside the target, then rename it into place,
    // so that the target appears only once the copy is whole.
    const fs::path staging = beside(to, ".varzo-moving");
    fs::remove_all(staging, ec);
    if (ec) {
        return std::unexpected(IoError::from(ec));
    }
    if (auto r = copy_dir_all(from, staging); !r) {
        return r;
    }
    if (::rename(staging.c_str(), to.c_str()) != 0) {
        return std::unexpected(IoError::os(errno));
    }
    // The copy is complete: the folder has moved, whatever the clean-up does.
    const fs::path aside = beside(from, ".varzo-moved");
    fs::remove_all(aside, ec);
    // The rename clears the old name in one step, so a kill during the slow removal cannot leave
    // half a source there for the next start to take as unmoved. If it fails, the source is
    // removed where it stands.
    const fs::path& doomed = ::rename(from.c_str(), aside.c_str()) == 0 ? aside : from;
    fs::remove_all(doomed, ec);
    if (ec) {
        vault_log()->warn(
            "vault move: {} was copied to {}, but removing the old folder failed ({}); what is left stays at {}",
            as_text(from), as_text(to), IoError::from(ec).display(), as_text(doomed));
    }
    return {};
}

}
