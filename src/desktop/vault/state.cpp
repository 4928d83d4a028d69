/*
 * Changes the vault's settings and derives from them what the interface shows. Opening a workspace
 * runs through open_dir: the folder is checked, put at the head of the recent list, saved through
 * VaultData::save and answered as a status. The other free functions change no settings; they
 * derive names and folders from paths, list workspaces and vet a new name. Nothing here takes the
 * lock, so a caller sharing the data holds it across the whole call.
 */
#include "desktop/vault/state.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "desktop/vault/folders.hpp"

namespace app_lib::desktop::vault {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

VaultState::VaultState(fs::path config_path, VaultConfig config)
    : m_data {std::move(config_path), std::move(config), std::nullopt, std::nullopt, std::nullopt}
{ }

auto VaultData::save() const -> std::expected<void, std::string>
{
    if (auto r = write_config(config_path, config); !r) {
        return std::unexpected(r.error().display());
    }
    return {};
}

// Strips trailing "/" and "/." step by step, then takes what follows the last slash: "/a/b/./"
// shrinks to "/a/b/." and then "/a/b", which gives "b". A last part of ".." names no folder by
// itself, so the whole path is answered.
std::string folder_name(const fs::path& path)
{
    std::string s = path.native();
    while (s.size() > 1 && (s.ends_with('/') || s.ends_with("/."))) {
        s.resize(s.size() - (s.ends_with('/') ? 1 : 2));
    }
    const auto slash = s.rfind('/');
    const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        return as_text(path);
    }
    return base::lossy_utf8(last);
}

fs::path vault_folder(const fs::path& wiki_root)
{
    return has_parent(wiki_root) ? wiki_root.parent_path() : wiki_root;
}

fs::path archive_folder(const fs::path& wiki_root)
{
    return vault_folder(wiki_root) / "Varzo Archive";
}

ordered_json VaultData::status() const
{
    ordered_json j = ordered_json::object();
    j["folder"] = as_text(vault_folder(config.wiki_root));
    j["wikiRoot"] = config.wiki_root;
    j["sourcesRoot"] = config.sources_root;
    if (config.workspace) {
        const std::string path = config.resolve(*config.workspace);
        j["workspace"] = folder_name(path);
        j["workspacePath"] = path;
    } else {
        j["workspace"] = nullptr;
        j["workspacePath"] = nullptr;
    }
    return j;
}

std::vector<std::string> known_workspaces(const VaultData& vault)
{
    std::vector<std::string> out;
    auto take = [&](const std::string& stored) {
        const std::string path = vault.config.resolve(stored);
        // Compared after resolving, so two stored forms of one folder are listed once, at the
        // place of the first.
        if (std::none_of(out.begin(), out.end(), [&](const std::string& t) { return same_path(t, path); })) {
            out.push_back(path);
        }
    };
    if (vault.config.workspace) {
        take(*vault.config.workspace);
    }
    for (const auto& entry : vault.config.recent) {
        take(entry);
    }
    return out;
}

auto open_dir(VaultData& vault, const fs::path& folder) -> std::expected<ordered_json, std::string>
{
    // Checked before anything changes, so a refused folder leaves the settings and their file as
    // they were.
    if (auto problem = workspace_problem(folder, vault.config.wiki_root)) {
        return std::unexpected(std::string(code(*problem)));
    }
    const std::string text = as_text(folder);
    auto& recent = vault.config.recent;
    // Dropping equal entries before the insert moves a reopened folder to the front: with A, B, C
    // stored, opening B gives B, A, C. The resize below cuts from the oldest end.
    std::erase_if(recent, [&](const std::string& e) { return same_path(e, text); });
    recent.insert(recent.begin(), text);
    if (recent.size() > kRecentLimit) {
        recent.resize(kRecentLimit);
    }
    vault.config.workspace = text;
    if (auto saved = vault.save(); !saved) {
        return std::unexpected(saved.error());
    }
    return vault.status();
}

namespace {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string to_utf8(std::u32string_view text)
{
    std::string out;
    for (const char32_t cp : text) {
        base::append_utf8(cp, out);
    }
    return out;
}

}

auto check_workspace_name(std::string_view name) -> std::expected<std::string, std::string>
{
    // Code points, not bytes, count towards the limit of 100: a name of 100 "é" passes although it
    // takes 200 bytes.
    const std::u32string all = base::to_u32(base::is_utf8(name) ? std::string(name) : base::lossy_utf8(name));
    std::u32string_view text = all;
    while (!text.empty() && is_white_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_white_space(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::unexpected("empty");
    }
    if (text.size() > 100) {
        return std::unexpected("tooLong");
    }
    constexpr std::u32string_view forbidden = U"\"*/:<>?\\|";
    // Runs on the trimmed text: a tab at either end is already gone, while one inside the name is
    // refused.
    for (const char32_t c : text) {
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || forbidden.find(c) != std::u32string_view::npos) {
            return std::unexpected("invalid");
        }
    }
    // The text is known not to be empty here, so front() and back() are valid.
    if (text.front() == U'.' || text.back() == U'.') {
        return std::unexpected("invalid");
    }
    return to_utf8(text);
}

}
