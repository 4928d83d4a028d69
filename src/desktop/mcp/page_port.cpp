#include "desktop/mcp/page_port.hpp"
#include "framework/thread.hpp"

#include <atomic>
#include <future>

#include <gio/gunixfdlist.h>
#include <spdlog/spdlog.h>

namespace app_lib::desktop::mcp {

namespace {

constexpr const char* kAttach = "varzo-mcp-attach";
constexpr const char* kConnection = "varzo-mcp-connection";

bool replied_true(WebKitWebView* view, GAsyncResult* result, bool& unhandled)
{
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(view, result, &error);
    if (!reply) {
        unhandled = error && error->domain == WEBKIT_USER_MESSAGE_ERROR &&
                    error->code == WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE;
        if (error)
            g_error_free(error);
        return false;
    }
    unhandled = false;
    GVariant* params = webkit_user_message_get_parameters(reply);
    const bool yes = params && g_variant_is_of_type(params, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(params);
    g_object_unref(reply);
    return yes;
}

class WebPagePort final : public PagePort, public std::enable_shared_from_this<WebPagePort> {
public:
    explicit WebPagePort(std::function<WebKitWebView*()> main_view)
        : m_main_view(std::move(main_view))
    { }

    Handed hand(const HandedConnection& c) override
    {
        if (!m_attached.load())
            return Handed::NotThere;
        auto answer = std::make_shared<std::promise<Handed>>();
        auto handed = answer->get_future();
        framework::post([self = shared_from_this(), answer, c] {
            WebKitWebView* view = self->m_main_view();
            if (!view || !self->m_attached.load()) {
                answer->set_value(Handed::NotThere);
                return;
            }
            GUnixFDList* fds = g_unix_fd_list_new();
            if (g_unix_fd_list_append(fds, c.fd, nullptr) < 0) {
                g_object_unref(fds);
                answer->set_value(Handed::NotThere);
                return;
            }
            GVariant* ahead = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, c.read_ahead.data(), c.read_ahead.size(), 1);
            GVariant* params = g_variant_new("(tbmsms@ay)", static_cast<guint64>(c.conn), c.panel ? TRUE : FALSE,
                c.window ? c.window->c_str() : nullptr, c.chat ? c.chat->c_str() : nullptr, ahead);
            WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kConnection, params, fds);
            g_object_unref(fds);
            auto* pending = new std::shared_ptr<std::promise<Handed>>(answer);
            webkit_web_view_send_message_to_page(
                view, message, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::shared_ptr<std::promise<Handed>>> answer(
                        static_cast<std::shared_ptr<std::promise<Handed>>*>(data));
                    bool unhandled = false;
                    if (replied_true(WEBKIT_WEB_VIEW(source), result, unhandled))
                        (*answer)->set_value(Handed::Taken);
                    else
                        (*answer)->set_value(unhandled ? Handed::NotThere : Handed::Failed);
                },
                pending);
        });
        return handed.get();
    }

    void attach(std::move_only_function<void(bool)> done) override
    {
        WebKitWebView* view = m_main_view();
        if (!view) {
            m_attached.store(false);
            done(false);
            return;
        }
        if (view != m_watched) {
            m_watched = view;
            // A new web process has not got the connections of the old one (they ended with it)
            // and reads none until its page attaches again.
            g_signal_connect(view, "web-process-terminated",
                G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                    static_cast<WebPagePort*>(self)->m_attached.store(false);
                }),
                this);
        }
        auto* pending = new std::pair<std::shared_ptr<WebPagePort>, std::move_only_function<void(bool)>>(
            shared_from_this(), std::move(done));
        webkit_web_view_send_message_to_page(
            view, webkit_user_message_new(kAttach, nullptr), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<std::shared_ptr<WebPagePort>, std::move_only_function<void(bool)>>> p(
                    static_cast<std::pair<std::shared_ptr<WebPagePort>, std::move_only_function<void(bool)>>*>(data));
                bool unhandled = false;
                const bool attached = replied_true(WEBKIT_WEB_VIEW(source), result, unhandled);
                if (!attached)
                    spdlog::info("[mcp] the page does not read its connections itself; they are served here");
                p->first->m_attached.store(attached);
                p->second(attached);
            },
            pending);
    }

private:
    std::function<WebKitWebView*()> m_main_view;
    std::atomic<bool> m_attached {false};
    WebKitWebView* m_watched {nullptr}; // UI thread
};

}

std::shared_ptr<PagePort> web_page_port(std::function<WebKitWebView*()> main_view)
{
    return std::make_shared<WebPagePort>(std::move(main_view));
}

}
