// The real command table: its names, threads and argument decoding.
#include "lib/commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "desktop/agent/runs.hpp"
#include "desktop/app_windows/app_windows.hpp"
#include "desktop/mcp/endpoint.hpp"
#include "desktop/oauth/oauth.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/update/update.hpp"
#include "desktop/vault/state.hpp"
#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/import.hpp"
#include "lib/dispatch_support.hpp"
#include "lib/dispatcher.hpp"

namespace {

using namespace std::chrono_literals;
using namespace app_lib;
using namespace app_lib::framework;
using app_lib::testing::Answer;
using app_lib::testing::json_call;
using app_lib::testing::raw_call;
using framework::Json;

// Stand-ins for the shared states, so that decoding can be reached. The cases below fail in
// decoding, so no handler ever touches these objects (the types may still be incomplete).
alignas(std::max_align_t) char g_stand_in[256];
// Uses the aliasing constructor of shared_ptr with an empty owner: the pointer is not null, so
// manage accepts it, yet nothing is ever deleted through it. Every type shares the one buffer,
// which works as long as no handler reads its state.
template <class T> void stand_in(framework::StateRegistry& states)
{
    states.manage(std::shared_ptr<T>(std::shared_ptr<void>(), static_cast<T*>(static_cast<void*>(g_stand_in))));
}

// Pins the size of the table and the thread of selected commands. Adding, removing or moving a
// command means changing the counts here: 66 on the UI thread and 51 elsewhere make 117.
TEST(CommandTable, HasTheExpectedNamesAndThreads)
{
    auto table = commands::table();
    ASSERT_EQ(table.size(), 117u);
    auto on_ui = std::ranges::count_if(table, [](const Command& c) { return c.runs_on == RunsOn::UiThread; });
    EXPECT_EQ(on_ui, 66);
    EXPECT_EQ(table.size() - on_ui, 51u);
    std::set<std::string> names;
    for (const auto& c : table) {
        // insert reports false for a name already in the set, so a duplicate fails here.
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        // Every name has 6 to 24 bytes. A new command outside that range fails, so the limits must
        // change together with the table.
        EXPECT_GE(c.name.size(), 6u) << c.name;
        EXPECT_LE(c.name.size(), 24u) << c.name;
    }
    // The commands that wait on a dialog, the network or another process.
    for (auto name : {"pick_vault_folder", "pick_workspace_folder", "pick_workspace_location", "pick_attachments",
             "pick_note_files", "update_check", "agent_login_start", "oauth_wait", "web_save", "agent_path_settled",
             "agent_providers", "read_clipboard_png", "read_clipboard_text", "open_app_window"}) {
        auto it = std::ranges::find(table, std::string(name), &Command::name);
        // Stops the test for an unknown name, since the end iterator must not be dereferenced
        // below.
        ASSERT_NE(it, table.end()) << name;
        EXPECT_EQ(it->runs_on, RunsOn::Runtime) << name;
    }
    // These must stay on the UI thread.
    for (auto name :
        {"read_workspace_pdf", "write_workspace_document", "desktop_os", "stage_pasted", "show_screen", "mcp_reply"}) {
        auto it = std::ranges::find(table, std::string(name), &Command::name);
        ASSERT_NE(it, table.end()) << name;
        EXPECT_EQ(it->runs_on, RunsOn::UiThread) << name;
    }
}

class RealTable : public ::testing::Test {
protected:
    RealTable()
    {
        using namespace desktop;
        using agent::Agents;
        using app_windows::AppWindows;
        using mcp::Relay;
        using oauth::OAuth;
        using opened::Opened;
        using update::Update;
        using vault::VaultState;
        using workspace::Drops;
        using workspace::PendingAttachments;
        stand_in<VaultState>(states);
        stand_in<Opened>(states);
        stand_in<Drops>(states);
        stand_in<PendingAttachments>(states);
        stand_in<AppWindows>(states);
        stand_in<Update>(states);
        stand_in<OAuth>(states);
        stand_in<Relay>(states);
        stand_in<Agents>(states);
        stand_in<framework::App>(states);
    }
    // Sends one request and returns its error text. The five seconds leave room for commands
    // answered from a worker; a successful answer fails the test.
    std::string error_of(framework::IpcRequest request)
    {
        Answer answer;
        dispatcher.handle(std::move(request), answer.responder());
        EXPECT_TRUE(answer.ready(5s));
        auto o = answer.get();
        EXPECT_FALSE(o.ok);
        return o.error;
    }
    framework::StateRegistry states;
    framework::Runtime runtime;
    // Declared last, because it is built from the states and the runtime and must be destroyed
    // before them.
    Dispatcher dispatcher {states, runtime, commands::table()};
};

TEST_F(RealTable, EdgeCases)
{
    // raw chooses how body is sent, as plain bytes or as JSON; text is the complete error message.
    struct Case {
        const char* command;
        const char* body;
        bool raw;
        const char* text;
    };
    // Names are matched exactly: a trailing space or other letter case makes an unknown command,
    // and the message repeats the name as sent, hence the two spaces in the first one. The other
    // cases cover wrong types, missing keys, byte payloads where keys are needed, a tuple of the
    // wrong size and a negative number for an unsigned one.
    const Case cases[] = {
        {"vault_status ", "{}", false, "Command vault_status  not found"},
        {"VAULT_STATUS", "{}", false, "Command VAULT_STATUS not found"},
        {"desktop", "{}", false, "Command desktop not found"}, // 7 bytes
        {"list_tree_folder", R"({"dir":"","byTime":"true"})", false,
            "invalid args `byTime` for command `list_tree_folder`: invalid type: string \"true\", expected a boolean"},
        {"write_workspace_text", R"({"path":"a.md"})", false,
            "invalid args `content` for command `write_workspace_text`: command write_workspace_text missing required "
            "key content"},
        {"read_workspace_file", "%PDF", true,
            "invalid args `path` for command `read_workspace_file`: command read_workspace_file expected a value for "
            "key path but the IPC call used a bytes payload"},
        {"find_workspace_notes", "x", true,
            "invalid args `name` for command `find_workspace_notes`: command find_workspace_notes expected a value for "
            "key name but the IPC call used a bytes payload"},
        {"read_wiki_pages", R"({"pages":[["t"]]})", false,
            "invalid args `pages` for command `read_wiki_pages`: invalid length 1, expected a tuple of size 2"},
        {"web_open", R"({"id":"1","url":"u","x":0,"y":0,"width":"10","height":1})", false,
            "invalid args `width` for command `web_open`: invalid type: string \"10\", expected f64"},
        {"agent_write", R"({"run":-1,"line":"x"})", false,
            "invalid args `run` for command `agent_write`: invalid value: integer `-1`, expected u64"},
        {"agent_stop", R"({})", false,
            "invalid args `run` for command `agent_stop`: command agent_stop missing required key run"},
        {"show_screen", R"({"on":true})", false, "current webview is not a WebviewWindow"},
    };
    for (const auto& c : cases) {
        // show_screen is refused because of the webview it is called from, so that case alone
        // comes from web-3; its arguments are not what fails.
        auto label = std::string(c.command) == "show_screen" ? "web-3" : "main";
        auto request = c.raw ? raw_call(c.command, c.body) : json_call(c.command, c.body, label);
        EXPECT_EQ(error_of(std::move(request)), c.text) << c.command;
    }
}

// No state is registered here. agent_write with an empty body also lacks its run argument, yet the
// error names the state, so the state lookup comes before argument decoding.
TEST(CommandTableStates, AMissingStateIsRefusedFirst)
{
    framework::StateRegistry states;
    framework::Runtime runtime;
    Dispatcher dispatcher {states, runtime, commands::table()};
    struct Case {
        const char* command;
        const char* field;
    };
    // field is the name used in the message, not the type of the state; take_opened_files, for
    // one, reports vault.
    for (auto [command, field] :
        {Case {"vault_status", "vault"}, Case {"take_opened_files", "vault"}, Case {"agent_write", "agents"},
            Case {"oauth_wait", "oauth"}, Case {"update_state", "update"}, Case {"app_window_labels", "windows"},
            Case {"mcp_ready", "relay"}, Case {"read_dropped_image", "drops"}}) {
        Answer answer;
        dispatcher.handle(json_call(command, "{}"), answer.responder());
        ASSERT_TRUE(answer.ready(5s));
        EXPECT_EQ(answer.get().error,
            "state not managed for field `" + std::string(field) + "` on command `" + command +
                "`. You must call `.manage()` before using this command");
    }
}

// These commands need no registered state, so they answer even with an empty registry.
TEST(CommandTableFacts, AnswerWithoutStates)
{
    framework::StateRegistry states;
    framework::Runtime runtime;
    Dispatcher dispatcher {states, runtime, commands::table()};
    auto reply = [&](const char* command) {
        Answer answer;
        dispatcher.handle(json_call(command), answer.responder());
        // Waits for no time at all, so the answer must be there as soon as handle returns.
        EXPECT_TRUE(answer.ready());
        auto o = answer.get();
        EXPECT_TRUE(o.ok) << o.error;
        // Throws if the reply is not JSON, for instance if it holds bytes.
        return std::get<Json>(o.reply);
    };
    // dump gives JSON text, so the string keeps its quotes.
    EXPECT_EQ(reply("desktop_os").dump(), R"("linux")");
    EXPECT_EQ(reply("boot_elapsed").dump(), "0");
    // Asked twice, since the first call must not change the answer to the second.
    EXPECT_EQ(reply("boot_shown"), Json(nullptr));
    EXPECT_EQ(reply("boot_shown"), Json(nullptr));
    // The id has to stay the same between calls within one process.
    EXPECT_EQ(reply("app_instance_id"), reply("app_instance_id"));
    // Compares the dumped text, so the order of the keys counts as well as their values.
    EXPECT_EQ(reply("desktop_capabilities").dump(),
        R"({"fileClipboard":true,"spellCheck":true,"trash":true,"webEval":true,"openMhtml":false,)"
        R"("webSaveFormat":"html","dropInPhysicalPixels":false,"dragInPage":true,"selfUpdate":true,"mediaRelay":true})");
}

}
