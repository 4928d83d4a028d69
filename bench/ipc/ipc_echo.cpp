// IPC round trips and raw throughput: the framework's app scheme and handler path against bare
// WebKitGTK echoes, in the same process kind and with the same page script.
//   ipc_bench MODE PAGE_JS [--small] [--serve]
// MODE:
//   framework   the framework's transport as the interface uses it (JSON calls over its message
//               channel, raw calls on the app scheme), answered by an IPC handler on the UI thread
//   framework-fetch  every call on the framework's app scheme
//   bare        the fastest plain echo: the body read synchronously from WebKit's in-memory body
//               stream inside the scheme callback, answered there
//   bare-async  the body read with an asynchronous splice through the main loop, answered then
//   bare-reply  JSON calls over a script message handler with reply; raw calls as "bare"
// Prints one JSON line with the page's figures and the native arrival gaps of sequential calls.
// --small leaves out the raw transfers. --serve runs no bench of its own: each line read from
// standard input is the argument of one turn of the page's runPart (a JSON object naming the
// part), and each turn's result is printed as one line; the process ends with its input. A
// driver that keeps every side running this way interleaves them in turns.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "support/packed_assets.hpp"

namespace fw = app_lib::framework;

namespace {

std::string g_script;
bool g_small_only = false;
bool g_fetch_only = false;
bool g_serve = false;

std::string page()
{
    std::string flag = g_fetch_only ? "window.__benchFetchOnly = true;" : "";
    return "<!doctype html><html><head><script>" + flag + g_script + "</script></head><body>bench</body></html>";
}

std::string run_call()
{
    return g_small_only ? "return await runBench({smallOnly: true});" : "return await runBench();";
}

// Arrival times of "seq" calls. Calls are sequential, so the gap between two arrivals at the
// handler is one full round trip: page to handler, answer back to the page, next call out.
std::vector<gint64> g_arrivals;

std::string arrival_stats()
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < g_arrivals.size(); ++i)
        gaps.push_back(double(g_arrivals[i] - g_arrivals[i - 1]) / 1000.0);
    g_arrivals.clear();
    if (gaps.empty())
        return R"({"p50":0,"p99":0,"gaps":[]})";
    nlohmann::json in_order = gaps;
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, std::size_t(double(gaps.size()) * q))]; };
    return nlohmann::json {{"p50", at(0.5)}, {"p99", at(0.99)}, {"gaps", std::move(in_order)}}.dump();
}

// The answer every side gives: "seq" and "echo" return their arguments, "sink" swallows a raw
// body, "big" answers `size` raw bytes, "seq-reset" and "seq-stats" run the arrival clock.
struct Answer {
    std::string type;
    std::vector<std::uint8_t> body;
};

Answer json_answer(const std::string& text)
{
    return {"application/json", std::vector<std::uint8_t>(text.begin(), text.end())};
}

Answer answer(std::string_view cmd, std::vector<std::uint8_t>&& body)
{
    if (cmd == "seq")
        g_arrivals.push_back(g_get_monotonic_time());
    if (cmd == "seq-reset") {
        g_arrivals.clear();
        return json_answer("null");
    }
    if (cmd == "seq-stats")
        return json_answer(arrival_stats());
    if (cmd == "sink")
        return json_answer("null");
    if (cmd == "big") {
        auto args = nlohmann::json::parse(body.begin(), body.end());
        return {"application/octet-stream", std::vector<std::uint8_t>(args["size"].get<std::size_t>(), 7)};
    }
    return {"application/json", std::move(body)};
}

void report(const std::string& json)
{
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
}

// Runs a page script and hands its string result (or an error object) on.
using RunScript = std::function<void(const std::string& body, std::function<void(std::string)> done)>;

// --serve: one turn per line of standard input, in order; `quit` once the input ends.
void serve(RunScript run, std::function<void()> quit)
{
    struct Server {
        RunScript run;
        std::function<void()> quit;
        GIOChannel* in;
        void next()
        {
            gchar* line = nullptr;
            gsize length = 0;
            GIOStatus status = g_io_channel_read_line(in, &line, &length, nullptr, nullptr);
            if (status == G_IO_STATUS_AGAIN) {
                g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), +[](GIOChannel*, GIOCondition, gpointer self) {
                    static_cast<Server*>(self)->next();
                    return G_SOURCE_REMOVE;
                }, this);
                return;
            }
            if (status != G_IO_STATUS_NORMAL) {
                g_free(line);
                quit();
                return;
            }
            std::string turn(line, length);
            g_free(line);
            run("return await runPart(" + turn + ");", [this](std::string result) {
                report(result);
                next();
            });
        }
    };
    auto* server = new Server {std::move(run), std::move(quit), g_io_channel_unix_new(0)};
    g_io_channel_set_flags(server->in, G_IO_FLAG_NONBLOCK, nullptr);
    server->next();
}

int run_framework()
{
    varzo_test::PackedAssets assets({{"index.html", page()}});
    fw::AppConfig config;
    config.identifier = "com.varzo.bench";
    config.scheme = "varzo";
    config.product_name = "bench";
    config.assets = &assets.table();
    config.unique = false;
    fw::WindowDefinition def;
    def.size = {400, 300};
    config.windows.push_back(def);
    auto app = fw::App::create(std::move(config));
    if (!app)
        return 1;
    (*app)->set_ipc_handler([](fw::IpcRequest&& request, fw::Responder&& responder) {
        auto a = answer(request.command, std::move(request.body));
        if (a.type == "application/octet-stream")
            responder.resolve(std::move(a.body));
        else // parsed and written again, as a handler answering a record does
            responder.resolve(fw::Json::parse(a.body.begin(), a.body.end()));
    });
    fw::App* raw = app->get();
    auto result = [](const std::expected<std::string, std::string>& r) {
        return r ? nlohmann::json::parse(*r).get<std::string>() : nlohmann::json {{"error", r.error()}}.dump();
    };
    (*app)->on_page_load([raw, result](fw::WebView& view, fw::PageLoad what) {
        if (what != fw::PageLoad::Finished)
            return;
        if (g_serve) {
            serve(
                [&view, result](const std::string& body, std::function<void(std::string)> done) {
                    view.call_async(body, [done, result](std::expected<std::string, std::string> r) { done(result(r)); });
                },
                [raw] { raw->exit(0); });
            return;
        }
        view.call_async(run_call(), [raw, result](std::expected<std::string, std::string> r) {
            report(result(r));
            raw->exit(0);
        });
    });
    char arg0[] = "ipc_bench";
    char* argv[] = {arg0, nullptr};
    return (*app)->run(1, argv);
}

// ---- the bare sides: one scheme handler, answers from memory ---------------------------------

void finish(WebKitURISchemeRequest* request, Answer&& a)
{
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(a.body));
    auto* data = owned->data();
    auto size = owned->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        data, size,
        [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>> drop(static_cast<std::vector<std::uint8_t>*>(p)); },
        owned.release());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, a.type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", a.type.c_str());
    soup_message_headers_replace(h, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Serves the page; true when the request was an IPC call, with its command name.
bool ipc_call(WebKitURISchemeRequest* request, std::string& cmd)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (!path.starts_with("/__ipc/")) {
        auto html = page();
        finish(request, {"text/html", std::vector<std::uint8_t>(html.begin(), html.end())});
        return false;
    }
    cmd = path.substr(7);
    return true;
}

void on_bare(WebKitURISchemeRequest* request, gpointer)
{
    std::string cmd;
    if (!ipc_call(request, cmd))
        return;
    std::vector<std::uint8_t> bytes;
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        // The body is in memory: read it here, in chunks, as fast as it comes.
        std::size_t at = 0;
        for (;;) {
            bytes.resize(at + 65536);
            gsize got = 0;
            g_input_stream_read_all(body, bytes.data() + at, 65536, &got, nullptr, nullptr);
            at += got;
            if (got < 65536)
                break;
        }
        bytes.resize(at);
        g_object_unref(body);
    }
    finish(request, answer(cmd, std::move(bytes)));
}

struct Pending {
    WebKitURISchemeRequest* request;
    std::string cmd;
    GOutputStream* sink;
    ~Pending()
    {
        g_object_unref(request);
        g_object_unref(sink);
    }
};

void on_bare_async(WebKitURISchemeRequest* request, gpointer)
{
    std::string cmd;
    if (!ipc_call(request, cmd))
        return;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        finish(request, answer(cmd, {}));
        return;
    }
    auto pending = std::make_unique<Pending>(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(cmd), g_memory_output_stream_new_resizable());
    auto* sink = pending->sink;
    g_output_stream_splice_async(
        sink, body, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            g_output_stream_splice_finish(G_OUTPUT_STREAM(src), res, nullptr);
            auto* mem = G_MEMORY_OUTPUT_STREAM(p->sink);
            auto* d = static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(mem));
            std::vector<std::uint8_t> bytes(d, d + g_memory_output_stream_get_data_size(mem));
            finish(p->request, answer(p->cmd, std::move(bytes)));
        },
        pending.release());
    g_object_unref(body);
}

// "cmd\nargs" in, the answer's JSON text out, as a string value.
gboolean on_reply_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    char* text = jsc_value_to_string(value);
    std::string_view message(text);
    auto nl = message.find('\n');
    std::string cmd(message.substr(0, nl));
    std::string args(nl == message.npos ? "" : message.substr(nl + 1));
    g_free(text);
    auto a = answer(cmd, std::vector<std::uint8_t>(args.begin(), args.end()));
    std::string out(a.body.begin(), a.body.end());
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), out.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

int run_bare(std::string_view mode)
{
    gtk_init(nullptr, nullptr);
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        ctx, "bare", mode == "bare-async" ? on_bare_async : on_bare, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx), "bare");
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    if (mode == "bare-reply") {
        webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "ipc", nullptr);
        g_signal_connect(scripts, "script-message-with-reply-received::ipc", G_CALLBACK(on_reply_message), nullptr);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", scripts, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer) {
        if (ev != WEBKIT_LOAD_FINISHED)
            return;
        RunScript run = [v](const std::string& body, std::function<void(std::string)> done) {
            webkit_web_view_call_async_javascript_function(
                v, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* src, GAsyncResult* res, gpointer data) {
                    std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
                    GError* error = nullptr;
                    JSCValue* value =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
                    char* text = value ? jsc_value_to_string(value) : nullptr;
                    std::string out = text ? text : nlohmann::json {{"error", error ? error->message : "script failed"}}.dump();
                    g_free(text);
                    if (value)
                        g_object_unref(value);
                    if (error)
                        g_error_free(error);
                    (*done)(std::move(out));
                },
                new std::function<void(std::string)>(std::move(done)));
        };
        if (g_serve) {
            serve(std::move(run), [] { gtk_main_quit(); });
            return;
        }
        run(run_call(), [](std::string result) {
            report(result);
            gtk_main_quit();
        });
    }),
        nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/");
    gtk_main();
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: ipc_bench framework|framework-fetch|bare|bare-async|bare-reply PAGE_JS [--small] [--serve]\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    std::stringstream ss;
    ss << in.rdbuf();
    g_script = ss.str();
    for (int i = 3; i < argc; ++i) {
        g_small_only = g_small_only || std::string_view(argv[i]) == "--small";
        g_serve = g_serve || std::string_view(argv[i]) == "--serve";
    }
    std::string_view mode(argv[1]);
    g_fetch_only = mode == "framework-fetch";
    return mode.starts_with("framework") ? run_framework() : run_bare(mode);
}
