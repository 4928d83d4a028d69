#include "desktop/oauth/commands.hpp"

#include <cstdint>
#include <string>

#include "desktop/oauth/oauth.hpp"

namespace app_lib::desktop::oauth {

std::vector<framework::Command> commands()
{
    using namespace framework;
    using Text = std::string;
    using U64 = std::uint64_t;
    // `oauth_wait` differs from the other rows: it is marked `waits` and also takes the calling
    // window.
    return {
        def("oauth_cancel", ui, state<OAuth>("oauth"), arg<U64>("id")).todo(),
        def("oauth_finish", ui, state<OAuth>("oauth"), arg<U64>("id"), arg<bool>("ok")).todo(),
        def("oauth_listen", ui, state<OAuth>("oauth"), arg<Text>("lang")).todo(),
        def("oauth_wait", waits, state<OAuth>("oauth"), window(), arg<U64>("id")).todo(),
    };
}

}
