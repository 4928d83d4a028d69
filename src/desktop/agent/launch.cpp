/*
 * Turns a start request from the window into a running agent process. agent_start resolves the
 * workspace folder, stops with a refusal if project configuration is present that the user has not
 * decided about, and gets the launch record of the app's own MCP server. provider_command then
 * passes these to the builder for the chosen provider, which returns the command and, for
 * opencode, what a later fork will need. The run is started last, so an earlier error leaves no
 * agent running. The decoding of window requests and the search for competing servers also live
 * here.
 */
#include "desktop/agent/launch.hpp"

#include "base/json.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "desktop/agent/opencode_server.hpp"
#include "desktop/vault/vault.hpp"

#include <fstream>
#include <initializer_list>
#include <sstream>

#include <fmt/format.h>

namespace app_lib::desktop::agent {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Paths are bytes, while JSON needs UTF-8. Invalid bytes become U+FFFD, so the text is for
// messages, keys and settings, not for opening the file again.
std::string text_of(const fs::path& p)
{
    return base::lossy_utf8(p.native());
}

// Compact JSON; invalid UTF-8 (never in texts we built) becomes U+FFFD instead of throwing.
template <class J> std::string compact(const J& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The result also serves as a quoted TOML string or key, which is how the codex `-c` settings use
// it.
std::string json_string(std::string_view text)
{
    return compact(json(std::string(text)));
}

// With "/a/" the parent path is "/a", so project_dirs would list the same folder twice. The root
// "/" is kept.
fs::path without_trailing_slash(fs::path p)
{
    while (p.native().size() > 1 && p.native().ends_with('/'))
        p = fs::path(p.native().substr(0, p.native().size() - 1));
    return p;
}

// Without `follow`, a link counts even if its target is gone; with it, the target must exist. An
// error while looking counts as absent.
bool entry_exists(const fs::path& p, bool follow)
{
    std::error_code ec;
    return fs::exists(follow ? fs::status(p, ec) : fs::symlink_status(p, ec));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out.append(i ? sep : "").append(parts[i]);
    return out;
}

// Paths, relative to a project folder, whose presence makes folder_config_refusal ask the user.
// Null means that the provider has no such list and is not asked about. The lists are static, so
// the pointer stays valid.
const std::vector<std::string_view>* config_entries(std::string_view provider)
{
    static const std::vector<std::string_view> claude {
        ".claude/settings.json", ".claude/settings.local.json", ".claude/hooks", ".mcp.json"};
    static const std::vector<std::string_view> codex {".codex/config.toml", ".codex/hooks.json"};
    static const std::vector<std::string_view> opencode {"opencode.json", "opencode.jsonc", ".opencode"};
    if (provider == "claude")
        return &claude;
    if (provider == "codex")
        return &codex;
    if (provider == "opencode")
        return &opencode;
    return nullptr;
}

bool ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ascii_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 1 to 64 characters, each a hexadecimal digit or "-".
bool session_like(std::string_view s)
{
    return !s.empty() && s.size() <= 64 &&
        std::all_of(s.begin(), s.end(), [](char c) { return ascii_hex(c) || c == '-'; });
}

// A leading "-" is refused because the program could read the value as another option. "a-b[1m]"
// passes; "--x" does not.
bool model_ok(std::string_view s)
{
    if (s.empty() || s.size() > 80 || s.front() == '-')
        return false;
    return std::all_of(s.begin(), s.end(),
        [](char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '-' || c == '[' || c == ']' || c == ':'; });
}

// "mcp__" and the name with every character other than [A-Za-z0-9_-] made "_".
std::string tool_prefix(std::string_view name)
{
    std::string out = "mcp__";
    for (char32_t c : base::to_u32(base::lossy_utf8(name))) {
        // The range test comes before the cast because narrowing can produce a letter: U+0141
        // would become 0x41, "A". Working by code point gives one "_" per character, not per byte,
        // so "my.srv" becomes "mcp__my_srv" and "é" becomes a single "_".
        const bool keep = (c < 0x80 && ascii_alnum(static_cast<char>(c))) || c == U'_' || c == U'-';
        out += keep ? static_cast<char>(c) : '_';
    }
    return out;
}

// A record without a string command and an array of arguments means the server is not started.
// Array elements that are not strings are skipped.
std::expected<McpLaunch, std::string> launch_of(const ordered_json& record)
{
    McpLaunch launch;
    const auto command = record.find("command");
    const auto args = record.find("args");
    if (command == record.end() || !command->is_string() || args == record.end() || !args->is_array())
        return std::unexpected(std::string("not started"));
    launch.command = command->get<std::string>();
    for (const auto& a : *args)
        if (a.is_string())
            launch.args.push_back(a.get<std::string>());
    return launch;
}

// Validates the options first, so a bad one is reported before the executable is looked for. The
// values come from the window and end up as command arguments, hence the fixed lists and narrow
// character sets.
std::expected<Prepared, std::string> claude_command(
    const Host& host, const StartOptions& o, const McpLaunch& launch, const fs::path& resolved, bool ignore)
{
    const auto& mode = o.permission_mode;
    if (mode != "acceptEdits" && mode != "manual" && mode != "auto")
        return std::unexpected(std::string("bad permission mode"));
    if (o.resume && !session_like(*o.resume))
        return std::unexpected(std::string("bad session id"));
    // A resume point is meaningful only inside a resumed session, so it is refused without one.
    if (o.resume_at && (!o.resume || !session_like(*o.resume_at)))
        return std::unexpected(std::string("bad resume point"));
    if (o.model && !model_ok(*o.model))
        return std::unexpected(std::string("bad model"));
    if (o.effort && *o.effort != "low" && *o.effort != "medium" && *o.effort != "high" && *o.effort != "xhigh" &&
        *o.effort != "max")
        return std::unexpected(std::string("bad effort"));
    const auto claude = find_claude(host, true);
    if (!claude)
        return std::unexpected(std::string("claude-not-found"));

    json server;
    server["args"] = launch.args;
    server["command"] = launch.command;
    server["type"] = "stdio";
    json config;
    // The name "varzo" must match "mcp__varzo" in the allowed tools below and the name that
    // other_varzo_servers spares. Changing it in one place would leave the run's own tools
    // unapproved or refused.
    config["mcpServers"]["varzo"] = server;

    // Servers that lead to the same app under another name are collected from the user's and the
    // workspace's files, so that their tools can be disallowed for this run.
    const auto home = home_folder(host.env);
    const auto refused = other_varzo_servers(home ? read_json(*home / ".claude.json") : std::nullopt,
        read_json(resolved / ".mcp.json"), project_key(text_of(resolved)));

    auto command = host.command(*claude, true);
    command.args = {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--include-partial-messages", "--permission-prompts", "host", "--permission-prompt-tool", "stdio",
        "--permission-mode", mode, "--mcp-config", compact(config), "--allowedTools", "mcp__varzo",
        "--append-system-prompt", o.system_prompt};
    if (o.resume) {
        command.args.insert(command.args.end(), {"--resume", *o.resume});
        if (o.resume_at)
            command.args.insert(command.args.end(), {"--resume-session-at", *o.resume_at});
    }
    // "default" means leaving the option out, so the program's own choice applies.
    if (o.model && *o.model != "default")
        command.args.insert(command.args.end(), {"--model", *o.model});
    if (o.effort)
        command.args.insert(command.args.end(), {"--effort", *o.effort});
    // Loads user settings alone, which leaves out the project's and local settings files in the
    // workspace.
    if (ignore)
        command.args.insert(command.args.end(), {"--setting-sources", "user"});
    // `refused` has at least one entry, so the option is never given an empty value.
    command.args.insert(command.args.end(), {"--disallowedTools", join(refused, ",")});
    // A value the user has set in the environment is kept.
    if (!host.env("MCP_TIMEOUT"))
        command.env["MCP_TIMEOUT"] = "8000";
    return Prepared {std::move(command), std::nullopt};
}

std::expected<Prepared, std::string> codex_run_command(
    const Host& host, const McpLaunch& launch, const fs::path& canonical, bool ignore)
{
    // Each argument is quoted separately to form a TOML array. Command "/a b" with argument "x"
    // gives `mcp_servers.varzo.command="/a b"` and `mcp_servers.varzo.args=["x"]`.
    std::vector<std::string> quoted;
    for (const auto& a : launch.args)
        quoted.push_back(json_string(a));
    std::vector<std::string> args {"app-server", "-c", "mcp_servers.varzo.command=" + json_string(launch.command), "-c",
        "mcp_servers.varzo.args=[" + join(quoted, ",") + "]"};
    if (ignore) {
        // Marking the folders as untrusted, for this run alone, is how the user's choice to ignore
        // project configuration reaches codex.
        const auto untrusted = codex_untrusted(canonical);
        args.insert(args.end(), untrusted.begin(), untrusted.end());
    }
    auto command = codex_command(host, args, true);
    if (!command)
        return std::unexpected(command.error());
    return Prepared {std::move(*command), std::nullopt};
}

std::expected<Prepared, std::string> opencode_command(
    const Host& host, const McpLaunch& launch, const fs::path& resolved, bool ignore)
{
    const auto opencode = find_opencode(host, true);
    if (!opencode)
        return std::unexpected(std::string("opencode-not-found"));
    // May come back empty. An unknown version then takes the same path as version 1 below.
    const auto major = opencode_major(host, *opencode, true);

    auto command = host.command(*opencode, true);
    command.args = {"acp"};
    json varzo;
    // The program and its arguments share one array here, unlike the separate fields in the claude
    // configuration.
    varzo["command"] = json::array({launch.command});
    for (const auto& a : launch.args)
        varzo["command"].push_back(a);
    varzo["enabled"] = true;
    varzo["type"] = "local";
    json config;
    config["mcp"]["varzo"] = varzo;
    config["permission"] = {{"bash", "ask"}, {"edit", "ask"}};
    // The settings travel in the environment, so no configuration file has to be written or
    // cleaned up.
    command.env["OPENCODE_CONFIG_CONTENT"] = compact(config);
    if (ignore)
        ignore_opencode_folder_config(command);

    // From version 2 the run gets no port of its own. The fork remembers the folder and the ignore
    // choice, so that a temporary server can be started there later under the same rules.
    if (major && *major > 1)
        return Prepared {std::move(command), OpenCodeFork {OpenCodeFork::Folder {resolved, ignore}}};
    const auto port = reserve_port();
    if (!port)
        return std::unexpected(port.error());
    auto password = random_password();
    command.args.insert(command.args.end(), {"--hostname", "127.0.0.1", "--port", std::to_string(*port)});
    // Passed in the environment, not among the arguments. It is copied here and moved into the
    // fork on the next line, so the two lines must keep this order; the fork needs the same port
    // and password to reach this run's server.
    command.env["OPENCODE_SERVER_PASSWORD"] = password;
    return Prepared {std::move(command), OpenCodeFork {OpenCodeFork::Server {*port, std::move(password)}}};
}

// The node executable runs the entry script. The MCP launch record, the model and the ignore
// choice are not passed to this provider.
std::expected<Prepared, std::string> dsh_command(const Host& host)
{
    const auto dsh = find_dsh(host);
    if (!dsh)
        return std::unexpected(std::string("dsh-not-found"));
    auto command = host.command(dsh->node, true);
    command.args = {dsh->entry.native(), "--profile", "acp"};
    return Prepared {std::move(command), std::nullopt};
}

// Fields in declaration order: an object's member by name, or an array's element by position.
class Fields {
public:
    // Keeps a reference to the JSON and a view of the record name, so both must outlive this
    // object.
    Fields(const framework::Json& json, std::string_view record, std::size_t count)
        : m_json(json)
        , m_record(record)
        , m_count(count)
    { }

    [[nodiscard]] std::expected<void, std::string> shape() const
    {
        if (!m_json.is_object() && !m_json.is_array())
            return std::unexpected(framework::invalid_type(m_json, fmt::format("struct {}", m_record)));
        // Too many elements is an error, while too few is left to take and require: optional
        // fields keep their defaults and required ones report the length.
        if (m_json.is_array() && m_json.size() > m_count)
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", m_json.size()));
        return {};
    }

    // An absent field (or one past a short array) leaves the target as it was.
    template <class T> std::expected<void, std::string> take(std::size_t index, std::string_view key, T& target) const
    {
        const framework::Json* value = find(index, key);
        if (!value)
            return {};
        auto decoded = framework::Decoder<T>::decode(*value);
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        target = std::move(*decoded);
        return {};
    }

    // A field without a default.
    template <class T>
    std::expected<void, std::string> require(std::size_t index, std::string_view key, T& target) const
    {
        // For FolderChoice, the array ["a"] has no element 1 and fails with "invalid length 1,
        // expected struct FolderChoice with 2 elements"; the object {"path":"a"} fails with
        // "missing field `choice`".
        if (find(index, key))
            return take(index, key, target);
        if (m_json.is_array())
            return std::unexpected(fmt::format(
                "invalid length {}, expected struct {} with {} elements", m_json.size(), m_record, m_count));
        return std::unexpected(fmt::format("missing field `{}`", key));
    }

private:
    [[nodiscard]] const framework::Json* find(std::size_t index, std::string_view key) const
    {
        // Arrays go by position and objects by name. Unknown names in an object are not looked at,
        // so they cause no error.
        if (m_json.is_array())
            return index < m_json.size() ? &m_json[index] : nullptr;
        const auto it = m_json.find(key);
        return it == m_json.end() ? nullptr : &*it;
    }

    const framework::Json& m_json;
    std::string_view m_record;
    std::size_t m_count;
};

// The braces at the call evaluate every step from left to right before this runs. The order
// therefore decides which error is reported, not which steps run, and targets may be partly filled
// when an error returns.
std::expected<void, std::string> first_failure(std::initializer_list<std::expected<void, std::string>> steps)
{
    for (const auto& step : steps)
        if (!step)
            return step;
    return {};
}

}

std::expected<FolderChoice, std::string> FolderChoice::from_ipc(const framework::Json& json)
{
    const Fields fields(json, "FolderChoice", 2);
    FolderChoice choice;
    if (auto r = first_failure(
            {fields.shape(), fields.require(0, "path", choice.path), fields.require(1, "choice", choice.choice)});
        !r)
        return std::unexpected(r.error());
    return choice;
}

std::expected<StartOptions, std::string> StartOptions::from_ipc(const framework::Json& json)
{
    // The count must equal the number of fields taken below, and the indexes are the positions in
    // the array form. Inserting a field in the middle would shift the meaning of arrays already
    // being sent.
    const Fields fields(json, "StartOptions", 8);
    StartOptions o;
    if (auto r =
            first_failure({fields.shape(), fields.take(0, "provider", o.provider), fields.take(1, "resume", o.resume),
                fields.take(2, "resumeAt", o.resume_at), fields.take(3, "permissionMode", o.permission_mode),
                fields.take(4, "systemPrompt", o.system_prompt), fields.take(5, "model", o.model),
                fields.take(6, "effort", o.effort), fields.take(7, "folderConfig", o.folder_config)});
        !r)
        return std::unexpected(r.error());
    return o;
}

std::optional<fs::path> home_folder(const EnvLookup& env)
{
    if (auto h = env("USERPROFILE"))
        return fs::path(*h);
    if (auto h = env("HOME"))
        return fs::path(*h);
    return std::nullopt;
}

// Lists the folder and its parents up to the nearest one holding ".git", nearest first. With
// /w/.git, the folder /w/a/b gives /w/a/b, /w/a and /w; with no ".git" above it, just /w/a/b. The
// result can be empty when the home folder is the only entry.
Dirs project_dirs(const fs::path& folder, const std::optional<fs::path>& home)
{
    const auto start = without_trailing_slash(folder);
    Dirs chain;
    std::optional<std::size_t> root;
    for (auto p = start;; p = p.parent_path()) {
        chain.push_back(p);
        // Links are not followed and the type is not tested, because ".git" is a plain file in a
        // worktree or submodule.
        if (entry_exists(p / ".git", false)) {
            // The length after the push, not an index, so the range below includes the
            // repository's root folder.
            root = chain.size();
            break;
        }
        if (!p.has_relative_path() || p.parent_path() == p)
            break;
    }
    Dirs dirs = root ? Dirs(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(*root)) : Dirs {start};
    // Provider files in the home folder are the user's own settings, not the project's, so they
    // must not raise the question.
    if (home)
        std::erase_if(dirs, [&](const fs::path& d) { return base::same_parts(d.native(), home->native()); });
    return dirs;
}

// Gives different spellings of one path the same key: "C:\Work\" becomes "c:/work". Both sides of
// a comparison have to go through here.
std::string project_key(std::string_view path)
{
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    while (s.ends_with('/'))
        s.pop_back();
    return base::lower(s);
}

std::array<std::string, 2> codex_untrusted(const fs::path& folder)
{
    std::vector<std::string> entries;
    // The home folder is not removed here, so it is marked untrusted too if it lies in the chain.
    // For /w/a inside the repository /w the setting is
    // `projects={"/w/a"={trust_level="untrusted"},"/w"={trust_level="untrusted"}}`.
    for (const auto& d : project_dirs(folder, std::nullopt))
        entries.push_back(json_string(text_of(d)) + "={trust_level=\"untrusted\"}");
    return {"-c", "projects={" + join(entries, ",") + "}"};
}

void ignore_opencode_folder_config(os::Command& command)
{
    command.env["OPENCODE_DISABLE_PROJECT_CONFIG"] = "1";
    command.env["OPENCODE_CONFIG_PROJECT_DISABLE"] = "1";
}

// A file that is missing, unreadable, not UTF-8 or not JSON gives nothing, and claude_command
// treats that as a file that names no servers.
std::optional<json> read_json(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    const auto text = std::move(s).str();
    if (!base::is_utf8(text))
        return std::nullopt;
    return json_of(text);
}

std::optional<json> json_of(std::string_view text)
{
    auto value = base::parse_json(text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::vector<std::string> other_varzo_servers(
    const std::optional<json>& user, const std::optional<json>& workspace_mcp, std::string_view workspace_key)
{
    // The pointers lead into `user` and `workspace_mcp`, which are not changed while the tables
    // are read.
    std::vector<const json*> tables;
    auto servers_of = [&](const json& doc) {
        if (!doc.is_object())
            return;
        if (auto it = doc.find("mcpServers"); it != doc.end())
            tables.push_back(&*it);
    };
    if (user) {
        servers_of(*user);
        // Besides its top-level table, the user's file can hold one per project. The project names
        // are normalised before comparing, since their case and slashes may differ from the
        // workspace's.
        if (auto projects = user->is_object() ? user->find("projects") : user->end();
            user->is_object() && projects != user->end() && projects->is_object())
            for (const auto& [key, project] : projects->items())
                if (project_key(key) == workspace_key)
                    servers_of(project);
    }
    if (workspace_mcp)
        servers_of(*workspace_mcp);

    // Present whatever the files say, so the result is never empty.
    std::vector<std::string> refused {"mcp__claude_ai_Varzo"};
    for (const json* table : tables) {
        if (!table->is_object())
            continue;
        for (const auto& [name, config] : table->items()) {
            // A server counts by its name or by any mention of the domain in its settings: one
            // called "notes" whose settings contain varzo.app gives "mcp__notes".
            const bool ours = base::lower(name).find("varzo") != std::string::npos ||
                base::lower(compact(config)).find("varzo.app") != std::string::npos;
            // The exact name "varzo" is spared because the run's own server uses it, and refusing
            // it would block the tools this run is meant to have. "Varzo" is a different name and
            // is refused.
            if (!ours || name == "varzo")
                continue;
            auto prefix = tool_prefix(name);
            // Different names can end in the same prefix: "varzo a" and "varzo.a" both give
            // "mcp__varzo_a", listed once.
            if (std::find(refused.begin(), refused.end(), prefix) == refused.end())
                refused.push_back(std::move(prefix));
        }
    }
    return refused;
}

std::expected<os::Command, std::string> codex_command(
    const Host& host, const std::vector<std::string>& args, bool wait_long)
{
    const auto codex = find_codex(host, wait_long);
    if (!codex)
        return std::unexpected(std::string("codex-not-found"));
    auto command = host.command(codex->executable, wait_long);
    // Appended, not assigned, so arguments that host.command may have put there stay in front.
    command.args.insert(command.args.end(), args.begin(), args.end());
    // Set just when the lookup found a package folder; they tell codex that it runs from an npm
    // installation.
    if (codex->package) {
        command.env["CODEX_MANAGED_PACKAGE_ROOT"] = codex->package->native();
        command.env["CODEX_MANAGED_BY_NPM"] = "1";
    }
    return command;
}

std::optional<std::string> folder_config_refusal(
    std::string_view provider, const fs::path& resolved, const fs::path& canonical, const std::optional<fs::path>& home)
{
    const auto* entries = config_entries(provider);
    if (!entries)
        return std::nullopt;
    ordered_json found = ordered_json::array();
    for (const auto& dir : project_dirs(resolved, home)) {
        // Entries in the workspace itself are reported by their short relative name, those in
        // parent folders with their full path. For /w/a this can give
        // `folder-config:{"found":[".mcp.json","/w/.mcp.json"],"path":"/w/a"}`.
        const bool workspace = base::same_parts(dir.native(), resolved.native());
        for (auto entry : *entries)
            if (entry_exists(dir / entry, true))
                found.push_back(workspace ? std::string(entry) : text_of(dir / entry));
    }
    if (found.empty())
        return std::nullopt;
    ordered_json refusal;
    refusal["found"] = std::move(found);
    // The canonical path, because agent_start compares the path in the user's answer with that
    // one.
    refusal["path"] = text_of(canonical);
    return "folder-config:" + compact(refusal);
}

std::expected<Prepared, std::string> provider_command(const Host& host, const StartOptions& options,
    const McpLaunch& launch, const fs::path& resolved, const fs::path& canonical, bool ignore)
{
    // The same default as in agent_start. If they differed, the configuration check would look for
    // another provider's files.
    const auto provider = options.provider.value_or("claude");
    if (provider == "claude")
        return claude_command(host, options, launch, resolved, ignore);
    if (provider == "codex")
        return codex_run_command(host, launch, canonical, ignore);
    if (provider == "opencode")
        return opencode_command(host, launch, resolved, ignore);
    if (provider == "deepseek")
        return dsh_command(host);
    return std::unexpected(std::string("bad provider"));
}

std::expected<std::uint64_t, std::string> agent_start(
    Agents& agents, const Host& host, vault::VaultState& vault, const std::string& window, const StartOptions& options)
{
    fs::path resolved;
    {
        // The vault is locked just long enough to copy the path; the file system work and the
        // process start happen without it.
        auto v = vault.lock();
        if (!v->config.workspace)
            return std::unexpected(std::string("no workspace"));
        resolved = v->config.resolve(*v->config.workspace);
    }
    const auto provider = options.provider.value_or("claude");
    std::error_code ec;
    auto canonical = fs::canonical(resolved, ec);
    // If the folder cannot be resolved, for instance because it does not exist, the unresolved
    // path stands in for it.
    if (ec)
        canonical = resolved;

    bool ignore = false;
    // An answer counts only for the folder it was given for; after a change of workspace the
    // question is asked again. A choice other than "ignore" lets the project configuration apply.
    if (options.folder_config && base::same_parts(options.folder_config->path, canonical.native())) {
        ignore = options.folder_config->choice == "ignore";
    } else if (auto refusal = folder_config_refusal(provider, resolved, canonical, home_folder(host.env))) {
        return std::unexpected(std::move(*refusal));
    }

    // Asked for after the configuration check, so a start that is refused does not request a
    // bridge.
    const auto record = agents.bridge_for(window);
    if (!record)
        return std::unexpected(record.error());
    const auto mcp = launch_of(*record);
    if (!mcp)
        return std::unexpected(mcp.error());

    auto prepared = provider_command(host, options, *mcp, resolved, canonical, ignore);
    if (!prepared)
        return std::unexpected(prepared.error());
    // The run works in the resolved path, not the canonical one, so links in the workspace path
    // are kept.
    return agents.start_run(agents.sink(), window, std::move(prepared->command), resolved, std::move(prepared->fork));
}

}
