/*
 * Answers the page's window and webview commands by turning each into a query or an action on
 * `WindowOps`. `handle` passes the request to `run`, which returns a reply or an error text, and
 * `settle` turns that into one resolve or one reject. Both `run` methods read the arguments first,
 * then serve the listing command, which needs no target, and check the command name before they
 * report a missing window. The plug-ins keep nothing between calls but their reference to
 * `WindowOps`, which must outlive them.
 */
#include "framework/plugins/window/window_plugin.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "framework/acl/catalogue.hpp"
#include "framework/plugins/common.hpp"

namespace app_lib::framework::plugins::window {
namespace {

using Result = std::expected<Reply, std::string>;

void settle(Result reply, Responder& responder)
{
    if (reply)
        responder.resolve(std::move(*reply));
    else
        responder.reject(std::move(reply.error()));
}

std::string target_label(const nlohmann::json& args, const IpcRequest& request)
{
    return optional_text(args, "label").value_or(request.webview_label);
}

// Never succeeds: the lookup only picks the error text. A command with an `allow-` permission in
// the catalogue is reported as unsupported; a command without one, or a missing manifest, gives
// the unknown-command error.
Result granted_or_unknown(std::string_view plugin, std::string_view catalogue_name, std::string_view cmd)
{
    const auto* m = acl::PermissionCatalogue::get().manifest(catalogue_name);
    if (m && m->permission("allow-" + acl::kebab(cmd)))
        return std::unexpected(unsupported(plugin, cmd));
    return std::unexpected(unknown_command(plugin, cmd));
}

// Commands that need no argument beyond the label and answer null. An entry here is enough for
// `run` to accept and perform a command.
const std::map<std::string_view, WindowAction, std::less<>> kActions {{"close", WindowAction::Close},
    {"minimize", WindowAction::Minimize}, {"unminimize", WindowAction::Unminimize},
    {"toggle_maximize", WindowAction::ToggleMaximize}, {"internal_toggle_maximize", WindowAction::ToggleMaximize},
    {"set_focus", WindowAction::SetFocus}, {"start_dragging", WindowAction::StartDragging}};

// An empty result means `cmd` is no flag command, which is different from a flag that is false.
// `run` uses this to test a name against default facts before it has a window.
std::optional<bool> flag(const WindowFacts& f, std::string_view cmd)
{
    const std::pair<std::string_view, bool> flags[] {{"is_maximized", f.maximized}, {"is_minimized", f.minimized},
        {"is_fullscreen", f.fullscreen}, {"is_focused", f.focused}, {"is_visible", f.visible},
        {"is_decorated", f.decorated}, {"is_resizable", f.resizable}, {"is_maximizable", f.maximizable},
        {"is_minimizable", f.minimizable}, {"is_closable", f.closable}, {"is_enabled", f.enabled},
        {"is_always_on_top", f.always_on_top}};
    for (auto [name, value] : flags)
        if (name == cmd)
            return value;
    return std::nullopt;
}

// {"Logical": {width, height}} or {"Physical": {...}} -> logical pixels.
std::expected<std::optional<Size>, std::string> size_value(const nlohmann::json& args, double scale)
{
    // Missing and null both succeed with an empty size, which removes the minimum. A value that is
    // not an object has neither key and ends in the error at the bottom.
    auto it = args.find("value");
    if (it == args.end() || it->is_null())
        return std::optional<Size> {};
    // Logical is tried first and wins when both are present. Physical pixels are divided by the
    // scale and rounded: a width of 801 at scale 2 is 400.5 and becomes 401.
    for (auto [kind, divisor] : {std::pair {"Logical", 1.0}, std::pair {"Physical", scale}}) {
        auto s = it->find(kind);
        if (s == it->end())
            continue;
        auto w = s->find("width"), h = s->find("height");
        // Leaves the loop for the error instead of trying the next kind, so a malformed Logical
        // size is not rescued by a valid Physical one.
        if (w == s->end() || h == s->end() || !w->is_number() || !h->is_number())
            break;
        return Size {static_cast<int>(std::lround(w->get<double>() / divisor)),
            static_cast<int>(std::lround(h->get<double>() / divisor))};
    }
    return std::unexpected(std::string("invalid arguments: value must be a Logical or Physical size"));
}

}

WindowPlugin::WindowPlugin(WindowOps& ops)
    : m_ops(ops)
{ }

void WindowPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    settle(run(command, request), responder);
}

Result WindowPlugin::run(std::string_view cmd, const IpcRequest& request)
{
    auto args = json_args(request);
    if (!args)
        return std::unexpected(args.error());
    if (cmd == "get_all_windows") {
        Json out = Json::array();
        for (const auto& l : m_ops.labels())
            out.push_back(l);
        return out;
    }
    auto label = target_label(*args, request);
    auto facts = m_ops.facts(label);
    // The `is_` prefix lets through names that are no flags; the test below drops them through
    // `flag`. A name added here also needs its own branch further down, or it would be answered as
    // `outer_position`.
    bool known = kActions.contains(cmd) || cmd == "set_min_size" || cmd == "title" || cmd == "inner_size" ||
        cmd == "outer_size" || cmd == "inner_position" || cmd == "outer_position" || cmd == "scale_factor" ||
        cmd == "theme" || cmd.starts_with("is_");
    if (!known || (cmd.starts_with("is_") && !flag(WindowFacts {}, cmd)))
        return granted_or_unknown("window", "core:window", cmd);
    if (!facts)
        return std::unexpected(fmt::format("window not found: {}", label));
    if (auto a = kActions.find(cmd); a != kActions.end()) {
        m_ops.act(label, a->second);
        return Json(nullptr);
    }
    if (cmd == "set_min_size") {
        auto size = size_value(*args, facts->scale_factor);
        // Tests for an error only. An empty size inside a successful result passes on to
        // `set_min_size`.
        if (!size)
            return std::unexpected(size.error());
        m_ops.set_min_size(label, *size);
        return Json(nullptr);
    }
    if (auto f = flag(*facts, cmd))
        return Json(*f);
    if (cmd == "title")
        return Json(facts->title);
    if (cmd == "scale_factor")
        return Json(facts->scale_factor);
    if (cmd == "theme")
        return facts->theme ? Json(*facts->theme) : Json(nullptr);
    if (cmd == "inner_size" || cmd == "outer_size") {
        auto s = cmd == "inner_size" ? facts->inner_size : facts->outer_size;
        return Json {{"width", s.width}, {"height", s.height}};
    }
    // Only the two position commands get this far; the other accepted names have returned above.
    auto p = cmd == "inner_position" ? facts->inner_position : facts->outer_position;
    return Json {{"x", p.x}, {"y", p.y}};
}

WebviewPlugin::WebviewPlugin(WindowOps& ops)
    : m_ops(ops)
{ }

void WebviewPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    settle(run(command, request), responder);
}

Result WebviewPlugin::run(std::string_view cmd, const IpcRequest& request)
{
    auto args = json_args(request);
    if (!args)
        return std::unexpected(args.error());
    if (cmd == "get_all_webviews") {
        Json out = Json::array();
        // A window and its web view share one label, so the window "main" is listed with "main" in
        // both fields.
        for (const auto& l : m_ops.labels())
            out.push_back(Json {{"label", l}, {"windowLabel", l}});
        return out;
    }
    if (cmd != "set_webview_zoom" && cmd != "print")
        return granted_or_unknown("webview", "core:webview", cmd);
    auto label = target_label(*args, request);
    // The facts serve only as a check that the label exists.
    if (!m_ops.facts(label))
        return std::unexpected(fmt::format("webview not found: {}", label));
    if (cmd == "print") {
        m_ops.print(label);
        return Json(nullptr);
    }
    auto v = args->find("value");
    // The order matters: `get<double>` throws on a value that is not a number. Zero, negatives and
    // NaN fail the comparison with 0, while infinity passes it and needs the last test.
    if (v == args->end() || !v->is_number() || !(v->get<double>() > 0) || !std::isfinite(v->get<double>()))
        return std::unexpected(std::string("invalid arguments: value must be a positive number"));
    m_ops.set_zoom(label, v->get<double>());
    return Json(nullptr);
}

}
