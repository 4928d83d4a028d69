// Saving a page of 200 images and 20 style sheets (web_save, as the command runs it) against a
// bare script in the same tab that fetches the same 220 resources (cache first, 6 at a time)
// and reads each as a data address. Both run warm, alternating, after one warm-up round;
// medians of 7 runs each unless told otherwise.
// Prints one JSON line: {saveMs, bareMs, ratio, bytes}.
// Usage: web_save_bench [runs]   (under a display)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "desktop/vault/vault.hpp"
#include "desktop/web/eval.hpp"
#include "desktop/web/save.hpp"
#include "desktop/web/tabs.hpp"
#include "framework/app.hpp"
#include "support/http_server.hpp"
#include "support/packed_assets.hpp"
#include "support/temp_dir.hpp"

using namespace app_lib;
using Clock = std::chrono::steady_clock;

namespace {

// kReference repeats both counts as literals; change them together, or the two sides no longer
// fetch the same resources.
constexpr int kImages = 200;
constexpr int kSheets = 20;
constexpr int kRuns = 7;

// Bytes that differ per resource, of about `size` bytes. Served as images they do not decode:
// the save fetches and inlines them all the same.
std::string filler(int seed, std::size_t size)
{
    std::string out(size, '\0');
    // The seed is mixed into the start value, and every step is reversible modulo 2^32, so
    // different seeds never meet in the same state at the same position. The bytes are the same on
    // every run.
    std::uint32_t x = 2166136261u ^ std::uint32_t(seed);
    for (auto& c : out) {
        x = x * 16777619u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after few steps.
        c = char(x >> 24);
    }
    return out;
}

// The document that the tab opens. Its links are root-relative, so they resolve to the test server
// and must match the paths its handler knows.
std::string page()
{
    std::string html = "<!doctype html><html><head><title>bench</title>";
    for (int i = 0; i < kSheets; ++i)
        html += "<link rel=\"stylesheet\" href=\"/css/" + std::to_string(i) + ".css\">";
    html += "</head><body>";
    for (int i = 0; i < kImages; ++i)
        html += "<img src=\"/img/" + std::to_string(i) + ".png\" width=\"8\" height=\"8\">";
    return html + "</body></html>";
}

// The sheet number is part of each selector, so no two sheets are equal. Sheet 3, rule 12 reads
// ".rule3-12 { color: rgb(12, 1, 2); margin: 3px; }", as 12 mod 9 is 3.
std::string css(int i)
{
    std::string out;
    for (int r = 0; r < 200; ++r)
        out += ".rule" + std::to_string(i) + "-" + std::to_string(r) + " { color: rgb(" + std::to_string(r % 256) +
            ", 1, 2); margin: " + std::to_string(r % 9) + "px; }\n";
    return out;
}

// Six workers share one index. A script runs on one thread and there is no await between the test
// of next and its increment, so no address is taken twice and none is skipped. The outer promise
// settles when the last worker is done.
const char* kReference = R"((async () => {
  const urls = [];
  for (let i = 0; i < 20; i++) urls.push(new URL('/css/' + i + '.css', location.href).href);
  for (let i = 0; i < 200; i++) urls.push(new URL('/img/' + i + '.png', location.href).href);
  const read = (blob) => new Promise((ok, no) => { const r = new FileReader(); r.onload = () => ok(r.result);
    r.onerror = () => no(r.error); r.readAsDataURL(blob); });
  let next = 0, bytes = 0;
  const worker = async () => {
    while (next < urls.length) {
      const res = await fetch(urls[next++], { cache: 'force-cache' });
      bytes += (await read(await res.blob())).length;
    }
  };
  await Promise.all(Array.from({ length: 6 }, worker));
  return bytes;
})())";

// Sorts its own copy, so the caller's order stays. Of 7 values it takes the fourth; of an even
// count, the upper of the middle two. v must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number; the lower bound of 1 keeps the sample lists
    // non-empty for median.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRuns;
    varzo_test::TempDir dir;
    std::filesystem::create_directories(dir / "Sources" / "ws");
    desktop::vault::VaultState vault(dir / "desktop.json",
        desktop::vault::VaultConfig {(dir / "Wiki").native(), (dir / "Sources").native(), "ws", {}, std::nullopt});
    const std::string html = page();
    std::vector<std::string> images, sheets;
    // Sizes run from 2000 to 15500 bytes in steps of 1500 and repeat every ten images, 1750000
    // bytes in all.
    for (int i = 0; i < kImages; ++i)
        images.push_back(filler(i, 2000 + std::size_t(i % 10) * 1500));
    for (int i = 0; i < kSheets; ++i)
        sheets.push_back(css(i));
    // The handler holds html, images and sheets by reference; they are declared before the server
    // and so outlive it, and must not change while it runs.
    varzo_test::HttpServer server([&](const std::string& path) {
        varzo_test::HttpResponse r;
        // Lets the web view keep each resource for an hour, which is what makes the rounds after
        // the first ones warm.
        r.headers = {{"Cache-Control", "max-age=3600"}};
        if (path == "/page.html") {
            r.body = html;
        } else if (path.starts_with("/img/")) {
            r.type = "image/png";
            // Skips the five characters of "/img/"; stoul stops at the dot, so "/img/17.png" gives
            // 17. The sheets below are found the same way.
            r.body = images.at(std::stoul(path.substr(5)));
        } else if (path.starts_with("/css/")) {
            r.type = "text/css";
            r.body = sheets.at(std::stoul(path.substr(5)));
        } else {
            r.status = 404;
        }
        return r;
    });

    varzo_test::PackedAssets assets {{{"index.html", "<!doctype html><title>host</title><body>host</body>"}}};
    framework::AppConfig config;
    config.identifier = "com.varzo.bench";
    config.scheme = "varzo";
    config.product_name = "web-save-bench";
    config.assets = &assets.table();
    config.unique = false;
    framework::WindowDefinition main;
    main.size = {800, 600};
    config.windows.push_back(main);
    auto created = framework::App::create(std::move(config));
    if (!created)
        return 2;
    auto& app = **created;
    std::thread runner;
    bool started = false;
    // The exit code. It stays 1 when the program ends before the measuring thread reports; 2 means
    // no app, 3 no tab, 4 a page that never got ready, 5 a failed round.
    int status = 1;
    app.on_page_load([&](framework::WebView& view, framework::PageLoad what) {
        // The test of started comes last, so only a finished load of the main window sets it. A
        // second such load must not get past here: assigning to a thread that is still joinable
        // ends the program.
        if (what != framework::PageLoad::Finished || view.label() != "main" || std::exchange(started, true))
            return;
        // The measuring sleeps and waits for answers from the page, so it has a thread of its own
        // and leaves this callback at once.
        runner = std::thread([&] {
            // Sets status before asking the app to exit; main reads it only after the join.
            auto done = [&](int code) {
                status = code;
                app.exit(code);
            };
            if (!desktop::web::open(app, "main", "b1", server.url("/page.html"), {0, 0, 800, 600}, {}))
                return done(3);
            // The page has loaded once its images are in; both sides then read from the cache. A
            // document that is replaced never answers, so the check is a plain value, asked again.
            for (int tries = 0;; ++tries) {
                // The protocol test keeps a blank first document, which can be complete too, from
                // passing as the page.
                auto ready = desktop::web::webview_eval(app, "web-b1",
                    "location.protocol === 'http:' && document.readyState === 'complete'", false,
                    std::chrono::seconds(5));
                if (ready && *ready == true)
                    break;
                // Gives up on the 1001st attempt, after at least 20 seconds of sleeping.
                if (tries == 1000)
                    return done(4);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::vector<double> save, bare;
            std::uint64_t bytes = 0;
            // One round more than runs: with 7, round 0 warms up and rounds 1 to 7 are kept.
            for (int i = 0; i <= runs; ++i) {
                auto t0 = Clock::now();
                auto saved = desktop::web::web_save(vault, app, "b1", "Bench");
                // Ends the save and starts the reference, so nothing may be put between the two
                // calls without being counted.
                auto t1 = Clock::now();
                auto reference = desktop::web::webview_eval(app, "web-b1", kReference, true);
                auto t2 = Clock::now();
                // Either failure ends the whole benchmark, as a missing sample would leave the two
                // medians uneven. When both fail, the save is the one named.
                if (!saved || !reference) {
                    std::fprintf(stderr, "failed (%s) after %.0f ms: %s\n", saved ? "reference" : "save",
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                        saved ? reference.error().c_str() : saved.error().c_str());
                    return done(5);
                }
                bytes = saved->bytes;
                if (i == 0)
                    continue; // warm-up
                save.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                bare.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            }
            // A ratio above 1 means the save is slower: 30 ms against 20 ms prints 1.50.
            double s = median(save), b = median(bare);
            std::printf("{\"saveMs\": %.1f, \"bareMs\": %.1f, \"ratio\": %.2f, \"bytes\": %llu}\n", s, b, s / b,
                static_cast<unsigned long long>(bytes));
            std::fflush(stdout);
            done(0);
        });
    });
    app.run(1, argv);
    // There is no thread to join if the main page never finished loading. Otherwise the join must
    // come before the return, because the thread uses main's locals by reference.
    if (runner.joinable())
        runner.join();
    return status;
}
