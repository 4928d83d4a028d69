#pragma once
// Test doubles shared by the agent, MCP and os tests: a recording event sink, temporary
// folders, executable scripts, and a scoped environment variable.

#include "desktop/agent/event_sink.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace varzo_test {

namespace fs = std::filesystem;

struct Emitted {
    std::string label; // "*" for emit_to_app_pages
    std::string event;
    nlohmann::ordered_json payload;
};

class RecordingSink : public app_lib::desktop::agent::EventSink {
public:
    void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override
    {
        push({std::string(label), std::string(event), payload});
    }
    void emit_to_app_pages(std::string_view event, const nlohmann::ordered_json& payload) override
    {
        push({"*", std::string(event), payload});
    }
    // Waits until `count` events named `event` were emitted (at most `limit`); answers all of them.
    std::vector<Emitted> wait_for(
        std::string_view event, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, limit, [&] { return matching(event).size() >= count; });
        return matching(event);
    }
    std::vector<Emitted> all()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::vector<Emitted> matching(std::string_view event)
    {
        std::vector<Emitted> out;
        for (const auto& e : m_events)
            if (e.event == event)
                out.push_back(e);
        return out;
    }
    void push(Emitted e)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(e));
        }
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Emitted> m_events;
};

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "varzo-test-XXXXXX").native();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        m_path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    [[nodiscard]] const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& rel) const { return m_path / rel; }

private:
    fs::path m_path;
};

inline void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline fs::path write_script(const fs::path& p, const std::string& body)
{
    write_file(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Alive and not a zombie (a killed grandchild waits for its new parent to reap it).
inline bool process_alive(int pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    // A process reaped while its stat is read fails the read (ESRCH), which the stream throws.
    std::string text;
    try {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        text.assign(std::istreambuf_iterator<char>(stat), {});
    } catch (const std::exception&) {
        return ::kill(pid, 0) == 0;
    }
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

}

namespace varzo_test {

// The texts of a file whose entries end in NUL (argv and `env -0` dumps).
inline std::vector<std::string> read_nul_list(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\0', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

inline std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A fake agent executable: answers "--version" with `version`; otherwise dumps its arguments
// (argv), environment (env), working folder (cwd) and first input line (stdin) into `dump`,
// then prints "done".
inline fs::path write_dump_agent(const fs::path& path, const fs::path& dump, const std::string& version = "1.0.0")
{
    fs::create_directories(dump);
    const auto d = dump.native();
    return write_script(path,
        "if [ \"$1\" = --version ]; then echo '" + version +
            "'; exit 0; fi\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
            d +
            "/argv'\n"
            "env -0 > '" +
            d +
            "/env'\n"
            "pwd > '" +
            d +
            "/cwd'\n"
            "IFS= read -r line; printf '%s' \"$line\" > '" +
            d +
            "/stdin'\n"
            "echo done\n");
}

}

namespace varzo_test {

// The machine's own node (the first on this process's PATH), so that a fake node in a test's
// bin folder cannot stand in for it.
inline fs::path machine_node()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / "node";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return "/usr/bin/node";
}

// bin/opencode: the fake local agent server of tests/fixtures/agents/opencode.mjs, with `vars`
// (FAKE_API, FAKE_VERSION, ...) and FAKE_STATE = `state`.
inline fs::path write_fake_opencode(
    const fs::path& bin, const fs::path& state, const std::vector<std::pair<std::string, std::string>>& vars)
{
    fs::create_directories(state);
    std::string body = "export FAKE_STATE='" + state.native() + "'\n";
    for (const auto& [k, v] : vars)
        body += "export " + k + "='" + v + "'\n";
    body += "exec '" + machine_node().native() + "' '" +
        (fs::path(VARZO_SOURCE_DIR) / "tests/fixtures/agents/opencode.mjs").native() + "' \"$@\"\n";
    return write_script(bin / "opencode", body);
}

// The requests the fake logged, one JSON text per line.
inline std::vector<std::string> logged_requests(const fs::path& state)
{
    std::vector<std::string> out;
    std::ifstream in(state / "requests.log");
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}
