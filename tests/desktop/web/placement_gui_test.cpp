// Where a tab shows on the X screen: its frame in the page's CSS pixels scaled by the page's
// zoom (read back from a screenshot of the window), and an element's full screen filling the
// window's content until it ends.

#include <gtest/gtest.h>

#include <cstdlib>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "desktop/web/eval.hpp"
#include "desktop/web/web_fixture.hpp"

using namespace app_lib;
using framework::App;
using framework::Json;
using varzo_test::in_page;
using varzo_test::Step;

namespace {

struct Box {
    int x, y, w, h;
};

unsigned long xid_of(App& app)
{
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(app.window("main")->native())));
}

// The bounding box of the pure red pixels in a screenshot of the X window (gst ximagesrc).
std::optional<Box> red_box(unsigned long xid, const std::filesystem::path& png)
{
    auto command = "gst-launch-1.0 -q ximagesrc xid=" + std::to_string(xid) +
        " num-buffers=1 ! videoconvert ! pngenc ! filesink location=" + png.string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    GError* error = nullptr;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!shot) {
        g_clear_error(&error);
        return std::nullopt;
    }
    int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
    int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] > 240 && p[1] < 16 && p[2] < 16) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    g_object_unref(shot);
    if (x1 < 0)
        return std::nullopt;
    return Box {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool near(const Box& got, const Box& want)
{
    return std::abs(got.x - want.x) <= 1 && std::abs(got.y - want.y) <= 1 && std::abs(got.w - want.w) <= 1 &&
        std::abs(got.h - want.h) <= 1;
}

// Takes screenshots until the red box is where it should be, for at most 10 s.
void expect_box(varzo_test::WebFixture& f, App& app, Box want, std::function<void()> next)
{
    auto xid = xid_of(app);
    auto png = f.dir / "shot.png";
    f.off_ui(
        [xid, png, want] {
            std::optional<Box> got;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end) {
                got = red_box(xid, png);
                if (got && near(*got, want))
                    return;
            }
            ASSERT_TRUE(got) << "no red on the screen";
            ADD_FAILURE() << "red at " << got->x << "," << got->y << " " << got->w << "x" << got->h << ", wanted "
                          << want.x << "," << want.y << " " << want.w << "x" << want.h;
        },
        next);
}

// A child's place in the window's content (the overlay puts each child in a window of its own).
GtkAllocation allocation_of(App& app, const char* label)
{
    auto* child = GTK_WIDGET(app.child(label)->native());
    GtkAllocation a {};
    gtk_widget_get_allocation(child, &a);
    gtk_widget_translate_coordinates(child, gtk_widget_get_parent(child), 0, 0, &a.x, &a.y);
    return a;
}

}

TEST(WebPlacementGui, FramesFollowThePageZoomOnTheScreen)
{
    varzo_test::WebFixture f;
    f.page("/red", "<!doctype html><html style='background:#ff0000'><body style='margin:0'></body></html>");
    auto red = f.server.url("/red");
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        app.window("main")->webview().set_zoom(0.8);
        in_page(
            app, "main",
            "await attempt('web_open', {id: 'z1', url: '" + red +
                "', x: 50, y: 40, width: 120, height: 80});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading); return 1;",
            [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) { expect_box(f, app, {40, 32, 96, 64}, next); });
    steps.push_back([&](App& app, auto next) {
        // A new zoom places the tab anew, without a new frame from the page.
        app.window("main")->webview().set_zoom(1.5);
        expect_box(f, app, {75, 60, 180, 120}, next);
    });
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "return await attempt('web_place', {id: 'z1', x: 10, y: 10, width: 20, height: 30, visible: true});",
            [](Json r) {
                EXPECT_EQ(r, Json({{"ok", nullptr}}));
            },
            next);
    });
    steps.push_back([&](App& app, auto next) { expect_box(f, app, {15, 15, 30, 45}, next); });
    f.run(std::move(steps));
}

TEST(WebPlacementGui, FullScreenFillsTheWindowUntilItEnds)
{
    varzo_test::WebFixture f;
    f.page("/fs",
        "<!doctype html><html style='height:100%'><body style='margin:0;height:100%'>"
        "<div style='width:100%;height:100%;background:#0a0' onclick='this.requestFullscreen()'></div></body></html>");
    auto fs = f.server.url("/fs");
    std::vector<Step> steps;
    steps.push_back([&](App& app, auto next) {
        in_page(
            app, "main",
            "await attempt('web_open', {id: 'f1', url: '" + fs +
                "', x: 20, y: 30, width: 100, height: 60});"
                "await waitEvents((e) => e.kind === 'load' && !e.loading); return 1;",
            [](Json) {}, next);
    });
    steps.push_back([&](App& app, auto next) {
        auto a = allocation_of(app, "web-f1");
        EXPECT_EQ(a.width, 100);
        EXPECT_EQ(a.height, 60);
        // Full screen needs a real press into the page.
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(app.window("main")->native())), &x, &y);
        auto command = "xdotool mousemove " + std::to_string(x + 50) + " " + std::to_string(y + 50) + " click 1";
        f.off_ui([command] { EXPECT_EQ(std::system(command.c_str()), 0); }, [] {});
        varzo_test::when([&app] { return allocation_of(app, "web-f1").width > 100; }, next);
    });
    steps.push_back([&](App& app, auto next) {
        GtkAllocation content {};
        gtk_widget_get_allocation(GTK_WIDGET(app.window("main")->webview().native()), &content);
        auto a = allocation_of(app, "web-f1");
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(a.width, content.width);
        EXPECT_EQ(a.height, content.height);
        // The page has left full screen once it says so; the view goes back to its frame.
        f.off_ui(
            [&app] {
                auto r = desktop::web::webview_eval(app, "web-f1",
                    // The page may hear of entering full screen after the view has grown: leave
                    // only once it is in, and read the change that leaving brings.
                    "new Promise((done) => { const leave = () => { document.addEventListener("
                    "'fullscreenchange', () => done(document.fullscreenElement === null), {once: true}); "
                    "document.exitFullscreen(); }; if (document.fullscreenElement) leave(); else "
                    "document.addEventListener('fullscreenchange', leave, {once: true}); })",
                    false);
                EXPECT_EQ(r ? r->dump() : r.error(), "true");
            },
            [&app, next] { varzo_test::when([&app] { return allocation_of(app, "web-f1").width == 100; }, next); });
    });
    steps.push_back([&](App& app, auto next) {
        auto a = allocation_of(app, "web-f1");
        EXPECT_EQ(a.x, 20);
        EXPECT_EQ(a.y, 30);
        EXPECT_EQ(a.height, 60);
        next();
    });
    f.run(std::move(steps));
}
