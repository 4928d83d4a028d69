/*
 * Answers GET and HEAD requests for audio and video files, with support for byte ranges. respond
 * checks the label, method, path and type in turn, finds and opens the file, and has answer_within
 * turn the Range header and the length into Whole, Part or Unsatisfiable; status and headers
 * follow from that. A streaming GET receives the open file, another GET the bytes in memory, at
 * most kAnswerCap of them. scheme_handler runs this on a blocking worker, since it waits for the
 * disk.
 */
#include "desktop/media/media.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/os/process.hpp"
#include "desktop/vault/vault.hpp"
#include "desktop/workspace/workspace.hpp"

namespace app_lib::desktop::media {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Decimal with an optional leading "+".
std::optional<std::uint64_t> number(std::string_view s)
{
    // from_chars does not accept a plus sign, so one is removed by hand; "++5" still fails the
    // digit check below.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // Only digits are left here, so the failure this catches is overflow: 18446744073709551616
    // gives none.
    if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// False for control characters other than tab and for bytes outside ASCII. respond then goes on as
// if the request had no Range header.
bool visible(std::string_view value)
{
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 32 && u <= 126);
    });
}

// The ranges of a Range value in bytes ("bytes=" and what follows); none for another unit.
std::optional<std::string_view> byte_ranges(std::string_view value)
{
    value = trim(value);
    // The unit is matched in lower case only, so "Bytes=0-1" gives none. A bare "bytes=" gives an
    // empty range, which answer_within finds unsatisfiable.
    if (value.size() < 6 || !value.starts_with("bytes=")) {
        return std::nullopt;
    }
    return value.substr(6);
}

// Only the request's header names are lowered, so `name` must be passed in lower case. The first
// match wins, and the view answered points into the request.
std::optional<std::string_view> header(const Request& request, std::string_view name)
{
    for (const auto& [k, v] : request.headers) {
        if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return std::string_view(v);
        }
    }
    return std::nullopt;
}

}

// The type comes from the name alone, after the last dot: "clip.MP4" gives video/mp4. The table is
// also the list of what may be served, as respond refuses a target without a type.
std::optional<std::string> media_type(std::string_view target)
{
    const auto dot = target.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    std::string ext(target.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"aac", "audio/mp4"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},
        {"opus", "audio/ogg"},
        {"flac", "audio/flac"},
    };
    for (const auto& [e, type] : kTypes) {
        if (ext == e) {
            return std::string(type);
        }
    }
    return std::nullopt;
}

std::optional<std::string> decode_path(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be present, so a text ending in "%4" is refused. "%41" gives 4 * 16 + 1
        // = 65, the letter A.
        if (i + 2 >= text.size() || base::hex_digit(text[i + 1]) < 0 || base::hex_digit(text[i + 2]) < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(base::hex_digit(text[i + 1]) * 16 + base::hex_digit(text[i + 2])));
        i += 2;
    }
    // Checked on the whole result, because the bytes of one character may be spread over several
    // escapes.
    if (!base::is_utf8(out)) {
        return std::nullopt;
    }
    return out;
}

// `cap` must be at least 1, or cap - 1 would wrap. With length 1000 and cap 100, no header gives
// 0-99, "bytes=0-499" also gives 0-99, and "bytes=950-" gives 950-999.
Within answer_within(std::optional<std::string_view> range, std::uint64_t length, std::uint64_t cap)
{
    const auto no_header = [&]() -> Within {
        if (length > cap) {
            return Part {0, cap - 1};
        }
        return Whole {};
    };
    const auto ranges = range ? byte_ranges(*range) : std::nullopt;
    if (!ranges) {
        return no_header();
    }
    // Only the first range of a list is answered: "bytes=0-9,20-29" is treated as 0-9.
    const auto first_range = trim(ranges->substr(0, ranges->find(',')));
    const auto dash = first_range.find('-');
    // An empty file has no byte to offer, and leaving here keeps length - 1 from wrapping below.
    if (dash == std::string_view::npos || length == 0) {
        return Unsatisfiable {};
    }
    const auto start_text = first_range.substr(0, dash);
    const auto end_text = first_range.substr(dash + 1);
    if (start_text.empty()) {
        const auto n = end_text.empty() ? std::optional<std::uint64_t>(0) : number(end_text);
        if (!n || *n == 0) {
            return Unsatisfiable {};
        }
        // A suffix range counts from the end. One longer than the file starts at 0, and one longer
        // than the cap shrinks to the last bytes: "-500" with length 1000 and cap 100 gives
        // 900-999.
        return Part {length - std::min({*n, length, cap}), length - 1};
    }
    const auto s = number(start_text);
    if (!s || *s >= length) {
        return Unsatisfiable {};
    }
    if (end_text.empty()) {
        return Part {*s, std::min(length - 1, *s + cap - 1)};
    }
    const auto e = number(end_text);
    if (!e) {
        return Unsatisfiable {};
    }
    const auto last = std::min(*e, length - 1);
    // Catches a range that ends before it starts, such as "500-400".
    if (last < *s) {
        return Unsatisfiable {};
    }
    return Part {*s, std::min(last, *s + cap - 1)};
}

Answer status(int code)
{
    return Answer {code, {}, {}};
}

Answer respond(const framework::StateRegistry& states, const Request& request)
{
    if (request.label.size() >= 4 && request.label.starts_with("web-")) {
        return status(403);
    }
    if (request.method != "GET" && request.method != "HEAD") {
        return status(405);
    }
    std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
    // All leading slashes go, so "//a.mp4" is looked up as "a.mp4".
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    const auto target = decode_path(path);
    if (!target) {
        return status(400);
    }
    const auto type = media_type(*target);
    if (!type) {
        return status(403);
    }
    const auto vault = states.try_get<vault::VaultState>();
    const auto opened = states.try_get<opened::Opened>();
    if (!vault || !opened) {
        return status(404);
    }
    const auto placed = workspace::place(*vault, opened->locator(), *target);
    if (!placed) {
        return status(404);
    }
    const auto file = workspace::resolve(placed->first, placed->second);
    if (!file) {
        return status(404);
    }
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO.
    base::UniqueFd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        return status(404);
    }
    const auto length = static_cast<std::uint64_t>(st.st_size);
    const auto range = header(request, "range");
    Within within = Whole {};
    // A streaming request needs no cap, so the length itself is passed, raised to 1 for an empty
    // file. If its Range uses another unit, it gets the whole file.
    if (range && visible(*range) && (!request.streams || byte_ranges(*range))) {
        within = answer_within(*range, length, request.streams ? std::max<std::uint64_t>(length, 1) : kAnswerCap);
    } else if (request.method == "HEAD" || request.streams) {
        // A HEAD without a usable Range header reports the full length, even where a GET would get
        // only a first part.
        within = Whole {};
    } else {
        // A file longer than kAnswerCap is answered with 206 and its first bytes although no range
        // was asked for; Content-Range carries the total, so the client can request the rest.
        within = answer_within(std::nullopt, length, kAnswerCap);
    }
    if (std::holds_alternative<Unsatisfiable>(within)) {
        return Answer {416, {{"Content-Range", "bytes */" + std::to_string(length)}}, {}};
    }
    const bool partial = std::holds_alternative<Part>(within);
    const auto first = partial ? std::get<Part>(within).first : 0;
    // `last` is inclusive, hence the + 1: 0-99 is 100 bytes.
    const auto count = partial ? std::get<Part>(within).last - first + 1 : length;
    Answer answer;
    answer.status = partial ? 206 : 200;
    answer.headers = {
        {"Content-Type", *type},
        {"Accept-Ranges", "bytes"},
        {"Content-Length", std::to_string(count)},
        {"X-Content-Type-Options", "nosniff"},
    };
    if (partial) {
        answer.headers.emplace_back("Content-Range",
            "bytes " + std::to_string(first) + "-" + std::to_string(std::get<Part>(within).last) + "/" +
                std::to_string(length));
    }
    if (request.method == "HEAD") {
        return answer;
    }
    if (request.streams) {
        // The descriptor now belongs to the answer. Its reader starts at file_first and finds the
        // number of bytes in Content-Length.
        answer.file = std::move(fd);
        answer.file_first = first;
        return answer;
    }
    answer.body.resize(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < answer.body.size()) {
        const auto n =
            ::pread(fd.get(), answer.body.data() + done, answer.body.size() - done, static_cast<off_t>(first + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the file has shrunk since fstat. The promised Content-Length can no
        // longer be met, so the partly filled answer is dropped.
        if (n <= 0) {
            return status(500);
        }
        done += static_cast<std::size_t>(n);
    }
    return answer;
}

framework::SchemeHandler scheme_handler(const framework::StateRegistry& states, framework::Runtime& runtime)
{
    return [&states, &runtime](framework::SchemeRequest&& request, framework::SchemeRespond respond_to) {
        Request copy {std::move(request.webview_label), std::move(request.method), std::move(request.path),
            std::move(request.headers)};
        // The registry is captured by reference and must outlive every task started here, as the
        // runtime must outlive the handler.
        runtime.spawn_blocking([&states, copy = std::move(copy), respond_to = std::move(respond_to)]() mutable {
            auto answer = respond(states, copy);
            framework::SchemeResponse response;
            response.status = answer.status;
            for (const auto& [name, value] : answer.headers) {
                if (name == "Content-Type") {
                    // Copied out before the headers are moved away below.
                    response.content_type = value;
                }
            }
            // Passed on whole: the framework's own Content-Length gives way to ours (HEAD).
            response.headers = std::move(answer.headers);
            response.body = std::move(answer.body);
            respond_to(std::move(response));
        });
    };
}

}
