// IPC round trips and raw throughput: the framework's app scheme and dispatcher path against a
// bare WebKitGTK custom-scheme echo, in the same process kind and with the same page script.
//   ipc_bench framework|bare PAGE_JS

#include <cstdio>
#include <fstream>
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

std::string page()
{
    return "<!doctype html><html><head><script>" + g_script + "</script></head><body>bench</body></html>";
}

// The echo every side answers: "echo" returns its arguments, "sink" swallows a raw body,
// "big" answers `size` raw bytes.
struct Answer {
    std::string type;
    std::vector<std::uint8_t> body;
};

Answer answer(std::string_view cmd, const std::vector<std::uint8_t>& body)
{
    if (cmd == "sink")
        return {"application/json", {'n', 'u', 'l', 'l'}};
    if (cmd == "big") {
        auto args = nlohmann::json::parse(body.begin(), body.end());
        return {"application/octet-stream", std::vector<std::uint8_t>(args["size"].get<std::size_t>(), 7)};
    }
    return {"application/json", body};
}

void report(const std::string& json)
{
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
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
        auto a = answer(request.command, request.body);
        if (a.type == "application/octet-stream")
            responder.resolve(std::move(a.body));
        else
            responder.resolve(a.body.empty() ? fw::Json(nullptr) : fw::Json::parse(a.body.begin(), a.body.end()));
    });
    fw::App* raw = app->get();
    (*app)->on_page_load([raw](fw::WebView& view, fw::PageLoad what) {
        if (what != fw::PageLoad::Finished)
            return;
        view.call_async("return await runBench();", [raw](std::expected<std::string, std::string> r) {
            report(r ? nlohmann::json::parse(*r).get<std::string>() : "{\"error\":\"" + r.error() + "\"}");
            raw->exit(0);
        });
    });
    char arg0[] = "ipc_bench";
    char* argv[] = {arg0, nullptr};
    return (*app)->run(1, argv);
}

// The bare side: one scheme handler, body read with a splice, answers from memory.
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

void on_bare(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (!path.starts_with("/__ipc/")) {
        auto html = page();
        finish(request, {"text/html", std::vector<std::uint8_t>(html.begin(), html.end())});
        return;
    }
    auto pending = std::make_unique<Pending>(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), path.substr(7), g_memory_output_stream_new_resizable());
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        finish(request, answer(pending->cmd, {}));
        return;
    }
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
            finish(p->request, answer(p->cmd, bytes));
        },
        pending.release());
    g_object_unref(body);
}

int run_bare()
{
    gtk_init(nullptr, nullptr);
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(ctx, "bare", on_bare, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx), "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer) {
        if (ev != WEBKIT_LOAD_FINISHED)
            return;
        webkit_web_view_call_async_javascript_function(
            v, "return await runBench();", -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer) {
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
                char* text = value ? jsc_value_to_string(value) : g_strdup("{\"error\":\"script failed\"}");
                report(text);
                g_free(text);
                if (value)
                    g_object_unref(value);
                gtk_main_quit();
            },
            nullptr);
    }),
        nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/");
    gtk_main();
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ipc_bench framework|bare PAGE_JS\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    std::stringstream ss;
    ss << in.rdbuf();
    g_script = ss.str();
    return std::string_view(argv[1]) == "bare" ? run_bare() : run_framework();
}
