// The real application object with two web views: IPC round trips, raw bodies and answers,
// caller refusals, events in order, and settling after the calling view is gone.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>

#include <glib.h>

#include "framework/app.hpp"
#include "framework/ipc_access.hpp"
#include "framework/thread.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"

using namespace app_lib::framework;
using varzo_test::after;
using varzo_test::run_app;
using varzo_test::Step;
using varzo_test::window_def;

namespace {

// The invoke helper picks the body form: a raw argument goes out as application/octet-stream,
// otherwise args is sent as JSON, with {} standing in for missing arguments. A status that is not
// ok throws the body text, which is why a step can catch a bare message such as noWorkspace. The
// answer becomes an ArrayBuffer or parsed JSON according to its content type. Events are kept as
// [name, payload] pairs in arrival order, and a view without __varzo_listen keeps an empty list.
const char* kPage = R"(<!doctype html><html><head><title>ipc</title><script>
window.invoke = async (cmd, args, raw, headers) => {
  const init = { method: 'POST', headers: { ...(headers || {}) } };
  if (raw) { init.body = raw; init.headers['content-type'] = 'application/octet-stream'; }
  else { init.body = JSON.stringify(args ?? {}); init.headers['content-type'] = 'application/json'; }
  const res = await fetch('/__ipc/' + encodeURIComponent(cmd), init);
  if (!res.ok) throw await res.text();
  const type = res.headers.get('content-type') || '';
  return type.startsWith('application/octet-stream') ? await res.arrayBuffer() : await res.json();
};
window.events = [];
window.__varzo_listen && window.__varzo_listen((name, payload) => window.events.push([name, payload]));
</script></head><body>ipc</body></html>)";

// Owns the packed page. It has to outlive run_app, because the table handed over there belongs to
// assets.
struct Fixture {
    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
};

// Answers JSON calls with what they sent, raw calls with the bytes' sum and length, and
// "big" with a raw answer of the requested size.
void echo(IpcRequest&& request, Responder&& responder)
{
    // The caller is judged before the command is looked at, so a refused view gets the refusal
    // whatever it asks for.
    if (auto refusal = refuse_caller(request, app_origin("varzo"))) {
        responder.reject(*refusal);
        return;
    }
    if (request.command == "fail") {
        responder.reject("noWorkspace");
        return;
    }
    if (request.command == "drop")
        return; // dropped unsettled
    if (request.command == "big") {
        auto n = request.json_body()->at("size").get<std::size_t>();
        // The content follows from the index alone, so the page can check it without a second
        // copy: byte 0 is 7, byte 1 is 38, and byte 9 is 286, which wraps to 30.
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::uint8_t(i * 31 + 7);
        responder.resolve(std::move(out));
        return;
    }
    // Moving the responder into the thread passes on the duty to settle, and the handler returns
    // at once without blocking its caller.
    if (request.command == "later") {
        // Settled from another thread after a while.
        std::thread([r = std::move(responder)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r.resolve(Json("late"));
        }).detach();
        return;
    }
    // Named commands are tested first, so this branch serves raw bodies sent under other names,
    // such as "write". The x-path header is returned without decoding, which lets the page's
    // encoding be checked.
    if (request.is_raw()) {
        // The 64-bit start value sets the type of the whole sum. The 50 MiB body used below adds
        // up to 6,684,672,000, which would overflow 32 bits.
        std::uint64_t sum = std::accumulate(request.body.begin(), request.body.end(), std::uint64_t {0});
        responder.resolve(Json {{"length", request.body.size()}, {"sum", sum},
            {"path", request.headers.count("x-path") ? request.headers.at("x-path") : ""}});
        return;
    }
    responder.resolve(Json {{"command", request.command}, {"label", request.webview_label}, {"origin", request.origin},
        {"args", request.json_body().value()}});
}

// Runs body as an async function in the labelled view and passes its JSON-encoded result to check.
// That encoding is why a returned string is compared with its quotes included. The window must
// exist when this is called.
void call(App& app, const std::string& label, const std::string& body, std::function<void(std::string)> check,
    std::function<void()> next)
{
    app.window(label)->webview().call_async(body, [check, next](std::expected<std::string, std::string> r) {
        // The error is read only if the expectation fails, so a successful result is never asked
        // for one.
        EXPECT_TRUE(r) << r.error();
        if (r)
            check(*r);
        // Called on failure too, so one broken step is reported without stalling the steps behind
        // it.
        next();
    });
}

}

// The steps share both views and build on each other: web-1 must still exist for the refusal and
// event checks, so it is destroyed near the end.
TEST(AppIpc, CallsRefusalsRawBodiesAndEvents)
{
    Fixture f;
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", "return await invoke('vault_status', {a: [1, 'x'], b: null});",
            [](std::string r) {
                auto j = Json::parse(r);
                EXPECT_EQ(j["command"], "vault_status");
                EXPECT_EQ(j["label"], "main");
                EXPECT_EQ(j["origin"], "varzo://localhost");
                EXPECT_EQ(j["args"], Json::parse(R"({"a":[1,"x"],"b":null})"));
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", "try { await invoke('fail', {}); return 'resolved'; } catch (e) { return e; }",
            [](std::string r) { EXPECT_EQ(r, "\"noWorkspace\""); }, next);
    });
    // The handler returns without settling, and the page must still get an answer: a rejection
    // carrying kDroppedResponse instead of a promise that hangs.
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", "try { await invoke('drop', {}); return 'resolved'; } catch (e) { return e; }",
            [](std::string r) { EXPECT_EQ(r, Json(kDroppedResponse).dump()); }, next);
    });
    // The handler sees the body as bytes and reports length and sum, so the 50 MiB need not travel
    // back. The page computes its own sum while filling the array and compares the two.
    steps.push_back([](App& app, auto next) {
        // 50 MiB raw body with an x- header, percent-encoded as the interface sends it.
        call(
            app, "main", R"(
            const n = 50 * 1024 * 1024; const b = new Uint8Array(n); let sum = 0;
            for (let i = 0; i < n; i++) { b[i] = (i * 7) & 255; sum += b[i]; }
            const r = await invoke('write', null, b, { 'x-path': encodeURIComponent('notes/a b.md') });
            return { ok: r.length === n && r.sum === sum, path: r.path };)",
            [](std::string r) {
                auto j = Json::parse(r);
                EXPECT_TRUE(j["ok"].get<bool>());
                EXPECT_EQ(j["path"], "notes%2Fa%20b.md");
            },
            next);
    });
    // Sampling each 4093rd byte keeps the loop to 76,857 checks. The stride is odd, so the samples
    // run through all 256 values of the pattern instead of hitting the same few.
    steps.push_back([](App& app, auto next) {
        // 300 MiB raw answer arrives as an ArrayBuffer, intact.
        call(
            app, "main", R"(
            const n = 300 * 1024 * 1024;
            const buf = new Uint8Array(await invoke('big', { size: n }));
            if (buf.length !== n) return 'length ' + buf.length;
            for (let i = 0; i < n; i += 4093) if (buf[i] !== ((i * 31 + 7) & 255)) return 'byte ' + i;
            return 'intact';)",
            [](std::string r) { EXPECT_EQ(r, "\"intact\""); }, next);
    });
    steps.push_back([](App& app, auto next) {
        // A web view that is not an app window is refused.
        call(
            app, "web-1",
            "try { await invoke('vault_status', {}); return 'allowed'; } catch (e) { return 'refused: ' + e; }",
            [](std::string r) { EXPECT_TRUE(r.starts_with("\"refused: ")) << r; }, next);
    });
    // The message listener is added before the frame, so a quick answer cannot be missed. A fetch
    // that fails outright and an answer with an error status both count as refused.
    steps.push_back([](App& app, auto next) {
        // A sandboxed frame of the app page has an opaque origin and is refused.
        call(
            app, "main", R"(
            return await new Promise((resolve) => {
              window.addEventListener('message', (e) => resolve(e.data), { once: true });
              const f = document.createElement('iframe');
              f.setAttribute('sandbox', 'allow-scripts');
              f.srcdoc = `<script>fetch('varzo://localhost/__ipc/vault_status', {method: 'POST', body: '{}',
                headers: {'content-type': 'application/json'}})
                .then(async (r) => parent.postMessage((r.ok ? 'allowed ' : 'refused ') + await r.text(), '*'),
                      (e) => parent.postMessage('refused ' + e, '*'));</` + `script>`;
              document.body.appendChild(f);
            });)",
            [](std::string r) { EXPECT_TRUE(r.starts_with("\"refused")) << r; }, next);
    });
    // "done" is emitted last and serves as the end mark: once the page has seen it, the earlier
    // ticks must be there too. The tick with -1 is addressed to web-1, so its arrival in main
    // would make the count 201.
    steps.push_back([](App& app, auto next) {
        for (int i = 0; i < 200; ++i)
            app.emit("tick", Json {{"n", i}});
        app.emit_to("web-1", "tick", Json {{"n", -1}}); // never to web tabs
        app.emit_to("main", "done", Json(nullptr));
        call(
            app, "main", R"(
            await new Promise((r) => { const t = setInterval(() => { if (events.some((e) => e[0] === 'done')) { clearInterval(t); r(); } }, 10); });
            return events.filter((e) => e[0] === 'tick').map((e) => e[1].n);)",
            [](std::string r) {
                auto got = Json::parse(r);
                // Leaves just this check when the size is wrong, before the loop indexes the
                // array; the next step still runs.
                ASSERT_EQ(got.size(), 200u);
                for (int i = 0; i < 200; ++i)
                    EXPECT_EQ(got[i], i);
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        call(
            app, "web-1", "return (window.events || []).length;", [](std::string r) { EXPECT_EQ(r, "0"); }, next);
    });
    // The trailing 1 gives evaluate a plain value to return instead of a promise, so its callback
    // does not wait for the call. The view is then destroyed from inside that callback.
    steps.push_back([](App& app, auto next) {
        // Settled from another thread after its view went away: no crash, settled once.
        app.window("web-1")->webview().evaluate("invoke('later', {}).catch(() => {}); 1", [&app, next](auto) {
            app.window("web-1")->destroy();
            after(600, next);
        });
    });
    steps.push_back([](App& app, auto next) {
        EXPECT_EQ(app.window("web-1"), nullptr);
        EXPECT_NE(app.window("main"), nullptr);
        next();
    });
    run_app(f.assets.table(), {window_def("main"), window_def("web-1")}, echo, std::move(steps));
}
