/*
 * Opens URLs and shows files in their folders at the page's request. A script for the page catches
 * clicks on links meant for another window and posts them as open_url. On this side handle moves
 * the request to a worker, where run checks the arguments and then calls the SystemOpener, whose
 * errors go back to the page.
 */
#include "framework/plugins/opener/opener_plugin.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "framework/plugins/common.hpp"

namespace app_lib::framework::plugins::opener {

// The flag on window keeps a second run from adding another listener, which would open a link
// twice. A plain click counts only for a "_blank" target, while Ctrl or Shift counts for any
// target: Ctrl-clicking an ordinary https link is posted, clicking it normally navigates as usual.
// Clicks already handled by the page and other URL schemes are left alone.
const char* const kLinkScript = R"js((function () {
  if (window.__openerLinks) return;
  window.__openerLinks = true;
  var opened = /^(https?|mailto|tel):$/;
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || !e.target || !e.target.closest) return;
    var a = e.target.closest('a[href]');
    if (!a) return;
    var base = document.querySelector('base[target]');
    var target = a.getAttribute('target') || (base ? base.getAttribute('target') : '') || '';
    var plain = !e.metaKey && !e.altKey;
    if (!((plain && target === '_blank') || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, document.baseURI); } catch (_) { return; }
    if (!opened.test(url.protocol)) return;
    e.preventDefault();
    fetch('/__ipc/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ url: url.href })
    }).catch(function () {});
  });
})();)js";

OpenerPlugin::OpenerPlugin(std::shared_ptr<Authority> authority, std::shared_ptr<SystemOpener> system, Runtime& runtime)
    : m_authority(std::move(authority))
    , m_system(std::move(system))
    , m_runtime(runtime)
{ }

// The lambda holds a bare this, so the plug-in must outlive the worker's call.
void OpenerPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    settle_on_worker(m_runtime, command, std::move(request), std::move(responder),
        [this](std::string_view cmd, const IpcRequest& r) { return run(cmd, r); });
}

std::expected<Reply, std::string> OpenerPlugin::run(std::string_view cmd, const IpcRequest& request)
{
    auto args = json_args(request);
    if (!args)
        return std::unexpected(args.error());
    if (cmd == "open_url") {
        auto url = text_arg(*args, "url");
        if (!url)
            return std::unexpected(url.error());
        // A filled result is the text of the refusal; an empty one lets the URL through.
        if (auto refusal = m_authority->check_url(*url))
            return std::unexpected(*refusal);
        // The page may not pick the program that opens the URL.
        if (auto with = args->find("with"); with != args->end() && !with->is_null())
            return std::unexpected(std::string("opening with a chosen program is not supported"));
        if (auto r = m_system->open_uri(*url); !r)
            return std::unexpected(r.error());
        return Json(nullptr);
    }
    if (cmd == "reveal_item_in_dir") {
        // Both keys are merged and entries that are not text are skipped: path "/a" with paths
        // ["/b", 3] gives /a and /b.
        std::vector<std::string> paths;
        if (auto one = optional_text(*args, "path"))
            paths.push_back(*one);
        if (auto many = args->find("paths"); many != args->end() && many->is_array())
            for (const auto& p : *many)
                if (p.is_string())
                    paths.push_back(p.get<std::string>());
        if (paths.empty())
            return std::unexpected(std::string("invalid arguments: missing required key path"));
        // All paths are checked before the first is shown, so one bad path refuses the whole call.
        // A relative path gets the same answer as a missing one.
        for (const auto& p : paths) {
            std::error_code ec;
            if (!std::filesystem::path(p).is_absolute() || !std::filesystem::exists(p, ec))
                return std::unexpected(fmt::format("path does not exist: {}", p));
        }
        if (auto r = m_system->show_items(paths); !r)
            return std::unexpected(r.error());
        return Json(nullptr);
    }
    if (cmd == "open_path")
        return std::unexpected(unsupported("opener", cmd));
    return std::unexpected(unknown_command("opener", cmd));
}

}
