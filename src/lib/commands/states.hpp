#pragma once
// The shared states that commands take from the state registry, named in the
// modules that own them. Forward declarations suffice for the table: a state is looked up by
// type and handed to the handler by reference. A module whose type lives elsewhere changes
// its line here.

namespace app_lib::desktop::vault {
class VaultState;
}
namespace app_lib::desktop::opened {
class Opened;
}
namespace app_lib::desktop::workspace {
class Drops;
}
namespace app_lib::desktop::workspace {
class PendingAttachments;
}
namespace app_lib::desktop::app_windows {
class AppWindows;
}
namespace app_lib::desktop::update {
class Update;
}
namespace app_lib::desktop::oauth {
class OAuth;
}
namespace app_lib::desktop::mcp {
class Relay;
}
namespace app_lib::desktop::agent {
class Agents;
}

namespace app_lib::commands {

using desktop::agent::Agents;
using desktop::app_windows::AppWindows;
using desktop::mcp::Relay;
using desktop::oauth::OAuth;
using desktop::opened::Opened;
using desktop::update::Update;
using desktop::vault::VaultState;
using desktop::workspace::Drops;
using desktop::workspace::PendingAttachments;

}
