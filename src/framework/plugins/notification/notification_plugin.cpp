/*
 * Answers the page's notification commands and passes the texts of notify on to a Notifier, whose
 * GIO form hands them to the main context. The permission questions get fixed answers. run does
 * the work and handle only settles the responder with its result. A resolved notify means that the
 * texts were handed over, not that anything was displayed.
 */
#include "framework/plugins/notification/notification_plugin.hpp"

#include <atomic>

#include <gio/gio.h>

#include "framework/acl/catalogue.hpp"
#include "framework/plugins/common.hpp"

namespace app_lib::framework::plugins::notification {
namespace {

// Holds copies of both texts, because the references given to show may be gone when the callback
// runs.
struct Pending {
    std::string title, body;
};

class GioNotifier final : public Notifier {
public:
    void show(const std::string& title, const std::string& body) override
    {
        // Owned by the callback, which runs once on the main context.
        auto pending = std::make_unique<Pending>(Pending {title, body});
        // GLib may run the callback before this returns when the calling thread owns the main
        // context; otherwise it is queued there.
        g_main_context_invoke(
            nullptr,
            +[](gpointer data) -> gboolean {
                // Takes ownership back first, so each return below frees the texts.
                std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                GApplication* app = g_application_get_default();
                // Without a default application the notification is dropped and the caller is not
                // told.
                if (!app)
                    return G_SOURCE_REMOVE;
                GNotification* n = g_notification_new(p->title.c_str());
                if (!p->body.empty())
                    g_notification_set_body(n, p->body.c_str());
                // Gives "n1", "n2" and so on. Sending under an id already in use would replace the
                // earlier notification.
                static std::atomic<unsigned> counter {0};
                auto id = "n" + std::to_string(++counter);
                g_application_send_notification(app, id.c_str(), n);
                g_object_unref(n);
                return G_SOURCE_REMOVE;
            },
            pending.release());
    }
};

}

std::unique_ptr<Notifier> make_gio_notifier()
{
    return std::make_unique<GioNotifier>();
}

NotificationPlugin::NotificationPlugin(std::shared_ptr<Notifier> notifier)
    : m_notifier(std::move(notifier))
{ }

void NotificationPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    auto reply = run(command, request);
    if (reply)
        responder.resolve(std::move(*reply));
    else
        responder.reject(std::move(reply.error()));
}

std::expected<Reply, std::string> NotificationPlugin::run(std::string_view cmd, const IpcRequest& request)
{
    if (cmd == "is_permission_granted")
        return Json(true);
    if (cmd == "request_permission" || cmd == "permission_state")
        return Json("granted");
    if (cmd == "notify") {
        auto args = json_args(request);
        if (!args)
            return std::unexpected(args.error());
        const auto& title = option(*args, "options", "title");
        if (!title.is_string())
            return std::unexpected(std::string("invalid arguments: missing required key title"));
        const auto& body = option(*args, "options", "body");
        // A body that is missing or not text becomes empty, and the GIO notifier then leaves it
        // off.
        m_notifier->show(title.get<std::string>(), body.is_string() ? body.get<std::string>() : std::string());
        return Json(nullptr);
    }
    const auto* manifest = acl::PermissionCatalogue::get().manifest("notification");
    // A command with a permission in the manifest is known but unsupported; without one it is
    // unknown.
    if (manifest->permission("allow-" + acl::kebab(cmd)))
        return std::unexpected(unsupported("notification", cmd));
    return std::unexpected(unknown_command("notification", cmd));
}

}
