/*
 * Gives each test a temporary folder with a workspace, a sibling folder outside it and a vault
 * configured for that workspace, and builds IPC requests with a raw byte body.
 */
#pragma once
// A workspace folder with a vault state that has it open, for the transfer tests.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "desktop/vault/state.hpp"
#include "framework/ipc.hpp"
#include "support/temp_dir.hpp"

namespace varzo_test {

struct Workspace {
    TempDir dir;
    // Members are initialised in declaration order: root needs dir, and vault needs both.
    // Destruction runs in reverse, so dir outlives the vault.
    std::filesystem::path root = dir / "ws";
    std::filesystem::path outside = dir / "out";
    app_lib::desktop::vault::VaultState vault {dir / "desktop.json", config(root)};

    Workspace()
    {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
    }

    static app_lib::desktop::vault::VaultConfig config(const std::filesystem::path& root)
    {
        app_lib::desktop::vault::VaultConfig c;
        c.wiki_root = (root.parent_path() / "wiki").string();
        c.sources_root = root.parent_path().string();
        c.workspace = root.string();
        return c;
    }
    // Clears just the setting and leaves the folders on disk; the lock ends with this statement.
    void close() { vault.lock()->config.workspace.reset(); }
};

inline app_lib::framework::IpcRequest raw_request(
    std::string_view body, std::map<std::string, std::string> headers = {})
{
    app_lib::framework::IpcRequest r;
    r.content_type = "application/octet-stream";
    r.body.assign(body.begin(), body.end());
    r.headers = std::move(headers);
    return r;
}

}
