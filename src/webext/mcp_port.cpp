// The web process's end of MCP connections. The UI process checks a bridge connection (token,
// handshake) and hands its socket to the main window's page; from then on this module reads the
// request lines on the page's main thread, gives each one to the page's tool server, and writes
// the page's replies, so a call crosses no process but the bridge's and the page's.
//
// Messages from the UI process (they cannot come from page content):
//   "varzo-mcp-probe": answered with true.
//   "varzo-mcp-attach": installs the port in the page's main frame (app origin only); answered
//       with true once installed.
//   "varzo-mcp-connection" (t conn, b panel, ms window, ms chat, ay read ahead) and one fd: takes
//       the connection; answered with true.
// The port (`globalThis.__varzoMcpPort`):
//   ready(handler): the page is ready; queued lines go to handler(conn, line, panel, window, chat)
//       in order, later lines as they come. A new document closes the gate again.
//   reply(conn, line, done): false when the connection is not one of this page's; otherwise the
//       line goes out after any line already going out, and done(null | error text) runs once.

#include "webext/parts.hpp"
#include "desktop/mcp/lines.hpp"
#include "base/text.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gio/gunixfdlist.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

namespace mcp = app_lib::desktop::mcp;

namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr guint kWriteTimeoutMs = 10'000;
constexpr guint kDeliveryWaitMs = 2'000;

std::string g_origin; // "varzo://localhost"

struct Page;

struct Outgoing {
    std::string bytes;
    std::size_t at {0};
    JSCValue* done {nullptr}; // owned; none for the read side's own error answers
};

struct Connection {
    Page* page {nullptr};
    std::uint64_t id {0};
    int fd {-1};
    bool panel {false};
    std::optional<std::string> window;
    std::optional<std::string> chat;
    std::string buffer; // read, not yet a whole line
    std::size_t scanned {0}; // bytes of buffer known to hold no line end
    guint read_source {0};
    guint write_source {0};
    guint write_timer {0};
    guint delivery_timer {0};
    guint delivery_waited_ms {0};
    std::deque<Outgoing> out;
    bool reading {true};
};

struct Queued {
    std::uint64_t conn;
    std::string line;
};

struct Page {
    WebKitWebPage* page {nullptr};
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::deque<Queued> queue;
    JSCValue* handler {nullptr}; // the page's, in its current document; null: gate closed
    JSCContext* context {nullptr}; // the main world's context the port lives in
    JSCContext* document {nullptr}; // the main frame's main world, while it shows an app page
};

std::map<WebKitWebPage*, std::unique_ptr<Page>> g_pages;

void finish(Outgoing& o, const char* error)
{
    if (!o.done)
        return;
    JSCValue* done = o.done;
    o.done = nullptr;
    JSCContext* context = jsc_value_get_context(done);
    JSCValue* arg = error ? jsc_value_new_string(context, error) : jsc_value_new_null(context);
    JSCValue* result = jsc_value_function_call(done, JSC_TYPE_VALUE, arg, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
    g_object_unref(arg);
    g_object_unref(done);
}

void stop_watches(Connection& c)
{
    if (c.read_source)
        g_source_remove(c.read_source);
    if (c.write_source)
        g_source_remove(c.write_source);
    if (c.write_timer)
        g_source_remove(c.write_timer);
    if (c.delivery_timer)
        g_source_remove(c.delivery_timer);
    c.read_source = c.write_source = c.write_timer = c.delivery_timer = 0;
}

// Ends a connection at once: pending replies fail with `error`, its queued lines are dropped.
void end_connection(Page& page, std::uint64_t id, const char* error)
{
    auto it = page.connections.find(id);
    if (it == page.connections.end())
        return;
    std::unique_ptr<Connection> c = std::move(it->second);
    page.connections.erase(it);
    std::erase_if(page.queue, [&](const Queued& q) { return q.conn == id; });
    stop_watches(*c);
    if (c->fd >= 0)
        ::close(c->fd);
    c->fd = -1;
    for (auto& o : c->out)
        finish(o, error);
}

gboolean on_writable(gint, GIOCondition, gpointer data);
gboolean on_write_timeout(gpointer data);
void end_after_delivery(Connection& c);

// Writes queued lines until the socket would wait; then waits for it (10 s without progress
// end the connection). The written lines' callbacks run last, once the connection's state is
// settled: one of them may reply again or end the connection.
void flush(Connection& c)
{
    std::vector<Outgoing> written;
    std::optional<std::string> failed;
    bool progressed = false;
    while (!c.out.empty() && !failed) {
        Outgoing& o = c.out.front();
        while (o.at < o.bytes.size()) {
            const ssize_t n = ::send(c.fd, o.bytes.data() + o.at, o.bytes.size() - o.at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    failed = g_strerror(errno);
                break;
            }
            o.at += static_cast<std::size_t>(n);
            progressed = true;
        }
        if (failed || o.at < o.bytes.size())
            break;
        written.push_back(std::move(o));
        c.out.pop_front();
    }
    if (failed) {
        end_connection(*c.page, c.id, failed->c_str());
    } else if (c.out.empty()) {
        if (c.write_source)
            g_source_remove(c.write_source);
        if (c.write_timer)
            g_source_remove(c.write_timer);
        c.write_source = c.write_timer = 0;
        if (!c.reading)
            end_after_delivery(c);
    } else {
        if (!c.write_source)
            c.write_source = g_unix_fd_add(c.fd, G_IO_OUT, on_writable, &c);
        if (progressed && c.write_timer) {
            g_source_remove(c.write_timer);
            c.write_timer = 0;
        }
        if (!c.write_timer)
            c.write_timer = g_timeout_add(kWriteTimeoutMs, on_write_timeout, &c);
    }
    for (auto& o : written)
        finish(o, nullptr);
}

gboolean on_writable(gint, GIOCondition, gpointer data)
{
    auto& c = *static_cast<Connection*>(data);
    c.write_source = 0;
    flush(c);
    return G_SOURCE_REMOVE;
}

gboolean on_write_timeout(gpointer data)
{
    auto& c = *static_cast<Connection*>(data);
    c.write_timer = 0;
    end_connection(*c.page, c.id, g_strerror(EAGAIN));
    return G_SOURCE_REMOVE;
}

void send_line(Connection& c, std::string_view line, JSCValue* done)
{
    c.out.push_back(Outgoing {mcp::line_bytes(line), 0, done});
    if (c.out.size() == 1)
        flush(c);
}

JSCValue* optional_string(JSCContext* context, const std::optional<std::string>& s)
{
    return s ? jsc_value_new_string(context, s->c_str()) : jsc_value_new_null(context);
}

void deliver(Page& page, const Connection& c, const std::string& line)
{
    JSCContext* context = page.context;
    GBytes* bytes = g_bytes_new(line.data(), line.size());
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    JSCValue* window = optional_string(context, c.window);
    JSCValue* chat = optional_string(context, c.chat);
    JSCValue* result = jsc_value_function_call(page.handler, G_TYPE_DOUBLE, static_cast<double>(c.id), JSC_TYPE_VALUE,
        text, G_TYPE_BOOLEAN, c.panel ? TRUE : FALSE, JSC_TYPE_VALUE, window, JSC_TYPE_VALUE, chat, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
    if (JSCException* e = jsc_context_get_exception(context)) {
        g_warning("[mcp] the page's request handler threw: %s", jsc_exception_get_message(e));
        jsc_context_clear_exception(context);
    }
    g_object_unref(window);
    g_object_unref(chat);
    g_object_unref(text);
}

// One request line of a connection: to the page, into the queue behind the closed gate, or
// answered with the starting message when the queue is full.
void admit(Page& page, Connection& c, std::string line)
{
    if (page.handler) {
        deliver(page, c, line);
        return;
    }
    if (page.queue.size() < mcp::kGateCapacity) {
        page.queue.push_back({c.id, std::move(line)});
        return;
    }
    if (auto answer = mcp::error_reply(line, mcp::kStartingMessage))
        send_line(c, *answer, nullptr);
}

gboolean on_delivered(gpointer data)
{
    auto& c = *static_cast<Connection*>(data);
    c.delivery_waited_ms += 2;
    int queued = 0;
    if (::ioctl(c.fd, SIOCOUTQ, &queued) == 0 && queued != 0 && c.delivery_waited_ms < kDeliveryWaitMs)
        return G_SOURCE_CONTINUE;
    c.delivery_timer = 0;
    end_connection(*c.page, c.id, "closed");
    return G_SOURCE_REMOVE;
}

// Once the too-long answer has gone out, the end of stream follows it, and the socket closes
// when the peer has acknowledged both (or 2 s have passed): closing with unread input would
// reset the connection and drop the answer.
void end_after_delivery(Connection& c)
{
    if (c.delivery_timer)
        return;
    if (::shutdown(c.fd, SHUT_WR) != 0) {
        end_connection(*c.page, c.id, "closed");
        return;
    }
    c.delivery_timer = g_timeout_add(2, on_delivered, &c);
}

// Reading stops for good; flush() ends the connection once the answer is out.
void too_long(Connection& c)
{
    c.reading = false;
    c.buffer.clear();
    c.buffer.shrink_to_fit();
    c.out.push_back(Outgoing {mcp::too_long_reply() + "\n", 0, nullptr});
    if (c.out.size() == 1)
        flush(c);
}

// One line read (without its line end). False when reading ends with it.
bool take_line(Connection& c, std::string_view line)
{
    if (line.size() > mcp::kLineLimit) {
        too_long(c);
        return false;
    }
    if (!app_lib::base::is_utf8(line)) {
        end_connection(*c.page, c.id, "closed");
        return false;
    }
    if (!app_lib::base::trim(line).empty())
        admit(*c.page, c, std::string(line));
    return true;
}

// Takes the whole lines out of the buffer. False when the connection ended.
bool take_lines(Connection& c)
{
    Page& page = *c.page;
    const std::uint64_t id = c.id;
    std::size_t start = 0;
    for (;;) {
        const auto nl = c.buffer.find('\n', std::max(start, c.scanned));
        if (nl == std::string::npos)
            break;
        std::string_view line(c.buffer.data() + start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = nl + 1;
        c.scanned = start;
        if (!take_line(c, line))
            return page.connections.contains(id);
        if (!page.connections.contains(id))
            return false;
    }
    c.buffer.erase(0, start);
    c.scanned = c.buffer.size();
    if (c.buffer.size() > mcp::kLineLimit)
        too_long(c);
    return true;
}

gboolean on_readable(gint, GIOCondition, gpointer data)
{
    auto& c = *static_cast<Connection*>(data);
    Page& page = *c.page;
    const std::uint64_t id = c.id;
    const std::size_t had = c.buffer.size();
    c.buffer.resize(had + kReadChunk);
    const ssize_t n = ::recv(c.fd, c.buffer.data() + had, kReadChunk, MSG_DONTWAIT);
    if (n <= 0) {
        c.buffer.resize(had);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;
        c.read_source = 0;
        // A last piece without its line end counts as a line.
        if (n == 0 && !c.buffer.empty()) {
            std::string last = std::move(c.buffer);
            if (!take_line(c, last) && page.connections.contains(id))
                return G_SOURCE_REMOVE; // the too-long answer ends it
        }
        end_connection(page, id, "closed");
        return G_SOURCE_REMOVE;
    }
    c.buffer.resize(had + static_cast<std::size_t>(n));
    if (!take_lines(c))
        return G_SOURCE_REMOVE; // ended: its source is gone already
    if (!c.reading) {
        c.read_source = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

Page* page_of(WebKitWebPage* web_page)
{
    auto it = g_pages.find(web_page);
    return it == g_pages.end() ? nullptr : it->second.get();
}

void close_gate(Page& page)
{
    if (page.handler)
        g_object_unref(page.handler);
    page.handler = nullptr;
    if (page.context)
        g_object_unref(page.context);
    page.context = nullptr;
}

// port.ready(handler)
void port_ready(JSCValue* handler, gpointer data)
{
    auto* page = page_of(static_cast<WebKitWebPage*>(data));
    if (!page || !jsc_value_is_function(handler))
        return;
    JSCContext* context = jsc_value_get_context(handler);
    if (page->context != context)
        return; // a port of an earlier document
    if (page->handler)
        g_object_unref(page->handler);
    page->handler = JSC_VALUE(g_object_ref(handler));
    while (!page->queue.empty() && page->handler) {
        Queued q = std::move(page->queue.front());
        page->queue.pop_front();
        auto it = page->connections.find(q.conn);
        if (it != page->connections.end())
            deliver(*page, *it->second, q.line);
    }
}

// port.reply(conn, line, done)
gboolean port_reply(JSCValue* conn, JSCValue* line, JSCValue* done, gpointer data)
{
    auto* page = page_of(static_cast<WebKitWebPage*>(data));
    if (!page || !jsc_value_is_number(conn) || !jsc_value_is_string(line) || !jsc_value_is_function(done))
        return FALSE;
    const double number = jsc_value_to_double(conn);
    if (!(number >= 0) || number > 9007199254740991.0)
        return FALSE;
    auto it = page->connections.find(static_cast<std::uint64_t>(number));
    if (it == page->connections.end())
        return FALSE;
    GBytes* bytes = jsc_value_to_string_as_bytes(line);
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    send_line(*it->second, std::string_view(text ? text : "", size), JSC_VALUE(g_object_ref(done)));
    g_bytes_unref(bytes);
    return TRUE;
}

// Puts the port into the main frame's current document (again, when it took it already: the
// gate and its handler stay as they are).
bool install_port(Page& page)
{
    if (!page.document)
        return false;
    JSCContext* context = page.document;
    if (page.context != context) {
        close_gate(page);
        page.context = JSC_CONTEXT(g_object_ref(context));
    }
    JSCValue* port = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* ready = jsc_value_new_function(context, "ready", G_CALLBACK(port_ready), page.page, nullptr,
        G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* reply = jsc_value_new_function(context, "reply", G_CALLBACK(port_reply), page.page, nullptr,
        G_TYPE_BOOLEAN, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_value_object_set_property(port, "ready", ready);
    jsc_value_object_set_property(port, "reply", reply);
    jsc_context_set_value(context, "__varzoMcpPort", port);
    g_object_unref(ready);
    g_object_unref(reply);
    g_object_unref(port);
    return true;
}

void reply_bool(WebKitUserMessage* message, const char* name, bool value)
{
    webkit_user_message_send_reply(message, webkit_user_message_new(name, g_variant_new_boolean(value)));
}

bool take_connection(Page& page, WebKitUserMessage* message)
{
    GVariant* params = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!params || !fds || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tbmsmsay)")) ||
        g_unix_fd_list_get_length(fds) != 1)
        return false;
    const int fd = g_unix_fd_list_get(fds, 0, nullptr); // our own duplicate
    if (fd < 0)
        return false;
    guint64 id = 0;
    gboolean panel = FALSE;
    const char* window = nullptr;
    const char* chat = nullptr;
    GVariant* ahead = nullptr;
    g_variant_get(params, "(tbm&sm&s@ay)", &id, &panel, &window, &chat, &ahead);
    if (page.connections.contains(id)) {
        ::close(fd);
        g_variant_unref(ahead);
        return false;
    }
    auto c = std::make_unique<Connection>();
    c->page = &page;
    c->id = id;
    c->fd = fd;
    c->panel = panel;
    if (window)
        c->window = window;
    if (chat)
        c->chat = chat;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(ahead, &size, 1));
    c->buffer.assign(bytes, size);
    g_variant_unref(ahead);
    Connection& ref = *c;
    page.connections.emplace(id, std::move(c));
    reply_bool(message, "varzo-mcp-connection", true);
    if (!take_lines(ref) || !ref.reading)
        return true;
    ref.read_source = g_unix_fd_add(ref.fd, G_IO_IN, on_readable, &ref);
    return true;
}

gboolean on_message(WebKitWebPage* web_page, WebKitUserMessage* message, gpointer)
{
    const char* name = webkit_user_message_get_name(message);
    auto* page = page_of(web_page);
    if (!page)
        return FALSE;
    if (g_strcmp0(name, "varzo-mcp-probe") == 0) {
        reply_bool(message, name, true);
        return TRUE;
    }
    if (g_strcmp0(name, "varzo-mcp-attach") == 0) {
        reply_bool(message, name, install_port(*page));
        return TRUE;
    }
    if (g_strcmp0(name, "varzo-mcp-connection") == 0) {
        if (!take_connection(*page, message))
            reply_bool(message, name, false);
        return TRUE;
    }
    return FALSE;
}

// A new document in the main frame: its port is gone and the gate closes until it calls ready.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* web_page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    auto* page = page_of(web_page);
    if (!page)
        return;
    close_gate(*page);
    if (page->document)
        g_object_unref(page->document);
    page->document = app_lib::webext::frame_at_origin(frame, g_origin) ? webkit_frame_get_js_context(frame) : nullptr;
}

void on_page_gone(gpointer, GObject* gone)
{
    auto it = g_pages.find(reinterpret_cast<WebKitWebPage*>(gone));
    if (it == g_pages.end())
        return;
    std::unique_ptr<Page> page = std::move(it->second);
    g_pages.erase(it);
    page->page = nullptr;
    while (!page->connections.empty())
        end_connection(*page, page->connections.begin()->first, "closed");
    close_gate(*page);
    if (page->document)
        g_object_unref(page->document);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* web_page, gpointer)
{
    auto page = std::make_unique<Page>();
    page->page = web_page;
    g_pages.emplace(web_page, std::move(page));
    g_object_weak_ref(G_OBJECT(web_page), on_page_gone, nullptr);
    g_signal_connect(web_page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}

namespace app_lib::webext {

void init_mcp_port(WebKitWebExtension* extension, const std::string& origin)
{
    g_origin = origin;
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(on_window_object_cleared), nullptr);
}

}
