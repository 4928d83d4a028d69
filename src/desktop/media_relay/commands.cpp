/*
 * Binds the `media_relay` command to `MediaRelay::media_base`, so the first call also starts the
 * server.
 */
#include "desktop/media_relay/commands.hpp"

#include "desktop/media_relay/media_relay.hpp"

namespace app_lib::desktop::media_relay {

std::vector<framework::Command> commands()
{
    using namespace framework;
    return {
        def("media_relay", ui, state<MediaRelay>("relay")).to([](MediaRelay& relay) { return relay.media_base(); }),
    };
}

}
