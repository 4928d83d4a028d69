/*
 * Judges navigations by parsed origin: nav_guard() builds the application's own origin and asks
 * main_window_nav(), which accepts a matching origin first and then applies a rule per scheme.
 * Addresses that do not parse are refused. The relay port is read anew for each guarded
 * navigation, since the relay may start listening later.
 */
#include "lib/nav_guard.hpp"

#include <algorithm>

#include <glib.h>
#include <spdlog/spdlog.h>

#include "base/window_label.hpp"

namespace app_lib {

namespace {

struct Parsed {
    std::string scheme;
    std::optional<std::string> host;
    // -1 means that the address names no port, as GLib reports it.
    int port {-1};
    std::string path;
};

std::optional<Parsed> parse(std::string_view address)
{
    std::string text(address);
    GError* error = nullptr;
    // The encoded flag keeps percent-escapes in the path, so later comparisons see them as
    // written.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    Parsed out;
    if (const char* s = g_uri_get_scheme(uri))
        out.scheme = s;
    std::ranges::transform(out.scheme, out.scheme.begin(), [](unsigned char c) { return char(g_ascii_tolower(c)); });
    // An empty host is stored as none, so it cannot pass for a real one.
    if (const char* h = g_uri_get_host(uri); h && *h)
        out.host = h;
    out.port = g_uri_get_port(uri);
    if (const char* p = g_uri_get_path(uri))
        out.path = p;
    g_uri_unref(uri);
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "ws" || scheme == "http")
        return 80;
    if (scheme == "wss" || scheme == "https")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

Origin origin_from(const Parsed& p)
{
    Origin o {p.scheme, p.host, std::nullopt};
    if (p.port >= 0 && p.port <= 65535)
        o.port = static_cast<std::uint16_t>(p.port);
    else
        o.port = default_port(p.scheme);
    return o;
}

bool is_app_origin(const Origin& o, const std::vector<Origin>& app_origins)
{
    return std::ranges::find(app_origins, o) != app_origins.end();
}

}

std::optional<Origin> origin_of(std::string_view address)
{
    auto parsed = parse(address);
    if (!parsed)
        return std::nullopt;
    return origin_from(*parsed);
}

bool main_window_nav(
    std::string_view address, const std::vector<Origin>& app_origins, std::optional<std::uint16_t> relay_port)
{
    auto parsed = parse(address);
    if (!parsed)
        return false;
    if (is_app_origin(origin_from(*parsed), app_origins))
        return true;
    const auto& scheme = parsed->scheme;
    if (scheme == "http") {
        // This compares the port as written, without the default: an address that omits it has -1
        // and does not match.
        return relay_port && parsed->host == "127.0.0.1" && parsed->port == int(*relay_port) &&
            parsed->path == "/youtube";
    }
    if (scheme == "blob") {
        auto inner = origin_of(address.substr(address.find(':') + 1));
        return inner && inner->host && is_app_origin(*inner, app_origins);
    }
    if (scheme == "about")
        return address == "about:blank" || address == "about:srcdoc";
    // The prefix is matched against the raw address, so a different case or a missing final slash
    // is refused.
    if (scheme == "https")
        return address.starts_with(kEmbedPrefix);
    return false;
}

bool nav_guard(
    std::string_view label, std::string_view address, std::string_view app_scheme, const RelayPort& relay_port)
{
    if (!base::is_app_window_label(label))
        return true;
    std::optional<std::uint16_t> port = relay_port ? relay_port() : std::nullopt;
    std::vector<Origin> app_origins {Origin {std::string(app_scheme), "localhost", std::nullopt}};
    if (main_window_nav(address, app_origins, port))
        return true;
    // Parsed again only to name the target in the log; an unparsable address gives the text before
    // its first colon, or all of it when there is none.
    auto parsed = parse(address);
    std::string what;
    if (parsed)
        what = parsed->host ? *parsed->host : parsed->scheme;
    else
        what = std::string(address.substr(0, address.find(':')));
    spdlog::warn("[nav-guard] blocked a navigation to {}", what);
    return false;
}

}
