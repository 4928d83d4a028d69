/*
 * Turns a path command and its JSON arguments into a text, a bool or an error. `handle` passes the
 * request to `run` and settles the responder with whichever result comes back. `run` first answers
 * the commands with arguments of their own, then turns away names it doesn't know, so the code
 * below it can share one `path` argument. Paths are worked out as text, except that `resolve`
 * starts from the process's current folder.
 */
#include "framework/plugins/path/path_plugin.hpp"

#include <fmt/format.h>

#include "framework/acl/fs_scope.hpp"
#include "framework/plugins/common.hpp"

namespace app_lib::framework::plugins::path {
namespace {

namespace fs = std::filesystem;

// An empty array is accepted and gives an empty list; a single element that is not a string fails
// the whole call.
std::expected<std::vector<std::string>, std::string> paths_arg(const nlohmann::json& args)
{
    auto it = args.find("paths");
    if (it == args.end() || !it->is_array())
        return std::unexpected(std::string("invalid arguments: missing required key paths"));
    std::vector<std::string> out;
    for (const auto& p : *it) {
        if (!p.is_string())
            return std::unexpected(std::string("invalid arguments: paths must be texts"));
        out.push_back(p.get<std::string>());
    }
    return out;
}

std::string normal_text(const fs::path& p)
{
    auto n = acl::lexically_normal(p).string();
    return n.empty() ? "." : n;
}

}

PathPlugin::PathPlugin(acl::BaseDirs dirs)
    : m_dirs(std::move(dirs))
{ }

void PathPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    auto reply = run(command, request);
    if (reply)
        responder.resolve(std::move(*reply));
    else
        responder.reject(std::move(reply.error()));
}

std::expected<Reply, std::string> PathPlugin::run(std::string_view cmd, const IpcRequest& request) const
{
    auto args = json_args(request);
    if (!args)
        return std::unexpected(args.error());
    if (cmd == "resolve_directory") {
        auto d = args->find("directory");
        if (d == args->end() || !d->is_number_integer())
            return std::unexpected(std::string("invalid arguments: missing required key directory"));
        auto dir = m_dirs.directory(static_cast<acl::BaseDirectory>(d->get<int>()));
        if (!dir)
            return std::unexpected(std::string("unknown path"));
        auto sub = optional_text(*args, "path");
        // An empty sub-path is skipped because appending "" would add a trailing separator to the
        // folder.
        return Json((sub && !sub->empty() ? *dir / *sub : *dir).string());
    }
    if (cmd == "join" || cmd == "resolve") {
        auto parts = paths_arg(*args);
        if (!parts)
            return std::unexpected(parts.error());
        fs::path out = cmd == "resolve" ? fs::current_path() : fs::path();
        // An absolute part replaces all gathered before it: `resolve` of "/a", "b" gives "/a/b"
        // whatever the current folder.
        for (const auto& p : *parts)
            out /= p;
        return Json(normal_text(out));
    }
    if (cmd == "resolve_external_bin")
        return std::unexpected(unsupported("path", cmd));
    // Checked before `path` is read, so an unknown command is not reported as a missing argument.
    if (cmd != "basename" && cmd != "dirname" && cmd != "extname" && cmd != "is_absolute" && cmd != "normalize")
        return std::unexpected(unknown_command("path", cmd));
    auto text = text_arg(*args, "path");
    if (!text)
        return std::unexpected(text.error());
    fs::path p(*text);
    if (cmd == "is_absolute")
        return Json(p.is_absolute());
    if (cmd == "normalize")
        return Json(normal_text(p));
    auto trimmed = acl::lexically_normal(p);
    if (cmd == "dirname") {
        // Both "/" and a bare "a" fail here, while "/a" gives "/".
        if (!trimmed.has_relative_path() || trimmed.parent_path().empty())
            return std::unexpected(fmt::format("path {} has no parent", *text));
        return Json(trimmed.parent_path().string());
    }
    auto file = trimmed.filename().string();
    if (cmd == "extname") {
        auto dot = file.rfind('.');
        // A leading dot alone marks no extension: ".bashrc" and "a." fail, "a.tar.gz" gives "gz".
        if (dot == std::string::npos || dot == 0 || dot + 1 == file.size())
            return std::unexpected(fmt::format("path {} has no extension", *text));
        return Json(file.substr(dot + 1));
    }
    if (file.empty())
        return std::unexpected(fmt::format("path {} has no file name", *text));
    // `ext` is matched as a literal suffix, dot included: "a.txt" less ".txt" is "a". A name equal
    // to `ext` is kept whole, so the answer is never empty.
    if (auto ext = optional_text(*args, "ext"); ext && file.size() > ext->size() && file.ends_with(*ext))
        file.resize(file.size() - ext->size());
    return Json(file);
}

}
