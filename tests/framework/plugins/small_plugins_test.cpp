// The path, app, opener, notification, window and webview plug-ins, through their command layers.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/app_dirs.hpp"
#include "framework/plugins/app/app_plugin.hpp"
#include "framework/plugins/notification/notification_plugin.hpp"
#include "framework/plugins/opener/opener_plugin.hpp"
#include "framework/plugins/path/path_plugin.hpp"
#include "framework/plugins/window/window_plugin.hpp"
#include "lib/access.hpp"

namespace app_lib::framework::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `label` is the window the request comes from, as opposed to a label named in the arguments; the
// window commands fall back on it.
IpcRequest req(const json& args, std::string label = "main")
{
    IpcRequest r;
    r.webview_label = std::move(label);
    r.content_type = "application/json";
    auto text = args.dump();
    r.body.assign(text.begin(), text.end());
    return r;
}

// Expects success, so calling it and dropping the result still checks the command. After an error
// it yields an empty value, and the caller's comparison then fails too without a crash.
Json answer(const std::expected<Reply, std::string>& r)
{
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? std::get<Json>(*r) : Json();
}

TEST(PathPlugin, DirectoriesAndPathTexts)
{
    // A made-up root gives fixed texts to compare with, whatever the home directory of the user
    // who runs the tests.
    path::PathPlugin p(acl::BaseDirs::under("/r", base::kAppIdentifier));
    const int app_data = static_cast<int>(acl::BaseDirectory::AppData);
    EXPECT_EQ(answer(p.run("resolve_directory", req({{"directory", app_data}}))), "/r/data/com.varzo.app");
    // The optional `path` is appended to the directory found.
    EXPECT_EQ(answer(p.run("resolve_directory", req({{"directory", 13}, {"path", "varzo.db"}}))),
        "/r/config/com.varzo.app/varzo.db");
    EXPECT_EQ(answer(p.run("resolve_directory", req({{"directory", 17}}))), "/r/data/com.varzo.app/logs");
    EXPECT_EQ(p.run("resolve_directory", req({{"directory", 1}})).error(), "unknown path"); // no music folder
    // The parts are joined and then normalised: `..` takes `b` away from "/a/b", which leaves
    // "/a/c" for the last part.
    EXPECT_EQ(answer(p.run("join", req({{"paths", {"/a/b", "../c", "d.md"}}}))), "/a/c/d.md");
    // The `.` and the empty part between the slashes drop out, and `..` cancels `b`.
    EXPECT_EQ(answer(p.run("normalize", req({{"path", "a/./b//../c"}}))), "a/c");
    // When the parts cancel out entirely the answer is ".", not an empty text.
    EXPECT_EQ(answer(p.run("normalize", req({{"path", "a/.."}}))), ".");
    EXPECT_EQ(answer(p.run("dirname", req({{"path", "/a/b/c.md"}}))), "/a/b");
    EXPECT_EQ(answer(p.run("basename", req({{"path", "/a/b/c.md"}}))), "c.md");
    EXPECT_EQ(answer(p.run("basename", req({{"path", "/a/b/c.md"}, {"ext", ".md"}}))), "c");
    // The extension is what follows the last dot. In the next case the leading dot belongs to the
    // name, so there is no extension, and that is an error rather than an empty text.
    EXPECT_EQ(answer(p.run("extname", req({{"path", "/a/b/c.tar.gz"}}))), "gz");
    EXPECT_FALSE(p.run("extname", req({{"path", "/a/.hidden"}})));
    EXPECT_EQ(answer(p.run("is_absolute", req({{"path", "x/y"}}))), false);
    // Relative parts become an absolute path; only the leading slash is checked, as the rest
    // depends on where the test runs.
    EXPECT_TRUE(answer(p.run("resolve", req({{"paths", {"x", "y"}}}))).get<std::string>().starts_with("/"));
    EXPECT_EQ(p.run("resolve_external_bin", req(json::object())).error(),
        "plugin:path|resolve_external_bin is not supported");
}

TEST(AppPlugin, ProductData)
{
    app::AppPlugin p({"Varzo", "0.1.31", "com.varzo.app"});
    EXPECT_EQ(answer(p.run("name")), "Varzo");
    EXPECT_EQ(answer(p.run("version")), "0.1.31");
    EXPECT_EQ(answer(p.run("identifier")), "com.varzo.app");
    // A known command that is not implemented and a name that is not known at all give different
    // texts.
    EXPECT_EQ(p.run("bundle_type").error(), "plugin:app|bundle_type is not supported");
    EXPECT_EQ(p.run("nope").error(), "unknown command plugin:app|nope");
}

// Notes what it is asked to open or show and reports success, so the tests start no program and
// can see exactly which calls got past the plug-in's checks.
struct FakeOpener : opener::SystemOpener {
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> shown;
    std::expected<void, std::string> open_uri(const std::string& uri) override
    {
        opened.push_back(uri);
        return {};
    }
    std::expected<void, std::string> show_items(const std::vector<std::string>& paths) override
    {
        shown.push_back(paths);
        return {};
    }
};

TEST(OpenerPlugin, OpensOnlyUrlsInScopeAndRevealsExistingItems)
{
    Runtime runtime;
    auto system = std::make_shared<FakeOpener>();
    opener::OpenerPlugin p(access::authority(acl::BaseDirs::under("/r", base::kAppIdentifier)), system, runtime);
    answer(p.run("open_url", req({{"url", "https://example.com/a"}})));
    answer(p.run("open_url", req({{"url", "mailto:a@b.c"}})));
    EXPECT_EQ(
        p.run("open_url", req({{"url", "file:///etc/passwd"}})).error(), "Not allowed to open url file:///etc/passwd");
    // Refused for naming a program to open the address with.
    EXPECT_FALSE(p.run("open_url", req({{"url", "https://x.org"}, {"with", "/bin/sh"}})));
    // Two entries after four calls: the refused ones never reached the system's opener.
    EXPECT_EQ(system->opened, (std::vector<std::string> {"https://example.com/a", "mailto:a@b.c"}));

    // Revealing needs a file that exists, so one is made, with the process id in its name to keep
    // parallel runs apart.
    auto file = fs::temp_directory_path() / ("varzo-reveal-" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    answer(p.run("reveal_item_in_dir", req({{"path", file.string()}})));
    EXPECT_EQ(system->shown, (std::vector<std::vector<std::string>> {{file.string()}}));
    // A missing path is turned down with a text of its own.
    EXPECT_EQ(
        p.run("reveal_item_in_dir", req({{"path", "/nonexistent/x"}})).error(), "path does not exist: /nonexistent/x");
    fs::remove(file);
}

TEST(NotificationPlugin, NotifiesWithoutAskingForPermission)
{
    struct Fake : notification::Notifier {
        std::vector<std::pair<std::string, std::string>> shown;
        void show(const std::string& t, const std::string& b) override { shown.emplace_back(t, b); }
    };
    auto fake = std::make_shared<Fake>();
    notification::NotificationPlugin p(fake);
    EXPECT_EQ(answer(p.run("is_permission_granted", req(json::object()))), true);
    EXPECT_EQ(answer(p.run("request_permission", req(json::object()))), "granted");
    answer(p.run("notify", req({{"options", {{"title", "Filed"}, {"body", "3 pages"}}}})));
    // A notification needs a title. The check below, with a single entry, shows that this call was
    // stopped before the notifier.
    EXPECT_FALSE(p.run("notify", req({{"options", {{"body", "no title"}}}})));
    EXPECT_EQ(fake->shown, (std::vector<std::pair<std::string, std::string>> {{"Filed", "3 pages"}}));
    EXPECT_EQ(p.run("get_active", req(json::object())).error(), "plugin:notification|get_active is not supported");
}

// Two windows with fixed facts; what the plug-ins ask for is written down for comparison. An
// unknown label has no facts, which is how the plug-in can tell that a window does not exist.
struct FakeWindows : window::WindowOps {
    std::vector<std::string> labels() const override { return {"main", "win-2"}; }
    std::optional<window::WindowFacts> facts(std::string_view label) const override
    {
        if (label != "main" && label != "win-2")
            return std::nullopt;
        window::WindowFacts f;
        f.title = std::string(label);
        // A factor other than 1 makes a mix-up of logical and physical sizes show.
        f.scale_factor = 2;
        f.inner_size = {1600, 1200};
        f.maximized = label == "win-2";
        return f;
    }
    void act(std::string_view label, window::WindowAction a) override { acts.emplace_back(label, a); }
    void set_min_size(std::string_view label, std::optional<window::Size> s) override
    {
        // -1 stands for no minimum, so that clearing it leaves a visible entry.
        mins.emplace_back(label, s ? s->width : -1, s ? s->height : -1);
    }
    void set_zoom(std::string_view label, double z) override { zooms.emplace_back(label, z); }
    void print(std::string_view label) override { printed.emplace_back(label); }

    std::vector<std::pair<std::string, window::WindowAction>> acts;
    std::vector<std::tuple<std::string, int, int>> mins;
    std::vector<std::pair<std::string, double>> zooms;
    std::vector<std::string> printed;
};

TEST(WindowPlugin, ActsOnTheNamedOrCallingWindow)
{
    FakeWindows ops;
    window::WindowPlugin w(ops);
    window::WebviewPlugin v(ops);
    // The label in the arguments wins over the caller, here "main" by default. The next call names
    // none and so acts on its caller.
    answer(w.run("start_dragging", req({{"label", "win-2"}})));
    answer(w.run("toggle_maximize", req(json::object(), "main")));
    EXPECT_EQ(ops.acts,
        (std::vector<std::pair<std::string, window::WindowAction>> {
            {"win-2", window::WindowAction::StartDragging}, {"main", window::WindowAction::ToggleMaximize}}));
    answer(
        w.run("set_min_size", req({{"label", "main"}, {"value", {{"Logical", {{"width", 968}, {"height", 660}}}}}})));
    // Physical pixels are divided by the window's scale factor of 2: 1760 by 1200 arrives as 880
    // by 600. The logical size above passes unchanged, and null removes the minimum.
    answer(w.run(
        "set_min_size", req({{"label", "main"}, {"value", {{"Physical", {{"width", 1760}, {"height", 1200}}}}}})));
    answer(w.run("set_min_size", req({{"label", "main"}, {"value", nullptr}})));
    EXPECT_EQ(ops.mins,
        (std::vector<std::tuple<std::string, int, int>> {{"main", 968, 660}, {"main", 880, 600}, {"main", -1, -1}}));
    EXPECT_EQ(answer(w.run("is_maximized", req({{"label", "win-2"}}))), true);
    // Sizes are reported as the window's facts give them, without dividing by the scale factor.
    EXPECT_EQ(answer(w.run("inner_size", req(json::object()))), Json::parse(R"({"width":1600,"height":1200})"));
    EXPECT_EQ(answer(w.run("get_all_windows", req(json::object()))), Json::parse(R"(["main","win-2"])"));
    EXPECT_EQ(w.run("close", req({{"label", "win-9"}})).error(), "window not found: win-9");
    EXPECT_EQ(w.run("current_monitor", req(json::object())).error(), "plugin:window|current_monitor is not supported");
    EXPECT_EQ(w.run("is_nothing", req(json::object())).error(), "unknown command plugin:window|is_nothing");

    answer(v.run("set_webview_zoom", req({{"label", "main"}, {"value", 1.2}})));
    // A zoom of 0 is refused before it reaches the window, so the list below holds 1.2 alone.
    EXPECT_FALSE(v.run("set_webview_zoom", req({{"label", "main"}, {"value", 0}})));
    answer(v.run("print", req(json::object(), "win-2")));
    EXPECT_EQ(ops.zooms, (std::vector<std::pair<std::string, double>> {{"main", 1.2}}));
    EXPECT_EQ(ops.printed, std::vector<std::string> {"win-2"});
    EXPECT_EQ(v.run("webview_size", req(json::object())).error(), "plugin:webview|webview_size is not supported");
}

}
}
