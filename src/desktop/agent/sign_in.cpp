/*
 * Runs a provider's command-line login as a child process with piped streams and keeps it in the
 * one sign-in slot of the agents registry. agent_login_start empties the slot, spawns the child,
 * stores it and starts three threads: two pass its output through a shared LoginOutput and emit
 * events, the third joins them, reaps the child and reports the result. The child pointer in the
 * slot decides who may clear it and send "done", so a displaced or cancelled sign-in stays quiet
 * when its waiter gets there. Sign-out uses no slot: it runs a command, calls a local server or
 * rewrites a key.
 */
#include "desktop/agent/sign_in.hpp"

#include "base/text.hpp"
#include "desktop/agent/keys.hpp"
#include "desktop/agent/launch.hpp"
#include "desktop/agent/opencode_server.hpp"

#include <cerrno>
#include <thread>

#include <unistd.h>

namespace app_lib::desktop::agent {

using nlohmann::ordered_json;

namespace {

constexpr char kEsc = '\x1b';

// Byte length of the UTF-8 character that starts at `i` (valid text), at least 1.
std::size_t char_length(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0
    // gives 4. A continuation byte would count as 2, so `i` must stand on a character boundary.
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(n, text.size() - i);
}

bool ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

ordered_json login_event(std::string_view kind)
{
    ordered_json event;
    event["kind"] = kind;
    return event;
}

void send_done(Agents& agents, const std::string& window, bool ok)
{
    auto event = login_event("done");
    event["ok"] = ok;
    if (agents.sink())
        agents.sink()->emit_to(window, "agent-login", event);
}

// Compares the child pointer, not the window or the process id: one window can start twice and the
// system can reuse an id, while the waiter's own reference keeps this address unique.
bool same_sign_in(const std::optional<Run>& slot, const std::shared_ptr<os::Child>& child)
{
    return slot && slot->child == child;
}

// Ends a sign-in that leaves the slot for a newer one: its process tree at once, and a
// "done" {ok false} to its window when that is another window than the new one's.
void displace(Agents& agents, Run& earlier, const std::string& window)
{
    end_tree(earlier.child);
    // The event carries no sign-in identity, so a "done" to the same window would look like the
    // end of the sign-in it is just starting.
    if (earlier.window != window)
        send_done(agents, earlier.window, false);
}

// Body of a reader thread, one for standard output and one for standard error. It owns the
// descriptor and runs until the pipe ends.
void read_login_output(base::UniqueFd fd, const std::shared_ptr<LoginOutput>& output,
    const std::shared_ptr<EventSink>& sink, const std::string& window)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that no process holds the write end any more; a read error other than an
        // interruption ends the loop in the same way.
        if (n <= 0)
            break;
        // Held until the events of this read are emitted, so the two readers neither mix their
        // text nor both send the address.
        std::lock_guard lock(output->mutex);
        const auto events = output->add(std::string_view(buf, static_cast<std::size_t>(n)));
        if (!sink)
            continue;
        if (events.url) {
            auto event = login_event("url");
            event["url"] = *events.url;
            sink->emit_to(window, "agent-login", event);
        }
        if (events.code)
            sink->emit_to(window, "agent-login", login_event("code"));
    }
}

// Only these two providers sign in through a process; the others that agent_logout accepts end in
// "bad provider" here.
std::expected<os::Command, std::string> sign_in_command(const Host& host, const std::string& provider)
{
    if (provider == "claude") {
        const auto claude = find_claude(host, true);
        if (!claude)
            return std::unexpected(std::string("claude-not-found"));
        auto command = host.command(*claude, true);
        command.args = {"auth", "login"};
        return command;
    }
    if (provider == "codex")
        return codex_command(host, {"login"}, true);
    return std::unexpected(std::string("bad provider"));
}

// The ids are appended to a request path without escaping, so characters such as '/', '?' and '%'
// are refused.
bool valid_signin_id(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '.';
    });
}

// Lists the stored sign-ins, deletes them one by one and lists again. A failed start or first
// listing is an error; later failures give false.
std::expected<bool, std::string> opencode_logout(const Host& host)
{
    auto server = opencode_serve(host, std::nullopt, false);
    if (!server)
        return std::unexpected(server.error());
    const auto ids = server_signins(*server, host.env);
    if (!ids)
        return std::unexpected(ids.error());
    // Checked for the whole list before the first delete, so one refused id leaves every sign-in
    // in place.
    if (!std::all_of(ids->begin(), ids->end(), valid_signin_id))
        return false;
    for (const auto& id : *ids) {
        // The two server generations differ in path and in their sign of success: a status of 200
        // or 204 for the newer, a status of 200 with the body "true" for the other.
        if (server->generation() == ApiGeneration::Newer) {
            const auto answer =
                opencode_request(server->port(), server->password(), "DELETE", "/api/credential/" + id, "");
            if (!answer || (answer->status != 200 && answer->status != 204))
                return false;
        } else {
            const auto answer = opencode_request(server->port(), server->password(), "DELETE", "/auth/" + id, "");
            if (!answer || answer->status != 200 || base::trim(answer->body) != "true")
                return false;
        }
    }
    // The second listing decides the result: accepted deletes still give false when an entry
    // remains or the listing fails.
    const auto left = server_signins(*server, host.env);
    return left && left->empty();
}

// A command that gave no result counts as false, just like one that reported failure, so callers
// cannot tell the two apart.
bool probe_succeeds(os::Command command)
{
    const auto result = os::run_status(std::move(command));
    return result && result->first;
}

}

std::string strip_escapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != kEsc) {
            out += text[i++];
            continue;
        }
        if (i + 1 >= text.size())
            break; // an ESC that ends the text
        const char kind = text[i + 1];
        if (kind == '[') {
            std::size_t j = i + 2;
            // For ESC "[31mHi" the scan starts at index 2, stops at the 'm' at index 4 and resumes
            // at 5, leaving "Hi". Without a final letter the rest of the text is dropped.
            while (j < text.size() && !ascii_letter(text[j]))
                ++j;
            i = std::min(j + 1, text.size());
        } else if (kind == ']') {
            std::size_t j = i + 2;
            for (;;) {
                if (j >= text.size()) {
                    i = j;
                    break;
                }
                if (text[j] == '\x07') {
                    i = j + 1;
                    break;
                }
                if (text[j] == kEsc) {
                    // The whole character after the ESC goes too, usually the backslash of a
                    // string terminator. Skipping just one byte could leave the tail of a
                    // multi-byte character in the result.
                    i = j + 1 < text.size() ? j + 1 + char_length(text, j + 1) : j + 1;
                    break;
                }
                ++j;
            }
        } else {
            i += 1 + char_length(text, i + 1);
        }
    }
    return out;
}

std::optional<std::string> first_url(std::string_view text)
{
    const auto start = text.find("https://");
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t end = start;
    while (end < text.size()) {
        const auto n = char_length(text, end);
        // Decoded one character at a time, because Unicode white space can take several bytes and
        // a byte test would miss it.
        const auto cps = base::to_u32(text.substr(end, n));
        if (!cps.empty() && base::is_white_space(cps.front()))
            break;
        end += n;
    }
    return std::string(text.substr(start, end - start));
}

std::size_t paste_code_count(std::string_view text)
{
    constexpr std::string_view kPrompt = "Paste code";
    std::size_t count = 0;
    for (auto at = text.find(kPrompt); at != std::string_view::npos; at = text.find(kPrompt, at + kPrompt.size()))
        ++count;
    return count;
}

LoginOutput::Events LoginOutput::add(std::string_view bytes)
{
    // The decoding keeps m_text valid UTF-8, which char_length relies on in the scans below.
    m_text += base::lossy_utf8(bytes);
    if (m_text.size() > kLoginOutputLimit) {
        // With 70,000 bytes the cut starts at 37,232 and moves forward over continuation bytes, so
        // at most 32,768 remain. Keeping half the limit means that a cut is not needed again at
        // the very next read.
        std::size_t from = m_text.size() - kLoginOutputKept;
        while (from < m_text.size() && (static_cast<unsigned char>(m_text[from]) & 0xC0) == 0x80)
            ++from;
        m_text.erase(0, from);
    }
    // The whole kept text is scanned again each time, because an escape sequence or a prompt can
    // be split between two reads.
    const auto stripped = strip_escapes(m_text);
    Events events;
    if (!m_url_sent)
        if (auto url = first_url(stripped)) {
            m_url_sent = true;
            events.url = std::move(url);
        }
    // Rescanning finds old prompts again, so only a count above the highest one seen is news: 1
    // after 0 raises the event, 1 after 1 does not. Two new prompts in one read give a single
    // event.
    if (const auto count = paste_code_count(stripped); count > m_codes) {
        m_codes = count;
        events.code = true;
    }
    return events;
}

void store_sign_in(Agents& agents, Run record)
{
    agents.with_sign_in([&](std::optional<Run>& slot) {
        // Displacing and storing happen under one hold of the slot lock, so no other start can
        // slip in between. The window name is read before `record` is moved from.
        if (slot)
            displace(agents, *slot, record.window);
        slot = std::move(record);
    });
}

std::expected<void, std::string> agent_login_start(
    Agents& agents, const Host& host, const std::string& window, const std::string& provider)
{
    // Resolved before the slot is touched, so an unknown provider or a program that is not found
    // leaves a running sign-in alone.
    auto command = sign_in_command(host, provider);
    if (!command)
        return std::unexpected(command.error());
    command->in = command->out = command->err = os::Stdio::Pipe;

    // The earlier process is ended before the new one starts. The spawn itself stays outside the
    // slot lock, which the UI thread also takes.
    agents.with_sign_in([&](std::optional<Run>& slot) {
        if (slot)
            displace(agents, *slot, window);
        slot.reset();
    });

    auto spawned = os::spawn(*command);
    if (!spawned)
        return std::unexpected(spawned.error());
    auto child = spawned->child;
    auto sender = stdin_writer(std::move(spawned->in));
    // The child is not in the slot yet, so nothing else could end or reap it; both must happen
    // here.
    if (!sender) {
        child->kill_tree();
        child->wait();
        return std::unexpected(sender.error());
    }
    auto output = std::make_shared<LoginOutput>();

    // Stored before the readers start, so that a window answering the first event finds its
    // sign-in, and so that the waiter finds its own record even when the child exits at once.
    store_sign_in(agents, Run {std::move(*sender), window, std::nullopt, child, child->pid()});

    auto sink = agents.sink();
    // The waiter is detached and can outlive the registry; a weak reference lets it notice that
    // without keeping the registry alive.
    std::weak_ptr<Agents> registry = agents.weak_from_this();
    try {
        std::thread out_reader(read_login_output, std::move(spawned->out), output, sink, window);
        std::thread err_reader;
        try {
            err_reader = std::thread(read_login_output, std::move(spawned->err), output, sink, window);
        } catch (const std::system_error&) {
            // The first reader must be joined before the exception leaves this block, since
            // destroying a joinable std::thread terminates the program. Killing the process tree
            // closes its ends of the pipe, which lets that reader finish.
            child->kill_tree();
            out_reader.join();
            throw;
        }
        std::thread([out_reader = std::move(out_reader), err_reader = std::move(err_reader), child, registry,
                        window]() mutable {
            // Joining the readers first puts "done" after all url and code events of this sign-in.
            out_reader.join();
            err_reader.join();
            const auto status = child->wait();
            const bool ok = status && status->success();
            auto agents = registry.lock();
            if (!agents)
                return;
            agents->with_sign_in([&](std::optional<Run>& slot) {
                // Another child or an empty slot means that this sign-in was displaced or
                // cancelled. The child has been reaped by now, but nothing is reported.
                if (!same_sign_in(slot, child))
                    return;
                slot.reset();
                send_done(*agents, window, ok);
            });
        }).detach();
    } catch (const std::system_error& e) {
        // A newer start may have taken the slot meanwhile; its record must stay.
        agents.with_sign_in([&](std::optional<Run>& slot) {
            if (same_sign_in(slot, child))
                slot.reset();
        });
        child->kill_tree();
        child->wait();
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

std::expected<void, std::string> agent_login_code(Agents& agents, const std::string& window, std::string_view code)
{
    std::string cleaned;
    // Drops U+0000 to U+001F and U+007F to U+009F. A line break inside a pasted code would
    // otherwise submit it too early: "ab\ncd" is sent as "abcd" with one newline at the end.
    for (char32_t c : base::to_u32(base::lossy_utf8(code)))
        if (c > 0x1F && (c < 0x7F || c > 0x9F))
            base::append_utf8(c, cleaned);
    // The shared sender is copied out, so the write happens after the slot lock is released and
    // stays valid if the slot is emptied meanwhile.
    auto sender = agents.with_sign_in([&](std::optional<Run>& slot) -> std::shared_ptr<StdinSender> {
        if (!slot || slot->window != window)
            return nullptr;
        return slot->stdin;
    });
    if (!sender || !sender->send(std::string(base::trim(cleaned)) + "\n"))
        return std::unexpected(std::string("not signing in"));
    return {};
}

void agent_login_cancel(Agents& agents, const std::string& window)
{
    auto taken = agents.with_sign_in([&](std::optional<Run>& slot) -> std::optional<Run> {
        if (!slot || slot->window != window)
            return std::nullopt;
        // Emptying the slot here is what keeps the cancel silent: the waiter no longer finds its
        // child and sends no "done". The process is ended outside the lock.
        return std::exchange(slot, std::nullopt);
    });
    if (taken)
        kill_tree_later(taken->child);
}

std::expected<bool, std::string> agent_logout(const Host& host, const std::string& provider)
{
    if (provider == "claude") {
        const auto claude = find_claude(host, true);
        if (!claude)
            return std::unexpected(std::string("claude-not-found"));
        auto command = host.command(*claude, true);
        command.args = {"auth", "logout"};
        return probe_succeeds(std::move(command));
    }
    if (provider == "codex") {
        auto command = codex_command(host, {"logout"}, true);
        if (!command)
            return std::unexpected(command.error());
        return probe_succeeds(std::move(*command));
    }
    if (provider == "opencode")
        return opencode_logout(host);
    if (provider == "deepseek") {
        if (auto written = write_dsh_env_key(host.env, std::nullopt); !written)
            return std::unexpected(written.error());
        // The key is looked up again after the write, so the result is true only when none is
        // found any more.
        return !dsh_key(host.env);
    }
    return std::unexpected(std::string("bad provider"));
}

}
