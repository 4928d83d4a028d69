// The command table: the rows every desktop module declares for its own commands, in one list.
// A row names its thread (ui: on the UI thread; waits: a task on the runtime), then the
// handler's parameters (framework/command.hpp).

#include "lib/commands/table.hpp"

#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "desktop/agent/commands.hpp"
#include "desktop/app_windows/commands.hpp"
#include "desktop/embed_relay/commands.hpp"
#include "desktop/facts/commands.hpp"
#include "desktop/file_versions/commands.hpp"
#include "desktop/fonts/commands.hpp"
#include "desktop/mcp/commands.hpp"
#include "desktop/media_relay/commands.hpp"
#include "desktop/oauth/commands.hpp"
#include "desktop/opened/commands.hpp"
#include "desktop/spell/commands.hpp"
#include "desktop/update/commands.hpp"
#include "desktop/vault/commands.hpp"
#include "desktop/web/commands.hpp"
#include "desktop/workspace/commands.hpp"

namespace app_lib::commands {

std::vector<framework::Command> table()
{
    namespace d = desktop;
    std::vector<framework::Command> all;
    for (auto* module : {d::facts::commands, d::app_windows::commands, d::update::commands, d::vault::commands,
             d::workspace::commands, d::opened::commands, d::fonts::commands, d::media_relay::commands,
             d::file_versions::commands, d::agent::commands, d::mcp::commands, d::oauth::commands, d::spell::commands,
             d::web::commands, d::embed_relay::commands}) {
        auto rows = module();
        all.insert(all.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    std::unordered_set<std::string_view> names;
    for (const auto& row : all)
        if (!names.insert(row.name).second)
            throw std::logic_error("command declared twice: " + row.name);
    return all;
}

}
