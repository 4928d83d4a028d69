#pragma once
// Wiki page files: wiki root / tree / (id + ".md"), read, stat'ed and written for
// the interface's repository. The command handlers run on a runtime worker; they hold the
// `VaultState` lock only to copy the wiki root.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/vault/state.hpp"

namespace app_lib::desktop::vault {

struct PageKey {
    std::string tree;
    std::string id;
};

// 1 to 255 bytes, not "." or "..", none of "/", ":", "\" and NUL.
[[nodiscard]] bool plain_id(std::string_view text);
// BOM dropped, lossy UTF-8, CR LF -> LF.
[[nodiscard]] std::string page_text(std::string_view bytes);
[[nodiscard]] std::filesystem::path page_file(const std::filesystem::path& wiki_root, const PageKey& key);

struct PagesArgs {
    std::vector<PageKey> pages; // "pages"
};
struct WritePageArgs {
    std::string tree; // "tree"
    std::string id; // "id"
    std::string text; // "text"
};
struct WritePagesArgs {
    std::vector<WritePageArgs> pages; // "pages" [tree, id] with "texts" in the same order
};
struct RestoreTemp {
    std::string folder;
    std::string name;
};
struct RestoreTempsArgs {
    std::vector<RestoreTemp> temps; // "temps"
};

// Runtime worker. Arrays of the same length and order as the keys.
[[nodiscard]] auto read_wiki_pages(const PagesArgs& args, VaultState& vault)
    -> std::expected<nlohmann::json, std::string>;
[[nodiscard]] auto stat_wiki_pages(const PagesArgs& args, VaultState& vault)
    -> std::expected<nlohmann::json, std::string>;
// null, or "not a page file: tree/id", or "<page file>: <I/O error>".
[[nodiscard]] auto write_wiki_page(const WritePageArgs& args, VaultState& vault)
    -> std::expected<nlohmann::json, std::string>;
// At most 1,000 pages, written with one flush of the file system for all of them: one entry per
// page, each what write_wiki_page answers for it.
[[nodiscard]] auto write_wiki_pages(const WritePagesArgs& args, VaultState& vault)
    -> std::expected<nlohmann::json, std::string>;
[[nodiscard]] auto remove_restore_temps(const RestoreTempsArgs& args, VaultState& vault)
    -> std::expected<nlohmann::json, std::string>;

}
