/*
 * Lists workspace content in three ways: one sorted folder, a flat list of files, and the paths of
 * notes. `list_folder` reads a single folder and sorts it before cutting it to size. `list_files`
 * and `walk_notes` share `walk_files`, which queues folders breadth first and hands each visible
 * file to a callback that can end the walk. Relative paths are built with `/` on the way down, and
 * a limit on folders read bounds the walk even where few files match.
 */
#include "desktop/workspace/listing.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "base/text.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/walk.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;
using framework::Json;

Json to_json(const Entry& entry)
{
    Json out = Json::object();
    out["name"] = entry.name;
    out["path"] = entry.path;
    out["isDir"] = entry.is_dir;
    out["modified"] = entry.modified;
    return out;
}

Json to_json(const FileList& list)
{
    Json files = Json::array();
    for (const auto& e : list.files) {
        files.push_back(to_json(e));
    }
    Json out = Json::object();
    out["files"] = std::move(files);
    out["truncated"] = list.truncated;
    return out;
}

namespace {

std::string join(std::string_view parent, std::string_view name)
{
    // No separator at the top level, so workspace paths never start with a slash: `a.md`, then
    // `docs/a.md`.
    if (parent.empty()) {
        return std::string(name);
    }
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent).append("/").append(name);
    return out;
}

std::string lower_name(std::string_view name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return base::lower(name);
        }
    }
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Breadth-first walk over real folders: fn(relative path, name, absolute folder) per
// visible regular file; fn answers false to stop. Answers false when the budget of folders
// read ran out.
template <class F> bool walk_files(const fs::path& base, std::size_t budget, F&& fn)
{
    std::deque<std::pair<fs::path, std::string>> queue;
    queue.emplace_back(base, std::string());
    std::size_t read = 0;
    bool stopped = false;
    while (!queue.empty() && !stopped) {
        // Tested while a folder is still waiting, so a tree with exactly `budget` folders counts
        // as complete. With a budget of 2 and three folders, the third stays unread and the answer
        // is false.
        if (read >= budget) {
            return false;
        }
        auto [folder, rel] = std::move(queue.front());
        queue.pop_front();
        ++read;
        // The result is ignored: a folder that cannot be read adds nothing and the walk goes on,
        // though it has used up budget.
        detail::read_folder(folder, [&](std::string_view name, detail::Type type) {
            if (!detail::visible(name)) {
                return true;
            }
            if (type == detail::Type::File) {
                if (!fn(join(rel, name), name, folder)) {
                    stopped = true;
                    return false;
                }
            } else if (type == detail::Type::Folder) {
                queue.emplace_back(folder / std::string(name), join(rel, name));
            }
            return true;
        });
    }
    // Also reached when `fn` stopped the walk; a caller that must tell the two apart keeps its own
    // flag, as `list_files` does.
    return true;
}

}

auto list_folder(const fs::path& root, std::string_view dir, bool by_time, std::size_t cap)
    -> std::expected<Listing, Code>
{
    auto folder = resolve(root, dir);
    if (!folder) {
        return std::unexpected(from(folder.error()));
    }
    // Keeps the lower-cased name beside the entry, so it is computed once per entry and not in
    // each comparison.
    struct Keyed {
        Entry entry;
        std::string key;
    };
    std::vector<Keyed> all;
    const bool ok = detail::read_folder(*folder, [&](std::string_view name, detail::Type type) {
        if (!detail::visible(name)) {
            return true;
        }
        const fs::path abs = *folder / std::string(name);
        all.push_back({Entry {std::string(name), rel_of(dir, name), type == detail::Type::Folder, modified_ms(abs)},
            lower_name(name)});
        return true;
    });
    if (!ok) {
        return std::unexpected(Code::NotFound);
    }
    // Equal keys, such as `A.md` and `a.md`, keep the order in which the folder was read. Times
    // are compared only between two folders or two files, since the kind is settled first.
    std::stable_sort(all.begin(), all.end(), [by_time](const Keyed& a, const Keyed& b) {
        if (a.entry.is_dir != b.entry.is_dir) {
            return a.entry.is_dir;
        }
        if (by_time && a.entry.modified != b.entry.modified) {
            return a.entry.modified > b.entry.modified;
        }
        return a.key < b.key; // std::string compares as unsigned bytes via char_traits
    });
    Listing out;
    // Cut only after sorting, so the entries kept are the first in sort order: 5,200 entries with
    // a cap of 5,000 leave 200 in `more`.
    const std::size_t kept = std::min(cap, all.size());
    out.more = all.size() - kept;
    out.entries.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        out.entries.push_back(std::move(all[k].entry));
    }
    return out;
}

auto list_files(const fs::path& root, std::optional<std::uint64_t> limit, std::optional<std::string_view> dir)
    -> std::expected<FileList, Code>
{
    const std::uint64_t max = limit ? std::min(*limit, kFileListMax) : kFileListDefault;
    std::string_view trimmed = dir.value_or("");
    // Trailing slashes go so that the prefix ends in exactly one: `docs//` becomes `docs/`, and
    // `/` alone means the whole workspace.
    while (trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    fs::path base = root;
    std::string prefix;
    if (!trimmed.empty()) {
        auto folder = resolve(root, trimmed);
        if (!folder) {
            return std::unexpected(from(folder.error()));
        }
        std::error_code ec;
        if (!fs::is_directory(*folder, ec)) {
            return std::unexpected(Code::NotFolder);
        }
        base = *folder;
        prefix = std::string(trimmed) + "/";
    }
    FileList out;
    bool full = false;
    const bool complete =
        walk_files(base, kFileWalkFolders, [&](std::string rel, std::string_view name, const fs::path& folder) {
            // Checked before adding, so the list is marked full only when a further file turns up.
            // With a maximum of 3, three files are complete and a fourth sets `truncated`.
            if (out.files.size() >= max) {
                full = true;
                return false;
            }
            out.files.push_back(
                Entry {std::string(name), prefix + rel, false, modified_ms(folder / std::string(name))});
            return true;
        });
    out.truncated = full || !complete;
    return out;
}

auto walk_notes(const fs::path& root, std::size_t limit, std::optional<std::string_view> name, bool files)
    -> std::expected<std::vector<std::string>, Code>
{
    // Stops at the first entry; it only asks whether the root can be read, which `walk_files` does
    // not report.
    if (!detail::read_folder(root, [](std::string_view, detail::Type) { return false; })) {
        return std::unexpected(Code::NotFound);
    }
    std::vector<std::string> out;
    // Handled here because the callback compares the count after adding, so a limit of 0 would
    // still return one path.
    if (limit == 0) {
        return out;
    }
    (void)walk_files(root, kNoteWalkFolders, [&](std::string rel, std::string_view file, const fs::path&) {
        std::string_view stem = file;
        // The ending is compared in lower case, so `Plan.MD` is a note with the stem `Plan`.
        const bool note = file.size() >= 3 && lower_name(file.substr(file.size() - 3)) == ".md";
        if (note) {
            stem = file.substr(0, file.size() - 3);
        } else if (!files) {
            return true;
        }
        // Files that are not notes keep their extension in `stem`: the name `plan` finds `Plan.md`
        // but not `plan.pdf`, which needs `plan.pdf` as the name.
        if (name && base::lower(stem) != *name) {
            return true;
        }
        out.push_back(std::move(rel));
        return out.size() < limit;
    });
    return out;
}

}
