// The message channel of app windows: JSON answers, errors, dropped and late answers, answers
// parked for the app scheme, the callers it refuses (messages without the page's secret,
// sandboxed frames, web tabs, another window's ticket), and the order of workers' answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <glib-object.h>

#include "framework/app.hpp"
#include "framework/thread.hpp"
#include "support/live_app.hpp"
#include "support/packed_assets.hpp"

using namespace app_lib::framework;
using varzo_test::run_app;
using varzo_test::Step;
constexpr auto call = varzo_test::call_page;
using varzo_test::window_def;

namespace {

const char* kPage = R"(<!doctype html><html><head><title>channel</title><script>
// What the channel answers, as it comes: {text} for JSON text, {ticket}, {error}, {rejected}.
window.ask = async (cmd, args) => {
  try {
    const a = await window.__varzo_ipc(cmd, JSON.stringify(args));
    if (typeof a === 'string') return { text: a };
    if (typeof a === 'number') return { ticket: a };
    if (!Array.isArray(a)) return { texts: a.texts };
    return { error: a[0] };
  } catch (e) {
    return { rejected: String(e) };
  }
};
window.take = async (ticket) => {
  const res = await fetch('/__answer/' + ticket, { method: 'POST' });
  const type = res.headers.get('content-type') || '';
  if (type.startsWith('application/octet-stream')) {
    const b = new Uint8Array(await res.arrayBuffer());
    let sum = 0;
    for (const x of b) sum += x;
    return { status: res.status, length: b.length, sum };
  }
  const text = await res.text();
  return { status: res.status, length: text.length, text: text.length < 200 ? text : '' };
};
</script></head><body>channel</body></html>)";

std::atomic<int> g_calls {0};

void handler(IpcRequest&& request, Responder&& responder)
{
    ++g_calls;
    if (request.command == "fail") {
        responder.reject("noWorkspace");
        return;
    }
    if (request.command == "drop")
        return;
    if (request.command == "bytes") {
        responder.resolve(Bytes(300000, 3));
        return;
    }
    if (request.command == "long") {
        // Longer than the channel carries in one message.
        responder.resolve(JsonText {"\"" + std::string(17 * 1024 * 1024, 'y') + "\""});
        return;
    }
    if (request.command == "invalid") {
        // Text that is not UTF-8 reaches the page with the bad byte replaced.
        responder.resolve(JsonText {"\"a\xff\xfe" "b\u00e9\""});
        return;
    }
    if (request.command == "latin") {
        // Mostly ASCII: what is not reaches the page escaped, so the text stays one byte a character.
        responder.resolve(Json {{"t", "caf\u00e9 \U0001F600 ok"}, {"k", std::string(40, 'k')}});
        return;
    }
    if (request.command == "texts" || request.command == "short-texts") {
        // A list of texts, ill-formed UTF-8 replaced: a long one as strings of the page's, a
        // short one as JSON text.
        const auto pad = std::string(request.command == "texts" ? 20000 : 2, 'p');
        responder.resolve(TextList {{"[1]", "a\xff\u00e9", std::string("\0\"", 2), "", pad}});
        return;
    }
    if (request.command == "cjk") {
        // Mostly outside ASCII: escapes would make it much longer; it goes as it is.
        responder.resolve(JsonText {"\"\u4e2d\u6587\u4e2d\u6587\xff\""});
        return;
    }
    if (request.command == "later") {
        std::thread([r = std::move(responder)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            r.resolve(Json("late"));
        }).detach();
        return;
    }
    auto args = request.json_body();
    if (!args) {
        responder.reject("bad args: " + args.error());
        return;
    }
    responder.resolve(Json {{"command", request.command}, {"label", request.webview_label}, {"origin", request.origin},
        {"type", request.content_type}, {"args", *args}});
}

}

TEST(AppIpcChannel, AnswersAndRefusals)
{
    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
    g_calls = 0;
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", R"(
            const text = 'a "quoted" \\ back\nslash é \u{1F600} ' + 'x'.repeat(2000);
            return [await ask('vault_status', { a: [1, 'é'], b: null }), await ask('fail', {}), await ask('drop', {}),
                    await ask('later', {}), await ask('invalid', {}), await ask('latin', {}), await ask('cjk', {}),
                    await ask('texts', {}), await ask('short-texts', {}),
                    { text: await window.__varzo_ipc('vault_status', JSON.stringify({ z: 1, conn: 5 }), 'line', text) },
                    { text: await window.__varzo_ipc('vault_status', 'not json', 'line', text) }, text];)",
            [](Json r) {
                auto echo = Json::parse(r[0]["text"].get<std::string>());
                EXPECT_EQ(echo["command"], "vault_status");
                EXPECT_EQ(echo["label"], "main");
                EXPECT_EQ(echo["origin"], "varzo://localhost");
                EXPECT_EQ(echo["type"], "application/json");
                EXPECT_EQ(echo["args"], Json::parse(R"({"a":[1,"é"],"b":null})"));
                EXPECT_EQ(r[1], Json({{"error", "noWorkspace"}}));
                EXPECT_EQ(r[2], Json({{"error", kDroppedResponse}}));
                EXPECT_EQ(r[3], Json({{"text", "\"late\""}}));
                EXPECT_EQ(Json::parse(r[4]["text"].get<std::string>()).get<std::string>(), "a\ufffd\ufffdb\u00e9");
                const auto latin = r[5]["text"].get<std::string>();
                EXPECT_EQ(latin, R"({"t":"caf\u00e9 \ud83d\ude00 ok","k":")" + std::string(40, 'k') + "\"}");
                EXPECT_EQ(Json::parse(latin)["t"], "caf\u00e9 \U0001F600 ok");
                EXPECT_EQ(r[6]["text"], "\"\u4e2d\u6587\u4e2d\u6587\ufffd\"");
                const auto texts = Json::array({"[1]", "a\ufffd\u00e9", std::string("\0\"", 2), ""});
                auto with = [&](std::size_t pad) {
                    auto out = texts;
                    out.push_back(std::string(pad, 'p'));
                    return out;
                };
                EXPECT_EQ(r[7], Json({{"texts", with(20000)}})) << r[7].dump().substr(0, 200);
                EXPECT_EQ(Json::parse(r[8]["text"].get<std::string>()), with(2)) << r[8].dump();
                // A text member sent beside the others' JSON arrives as the same arguments.
                auto apart = nlohmann::json::parse(r[9]["text"].get<std::string>())["args"];
                EXPECT_EQ(apart, nlohmann::json({{"z", 1}, {"conn", 5}, {"line", r[11].get<std::string>()}}));
                // Beside arguments that are not JSON, the text is not taken either.
                ASSERT_TRUE(r[10]["text"].is_array()) << r[10].dump();
                EXPECT_TRUE(r[10]["text"][0].get<std::string>().starts_with("bad args: ")) << r[10].dump();
            },
            next);
    });
    static std::string bytes_ticket, long_ticket;
    steps.push_back([](App& app, auto next) {
        // Raw bytes and long JSON texts are parked; each ticket is taken once, by its own window.
        call(
            app, "main", "return [await ask('bytes', {}), await ask('long', {})];",
            [](Json r) {
                ASSERT_TRUE(r[0].contains("ticket")) << r[0].begin().key();
                ASSERT_TRUE(r[1].contains("ticket")) << r[1].begin().key();
                bytes_ticket = r[0]["ticket"].dump();
                long_ticket = r[1]["ticket"].dump();
            },
            next);
    });
    for (const char* other : {"win-1", "web-1"}) {
        steps.push_back([other](App& app, auto next) {
            call(
                app, other, "return await take(" + bytes_ticket + ");",
                [other](Json r) {
                    EXPECT_EQ(r["status"], 400) << other << " " << r.dump();
                    EXPECT_EQ(r.value("sum", 0), 0) << other;
                },
                next);
        });
    }
    steps.push_back([](App& app, auto next) {
        call(
            app, "main",
            "return [await take(" + bytes_ticket + "), await take(" + bytes_ticket + "), await take(" + long_ticket +
                ")];",
            [](Json r) {
                EXPECT_EQ(r[0]["status"], 200);
                EXPECT_EQ(r[0]["length"], 300000);
                EXPECT_EQ(r[0]["sum"], 900000);
                EXPECT_EQ(r[1]["status"], 400);
                EXPECT_TRUE(r[1]["text"].get<std::string>().starts_with("no answer waits under")) << r.dump();
                EXPECT_EQ(r[2]["status"], 200);
                EXPECT_EQ(r[2]["length"], 17 * 1024 * 1024 + 2);
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // A message without the secret, and one from a sandboxed frame (which sees the handler
        // too), reach no handler.
        int before = g_calls;
        call(
            app, "main", R"(
            const h = window.webkit.messageHandlers.varzoIpc;
            const direct = await h.postMessage({ n: 'guess', c: 'vault_status', a: '{}' });
            const shapeless = await h.postMessage('vault_status');
            const forged = await h.postMessage('guess\nvault_status\n\n{}');
            const framed = await new Promise((resolve) => {
              window.addEventListener('message', (e) => resolve(e.data), { once: true });
              const f = document.createElement('iframe');
              f.setAttribute('sandbox', 'allow-scripts');
              f.srcdoc = `<script>
                const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varzoIpc;
                Promise.resolve(h ? h.postMessage({ n: '', c: 'vault_status', a: '{}' }) : 'no handler')
                  .then((a) => parent.postMessage({ channel: typeof window.__varzo_ipc, answer: a }, '*'),
                        (e) => parent.postMessage({ channel: typeof window.__varzo_ipc, answer: String(e) }, '*'));</` + `script>`;
              document.body.appendChild(f);
            });
            return { direct, shapeless, forged, framed };)",
            [before](Json r) {
                for (const Json& refused : {r["direct"], r["shapeless"], r["forged"], r["framed"]["answer"]}) {
                    ASSERT_TRUE(refused.is_array()) << r.dump();
                    EXPECT_TRUE(refused[0].get<std::string>().starts_with("ipc refused")) << r.dump();
                }
                EXPECT_EQ(r["framed"]["channel"], "undefined");
                EXPECT_EQ(g_calls.load(), before) << "a refused message reached the handler";
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // A web tab has neither the channel nor the handler.
        call(
            app, "web-1",
            "return [typeof window.__varzo_ipc, typeof (window.webkit && window.webkit.messageHandlers && "
            "window.webkit.messageHandlers.varzoIpc)];",
            [](Json r) {
                EXPECT_EQ(r, Json({"undefined", "undefined"}));
            },
            next);
    });
    static std::string load_id;
    steps.push_back([](App& app, auto next) {
        // A reload drops the answers its page had not taken yet.
        call(
            app, "main", "const a = await ask('bytes', {}); return [a.ticket, String(performance.timeOrigin)];",
            [](Json r) {
                bytes_ticket = r[0].dump();
                load_id = r[1].get<std::string>();
            },
            [&app, next] {
                app.window("main")->webview().reload();
                next();
            });
    });
    steps.push_back([](App& app, auto next) {
        // Once the new page is there (a page of its own load), the ticket is gone.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&app, next, poll] {
            app.window("main")->webview().call_async(
                "return typeof window.take === 'function' ? String(performance.timeOrigin) : '';",
                [&app, next, poll](std::expected<std::string, std::string> r) {
                    if (!r || Json::parse(*r) == "" || Json::parse(*r) == load_id) {
                        varzo_test::after(20, *poll);
                        return;
                    }
                    *poll = nullptr;
                    call(
                        app, "main", "return await take(" + bytes_ticket + ");",
                        [](Json got) { EXPECT_EQ(got["status"], 400) << got.dump(); }, next);
                });
        };
        (*poll)();
    });
    run_app(assets.table(), {window_def("main"), window_def("win-1"), window_def("web-1")}, handler, std::move(steps));
}

namespace {

// The JavaScriptCore contexts of the channel's messages, as WebKit hands them over: how many were
// seen, how many let go, and how many of those were finalized off the UI thread.
struct ContextWatch {
    std::thread::id ui;
    std::atomic<int> seen {0};
    std::atomic<int> gone {0};
    std::atomic<int> gone_elsewhere {0};
} g_contexts;

gboolean watch_message(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    GObject* message = count > 1 ? G_OBJECT(g_value_get_object(&values[1])) : nullptr;
    GObject* context = nullptr;
    if (message)
        g_object_get(message, "context", &context, nullptr);
    if (!context)
        return TRUE;
    if (!g_object_get_data(context, "watched")) {
        g_object_set_data(context, "watched", GINT_TO_POINTER(1));
        ++g_contexts.seen;
        g_object_weak_ref(
            context,
            +[](gpointer, GObject*) {
                if (std::this_thread::get_id() != g_contexts.ui)
                    ++g_contexts.gone_elsewhere;
                ++g_contexts.gone;
            },
            nullptr);
    }
    g_object_unref(context);
    return TRUE;
}

void answer_from_worker(IpcRequest&& request, Responder&& responder)
{
    std::thread([n = request.command, r = std::move(responder)]() mutable { r.resolve(Json(n)); }).detach();
}

}

// Answers settled on worker threads while the page keeps messages coming: WebKit's reply and the
// message's context are let go on the UI thread only. A context wrapper finalized on a worker races
// the UI thread's lookup of the same wrapper for the next message, which then gets a context whose
// global object is gone (a null read inside JavaScriptCore).
TEST(AppIpcChannel, AnswersFromWorkersLetGoOfJavaScriptCoreOnTheUiThread)
{
    varzo_test::PackedAssets assets {{{"index.html", kPage}}};
    g_contexts.ui = std::this_thread::get_id();
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        guint signal =
            g_signal_lookup("script-message-with-reply-received", g_type_from_name("WebKitUserContentManager"));
        ASSERT_NE(signal, 0u);
        gulong hook = g_signal_add_emission_hook(signal, 0, watch_message, nullptr, nullptr);
        call(
            app, "main", R"(
            let answered = 0;
            for (let round = 0; round < 150; round++) {
              const calls = Array.from({ length: 40 }, (_, i) => ask('c' + i, {}));
              for (const a of await Promise.all(calls)) if (a.text && a.text.startsWith('"c')) answered++;
              await new Promise((r) => setTimeout(r, round % 3));
            }
            return answered;)",
            [](Json r) { EXPECT_EQ(r, 150 * 40); },
            [signal, hook, next] {
                g_signal_remove_emission_hook(signal, hook);
                next();
            });
    });
    steps.push_back([](App&, auto next) {
        // The last answers' contexts go once their last owners let go of them.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [next, poll] {
            if (g_contexts.gone < g_contexts.seen) {
                varzo_test::after(10, *poll);
                return;
            }
            auto done = next;
            *poll = nullptr; // this lambda goes with it
            done();
        };
        (*poll)();
    });
    run_app(assets.table(), {window_def("main")}, answer_from_worker, std::move(steps));
    EXPECT_GT(g_contexts.seen.load(), 0);
    EXPECT_EQ(g_contexts.gone.load(), g_contexts.seen.load());
    EXPECT_EQ(g_contexts.gone_elsewhere.load(), 0) << "of " << g_contexts.gone.load() << " contexts let go";
}

namespace {

// One worker thread that answers calls in the order they came, looking for work without
// sleeping, so its answers come within the time the UI thread waits for them; "slow" calls
// take 200 ms. "evented" sends an event to the calling window before its answer.
struct SerialWorker {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    std::atomic<bool> stop {false};
    std::thread thread {[this] { run(); }};

    void run()
    {
        while (!stop) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (!queue.empty()) {
                    task = std::move(queue.front());
                    queue.pop_front();
                }
            }
            if (task)
                task();
            else
                std::this_thread::yield();
        }
    }
    void add(std::function<void()> task)
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(task));
    }
    ~SerialWorker()
    {
        stop = true;
        thread.join();
    }
};

SerialWorker* g_worker = nullptr;
App* g_app = nullptr;
// When the UI thread got to a posted probe after handing a slow call over, in ms.
std::atomic<double> g_slow_handed_over_ms {-1};

void answer_in_order(IpcRequest&& request, Responder&& responder)
{
    auto args = request.json_body().value_or(nlohmann::json::object());
    const int id = args.value("id", -1);
    const bool slow = args.value("slow", false);
    if (slow) {
        // The UI thread must get back to its loop long before the slow answer comes.
        auto start = std::chrono::steady_clock::now();
        post([start] {
            g_slow_handed_over_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
    }
    auto shared = std::make_shared<Responder>(std::move(responder));
    g_worker->add([shared, id, slow, command = request.command, label = request.webview_label] {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (command == "evented")
            g_app->emit_to(label, "before", Json {{"id", id}});
        shared->resolve(Json {{"id", id}});
    });
}

}

// Calls answered by a worker: whether the UI thread takes the answer in the message's callback
// or through the main loop, each call gets its own answer, in the order the worker gave them,
// after the events the worker sent before; a slow answer does not hold the UI thread.
TEST(AppIpcChannel, WorkerAnswersKeepTheirOrderWhetherTakenAtOnceOrLater)
{
    const char* page = R"(<!doctype html><html><head><title>order</title><script>
window.events = [];
window.__varzo_listen && window.__varzo_listen((name, payload) => window.events.push([name, payload.id]));
window.ask = async (cmd, args) => {
  const a = await window.__varzo_ipc(cmd, JSON.stringify(args));
  return typeof a === 'string' ? JSON.parse(a).id : a;
};
</script></head><body>order</body></html>)";
    varzo_test::PackedAssets assets {{{"index.html", page}}};
    SerialWorker worker;
    g_worker = &worker;
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        g_app = &app;
        // One call at a time, quick calls around a slow one of the same command.
        call(
            app, "main", R"(
            const got = [];
            for (let i = 0; i < 300; i++) got.push(await ask('stmt', { id: i }));
            got.push(await ask('stmt', { id: 300, slow: true }));
            for (let i = 301; i < 400; i++) got.push(await ask('stmt', { id: i }));
            return got;)",
            [](Json r) {
                ASSERT_EQ(r.size(), 400u);
                for (int i = 0; i < 400; ++i)
                    ASSERT_EQ(r[i], i) << r.dump();
                EXPECT_GE(g_slow_handed_over_ms.load(), 0);
                EXPECT_LT(g_slow_handed_over_ms.load(), 150) << "the UI thread waited for the slow answer";
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // Many in flight, a slow one among them: the worker's order; each answer after its event.
        call(
            app, "main", R"(
            events.length = 0;
            const order = [];
            const calls = [];
            for (let i = 0; i < 500; i++) {
              const cmd = i % 3 === 0 ? 'evented' : 'stmt';
              calls.push(ask(cmd, { id: i, slow: i === 250 }).then((id) => {
                order.push(id);
                if (cmd === 'evented' && !events.some((e) => e[1] === i)) order.push('answer before event ' + i);
              }));
              if (i % 50 === 0) await ask('stmt', { id: -1 });
            }
            await Promise.all(calls);
            return order;)",
            [](Json r) {
                ASSERT_EQ(r.size(), 500u) << r.dump();
                for (int i = 0; i < 500; ++i)
                    ASSERT_EQ(r[i], i) << r.dump();
            },
            next);
    });
    steps.push_back([](App& app, auto next) {
        // One call at a time again, each with its event first.
        call(
            app, "main", R"(
            events.length = 0;
            const late = [];
            for (let i = 0; i < 200; i++) {
              const id = await ask('evented', { id: i });
              if (id !== i || !events.some((e) => e[1] === i)) late.push([i, id]);
            }
            return late;)",
            [](Json r) { EXPECT_EQ(r, Json::array()) << "answers before their events or someone else's"; }, next);
    });
    run_app(assets.table(), {window_def("main")}, answer_in_order, std::move(steps));
    g_worker = nullptr;
    g_app = nullptr;
}

namespace {

// Per slow call: whether the UI thread ran a probe posted at its hand-over before its answer.
std::mutex g_probes_mutex;
std::vector<bool> g_probe_before_answer;

// Answers after 0.6 ms (a disk flush), or after 200 ms when `slow`, on one worker in order.
void answer_after_a_while(IpcRequest&& request, Responder&& responder)
{
    const auto args = request.json_body().value_or(nlohmann::json::object());
    const int id = args.value("id", -1);
    const bool slow = args.value("slow", false);
    auto probed = std::make_shared<std::atomic<bool>>(false);
    if (slow)
        post([probed] { *probed = true; });
    auto shared = std::make_shared<Responder>(std::move(responder));
    g_worker->add([shared, id, slow, probed] {
        std::this_thread::sleep_for(slow ? std::chrono::milliseconds(200) : std::chrono::microseconds(600));
        if (slow) {
            std::lock_guard lock(g_probes_mutex);
            g_probe_before_answer.push_back(probed->load());
        }
        shared->resolve(Json {{"id", id}});
    });
}

}

// Answers that take a worker longer than a quick read (a one-row insert's flush) are waited for
// longer, but never without bound: slow answers in a row, after such ones or after each other,
// leave the UI thread to its loop, and every answer comes in order.
TEST(AppIpcChannel, LongerWorkerAnswersAreWaitedForWithinABound)
{
    const char* page = R"(<!doctype html><html><head><title>bound</title><script>
window.ask = async (cmd, args) => JSON.parse(await window.__varzo_ipc(cmd, JSON.stringify(args))).id;
</script></head><body>bound</body></html>)";
    varzo_test::PackedAssets assets {{{"index.html", page}}};
    SerialWorker worker;
    g_worker = &worker;
    g_probe_before_answer.clear();
    std::vector<Step> steps;
    steps.push_back([](App& app, auto next) {
        call(
            app, "main", R"(
            const got = [];
            let id = 0;
            for (let i = 0; i < 100; i++) got.push(await ask('stmt', { id: id++ }));
            for (let i = 0; i < 3; i++) got.push(await ask('stmt', { id: id++, slow: true }));
            for (let i = 0; i < 50; i++) got.push(await ask('stmt', { id: id++ }));
            got.push(await ask('stmt', { id: id++, slow: true }));
            return got;)",
            [](Json r) {
                ASSERT_EQ(r.size(), 154u);
                for (int i = 0; i < 154; ++i)
                    ASSERT_EQ(r[i], i) << r.dump();
                std::lock_guard lock(g_probes_mutex);
                EXPECT_EQ(g_probe_before_answer, std::vector<bool>(4, true))
                    << "the UI thread waited for a slow answer";
            },
            next);
    });
    run_app(assets.table(), {window_def("main")}, answer_after_a_while, std::move(steps));
    g_worker = nullptr;
}
