/*
 * Carries out the page's file commands away from the UI thread. handle passes a request to run,
 * which wraps run_command and turns exceptions into error texts. run_command first brings the
 * arguments into one JSON object, whichever way they arrived, and puts them into a Call; a command
 * then gets its paths from that Call before it touches the disk. Failures come back as the error
 * side of std::expected, with the action and the path in the text when the system reported them.
 */
#include "framework/plugins/fs/fs_plugin.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "framework/plugins/common.hpp"

namespace app_lib::framework::plugins::fs {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using Result = std::expected<Reply, std::string>;

// Known commands that have no branch in run_command. They get a different refusal from names that
// are not known at all. The views point at string literals, which live as long as the program.
const std::set<std::string_view> kUnsupported {"create", "open", "read", "seek", "fstat", "lstat", "ftruncate",
    "truncate", "watch", "unwatch", "write", "read_text_file_lines", "read_text_file_lines_next", "size",
    "start_accessing_security_scoped_resource", "stop_accessing_security_scoped_resource"};

// Paths are echoed whole up to the longest the system takes.
std::string os_error(std::string_view what, const stdfs::path& path, int err)
{
    // The error number comes in by value, so nothing done while building the text can change which
    // error is reported.
    return fmt::format("failed to {} {}: {}", what, base::clip(path.native(), PATH_MAX), std::strerror(err));
}

// For the std::filesystem calls, which report through an error_code instead of errno.
std::string os_error(std::string_view what, const stdfs::path& path, const std::error_code& ec)
{
    return fmt::format("failed to {} {}: {}", what, base::clip(path.native(), PATH_MAX), ec.message());
}

// Turns "a%20b" into "a b". GLib answers null for a malformed escape and for an encoded zero byte,
// so a decoded path cannot be cut short by a zero inside it.
std::optional<std::string> percent_decode(const std::string& text)
{
    char* raw = g_uri_unescape_string(text.c_str(), nullptr);
    if (!raw)
        return std::nullopt;
    std::string out(raw);
    g_free(raw);
    return out;
}

// The arguments of one request together with the authority that judges its paths. The authority is
// held by reference, so a Call must not outlive the run_command that made it.
class Call {
public:
    Call(const Authority& authority, json args)
        : m_authority(authority)
        , m_args(std::move(args))
    { }

    // The real path of args[key] (relative to options[base_key] when given), checked by the scope.
    std::expected<stdfs::path, std::string> path(std::string_view key = "path", std::string_view base_key = "baseDir",
        acl::Follow follow = acl::Follow::Yes) const
    {
        auto text = text_arg(m_args, key);
        if (!text)
            return std::unexpected(text.error());
        stdfs::path p(*text);
        // An absolute path skips this block, and its base directory option is then not looked at.
        if (p.is_relative()) {
            const auto& base = option(m_args, "options", base_key);
            // Without a base, a relative path would depend on the working directory of the
            // process, so it is refused.
            if (!base.is_number_integer())
                return std::unexpected("forbidden path: " + base::clip(*text, PATH_MAX));
            auto dir = m_authority.dirs().directory(static_cast<acl::BaseDirectory>(base.get<int>()));
            if (!dir)
                return std::unexpected(fmt::format("unknown base directory {}", base.dump()));
            // Compared component by component: "a/../b" is refused, while a name such as "a..b"
            // passes.
            for (const auto& c : p)
                if (c == "..")
                    return std::unexpected("forbidden path: " + base::clip(*text, PATH_MAX));
            // With the base /home/u/Docs, "a/b.txt" becomes /home/u/Docs/a/b.txt.
            p = *dir / p;
        }
        // Callers must use the path returned here and not the text they were given, because the
        // scope judged this one.
        return m_authority.fs_scope().check(p.string(), follow);
    }

    [[nodiscard]] const json& args() const { return m_args; }
    // A value that is not a boolean counts as absent, so the text "true" gives the fallback.
    [[nodiscard]] bool flag(std::string_view name, bool fallback = false) const
    {
        const auto& v = option(m_args, "options", name);
        return v.is_boolean() ? v.get<bool>() : fallback;
    }
    // Keeps the low twelve bits: the permissions plus set-user-ID, set-group-ID and sticky. For
    // example 33188, octal 0100644, gives 0644. Negative numbers, fractions and text count as
    // absent, and the caller's default applies.
    [[nodiscard]] std::optional<unsigned> mode() const
    {
        const auto& v = option(m_args, "options", "mode");
        if (!v.is_number_unsigned())
            return std::nullopt;
        return v.get<unsigned>() & 07777u;
    }

private:
    const Authority& m_authority;
    json m_args;
};

// Reads up to the end of the file instead of asking for its size first, so files that report a
// size of zero, as many under /proc do, still come back whole.
std::expected<std::string, std::string> read_all(const stdfs::path& p)
{
    base::UniqueFd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f)
        return std::unexpected(os_error("open", p, errno));
    std::string out;
    // One round takes at most 65,536 bytes. A read may return fewer before the end is reached, so
    // only a result of zero ends the loop.
    char buf[1 << 16];
    while (true) {
        auto n = ::read(f.get(), buf, sizeof buf);
        // A signal arrived before any data did; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error("read", p, errno));
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Opens the file as the options say and writes all the data. Appending and truncating exclude each
// other. createNew wins over create and fails when the file exists; create counts as true when
// absent, so a write without options creates or replaces the file, and create set to false demands
// that it exists.
std::expected<void, std::string> write_all(const stdfs::path& p, const Call& call, std::string_view data)
{
    int flags = O_WRONLY | O_CLOEXEC;
    if (call.flag("append"))
        flags |= O_APPEND;
    else
        flags |= O_TRUNC;
    if (call.flag("createNew"))
        flags |= O_CREAT | O_EXCL;
    else if (call.flag("create", true))
        flags |= O_CREAT;
    // The mode matters only when this call creates the file, and the umask of the process still
    // clears bits from it: 0666 under a umask of 022 gives 0644.
    base::UniqueFd f(::open(p.c_str(), flags, call.mode().value_or(0666)));
    if (!f)
        return std::unexpected(os_error("open", p, errno));
    // Empty data skips the loop, but the open above has already created or truncated the file.
    while (!data.empty()) {
        auto n = ::write(f.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error("write", p, errno));
        // A write may take only part of the data. If 4 of 10 bytes were taken, the next round
        // starts at the fifth.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Builds the answer from one stat result. The link flag is passed in because a stat that follows
// links cannot tell that there was one. readonly looks at the three write bits alone, whoever the
// caller is: 0444 gives true, 0644 gives false.
Json file_info(const struct stat& st, bool symlink)
{
    // Whole milliseconds since the epoch: 5 s and 250,999,999 ns give 5250.
    auto ms = [](const struct timespec& t) { return Json(t.tv_sec * 1000LL + t.tv_nsec / 1000000); };
    return Json {
        {"isFile", S_ISREG(st.st_mode)},
        {"isDirectory", S_ISDIR(st.st_mode)},
        {"isSymlink", symlink},
        {"size", st.st_size},
        {"mtime", ms(st.st_mtim)},
        {"atime", ms(st.st_atim)},
        {"birthtime", nullptr},
        {"readonly", (st.st_mode & 0222) == 0},
        {"fileAttributes", nullptr},
        {"dev", st.st_dev},
        {"ino", st.st_ino},
        {"mode", st.st_mode},
        {"nlink", st.st_nlink},
        {"uid", st.st_uid},
        {"gid", st.st_gid},
        {"rdev", st.st_rdev},
        {"blksize", st.st_blksize},
        {"blocks", st.st_blocks},
    };
}

// Creates a folder and, when recursive, its missing parents first. For /a/b/c with only /a
// present, the call for c calls itself for b, which finds /a and makes b, and then c is made. A
// folder that already exists is a success when recursive; otherwise mkdir fails on it.
Result make_dirs(const stdfs::path& p, bool recursive, unsigned mode)
{
    // Bounds the recursion over the parents: the system takes no longer path anyway.
    if (p.native().size() >= PATH_MAX)
        return std::unexpected(os_error("create directory", p, ENAMETOOLONG));
    // The root is its own parent and a bare name has none; these two tests end the climb.
    if (recursive && p.has_parent_path() && p.parent_path() != p) {
        std::error_code ec;
        if (!stdfs::is_directory(p.parent_path(), ec))
            if (auto r = make_dirs(p.parent_path(), true, mode); !r)
                return r;
        if (stdfs::is_directory(p, ec))
            return Json(nullptr);
    }
    if (::mkdir(p.c_str(), mode) != 0)
        return std::unexpected(os_error("create directory", p, errno));
    return Json(nullptr);
}

Result run_command(std::string_view cmd, const Authority& authority, const IpcRequest& request)
{
    json args;
    // A raw request has the file's bytes as its body, so path and options travel in headers. They
    // are put into the same shape as JSON arguments, which lets both forms go through the same
    // path check and option handling below.
    if (cmd == "write_file" && request.is_raw()) {
        auto h = request.headers.find("x-path");
        if (h == request.headers.end())
            return std::unexpected(std::string("invalid arguments: missing required key path"));
        auto decoded = percent_decode(h->second);
        if (!decoded)
            return std::unexpected(std::string("invalid arguments: path is not percent-encoded"));
        args["path"] = *decoded;
        if (auto o = request.headers.find("x-options"); o != request.headers.end()) {
            auto options = base::parse_json(o->second);
            if (!options)
                return std::unexpected("invalid arguments: options are not JSON: " + options.error());
            args["options"] = std::move(*options);
        }
    } else {
        auto parsed = json_args(request);
        if (!parsed)
            return std::unexpected(parsed.error());
        args = std::move(*parsed);
    }
    // The arguments are moved away here; later code reads them through call.args().
    Call call(authority, std::move(args));

    if (cmd == "exists") {
        auto p = call.path();
        if (!p)
            return std::unexpected(p.error());
        struct stat st { };
        // Any failure of stat answers false, not just a missing entry; a parent folder that may
        // not be searched does so too.
        return Json(::stat(p->c_str(), &st) == 0);
    }
    if (cmd == "mkdir") {
        auto p = call.path();
        if (!p)
            return std::unexpected(p.error());
        return make_dirs(*p, call.flag("recursive"), call.mode().value_or(0777));
    }
    if (cmd == "read_dir") {
        auto p = call.path();
        if (!p)
            return std::unexpected(p.error());
        std::error_code ec;
        Json out = Json::array();
        // The error_code forms report failures without throwing. ec is tested again after the
        // loop, so a listing that broke off halfway becomes an error and not a short list.
        for (stdfs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
            // An entry whose type cannot be read gets false and the listing goes on. The folder
            // and file tests look through links, so a link to a folder has both isDirectory and
            // isSymlink true.
            std::error_code e2;
            out.push_back(
                Json {{"name", base::lossy_utf8(it->path().filename().string())}, {"isDirectory", it->is_directory(e2)},
                    {"isFile", it->is_regular_file(e2)}, {"isSymlink", it->is_symlink(e2)}});
        }
        if (ec)
            return std::unexpected(os_error("read directory", *p, ec));
        return out;
    }
    if (cmd == "read_file" || cmd == "read_text_file") {
        auto p = call.path();
        if (!p)
            return std::unexpected(p.error());
        auto data = read_all(*p);
        if (!data)
            return std::unexpected(data.error());
        // A JSON string has to be UTF-8, so text goes through a conversion; read_file hands its
        // bytes over unchanged.
        if (cmd == "read_text_file")
            return Json(base::lossy_utf8(*data));
        return Bytes(data->begin(), data->end());
    }
    if (cmd == "write_file" || cmd == "write_text_file") {
        auto p = call.path();
        if (!p)
            return std::unexpected(p.error());
        std::string data;
        if (cmd == "write_file" && request.is_raw()) {
            data.assign(request.body.begin(), request.body.end());
        } else {
            // A missing key becomes null, which fits neither form below and ends in the refusal.
            // The reference keeps the temporary alive for the rest of the block.
            const auto& d = call.args().contains("data") ? call.args()["data"] : json();
            if (cmd == "write_text_file" && d.is_string()) {
                data = d.get<std::string>();
            } else if (cmd == "write_file" && d.is_array()) {
                for (const auto& b : d) {
                    // -1 and 1.5 fail the first test, 256 the second. The file is not opened until
                    // the list has been gone through, so a refusal leaves it as it was.
                    if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
                        return std::unexpected(std::string("invalid arguments: data must be a list of bytes"));
                    data.push_back(static_cast<char>(b.get<unsigned>()));
                }
            } else {
                return std::unexpected(std::string("invalid arguments: missing required key data"));
            }
        }
        if (auto w = write_all(*p, call, data); !w)
            return std::unexpected(w.error());
        return Json(nullptr);
    }
    if (cmd == "copy_file") {
        // Each end has its own base directory key, so source and target may start from different
        // folders.
        auto from = call.path("fromPath", "fromPathBaseDir");
        if (!from)
            return std::unexpected(from.error());
        auto to = call.path("toPath", "toPathBaseDir");
        if (!to)
            return std::unexpected(to.error());
        std::error_code ec;
        // Without this option copy_file reports an error when the target exists.
        stdfs::copy_file(*from, *to, stdfs::copy_options::overwrite_existing, ec);
        if (ec)
            return std::unexpected(os_error("copy", *from, ec));
        return Json(nullptr);
    }
    if (cmd == "rename") {
        // rename moves a symbolic link itself and not what it points at, so neither end is checked
        // with links followed.
        auto from = call.path("oldPath", "oldPathBaseDir", acl::Follow::No);
        if (!from)
            return std::unexpected(from.error());
        auto to = call.path("newPath", "newPathBaseDir", acl::Follow::No);
        if (!to)
            return std::unexpected(to.error());
        // Moving a folder that holds denied data would carry that data into reach.
        if (authority.fs_scope().holds_denied(*from))
            return std::unexpected("forbidden path: " + call.args()["oldPath"].get<std::string>());
        // An existing target file is replaced. A target on another file system makes the call
        // fail; no copy is tried.
        if (::rename(from->c_str(), to->c_str()) != 0)
            return std::unexpected(os_error("rename", *from, errno));
        return Json(nullptr);
    }
    if (cmd == "remove") {
        // Removing a link takes away the link and leaves its target, so the link is what gets
        // checked.
        auto p = call.path("path", "baseDir", acl::Follow::No);
        if (!p)
            return std::unexpected(p.error());
        std::error_code ec;
        if (call.flag("recursive")) {
            // Has to come before the deletion, since remove_all would take denied entries inside
            // the folder along with the rest.
            if (authority.fs_scope().holds_denied(*p))
                return std::unexpected("forbidden path: " + call.args()["path"].get<std::string>());
            struct stat st { };
            // remove_all counts a missing path as nothing removed and reports no error; this check
            // makes it one. lstat also finds a link whose target is gone.
            if (::lstat(p->c_str(), &st) != 0)
                return std::unexpected(os_error("remove", *p, errno));
            stdfs::remove_all(*p, ec);
        } else if (::remove(p->c_str()) != 0) {
            // Reached for a folder that still has entries too, because plain remove takes only
            // empty ones.
            return std::unexpected(os_error("remove", *p, errno));
        }
        // Only the recursive branch can have set ec.
        if (ec)
            return std::unexpected(os_error("remove", *p, ec));
        return Json(nullptr);
    }
    if (cmd == "stat") {
        auto p = call.path();
        if (!p)
            return std::unexpected(p.error());
        struct stat st { };
        if (::stat(p->c_str(), &st) != 0)
            return std::unexpected(os_error("get the status of", *p, errno));
        return file_info(st, false);
    }
    return std::unexpected(kUnsupported.contains(cmd) ? unsupported("fs", cmd) : unknown_command("fs", cmd));
}

}

FsPlugin::FsPlugin(std::shared_ptr<Authority> authority, Runtime& runtime)
    : m_authority(std::move(authority))
    , m_runtime(runtime)
{ }

// The lambda holds a bare this, so the plug-in has to live until the worker is done with the call.
void FsPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    settle_on_worker(m_runtime, command, std::move(request), std::move(responder),
        [this](std::string_view cmd, const IpcRequest& r) { return run(cmd, r); });
}

std::expected<Reply, std::string> FsPlugin::run(std::string_view command, const IpcRequest& request)
{
    // Some JSON and file-system calls report by throwing. Catching here turns that into an error
    // text naming the command, so the caller still gets a result.
    try {
        return run_command(command, *m_authority, request);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("plugin:fs|{} failed: {}", command, e.what()));
    }
}

}
