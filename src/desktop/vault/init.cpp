/*
 * Brings settings and folders into a usable state at start-up. `init` reads the settings or takes
 * the defaults, settles a pending move, then puts the workspace and the recent list in order,
 * writes the result and creates the roots. The order matters: stored texts can be resolved only
 * once the sources root is final, and the file on disk keeps its pending move until the folders
 * have been dealt with, so that a start cut short is taken up by the next one. `sweep_leftovers`
 * stands apart and changes no settings.
 */
#include "desktop/vault/init.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "desktop/atomic/atomic.hpp"
#include "desktop/vault/folders.hpp"
#include "desktop/vault/log.hpp"
#include "desktop/vault/state.hpp"

namespace app_lib::desktop::vault {
namespace fs = std::filesystem;

namespace {

// Move rule: an absolute text inside the old sources root follows it to the new one.
std::string moved_text(const std::string& text, const VaultRoots& from, const VaultRoots& to)
{
    // Relative texts need no change, as `resolve` joins them to whichever sources root is current.
    // With Sources moved from "/a/S" to "/b/S", "/a/S/Notes" becomes "/b/S/Notes".
    if (!text.starts_with('/') || !base::is_under(text, from.sources_root)) {
        return text;
    }
    const fs::path rest = fs::path(text).lexically_relative(from.sources_root);
    // The text named the root itself; joining "." to the new root would store "/b/S/.".
    if (rest.empty() || rest == ".") {
        return to.sources_root;
    }
    return as_text(fs::path(to.sources_root) / rest);
}

// An unreadable settings file is kept aside before the defaults replace it.
void keep_aside(const fs::path& config_path)
{
    struct stat st { };
    if (::lstat(config_path.c_str(), &st) != 0) {
        return; // missing: nothing to keep
    }
    fs::path aside = config_path;
    aside += ".unreadable";
    // Looks for a free name, because `rename` would replace a file kept earlier: ".unreadable"
    // first, then ".unreadable.1" and so on up to ".unreadable.999".
    for (int n = 1; ::lstat(aside.c_str(), &st) == 0 && n < 1000; ++n) {
        aside = config_path;
        aside += fmt::format(".unreadable.{}", n);
    }
    if (::rename(config_path.c_str(), aside.c_str()) == 0) {
        vault_log()->warn(
            "desktop.json could not be read; it was kept as {} and the default settings are used", as_text(aside));
    } else {
        vault_log()->warn("desktop.json could not be read nor kept aside ({}); the default settings are used",
            base::IoError::os(errno).display());
    }
}

// Fills an empty list from the folders in the sources root, sorted by name without regard to case,
// and puts the open workspace in front, as the list is newest first. A root that cannot be listed
// adds nothing.
void seed_recent(VaultConfig& config)
{
    struct Named {
        std::string key;
        std::string name;
    };
    std::vector<Named> names;
    std::error_code ec;
    fs::directory_iterator it(config.sources_root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // Links are not followed, so a link to a folder is not listed.
        const auto status = it->symlink_status(type_ec);
        if (type_ec || !fs::is_directory(status)) {
            continue;
        }
        const std::string name = it->path().filename().native();
        // A name that is not UTF-8 would leave `as_text` with U+FFFD in it and no longer lead to
        // its folder.
        if (!base::is_utf8(name) || name.starts_with('.')) {
            continue;
        }
        names.push_back({base::lower(name), name});
    }
    std::stable_sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
    for (const auto& n : names) {
        config.recent.push_back(as_text(fs::path(config.sources_root) / n.name));
    }
    if (config.workspace) {
        const std::string ws = *config.workspace;
        // The scan may have found the workspace too. That entry is dropped, even when it differs
        // in case, so that the workspace is listed once.
        std::erase_if(config.recent, [&](const std::string& e) { return same_path(e, ws); });
        config.recent.insert(config.recent.begin(), ws);
    }
    if (config.recent.size() > kRecentLimit) {
        config.recent.resize(kRecentLimit);
    }
}

// Entries are tested by their resolved path, but those that stay keep their stored text and order.
void prune_recent(VaultConfig& config)
{
    std::vector<std::string> missing;
    for (const auto& e : config.recent) {
        if (!is_folder(config.resolve(e))) {
            missing.push_back(e);
        }
    }
    std::erase_if(config.recent,
        [&](const std::string& e) { return std::find(missing.begin(), missing.end(), e) != missing.end(); });
}

}

// The second argument sets the depth: 1 reaches the direct subfolders of the wiki root, while
// `SIZE_MAX` is no practical limit for the workspace.
void sweep_leftovers(const VaultConfig& config, std::chrono::system_clock::time_point before)
{
    (void)atomic::remove_leftovers(config.wiki_root, 1, before);
    if (config.workspace) {
        (void)atomic::remove_leftovers(config.resolve(*config.workspace), SIZE_MAX, before);
    }
}

// On entry `config` already names the new roots, and `pending_move_from` the old ones. Storing the
// settled record is left to the caller.
void finish_pending_move(VaultConfig& config)
{
    if (!config.pending_move_from) {
        return;
    }
    const VaultRoots from = *config.pending_move_from;
    const VaultRoots to = config.roots();
    // Cleared whatever the outcome, so a move that fails is not tried again at the next start.
    config.pending_move_from.reset();

    // After an interrupted move, a root whose source is gone while its target
    // exists has already moved.
    const MovedRoots moved {
        !exists_meta(from.wiki_root) && exists_meta(to.wiki_root),
        !exists_meta(from.sources_root) && exists_meta(to.sources_root),
    };
    enum class Outcome { Moved, Failed, Split } outcome;
    // Say a kill came after the wiki had moved but before Sources did: `moved.wiki` is then true,
    // its filled target is accepted, and `move_dir` finds no source and answers success, which
    // leaves only Sources to move.
    if (relocation_problem(from, to, moved)) {
        outcome = Outcome::Failed;
    } else if (!move_dir(from.wiki_root, to.wiki_root)) {
        outcome = Outcome::Failed;
    } else if (move_dir(from.sources_root, to.sources_root)) {
        outcome = Outcome::Moved;
    } else if (move_dir(to.wiki_root, from.wiki_root)) {
        // Sources did not move, so the wiki was taken back to its old place and the two roots stay
        // together.
        outcome = Outcome::Failed;
    } else {
        outcome = Outcome::Split;
    }

    switch (outcome) {
    case Outcome::Moved:
        if (config.workspace) {
            config.workspace = moved_text(*config.workspace, from, to);
        }
        for (auto& e : config.recent) {
            e = moved_text(e, from, to);
        }
        break;
    // The workspace and recent texts were not rewritten, so they still fit the old sources root
    // that is put back here.
    case Outcome::Failed:
        config.wiki_root = from.wiki_root;
        config.sources_root = from.sources_root;
        vault_log()->error(
            "vault move from {} to {} failed; staying at the old location", debug_form(from), debug_form(to));
        break;
    // Each root is recorded where its folder really is. Sources stayed, so the workspace and
    // recent texts remain right as they are.
    case Outcome::Split: {
        config.wiki_root = to.wiki_root;
        config.sources_root = from.sources_root;
        vault_log()->error(
            "vault move: Sources failed and the wiki could not be moved back; it stays at \"{}\"", to.wiki_root);
        break;
    }
    }
}

auto init(const InitPlaces& places) -> std::expected<InitOutcome, std::string>
{
    if (!places.data) {
        return std::unexpected(places.data.error());
    }
    InitOutcome out;
    out.config_path = *places.data / "desktop.json";

    auto read = read_config(out.config_path);
    if (!read) {
        // Also called when the file is merely missing, where it does nothing.
        keep_aside(out.config_path);
    }
    VaultConfig config = read ? std::move(*read) : default_config({places.documents, places.home, *places.data});

    finish_pending_move(config);

    if (config.workspace) {
        config.workspace = config.resolve(*config.workspace);
    }
    // `config_text` leaves out an empty list, so one that `prune_recent` emptied is seeded again
    // at the next start.
    if (config.recent.empty()) {
        seed_recent(config);
    }
    prune_recent(config);
    // A workspace that is gone or no longer allowed is closed; it does not make start-up fail.
    if (config.workspace && workspace_problem(*config.workspace, config.wiki_root)) {
        config.workspace.reset();
    }

    // Written before the roots are created, so that a failure there cannot leave the file asking
    // for a move that is already done.
    if (auto written = write_config(out.config_path, config); !written) {
        return std::unexpected(written.error().display());
    }

    for (const fs::path& root : {fs::path(config.wiki_root), fs::path(config.sources_root)}) {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) {
            return std::unexpected(base::IoError::from(ec).display());
        }
        out.scope.push_back(root);
    }
    out.scope.push_back(archive_folder(config.wiki_root));
    out.config = std::move(config);
    return out;
}

}
