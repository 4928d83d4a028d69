#pragma once
// Answers for media fetches of the "workspace-media" scheme (and the relay's media path):
// media types by extension, byte ranges capped at 4 MiB per answer, and the answer's headers
// in their fixed order. `respond` runs on a blocking-pool thread; the rest is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/unique_fd.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"

namespace app_lib::desktop::media {

inline constexpr std::uint64_t kAnswerCap = 4'194'304;

struct Answer {
    int status {200};
    std::vector<std::pair<std::string, std::string>> headers;
    framework::Bytes body;
    // With `Request::streams`, for a GET of a 200 or 206: the open file, unread, whose
    // Content-Length bytes from `file_first` on the caller sends in place of `body`.
    base::UniqueFd file;
    std::uint64_t file_first {0};
};

struct Request {
    std::string label; // the requesting web view
    std::string method;
    std::string path; // the address's path: "/" + the percent-encoded target
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    // The caller streams the file itself (the loopback relay), so nothing needs the 4 MiB cap:
    // a GET without a byte range is answered 200 with the whole file, and a range with all of
    // it, however long. WebKit's media player needs both: it takes the length of its first
    // answer, asked without a Range, for the length of the media, and it does not ask again
    // when a range comes back shorter than asked. Otherwise (the scheme, which answers from
    // one buffer) every answer carries at most 4 MiB.
    bool streams {false};
};

[[nodiscard]] std::optional<std::string> media_type(std::string_view target);
// Strict percent-decoding: a bad escape or a result that is not UTF-8 gives none.
[[nodiscard]] std::optional<std::string> decode_path(std::string_view text);

struct Whole { };
struct Part {
    std::uint64_t first {0};
    std::uint64_t last {0};
    friend bool operator==(const Part&, const Part&) = default;
};
struct Unsatisfiable { };
using Within = std::variant<Whole, Part, Unsatisfiable>;
[[nodiscard]] Within answer_within(std::optional<std::string_view> range, std::uint64_t length, std::uint64_t cap);

// That status, no headers, no body.
[[nodiscard]] Answer status(int code);

// The answer for one request; `states` supplies `VaultState` and `Opened`.
[[nodiscard]] Answer respond(const framework::StateRegistry& states, const Request& request);

// The scheme entry: hands each request to the blocking pool and answers from there.
[[nodiscard]] framework::SchemeHandler scheme_handler(
    const framework::StateRegistry& states, framework::Runtime& runtime);

}
