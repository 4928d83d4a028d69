#include "framework/detail/app_scheme.hpp"

#include <algorithm>

#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include "framework/detail/app_impl.hpp"
#include "framework/thread.hpp"

namespace app_lib::framework::detail {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";

using RequestRef = GRef<WebKitURISchemeRequest>;

// Finishes a scheme request with a body; UI thread.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, Bytes&& body,
    const std::vector<std::pair<std::string, std::string>>& headers = {})
{
    auto owned = std::make_unique<Bytes>(std::move(body));
    auto size = owned->size();
    auto* data = owned->data();
    GBytesPtr bytes(g_bytes_new_with_free_func(
        data, size, +[](gpointer p) { std::unique_ptr<Bytes> drop(static_cast<Bytes*>(p)); }, owned.release()));
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
    webkit_uri_scheme_response_set_status(response.get(), guint(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    soup_message_headers_replace(h, "Content-Length", std::to_string(size).c_str());
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    for (const auto& [k, v] : headers)
        soup_message_headers_replace(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_error(WebKitURISchemeRequest* request, const std::string& message)
{
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

std::vector<std::pair<std::string, std::string>> request_headers(WebKitURISchemeRequest* request)
{
    std::vector<std::pair<std::string, std::string>> out;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
    if (!h)
        return out;
    soup_message_headers_foreach(
        h,
        +[](const char* name, const char* value, gpointer data) {
            auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(data);
            std::string n(name);
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            list->emplace_back(std::move(n), value);
        },
        &out);
    return out;
}

// "scheme://host[:port]" of an absolute URL, or "" when it has none.
std::string origin_of(std::string_view url)
{
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return {};
    auto end = url.find_first_of("/?#", sep + 3);
    return std::string(url.substr(0, end));
}

// Decoding happens on a small pool, never on the UI thread.
struct AssetJob {
    RequestRef request;
    const AssetTable* table;
    std::string path;
};

GThreadPool* asset_pool()
{
    static GThreadPool* pool = g_thread_pool_new(
        +[](gpointer data, gpointer) {
            std::shared_ptr<AssetJob> job(static_cast<AssetJob*>(data));
            auto served = job->table->serve(job->path);
            post([job, served = std::move(served)]() mutable {
                if (!served) {
                    finish_error(job->request.get(), "asset not found: " + job->path);
                    return;
                }
                finish(job->request.get(), 200, served->mime, std::move(served->bytes));
            });
        },
        nullptr, 4, FALSE, nullptr);
    return pool;
}

void serve_asset(AppImpl& app, WebKitURISchemeRequest* request, std::string path)
{
    auto job = std::make_unique<AssetJob>(AssetJob {ref(request), app.assets(), std::move(path)});
    g_thread_pool_push(asset_pool(), job.release(), nullptr); // the pool's worker owns it
}

struct IpcRead {
    AppImpl* app;
    RequestRef request;
    IpcRequest ipc;
    GRef<GOutputStream> sink;
};

void settle_ipc(WebKitURISchemeRequest* request, IpcOutcome&& outcome)
{
    if (!outcome.ok) {
        auto& e = outcome.error;
        finish(request, 400, "text/plain; charset=utf-8", Bytes(e.begin(), e.end()));
        return;
    }
    if (auto* bytes = std::get_if<Bytes>(&outcome.reply)) {
        finish(request, 200, "application/octet-stream", std::move(*bytes));
        return;
    }
    if (auto* written = std::get_if<JsonText>(&outcome.reply)) {
        finish(request, 200, "application/json", Bytes(written->text.begin(), written->text.end()));
        return;
    }
    auto text = std::get<Json>(outcome.reply).dump(-1, ' ', false, Json::error_handler_t::replace);
    finish(request, 200, "application/json", Bytes(text.begin(), text.end()));
}

void deliver_ipc(std::unique_ptr<IpcRead> read)
{
    auto request = std::move(read->request);
    Responder responder([request = std::shared_ptr<WebKitURISchemeRequest>(request.release(), g_object_unref)](
                            IpcOutcome&& outcome) mutable {
        // Settled exactly once; the answer reaches WebKit on the UI thread even if the view is gone.
        if (is_ui_thread()) {
            settle_ipc(request.get(), std::move(outcome));
            return;
        }
        post([request, outcome = std::move(outcome)]() mutable { settle_ipc(request.get(), std::move(outcome)); });
    });
    read->app->dispatch_ipc(std::move(read->ipc), std::move(responder));
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<IpcRead> read(static_cast<IpcRead*>(data));
    GError* raw = nullptr;
    g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw);
    GErrorPtr error(raw);
    if (error) {
        std::string msg = std::string("could not read the request body: ") + error->message;
        finish(read->request.get(), 400, "text/plain; charset=utf-8", Bytes(msg.begin(), msg.end()));
        return;
    }
    auto* mem = G_MEMORY_OUTPUT_STREAM(read->sink.get());
    auto size = g_memory_output_stream_get_data_size(mem);
    auto* bytes = static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(mem));
    read->ipc.body.assign(bytes, bytes + size);
    read->sink.reset();
    deliver_ipc(std::move(read));
}

void handle_ipc(AppImpl& app, WebKitURISchemeRequest* request, std::string_view path)
{
    auto read = std::make_unique<IpcRead>();
    read->app = &app;
    read->request = ref(request);
    auto& ipc = read->ipc;
    GPtr<char> name(g_uri_unescape_string(std::string(path.substr(kIpcPrefix.size())).c_str(), nullptr));
    ipc.command = name ? name.get() : "";
    ipc.webview_label = app.label_of(webkit_uri_scheme_request_get_web_view(request));
    std::string referer;
    bool has_origin = false;
    for (auto& [k, v] : request_headers(request)) {
        if (k == "referer")
            referer = v;
        if (k == "origin") {
            ipc.origin = v;
            has_origin = true;
        } else if (k == "content-type")
            ipc.content_type = v;
        if (k.starts_with("x-") || k == "origin" || k == "content-type")
            ipc.headers[k] = v;
    }
    // WebKit sends no Origin on same-origin requests of a custom scheme, but every cross-origin
    // request carries one (a sandboxed frame's is "null"). Without it, the origin is the referring
    // page's.
    if (!has_origin)
        ipc.origin = origin_of(referer);
    ipc.main_frame = ipc.origin != "null";
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        std::string msg = "IPC calls must be POST requests";
        finish(request, 405, "text/plain; charset=utf-8", Bytes(msg.begin(), msg.end()));
        return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        deliver_ipc(std::move(read));
        return;
    }
    GRef<GInputStream> owned_body(body);
    read->sink.reset(g_memory_output_stream_new_resizable());
    auto* sink = read->sink.get();
    g_output_stream_splice_async(sink, owned_body.get(),
        GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr, on_body_read, read.release());
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<AppImpl*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw_path ? raw_path : "/";
    if (path.starts_with(kIpcPrefix)) {
        handle_ipc(app, request, path);
        return;
    }
    serve_asset(app, request, std::string(path));
}

struct CustomScheme {
    AppImpl* app;
    SchemeHandler handler;
};

void on_custom_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto* scheme = static_cast<CustomScheme*>(data);
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    req.path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    req.webview_label = scheme->app->label_of(webkit_uri_scheme_request_get_web_view(request));
    req.headers = request_headers(request);
    auto owner = std::shared_ptr<WebKitURISchemeRequest>(ref(request).release(), g_object_unref);
    auto settled = std::make_shared<std::atomic<bool>>(false);
    scheme->handler(std::move(req), [owner, settled](SchemeResponse&& response) {
        if (settled->exchange(true))
            return;
        post([owner, response = std::move(response)]() mutable {
            finish(owner.get(), response.status, response.content_type, std::move(response.body), response.headers);
        });
    });
}

}

void install_app_scheme(AppImpl& app, const std::string& scheme)
{
    webkit_web_context_register_uri_scheme(app.context(), scheme.c_str(), on_app_scheme, &app, nullptr);
    auto* security = webkit_web_context_get_security_manager(app.context());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void install_custom_scheme(AppImpl& app, const std::string& scheme, const SchemeHandler& handler)
{
    auto boxed = std::make_unique<CustomScheme>(CustomScheme {&app, handler});
    webkit_web_context_register_uri_scheme(
        app.context(), scheme.c_str(), on_custom_scheme, boxed.release(),
        +[](gpointer p) { std::unique_ptr<CustomScheme> drop(static_cast<CustomScheme*>(p)); });
    auto* security = webkit_web_context_get_security_manager(app.context());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}
