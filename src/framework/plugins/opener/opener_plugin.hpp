#pragma once
// The opener plug-in.
//   open_url {url}                       -> null; the URL must match the opener scope, else
//                                           "Not allowed to open url <url>"
//   reveal_item_in_dir {path | paths}    -> null; shows existing absolute paths in the file manager
// Opening runs on the runtime's blocking pool.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "framework/authority.hpp"
#include "framework/plugin.hpp"
#include "framework/runtime.hpp"

namespace app_lib::framework::plugins::opener {

// The page script of the opener: a plain primary click (no Meta or Alt) on a link whose target is
// "_blank" (its own or the document's base element's), or a primary click on any link with
// Control or Shift held, is cancelled for http, https, mailto and tel links, and the URL goes to
// `open_url` instead. A click the page has already handled is left alone.
extern const char* const kLinkScript;

// The system's openers. Worker threads.
class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    // Opens a URI with the user's default handler.
    virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
    // Shows the items (absolute paths) selected in the file manager.
    virtual std::expected<void, std::string> show_items(const std::vector<std::string>& paths) = 0;
};

// GIO's default handlers; items are shown through org.freedesktop.FileManager1.ShowItems on the
// session bus, falling back to opening each item's folder.
[[nodiscard]] std::unique_ptr<SystemOpener> make_gio_opener();

class OpenerPlugin final : public Plugin {
public:
    OpenerPlugin(std::shared_ptr<Authority> authority, std::shared_ptr<SystemOpener> system, Runtime& runtime);
    [[nodiscard]] std::string_view name() const override { return "opener"; }
    // UI thread; checks the arguments at once and opens on a worker.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    // Any thread: one command to its answer.
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    std::shared_ptr<Authority> m_authority;
    std::shared_ptr<SystemOpener> m_system;
    Runtime& m_runtime;
};

}
