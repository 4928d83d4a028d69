/*
 * Lists one command, "youtube_relay", marked ui and left as a to-do row.
 */
#include "desktop/embed_relay/commands.hpp"

namespace app_lib::desktop::embed_relay {

std::vector<framework::Command> commands()
{
    using namespace framework;
    return {
        def("youtube_relay", ui).todo(),
    };
}

}
