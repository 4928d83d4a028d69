/*
 * Supplies a fixed page script and the plug-in object that carries it. The assembly calls setup
 * once to pass the script to the web views and then gives the plug-in to the application, after
 * which only handle is reached, to refuse commands.
 */
#include "shell_plugin/varzo_shell.hpp"

namespace app_lib::varzo_shell {

namespace {

// The script returns early without a handler or when the object already exists, so a second run
// changes nothing. The viewport is extended only if it has no maximum-scale yet. takeDeepLink
// clears the pending link as it reads it, so a link is delivered once.
constexpr std::string_view kScript = R"js((function () {
  var handler = null;
  try {
    handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varzoShell;
  } catch (e) {
    handler = null;
  }
  if (!handler || window.VarzoShell) return;
  function post(message) { handler.postMessage(message); }
  function noPageZoom() {
    var meta = document.querySelector('meta[name="viewport"]');
    if (!meta) {
      meta = document.createElement('meta');
      meta.setAttribute('name', 'viewport');
      meta.setAttribute('content', 'width=device-width, initial-scale=1');
      (document.head || document.documentElement).appendChild(meta);
    }
    var content = meta.getAttribute('content') || '';
    if (content.indexOf('maximum-scale') === -1) {
      meta.setAttribute('content', content + ', maximum-scale=1, user-scalable=no');
    }
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', noPageZoom, { once: true });
  } else {
    noPageZoom();
  }
  window.VarzoShell = {
    setLightTheme: function (light) { post({ op: 'setLightTheme', light: light }); },
    wasRestoredAfterProcessDeath: function () { return false; },
    takeDeepLink: function () {
      var link = window.__varzoPendingLink;
      window.__varzoPendingLink = null;
      return link === undefined ? null : link;
    },
    browserSignIn: function (requestId, url, scheme) {
      post({ op: 'browserSignIn', id: requestId, url: url, scheme: scheme });
    },
    googleSignIn: function (requestId, serverClientId, hashedNonce) {
      post({ op: 'googleSignIn', id: requestId, nonce: hashedNonce });
    },
    appleSignIn: function (requestId, hashedNonce) { post({ op: 'appleSignIn', id: requestId, nonce: hashedNonce }); },
    appleAuthCode: function (requestId) { post({ op: 'appleAuthCode', id: requestId }); }
  };
})();
)js";

}

// The view points at static text and stays valid for the whole run.
std::string_view initialization_script()
{
    return kScript;
}

void VarzoShell::handle(std::string_view command, framework::IpcRequest&&, framework::Responder&& responder)
{
    // A command "open" is refused with "plugin:varzo-shell|open not found".
    responder.reject("plugin:" + std::string(kPluginName) + "|" + std::string(command) + " not found");
}

void VarzoShell::setup(PageScripts& scripts) const
{
    // The interface takes ownership of a string, so the static text is copied.
    scripts.add_initialization_script(std::string(kScript));
}

std::unique_ptr<VarzoShell> init()
{
    return std::make_unique<VarzoShell>();
}

}
