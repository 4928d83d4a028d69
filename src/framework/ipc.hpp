#pragma once
// IPC between a page and the native side.
//
// A page call is a same-origin POST to <scheme>://localhost/__ipc/<command>. The scheme handler
// turns it into an `IpcRequest` and a `Responder`; whoever handles the call settles the
// responder exactly once, from any thread. Settling is delivered to the page on the UI thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::framework {

using Bytes = std::vector<std::uint8_t>;
// JSON answers keep their keys in insertion order: records are serialized in declaration order.
using Json = nlohmann::ordered_json;

struct IpcRequest {
    std::string command; // percent-decoded name after /__ipc/, e.g. "vault_status", "plugin:fs|exists"
    std::string webview_label; // label of the calling web view ("main", "win-3", "web-7")
    std::string origin; // the request's Origin header, "" when absent
    bool main_frame {true}; // false for sub-frames and sandboxed frames
    std::string content_type; // "application/json" or "application/octet-stream"
    Bytes body; // raw request body
    std::map<std::string, std::string> headers; // lower-cased names; the "x-" headers of raw calls
    // The JSON arguments already taken apart (the message channel carries a long text member
    // beside the others' JSON); body is empty then.
    std::optional<Json> arguments;

    [[nodiscard]] bool is_raw() const { return content_type.starts_with("application/octet-stream"); }
    // Parses the body as JSON (nesting bounded), or copies `arguments`; an empty body is an empty object.
    // Error: the reader's message.
    [[nodiscard]] std::expected<nlohmann::json, std::string> json_body() const;
};

// An answer already written as JSON text (large row sets), sent as it is.
struct JsonText {
    std::string text;
};

// An answer that is a list of texts: the page gets an array of strings. Over the message channel
// each text is carried as a string of its own, never written as JSON, so the page reads long
// texts without parsing them; on the app scheme the list is JSON text like any answer.
struct TextList {
    std::vector<std::string> texts;
    // The writer vouches that every text is well-formed UTF-8, so it is not checked again.
    bool well_formed {false};
};

// A JSON answer or raw bytes (an ArrayBuffer in the page).
using Reply = std::variant<Json, Bytes, JsonText, TextList>;

// The JSON of a reply (JSON text parsed, a text list as an array of strings); null for bytes.
[[nodiscard]] Json json_of(const Reply& reply);

// The outcome of a call: a reply, or an error text that rejects the page's promise.
struct IpcOutcome {
    bool ok {true};
    Reply reply;
    std::string error;
};

// Move-only, settle-once. Dropping an unsettled responder rejects the call.
// Thread-safe: may be settled from any thread.
class Responder {
public:
    using Settle = std::function<void(IpcOutcome&&)>;

    Responder() = default;
    explicit Responder(Settle settle);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(Reply reply);
    void reject(std::string error);
    [[nodiscard]] bool settled() const { return !m_settle; }

private:
    void settle(IpcOutcome&& outcome);
    std::unique_ptr<Settle> m_settle;
};

// Error texts longer than this many characters are cut (marked with "…").
inline constexpr std::size_t kErrorTextLimit = 16 * 1024;

// Text used when a responder is dropped without an answer.
inline constexpr const char* kDroppedResponse = "the command ended without an answer";

// The application's handler of every call that is not a plug-in command.
// Runs on the UI thread; may move the responder to another thread.
using IpcHandler = std::function<void(IpcRequest&&, Responder&&)>;

}
