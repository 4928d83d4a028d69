#include "desktop/agent/opencode_server.hpp"

#include "base/run_token.hpp"
#include "base/siphash.hpp"
#include "base/text.hpp"
#include "desktop/agent/launch.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app_lib::desktop::agent {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes over the child and the write end of its standard input, which stays open as long as this
// object holds it. The API generation is not known yet; opencode_serve sets it once the server has
// answered.
OpenCodeServer::OpenCodeServer(
    std::shared_ptr<os::Child> child, base::UniqueFd stdin, std::uint16_t port, std::string password)
    : m_child(std::move(child))
    , m_stdin(std::move(stdin))
    , m_port(port)
    , m_password(std::move(password))
{ }

// The kill comes before the wait, since waiting on a server that is still running would block.
// Taking the whole tree also ends processes the server started. The input pipe closes after this
// body, when the members are destroyed.
OpenCodeServer::~OpenCodeServer()
{
    if (!m_child)
        return; // moved from
    m_child->kill_tree();
    m_child->wait();
}

namespace {

// Has to be called right after the failed system call, before another call can change errno.
std::string errno_text()
{
    return os::os_error_text(errno);
}

// Port and address are stored in network byte order, as the socket calls expect. Port 0 is used by
// reserve_port to let the kernel choose.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Connects to 127.0.0.1:port within `limit`; the socket is blocking again afterwards.
std::expected<base::UniqueFd, std::string> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit)
{
    // Non-blocking, so that connect returns at once and poll below can enforce the limit.
    // Close-on-exec keeps the socket out of child processes spawned meanwhile.
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return std::unexpected(errno_text());
    const auto addr = loopback(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // EINPROGRESS means the connection is still being made; another error is final.
        if (errno != EINPROGRESS)
            return std::unexpected(errno_text());
        pollfd p {fd.get(), POLLOUT, 0};
        int n;
        do
            n = ::poll(&p, 1, static_cast<int>(limit.count()));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return std::unexpected(errno_text());
        if (n == 0)
            return std::unexpected(std::string("connection timed out"));
        // poll reports the socket writable for a failed connection too, so SO_ERROR is what tells
        // success (0) from, for example, a refusal.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return std::unexpected(errno_text());
        if (err != 0)
            return std::unexpected(os::os_error_text(err));
    }
    // Back to blocking mode: the send and receive timeouts set by opencode_request apply only to
    // calls that block.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Splits milliseconds into the two fields: 2500 ms becomes 2 s and 500000 µs. A limit of zero
// means no timeout to the socket layer.
void set_timeout(int fd, int option, std::chrono::milliseconds limit)
{
    timeval tv {};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Changes A to Z only, whatever the locale, which is enough to compare HTTP header names without
// regard to case.
std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view ascii_trim(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// A byte that starts a character (not a UTF-8 continuation byte), or the end.
bool char_boundary(std::string_view text, std::size_t at)
{
    // In "é", the bytes C3 A9, index 1 is no boundary because A9 masked with C0 gives 80.
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::optional<std::string> home_of(const EnvLookup& env)
{
    if (auto h = env("USERPROFILE"))
        return h;
    return env("HOME");
}

}

// The connection is closed again on return; the call just tells whether something accepts on that
// port.
std::expected<void, std::string> try_connect(std::uint16_t port, std::chrono::milliseconds limit)
{
    auto fd = connect_loopback(port, limit);
    if (!fd)
        return std::unexpected(fd.error());
    return {};
}

// Builds the value after "Basic " from the fixed user name "opencode" and the password, in the
// padded standard base64 alphabet. sodium's length includes the closing NUL: password "abc" makes
// 12 bytes, 16 characters and a buffer of 17, which the resize cuts back to 16. With the NUL left
// in, it would end up inside the request header.
std::string basic_credentials(std::string_view password)
{
    const std::string plain = "opencode:" + std::string(password);
    std::string out(sodium_base64_encoded_len(plain.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Joins the chunks of a chunked body: "5\r\nhello\r\n0\r\n\r\n" gives "hello". The zero-sized
// chunk ends it and what follows is not read. An error drops everything decoded so far, so a
// caller gets a whole body or none.
std::expected<std::string, std::string> dechunk(std::string_view text)
{
    std::string out;
    for (;;) {
        const auto eol = text.find("\r\n");
        if (eol == std::string_view::npos)
            return std::unexpected(std::string("bad chunk"));
        auto size_text = text.substr(0, eol);
        // Drops a chunk extension: "1a;x=1" leaves "1a", which is 26 in base 16.
        size_text = ascii_trim(size_text.substr(0, size_text.find(';')));
        if (!size_text.empty() && size_text.front() == '+')
            size_text.remove_prefix(1);
        std::uint64_t size = 0;
        if (size_text.empty())
            return std::unexpected(std::string("bad chunk size"));
        const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
        // Requires that every character was a digit, so "5g" is refused; a size beyond 64 bits
        // fails through `ec`.
        if (ec != std::errc() || end != size_text.data() + size_text.size())
            return std::unexpected(std::string("bad chunk size"));
        if (size == 0)
            return out;
        text.remove_prefix(eol + 2);
        if (text.size() < size || !char_boundary(text, static_cast<std::size_t>(size)))
            return std::unexpected(std::string("short chunk"));
        out.append(text.substr(0, static_cast<std::size_t>(size)));
        text.remove_prefix(static_cast<std::size_t>(size));
        if (!text.starts_with("\r\n"))
            return std::unexpected(std::string("bad chunk end"));
        text.remove_prefix(2);
    }
}

namespace {

// The Content-Length of an answer's head, when it has one and is not chunked.
std::optional<std::size_t> content_length(std::string_view head)
{
    std::optional<std::size_t> length;
    while (!head.empty()) {
        const auto nl = head.find('\n');
        auto line = head.substr(0, nl);
        head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
        const auto lower = ascii_lower(base::trim(line));
        // Transfer-Encoding cancels a Content-Length seen before or after it. With none answered,
        // the caller reads until the server closes.
        if (lower.starts_with("transfer-encoding:"))
            return std::nullopt;
        if (lower.starts_with("content-length:")) {
            // 15 is the length of "content-length:".
            const auto value = base::trim(std::string_view(lower).substr(15));
            std::size_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // A malformed length counts as no length, which also falls back to reading until the
            // close.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size())
                return std::nullopt;
            length = n;
        }
    }
    return length;
}

}

// Sends one request and reads one answer on a fresh connection. `read_limit` bounds each single
// receive, not the whole exchange. Method and path go into the request line as given, so they must
// already be in wire form. An HTTP error status is a normal answer here; the error side is for
// transport failures and unreadable answers.
std::expected<HttpAnswer, std::string> opencode_request(std::uint16_t port, std::string_view password,
    std::string_view method, std::string_view path, std::string_view body, std::chrono::milliseconds read_limit)
{
    auto fd = connect_loopback(port, std::chrono::seconds(2));
    if (!fd)
        return std::unexpected(fd.error());
    set_timeout(fd->get(), SO_RCVTIMEO, read_limit);
    set_timeout(fd->get(), SO_SNDTIMEO, std::chrono::seconds(10));

    std::string request = fmt::format("{} {} HTTP/1.1\r\n"
                                      "Host: 127.0.0.1:{}\r\n"
                                      "Authorization: Basic {}\r\n"
                                      "Content-Type: application/json\r\n"
                                      "Content-Length: {}\r\n"
                                      "Connection: close\r\n"
                                      "\r\n",
        method, path, port, basic_credentials(password), body.size());
    request.append(body);
    std::string_view rest = request;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error instead of a
        // signal that would by default end the program. A send may take only part of the text,
        // hence the loop over the rest.
        const ssize_t n = ::send(fd->get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno_text());
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }

    // Read to the end of the answer: its Content-Length when it has one (a server may keep the
    // connection open despite "Connection: close"), else until the server closes.
    std::string received;
    std::optional<std::size_t> answer_end;
    char buf[8192];
    while (!answer_end || received.size() < *answer_end) {
        const ssize_t n = ::recv(fd->get(), buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An expired receive timeout arrives here as well, as an ordinary errno failure.
            return std::unexpected(errno_text());
        }
        if (n == 0)
            break;
        received.append(buf, static_cast<std::size_t>(n));
        // The head may arrive in pieces, so it is looked for again after each receive until the
        // length is known. With the blank line at offset 100 and a length of 20, the answer ends
        // at 100 + 4 + 20 = 124.
        if (!answer_end)
            if (const auto head_end = received.find("\r\n\r\n"); head_end != std::string::npos)
                if (const auto length = content_length(std::string_view(received).substr(0, head_end)))
                    answer_end = head_end + 4 + *length;
    }
    // One receive can bring more than the announced body; the surplus is cut so that it does not
    // end up in the answer.
    if (answer_end && received.size() > *answer_end)
        received.resize(*answer_end);
    // Checked over head and body together, before chunks are decoded, so an answer with binary
    // content is refused as a whole.
    if (!base::is_utf8(received))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));

    const auto split = received.find("\r\n\r\n");
    if (split == std::string::npos)
        return std::unexpected(std::string("bad response"));
    const std::string_view head = std::string_view(received).substr(0, split);
    const std::string_view raw_body = std::string_view(received).substr(split + 4);

    // The status: the second white-space-separated word.
    std::istringstream words {std::string(head)};
    std::string first, second;
    words >> first >> second;
    // "HTTP/1.1 200 OK" gives 200. A word that is not all digits, or a number too big for 16 bits
    // such as 70000, is a bad status.
    std::uint16_t status = 0;
    {
        const auto [end, ec] = std::from_chars(second.data(), second.data() + second.size(), status);
        if (second.empty() || ec != std::errc() || end != second.data() + second.size())
            return std::unexpected(std::string("bad status"));
    }

    std::optional<bool> chunked, json;
    std::string_view lines = head;
    // The first header of each kind decides, and the scan stops once both were seen.
    while (!lines.empty() && !(chunked && json)) {
        const auto nl = lines.find('\n');
        auto line = lines.substr(0, nl);
        lines = nl == std::string_view::npos ? std::string_view() : lines.substr(nl + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto lower = ascii_lower(line);
        if (!chunked && lower.starts_with("transfer-encoding:"))
            chunked = lower.find("chunked") != std::string::npos;
        // A substring match, so that "application/json; charset=utf-8" counts too.
        if (!json && lower.starts_with("content-type:"))
            json = lower.find("application/json") != std::string::npos;
    }

    HttpAnswer answer;
    answer.status = status;
    answer.json = json.value_or(false);
    if (chunked.value_or(false)) {
        auto decoded = dechunk(raw_body);
        if (!decoded)
            return std::unexpected(decoded.error());
        answer.body = std::move(*decoded);
    } else {
        answer.body = std::string(raw_body);
    }
    return answer;
}

// Decides the generation from answers already fetched, without any traffic. A failed first request
// gives none whatever the second says. `auth` is null when the second request has not been made,
// which differs from one that was made and failed.
std::optional<ApiGeneration> api_from(
    const std::expected<HttpAnswer, std::string>& info, const std::expected<HttpAnswer, std::string>* auth)
{
    if (!info)
        return std::nullopt;
    // Status 200 alone does not prove the newer API: the body must also be a JSON object with a
    // text "version".
    if (info->status == 200 && info->json) {
        const auto value = json_of(info->body);
        if (value && value->is_object()) {
            const auto version = value->find("version");
            if (version != value->end() && version->is_string())
                return ApiGeneration::Newer;
        }
    }
    // For the older API any body that parses as JSON is enough.
    if (auth && *auth && (*auth)->status == 200 && (*auth)->json && json_of((*auth)->body))
        return ApiGeneration::Older;
    return std::nullopt;
}

// Asks for the newer API first and makes the second request only when that answer did not settle
// it. A transport failure on the first ends the attempt at once, which keeps polling short while
// the server is not listening yet.
std::optional<ApiGeneration> opencode_api(
    std::uint16_t port, std::string_view password, std::chrono::milliseconds read_limit)
{
    const auto info = opencode_request(port, password, "GET", "/api/info", "", read_limit);
    if (!info)
        return std::nullopt;
    if (auto newer = api_from(info, nullptr))
        return newer;
    const auto auth = opencode_request(port, password, "GET", "/provider/auth", "", read_limit);
    return api_from(info, &auth);
}

// Hashes a 20-byte message twice, with the counter 0 and then 1, each time under a key pair from
// next_thread_key, and joins the results as hexadecimal. The message is the time in nanoseconds as
// 16 little-endian bytes, then the counter as 4.
std::string random_password()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as zero, because a negative value would wrap to a huge
    // unsigned one.
    const auto nanos = now.count() < 0
        ? static_cast<unsigned __int128>(0)
        : static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    std::string out;
    for (std::int32_t number : {0, 1}) {
        const auto [k0, k1] = base::next_thread_key();
        std::array<std::uint8_t, 20> bytes {};
        for (int i = 0; i < 16; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(nanos >> (8 * i));
        const auto n = static_cast<std::uint32_t>(number);
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(16 + i)] = static_cast<std::uint8_t>(n >> (8 * i));
        // Zero padding keeps leading zeros, so each half has its full 16 digits.
        out += fmt::format("{:016x}", base::siphash13_64(k0, k1, bytes));
    }
    return out;
}

// Binds to port 0, which makes the kernel pick a free port, and reads the choice back with
// getsockname. The socket closes on return so that the server can bind the port itself.
std::expected<std::uint16_t, std::string> reserve_port()
{
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::unexpected(errno_text());
    auto addr = loopback(0);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return std::unexpected(errno_text());
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::unexpected(errno_text());
    return ntohs(addr.sin_port);
}

// Answers a server that has already replied to a request, with its generation set. The executable
// is looked up first, so "opencode-not-found" comes before any port or process exists.
std::expected<OpenCodeServer, std::string> opencode_serve(
    const Host& host, const std::optional<fs::path>& folder, bool ignore_config, ServeLimits limits)
{
    const auto opencode = find_opencode(host, true);
    if (!opencode)
        return std::unexpected(std::string("opencode-not-found"));
    const auto port = reserve_port();
    if (!port)
        return std::unexpected(port.error());
    auto password = random_password();

    auto command = host.command(*opencode, true);
    command.args = {"serve", "--hostname", "127.0.0.1", "--port", std::to_string(*port)};
    command.in = os::Stdio::Pipe;
    // Nobody reads the server's output; an unread pipe would fill up and stall it.
    command.out = command.err = os::Stdio::Null;
    // Passed through the environment, so the password does not show up among the process
    // arguments. Both variables take a copy, which is why the original can still be moved into the
    // server object below.
    command.env["OPENCODE_SERVER_PASSWORD"] = password;
    command.env["OPENCODE_PASSWORD"] = password;
    if (folder)
        command.cwd = folder->native();
    if (ignore_config)
        ignore_opencode_folder_config(command);
    auto spawned = os::spawn(command);
    if (!spawned)
        return std::unexpected(spawned.error());
    // From here on the object owns the process, so leaving this function without handing it over
    // ends the child.
    OpenCodeServer server(spawned->child, std::move(spawned->in), *port, std::move(password));

    const auto deadline = Clock::now() + limits.deadline;
    // Polling ends at the number of polls or at the deadline, whichever comes first.
    for (int poll = 0; poll < limits.polls; ++poll) {
        if (auto generation = opencode_api(server.port(), server.password(), limits.poll_read)) {
            server.set_generation(*generation);
            // Moves the server into the result; the emptied local then has no child and its
            // destructor does nothing.
            return server;
        }
        // Gives up now if the pause would reach the deadline: with 150 ms left and an interval of
        // 200 ms, sleeping could not lead to another poll in time.
        if (Clock::now() + limits.interval >= deadline)
            break;
        std::this_thread::sleep_for(limits.interval);
    }
    return std::unexpected(std::string("opencode serve did not start")); // `server` ends here
}

// Takes the first word that reads as a number up to its first dot, after any leading "v":
// "opencode v1.2.3" skips "opencode" and gives 1. Other text around the version therefore does no
// harm unless it holds an earlier number.
std::optional<std::uint32_t> major_of(std::string_view output)
{
    std::istringstream words {std::string(output)};
    std::string word;
    while (words >> word) {
        std::string_view w = word;
        while (!w.empty() && w.front() == 'v')
            w.remove_prefix(1);
        w = w.substr(0, w.find('.'));
        std::uint32_t major = 0;
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), major);
        if (!w.empty() && ec == std::errc() && end == w.data() + w.size())
            return major;
    }
    return std::nullopt;
}

// None covers both a program that could not be run and output without a number.
std::optional<std::uint32_t> opencode_major(const Host& host, const fs::path& opencode, bool wait_long)
{
    auto command = host.command(opencode, wait_long);
    command.args = {"--version"};
    const auto result = os::run_status(std::move(command));
    if (!result)
        return std::nullopt;
    return major_of(result->second);
}

// An empty XDG_DATA_HOME counts as unset and falls through to the home folder. The path is only
// composed; the file need not exist.
std::optional<fs::path> opencode_auth_file(const EnvLookup& env)
{
    if (auto data = env("XDG_DATA_HOME"); data && !data->empty())
        return fs::path(*data) / "opencode/auth.json";
    if (auto home = home_of(env))
        return fs::path(*home) / ".local/share/opencode/auth.json";
    return std::nullopt;
}

// A missing, unreadable or non-object file means no sign-ins, not an error. Only the keys are
// taken out; the values stored under them are not passed on.
std::vector<std::string> opencode_signins(const EnvLookup& env)
{
    const auto file = opencode_auth_file(env);
    if (!file)
        return {};
    const auto value = read_json(*file);
    if (!value || !value->is_object())
        return {};
    std::vector<std::string> ids;
    for (const auto& [key, _] : value->items())
        ids.push_back(key);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Relies on the generation set by opencode_serve. For the older API the file is read, so that
// branch cannot fail and its ids are sorted; the newer API's ids keep the server's order, and a
// failed request is an error instead of an empty list.
std::expected<std::vector<std::string>, std::string> server_signins(const OpenCodeServer& server, const EnvLookup& env)
{
    if (server.generation() == ApiGeneration::Older)
        return opencode_signins(env);
    const auto answer = opencode_request(server.port(), server.password(), "GET", "/api/credential", "");
    if (!answer)
        return std::unexpected(answer.error());
    if (answer->status != 200)
        return std::unexpected(fmt::format("credentials: {}", answer->status));
    const auto value = json_of(answer->body);
    // Points into `value`, which therefore has to stay alive until the loop below is done.
    const nlohmann::json* data = nullptr;
    if (value && value->is_object())
        if (auto it = value->find("data"); it != value->end() && it->is_array())
            data = &*it;
    if (!data)
        return std::unexpected(std::string("credentials: bad answer"));
    std::vector<std::string> ids;
    // An element without a text "id" is skipped, so one odd entry does not lose the others.
    for (const auto& element : *data)
        if (element.is_object())
            if (auto id = element.find("id"); id != element.end() && id->is_string())
                ids.push_back(id->get<std::string>());
    return ids;
}

}
