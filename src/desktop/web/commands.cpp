/*
 * Builds the table that binds each web-tab command name to its handler and to the sources of the
 * handler's arguments. Most rows pass straight to a function of the neighbouring modules; web_save
 * goes through a lambda that turns its result into JSON.
 */
#include "desktop/web/commands.hpp"

#include <string>

#include "desktop/os/opener.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/web/bookmarks.hpp"
#include "desktop/web/downloads.hpp"
#include "desktop/web/save.hpp"
#include "desktop/web/tabs.hpp"
#include "framework/app.hpp"

namespace app_lib::desktop::web {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using vault::VaultState;
    // The entries after the second one follow the handler's parameter order, so a changed
    // signature needs the same change in its row: web_open_file takes the vault before the app,
    // then the window. Several arguments in a row share a type, such as x, y, width and height, so
    // a swap among them would still compile.
    return {
        def("web_bookmark_capture", waits, state<App>("app"), arg<Text>("id")).to(web_bookmark_capture),
        def("web_bookmark_scroll", waits, state<App>("app"), arg<Text>("id"), arg<double>("y"), arg<double>("ratio"),
            arg<Text>("quote"))
            .to(web_bookmark_scroll),
        def("web_close", ui, state<App>("app"), arg<Text>("id")).to(web_close),
        def("web_go", ui, state<App>("app"), arg<Text>("id"), arg<Text>("to")).to(web_go),
        def("web_open", waits, state<App>("app"), window(), arg<Text>("id"), arg<Text>("url"), arg<double>("x"),
            arg<double>("y"), arg<double>("width"), arg<double>("height"), opt<Text>("ask"), opt<Text>("copy"))
            .to(web_open),
        def("web_open_file", waits, state<VaultState>("vault"), state<App>("app"), window(), arg<Text>("id"),
            arg<Text>("path"), arg<double>("x"), arg<double>("y"), arg<double>("width"), arg<double>("height"),
            opt<Text>("ask"), opt<Text>("bookmark"), opt<Text>("copy"))
            .to(web_open_file),
        def("web_place", ui, state<App>("app"), arg<Text>("id"), arg<double>("x"), arg<double>("y"),
            arg<double>("width"), arg<double>("height"), arg<bool>("visible"))
            .to(web_place),
        def("web_reveal_download", ui, state<os::Opener>("opener"), arg<Text>("path")).to(web_reveal_download),
        def("web_save", waits, state<VaultState>("vault"), state<App>("app"), arg<Text>("id"), arg<Text>("title"))
            .to([](VaultState& vault, App& app, const Text& id, const Text& title) -> std::expected<Json, std::string> {
                // web_save answers its own type, so success is converted here while the error text
                // passes through unchanged.
                auto saved = web_save(vault, app, id, title);
                if (!saved)
                    return std::unexpected(saved.error());
                return to_json(*saved);
            }),
    };
}

}
