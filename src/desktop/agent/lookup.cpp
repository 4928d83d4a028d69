/*
 * Looks up the agents' executables and node by probing folders for regular files and answering the
 * first hit. The `_in` finders hold the whole lookup order: the search path's folders come first
 * for most programs, then for codex and opencode the real node's folder and npm's module folders.
 * The host forms near the end just hand a Host's folders and environment to them. For the DeepSeek
 * CLI the node has to be chosen before the script, because that node's folder is one of the hints
 * for where npm keeps its packages. No lookup result is kept, so a later call sees programs
 * installed in the meantime.
 */
#include "desktop/agent/lookup.hpp"
#include "base/text.hpp"

namespace app_lib::desktop::agent {

// Empty pieces are kept: "/a::/b" gives "/a", "" and "/b", and an empty text gives one empty
// folder. An empty folder joined with a name is a relative path, so it is looked up in the current
// directory.
Dirs split_dirs(std::string_view path)
{
    Dirs dirs;
    std::string_view rest = path;
    for (;;) {
        const auto at = rest.find(':');
        dirs.emplace_back(rest.substr(0, at));
        // Without a further ":" the substr above has already taken the whole remainder, so the
        // last folder is in the list before the loop ends.
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + 1);
    }
    return dirs;
}

Dirs Host::dirs(bool wait_long) const
{
    return split_dirs(search_path(wait_long));
}

const Host& system_host()
{
    // Built once, on the first call, and shared by later callers. The two lambdas ask the search
    // again each time they run, while the environment lookup is obtained just that once.
    static const Host host {[](bool wait_long) { return search_path::agent_path(wait_long); },
        [](const fs::path& program, bool wait_long) { return search_path::agent_command(program, wait_long); },
        os::login_shell::process_env()};
    return host;
}

Host fixed_host(std::string path, EnvLookup env)
{
    // Both lambdas hold their own copy of the path, so the Host does not depend on the caller's
    // string. The wait flag has no meaning for a given path and is ignored.
    return Host {[path](bool) { return path; },
        [path](const fs::path& program, bool) {
            os::Command cmd;
            cmd.program = program.native();
            cmd.env["PATH"] = path;
            return cmd;
        },
        std::move(env)};
}

Dirs path_dirs(bool wait_long)
{
    return system_host().dirs(wait_long);
}

bool is_file(const fs::path& p)
{
    // The error_code form turns a missing file or a denied folder into false instead of an
    // exception. Symbolic links are followed, so a link to a regular file counts; the execute
    // permission is not looked at.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::optional<fs::path> path_search(const Dirs& dirs, std::string_view name)
{
    for (const auto& d : dirs)
        if (auto candidate = d / name; is_file(candidate))
            return candidate;
    return std::nullopt;
}

// The search path wins over the two install folders under the home folder. HOME is asked only when
// USERPROFILE is absent.
std::optional<fs::path> find_claude_in(const Dirs& dirs, const EnvLookup& env)
{
    if (auto p = path_search(dirs, "claude"))
        return p;
    auto home = env("USERPROFILE");
    if (!home)
        home = env("HOME");
    if (!home)
        return std::nullopt;
    for (const char* rel : {".local/bin/claude", ".claude/local/claude"})
        if (auto candidate = fs::path(*home) / rel; is_file(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<fs::path> find_node_in(const Dirs& dirs, const EnvLookup& env)
{
    if (auto p = path_search(dirs, "node"))
        return p;
    if (auto pf = env("ProgramFiles"))
        if (auto candidate = fs::path(*pf) / "nodejs/node.exe"; is_file(candidate))
            return candidate;
    return std::nullopt;
}

// Resolves links first: when "/usr/local/bin/node" links to "/opt/node/bin/node", the program is
// looked for in "/opt/node/bin", a folder that need not be on the search path.
std::optional<fs::path> beside_real_node(std::string_view name, const std::optional<fs::path>& node)
{
    if (!node)
        return std::nullopt;
    std::error_code ec;
    const auto real = fs::canonical(*node, ec);
    if (ec)
        return std::nullopt;
    auto candidate = real.parent_path() / name;
    return is_file(candidate) ? std::optional(candidate) : std::nullopt;
}

std::optional<fs::path> npm_default_modules(const EnvLookup& env)
{
    if (auto appdata = env("APPDATA"))
        return fs::path(*appdata) / "npm/node_modules";
    return std::nullopt;
}

fs::path npm_global_modules(const fs::path& bin)
{
    // "/usr/local/bin/" is the folder "/usr/local/bin": its parent is "/usr/local".
    const auto parent = (bin.has_filename() ? bin : bin.parent_path()).parent_path();
    // A one-part relative folder such as "bin" has an empty parent, so the folder itself becomes
    // the base: "bin/lib/node_modules".
    return (parent.empty() ? bin : parent) / "lib/node_modules";
}

// Collects guesses in order of preference: beside each folder holding the program, beside node,
// the default folder, then the folders that links lead to. The result may hold duplicates and
// folders that do not exist; callers probe for a file inside each one.
Dirs npm_module_dirs(const Dirs& dirs, std::string_view name, const std::optional<fs::path>& node,
    const std::optional<fs::path>& default_modules)
{
    Dirs out;
    for (const auto& d : dirs)
        if (is_file(d / name))
            out.push_back(npm_global_modules(d));
    if (node) {
        // A bare "node" has an empty parent and a root path is its own parent; neither names a
        // usable bin folder.
        if (auto parent = node->parent_path(); !parent.empty() && parent != *node)
            out.push_back(npm_global_modules(parent));
    }
    if (default_modules)
        out.push_back(*default_modules);
    // Covers a launcher that is a link into its package: "/x/bin/codex" leading to
    // "/y/lib/node_modules/@openai/codex/bin/codex.js" yields "/y/lib/node_modules", which the bin
    // folder alone would not reveal.
    for (const auto& d : dirs) {
        std::error_code ec;
        const auto real = fs::canonical(d / name, ec);
        if (ec)
            continue;
        // Climbs to the nearest "node_modules" above the real file. The root is its own parent, so
        // the second check is what ends the loop when there is none.
        for (auto p = real;; p = p.parent_path()) {
            if (p.filename() == "node_modules") {
                out.push_back(p);
                break;
            }
            if (p.parent_path() == p || p.empty())
                break;
        }
    }
    return out;
}

// The package is filled in only by the npm step; the first two steps know just an executable.
// Within one module folder the Windows binaries are tried before the script.
std::optional<CodexFound> find_codex_in(const Dirs& dirs, const EnvLookup& env)
{
    if (auto p = path_search(dirs, "codex"))
        return CodexFound {*p, std::nullopt};
    const auto node = find_node_in(dirs, env);
    if (auto p = beside_real_node("codex", node))
        return CodexFound {*p, std::nullopt};
    for (const auto& m : npm_module_dirs(dirs, "codex", node, npm_default_modules(env))) {
        const auto pkg = m / "@openai/codex";
        for (const char* rel : {"node_modules/@openai/codex-win32-x64/vendor/x86_64-pc-windows-msvc/bin/codex.exe",
                 "node_modules/@openai/codex-win32-arm64/vendor/aarch64-pc-windows-msvc/bin/codex.exe",
                 // Linux: the package's own launcher script (run through node by its #! line).
                 "bin/codex.js"})
            if (auto candidate = pkg / rel; is_file(candidate))
                return CodexFound {candidate, pkg};
    }
    return std::nullopt;
}

std::optional<fs::path> find_opencode_in(const Dirs& dirs, const EnvLookup& env)
{
    if (auto p = path_search(dirs, "opencode"))
        return p;
    const auto node = find_node_in(dirs, env);
    if (auto p = beside_real_node("opencode", node))
        return p;
    for (const auto& m : npm_module_dirs(dirs, "opencode", node, npm_default_modules(env))) {
        // opencode.exe is the documented (Windows) name; bin/opencode is the package's Linux launcher.
        for (const char* rel : {"opencode-ai/bin/opencode.exe", "opencode-ai/bin/opencode"})
            if (auto candidate = m / rel; is_file(candidate))
                return candidate;
    }
    return std::nullopt;
}

// Answers the script rather than a launcher on the search path, because find_dsh pairs it with a
// node chosen separately.
std::optional<fs::path> find_dsh_entry_in(const Dirs& dirs, const EnvLookup& env, const std::optional<fs::path>& node)
{
    for (const auto& m : npm_module_dirs(dirs, "dsh", node, npm_default_modules(env)))
        if (auto candidate = m / "@deepseek-ai/dsh/lib/bin.js"; is_file(candidate))
            return candidate;
    return std::nullopt;
}

// Prefers the node lying beside the first "dsh" on the path over the first node on the path. The
// verdict may start a process, so it is asked only when the two differ.
std::optional<fs::path> dsh_node_in(const Dirs& dirs, const EnvLookup& env, const NodeVerdict& verdict)
{
    const auto first = find_node_in(dirs, env);
    std::optional<fs::path> candidate;
    for (const auto& d : dirs) {
        if (!is_file(d / "dsh"))
            continue;
        if (!is_file(d / "node"))
            return first; // that folder alone decides
        candidate = d / "node";
        break;
    }
    if (!candidate)
        return first;
    if (!first)
        return candidate;
    if (*candidate == *first)
        return first;
    const auto beside = verdict(*candidate);
    // An unknown verdict keeps the node beside "dsh"; only a definite "too old" brings the other
    // one into play.
    if (!beside || *beside)
        return candidate;
    const auto on_path = verdict(*first);
    // The path's node replaces it only when known to be new enough. If both fail, the one beside
    // "dsh" is still answered.
    return on_path && *on_path ? first : candidate;
}

// "v24.9.0" gives 24 and 9, so true; "v22.11.0" gives false; "24" has no dot and gives none. Text
// after a second dot is not read.
std::optional<bool> node_runs_dsh(std::string_view text)
{
    auto t = base::trim(text);
    while (!t.empty() && t.front() == 'v')
        t.remove_prefix(1);
    const auto dot = t.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto major_text = t.substr(0, dot);
    auto rest = t.substr(dot + 1);
    const auto minor_text = rest.substr(0, rest.find('.'));
    auto parse = [](std::string_view s) -> std::optional<std::uint64_t> {
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        std::uint64_t v = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so the value is below 2^32 before the next multiplication
            // and 64 bits cannot overflow.
            if (v > 0xFFFFFFFFull)
                return std::nullopt;
        }
        return v;
    };
    const auto major = parse(major_text), minor = parse(minor_text);
    if (!major || !minor)
        return std::nullopt;
    return *major > 24 || (*major == 24 && *minor >= 9);
}

// A failed run and an unreadable version both give none, which dsh_node_in treats as unknown, not
// as too old.
std::optional<bool> node_verdict(const Host& host, const fs::path& node, bool wait_long)
{
    auto cmd = host.command(node, wait_long);
    cmd.args = {"--version"};
    const auto result = os::run_status(std::move(cmd));
    if (!result)
        return std::nullopt;
    return node_runs_dsh(result->second);
}

std::string log_found(const std::optional<fs::path>& path)
{
    return path ? base::lossy_utf8(path->native()) : std::string("-");
}

std::optional<fs::path> find_claude(const Host& host, bool wait_long)
{
    return find_claude_in(host.dirs(wait_long), host.env);
}
std::optional<CodexFound> find_codex(const Host& host, bool wait_long)
{
    return find_codex_in(host.dirs(wait_long), host.env);
}
std::optional<fs::path> find_opencode(const Host& host, bool wait_long)
{
    return find_opencode_in(host.dirs(wait_long), host.env);
}
std::optional<fs::path> find_node(const Host& host, bool wait_long)
{
    return find_node_in(host.dirs(wait_long), host.env);
}
std::optional<fs::path> find_dsh_entry(const Host& host, const std::optional<fs::path>& node, bool wait_long)
{
    return find_dsh_entry_in(host.dirs(wait_long), host.env, node);
}
std::optional<fs::path> dsh_node(const Host& host, bool wait_long)
{
    // Capturing the host by reference is enough because dsh_node_in calls the verdict only before
    // it returns.
    return dsh_node_in(host.dirs(wait_long), host.env,
        [&host, wait_long](const fs::path& node) { return node_verdict(host, node, wait_long); });
}
std::optional<DshFound> find_dsh(const Host& host)
{
    auto node = dsh_node(host, true);
    if (!node)
        return std::nullopt;
    auto entry = find_dsh_entry(host, node, true);
    if (!entry)
        return std::nullopt;
    return DshFound {*node, *entry};
}

}
