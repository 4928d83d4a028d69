/*
 * Runs web tabs as child views of a window, found again by a label made from the tab id. The open
 * commands turn their input into an address and pass it to open, which creates the view on the UI
 * thread, installs its page scripts and only then navigates. From then on the view's handlers
 * decide what may load and turn page activity into events, using one shared Keep that does not
 * change after creation. The remaining commands look the view up by id and act on it.
 */
#include "desktop/web/tabs.hpp"

#include <algorithm>
#include <memory>

#include <glib.h>

#include "base/text.hpp"

#include "desktop/web/bookmarks.hpp"
#include "desktop/web/downloads.hpp"
#include "desktop/web/eval.hpp"
#include "desktop/web/events.hpp"
#include "desktop/web/save.hpp"
#include "desktop/workspace/workspace.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::web {

using framework::Json;

namespace {

constexpr std::string_view kLabelPrefix = "web-";
constexpr std::size_t kIdLimit = 32;

// Plain ASCII ranges, independent of the locale, so ids and schemes are judged the same on every
// system.
bool ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Percent-encodes the bytes of `part` that an address may not hold as they are.
std::string encode_part(std::string_view part, std::string_view extra)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : part) {
        auto c = static_cast<unsigned char>(ch);
        // The percent sign is not in this set, so escapes already present survive: "%20" stays
        // "%20" and a space becomes "%20". Bytes from 0x7F up are escaped one by one, so "é" in
        // UTF-8 gives "%C3%A9". Each address part passes its own additional characters in extra.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || extra.find(ch) != std::string_view::npos) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string scheme_of(std::string_view address)
{
    auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (char c : address.substr(0, colon)) {
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.')
            return {};
        scheme += char(g_ascii_tolower(c));
    }
    return scheme;
}

std::string_view without_fragment(std::string_view address)
{
    // Without a "#" find returns npos, and substr then keeps the whole address.
    return address.substr(0, address.find('#'));
}

std::string gone(const std::string& label)
{
    return "the web view `" + label + "` is gone";
}

// What every handler of a tab keeps, fixed when its web view is made.
struct Keep {
    framework::App* app;
    std::string id;
    std::string label;
    std::string owner;
    // The address the tab was created with, against which may_load judges later navigations.
    std::string opened;
    // Set when the tab has a bookmark label, even an empty one; bookmark hand-overs from other
    // tabs are dropped.
    bool saved;
};

// Moves the keyboard focus from the tab to the page of its owner window. The window is looked up
// by label each time, so one that has closed is simply passed over.
void focus_owner_page(const Keep& k)
{
    if (auto* window = k.app->window(k.owner))
        window->webview().focus();
}

// A new-window request: a hand-over of the page scripts, or a page to open as a new tab.
void new_window(const Keep& k, framework::ChildView& view, const std::string& url)
{
    // The reserved addresses are https addresses too, so they must be tested before is_web, or a
    // hand-over would be reported as a page to open. A focus report leaves the focus where it is,
    // unlike the other two hand-overs.
    if (url.starts_with(kFocusPrefix)) {
        k.app->emit_to(k.owner, "web-page", page_event("focus", k.id));
        return;
    }
    if (url.starts_with(kBookmarkPrefix)) {
        if (auto spot = bookmark_from(k.saved, view.url(), url)) {
            focus_owner_page(k);
            k.app->emit_to(k.owner, "web-bookmark", bookmark_event(k.id, *spot));
        }
        // Returns even when the request was refused, so that a malformed bookmark does not reach
        // the new-tab branch.
        return;
    }
    if (auto passage = asked(url)) {
        focus_owner_page(k);
        auto event = page_event("ask", k.id);
        event["text"] = *passage;
        k.app->emit_to(k.owner, "web-page", event);
        return;
    }
    // Requests for any other scheme, such as "mailto", end here without an event.
    if (is_web(url)) {
        auto event = page_event("newWindow", k.id);
        event["url"] = url;
        k.app->emit_to(k.owner, "web-page", event);
    }
}

// Each handler holds its own reference to the shared Keep, which therefore lives as long as the
// last of them. They must not capture anything local to open, which has returned by the time most
// events arrive.
framework::ChildHandlers handlers_for(std::shared_ptr<const Keep> keep)
{
    framework::ChildHandlers h;
    h.navigation = [keep](framework::ChildView&, const std::string& url) { return may_load(url, keep->opened); };
    h.new_window = [keep](framework::ChildView& view, const std::string& url) { new_window(*keep, view, url); };
    h.load = [keep](framework::ChildView&, framework::PageLoad what, const std::string& url) {
        // The blank page is not reported, so the owner sees load events for other addresses only.
        if (url == "about:blank")
            return;
        auto event = page_event("load", keep->id);
        event["url"] = url;
        event["loading"] = what == framework::PageLoad::Started;
        keep->app->emit("web-page", event);
    };
    h.title = [keep](framework::ChildView&, const std::string& title) {
        auto event = page_event("title", keep->id);
        event["title"] = title;
        keep->app->emit("web-page", event);
    };
    h.download_requested = [keep](framework::ChildView&, const std::string& url, const std::string& suggested) {
        return download_requested(keep->label, url, suggested);
    };
    h.download_finished = [keep](framework::ChildView&, const std::string& url,
                              const std::optional<std::filesystem::path>& written, bool ok) {
        keep->app->emit_to(keep->owner, "web-page", download_finished(keep->id, keep->label, url, written, ok));
    };
    return h;
}

}

// Letters and digits only, 1 to 32 of them: "a1" gives "web-a1", while "" and "a-b" give "badId".
// The fixed prefix is also how close_pages_of tells tabs from other child views.
auto label(std::string_view id) -> std::expected<std::string, std::string>
{
    if (id.empty() || id.size() > kIdLimit || !std::ranges::all_of(id, ascii_alnum))
        return std::unexpected(std::string("badId"));
    return std::string(kLabelPrefix) + std::string(id);
}

// Tells a malformed id ("badId") from a well-formed one without a tab ("noPage"). The pointer is
// borrowed from the app, so look it up again rather than keep it across UI tasks.
auto webview(framework::App& app, std::string_view id) -> std::expected<framework::ChildView*, std::string>
{
    auto name = label(id);
    if (!name)
        return std::unexpected(name.error());
    auto* view = app.child(*name);
    if (!view)
        return std::unexpected(std::string("noPage"));
    return view;
}

auto web_url(std::string_view text) -> std::expected<std::string, std::string>
{
    auto bad = [] { return std::unexpected(std::string("badUrl")); };
    std::string input(base::trim(text));
    auto scheme = scheme_of(input);
    if (scheme != "http" && scheme != "https")
        return bad();
    // The encoded flag keeps the escapes of the input in the parsed parts; decoding them here
    // could turn an escaped "/" or "?" into a separator when the address is put together again.
    GUri* raw = g_uri_parse(input.c_str(), GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr);
    if (!raw)
        return bad();
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(raw, g_uri_unref);
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host)
        return bad();
    std::string h = host;
    // International names take their ASCII form, so "bücher.example" becomes
    // "xn--bcher-kva.example"; a name that cannot be converted is refused.
    if (g_hostname_is_non_ascii(h.c_str())) {
        char* ascii = g_hostname_to_ascii(h.c_str());
        if (!ascii)
            return bad();
        h = ascii;
        g_free(ascii);
    }
    std::ranges::transform(h, h.begin(), [](char c) { return char(g_ascii_tolower(c)); });
    // The host is not passed through encode_part, so characters that would break the address are
    // refused instead of escaped.
    if (h.find_first_of(" <>\"") != std::string::npos)
        return bad();
    std::string out = scheme + "://";
    if (const char* user = g_uri_get_userinfo(uri.get()))
        out += encode_part(user, "`") + "@";
    out += h;
    int port = g_uri_get_port(uri.get());
    // GLib reports -1 for an address without a port. Port 443 is dropped for https but kept for
    // http.
    if (port >= 0 && port != (scheme == "http" ? 80 : 443))
        out += ":" + std::to_string(port);
    std::string path = g_uri_get_path(uri.get());
    out += path.empty() ? "/" : encode_part(path, "`{}");
    if (const char* query = g_uri_get_query(uri.get()))
        out += "?" + encode_part(query, "'");
    if (const char* fragment = g_uri_get_fragment(uri.get()))
        out += "#" + encode_part(fragment, "`");
    return out;
}

bool is_web(std::string_view address)
{
    // Only these two "about" addresses count; others fall through to the scheme test and fail it.
    if (address == "about:blank" || address == "about:srcdoc")
        return true;
    auto scheme = scheme_of(address);
    return scheme == "https" || scheme == "http" || scheme == "blob";
}

bool may_load(std::string_view target, std::string_view opened)
{
    if (is_web(target) || target == opened)
        return true;
    return scheme_of(target) == "file" && scheme_of(opened) == "file" &&
        without_fragment(target) == without_fragment(opened);
}

auto tab_facts(framework::App& app, std::string_view id) -> std::expected<TabFacts, std::string>
{
    std::expected<TabFacts, std::string> facts = std::unexpected(std::string("noPage"));
    // The views are touched on the UI thread only, and the wait keeps the captured references
    // valid. The facts are returned as values, so the caller holds no pointer to a view that may
    // close meanwhile.
    framework::post_and_wait([&] {
        auto view = webview(app, id);
        if (!view) {
            facts = std::unexpected(view.error());
            return;
        }
        auto* v = *view;
        facts = TabFacts {v->label(), v->window().label(), v->url(), v->mime_type()};
    });
    return facts;
}

// Works in three steps: create the view on the UI thread, install the scripts from the calling
// thread, navigate on the UI thread. The middle step waits for a UI task of its own, so it cannot
// be moved into either of the others, and open must not be called on the UI thread.
auto open(framework::App& app, const std::string& owner, const std::string& id, const std::string& address,
    const framework::ChildFrame& frame, const Labels& labels) -> std::expected<void, std::string>
{
    auto name = label(id);
    if (!name)
        return std::unexpected(name.error());
    // Three outcomes: an error, false when an existing tab was navigated and nothing is left to
    // do, true when a new view still needs its scripts and its address.
    std::expected<bool, std::string> created = false;
    std::optional<std::string> script;
    framework::post_and_wait([&] {
        // An id already in use keeps its view: it only navigates, and the owner, frame and labels
        // of this call are ignored.
        if (auto* existing = app.child(*name)) {
            existing->navigate(address);
            return;
        }
        auto* window = app.window(owner);
        if (!window) {
            created = std::unexpected("the window `" + owner + "` is gone");
            return;
        }
        script = page_scripts(labels, false);
        auto keep = std::make_shared<const Keep>(Keep {&app, id, *name, owner, address, labels.bookmark.has_value()});
        framework::ChildDefinition def;
        def.label = *name;
        // Width and height are raised to at least 1, so a 0 by 0 frame is created as 1 by 1.
        def.frame = {frame.x, frame.y, std::max(frame.width, 1.0), std::max(frame.height, 1.0)};
        def.handlers = handlers_for(std::move(keep));
        auto added = window->add_child(std::move(def));
        if (!added)
            created = std::unexpected(added.error());
        else
            created = true;
    });
    if (!created)
        return std::unexpected(created.error());
    if (!*created)
        return {};
    // A tab without its scripts still shows its page.
    if (script)
        (void)web_add_scripts(app, *name, *script);
    // Navigation comes last because the scripts run at document start and would miss a page
    // already loading. The view is looked up again, since the tab may have been closed between the
    // two UI tasks.
    std::expected<void, std::string> navigated;
    framework::post_and_wait([&] {
        if (auto* view = app.child(*name))
            view->navigate(address);
        else
            navigated = std::unexpected(gone(*name));
    });
    return navigated;
}

void close_pages_of(framework::Window& window)
{
    for (auto* child : window.children())
        if (child->label().size() > kLabelPrefix.size() - 1 && child->label().starts_with(kLabelPrefix))
            child->close();
}

auto web_open(framework::App& app, const std::string& window, const std::string& id, const std::string& url, double x,
    double y, double width, double height, const std::optional<std::string>& ask,
    const std::optional<std::string>& copy) -> std::expected<void, std::string>
{
    auto address = web_url(url);
    if (!address)
        return std::unexpected(address.error());
    // No bookmark label, which marks the tab as showing a live page rather than a saved one.
    return open(app, window, id, *address, {x, y, width, height}, Labels {copy.value_or(""), ask, std::nullopt});
}

auto web_open_file(vault::VaultState& vault, framework::App& app, const std::string& window, const std::string& id,
    const std::string& path, double x, double y, double width, double height, const std::optional<std::string>& ask,
    const std::optional<std::string>& bookmark, const std::optional<std::string>& copy)
    -> std::expected<void, std::string>
{
    // The name is checked before the file is looked up, so an unsupported type is reported even
    // for a path that does not exist.
    if (auto kind = saved_page_kind(path); !kind)
        return std::unexpected(kind.error());
    auto file = workspace::workspace_file(vault, path);
    if (!file)
        return std::unexpected(file.error());
    // Builds the "file" address with its escapes; GLib gives null for a path it cannot convert,
    // such as a relative one. The string belongs to the caller, so it is copied and freed.
    char* uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
    if (!uri)
        return std::unexpected(std::string("notFound"));
    std::string address = uri;
    g_free(uri);
    // The bookmark label is always set here, empty if none was given, because its presence is what
    // makes open treat the tab as a saved page.
    return open(
        app, window, id, address, {x, y, width, height}, Labels {copy.value_or(""), ask, bookmark.value_or("")});
}

auto web_place(framework::App& app, const std::string& id, double x, double y, double width, double height,
    bool visible) -> std::expected<void, std::string>
{
    auto view = webview(app, id);
    if (!view)
        return std::unexpected(view.error());
    // An area under one unit either way hides the tab just as visible = false does, and the view
    // keeps its former frame: 0.5 by 300 is not placed at all.
    if (height < 1 || width < 1 || !visible) {
        (*view)->hide();
        return {};
    }
    (*view)->place({x, y, width, height});
    (*view)->show();
    return {};
}

auto web_go(framework::App& app, const std::string& id, const std::string& to) -> std::expected<void, std::string>
{
    auto view = webview(app, id);
    if (!view)
        return std::unexpected(view.error());
    if (to == "reload") {
        (*view)->reload();
        return {};
    }
    // Checked after the lookup, so a missing tab is reported before an unknown move.
    if (to != "back" && to != "forward")
        return std::unexpected(std::string("badMove"));
    // The page moves itself; nothing waits for it.
    (*view)->evaluate(
        to == "back" ? "history.back();" : "history.forward();", "", std::chrono::seconds(1), [](const auto&) {});
    return {};
}

// Closing an id that has no tab is an error, "noPage", not a silent success.
auto web_close(framework::App& app, const std::string& id) -> std::expected<void, std::string>
{
    auto view = webview(app, id);
    if (!view)
        return std::unexpected(view.error());
    (*view)->close();
    return {};
}

}
