/*
 * Runs agent processes and relays their pipes: input lines pass through a queue to a writer
 * thread, standard output comes back as "agent-line" events, and the end of standard error arrives
 * with a final "agent-exit". A detached reader thread per run owns the ending: it drains the
 * output, joins the standard-error thread, reaps the child, removes the run and then emits the
 * exit event. Stopping a run therefore only kills its process tree and leaves the rest to that
 * thread. Runs, chat claims and the sign-in each have their own mutex, and no method here holds
 * two of these at once.
 */
#include "desktop/agent/runs.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"

#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace app_lib::desktop::agent {

using nlohmann::ordered_json;

// Held by shared_ptr by both the StdinSender and its detached writer thread, so it outlives
// whichever ends first. The mutex guards the queue and both flags; the condition variable wakes
// the writer for a new block or for closing.
struct ChannelState {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> blocks;
    bool closed {false}; // every sending end released
    bool writer_gone {false}; // the writer ended (write error)
};

// Closing does not discard queued blocks: the writer sends what is left and then closes the
// descriptor, which is how the child sees the end of its input.
StdinSender::~StdinSender()
{
    {
        std::lock_guard lock(m_state->m);
        m_state->closed = true;
    }
    m_state->cv.notify_all();
}

// True means queued, not delivered: a block accepted just before a write error is dropped. After
// that error, sends answer false.
bool StdinSender::send(std::string bytes)
{
    {
        std::lock_guard lock(m_state->m);
        if (m_state->writer_gone)
            return false;
        m_state->blocks.push_back(std::move(bytes));
    }
    m_state->cv.notify_all();
    return true;
}

std::expected<std::shared_ptr<StdinSender>, std::string> stdin_writer(base::UniqueFd child_stdin)
{
    auto state = std::make_shared<ChannelState>();
    try {
        std::thread([state, fd = std::move(child_stdin)]() mutable {
            // A write to a child that is gone must answer EPIPE, not end the program: SIGPIPE is
            // ignored by the app, and blocked on this thread in any case.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            for (;;) {
                std::string block;
                {
                    std::unique_lock lock(state->m);
                    state->cv.wait(lock, [&] { return !state->blocks.empty() || state->closed; });
                    // The wait also ends on closing, so an empty queue here means closed. Testing
                    // the queue rather than the flag lets blocks queued before the close still go
                    // out.
                    if (state->blocks.empty())
                        break; // closed and drained
                    block = std::move(state->blocks.front());
                    state->blocks.pop_front();
                }
                // Written with the lock released, so a child that does not read its input stalls
                // only this thread and never a caller of send().
                if (!os::write_all(fd.get(), block))
                    break;
            }
            {
                // The flag is set under the same lock that send() takes, so no block can be queued
                // after the clear and wait for a writer that has ended.
                std::lock_guard lock(state->m);
                state->writer_gone = true;
                state->blocks.clear();
            }
            fd.reset();
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return std::make_shared<StdinSender>(state);
}

void end_tree(const std::shared_ptr<os::Child>& child)
{
    if (child)
        child->kill_tree();
}

void kill_tree_later(std::shared_ptr<os::Child> child)
{
    try {
        // The lambda copies the pointer instead of moving it, so the handler below still has a
        // child to end when no thread can be started.
        std::thread([child] { end_tree(child); }).detach();
    } catch (const std::system_error&) {
        end_tree(child);
    }
}

namespace {

struct ErrorTail {
    std::mutex m;
    std::string bytes;
};

// Reads until the pipe closes, even once the tail is full, because a child whose standard error is
// not drained would block on a full pipe.
void read_error_tail(base::UniqueFd err, const std::shared_ptr<ErrorTail>& tail)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(err.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard lock(tail->m);
        tail->bytes.append(buf, static_cast<std::size_t>(n));
        // Drops the oldest bytes: at 100 over the limit, the first 100 go. The cut may split a
        // UTF-8 character, which is why the reader thread converts the tail with lossy_utf8.
        if (tail->bytes.size() > kStderrTailBytes)
            tail->bytes.erase(0, tail->bytes.size() - kStderrTailBytes);
    }
}

bool blank(std::string_view line)
{
    return base::trim(line).empty();
}

}

// Returns the run's id once the child is spawned and its three pipe threads are running; later
// problems show only through events. Lines may be emitted before the caller has the id.
std::expected<std::uint64_t, std::string> Agents::start_run(std::shared_ptr<EventSink> sink, const std::string& window,
    os::Command command, const std::filesystem::path& folder, std::optional<OpenCodeFork> fork)
{
    command.cwd = folder.native();
    command.in = command.out = command.err = os::Stdio::Pipe;
    auto spawned = os::spawn(command);
    if (!spawned)
        return std::unexpected(spawned.error());
    auto child = spawned->child;
    // Any failure from here on ends and reaps the child before answering.
    auto fail = [&](std::string text) -> std::expected<std::uint64_t, std::string> {
        child->kill_tree();
        child->wait();
        return std::unexpected(std::move(text));
    };
    if (!spawned->in)
        return fail("no stdin");
    auto sender = stdin_writer(std::move(spawned->in));
    if (!sender)
        return fail(sender.error());
    if (!spawned->out)
        return fail("no stdout");
    if (!spawned->err)
        return fail("no stderr");

    // Registered before the reader thread starts, so even a child that exits at once is found by
    // that thread's remove_run and leaves no stale entry.
    const std::uint64_t id = m_next_id.fetch_add(1);
    const int pid = child->pid();
    {
        std::lock_guard lock(m_runs_mutex);
        m_runs.emplace(id, Run {*sender, window, std::move(fork), child, pid});
    }
    // Leaves the registry as the lasting owner of the sender. Removing the run then releases it
    // and closes the child's input; a copy kept here would hold that input open until this
    // function returns.
    sender->reset();

    auto tail = std::make_shared<ErrorTail>();
    auto tail_thread = std::make_shared<std::thread>();
    try {
        *tail_thread = std::thread(read_error_tail, std::move(spawned->err), tail);
    } catch (const std::system_error& e) {
        remove_run(id);
        return fail(e.what());
    }
    // The reader thread must not keep the registry alive. If it is gone by the end of the run,
    // removal is skipped and the exit event is still emitted.
    std::weak_ptr<Agents> registry = weak_from_this();
    try {
        std::thread([registry, sink, window, out = std::make_shared<base::UniqueFd>(std::move(spawned->out)),
                        tail_thread, child, id, tail] {
            os::LineReader reader(out->get());
            std::string line;
            for (;;) {
                if (reader.next(line) != os::LineReader::Status::Line)
                    break;
                // The line goes into a JSON string, and nlohmann::json by default throws on
                // invalid UTF-8 when it serializes one.
                if (!base::is_utf8(line)) {
                    // The output ends here, so the process tree must end too,
                    // or no "agent-exit" would ever follow.
                    child->kill_tree();
                    break;
                }
                if (blank(line))
                    continue;
                ordered_json event;
                event["run"] = id;
                event["line"] = line;
                sink->emit_to(window, "agent-line", event);
            }
            out->reset();
            // Joined before the tail is copied, so the exit event carries the last error output
            // and not just what had arrived when standard output ended.
            if (tail_thread->joinable())
                tail_thread->join();
            const auto status = child->wait();
            // Removed before "agent-exit" is emitted, so a listener that reacts to the event by
            // asking running() gets false.
            if (auto agents = registry.lock())
                agents->remove_run(id);
            std::string text;
            {
                std::lock_guard lock(tail->m);
                text = base::lossy_utf8(tail->bytes);
            }
            ordered_json event;
            event["run"] = id;
            // An exit with status 1 gives 1; a child ended by a signal, as after a stop, or a
            // failed wait gives null.
            event["code"] = status && status->exited ? ordered_json(static_cast<std::int32_t>(status->code))
                                                     : ordered_json(nullptr);
            event["stderr"] = text;
            sink->emit_to(window, "agent-exit", event);
        }).detach();
    } catch (const std::system_error& e) {
        remove_run(id);
        // The kill must precede the join: the tail thread reads until standard error closes, so
        // joining first would wait on a child that is still running. Leaving it unjoined would end
        // the program when the std::thread is destroyed.
        child->kill_tree();
        tail_thread->join();
        return fail(e.what());
    }
    return id;
}

// An unknown id is ignored, which is normal here: a window's runs may have been taken out of the
// map before their reader threads get this far.
void Agents::remove_run(std::uint64_t run)
{
    std::optional<Run> removed;
    {
        std::lock_guard lock(m_runs_mutex);
        if (auto it = m_runs.find(run); it != m_runs.end()) {
            removed = std::move(it->second);
            m_runs.erase(it);
        }
    }
    // `removed` is destroyed here, outside the lock.
}

bool Agents::write(std::uint64_t run, std::string_view line)
{
    std::shared_ptr<StdinSender> sender;
    {
        std::lock_guard lock(m_runs_mutex);
        auto it = m_runs.find(run);
        if (it == m_runs.end())
            return false;
        // The copy keeps the sender valid after the lock is released, even if the run is removed
        // meanwhile.
        sender = it->second.stdin;
    }
    // Trailing whitespace goes first, so a line given with or without its own line end is sent
    // with exactly one.
    std::string bytes(base::trim_end(line));
    bytes += '\n';
    return sender->send(std::move(bytes));
}

// The run stays registered until its reader thread has seen the output end, so running() may still
// answer true for a while.
void Agents::stop(std::uint64_t run)
{
    std::shared_ptr<os::Child> child;
    {
        std::lock_guard lock(m_runs_mutex);
        auto it = m_runs.find(run);
        if (it == m_runs.end())
            return;
        child = it->second.child;
    }
    kill_tree_later(std::move(child));
}

// Moves the runs out, so the caller can kill them and drop their senders without holding the runs
// mutex.
std::vector<Run> Agents::take_window_runs(const std::string& window)
{
    std::vector<Run> taken;
    std::lock_guard lock(m_runs_mutex);
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (it->second.window == window) {
            taken.push_back(std::move(it->second));
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void Agents::stop_all(const std::string& window)
{
    for (auto& run : take_window_runs(window))
        kill_tree_later(run.child);
}

// Clears the window's traces in all three places: its chat claim, its runs and a sign-in it had
// started. The sign-in is taken only if it belongs to this window; another window's keeps going.
void Agents::window_destroyed(const std::string& window)
{
    {
        std::lock_guard lock(m_chats_mutex);
        std::erase_if(m_chats, [&](const auto& entry) { return entry.second == window; });
    }
    auto taken = take_window_runs(window);
    {
        std::lock_guard lock(m_sign_in_mutex);
        if (m_sign_in && m_sign_in->window == window) {
            taken.push_back(std::move(*m_sign_in));
            m_sign_in.reset();
        }
    }
    for (auto& run : taken)
        kill_tree_later(run.child);
}

// Unlike the other stops, this one waits: the kills run in parallel and are joined, so each tree
// has been dealt with on return, even if the process exits right afterwards.
void Agents::kill_all()
{
    std::vector<Run> taken;
    {
        std::lock_guard lock(m_runs_mutex);
        for (auto& [id, run] : m_runs)
            taken.push_back(std::move(run));
        m_runs.clear();
    }
    if (auto sign_in = take_sign_in())
        taken.push_back(std::move(*sign_in));
    std::vector<std::thread> kills;
    for (auto& run : taken) {
        try {
            kills.emplace_back([child = run.child] { end_tree(child); });
        } catch (const std::system_error&) {
            end_tree(run.child);
        }
    }
    for (auto& t : kills)
        t.join();
}

// A window holds at most one chat, so its earlier claim is dropped whatever the outcome. If A
// holds c1 and B holds c2, A claiming c2 gets B back and is left with no chat. Without a chat, the
// call just releases the claim.
std::optional<std::string> Agents::claim_chat(const std::string& window, const std::optional<std::string>& chat)
{
    std::lock_guard lock(m_chats_mutex);
    std::optional<std::string> holder;
    if (chat) {
        if (auto it = m_chats.find(*chat); it != m_chats.end() && it->second != window)
            holder = it->second;
    }
    std::erase_if(m_chats, [&](const auto& entry) { return entry.second == window; });
    if (!holder && chat)
        m_chats[*chat] = window;
    return holder;
}

std::optional<std::string> Agents::chat_holder(const std::string& window, const std::string& chat)
{
    std::lock_guard lock(m_chats_mutex);
    if (auto it = m_chats.find(chat); it != m_chats.end() && it->second != window)
        return it->second;
    return std::nullopt;
}

std::optional<std::string> Agents::chat_of(const std::string& window)
{
    std::lock_guard lock(m_chats_mutex);
    for (const auto& [chat, holder] : m_chats)
        if (holder == window)
            return chat;
    return std::nullopt;
}

bool Agents::running(std::uint64_t run)
{
    std::lock_guard lock(m_runs_mutex);
    return m_runs.contains(run);
}

// Two kinds of nothing: the error means no such run in this window, while an empty optional means
// the run exists but was started without a fork.
std::expected<std::optional<OpenCodeFork>, std::string> Agents::fork_of(std::uint64_t run, const std::string& window)
{
    std::lock_guard lock(m_runs_mutex);
    auto it = m_runs.find(run);
    if (it == m_runs.end() || it->second.window != window)
        return std::unexpected(std::string("not running"));
    return it->second.fork;
}

void Agents::set_sign_in(std::optional<Run> run)
{
    // Declared before the lock so that it is destroyed after it: the replaced run, and possibly
    // its sender, is released with the mutex already free.
    std::optional<Run> old;
    std::lock_guard lock(m_sign_in_mutex);
    old = std::exchange(m_sign_in, std::move(run));
}

// Hands over ownership and leaves the slot empty, so of two concurrent callers only one gets the
// run.
std::optional<Run> Agents::take_sign_in()
{
    std::lock_guard lock(m_sign_in_mutex);
    return std::exchange(m_sign_in, std::nullopt);
}

bool Agents::has_sign_in()
{
    std::lock_guard lock(m_sign_in_mutex);
    return m_sign_in.has_value();
}

// A null registry is accepted and means there is nothing to end, as in kill_all_runs.
void on_window_destroyed(Agents* agents, const std::string& window)
{
    if (agents)
        agents->window_destroyed(window);
}

void kill_all_runs(Agents* agents)
{
    if (agents)
        agents->kill_all();
}

}
