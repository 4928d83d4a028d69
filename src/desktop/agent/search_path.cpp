/*
 * Builds the PATH that agent commands are started with. A Search asks the login shell once, on a
 * background thread, and callers wait for that answer up to a deadline counted from the start of
 * the search, going on without it when it is late. The shell's entries, the process's own PATH and
 * the existing folders from fallback_dirs are then merged in that order, and agent_command may put
 * the program's own folder in front. PATH lookup takes the first match, so the order of these
 * lists decides which installation wins. Folders on disk are looked at again on each call; the
 * shell's answer is kept.
 */
#include "desktop/agent/search_path.hpp"

#include "desktop/agent/agent.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <spdlog/spdlog.h>

namespace app_lib::desktop::agent::search_path {

using os::Command;
using os::login_shell::process_env;

namespace {

std::string text_of(const fs::path& p)
{
    return base::lossy_utf8(p.native());
}

// The result is a view into the argument. The root "/" becomes an empty string, which still works
// as a comparison key because merge_path drops empty entries before it makes keys.
std::string_view strip_trailing_slashes(std::string_view s)
{
    while (!s.empty() && s.back() == '/')
        s.remove_suffix(1);
    return s;
}

// Empty parts are kept: "a::b" gives "a", "", "b", and an empty string gives one empty part, so
// the result has at least one element. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

// Accepts decimal digits with one optional leading "+". Empty text, a lone "+", other characters
// and values above 4294967295 give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and the 64-bit value cannot wrap, however long the text is.
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The error_code form makes a missing or unreadable path answer false instead of throwing.
bool is_dir(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

struct Versioned {
    std::vector<std::uint32_t> version;
    fs::path path;
};

// Newest first; stable, so equal versions keep the listing order. Lexicographic comparison of
// the number lists makes a proper prefix older, as the version order says.
void sort_newest_first(std::vector<Versioned>& v)
{
    std::stable_sort(v.begin(), v.end(), [](const Versioned& a, const Versioned& b) { return a.version > b.version; });
}

// Names of the readable entries of a folder, in listing order; empty when it cannot be listed.
std::optional<std::vector<fs::path>> list(const fs::path& dir)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return std::nullopt;
    std::vector<fs::path> names;
    // A failing increment reports through ec instead of throwing, and the names read up to then
    // are still returned. Only a folder that cannot be opened gives nullopt.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        names.push_back(it->path().filename());
    }
    return names;
}

// An empty file gives an empty string, while a file that cannot be opened gives nullopt; nvm_bin
// ends its alias chain on either.
std::optional<std::string> read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(s).str();
}

fs::path data_dir(const fs::path& home, const EnvLookup& env)
{
    if (auto d = env("XDG_DATA_HOME"))
        return *d;
    return home / ".local/share";
}

fs::path app_support(const fs::path& home)
{
    return home / "Library/Application Support";
}

}

// All or nothing: "20.11.0" gives {20, 11, 0}, but "20.", "20.x" and empty text give nullopt,
// because each part between dots must be a number.
std::optional<std::vector<std::uint32_t>> parse_u32_parts(std::string_view text)
{
    std::vector<std::uint32_t> out;
    for (auto part : split(text, '.')) {
        auto n = parse_u32(part);
        if (!n)
            return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

// ---- folders ------------------------------------------------------------------------------

std::optional<fs::path> nvm_bin(const fs::path& nvm_dir)
{
    // Picks one installed version: the newest that matches the default alias, or the newest of all
    // when the alias is absent, is not numeric or matches nothing installed. Gives nullopt only
    // when no version folder is found.
    const auto versions = nvm_dir / "versions/node";
    auto names = list(versions);
    if (!names)
        return std::nullopt;
    std::vector<Versioned> entries;
    for (const auto& n : *names) {
        const auto text = text_of(n);
        // Only names made of "v" and a full dotted number count, so a bare "v" or an unrelated
        // folder is passed over.
        if (text.size() < 2 || text.front() != 'v')
            continue;
        if (auto v = parse_u32_parts(std::string_view(text).substr(1)))
            entries.push_back({*v, n});
    }
    if (entries.empty())
        return std::nullopt;
    sort_newest_first(entries);

    std::string name = "default";
    // An alias file may name another alias, so the chain is followed until no file has the current
    // name. With "default" containing "20" and no file called "20", the name ends as "20". The
    // limit of five steps stops aliases that point at each other from looping forever.
    for (int i = 0; i < 5; ++i) {
        auto content = read_file(nvm_dir / "alias" / name);
        if (!content)
            break;
        const auto t = base::trim(*content);
        if (t.empty())
            break;
        name = std::string(t);
    }
    std::string_view w = name;
    while (!w.empty() && w.front() == 'v')
        w.remove_prefix(1);
    // Unlike parse_u32_parts, this keeps the leading numbers and stops at the first part that is
    // not one: "20.x" gives {20}, while a word such as "node" gives an empty list and so leaves
    // the newest version chosen.
    std::vector<std::uint32_t> wanted;
    for (auto part : split(w, '.')) {
        auto n = parse_u32(part);
        if (!n)
            break;
        wanted.push_back(*n);
    }
    const Versioned* chosen = &entries.front();
    if (!wanted.empty()) {
        for (const auto& e : entries) {
            // The wanted numbers must be a prefix of the version: {20, 11} matches 20.11.1 but not
            // 20.9.0. The size test comes first because std::equal would otherwise read past a
            // shorter version. Entries are sorted newest first, so the first match is the newest
            // one.
            if (e.version.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), e.version.begin())) {
                chosen = &e;
                break;
            }
        }
    }
    return versions / chosen->path / "bin";
}

// Handles lines such as prefix = "~/tools", which gives the folder tools/bin under home. Text that
// is not UTF-8 is treated like a missing file.
std::optional<fs::path> npmrc_bin(const fs::path& home)
{
    auto content = read_file(home / ".npmrc");
    if (!content || !base::is_utf8(*content))
        return std::nullopt;
    auto lines = split(*content, '\n');
    // Read from the bottom up, so the last "prefix" line wins and earlier ones are not looked at,
    // even when the last one is empty.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view line = *it;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (base::trim(line.substr(0, eq)) != "prefix")
            continue;
        std::string_view value = base::trim(line.substr(eq + 1));
        while (!value.empty() && (value.front() == '"' || value.front() == '\''))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '"' || value.back() == '\''))
            value.remove_suffix(1);
        // An empty prefix would name the relative folder "bin"; we skip it.
        if (value.empty())
            return std::nullopt;
        // Only these three spellings of the home folder are expanded, and only at the start of the
        // value. The slash is cut off with the prefix because joining home with a path that starts
        // with "/" would discard home. Other values are used as written.
        fs::path folder;
        if (value.starts_with("~/"))
            folder = home / value.substr(2);
        else if (value.starts_with("${HOME}/"))
            folder = home / value.substr(8);
        else if (value.starts_with("$HOME/"))
            folder = home / value.substr(6);
        else
            folder = fs::path(value);
        return folder / "bin";
    }
    return std::nullopt;
}

// Lists dir/<version>/sub for the version folders in dir, newest first; a folder that cannot be
// listed gives an empty list. The existence of sub is not checked here.
std::vector<fs::path> version_bins(const fs::path& dir, const fs::path& sub)
{
    auto names = list(dir);
    if (!names)
        return {};
    std::vector<Versioned> entries;
    for (const auto& n : *names) {
        std::string_view text;
        const auto owned = text_of(n);
        text = owned;
        while (!text.empty() && text.front() == 'v')
            text.remove_prefix(1);
        auto v = parse_u32_parts(text);
        // Exactly three numbers are required, with or without a leading "v": "v20.11.0" and
        // "20.11.0" count, while shorter names such as "20" or "latest" are skipped.
        if (!v || v->size() != 3)
            continue;
        entries.push_back({*v, dir / n / sub});
    }
    sort_newest_first(entries);
    std::vector<fs::path> out;
    for (auto& e : entries)
        out.push_back(std::move(e.path));
    return out;
}

// Versions are ordered newest first within one folder, not across folders: an older version under
// the first location still precedes a newer one under a later location. with_own_node also uses
// this list, to recognise version folders.
std::vector<fs::path> installed_node_bins(const fs::path& home, const EnvLookup& env)
{
    const auto D = data_dir(home, env);
    std::vector<fs::path> out;
    auto add = [&](std::vector<fs::path> more) { out.insert(out.end(), more.begin(), more.end()); };
    const fs::path nvm = env("NVM_DIR") ? fs::path(*env("NVM_DIR")) : home / ".nvm";
    add(version_bins(nvm / "versions/node", "bin"));
    std::vector<fs::path> fnm;
    if (auto f = env("FNM_DIR"))
        fnm.emplace_back(*f);
    fnm.push_back(D / "fnm");
    fnm.push_back(app_support(home) / "fnm");
    fnm.push_back(home / ".fnm");
    for (const auto& f : fnm)
        add(version_bins(f / "node-versions", "installation/bin"));
    const fs::path mise = env("MISE_DATA_DIR") ? fs::path(*env("MISE_DATA_DIR")) : D / "mise";
    add(version_bins(mise / "installs/node", "bin"));
    const fs::path asdf = env("ASDF_DATA_DIR") ? fs::path(*env("ASDF_DATA_DIR")) : home / ".asdf";
    add(version_bins(asdf / "installs/nodejs", "bin"));
    return out;
}

std::vector<fs::path> node_version_bins(const fs::path& home)
{
    return installed_node_bins(home, process_env());
}

// Order is priority here, as merge_path keeps it. The result may hold duplicates and folders that
// do not exist; merge_path removes both, so new entries need no check of their own.
std::vector<fs::path> fallback_dirs(const fs::path& home, const EnvLookup& env)
{
    auto var = [&](std::string_view k) { return env(k); };
    const auto D = data_dir(home, env);
    const auto A = app_support(home);
    std::vector<fs::path> out;
    const fs::path N = var("NVM_DIR") ? fs::path(*var("NVM_DIR")) : home / ".nvm";
    if (auto b = nvm_bin(N))
        out.push_back(*b); // 1
    if (auto f = var("FNM_DIR"))
        out.push_back(fs::path(*f) / "aliases/default/bin"); // 2
    out.push_back(D / "fnm/aliases/default/bin");
    out.push_back(A / "fnm/aliases/default/bin");
    out.push_back(home / ".fnm/aliases/default/bin");
    out.push_back((var("VOLTA_HOME") ? fs::path(*var("VOLTA_HOME")) : home / ".volta") / "bin"); // 3
    out.push_back((var("MISE_DATA_DIR") ? fs::path(*var("MISE_DATA_DIR")) : D / "mise") / "shims"); // 4
    out.push_back((var("ASDF_DATA_DIR") ? fs::path(*var("ASDF_DATA_DIR")) : home / ".asdf") / "shims"); // 5
    out.push_back((var("NODENV_ROOT") ? fs::path(*var("NODENV_ROOT")) : home / ".nodenv") / "shims"); // 6
    out.push_back(home / ".nodebrew/current/bin"); // 7
    const auto n_prefix = var("N_PREFIX");
    if (n_prefix)
        out.push_back(fs::path(*n_prefix) / "bin"); // 8
    if (auto b = npmrc_bin(home))
        out.push_back(*b); // 9
    out.push_back(home / ".npm-global/bin"); // 10
    out.push_back(home / ".local/bin"); // 11
    out.push_back(home / ".opencode/bin"); // 12
    out.push_back(home / ".bun/bin"); // 13
    out.push_back(var("PNPM_HOME") ? fs::path(*var("PNPM_HOME")) : os::login_shell::pnpm_default(home, D)); // 14
    out.push_back(home / ".yarn/bin"); // 15
    for (const char* f : {"/opt/homebrew/bin", "/usr/local/bin", "/home/linuxbrew/.linuxbrew/bin", "/opt/local/bin",
             "/snap/bin"}) // 16-20
        out.emplace_back(f);
    // The upper-case variable wins, and the lower-case one is read only when the first is not set.
    if (auto p = var("NPM_CONFIG_PREFIX"))
        out.push_back(fs::path(*p) / "bin"); // 21
    else if (auto q = var("npm_config_prefix"))
        out.push_back(fs::path(*q) / "bin");
    // The folder under home stands in only when N_PREFIX is unset; otherwise entry 8 has already
    // covered it.
    if (!n_prefix)
        out.push_back(home / "n/bin"); // 22
    out.push_back(home / ".linuxbrew/bin"); // 23
    out.push_back((var("XDG_CONFIG_HOME") ? fs::path(*var("XDG_CONFIG_HOME")) : home / ".config") /
        "yarn/global/node_modules/.bin"); // 24
    // These come last so that the version chosen by nvm_bin and the default aliases above stay
    // ahead of the other installed versions.
    for (auto& b : installed_node_bins(home, env))
        out.push_back(std::move(b)); // 25 on
    return out;
}

std::vector<fs::path> fallback_dirs(const fs::path& home)
{
    return fallback_dirs(home, process_env());
}

// ---- the merge ----------------------------------------------------------------------------

Merged merge_path(
    const std::optional<std::string>& shell_path, std::string_view process_path, const std::vector<fs::path>& fallback)
{
    std::vector<std::string> seen; // keys; lists are short
    std::vector<std::string> result;
    Merged m;
    // Records a key and tells whether it was new. The first spelling is the one kept: with
    // "/usr/bin/" followed by "/usr/bin", the result holds "/usr/bin/" alone.
    auto fresh = [&](std::string_view key) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return false;
        seen.emplace_back(key);
        return true;
    };
    // Entries from the shell and the process are taken without checking that they exist, unlike
    // the fallback folders below.
    auto take = [&](std::string_view path) {
        for (auto e : split(path, ':')) {
            if (e.empty())
                continue;
            if (fresh(strip_trailing_slashes(e)))
                result.emplace_back(e);
        }
    };
    if (shell_path)
        take(*shell_path);
    take(process_path);
    for (const auto& f : fallback) {
        const auto text = text_of(f);
        if (!is_dir(f))
            continue;
        if (!fresh(strip_trailing_slashes(text)))
            continue;
        result.push_back(text);
        m.added.push_back(text);
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (i)
            m.path += ':';
        m.path += result[i];
    }
    return m;
}

// Makes a program find the node beside it before any other. For /h/v18/bin/tool and the path
// "/usr/bin:/h/v18/bin", where /h/v18/bin is an installed version's folder, the result is
// "/h/v18/bin:/usr/bin:/h/v18/bin": the folder is put in front and its old entry stays.
std::string with_own_node(
    const fs::path& program, const std::string& search_path, const std::vector<fs::path>& node_bins)
{
    const auto folder = program.parent_path();
    std::error_code ec;
    // A program given by bare name has no folder to add. The error_code form turns a file-system
    // error into "no node here" instead of an exception.
    if (folder.empty() || !fs::is_regular_file(folder / "node", ec))
        return search_path;
    const auto entries = split(search_path, ':');
    // Folders compare component by component: "/x/bin/" is "/x/bin".
    const auto same = [](const fs::path& a, const fs::path& b) {
        return (a.has_filename() ? a : a.parent_path()) == (b.has_filename() ? b : b.parent_path());
    };
    const bool listed =
        std::any_of(entries.begin(), entries.end(), [&](std::string_view e) { return same(fs::path(e), folder); });
    const bool node_version =
        std::any_of(node_bins.begin(), node_bins.end(), [&](const fs::path& b) { return same(b, folder); });
    // A folder that is listed for another reason keeps its place. A version folder is moved ahead
    // even when listed, because a different version's node may come before it in the path.
    if (listed && !node_version)
        return search_path;
    const auto text = text_of(folder);
    // PATH has no way to escape ":", so a folder with one in its name would be read as two
    // entries.
    if (text.find(':') != std::string::npos)
        return search_path;
    std::string out = text;
    for (auto e : entries)
        out.append(":").append(e);
    return out;
}

// ---- the search ----------------------------------------------------------------------------

Search::Search(Asker asker, std::chrono::milliseconds long_limit, std::chrono::milliseconds short_limit)
    : m_asker(std::move(asker))
    , m_long(long_limit)
    , m_short(short_limit)
{ }

// The first answer wins and later ones are dropped. As m_answer is never reset, a waiter that sees
// it set can rely on it from then on.
void Search::store(ShellAnswer answer)
{
    {
        std::lock_guard lock(m_answer_mutex);
        if (m_answer)
            return; // stored once, never changed
        m_answer = std::move(answer);
    }
    m_answered.notify_all();
}

void Search::start()
{
    // m_started is written inside call_once, so a caller that has returned from start() can read
    // it without a lock. The detached thread holds a plain pointer to this object, which must
    // therefore outlive the search.
    std::call_once(m_once, [this] {
        try {
            std::thread t([this] { store(m_asker()); });
            ::pthread_setname_np(t.native_handle(), "agent-path");
            t.detach();
        } catch (const std::system_error&) {
            store(m_asker()); // without a thread the search runs on the caller
        }
        m_started = std::chrono::steady_clock::now();
    });
}

std::chrono::steady_clock::time_point Search::started_at()
{
    start();
    return m_started;
}

std::optional<ShellAnswer> Search::wait(std::chrono::milliseconds limit, bool* present_at_call)
{
    start();
    // The deadline counts from the start of the search, not from this call. With a limit of 3 s, a
    // call made 2 s after the start waits at most 1 s, and one made after 5 s returns at once with
    // whatever is there.
    const auto deadline = m_started + limit;
    std::unique_lock lock(m_answer_mutex);
    // Read under the same lock as the wait that follows, so an answer cannot slip in unnoticed
    // between this check and the wait.
    if (present_at_call)
        *present_at_call = m_answer.has_value();
    m_answered.wait_until(lock, deadline, [&] { return m_answer.has_value(); });
    if (!m_answer) {
        // Only agent_path leaves out the pointer. A timeout in settled() must not count as an
        // early search, since no path was built from it.
        if (!present_at_call)
            m_searched_early = true; // agent_path went on without the answer
        return std::nullopt;
    }
    return m_answer;
}

std::string Search::agent_path(bool wait_long)
{
    const auto answer = wait(wait_long ? m_long : m_short); // notes an early search when absent
    // Pending stands for an answer that has not come in time. It affects just the log line; the
    // merge simply goes on without shell entries.
    const auto status = answer ? answer->status : ShellPath::Pending;
    const auto process_path = process_env()("PATH").value_or("");
    const auto home = process_env()("HOME");
    // Without HOME there are no fallback folders at all, not even the fixed system ones, because
    // fallback_dirs needs a home folder.
    const auto fallback = home ? fallback_dirs(*home) : std::vector<fs::path> {};
    const auto merged = merge_path(answer ? answer->path : std::nullopt, process_path, fallback);

    std::string added;
    for (const auto& a : merged.added)
        added += (added.empty() ? "" : ", ") + a;
    std::string line = "[agent-path] login shell: ";
    line.append(os::login_shell::name(status))
        .append("; fallback folders added: ")
        .append(added.empty() ? "none" : added);
    {
        std::lock_guard lock(m_logged_mutex);
        // Logged only when the text changes, so repeated starts with the same outcome do not fill
        // the log.
        if (line != m_logged) {
            spdlog::info("{}", line);
            m_logged = std::move(line);
        }
    }
    return merged.path;
}

// Tells a caller that a path built earlier without the shell's answer is now out of date. If
// agent_path gave up at 3 s, settled() is called at 4 s and the shell's PATH is read at 6 s, this
// is true; a call made after 6 s gives false, as the answer was already present.
bool Search::settled()
{
    bool present = false;
    const auto answer = wait(m_long, &present);
    // wait() has released the lock by the time it returns, and m_searched_early is guarded by it,
    // so it is taken again here.
    std::lock_guard lock(m_answer_mutex);
    return !present && answer && answer->status == ShellPath::Read && m_searched_early;
}

std::string Search::last_log()
{
    std::lock_guard lock(m_logged_mutex);
    return m_logged;
}

Search& global()
{
    // Intentionally never destroyed: the "agent-path" thread may outlive main's return.
    static Search* const instance =
        std::make_unique<Search>([] { return os::login_shell::login_shell_path(); }).release();
    return *instance;
}

void start()
{
    global().start();
}
std::string agent_path(bool wait_long)
{
    return global().agent_path(wait_long);
}
bool settled()
{
    return global().settled();
}
std::chrono::steady_clock::time_point started_at()
{
    return global().started_at();
}

// Blocks like agent_path, up to the long or short limit after the search started. The child's PATH
// is set explicitly here.
Command agent_command(Search& search, const fs::path& program, bool wait_long)
{
    Command cmd;
    cmd.program = program.native();
    const auto path = search.agent_path(wait_long);
    const auto home = process_env()("HOME");
    // Passed on so that with_own_node can tell an installed version's folder from an ordinary one;
    // without HOME the list is empty and a listed folder keeps its place.
    const auto bins = home ? node_version_bins(*home) : std::vector<fs::path> {};
    cmd.env["PATH"] = with_own_node(program, path, bins);
    return cmd;
}

Command agent_command(const fs::path& program, bool wait_long)
{
    return agent_command(global(), program, wait_long);
}

}

namespace app_lib::desktop::agent {

void start_path_search()
{
    search_path::start();
}

std::chrono::steady_clock::time_point path_search_started()
{
    return search_path::started_at();
}

}
