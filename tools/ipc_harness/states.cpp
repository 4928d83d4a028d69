#include "tools/ipc_harness/states.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/app_dirs.hpp"
#include "desktop/agent/runs.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/dialogs.hpp"
#include "desktop/os/dirs.hpp"
#include "desktop/os/opener.hpp"
#include "desktop/vault/init.hpp"
#include "desktop/vault/state.hpp"
#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/import.hpp"

namespace app_lib::ipc_harness {

namespace {

// The folder chooser without a display: answers the folder named by VARZO_HARNESS_PICK, or
// "cancelled" (none) when it is unset or empty.
class HeadlessFolderDialog final : public desktop::os::FolderDialog {
public:
    auto pick_folder(const std::filesystem::path&)
        -> std::expected<std::optional<std::filesystem::path>, std::string> override
    {
        const char* pick = std::getenv("VARZO_HARNESS_PICK");
        if (!pick || !*pick)
            return std::optional<std::filesystem::path> {};
        return std::optional<std::filesystem::path> {pick};
    }
};

// The file manager without a display: succeeds and shows nothing.
class HeadlessOpener final : public desktop::os::Opener {
public:
    auto reveal(const std::filesystem::path&) -> std::expected<void, std::string> override { return {}; }
    auto open_path(const std::string&) -> std::expected<void, std::string> override { return {}; }
};

}

void register_headless_states(framework::StateRegistry& states)
{
    // VaultState from "desktop.json" in the application data folder of the environment's
    // XDG folders (tests point them at temporary folders), as the setup hook does.
    desktop::vault::InitPlaces places {base::app_data_dir(), desktop::os::documents_dir(), desktop::os::home_dir()};
    if (auto outcome = desktop::vault::init(places))
        states.manage(std::make_shared<desktop::vault::VaultState>(outcome->config_path, outcome->config));
    else
        std::fprintf(stderr, "ipc_harness: vault::init failed: %s\n", outcome.error().c_str());
    states.manage<desktop::os::FolderDialog>(std::make_shared<HeadlessFolderDialog>());
    states.manage<desktop::os::Opener>(std::make_shared<HeadlessOpener>());
    // Agents: no runs, no chat holders, no sign-in, as the setup hook registers it.
    states.manage(std::make_shared<desktop::agent::Agents>());
    // The transfer states start empty, as the setup hook registers them.
    states.manage(std::make_shared<desktop::opened::Opened>());
    states.manage(std::make_shared<desktop::workspace::Drops>());
    states.manage(std::make_shared<desktop::workspace::PendingAttachments>());
    // AppWindows, Relay and Update belong to the running application.
}

}
