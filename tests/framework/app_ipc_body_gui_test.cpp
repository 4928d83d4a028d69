// Request bodies on the app scheme: small bodies are read inside the scheme callback, longer
// ones in chunks through the main loop; every size around the limits arrives whole, calls in
// flight together keep their own bodies, and callers that may not call are refused before their
// body is read.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "framework/app.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"

using namespace app_lib::framework;
using varzo_test::run_app;
using varzo_test::Step;
constexpr auto call = varzo_test::call_page;
using varzo_test::window_def;

namespace {

const char* kPage = R"(<!doctype html><html><head><title>body</title><script>
window.post = async (cmd, body, type) => {
  const res = await fetch('/__ipc/' + cmd, { method: 'POST', headers: { 'content-type': type }, body });
  return { status: res.status, text: await res.text() };
};
// Bytes 0..n-1 with a pattern that tells a shifted or repeated chunk from the right one.
window.bytes = (n, seed) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 31 + seed + (i >> 13)) & 255; return b; };
window.digest = (b) => { let h = 0; for (let i = 0; i < b.length; i++) h = (h * 33 + b[i]) >>> 0; return h; };
</script></head><body>body</body></html>)";

std::uint32_t digest(const Bytes& b)
{
    std::uint32_t h = 0;
    for (auto c : b)
        h = h * 33 + c;
    return h;
}

// Answers every call with what arrived: its length and digest. It checks no caller itself: the
// refusals below are the transport's.
void measure(IpcRequest&& request, Responder&& responder)
{
    responder.resolve(Json {{"length", request.body.size()}, {"digest", digest(request.body)}});
}

}

TEST(AppIpcBody, EverySizeArrivesWholeAndRefusedCallersAreNotRead)
{
    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        // Around the in-callback limit (16 KiB) and the chunk sizes (64 KiB growing to 4 MiB),
        // raw and as JSON text.
        call(
            app, "main", R"(
            const sizes = [0, 1, 16383, 16384, 16385, 16386, 65535, 65536, 65537, 200000, 4194305, 9 * 1048576 + 7];
            const out = [];
            for (const n of sizes) {
              const b = bytes(n, n & 255);
              const raw = await post('sink', b, 'application/octet-stream');
              const text = JSON.stringify({ s: 'x'.repeat(Math.max(0, n - 8)) });
              const json = await post('sink', text, 'application/json');
              out.push({ n, raw: JSON.parse(raw.text), want: digest(b), json: JSON.parse(json.text).length, jsonWant: text.length });
            }
            return out;)",
            [](Json r) {
                ASSERT_EQ(r.size(), 12u);
                for (const auto& c : r) {
                    EXPECT_EQ(c["raw"]["length"], c["n"]) << c.dump();
                    EXPECT_EQ(c["raw"]["digest"], c["want"]) << c.dump();
                    EXPECT_EQ(c["json"], c["jsonWant"]) << c.dump();
                }
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // Small and long bodies in flight together: each answer belongs to its own call.
        call(
            app, "main", R"(
            const sizes = Array.from({ length: 40 }, (_, i) => (i % 4 === 0 ? 300000 + i : 100 + i * 400));
            const got = await Promise.all(sizes.map(async (n, i) => {
              const b = bytes(n, i);
              const r = JSON.parse((await post('sink', b, 'application/octet-stream')).text);
              return r.length === n && r.digest === digest(b);
            }));
            return got.filter((ok) => !ok).length;)",
            [](Json r) { EXPECT_EQ(r, 0); }, next);
    });
    steps.push_back([](App& app, auto next) {
        // A web view that is not an app window is refused by the transport, whatever its body:
        // a Blob body, which WebKit's body accessor cannot take, included.
        call(
            app, "web-1", R"(
            const a = await post('sink', new Blob(['x'.repeat(100)]), 'application/octet-stream');
            const b = await post('sink', '{}', 'application/json');
            return [a, b];)",
            [](Json r) {
                for (const auto& c : r) {
                    EXPECT_EQ(c["status"], 400) << c.dump();
                    EXPECT_TRUE(c["text"].get<std::string>().starts_with("ipc refused: the web view \"web-1\""))
                        << c.dump();
                }
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // So is a sandboxed frame of the app page.
        call(
            app, "main", R"(
            return await new Promise((resolve) => {
              window.addEventListener('message', (e) => resolve(e.data), { once: true });
              const f = document.createElement('iframe');
              f.setAttribute('sandbox', 'allow-scripts');
              f.srcdoc = `<script>fetch('varzo://localhost/__ipc/sink', { method: 'POST', body: new Blob(['abc']),
                headers: { 'content-type': 'application/octet-stream' } })
                .then(async (r) => parent.postMessage({ status: r.status, text: await r.text() }, '*'),
                      (e) => parent.postMessage({ status: 0, text: String(e) }, '*'));</` + `script>`;
              document.body.appendChild(f);
            });)",
            [](Json r) {
                EXPECT_NE(r["status"], 200) << r.dump();
                EXPECT_EQ(r["text"].get<std::string>().find("\"length\""), std::string::npos) << r.dump();
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // The program is still there and answers.
        call(
            app, "main", "return JSON.parse((await post('sink', 'abc', 'application/json')).text);",
            [](Json r) { EXPECT_EQ(r["length"], 3); }, next);
    });
    run_app(assets.table(), {window_def("main"), window_def("web-1")}, measure, std::move(steps));
}
