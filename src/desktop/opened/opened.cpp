/*
 * Keeps files handed in from outside until the interface asks for them, then lets it refer to them
 * by key. `hand_over` queues a canonical path; `take` empties the queue, records a key for each
 * path and names the workspace that holds it, if one does. Only after that can `locate` turn a key
 * into folder and file name, which `open_opened_folder` uses to open the folder. Queue and keys
 * have separate mutexes.
 */
#include "desktop/opened/opened.hpp"

#include <algorithm>

#include <sys/stat.h>

#include "base/paths.hpp"
#include "base/text.hpp"

namespace app_lib::desktop::opened {
namespace fs = std::filesystem;

std::string plain(const fs::path& path)
{
    std::string text = base::lossy_utf8(path.native());
    // The longer prefix is tested first because the shorter one matches it too. "\\?\UNC\srv\x"
    // becomes "//srv/x", and "\\?\C:\a" becomes "C:/a".
    if (text.starts_with("\\\\?\\UNC\\")) {
        text = "\\\\" + text.substr(8);
    } else if (text.starts_with("\\\\?\\")) {
        text = text.substr(4);
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Only `root` is resolved here; `path` must already be canonical, as `hand_over` makes it, or
// links would defeat the comparison. A root that cannot be resolved gives none.
std::optional<std::string> inside(const fs::path& root, const fs::path& path)
{
    std::error_code ec;
    const auto canonical_root = fs::canonical(root, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto outer = base::path_parts(canonical_root.native());
    const auto parts = base::path_parts(path.native());
    // Whole parts are compared, so "/work/ab/x.md" is not inside "/work/a". The root itself gives
    // none, as nothing would be left for the relative path.
    if (parts.size() <= outer.size() || !std::equal(outer.begin(), outer.end(), parts.begin())) {
        return std::nullopt;
    }
    std::string rel;
    for (auto p = parts.begin() + static_cast<std::ptrdiff_t>(outer.size()); p != parts.end(); ++p) {
        if (!rel.empty()) {
            rel += '/';
        }
        rel += base::lossy_utf8(*p);
    }
    return rel;
}

bool Opened::hand_over(const fs::path& path)
{
    std::error_code ec;
    // Resolves links and fails for a path that does not exist, so the queue holds only absolute,
    // resolved paths.
    auto canonical = fs::canonical(path, ec);
    if (ec) {
        return false;
    }
    struct stat st { };
    // Folders, devices and pipes are turned away; only regular files are queued.
    if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(std::move(canonical));
    return true;
}

framework::Json Opened::take(const std::vector<std::string>& known)
{
    std::vector<fs::path> queued;
    {
        // The lock covers just the swap, so `hand_over` need not wait while `inside` goes to the
        // disk.
        std::lock_guard lock(m_queue_mutex);
        queued = std::exchange(m_queue, {});
    }
    framework::Json out = framework::Json::array();
    std::lock_guard lock(m_keys_mutex);
    for (const auto& path : queued) {
        auto key = "ext:" + plain(path);
        // A file handed in again keeps its existing entry but still gets a request of its own in
        // the answer.
        m_keys.try_emplace(key, path);
        framework::Json request = framework::Json::object();
        request["key"] = key;
        for (const auto& workspace : known) {
            // The first match in the order of `known` wins, also when workspaces are nested.
            // Without a match the request carries only its key.
            if (auto rel = inside(workspace, path)) {
                request["workspace"] = workspace;
                request["rel"] = *rel;
                break;
            }
        }
        out.push_back(std::move(request));
    }
    return out;
}

std::optional<fs::path> Opened::path_of(std::string_view key) const
{
    std::lock_guard lock(m_keys_mutex);
    const auto it = m_keys.find(std::string(key));
    if (it == m_keys.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::pair<fs::path, std::string>> Opened::locate(std::string_view key) const
{
    auto path = path_of(key);
    if (!path || !path->has_filename() || !path->has_parent_path()) {
        return std::nullopt;
    }
    auto name = path->filename().string();
    // The name goes into a JSON answer, which must be UTF-8.
    if (!base::is_utf8(name)) {
        return std::nullopt;
    }
    return std::pair {path->parent_path(), std::move(name)};
}

LocateOutside Opened::locator() const
{
    // Captures `this`, so the returned function must not outlive this `Opened`.
    return [this](const fs::path& absolute) { return locate("ext:" + absolute.string()); };
}

framework::Json take_opened_files(vault::VaultState& vault, Opened& opened)
{
    std::vector<std::string> known;
    {
        // Released before `take`, whose disk access would otherwise hold up other users of the
        // vault.
        auto lock = vault.lock();
        known = vault::known_workspaces(*lock);
    }
    return opened.take(known);
}

auto open_opened_folder(vault::VaultState& vault, Opened& opened, std::string_view key)
    -> std::expected<framework::Json, std::string>
{
    // A key that `take` has not recorded ends here, before the vault is locked or changed.
    const auto located = opened.locate(key);
    if (!located) {
        return std::unexpected("notOpened");
    }
    nlohmann::ordered_json status;
    {
        auto lock = vault.lock();
        auto opened_dir = vault::open_dir(*lock, located->first);
        if (!opened_dir) {
            return std::unexpected(opened_dir.error());
        }
        status = std::move(*opened_dir);
    }
    framework::Json out = framework::Json::object();
    out["status"] = std::move(status);
    // The folder opened is the file's direct parent, so the bare file name is its relative path.
    out["rel"] = located->second;
    return out;
}

}
