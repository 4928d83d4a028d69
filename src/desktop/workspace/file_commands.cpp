/*
 * Answers the page's file commands by resolving a root or path, calling one module function and
 * turning its result into JSON, bytes or an error text. Commands on entries inside the workspace
 * go through `with_root`; reads and writes that may target an outside file go through `place`,
 * whose pair is handed on to the reader or writer. Results then pass through `json_of`, `text_of`
 * or `done`, which send a `Code` through `fail`. The two reveal commands skip that last step,
 * since their errors are already text.
 */
#include "desktop/workspace/file_commands.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "desktop/workspace/entries.hpp"
#include "desktop/workspace/errors.hpp"
#include "desktop/workspace/finder.hpp"
#include "desktop/workspace/listing.hpp"
#include "desktop/workspace/read.hpp"
#include "desktop/workspace/search.hpp"
#include "desktop/workspace/write.hpp"
#include "framework/assets.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;
using framework::Json;

namespace {

// Returns a bare `unexpected` rather than an `Answer`, so the same call converts to both `Answer`
// and `RawAnswer`.
std::unexpected<std::string> fail(Code c)
{
    return std::unexpected(std::string(text(c)));
}

// `convert` runs only on success and receives the value by move, so large listings and file texts
// are not copied on the way to JSON.
template <class T, class F> Answer json_of(std::expected<T, Code> result, F&& convert)
{
    if (!result) {
        return fail(result.error());
    }
    return convert(std::move(*result));
}

Json entries_json(const std::vector<Entry>& entries)
{
    Json out = Json::array();
    for (const auto& e : entries) {
        out.push_back(to_json(e));
    }
    return out;
}

// Runs `fn` only when a workspace root is available; otherwise the path error becomes the answer
// and no file work starts. What `fn` returns must convert to `Answer`.
Answer with_root(vault::VaultState& vault, auto&& fn)
{
    auto root = workspace_root(vault);
    if (!root) {
        return fail(from(root.error()));
    }
    return fn(*root);
}

// Shared body of the three binary readers; `kind` is the only thing that differs between them.
RawAnswer read_kind(vault::VaultState& vault, const LocateOutside& locate, const std::string& path, BinaryKind kind)
{
    auto placed = place(vault, locate, path);
    if (!placed) {
        return fail(from(placed.error()));
    }
    auto bytes = read_binary(placed->first, placed->second, kind);
    if (!bytes) {
        return fail(bytes.error());
    }
    // The two `expected` types have different error types, so the bytes are moved out and wrapped
    // anew instead of returning `bytes` itself.
    return std::move(*bytes);
}

// Success carries no value, so the page gets JSON null.
Answer done(std::expected<void, Code> result)
{
    if (!result) {
        return fail(result.error());
    }
    return Json(nullptr);
}

Answer text_of(std::expected<std::string, Code> result)
{
    return json_of(std::move(result), [](std::string s) { return Json(std::move(s)); });
}

// The "x-path" header: percent-decoded when every byte is visible ASCII or a tab, else empty.
std::string header_target(const framework::IpcRequest& request)
{
    const auto it = request.headers.find("x-path");
    if (it == request.headers.end()) {
        return {};
    }
    // One byte outside the range empties the whole target, not just that character. A name with
    // "é" must therefore arrive as "%C3%A9"; the raw bytes 0xC3 0xA9 are refused.
    for (const char c : it->second) {
        const auto b = static_cast<unsigned char>(c);
        if (!(b == '\t' || (b >= 32 && b <= 126))) {
            return {};
        }
    }
    return framework::percent_decode_lossy(it->second);
}

}

Answer list_workspace(vault::VaultState& vault, const std::string& dir)
{
    return with_root(vault, [&](const fs::path& root) {
        // `SIZE_MAX` lifts the cap in practice, so this command answers a bare array and drops
        // `more`. `list_tree_folder` calls the same function with a real cap and passes the flag
        // on.
        return json_of(list_folder(root, dir, false, SIZE_MAX), [](Listing l) { return entries_json(l.entries); });
    });
}

Answer list_tree_folder(vault::VaultState& vault, const std::string& dir, std::optional<bool> by_time)
{
    return with_root(vault, [&](const fs::path& root) {
        return json_of(list_folder(root, dir, by_time.value_or(false), kTreeFolderCap), [](Listing l) {
            Json out = Json::object();
            out["entries"] = entries_json(l.entries);
            out["more"] = l.more;
            return out;
        });
    });
}

Answer list_workspace_files(
    vault::VaultState& vault, std::optional<std::uint64_t> limit, const std::optional<std::string>& dir)
{
    return with_root(vault, [&](const fs::path& root) {
        // Keeps an absent `dir` distinct from an empty one. The view borrows from `dir`, which
        // outlives the synchronous call below.
        std::optional<std::string_view> d;
        if (dir) {
            d = *dir;
        }
        return json_of(list_files(root, limit, d), [](FileList l) { return to_json(l); });
    });
}

Answer list_workspace_notes(vault::VaultState& vault, std::optional<bool> files)
{
    return with_root(vault, [&](const fs::path& root) {
        // `nullopt` means no name to match: the same walk serves `find_workspace_notes`, which
        // passes a name and its own limit.
        return json_of(walk_notes(root, kNoteListLimit, std::nullopt, files.value_or(false)),
            [](std::vector<std::string> v) { return Json(std::move(v)); });
    });
}

Answer find_workspace_notes(vault::VaultState& vault, const std::string& name, std::optional<bool> files)
{
    return with_root(vault, [&](const fs::path& root) {
        // Lowered once before the walk, because `walk_notes` is handed the name already in lower
        // case.
        const std::string lowered = base::lower(name);
        return json_of(walk_notes(root, kNoteSearchLimit, lowered, files.value_or(false)),
            [](std::vector<std::string> v) { return Json(std::move(v)); });
    });
}

Answer read_workspace_file(vault::VaultState& vault, const LocateOutside& locate, const std::string& path)
{
    auto placed = place(vault, locate, path);
    if (!placed) {
        return fail(from(placed.error()));
    }
    return text_of(read_text(placed->first, placed->second));
}

RawAnswer read_workspace_document(vault::VaultState& vault, const LocateOutside& locate, const std::string& path)
{
    return read_kind(vault, locate, path, BinaryKind::Document);
}

RawAnswer read_workspace_pdf(vault::VaultState& vault, const LocateOutside& locate, const std::string& path)
{
    return read_kind(vault, locate, path, BinaryKind::Pdf);
}

RawAnswer read_workspace_image(vault::VaultState& vault, const LocateOutside& locate, const std::string& path)
{
    return read_kind(vault, locate, path, BinaryKind::Image);
}

Answer workspace_file_stamp(vault::VaultState& vault, const LocateOutside& locate, const std::string& path)
{
    auto placed = place(vault, locate, path);
    if (!placed) {
        return fail(from(placed.error()));
    }
    return json_of(file_stamp(placed->first, placed->second), [](FileStamp s) { return to_json(s); });
}

Json workspace_image_limit()
{
    return Json(kImageLimit);
}

Answer write_workspace_text(vault::VaultState& vault, const LocateOutside& locate, const std::string& path,
    const std::string& content, std::optional<bool> recreate)
{
    auto placed = place(vault, locate, path);
    if (!placed) {
        return fail(from(placed.error()));
    }
    // An absent `recreate` counts as false, so the caller has to ask for it explicitly.
    return done(write_file(placed->first, placed->second, content, WriteKind::Text, recreate.value_or(false)));
}

Answer write_workspace_document(
    vault::VaultState& vault, const LocateOutside& locate, const framework::IpcRequest& request)
{
    // Checked before the headers and the path, so a request with a JSON body fails as "invalid"
    // whatever its target.
    if (!request.is_raw()) {
        return fail(Code::Invalid);
    }
    const std::string target = header_target(request);
    // Only the presence of the header counts; its value is not read, so "x-recreate: 0" also turns
    // it on.
    const bool recreate = request.headers.contains("x-recreate");
    auto placed = place(vault, locate, target);
    if (!placed) {
        return fail(from(placed.error()));
    }
    // A view over the request's own buffer, which avoids copying the document. It holds only while
    // `request` lives, which covers the synchronous write.
    const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    return done(write_file(placed->first, placed->second, body, WriteKind::Document, recreate));
}

Answer create_workspace_note(vault::VaultState& vault, const std::string& dir, const std::string& name)
{
    return with_root(
        vault, [&](const fs::path& root) { return text_of(create_entry(root, dir, name, EntryKind::Note)); });
}

Answer create_workspace_drawing(vault::VaultState& vault, const std::string& dir, const std::string& name)
{
    return with_root(
        vault, [&](const fs::path& root) { return text_of(create_entry(root, dir, name, EntryKind::Drawing)); });
}

Answer create_workspace_folder(vault::VaultState& vault, const std::string& dir, const std::string& name)
{
    return with_root(
        vault, [&](const fs::path& root) { return text_of(create_entry(root, dir, name, EntryKind::Folder)); });
}

Answer rename_workspace_entry(vault::VaultState& vault, const std::string& path, const std::string& name)
{
    return with_root(vault, [&](const fs::path& root) { return text_of(rename_entry(root, path, name)); });
}

Answer move_workspace_entry(vault::VaultState& vault, const std::string& path, const std::string& dir)
{
    return with_root(vault, [&](const fs::path& root) { return text_of(move_entry(root, path, dir)); });
}

Answer delete_workspace_entry(vault::VaultState& vault, os::Trash& trash, const std::string& path)
{
    // The text on success tells the page which way the entry went: "trash" or "permanent".
    return with_root(vault, [&](const fs::path& root) { return text_of(delete_entry(root, path, trash)); });
}

Answer reveal_workspace_entry(vault::VaultState& vault, os::Opener& opener, const std::string& path)
{
    // The return type is spelled out because the branches return an `unexpected` and a `Json`,
    // from which the lambda could not deduce a single type.
    return with_root(vault, [&](const fs::path& root) -> Answer {
        auto shown = reveal_entry(root, path, opener);
        if (!shown) {
            // `reveal_entry` already gives text, possibly the opener's own message, so it goes out
            // unchanged instead of through `fail`.
            return std::unexpected(std::move(shown.error()));
        }
        return Json(nullptr);
    });
}

// Works from the configured wiki root instead of the workspace root, so it does not go through
// `with_root`.
Answer reveal_wiki_entry(vault::VaultState& vault, os::Opener& opener, const std::string& path)
{
    fs::path wiki;
    {
        // The path is copied out and the lock released at the end of this block, before
        // `reveal_entry` calls the opener; holding it longer would make other users of the vault
        // wait for that call.
        auto lock = vault.lock();
        wiki = lock->config.wiki_root;
    }
    auto shown = reveal_entry(wiki, path, opener);
    if (!shown) {
        return std::unexpected(std::move(shown.error()));
    }
    return Json(nullptr);
}

Answer search_workspace(
    vault::VaultState& vault, const std::vector<std::string>& terms, std::optional<std::uint64_t> limit)
{
    // Taken before the root is looked up, so time spent waiting there counts against the search.
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
    return with_root(vault,
        [&](const fs::path& root) { return to_json(workspace::search_workspace(root, terms, limit, deadline)); });
}

Answer find_workspace_files(vault::VaultState& vault, const std::string& window, const std::vector<std::string>& forms,
    std::optional<std::uint64_t> limit)
{
    // The result goes straight to JSON with no error to unwrap, so a failed root lookup is the
    // only error this handler itself returns.
    return with_root(vault,
        [&](const fs::path& root) { return to_json(workspace::find_workspace_files(root, window, forms, limit)); });
}

}
