#pragma once
// The application's keyboard menu on Linux: Undo (Ctrl+Z), Redo (Ctrl+Shift+Z) and Select All
// (Ctrl+A) as application accelerators routed to the interface's editors when the focus is
// inside an app page, and to the focused widget's own editing otherwise; Quit (Ctrl+Q) through
// the caller's quit path. Cut, Copy and Paste stay the widgets' own. UI thread only.

#include <functional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace app_lib::desktop::os {

namespace menu {

// Menu item ids and their edit actions.
inline constexpr std::string_view kUndoId = "varzo.edit.undo";
inline constexpr std::string_view kRedoId = "varzo.edit.redo";
inline constexpr std::string_view kSelectAllId = "varzo.edit.selectAll";

// "undo", "redo" or "selectAll" for a menu id; empty for any other id.
[[nodiscard]] std::string_view action_of(std::string_view id);

// Records an app window's web view (WebKitWebView*) as an app page; entries of freed views are
// dropped first. Web tabs are never recorded.
void remember_app_page(void* webview);
// How many recorded app pages are still alive (after dropping the freed ones).
[[nodiscard]] std::size_t app_pages();

// Runs one edit action: "app-edit" with the action to the focused app window when the focus is
// inside an app page, else the focused widget's own undo, redo or select-all.
void run(framework::App& app, std::string_view action);

}

// Installs the accelerators on the application of the existing windows. `quit` runs for Ctrl+Q.
// Failures are logged "[menu] could not set the app menu: ..." and leave the menu unchanged.
void install_app_menu(framework::App& app, std::function<void()> quit);

}
