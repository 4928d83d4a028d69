/*
 * Answers the requests that WebKit passes on for the app's own scheme and for custom schemes.
 * on_app_scheme sorts by path into IPC calls, parked answers and assets. A call is described from
 * its URL and headers, checked by refuse_caller, has its body read, and goes to
 * AppImpl::dispatch_ipc with a responder that turns the outcome into a reply. Requests are
 * finished on the UI thread; asset workers and command threads post their results back to it.
 * Whatever outlives the scheme callback holds its own reference to the request.
 */
#include "framework/detail/app_scheme.hpp"

#include <algorithm>
#include <charconv>

#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/ipc_channel.hpp"
#include "framework/ipc_access.hpp"
#include "framework/thread.hpp"

namespace app_lib::framework::detail {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";

using RequestRef = GRef<WebKitURISchemeRequest>;

// Finishes a scheme request with a body (Bytes or std::string, handed over without a copy); UI thread.
template <class Buffer>
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, Buffer&& body,
    const std::vector<std::pair<std::string, std::string>>& headers = {})
{
    using Owned = std::remove_cvref_t<Buffer>;
    // The body moves to the heap first, and only then is its data pointer taken. A short
    // std::string keeps its characters inside the object itself, so a pointer taken before the
    // move would point into the wrong object. The free function deletes the heap object once the
    // last user of the GBytes is done, which may be well after this function returns.
    auto owned = std::make_unique<Owned>(std::forward<Buffer>(body));
    auto size = owned->size();
    auto* data = owned->data();
    GBytesPtr bytes(g_bytes_new_with_free_func(
        data, size, +[](gpointer p) { std::unique_ptr<Owned> drop(static_cast<Owned*>(p)); }, owned.release()));
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
    webkit_uri_scheme_response_set_status(response.get(), guint(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    soup_message_headers_replace(h, "Content-Length", std::to_string(size).c_str());
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    // Set last and with replace, so a header from the caller overrides the defaults above. A
    // custom scheme's handler can send its own Cache-Control in place of no-store, and of two
    // entries with the same name the later one wins.
    for (const auto& [k, v] : headers)
        soup_message_headers_replace(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text)
{
    finish(request, status, "text/plain; charset=utf-8", std::move(text));
}

// Fails the load itself instead of sending a response, so the page sees a network error and no
// status code. Missing assets end this way, while refused IPC calls get a readable 400 or 405.
void finish_error(WebKitURISchemeRequest* request, const std::string& message)
{
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Header names are case-insensitive in HTTP, so they are lowered here, and callers can compare
// with plain literals such as "origin". A request without headers gives an empty list.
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
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values, which a plain char can hold.
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            list->emplace_back(std::move(n), value);
        },
        &out);
    return out;
}

// Decoding happens on a small pool, never on the UI thread.
struct AssetJob {
    // WebKit lends the request only for the scheme callback; this reference keeps it alive while
    // the job waits and runs.
    RequestRef request;
    const AssetTable* table;
    std::string path;
};

// Made on the first call and kept for the life of the process. At most four assets are decoded at
// once, and further jobs wait in the pool's queue.
GThreadPool* asset_pool()
{
    static GThreadPool* pool = g_thread_pool_new(
        +[](gpointer data, gpointer) {
            // The request goes on the UI thread, whichever side lets go of the job last.
            auto job = ui_owned(static_cast<AssetJob*>(data), std::default_delete<AssetJob>());
            auto served = job->table->serve(job->path);
            // The job is captured along with the result, so both the request and the path for the
            // error message are still there when the UI thread gets to it.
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

// A body that is in memory and at most this long is read inside the scheme callback; longer
// ones (raw bodies) are read in chunks through the main loop.
constexpr std::size_t kInlineBody = 16 * 1024;
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kLargestChunk = 4 * 1024 * 1024;

// Maps an outcome to HTTP: a failure is a 400 with the error as plain text, and a success is a 200
// whose content type tells the page whether it got raw bytes or JSON. JsonText is already
// serialized and goes out as it is. Other replies are dumped compactly, with invalid UTF-8
// replaced, because the default handler would throw.
void settle_ipc(WebKitURISchemeRequest* request, IpcOutcome&& outcome)
{
    if (!outcome.ok) {
        finish_text(request, 400, std::move(outcome.error));
        return;
    }
    if (auto* bytes = std::get_if<Bytes>(&outcome.reply)) {
        finish(request, 200, "application/octet-stream", std::move(*bytes));
        return;
    }
    if (auto* written = std::get_if<JsonText>(&outcome.reply)) {
        finish(request, 200, "application/json", std::move(written->text));
        return;
    }
    // A JSON value, or a text list as a JSON array of its texts.
    finish(request, 200, "application/json", json_of(outcome.reply).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void deliver_ipc(AppImpl& app, RequestRef request, IpcRequest&& ipc)
{
    // The reference passes from the GRef to ui_owned, so the last unref happens on the UI thread
    // even when a worker drops the responder.
    Responder responder([request = ui_owned(request.release(), g_object_unref)](IpcOutcome&& outcome) mutable {
        // Settled exactly once; the answer reaches WebKit on the UI thread even if the view is gone.
        if (is_ui_thread()) {
            // Settling directly, without a post, is what lets a command that runs on the UI thread
            // be answered before dispatch_ipc returns.
            settle_ipc(request.get(), std::move(outcome));
            return;
        }
        post([request, outcome = std::move(outcome)]() mutable { settle_ipc(request.get(), std::move(outcome)); });
    });
    app.dispatch_ipc(std::move(ipc), std::move(responder));
}

// Pending covers three cases: nothing to read right now, the limit was reached, or the stream
// cannot be polled. Callers must not take it to mean that the body has more bytes, only that its
// end has not been seen.
enum class Read { Ended, Pending, Failed };

// Appends what the stream holds now, without waiting, until it ends or `limit` bytes are in.
Read read_available(GInputStream* stream, Bytes& into, std::size_t limit, GErrorPtr& error)
{
    if (!G_IS_POLLABLE_INPUT_STREAM(stream) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)))
        return Read::Pending;
    auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
    while (into.size() < limit) {
        auto at = into.size();
        // Grows to the limit so that the read can write in place, then cuts back to what arrived.
        // With 100 bytes held and 50 read, the size goes from 100 to the limit and then to 150. A
        // failed read returns -1, counted as 0, which restores the old size.
        into.resize(limit);
        GError* raw = nullptr;
        gssize n = g_pollable_input_stream_read_nonblocking(pollable, into.data() + at, limit - at, nullptr, &raw);
        into.resize(at + std::size_t(std::max<gssize>(n, 0)));
        // The loop condition leaves room for at least one byte, so a count of zero can only mean
        // the end of the stream.
        if (n == 0)
            return Read::Ended;
        if (n < 0) {
            if (g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                g_error_free(raw);
                return Read::Pending;
            }
            error.reset(raw);
            return Read::Failed;
        }
    }
    return Read::Pending;
}

// The rest of a body that did not fit the callback, read straight into the request's bytes in
// chunks of up to 4 MiB, one main-loop turn per chunk.
struct BodyRead {
    AppImpl* app;
    RequestRef request;
    IpcRequest ipc;
    GRef<GInputStream> stream;
    // Used by the asynchronous reads only. They enlarge the body before the bytes arrive, so its
    // size says nothing about how much is filled. On the pollable path the size itself is the
    // count.
    std::size_t filled {0};
};

// Each chunk is as large as what is already held, which doubles the buffer, within 64 KiB and 4
// MiB. A body at 16385 bytes first gets 65536 more, to 81921, then 81921 more, to 163842. Beyond 4
// MiB held, it grows by 4 MiB at a time.
std::size_t next_chunk(std::size_t filled)
{
    return std::clamp(filled, kFirstChunk, kLargestChunk);
}

// Reads the message without a check, so `error` must be set; both callers get here only after a
// failed read that filled it.
void body_failed(WebKitURISchemeRequest* request, const GError* error)
{
    finish_text(request, 400, std::string("could not read the request body: ") + error->message);
}

// WebKit's body stream is pollable and holds the body in memory: read it whenever it is readable.
gboolean on_readable(GObject*, gpointer data)
{
    auto& read = *static_cast<BodyRead*>(data);
    auto& body = read.ipc.body;
    GErrorPtr error;
    // The limit is worked out anew on each wake-up from the bytes now held. Reaching it also
    // yields Pending, so the source stays and the main loop gets a turn before the next chunk.
    switch (read_available(read.stream.get(), body, body.size() + next_chunk(body.size()), error)) {
    case Read::Pending:
        return G_SOURCE_CONTINUE;
    case Read::Failed:
        body_failed(read.request.get(), error.get());
        return G_SOURCE_REMOVE;
    case Read::Ended:
        // The members are moved out, but the BodyRead itself is not freed here. Returning
        // G_SOURCE_REMOVE destroys the source, and its destroy notify deletes the object, so
        // nothing may use `read` after that.
        deliver_ipc(*read.app, std::move(read.request), std::move(read.ipc));
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
}

// Any other stream: asynchronous reads; `filled` counts the bytes read so far.
void on_chunk(GObject* source, GAsyncResult* result, gpointer data);

void read_chunk(std::unique_ptr<BodyRead> read)
{
    auto& body = read->ipc.body;
    auto filled = read->filled;
    auto chunk = next_chunk(filled);
    // WebKit's stream writes straight into this buffer until on_chunk runs, so the body must not
    // be resized and the BodyRead must not be freed in between.
    body.resize(filled + chunk);
    // Fetched before the call because read.release() empties the pointer and C++ does not fix the
    // order in which arguments are evaluated.
    auto* stream = read->stream.get();
    g_input_stream_read_async(
        stream, body.data() + filled, chunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, read.release());
}

void on_chunk(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back the ownership that read_chunk released, so each return below frees the state
    // unless it is passed on to another read.
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    GError* raw = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw);
    GErrorPtr error(raw);
    if (n < 0) {
        body_failed(read->request.get(), error.get());
        return;
    }
    read->filled += std::size_t(n);
    if (n > 0) {
        read_chunk(std::move(read));
        return;
    }
    // Drops the unused tail of the last chunk. If 10000 bytes came in the first read, the body was
    // enlarged to 75536 for the second; when that returns 0, it is cut back to 10000.
    read->ipc.body.resize(read->filled);
    deliver_ipc(*read->app, std::move(read->request), std::move(read->ipc));
}

// The call a request makes: `name` percent-decoded, the caller and the headers (no body yet).
IpcRequest describe(AppImpl& app, WebKitURISchemeRequest* request, std::string_view name)
{
    IpcRequest ipc;
    // "open%20file" becomes "open file". GLib returns null for a malformed escape such as "%zz",
    // and the command is then empty.
    GPtr<char> unescaped(g_uri_unescape_string(std::string(name).c_str(), nullptr));
    ipc.command = unescaped ? unescaped.get() : "";
    ipc.webview_label = app.label_of(webkit_uri_scheme_request_get_web_view(request));
    std::string referer;
    // A flag and not a test for an empty string, so that an Origin header sent without a value
    // still counts as sent and the referer is not used instead.
    bool has_origin = false;
    for (auto& [k, v] : request_headers(request)) {
        if (k == "referer")
            referer = v;
        if (k == "origin") {
            ipc.origin = v;
            has_origin = true;
        } else if (k == "content-type")
            ipc.content_type = v;
        // Only these headers reach the command handler. The referer serves to work out the origin
        // and is not passed on.
        if (k.starts_with("x-") || k == "origin" || k == "content-type")
            ipc.headers[k] = v;
    }
    // WebKit sends no Origin on same-origin requests of a custom scheme, but every cross-origin
    // request carries one (a sandboxed frame's is "null"). Without it, the origin is the referring
    // page's.
    if (!has_origin)
        ipc.origin = origin_of(referer);
    ipc.main_frame = ipc.origin != "null";
    return ipc;
}

// A parked answer of a channel call, taken by the page that made the call.
void serve_answer(AppImpl& app, WebKitURISchemeRequest* request, std::string_view path)
{
    // The text after the prefix is the ticket, so describe leaves it in `command`. The caller
    // passes the same refuse_caller check as one that makes a call.
    auto ipc = describe(app, request, path.substr(kAnswerPrefix.size()));
    if (auto refusal = refuse_caller(ipc, app.origin())) {
        finish_text(request, 400, std::move(*refusal));
        return;
    }
    std::uint64_t ticket = 0;
    auto [end, ec] = std::from_chars(ipc.command.data(), ipc.command.data() + ipc.command.size(), ticket);
    std::optional<IpcOutcome> outcome;
    // The whole text must be a number that fits. "12x" parses as 12 but stops before the x, an
    // empty text or "-1" does not parse, and too many digits give a range error; each of them ends
    // in the 400 below.
    if (ec == std::errc {} && end == ipc.command.data() + ipc.command.size())
        outcome = app.take_parked(ipc.webview_label, ticket);
    if (!outcome) {
        finish_text(request, 400, "no answer waits under " + ipc.command);
        return;
    }
    settle_ipc(request, std::move(*outcome));
}

void handle_ipc(AppImpl& app, WebKitURISchemeRequest* request, std::string_view path)
{
    auto ipc = describe(app, request, path.substr(kIpcPrefix.size()));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        finish_text(request, 405, "IPC calls must be POST requests");
        return;
    }
    // A caller that may not call is answered before its body is touched: a page outside the
    // app cannot make us read what it sends.
    if (auto refusal = refuse_caller(ipc, app.origin())) {
        finish_text(request, 400, std::move(*refusal));
        return;
    }
    GRef<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    if (!body) {
        deliver_ipc(app, ref(request), std::move(ipc));
        return;
    }
    GErrorPtr error;
    // The limit is one byte above kInlineBody so that a body of exactly 16384 bytes still has room
    // for the read that returns 0 and reports the end. A body of 16385 bytes fills the limit and
    // comes back as Pending.
    switch (read_available(body.get(), ipc.body, kInlineBody + 1, error)) {
    case Read::Ended:
        // Small and in memory: handled inside this callback, and a UI-thread command is
        // answered before it returns.
        deliver_ipc(app, ref(request), std::move(ipc));
        return;
    case Read::Failed:
        body_failed(request, error.get());
        return;
    case Read::Pending:
        break;
    }
    // The bytes read so far travel along in ipc.body, and the later reads append to them. The
    // request needs a reference of its own because the callback returns before the body is
    // complete.
    auto read = std::make_unique<BodyRead>(BodyRead {&app, ref(request), std::move(ipc), std::move(body)});
    auto* stream = read->stream.get();
    if (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
        // The source owns the BodyRead through the destroy notify, so it is freed however the
        // source ends. Once attached to the default main context, the source is held by it, and
        // our reference can go.
        GSource* source = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(stream), nullptr);
        g_source_set_callback(
            source, G_SOURCE_FUNC(on_readable), read.release(),
            +[](gpointer p) { std::unique_ptr<BodyRead> drop(static_cast<BodyRead*>(p)); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
        return;
    }
    // For a stream that cannot be polled, read_available took nothing, so this starts at 0.
    read->filled = read->ipc.body.size();
    read_chunk(std::move(read));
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
    if (path.starts_with(kAnswerPrefix)) {
        serve_answer(app, request, path);
        return;
    }
    // The path is copied because `path` only views text owned by the request, and the job reads it
    // on another thread.
    serve_asset(app, request, std::string(path));
}

struct CustomScheme {
    AppImpl* app;
    SchemeHandler handler;
};

// Gathers the request for the registered handler and gives it a callback to answer with. The
// handler may call it before returning, later, or from another thread, since `owner` keeps the
// request alive and the reply goes through post.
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
    auto owner = ui_owned(ref(request).release(), g_object_unref);
    // Shared by all copies of the callback. The atomic exchange lets just the first answer
    // through, even when two threads answer at the same moment; later ones are dropped, as a
    // request can be finished only once.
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

std::string origin_of(std::string_view url)
{
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return {};
    auto end = url.find_first_of("/?#", sep + 3);
    return std::string(url.substr(0, end));
}

void install_app_scheme(AppImpl& app, const std::string& scheme)
{
    // No destroy notify is given because WebKit only borrows the app here.
    webkit_web_context_register_uri_scheme(app.context(), scheme.c_str(), on_app_scheme, &app, nullptr);
    auto* security = webkit_web_context_get_security_manager(app.context());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void install_custom_scheme(AppImpl& app, const std::string& scheme, const SchemeHandler& handler)
{
    // Boxed with a copy of the handler, as the registration outlives this call; WebKit frees the
    // box through the notify below.
    auto boxed = std::make_unique<CustomScheme>(CustomScheme {&app, handler});
    webkit_web_context_register_uri_scheme(
        app.context(), scheme.c_str(), on_custom_scheme, boxed.release(),
        +[](gpointer p) { std::unique_ptr<CustomScheme> drop(static_cast<CustomScheme*>(p)); });
    auto* security = webkit_web_context_get_security_manager(app.context());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Allows cross-origin requests to the scheme under the usual CORS rules. `finish` adds no
    // Access-Control headers, so a handler whose answers pages of another origin should read has
    // to put them in its response headers.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}
