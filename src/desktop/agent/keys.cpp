/*
 * Cleans a pasted provider key and delivers it to the provider's command line tool. For DeepSeek,
 * the key is checked by a node child process and then written to `.env` unless the answer was
 * key-invalid. Reading the key in effect shares the home folder lookup and the line parser with
 * that writer, so both agree on what counts as a key line. For opencode, a local server is started
 * and given the key over HTTP. The state shared between calls is the table of remembered outcomes,
 * guarded by its mutex.
 */
#include "desktop/agent/keys.hpp"

#include "base/siphash.hpp"
#include "base/sys_error.hpp"
#include "base/text.hpp"
#include "desktop/agent/opencode_server.hpp"
#include "desktop/atomic/atomic.hpp"

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#ifndef VARZO_DEEPSEEK_API
// A build can define this beforehand. The value must not end in a slash, because balance_endpoint
// appends "/user/balance" directly.
#define VARZO_DEEPSEEK_API "https://api.deepseek.com"
#endif

namespace app_lib::desktop::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKeyName = "DEEPSEEK_API_KEY";
// Counted in bytes after clean_key, so stripped white space does not use up the limit.
constexpr std::size_t kMaxKeyBytes = 512;

// KEY_CHECKS: hash of a key -> ok or key-invalid, for the life of the process.
std::mutex key_checks_mutex;
// Created when the first outcome is stored. Holds hashes in place of key text; every access needs
// key_checks_mutex.
std::optional<std::map<std::uint64_t, KeyCheck>> key_checks;

// The byte 0xFF cannot occur in UTF-8 text, so it marks the end of the key unambiguously.
std::uint64_t key_hash(std::string_view key)
{
    base::SipHasher13 hasher(0, 0, false);
    hasher.write(key);
    const std::uint8_t end = 0xFF;
    hasher.write(std::span<const std::uint8_t>(&end, 1));
    return hasher.finish64();
}

// Strips whole runs of either quote from both ends without pairing them: `"'abc"` gives `abc`. The
// result is a view into the argument.
std::string_view trim_quotes(std::string_view s)
{
    while (!s.empty() && (s.front() == '"' || s.front() == '\''))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == '"' || s.back() == '\''))
        s.remove_suffix(1);
    return s;
}

// White space, then surrounding quotes.
std::string_view trim_value(std::string_view s)
{
    return trim_quotes(base::trim(s));
}

// "null" and "~" are YAML's spellings of no value, so they count as absent, like an empty text.
// The comparison is case-sensitive.
bool usable(std::string_view value)
{
    return !value.empty() && value != "null" && value != "~";
}

// The views point into `text`, which must outlive them. A final line ending adds no empty line:
// "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// A key line: trimmed, "DEEPSEEK_API_KEY", optional white space, "=". Answers the value.
std::optional<std::string_view> key_line_value(std::string_view line)
{
    auto t = base::trim(line);
    if (!t.starts_with(kKeyName))
        return std::nullopt;
    // What follows the name must be "=", so "DEEPSEEK_API_KEY_OLD=x" is not a key line: "_OLD=x"
    // is left after the name. A commented or "export" line already failed the prefix test.
    t = base::trim_start(t.substr(kKeyName.size()));
    if (!t.starts_with('='))
        return std::nullopt;
    return base::trim(t.substr(1));
}

// Missing is kept apart from Failed so that the writer can start a new `.env` when there is none,
// yet refuse to replace one it could not read.
enum class Read { Text, Missing, Failed };
struct FileText {
    Read read;
    std::string text;
    int error {0};
};

FileText read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Taken at once, before another call can overwrite errno.
        const int err = errno;
        return {err == ENOENT ? Read::Missing : Read::Failed, {}, err};
    }
    std::ostringstream s;
    // An empty file sets the fail bit on `s`, which is not tested, so it comes back as Text with
    // an empty string.
    s << in.rdbuf();
    if (in.bad())
        return {Read::Failed, {}, EIO};
    return {Read::Text, std::move(s).str()};
}

// Reads just the part of YAML it needs: indented "name: value" lines below a top-level "refs:".
// The first usable value wins. A file that is missing, unreadable or not UTF-8 gives no key, and
// dsh_key moves on to its next source.
std::optional<std::string> credentials_key(const fs::path& home)
{
    const auto file = read_text(home / ".credentials.yaml");
    if (file.read != Read::Text || !base::is_utf8(file.text))
        return std::nullopt;
    bool refs = false;
    for (auto line : lines_of(file.text)) {
        if (line.empty()) {
            refs = false;
            continue;
        }
        // An unindented line either opens the section or closes it, so a key of the same name
        // under another heading is ignored. A completely empty line closes it too.
        if (line.front() != ' ' && line.front() != '\t') {
            refs = base::trim_end(line) == "refs:";
            continue;
        }
        // Split at the first colon, so a value may contain more: `DEEPSEEK_API_KEY: "a:b"` gives
        // a:b.
        const auto colon = line.find(':');
        if (!refs || colon == std::string_view::npos)
            continue;
        const auto name = trim_value(line.substr(0, colon));
        const auto value = trim_value(line.substr(colon + 1));
        if (name == kKeyName && usable(value))
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> home_of(const EnvLookup& env)
{
    if (auto h = env("USERPROFILE"))
        return h;
    return env("HOME");
}

// Bytes that are not UTF-8 are replaced instead of making dump() throw. The quoted, escaped result
// also serves as a JavaScript string literal in balance_script.
std::string json_string(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

std::string_view name(KeyCheck check)
{
    switch (check) {
    case KeyCheck::Ok:
        return "ok";
    case KeyCheck::KeyInvalid:
        return "key-invalid";
    case KeyCheck::NoBalance:
        return "noBalance";
    case KeyCheck::Unchecked:
        break;
    }
    return "unchecked";
}

// Works on code points, so white space inside the key goes too: "sk-ab c\n" becomes "sk-abc".
// Invalid bytes become U+FFFD, which stays in the result, and agent_deepseek_key then refuses it.
std::string clean_key(std::string_view pasted)
{
    std::string out;
    for (char32_t c : base::to_u32(base::lossy_utf8(pasted))) {
        if (base::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            continue;
        base::append_utf8(c, out);
    }
    return out;
}

std::optional<fs::path> dsh_home(const EnvLookup& env)
{
    if (auto h = env("DSH_HOME"))
        return fs::path(*h);
    if (auto h = home_of(env))
        return fs::path(*h) / ".dsh";
    return std::nullopt;
}

std::optional<std::string> dsh_key(const EnvLookup& env)
{
    const auto home = dsh_home(env);
    if (home)
        if (auto key = credentials_key(*home))
            return key;
    // An unusable value, such as "null" or a pair of quotes with nothing between, falls through to
    // `.env`. This source works without a home folder.
    if (auto value = env("DEEPSEEK_API_KEY"); value && usable(trim_value(*value)))
        return std::string(base::trim(*value));
    if (!home)
        return std::nullopt;
    const auto file = read_text(*home / ".env");
    if (file.read != Read::Text)
        return std::nullopt;
    // Invalid bytes elsewhere in `.env` do not hide the key, unlike in the credentials file.
    // `text` has to stay alive while the line views are used.
    const auto text = base::lossy_utf8(file.text);
    for (auto line : lines_of(text))
        if (auto value = key_line_value(line))
            if (auto v = trim_value(*value); usable(v))
                return std::string(v);
    return std::nullopt;
}

std::string with_env_key(std::string_view old_text, const std::optional<std::string>& key)
{
    // One "\r\n" anywhere selects that ending for every line written, including a last line that
    // had none.
    const std::string_view ending = old_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    bool placed = false;
    for (auto line : lines_of(old_text)) {
        if (!key_line_value(line)) {
            lines.emplace_back(line);
            continue;
        }
        if (key && !placed)
            lines.push_back(std::string(kKeyName) + "=" + *key);
        // Later key lines are dropped, so duplicates collapse into one.
        // "A=1\nDEEPSEEK_API_KEY=x\nB=2" with key k becomes "A=1\nDEEPSEEK_API_KEY=k\nB=2\n".
        placed = true;
    }
    if (key && !placed)
        lines.push_back(std::string(kKeyName) + "=" + *key);
    std::string out;
    for (const auto& line : lines)
        out.append(line).append(ending);
    return out;
}

std::expected<void, std::string> write_dsh_env_key(const EnvLookup& env, const std::optional<std::string>& key)
{
    const auto home = dsh_home(env);
    if (!home)
        return std::unexpected(std::string("no home folder"));
    const auto file = read_text(*home / ".env");
    // Stopping here keeps an existing but unreadable file from being replaced by one that holds
    // just the key. A missing file passes on as empty text.
    if (file.read == Read::Failed)
        return std::unexpected(base::IoError::os(file.error).display());
    // A lossy conversion would change the user's other lines when the file is written back, so
    // such a file is refused.
    if (!base::is_utf8(file.text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    std::error_code ec;
    if (!fs::is_directory(*home, ec)) {
        fs::create_directories(*home, ec);
        if (ec)
            return std::unexpected(base::IoError::from(ec).display());
        // Narrows a folder made here, whose mode came from the umask. An existing folder keeps its
        // mode.
        if (::chmod(home->c_str(), 0700) != 0)
            return std::unexpected(base::IoError::os(errno).display());
    }
    auto written = atomic::write_with(*home / ".env", with_env_key(file.text, key), atomic::WriteMode::Private);
    if (!written)
        return std::unexpected(written.error().display());
    return {};
}

std::string balance_endpoint(const EnvLookup& env)
{
    std::string base = VARZO_DEEPSEEK_API;
    if (auto test = env("VARZO_DEEPSEEK_API")) {
        constexpr std::string_view kLoopback = "http://127.0.0.1:";
        const std::string_view port = std::string_view(*test).substr(std::min(test->size(), kLoopback.size()));
        if (test->starts_with(kLoopback) && !port.empty() && port.size() <= 5 &&
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            base = *test;
    }
    return base + "/user/balance";
}

// A body that is not JSON leaves `a` as "-", while JSON without the field prints "undefined". The
// abort after 8 seconds and network failures both end in the catch, which prints "error -".
std::string balance_script(std::string_view endpoint)
{
    return "fetch(" + json_string(endpoint) +
        ",{headers:{Authorization:'Bearer '+process.env.VARZO_DSH_KEY,Accept:'application/json'},"
        "signal:AbortSignal.timeout(8000)}).then(async r=>{const t=await r.text();let a='-';"
        "try{a=String(JSON.parse(t).is_available)}catch(e){}console.log(r.status+' '+a)})"
        ".catch(()=>console.log('error -'))";
}

// Just 401 and 403 condemn the key. 402 means no balance whatever the second word is. Other
// output, such as "429 -", "200 undefined", "error -" or nothing, proves nothing about the key and
// stays Unchecked.
KeyCheck outcome_of(std::string_view output)
{
    std::istringstream words {std::string(output)};
    std::string first, second;
    words >> first >> second;
    if (first == "401" || first == "403")
        return KeyCheck::KeyInvalid;
    if (first == "200" && second == "true")
        return KeyCheck::Ok;
    if ((first == "200" && second == "false") || first == "402")
        return KeyCheck::NoBalance;
    return KeyCheck::Unchecked;
}

KeyCheck checked_deepseek_key(const Host& host, const fs::path& node, std::string_view key)
{
    const auto hash = key_hash(key);
    {
        // The lock is dropped before the script runs, so a slow request does not hold up other
        // lookups. Two calls with the same new key may therefore both ask.
        std::lock_guard lock(key_checks_mutex);
        if (key_checks)
            if (auto it = key_checks->find(hash); it != key_checks->end())
                return it->second;
    }
    auto command = host.command(node, false);
    command.args = {"-e", balance_script(balance_endpoint(host.env))};
    command.env["VARZO_DSH_KEY"] = std::string(key);
    const auto result = os::run_status(std::move(command));
    if (!result)
        return KeyCheck::Unchecked;
    const auto outcome = outcome_of(result->second);
    // A missing balance or a failed request can change while the key stays the same, so those
    // outcomes are asked for again next time.
    if (outcome == KeyCheck::Ok || outcome == KeyCheck::KeyInvalid) {
        std::lock_guard lock(key_checks_mutex);
        if (!key_checks)
            key_checks.emplace();
        (*key_checks)[hash] = outcome;
    }
    return outcome;
}

std::expected<std::string, std::string> agent_deepseek_key(const Host& host, std::string_view pasted)
{
    const auto key = clean_key(pasted);
    if (key.empty() || key.size() > kMaxKeyBytes)
        return std::unexpected(std::string("key-invalid"));
    // These characters need no quoting or escaping in `.env`, where with_env_key writes the key as
    // it is.
    if (!std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.';
        }))
        return std::unexpected(std::string("key-invalid"));
    const auto node = find_node(host, true);
    // Without node the key goes unchecked but is still saved. Of the outcomes, KeyInvalid alone
    // prevents the write.
    const auto outcome = node ? checked_deepseek_key(host, *node, key) : KeyCheck::Unchecked;
    if (outcome == KeyCheck::KeyInvalid)
        return std::unexpected(std::string("key-invalid"));
    if (auto written = write_dsh_env_key(host.env, key); !written)
        return std::unexpected(written.error());
    return std::string(name(outcome));
}

std::expected<bool, std::string> agent_opencode_key(const Host& host, std::string_view pasted)
{
    const auto key = clean_key(pasted);
    if (key.empty() || key.size() > kMaxKeyBytes)
        return std::unexpected(std::string("bad key"));
    auto server = opencode_serve(host, std::nullopt, false);
    if (!server)
        return std::unexpected(server.error());
    const auto port = server->port();
    // A reference into `server`, which has to stay in scope until the last request is answered.
    const auto& password = server->password();
    if (server->generation() == ApiGeneration::Newer) {
        // Waits for the integration route to answer: at most 50 pauses of 200 ms, 10 seconds, plus
        // the time of the requests. The key is posted even if it never became ready, and that
        // answer decides.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const auto ready = opencode_request(port, password, "GET", "/api/integration/opencode", "");
            if (ready && ready->status == 200)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // clean_key returns valid UTF-8, so dump() does not throw on the key, and quotes in it are
        // escaped.
        const auto body = nlohmann::json {{"key", key}}.dump();
        const auto answer = opencode_request(port, password, "POST", "/api/integration/opencode/connect/key", body);
        return answer && (answer->status == 200 || answer->status == 204);
    }
    const auto body = nlohmann::json {{"key", key}, {"type", "api"}}.dump();
    const auto answer = opencode_request(port, password, "PUT", "/auth/opencode", body);
    // This route has to answer with the body "true" as well as status 200; the newer one is judged
    // by its status alone.
    return answer && answer->status == 200 && base::trim(answer->body) == "true";
}

}
