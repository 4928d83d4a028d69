#include "desktop/web/commands.hpp"

#include <string>

#include "desktop/vault/vault.hpp"

namespace app_lib::desktop::web {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using vault::VaultState;
    return {
        def("web_bookmark_capture", waits, arg<Text>("id")).todo(),
        def("web_bookmark_scroll", waits, arg<Text>("id"), arg<double>("y"), arg<double>("ratio"), arg<Text>("quote"))
            .todo(),
        def("web_close", ui, arg<Text>("id")).todo(),
        def("web_go", ui, arg<Text>("id"), arg<Text>("to")).todo(),
        def("web_open", waits, window(), arg<Text>("id"), arg<Text>("url"), arg<double>("x"), arg<double>("y"),
            arg<double>("width"), arg<double>("height"), opt<Text>("ask"), opt<Text>("copy"))
            .todo(),
        def("web_open_file", waits, state<VaultState>("vault"), window(), arg<Text>("id"), arg<Text>("path"),
            arg<double>("x"), arg<double>("y"), arg<double>("width"), arg<double>("height"), opt<Text>("ask"),
            opt<Text>("bookmark"), opt<Text>("copy"))
            .todo(),
        def("web_place", ui, arg<Text>("id"), arg<double>("x"), arg<double>("y"), arg<double>("width"),
            arg<double>("height"), arg<bool>("visible"))
            .todo(),
        def("web_reveal_download", ui, arg<Text>("path")).todo(),
        def("web_save", waits, state<VaultState>("vault"), arg<Text>("id"), arg<Text>("title")).todo(),
    };
}

}
