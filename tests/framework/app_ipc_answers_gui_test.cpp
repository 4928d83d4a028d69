// Long text lists carried to app pages in sealed memory files through the web process extension:
// the same texts as the reply carries, the slot taken before or after its answer came, slots
// dropped with their document, a second window, answers of a closed window, files the extension
// refuses, and the reply route when the extension is not there.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/mapped_texts.hpp"
#include "framework/thread.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"
#include "support/temp_dir.hpp"

using namespace app_lib::framework;
using varzo_test::run_app;
using varzo_test::Step;
constexpr auto call = varzo_test::call_page;
using varzo_test::window_def;

namespace {

const char* kPage = R"(<!doctype html><html><head><title>answers</title><script>
const A = window.__varzoAnswers;
window.taken = (slot) => new Promise((resolve) => A.take(slot, (texts, error) => resolve(texts ? { texts } : { error })));
// A call with a slot, as invoke makes it: {mapped: texts} through the slot, else {reply}.
window.askSlot = async (cmd, args) => {
  const slot = A.open();
  const reply = await window.__varzo_ipc(cmd, JSON.stringify(args), undefined, undefined, slot);
  if (reply && reply.mapped === true) return { mapped: await taken(slot) };
  A.close(slot);
  return { reply };
};
window.ask = (cmd, args) => window.__varzo_ipc(cmd, JSON.stringify(args ?? {}));
</script></head><body>answers</body></html>)";

// The list's texts: JSON, a long run, text outside ASCII, a NUL, an empty one, and ill-formed
// UTF-8 that either route replaces.
TextList list_of(std::size_t n)
{
    return TextList {{"[1]", std::string(n, 'x'), "caf\u00e9 \U0001F600 \u4e2d", std::string("\0\"", 2), "", "a\xff"}};
}

Json expected_texts(std::size_t n)
{
    return Json::array({"[1]", std::string(n, 'x'), "caf\u00e9 \U0001F600 \u4e2d", std::string("\0\"", 2), "", "a\ufffd"});
}

std::mutex g_mutex;
std::optional<Responder> g_held;

void handler(IpcRequest&& request, Responder&& responder)
{
    if (request.command == "list") {
        const auto n = request.json_body()->at("n").get<std::size_t>();
        // From a worker, as the SQL plug-in answers.
        std::thread([n, r = std::move(responder)]() mutable { r.resolve(list_of(n)); }).detach();
        return;
    }
    if (request.command == "held") {
        std::lock_guard lock(g_mutex);
        g_held = std::move(responder);
        return;
    }
    if (request.command == "release") {
        // The held call's long answer goes first, then this one's.
        std::optional<Responder> held;
        {
            std::lock_guard lock(g_mutex);
            held.swap(g_held);
        }
        if (held)
            held->resolve(list_of(100000));
        responder.resolve(Json(held.has_value()));
        return;
    }
    responder.resolve(Json(nullptr));
}

// A memory file with `bytes`, sealed or not, sent to the window's page for `slot`.
void send_file(App& app, const std::string& label, std::uint64_t slot, const std::string& bytes, bool sealed)
{
    int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    if (sealed)
        ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    auto* message = webkit_user_message_new_with_fd_list("varzo-answer", g_variant_new("(t)", guint64(slot)), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(
        static_cast<WebKitWebView*>(app.window(label)->webview().native()), message, nullptr, nullptr, nullptr);
}

// A well-laid-out list of one text, then the same with a byte too many.
std::string laid_out(std::string_view text)
{
    std::string out(kMappedTextsMagic, sizeof kMappedTextsMagic);
    const std::uint64_t count = 1, size = text.size();
    out.append(reinterpret_cast<const char*>(&count), 8);
    out.append(reinterpret_cast<const char*>(&size), 8);
    out += text;
    return out;
}

int g_main_loads = 0;

// Runs `then` once "main" has loaded `count` pages.
void when_loaded(int count, std::function<void()> then)
{
    if (g_main_loads >= count) {
        then();
        return;
    }
    varzo_test::after(10, [count, then] { when_loaded(count, then); });
}

}

TEST(AppIpcAnswers, LongListsReachAppPagesThroughTheExtension)
{
    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
    g_main_loads = 0;
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", R"(
            const frame = await new Promise((resolve) => {
              const f = document.createElement('iframe');
              f.onload = () => resolve(typeof f.contentWindow.__varzoAnswers);
              f.src = '/index.html';
              document.body.appendChild(f);
            });
            const long = await askSlot('list', { n: 100000 });
            const short = await askSlot('list', { n: 10 });
            const plain = await ask('list', { n: 100000 });
            const slot = A.open();
            A.close(slot);
            return { type: typeof A, frame, long, short, plain, closed: await taken(slot), unknown: await taken(987654321) };)",
            [](Json r) {
                EXPECT_EQ(r["type"], "object");
                EXPECT_EQ(r["frame"], "undefined"); // the main frame only
                EXPECT_EQ(r["long"], Json({{"mapped", {{"texts", expected_texts(100000)}}}})) << r["long"].dump().substr(0, 300);
                // Short lists and lists without a slot keep the reply.
                EXPECT_EQ(r["short"]["reply"].get<std::string>(), expected_texts(10).dump());
                EXPECT_EQ(r["plain"], Json({{"texts", expected_texts(100000)}})) << r["plain"].dump().substr(0, 300);
                EXPECT_EQ(r["closed"], Json({{"error", "the answer is gone"}}));
                EXPECT_EQ(r["unknown"], Json({{"error", "the answer is gone"}}));
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // The slot asked for before its answer exists gets it when it comes; a slot is taken once.
        call(
            app, "main", R"(
            const slot = A.open();
            const got = taken(slot);
            const reply = window.__varzo_ipc('held', '{}', undefined, undefined, slot);
            const released = await ask('release');
            return { released, reply: await reply, got: await got, again: await taken(slot) };)",
            [](Json r) {
                EXPECT_EQ(r["released"], "true");
                EXPECT_EQ(r["reply"], Json({{"mapped", true}}));
                EXPECT_EQ(r["got"], Json({{"texts", expected_texts(100000)}})) << r["got"].dump().substr(0, 300);
                EXPECT_EQ(r["again"], Json({{"error", "the answer is gone"}}));
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // A second window has slots of its own.
        call(
            app, "win-1", "const a = await askSlot('list', { n: 70000 }); return a.mapped.texts.map((t) => t.length);",
            [](Json r) { EXPECT_EQ(r, Json({3, 70000, 9, 2, 0, 2})); }, next);
    });
    static std::uint64_t slot = 0;
    steps.push_back([](App& app, auto next) {
        // Files the extension does not read: not sealed, or not one list exactly.
        call(
            app, "main", "window.slots = [A.open(), A.open(), A.open()]; return window.slots;",
            [&app](Json r) {
                send_file(app, "main", r[0], laid_out("abc"), false);
                send_file(app, "main", r[1], laid_out("abc") + "!", true);
                send_file(app, "main", r[2], laid_out("abc"), true);
            },
            [&app, next] {
                call(
                    app, "main", "return await Promise.all(window.slots.map(taken));",
                    [](Json r) {
                        EXPECT_EQ(r[0], Json({{"error", "the answer's file is not sealed"}}));
                        EXPECT_EQ(r[1], Json({{"error", "the answer's file does not hold a text list"}}));
                        EXPECT_EQ(r[2], Json({{"texts", {"abc"}}}));
                    },
                    next);
            });
    });
    steps.push_back([](App& app, auto next) {
        // A call in flight when the page reloads: its answer comes to a document that never
        // opened its slot.
        call(
            app, "main",
            "const s = A.open(); window.__varzo_ipc('held', '{}', undefined, undefined, s); await ask('noop'); return s;",
            [](Json r) { slot = r.get<std::uint64_t>(); },
            [&app, next] {
                app.window("main")->webview().reload();
                when_loaded(2, next);
            });
    });
    steps.push_back([](App& app, auto next) {
        call(
            app, "main",
            "const released = await ask('release'); return { released, old: await taken(" + std::to_string(slot) +
                "), fresh: (await askSlot('list', { n: 65536 })).mapped.texts[1].length };",
            [](Json r) {
                EXPECT_EQ(r["released"], "true");
                EXPECT_EQ(r["old"], Json({{"error", "the answer is gone"}}));
                EXPECT_EQ(r["fresh"], 65536);
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // A window closed while its call is in flight: its answer goes nowhere, the others go on.
        call(
            app, "win-1",
            "window.__varzo_ipc('held', '{}', undefined, undefined, A.open()); await ask('noop'); return true;",
            [](Json) {},
            [&app, next] {
                app.window("win-1")->destroy();
                call(
                    app, "main",
                    "const released = await ask('release'); return [released, (await askSlot('list', { n: 80000 })).mapped.texts[1].length];",
                    [](Json r) { EXPECT_EQ(r, Json({"true", 80000})); }, next);
            });
    });
    run_app(
        assets.table(), {window_def("main"), window_def("win-1")}, handler, std::move(steps),
        [](WebView& view, PageLoad what) {
            if (what == PageLoad::Finished && view.label() == "main")
                ++g_main_loads;
        },
        std::filesystem::path(VARZO_WEBEXT_DIR));
}

TEST(AppIpcAnswers, WithoutTheExtensionLongListsComeInTheReply)
{
    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
    varzo_test::TempDir empty;
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", "return [typeof window.__varzoAnswers, await ask('list', { n: 100000 })];",
            [](Json r) {
                EXPECT_EQ(r[0], "undefined");
                EXPECT_EQ(r[1], Json({{"texts", expected_texts(100000)}})) << r[1].dump().substr(0, 300);
            },
            next);
    });
    run_app(assets.table(), {window_def("main")}, handler, std::move(steps), nullptr, empty.path());
}
