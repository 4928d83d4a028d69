/*
 * Detects four command-line agents, asks whether each is signed in and turns the answers into JSON
 * records. Every tool has a probe that returns a small plain struct and an entry function that
 * maps it to JSON, so probes can run on their own threads while the caller builds the records. An
 * answer that could not be obtained travels as an empty optional and ends as null, which keeps
 * "unknown" apart from "signed out". agent_providers runs the four probes at once; provider_status
 * runs a single one on the calling thread.
 */
#include "desktop/agent/providers.hpp"

#include "base/text.hpp"
#include "desktop/agent/keys.hpp"
#include "desktop/agent/launch.hpp"
#include "desktop/agent/opencode_server.hpp"
#include "desktop/os/facts.hpp"

#include <future>
#include <mutex>

#include <spdlog/spdlog.h>

namespace app_lib::desktop::agent {

using nlohmann::ordered_json;

namespace {

struct SignInProbe {
    bool installed {false};
    std::optional<bool> signed_in;
};

// ready means that node and the entry were both found and node was not judged too old. old_node
// and version are filled even when ready stays false, so the record can tell why.
struct DshProbe {
    bool ready {false};
    bool old_node {false};
    std::optional<bool> signed_in;
    std::optional<KeyCheck> check;
    std::optional<std::string> version;
};

// An empty count means the sign-ins could not be listed; zero means they were listed and there are
// none.
struct OpencodeProbe {
    bool installed {false};
    std::optional<std::size_t> count;
};

SignInProbe probe_claude(const Host& host)
{
    const auto claude = find_claude(host, false);
    if (!claude)
        return {};
    // Only the printed JSON decides here; the first half of the result is ignored, unlike in
    // probe_codex, where that half is itself the answer.
    auto command = host.command(*claude, false);
    command.args = {"auth", "status", "--json"};
    const auto result = os::run_status(std::move(command));
    return {true, result ? claude_signed_in(result->second) : std::nullopt};
}

SignInProbe probe_codex(const Host& host)
{
    auto command = codex_command(host, {"login", "status"}, false);
    if (!command)
        return {};
    const auto result = os::run_status(std::move(*command));
    return {true, result ? std::optional(result->first) : std::nullopt};
}

DshProbe probe_dsh(const Host& host)
{
    DshProbe probe;
    const auto node = dsh_node(host, false);
    // Three states: empty when there is no node or it could not be run, otherwise the verdict on
    // its version. Only an explicit false rules node out below, so a failed version call does not
    // hide an installed tool.
    std::optional<bool> runs;
    if (node) {
        auto command = host.command(*node, false);
        command.args = {"--version"};
        if (const auto result = os::run_status(std::move(command))) {
            runs = node_runs_dsh(result->second);
            auto version = base::trim(result->second);
            // "v22.3.0" with a line end becomes "22.3.0"; output that is blank after trimming
            // leaves version unset.
            while (!version.empty() && version.front() == 'v')
                version.remove_prefix(1);
            if (!version.empty())
                probe.version = std::string(version);
        }
    }
    const auto entry = find_dsh_entry(host, node, false);
    if (!node || (runs == false) || !entry) {
        probe.old_node = node && runs == false;
        return probe;
    }
    probe.ready = true;
    const auto key = dsh_key(host.env);
    if (key)
        probe.check = checked_deepseek_key(host, *node, *key);
    // No key gives false. With a key, only KeyInvalid gives false: a key without balance, or one
    // whose check gave no answer, still counts as signed in, and dsh_entry reports the balance
    // problem separately.
    probe.signed_in = key && probe.check != KeyCheck::KeyInvalid;
    return probe;
}

OpencodeProbe probe_opencode(const Host& host)
{
    const auto opencode = find_opencode(host, false);
    if (!opencode)
        return {};
    const auto major = opencode_major(host, *opencode, false);
    // Major version 1, or an unreadable one, takes the count from the sign-in file without
    // starting anything; from 2 on, a temporary server is asked. That server is a local object, so
    // its process is ended on return, whether or not the listing worked.
    if (!major || *major < 2)
        return {true, opencode_signins(host.env).size()};
    auto server = opencode_serve(host, std::nullopt, false);
    if (!server)
        return {true, std::nullopt};
    const auto ids = server_signins(*server, host.env);
    return {true, ids ? std::optional(ids->size()) : std::nullopt};
}

ordered_json signed_in_json(const std::optional<bool>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json sign_in_entry(
    const Host& host, std::string_view id, const SignInProbe& probe, const std::vector<std::string>& apps)
{
    ordered_json entry;
    entry["id"] = id;
    entry["installed"] = probe.installed;
    entry["signedIn"] = probe.installed ? signed_in_json(probe.signed_in) : ordered_json(nullptr);
    // The desktop app is looked up only when the command-line tool is missing, so the two never
    // appear as found in one record.
    if (!probe.installed)
        if (auto app = os::desktop_app(apps, os::application_dirs(host.env)))
            entry["desktopApp"] = *app;
    return entry;
}

ordered_json claude_entry(const Host& host, const SignInProbe& probe)
{
    return sign_in_entry(host, "claude", probe, {"Claude"});
}

ordered_json codex_entry(const Host& host, const SignInProbe& probe)
{
    return sign_in_entry(host, "codex", probe, {"Codex", "ChatGPT"});
}

ordered_json dsh_entry(const DshProbe& probe)
{
    ordered_json entry;
    entry["id"] = "deepseek";
    entry["installed"] = probe.ready;
    entry["signedIn"] = probe.ready ? signed_in_json(probe.signed_in) : ordered_json(nullptr);
    if (probe.old_node)
        entry["oldNode"] = true;
    if (probe.check == KeyCheck::KeyInvalid)
        entry["keyProblem"] = "invalid";
    else if (probe.check == KeyCheck::NoBalance)
        entry["keyProblem"] = "noBalance";
    if (probe.version)
        entry["nodeVersion"] = *probe.version;
    return entry;
}

ordered_json opencode_entry(const OpencodeProbe& probe)
{
    ordered_json entry;
    entry["id"] = "opencode";
    entry["installed"] = probe.installed;
    // A count of 3 gives signedIn true and credentials 3, a count of 0 gives false and 0, and an
    // empty count gives null with no credentials field.
    entry["signedIn"] = probe.installed && probe.count ? ordered_json(*probe.count > 0) : ordered_json(nullptr);
    if (probe.installed && probe.count)
        entry["credentials"] = static_cast<std::uint32_t>(*probe.count);
    return entry;
}

// A probe's result; a probe that failed (or whose thread could not start) counts as not installed.
template <class R> R result_of(std::future<R>& probe)
{
    // A future from a failed start has no shared state, and calling get() on it would be
    // undefined, so valid() comes first. get() also rethrows what the probe threw, which the
    // handler turns into the empty record.
    try {
        return probe.valid() ? probe.get() : R {};
    } catch (...) {
        return R {};
    }
}

template <class F> auto start_probe(F f) -> std::future<decltype(f())>
{
    try {
        // The async policy forces a real thread instead of deferring the work to get(). The
        // returned future's destructor waits for that thread, so a probe may capture the caller's
        // host by reference.
        return std::async(std::launch::async, std::move(f));
    } catch (...) {
        return {};
    }
}

void log_tools(const Host& host)
{
    // Shared by all calls in the process, so the line is logged again only when a found path
    // changes. The lookups run before the lock is taken, which then covers just the comparison and
    // the logging.
    static std::mutex mutex;
    static std::string last;
    const auto node = find_node(host, false);
    const auto codex = find_codex(host, false);
    const auto line = "[agent-path] found claude=" + log_found(find_claude(host, false)) +
        " codex=" + log_found(codex ? std::optional(codex->executable) : std::nullopt) + " node=" + log_found(node) +
        " opencode=" + log_found(find_opencode(host, false)) + " dsh=" + log_found(find_dsh_entry(host, node, false));
    std::lock_guard lock(mutex);
    if (line == last)
        return;
    last = line;
    spdlog::info("{}", line);
}

}

// An array, a missing field or a non-boolean such as "loggedIn": "yes" gives none, so an
// unexpected answer shows as unknown rather than signed out.
std::optional<bool> claude_signed_in(std::string_view output)
{
    const auto value = json_of(output);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto it = value->find("loggedIn");
    if (it == value->end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

ordered_json agent_providers(const Host& host)
{
    auto claude = start_probe([&] { return probe_claude(host); });
    auto codex = start_probe([&] { return probe_codex(host); });
    auto dsh = start_probe([&] { return probe_dsh(host); });
    auto opencode = start_probe([&] { return probe_opencode(host); });
    // The order of waiting is independent of the order of the records, which the push_back calls
    // below fix.
    const auto dsh_result = result_of(dsh);
    const auto opencode_result = result_of(opencode);
    log_tools(host);
    ordered_json list = ordered_json::array();
    list.push_back(claude_entry(host, result_of(claude)));
    list.push_back(codex_entry(host, result_of(codex)));
    list.push_back(dsh_entry(dsh_result));
    list.push_back(opencode_entry(opencode_result));
    return list;
}

ordered_json provider_status(const Host& host, std::string_view id)
{
    if (id == "claude")
        return claude_entry(host, probe_claude(host));
    if (id == "codex")
        return codex_entry(host, probe_codex(host));
    if (id == "deepseek")
        return dsh_entry(probe_dsh(host));
    // Any id other than the three above ends here.
    return opencode_entry(probe_opencode(host));
}

}
