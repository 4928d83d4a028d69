/*
 * Passes connection sockets to the main window's web process in WebKit user messages and reports
 * whether it took them. page_loading sends a probe whose answer settles m_state; hand waits on a
 * connection thread for that state, then posts the sending to the UI thread and blocks until the
 * reply comes. The UI thread must therefore not call hand, as it would wait for work that it has
 * to do itself. When the web process ends, the state returns to Unknown until a later page load
 * probes again.
 */
#include "desktop/mcp/page_port.hpp"
#include "framework/thread.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>
#include <spdlog/spdlog.h>

namespace app_lib::desktop::mcp {

namespace {

constexpr const char* kProbe = "varzo-mcp-probe";
constexpr const char* kAttach = "varzo-mcp-attach";
constexpr const char* kConnection = "varzo-mcp-connection";
// How long a connection waits for the web process to say whether it has the extension.
constexpr auto kProbeWait = std::chrono::seconds(30);

enum class Reply { Yes, No, Unhandled, Failed };

// Only a boolean true counts as Yes; a reply with other parameters, or with none, is No. An
// unhandled message is kept apart from other errors because it proves that nothing took the
// message, whereas after Failed that is not known.
Reply reply_of(WebKitWebView* view, GAsyncResult* result)
{
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(view, result, &error);
    if (!reply) {
        const bool unhandled =
            error && error->domain == WEBKIT_USER_MESSAGE_ERROR && error->code == WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE;
        if (error)
            g_error_free(error);
        return unhandled ? Reply::Unhandled : Reply::Failed;
    }
    GVariant* params = webkit_user_message_get_parameters(reply);
    const bool yes = params && g_variant_is_of_type(params, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(params);
    g_object_unref(reply);
    return yes ? Reply::Yes : Reply::No;
}

// Sends a message to the page and hands its reply to `done` on the UI thread.
void send(WebKitWebView* view, WebKitUserMessage* message, std::move_only_function<void(Reply)> done)
{
    // The C callback carries a single pointer, so the callable moves to the heap; the unique_ptr
    // in the callback takes it back and frees it after the call.
    auto* pending = new std::move_only_function<void(Reply)>(std::move(done));
    webkit_web_view_send_message_to_page(
        view, message, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::move_only_function<void(Reply)>> done(
                static_cast<std::move_only_function<void(Reply)>*>(data));
            (*done)(reply_of(WEBKIT_WEB_VIEW(source), result));
        },
        pending);
}

class WebPagePort final : public PagePort, public std::enable_shared_from_this<WebPagePort> {
public:
    explicit WebPagePort(std::function<void*()> main_view)
        : m_main_view(std::move(main_view))
    { }

    Handed hand(const HandedConnection& c) override
    {
        {
            std::unique_lock lock(m_mutex);
            // Both a known Absent and a state still Unknown after kProbeWait lead to NotThere, so
            // a silent web process delays a connection but does not lose it.
            if (!m_known.wait_for(lock, kProbeWait, [&] { return m_state != State::Unknown; }) ||
                m_state == State::Absent)
                return Handed::NotThere;
        }
        // Each path below sets this promise once: a second set_value would throw, and dropping it
        // unset would make get() throw on the connection thread.
        auto answer = std::make_shared<std::promise<Handed>>();
        auto handed = answer->get_future();
        // The connection is captured by copy, but its fd number still belongs to the caller. That
        // caller is blocked in get() below, so the socket is still open when this runs.
        framework::post([self = shared_from_this(), answer, c] {
            auto* view = static_cast<WebKitWebView*>(self->m_main_view());
            if (!view) {
                answer->set_value(Handed::NotThere);
                return;
            }
            GUnixFDList* fds = g_unix_fd_list_new();
            // The list takes a duplicate of the descriptor. If that fails, nothing of the socket
            // has been read and it can still be served here.
            if (g_unix_fd_list_append(fds, c.fd, nullptr) < 0) {
                g_object_unref(fds);
                answer->set_value(Handed::NotThere);
                return;
            }
            GVariant* ahead =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, c.read_ahead.data(), c.read_ahead.size(), 1);
            // Each "ms" is an optional string for which a null pointer means absent; "@ay" takes
            // the array built above, which may be empty.
            GVariant* params = g_variant_new("(tbmsms@ay)", static_cast<guint64>(c.conn), c.panel ? TRUE : FALSE,
                c.window ? c.window->c_str() : nullptr, c.chat ? c.chat->c_str() : nullptr, ahead);
            WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kConnection, params, fds);
            g_object_unref(fds);
            send(view, message, [answer](Reply reply) {
                // A refusal or an unhandled message comes before anything is read.
                answer->set_value(reply == Reply::Yes ? Handed::Taken
                                  : reply == Reply::Failed ? Handed::Failed
                                                           : Handed::NotThere);
            });
        });
        return handed.get();
    }

    void attach(std::move_only_function<void(bool)> done) override
    {
        auto* view = static_cast<WebKitWebView*>(m_main_view());
        if (!view) {
            done(false);
            return;
        }
        send(view, webkit_user_message_new(kAttach, nullptr),
            [done = std::move(done)](Reply reply) mutable { done(reply == Reply::Yes); });
    }

    void page_loading() override
    {
        auto* view = static_cast<WebKitWebView*>(m_main_view());
        if (!view)
            return;
        // The handler is connected once for each new view; without this check every page load
        // would add another.
        if (view != m_watched) {
            m_watched = view;
            g_signal_connect(view, "web-process-terminated",
                G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                    static_cast<WebPagePort*>(self)->set(State::Unknown);
                }),
                this);
        }
        {
            std::lock_guard lock(m_mutex);
            // An answer holds for later pages of the same web process, and a second probe is not
            // sent while one is under way.
            if (m_state != State::Unknown || m_probing)
                return;
            m_probing = true;
        }
        send(view, webkit_user_message_new(kProbe, nullptr), [self = shared_from_this()](Reply reply) {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_probing = false;
            }
            if (reply == Reply::Failed)
                return; // the process went away: the next page load asks its successor
            if (reply != Reply::Yes)
                spdlog::info("[mcp] the web process does not read connections; they are served here");
            self->set(reply == Reply::Yes ? State::Present : State::Absent);
        });
    }

private:
    enum class State { Unknown, Present, Absent };

    void set(State state)
    {
        {
            std::lock_guard lock(m_mutex);
            m_state = state;
        }
        // Several connection threads may be waiting, so all are woken; those that find the state
        // Unknown go back to waiting.
        m_known.notify_all();
    }

    std::function<void*()> m_main_view;
    std::mutex m_mutex;
    std::condition_variable m_known;
    State m_state {State::Unknown};
    bool m_probing {false};
    WebKitWebView* m_watched {nullptr}; // UI thread
};

}

std::shared_ptr<PagePort> web_page_port(std::function<void*()> main_view)
{
    auto port = std::make_shared<WebPagePort>(std::move(main_view));
    port->page_loading(); // the main window's first page is loading already
    return port;
}

}
