// The update service inside a real application: started by update::init, its first check on
// its own thread against a loopback HTTPS feed, the states reaching a page as "update-state",
// and the page's update_restart, through the real command table, starting the installed build.
//
// The application runs in a child process started from a copy of this test program inside a
// scratch install folder, so that the restart replaces that child and not the test run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "desktop/update/feed_fixture.hpp"
#include "desktop/update/update.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "lib/commands/table.hpp"
#include "lib/dispatcher.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace up = app_lib::desktop::update;
using namespace update_feed;
using Json = nlohmann::json;

namespace {

constexpr const char* kChildEnv = "VARZO_UPDATE_GUI_CHILD";
constexpr const char* kStartedEnv = "VARZO_UPDATE_GUI_STARTED";

const char* kPage = R"(<!doctype html><html><head><script>
window.invoke = async (cmd, args) => {
  const res = await fetch('/__ipc/' + encodeURIComponent(cmd), {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args ?? {}) });
  const text = await res.text();
  if (!res.ok) throw new Error(text);
  return text;
};
window.states = [];
window.__varzo_listen && window.__varzo_listen((name, payload) => {
  if (name === 'update-state') window.states.push(JSON.stringify(payload));
});
</script></head><body>update</body></html>)";

// Runs a script in the main page and hands its JSON-encoded value to `done`.
void in_page(app_lib::framework::App& app, const std::string& body, std::function<void(std::string)> done)
{
    app.window("main")->webview().call_async(body,
        [done = std::move(done)](std::expected<std::string, std::string> r) { done(r ? *r : "error: " + r.error()); });
}

// The child: the application with the update service configured from `settings`. It writes what
// the page saw into settings["report"] as soon as the check has ended, then asks for the restart
// from the page. A restart runs the installed build; without one the child exits 0 itself.
int run_child(const Json& settings)
{
    if (std::getenv(kStartedEnv)) {
        std::ofstream(settings["report"].get<std::string>()) << R"({"error":"the old build started again"})";
        return 3;
    }
    setenv(kStartedEnv, "1", 1);

    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
    app_lib::framework::AppConfig config;
    config.identifier = "com.varzo.updatetest";
    config.scheme = "varzo";
    config.product_name = "update-test";
    config.assets = &assets.table();
    config.unique = false;
    app_lib::framework::WindowDefinition main;
    main.label = "main";
    main.size = {400, 300};
    config.windows.push_back(main);
    auto created = app_lib::framework::App::create(std::move(config));
    if (!created)
        return 4;
    auto& app = **created;

    app_lib::framework::StateRegistry states;
    app_lib::framework::Runtime runtime;
    app_lib::Dispatcher dispatcher(states, runtime, app_lib::commands::table());
    app.set_ipc_handler(dispatcher.handler());

    up::UpdaterConfig updater;
    updater.endpoint = settings["endpoint"];
    updater.pubkey = settings["pubkey"];
    updater.current_version = "1.0.0";
    updater.install = settings["install"].get<std::string>();
    updater.executable = settings["executable"];
    updater.ca_file = settings["ca"].get<std::string>();
    app.on_setup([&](app_lib::framework::App& a) { return up::init(a, states, updater); });

    Json report;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&app, &report, &settings, poll] {
        in_page(app, "return window.states;", [&app, &report, &settings, poll](std::string seen) {
            auto states = Json::parse(seen, nullptr, false);
            bool ended = states.is_array() && !states.empty() &&
                (states.back() == R"({"state":"ready","version":"9.0.0"})" || states.back() == R"({"state":"failed"})");
            if (!ended) {
                varzo_test::after(100, *poll);
                return;
            }
            report["seen"] = states;
            in_page(
                app, "return JSON.parse(await invoke('update_state'));", [&app, &report, &settings](std::string now) {
                    report["state"] = Json::parse(now, nullptr, false);
                    std::ofstream(settings["report"].get<std::string>()) << report.dump();
                    // The restart is asked for from the page; a child that is not restarted ends itself.
                    in_page(app, "return await invoke('update_restart');", [&app, &report](std::string answer) {
                        report["restart"] = Json::parse(answer, nullptr, false);
                        varzo_test::after(2000, [&app] { app.exit(0); });
                    });
                });
        });
    };
    bool started = false;
    app.on_page_load([&](app_lib::framework::WebView&, app_lib::framework::PageLoad what) {
        if (what != app_lib::framework::PageLoad::Finished || started)
            return;
        started = true;
        // Before the first check: the state is "idle", and a restart then does nothing.
        in_page(app, "return [await invoke('update_state'), await invoke('update_restart')];", [&](std::string first) {
            report["first"] = Json::parse(first, nullptr, false);
            (*poll)();
        });
    });
    g_timeout_add_seconds(
        60,
        +[](gpointer a) -> gboolean {
            static_cast<app_lib::framework::App*>(a)->exit(5);
            return G_SOURCE_REMOVE;
        },
        &app);
    char arg0[] = "update-child";
    char arg1[] = "--started-by-update-test";
    char* argv[] = {arg0, arg1, nullptr};
    int status = app.run(2, argv);
    std::ofstream(settings["report"].get<std::string>()) << report.dump();
    return status;
}

std::string self_path()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// A copy of this program as the installed build, linked when the folders share a disk.
void install_self(const fs::path& install, const std::string& name)
{
    fs::create_directories(install / "share");
    varzo_test::write_file(install / "share/readme.txt", "old");
    varzo_test::write_file(install / app_lib::desktop::os::kInstallMarker, "");
    std::error_code ec;
    fs::create_hard_link(self_path(), install / name, ec);
    if (ec)
        fs::copy_file(self_path(), install / name);
}

struct ChildRun {
    int status {-1};
    Json report;
};

ChildRun run_child_process(const fs::path& exe, const Json& settings, const fs::path& settings_file)
{
    varzo_test::write_file(settings_file, settings.dump());
    std::string command = "cd / && " + std::string(kChildEnv) + "='" + settings_file.string() +
        "' timeout -s KILL 90 '" + exe.string() +
        "' --gtest_filter=UpdateGuiChild.* --gtest_also_run_disabled_tests >/dev/null 2>&1";
    ChildRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(settings["report"].get<std::string>());
    run.report = Json::parse(in, nullptr, false);
    return run;
}

struct UpdateGui : ::testing::Test {
    varzo_test::TempDir dir;
    fs::path www = dir / "www", keys = dir / "keys", install = dir / "opt/varzo";
    std::string exe_name = "varzo";
    KeyPair signer;
    std::unique_ptr<HttpsServer> server;

    void SetUp() override
    {
        fs::create_directories(www / "updates/linux");
        fs::create_directories(keys);
        install_self(install, exe_name);
        server = std::make_unique<HttpsServer>(www, keys);
    }
    // The new build: a program that records how it was started.
    Bytes new_build()
    {
        std::string script =
            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + (dir / "new-build-started").string() + "'\n";
        return gzip(tar({{"./", '5', "", 0755}, {"./" + exe_name, '0', script, 0755}, {"./share/", '5', "", 0755},
            {"./share/readme.txt", '0', "new"}}));
    }
    void publish(const Bytes& archive, const std::string& signature)
    {
        varzo_test::write_file(www / "release.tar.gz", std::string(archive.begin(), archive.end()));
        Json doc {{"version", "9.0.0"}, {"notes", "test"}, {"pub_date", "2025-06-01T00:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server->url("/release.tar.gz")}, {"signature", signature}}}}}};
        varzo_test::write_file(www / "updates/linux/latest.json", doc.dump());
    }
    Json settings()
    {
        return {{"endpoint", server->url("/updates/linux/latest.json")}, {"pubkey", signer.pubkey()},
            {"install", install.string()}, {"executable", exe_name}, {"ca", server->ca.string()},
            {"report", (dir / "report.json").string()}};
    }
};

const Json kFirst = Json::array({R"({"state":"idle"})", "null"});

}

TEST(UpdateGuiChild, DISABLED_Application)
{
    const char* settings_file = std::getenv(kChildEnv);
    ASSERT_TRUE(settings_file) << "runs only as the child of UpdateGui";
    std::ifstream in(settings_file);
    int status = run_child(Json::parse(in));
    std::exit(status);
}

TEST_F(UpdateGui, FirstCheckInstallsTheReleaseAndTheRestartRunsIt)
{
    auto archive = new_build();
    publish(archive, signer.sign(archive, "timestamp:1 file:release.tar.gz version:9.0.0"));
    auto run = run_child_process(install / exe_name, settings(), dir / "settings.json");

    // The restart replaced the child with the installed build, which exits 0.
    EXPECT_EQ(run.status, 0) << run.report.dump();
    EXPECT_EQ(run.report.value("first", Json()), kFirst) << run.report.dump();
    EXPECT_EQ(run.report.value("seen", Json()),
        Json::array({R"({"state":"checking"})", R"({"state":"downloading","version":"9.0.0"})",
            R"({"state":"ready","version":"9.0.0"})"}))
        << run.report.dump();
    EXPECT_EQ(run.report.value("state", Json()), Json::parse(R"({"state":"ready","version":"9.0.0"})"));
    EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "new");

    // Started from the install folder's executable, with the arguments the application had.
    ASSERT_TRUE(fs::exists(dir / "new-build-started")) << "the new build did not start";
    auto started = varzo_test::read_file(dir / "new-build-started");
    EXPECT_EQ(started, (install / exe_name).string() + "\n--started-by-update-test\n");
    // Nothing but the install folder is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(install.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateGui, BadSignatureEndsInFailedAndReplacesNothing)
{
    auto archive = new_build();
    KeyPair stranger;
    publish(archive, stranger.sign(archive, "timestamp:1 file:release.tar.gz version:9.0.0"));
    auto before = fs::file_size(install / exe_name);
    auto run = run_child_process(install / exe_name, settings(), dir / "settings.json");

    // No restart: the child ran to its own end.
    EXPECT_EQ(run.status, 0) << run.report.dump();
    EXPECT_EQ(run.report.value("first", Json()), kFirst);
    EXPECT_EQ(run.report.value("seen", Json()),
        Json::array(
            {R"({"state":"checking"})", R"({"state":"downloading","version":"9.0.0"})", R"({"state":"failed"})"}))
        << run.report.dump();
    EXPECT_EQ(run.report.value("state", Json()), Json::parse(R"({"state":"failed"})"));
    EXPECT_EQ(run.report.value("restart", Json()), "null");
    EXPECT_FALSE(fs::exists(dir / "new-build-started"));
    EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "old");
    EXPECT_EQ(fs::file_size(install / exe_name), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(install.parent_path()), fs::directory_iterator()), 1);
}
