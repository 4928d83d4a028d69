#pragma once
// Private: small JSON calls of app windows over a WebKit script message handler with reply, a
// faster road than a POST on the app scheme (one message each way instead of a request, a
// response and its body).
//
// WebKit tells the handler neither the frame nor the origin of a message, and every frame of
// the page sees the handler. So a script injected at document start, into the top frame of app
// origin pages only, keeps the handler's postMessage together with a per-view secret in a
// closure and offers the page global `ipc` (PageGlobals) as `(cmd, argsText)`; a message without the secret is
// refused, and so is one while the view shows another origin. Same-origin frames can reach the
// top window's function, as they can reach the app scheme.
//
// The answer is a string (JSON text), {texts: [string, ...]} (a text list), an array [error
// text], or a number: the ticket of an answer parked for the scheme route /__answer/<ticket>
// (raw bytes and long JSON texts or text lists, which stream from there like any scheme answer).
//
// UI thread.

#include <string>

#include <webkit2/webkit2.h>

namespace app_lib::framework::detail {

class AppImpl;

inline constexpr std::string_view kAnswerPrefix = "/__answer/";

// Installs the handler and the script for one app window's web view.
void install_ipc_channel(
    AppImpl& app, WebKitUserContentManager* scripts, WebKitWebView* view, const std::string& label);

}
