#pragma once
// The shared states that commands take from the state registry (Part 1.102), named in the
// modules that own them. Forward declarations suffice for the table: a state is looked up by
// type and handed to the handler by reference. A module whose type lives elsewhere changes
// its line here.

namespace app_lib::desktop::vault { class VaultState; }               // Part 2.101
namespace app_lib::desktop::opened { class Opened; }                  // Part 2.116
namespace app_lib::desktop::workspace { class Drops; }                // Part 2.110
namespace app_lib::desktop::workspace { class PendingAttachments; }   // Part 2.111
namespace app_lib::desktop::app_windows { class AppWindows; }         // Part 1.104
namespace app_lib::desktop::update { class Update; }                  // Part 1.111
namespace app_lib::desktop::oauth { class OAuth; }                    // Part 0.5
namespace app_lib::desktop::mcp { class Relay; }                      // Part 0.4
namespace app_lib::desktop::agent { class Agents; }                   // Part 0.4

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
