/*
 * Chooses where downloads are written, follows them until they end and reveals finished ones. A
 * request reserves a free name in the downloads folder and is listed as under way; its end removes
 * that entry, remembers the path if it succeeded and yields the "download" event. Revealing works
 * only for paths remembered this way. The two lists are shared by the whole process, each behind
 * its own mutex, and no function holds both at once.
 */
#include "desktop/web/downloads.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <glib.h>

#include "base/text.hpp"
#include "desktop/web/events.hpp"

namespace app_lib::desktop::web {

namespace {

// A download under way. The label and address together find it again when it ends; the destination
// keeps its name reserved until then.
struct Downloading {
    std::string label;
    std::string url;
    std::filesystem::path destination;
};

std::mutex g_downloading_lock;
std::vector<Downloading> g_downloading; // oldest first
std::mutex g_downloaded_lock;
// Successful downloads only, kept until the program ends.
std::vector<std::filesystem::path> g_downloaded;

// The path's components without empty and "." ones: "/a//b/" and "/a/b" are the same path.
std::vector<std::string> components(const std::filesystem::path& p)
{
    std::vector<std::string> out;
    for (const auto& part : p) {
        auto s = part.string();
        // A leading "." stays, so "./a" and "a" differ. Components of ".." are kept too, as
        // nothing is resolved against the disk.
        if (s.empty() || (s == "." && !out.empty()))
            continue;
        out.push_back(std::move(s));
    }
    return out;
}

// The last segment of the address's path as written; "" when it has no path segments.
std::string last_segment(std::string_view url)
{
    auto authority = url.find("://");
    if (authority == std::string_view::npos)
        return {};
    auto path_start = url.find('/', authority + 3);
    if (path_start == std::string_view::npos)
        return {};
    auto path = url.substr(path_start);
    // Cut before looking for the last slash, since a query may contain slashes of its own.
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(path.substr(path.rfind('/') + 1));
}

}

std::filesystem::path downloads_folder()
{
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
        return dir;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : g_get_home_dir()) / "Downloads";
}

std::string download_name(std::string_view suggested, const std::function<bool(const std::string&)>& taken)
{
    // Only the part after the last slash is used, which keeps the file directly in the folder.
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    std::string name(suggested.substr(suggested.rfind('/') + 1));
    if (name.empty() || name == "." || name == "..")
        name = "download";
    if (!taken(name))
        return name;
    // Split at the first dot so that double extensions stay whole: a taken "a.tar.gz" becomes "a
    // (1).tar.gz", then "a (2).tar.gz".
    auto dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string rest = dot == std::string::npos ? "" : name.substr(dot);
    for (unsigned n = 1;; ++n) {
        auto candidate = stem + " (" + std::to_string(n) + ")" + rest;
        if (!taken(candidate))
            return candidate;
    }
}

std::optional<std::filesystem::path> download_requested_in(
    const std::filesystem::path& folder, const std::string& label, const std::string& url, const std::string& suggested)
{
    // Held from the name test to the push_back below; otherwise two requests at the same time
    // could both find one name free.
    std::lock_guard guard(g_downloading_lock);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A name is taken by a file there or by a download still on its way to it.
    auto taken = [&](const std::string& name) {
        auto path = folder / name;
        std::error_code err;
        // symlink_status looks at the entry itself, so even a link whose target is gone takes the
        // name.
        if (std::filesystem::symlink_status(path, err).type() != std::filesystem::file_type::not_found)
            return true;
        for (const auto& d : g_downloading)
            if (d.destination == path)
                return true;
        return false;
    };
    auto destination = folder / download_name(suggested, taken);
    g_downloading.push_back({label, url, destination});
    return destination;
}

std::optional<std::filesystem::path> download_requested(
    const std::string& label, const std::string& url, const std::string& suggested)
{
    return download_requested_in(downloads_folder(), label, url, suggested);
}

framework::Json download_finished(const std::string& id, const std::string& label, const std::string& url,
    const std::optional<std::filesystem::path>& written, bool ok)
{
    std::optional<std::filesystem::path> destination;
    {
        std::lock_guard guard(g_downloading_lock);
        for (auto it = g_downloading.begin(); it != g_downloading.end(); ++it) {
            // With the same address requested twice under one label, the older entry is matched
            // first, because new ones are added at the end.
            if (it->label == label && it->url == url) {
                destination = it->destination;
                g_downloading.erase(it);
                break;
            }
        }
    }
    // The path reported as written wins over the reserved one. With neither, the name comes from
    // the address.
    auto path = written ? written : destination;
    std::string name =
        path && !path->filename().empty() ? base::lossy_utf8(path->filename().native()) : last_segment(url);
    if (ok && path) {
        std::lock_guard guard(g_downloaded_lock);
        g_downloaded.push_back(*path);
    }
    auto event = page_event("download", id);
    event["name"] = name;
    // A failed download sends a null path but still its name.
    event["path"] = ok && path ? framework::Json(base::lossy_utf8(path->native())) : framework::Json(nullptr);
    event["ok"] = ok;
    return event;
}

// The request is compared by components, so "/a//b" finds "/a/b". The remembered path, not the
// caller's text, goes to the opener, after the lock is released.
auto web_reveal_download(os::Opener& opener, const std::string& path) -> std::expected<void, std::string>
{
    auto wanted = components(path);
    std::optional<std::filesystem::path> found;
    {
        std::lock_guard guard(g_downloaded_lock);
        for (const auto& p : g_downloaded)
            if (components(p) == wanted) {
                found = p;
                break;
            }
    }
    if (!found)
        return std::unexpected(std::string("notDownloaded"));
    return opener.reveal(*found);
}

}
