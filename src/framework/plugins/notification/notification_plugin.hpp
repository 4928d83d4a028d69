#pragma once
// The notification plug-in. Desktop notifications need no permission on this system.
//   is_permission_granted -> true; request_permission, permission_state -> "granted"
//   notify {options: {title, body?}} -> null
// The other granted commands answer "plugin:notification|cmd is not supported".

#include <expected>
#include <memory>
#include <string>

#include "framework/plugin.hpp"

namespace app_lib::framework::plugins::notification {

// Shows one desktop notification. Any thread.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
};

// Through the default GApplication's notifications (GNotification), posted to the main context.
[[nodiscard]] std::unique_ptr<Notifier> make_gio_notifier();

class NotificationPlugin final : public Plugin {
public:
    explicit NotificationPlugin(std::shared_ptr<Notifier> notifier);
    [[nodiscard]] std::string_view name() const override { return "notification"; }
    // Any thread; settles before returning.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    std::shared_ptr<Notifier> m_notifier;
};

}
