/*
 * Wraps one WebKit view placed over a window's page and turns its GObject signals into calls on
 * the handlers given at construction. Signals update a little shared state, namely the pending
 * load start, the last shown address and the full-screen flag, and handlers are called from inside
 * those signal callbacks. Placement is indirect: place() and the full-screen signals change state
 * and queue a resize of the parent, and allocation() computes the rectangle from that state.
 * Script evaluation is asynchronous, with a timer and WebKit's completion competing for a single
 * answer.
 */
#include "framework/detail/child_view.hpp"

#include <cmath>
#include <memory>
#include <mutex>

#include <libsoup/soup.h>

#include "framework/detail/app_impl.hpp"

namespace app_lib::framework::detail {

namespace {

// Matches the disposition type without regard to case and requires a delimiter or the end after
// it: "Attachment; filename=a" counts, while "attachments" fails because its eleventh character is
// 's'. A missing response or header counts as no attachment.
bool is_attachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!value)
        return false;
    std::string_view v(value);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    return g_ascii_strncasecmp(v.data(), "attachment", 10) == 0 &&
        (v.size() == 10 || v[10] == ';' || v[10] == ' ' || v[10] == '\t');
}

// One evaluation's answer: the first of the page's completion and the time limit settles it.
struct EvalSlot {
    std::mutex lock;
    EvaluateDone done;
    guint timer {0};

    // Empties the slot while holding the lock and returns the callback, so the second caller gets
    // an empty function. The callback itself runs after the lock is released.
    EvaluateDone take()
    {
        std::lock_guard guard(lock);
        return std::exchange(done, nullptr);
    }
};

}

// Rounds both edges and takes the size as their difference, so frames that touch in CSS pixels
// still touch after zooming. At zoom 1.5, x 1 and width 1 give edges 2 and 3, so width 1, and a
// neighbour at x 2 starts at 3; rounding the width alone would give 2 and overlap it. Tiny frames
// keep at least one pixel.
GdkRectangle scaled_frame(const ChildFrame& frame, double zoom)
{
    auto scale = [zoom](double v) { return int(std::lround(v * zoom)); };
    int x = scale(frame.x), y = scale(frame.y);
    int w = std::max(1, scale(frame.x + frame.width) - x);
    int h = std::max(1, scale(frame.y + frame.height) - y);
    return {x, y, w, h};
}

// Sinking the floating reference makes it ours, so the widget outlives its removal from a
// container until the destructor drops it.
ChildViewImpl::ChildViewImpl(AppImpl& app, WindowImpl& window, ChildDefinition definition, WebKitWebView* view)
    : m_app(app)
    , m_window(window)
    , m_label(std::move(definition.label))
    , m_handlers(std::move(definition.handlers))
    , m_view(WEBKIT_WEB_VIEW(g_object_ref_sink(view)))
    , m_frame(definition.frame)
{
    // The widget carries its own copy of the label, which GLib frees with g_free when the data is
    // replaced or the object goes away.
    g_object_set_data_full(G_OBJECT(m_view), kLabelKey, g_strdup(m_label.c_str()), g_free);
    connect();
}

ChildViewImpl::~ChildViewImpl()
{
    // Handlers go first, because destroying the widget can emit signals that would otherwise reach
    // this half-destroyed object. Our own reference keeps the pointer valid through the destroy
    // call.
    g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(GTK_WIDGET(m_view));
    g_object_unref(m_view);
}

void ChildViewImpl::connect()
{
    // A load's start is told once the view names the address that is loading: after a click
    // the view still names the old page when the load starts.
    g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
        auto* v = static_cast<ChildViewImpl*>(self);
        switch (ev) {
        case WEBKIT_LOAD_STARTED:
            v->m_start_pending = true;
            // Going from page A to B by a click, the view may still say A here, so the start stays
            // pending until notify::uri or the commit. A reload keeps the same address and is
            // therefore told at the commit.
            if (v->url() != v->m_shown)
                v->tell_start();
            break;
        case WEBKIT_LOAD_COMMITTED:
            v->tell_start();
            v->m_shown = v->url();
            break;
        case WEBKIT_LOAD_FINISHED:
            // A load that fails before committing also ends here, so a start still pending is told
            // before the finish and handlers see the two in order.
            v->tell_start();
            v->m_shown = v->url();
            if (v->m_handlers.load)
                v->m_handlers.load(*v, PageLoad::Finished, v->url());
            break;
        default:
            break;
        }
    }),
        this);
    // Without a load starting, the address changes within the page (a fragment, the history API).
    g_signal_connect(m_view, "notify::uri", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
        auto* v = static_cast<ChildViewImpl*>(self);
        // During a pending load the new address is what the start was waiting for; m_shown is left
        // alone until the commit.
        if (v->m_start_pending)
            v->tell_start();
        else
            v->m_shown = v->url();
    }),
        this);
    g_signal_connect(m_view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
        auto* v = static_cast<ChildViewImpl*>(self);
        if (v->m_handlers.title) {
            const char* title = webkit_web_view_get_title(view);
            v->m_handlers.title(*v, title ? title : "");
        }
    }),
        this);
    g_signal_connect(m_view, "decide-policy",
        G_CALLBACK(
            +[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                auto* v = static_cast<ChildViewImpl*>(self);
                if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                    auto* decision = WEBKIT_RESPONSE_POLICY_DECISION(d);
                    // Content that WebKit cannot display becomes a download, as does anything the
                    // server marks as an attachment. Returning TRUE says the decision has been
                    // made; FALSE leaves it to WebKit's default handling.
                    if (!webkit_response_policy_decision_is_mime_type_supported(decision) ||
                        is_attachment(webkit_response_policy_decision_get_response(decision))) {
                        webkit_policy_decision_download(d);
                        return TRUE;
                    }
                    return FALSE;
                }
                auto* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                std::string uri = raw ? raw : "";
                // The request is refused before the handler is told, so opening the address
                // elsewhere is up to the handler. Without a handler the request is simply dropped.
                if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                    webkit_policy_decision_ignore(d);
                    if (v->m_handlers.new_window)
                        v->m_handlers.new_window(*v, uri);
                    return TRUE;
                }
                // The handler's false blocks the navigation; with no handler set, navigation goes
                // ahead.
                if (v->m_handlers.navigation && !v->m_handlers.navigation(*v, uri)) {
                    webkit_policy_decision_ignore(d);
                    return TRUE;
                }
                return FALSE;
            }),
        this);
    // window.open asks for the window itself, without a policy decision: refused the same way.
    g_signal_connect(m_view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
            auto* v = static_cast<ChildViewImpl*>(self);
            const char* raw =
                action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
            if (v->m_handlers.new_window)
                v->m_handlers.new_window(*v, raw ? raw : "");
            // A null widget tells WebKit that no new view was made, so window.open yields no
            // window.
            return nullptr;
        }),
        this);
    g_signal_connect(m_view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
        auto* v = static_cast<ChildViewImpl*>(self);
        // m_frame is not touched, so leaving full screen brings back the earlier placement,
        // including a place() call made in the meantime.
        v->m_fullscreen = true;
        v->relayout();
        return FALSE; // the window goes full screen too
    }),
        this);
    g_signal_connect(m_view, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
        auto* v = static_cast<ChildViewImpl*>(self);
        v->m_fullscreen = false;
        v->relayout();
        return FALSE;
    }),
        this);
}

Window& ChildViewImpl::window()
{
    return m_window;
}

std::string ChildViewImpl::url() const
{
    const char* u = webkit_web_view_get_uri(m_view);
    return u ? u : "";
}

std::string ChildViewImpl::title() const
{
    const char* t = webkit_web_view_get_title(m_view);
    return t ? t : "";
}

std::string ChildViewImpl::mime_type() const
{
    WebKitWebResource* resource = webkit_web_view_get_main_resource(m_view);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    return type ? type : "";
}

void ChildViewImpl::tell_start()
{
    // The flag is cleared before the handler runs, so each load start is told once however many of
    // the signals above arrive, and a nested call finds nothing pending.
    if (!std::exchange(m_start_pending, false))
        return;
    if (m_handlers.load)
        m_handlers.load(*this, PageLoad::Started, url());
}

void ChildViewImpl::navigate(const std::string& url)
{
    webkit_web_view_load_uri(m_view, url.c_str());
}

void ChildViewImpl::reload()
{
    webkit_web_view_reload(m_view);
}

void ChildViewImpl::close()
{
    // No member may be touched after this call, and callers must treat their pointer to the view
    // as dead.
    m_window.remove_child(this); // destroys this
}

void ChildViewImpl::show()
{
    gtk_widget_show(GTK_WIDGET(m_view));
}

void ChildViewImpl::hide()
{
    gtk_widget_hide(GTK_WIDGET(m_view));
}

bool ChildViewImpl::is_visible() const
{
    // This is the widget's own flag: it stays true when a parent is hidden.
    return gtk_widget_get_visible(GTK_WIDGET(m_view));
}

void ChildViewImpl::place(const ChildFrame& frame)
{
    m_frame = frame;
    relayout();
}

void ChildViewImpl::relayout()
{
    // A view not yet in a container has nothing to lay out; the stored frame then waits for a
    // later layout.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_view)))
        gtk_widget_queue_resize(parent);
}

void ChildViewImpl::focus()
{
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

GdkRectangle ChildViewImpl::allocation(const GtkAllocation& overlay, double zoom) const
{
    if (m_fullscreen)
        return {0, 0, overlay.width, overlay.height};
    return scaled_frame(m_frame, zoom);
}

void ChildViewImpl::evaluate(
    const std::string& body, const std::string& world, std::chrono::milliseconds limit, EvaluateDone done)
{
    // The timer and the script call each hold a heap-allocated shared pointer to the slot, so it
    // lives until both have let go, whichever ends first.
    auto slot = std::make_shared<EvalSlot>();
    slot->done = std::move(done);
    // The limit: answers "timeout" and leaves nobody for a later completion.
    auto* timer_ref = std::make_unique<std::shared_ptr<EvalSlot>>(slot).release();
    // A negative limit counts as zero, which times out on a coming main loop turn, not inside this
    // call. The destroy notify frees the timer's share both when it fires and when it is removed
    // early.
    slot->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(std::max<std::int64_t>(0, limit.count())),
        +[](gpointer p) -> gboolean {
            auto& s = *static_cast<std::shared_ptr<EvalSlot>*>(p);
            // The source ends by itself after this callback, so its id is cleared to keep the
            // completion from removing a source that no longer exists.
            s->timer = 0;
            if (auto fn = s->take())
                fn(std::unexpected(std::string("timeout")));
            return G_SOURCE_REMOVE;
        },
        timer_ref,
        +[](gpointer p) {
            std::unique_ptr<std::shared_ptr<EvalSlot>> drop(static_cast<std::shared_ptr<EvalSlot>*>(p));
        });

    auto* box = std::make_unique<std::shared_ptr<EvalSlot>>(slot).release();
    // The body runs as the body of an async function: it needs a return to give a value, and a
    // returned promise is awaited. An empty world name selects the page's own script world.
    webkit_web_view_call_async_javascript_function(
        m_view, body.c_str(), gssize(body.size()), nullptr, world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer p) {
            std::unique_ptr<std::shared_ptr<EvalSlot>> owned(static_cast<std::shared_ptr<EvalSlot>*>(p));
            auto& s = **owned;
            GError* raw_error = nullptr;
            // The finish call is made even after a timeout, so that the late result or error is
            // collected and freed.
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &raw_error);
            GErrorPtr error(raw_error);
            GRef<JSCValue> held(value);
            auto fn = s.take();
            if (s.timer) {
                g_source_remove(s.timer);
                s.timer = 0;
            }
            if (!fn)
                return; // the limit answered already
            if (!value) {
                fn(std::unexpected(std::string(error ? error->message : "the script failed")));
                return;
            }
            // The flag tells plain text from JSON: a script returning "5" answers {true, 5 as
            // text}, while the number 5 answers {false, "5"}.
            if (jsc_value_is_string(value)) {
                GPtr<char> text(jsc_value_to_string(value));
                fn(Evaluated {true, text ? text.get() : ""});
                return;
            }
            // Undefined has no JSON form, so it is answered as null, as is a value below that
            // cannot be serialised.
            if (jsc_value_is_undefined(value)) {
                fn(Evaluated {false, "null"});
                return;
            }
            GPtr<char> json(jsc_value_to_json(value, 0));
            fn(Evaluated {false, json ? json.get() : "null"});
        },
        box);
}

void ChildViewImpl::add_user_script(const std::string& source, const std::string& world)
{
    // The script is added to the view's content manager, so it takes effect in documents loaded
    // from now on, not in the one already showing. It runs in the top frame before the page's own
    // scripts; the manager keeps its own reference, so ours is dropped.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(m_view);
    WebKitUserScript* script = world.empty()
        ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
        : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}
