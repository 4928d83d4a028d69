/*
 * Carries script work from a runtime thread to a tab's web view: a task posted to the UI thread
 * finds the view by its label, and a promise brings the outcome back. The caller blocks on that
 * promise's future for at most the given limit, so a call from the UI thread would hold up the
 * very task it waits for.
 */
#include "desktop/web/eval.hpp"

#include <future>
#include <memory>

#include "base/json.hpp"
#include "desktop/os/window.hpp"
#include "desktop/web/page_scripts.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::web {

namespace {

std::string gone(const std::string& label)
{
    return "the web view `" + label + "` is gone";
}

}

std::string eval_body(const std::string& script)
{
    // The line break after the script keeps a trailing // comment from swallowing the closing
    // parenthesis. JSON.stringify gives no text for undefined, hence the null.
    return "const v = await (\n" + script + "\n);\nreturn JSON.stringify(v === undefined ? null : v);";
}

auto webview_eval(framework::App& app, const std::string& label, const std::string& script, bool isolated,
    std::chrono::milliseconds limit) -> std::expected<framework::Json, std::string>
{
    using Answer = std::expected<framework::Evaluated, std::string>;
    // Shared with the posted task, because after a timeout this function returns while the task or
    // its callback may still fulfil the promise.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto result = answer->get_future();
    framework::post([&app, label, body = eval_body(script), isolated, limit, answer] {
        auto* view = app.child(label);
        if (!view) {
            answer->set_value(std::unexpected(gone(label)));
            return;
        }
        view->evaluate(body, isolated ? kWorld : "", limit, [answer](Answer a) { answer->set_value(std::move(a)); });
    });
    if (result.wait_for(limit) != std::future_status::ready)
        return std::unexpected(std::string("timeout"));
    auto evaluated = result.get();
    if (!evaluated)
        return std::unexpected(std::move(evaluated.error()));
    return base::parse_json<framework::Json>(evaluated->text);
}

auto web_add_scripts(framework::App& app, const std::string& label, const std::string& script,
    std::chrono::milliseconds limit) -> std::expected<void, std::string>
{
    auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = done->get_future();
    framework::post([&app, label, script, done] {
        auto* view = app.child(label);
        if (!view) {
            done->set_value(std::unexpected(gone(label)));
            return;
        }
        view->add_user_script(script, kWorld);
        os::allow_fullscreen(view->native());
        done->set_value({});
    });
    if (result.wait_for(limit) != std::future_status::ready)
        return std::unexpected(std::string("timeout"));
    return result.get();
}

}
