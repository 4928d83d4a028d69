#pragma once
// One row of the command table: a name, the thread it runs on, and its parameters
// in the order of the handler's declaration: shared states, framework-supplied values and JSON
// arguments. The dispatcher looks the states up and decodes the arguments before the handler
// runs; the first failure is the call's answer and the handler is never called.
//
//   def("rename_note", ui, state<Notes>("notes"), arg<std::string>("path"), arg<std::string>("name"))
//       .to(notes::rename_note)
//
// `.to(fn)` binds a handler: fn takes, in order, T& for state<T>, T for arg<T>, std::optional<T>
// for opt<T>, const CallingWindow& for window() and webview_window(), const IpcRequest& for
// request(), Call& for context(), Responder&& for responder(); it returns
// std::expected<R, std::string>, or R (a handler that cannot fail), or void. R is Reply, Bytes (a
// raw answer), Json or anything convertible to it (std::optional<X> gives null for none).
// A handler that takes responder() answers through it, now or later from any thread, and what it
// returns is not an answer; responder() comes last, so a failure to take another parameter is
// still answered with its own text.
// `.todo()` keeps the row's threading and decoding and answers "notImplemented" (scaffolding
// until its handler is built).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/decode.hpp"
#include "framework/ipc.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"

namespace app_lib::framework {

enum class RunsOn { UiThread, Runtime };
inline constexpr RunsOn ui = RunsOn::UiThread;
inline constexpr RunsOn waits = RunsOn::Runtime;

inline constexpr std::string_view kNotImplemented = "notImplemented";
inline constexpr std::string_view kNotWebviewWindow = "current webview is not a WebviewWindow";

// The window whose page made the call. For app windows the web view and its window share the
// label.
struct CallingWindow {
    std::string label;
    // Handlers that take the label as text bind directly.
    operator const std::string&() const { return label; } // NOLINT(google-explicit-constructor)
};

// Everything a call carries while its states and arguments are taken.
class Call {
public:
    Call(StateRegistry& states, Runtime& runtime, const IpcRequest& request, Responder* responder = nullptr);

    [[nodiscard]] StateRegistry& states() const { return m_states; }
    [[nodiscard]] Runtime& runtime() const { return m_runtime; }
    [[nodiscard]] const IpcRequest& request() const { return m_request; }
    [[nodiscard]] std::string_view command() const { return m_request.command; }
    [[nodiscard]] CallingWindow window() const { return {m_request.webview_label}; }
    // The call's responder while the dispatcher still holds it; none when run without one.
    [[nodiscard]] Responder* responder() const { return m_responder; }

    // The JSON arguments object, parsed once. Error: the parse failure's message.
    [[nodiscard]] std::expected<const Json*, std::string> arguments();

    // The framework's refusal texts.
    [[nodiscard]] std::string state_missing(std::string_view field) const;
    [[nodiscard]] std::string invalid_args(std::string_view key, std::string_view message) const;
    [[nodiscard]] std::string missing_key(std::string_view key) const;
    [[nodiscard]] std::string bytes_payload(std::string_view key) const;

private:
    StateRegistry& m_states;
    Runtime& m_runtime;
    const IpcRequest& m_request;
    Responder* m_responder;
    std::optional<Json> m_args;
};

using Outcome = std::expected<Reply, std::string>;

// ---- parameters -----------------------------------------------------------------------------

namespace param {

template <class T> struct State {
    std::string_view field; // the handler's parameter name, for the refusal text
    using Stored = std::shared_ptr<T>;
    std::expected<Stored, std::string> take(Call& call) const
    {
        auto value = call.states().template try_get<T>();
        if (!value)
            return std::unexpected(call.state_missing(field));
        return value;
    }
    static T& pass(Stored& s) { return *s; }
};

template <class T, bool Optional> struct Arg {
    std::string_view key; // the JSON key: the parameter name in camelCase
    using Value = std::conditional_t<Optional, std::optional<T>, T>;
    using Stored = Value;
    std::expected<Stored, std::string> take(Call& call) const
    {
        if (call.request().is_raw())
            return std::unexpected(call.bytes_payload(key));
        auto args = call.arguments();
        if (!args)
            return std::unexpected(call.invalid_args(key, args.error()));
        const Json& object = **args;
        const Json* value = nullptr;
        if (object.is_object()) {
            auto it = object.find(key);
            if (it != object.end())
                value = &*it;
        }
        if (!value) {
            if constexpr (Optional)
                return Stored {};
            else
                return std::unexpected(call.missing_key(key));
        }
        auto decoded = Decoder<Value>::decode(*value);
        if (!decoded)
            return std::unexpected(call.invalid_args(key, decoded.error()));
        return std::move(*decoded);
    }
    static Value&& pass(Stored& s) { return std::move(s); }
};

struct Window {
    using Stored = CallingWindow;
    std::expected<Stored, std::string> take(Call& call) const { return call.window(); }
    static const CallingWindow& pass(const Stored& s) { return s; }
};

// The calling window as a web-view window: its web view must be the window's own.
struct WebviewWindow {
    using Stored = CallingWindow;
    std::expected<Stored, std::string> take(Call& call) const;
    static const CallingWindow& pass(const Stored& s) { return s; }
};

struct Request {
    using Stored = const IpcRequest*;
    std::expected<Stored, std::string> take(Call& call) const { return &call.request(); }
    static const IpcRequest& pass(Stored s) { return *s; }
};

struct Context {
    using Stored = Call*;
    std::expected<Stored, std::string> take(Call& call) const { return &call; }
    static Call& pass(Stored s) { return *s; }
};

// The handler answers the call itself.
struct Respond {
    using Stored = Responder;
    std::expected<Stored, std::string> take(Call& call) const
    {
        if (!call.responder() || call.responder()->settled())
            return std::unexpected(std::string("the command cannot answer on its own here"));
        return std::move(*call.responder());
    }
    static Responder&& pass(Stored& s) { return std::move(s); }
};

}

template <class T> [[nodiscard]] constexpr param::State<T> state(std::string_view field)
{
    return {field};
}
template <class T> [[nodiscard]] constexpr param::Arg<T, false> arg(std::string_view key)
{
    return {key};
}
template <class T> [[nodiscard]] constexpr param::Arg<T, true> opt(std::string_view key)
{
    return {key};
}
[[nodiscard]] constexpr param::Window window()
{
    return {};
}
[[nodiscard]] constexpr param::WebviewWindow webview_window()
{
    return {};
}
[[nodiscard]] constexpr param::Request request()
{
    return {};
}
[[nodiscard]] constexpr param::Context context()
{
    return {};
}
[[nodiscard]] constexpr param::Respond responder()
{
    return {};
}

// ---- answers --------------------------------------------------------------------------------

namespace binding {

template <class T> struct is_expected : std::false_type { };
template <class T, class E> struct is_expected<std::expected<T, E>> : std::true_type { };

template <class T> struct is_optional : std::false_type { };
template <class T> struct is_optional<std::optional<T>> : std::true_type { };

template <class R> Reply to_reply(R&& value)
{
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, Reply>)
        return std::forward<R>(value);
    else if constexpr (std::is_same_v<V, Bytes>)
        return Reply {std::in_place_type<Bytes>, std::forward<R>(value)};
    else if constexpr (std::is_same_v<V, Json>)
        return Reply {std::in_place_type<Json>, std::forward<R>(value)};
    else if constexpr (std::is_same_v<V, std::nullptr_t>)
        return Reply {std::in_place_type<Json>, nullptr};
    else if constexpr (is_optional<V>::value) {
        if (!value)
            return Reply {std::in_place_type<Json>, nullptr};
        return to_reply(std::move(*value));
    } else
        return Reply {std::in_place_type<Json>, Json(std::forward<R>(value))};
}

template <class F, class... Args> Outcome call_handler(F& f, Args&&... args)
{
    using R = std::invoke_result_t<F&, Args...>;
    if constexpr (std::is_void_v<R>) {
        std::invoke(f, std::forward<Args>(args)...);
        return Reply {std::in_place_type<Json>, nullptr};
    } else if constexpr (is_expected<R>::value) {
        auto result = std::invoke(f, std::forward<Args>(args)...);
        if (!result)
            return std::unexpected(std::string(std::move(result.error())));
        if constexpr (std::is_void_v<typename R::value_type>)
            return Reply {std::in_place_type<Json>, nullptr};
        else
            return to_reply(std::move(*result));
    } else {
        return to_reply(std::invoke(f, std::forward<Args>(args)...));
    }
}

// Takes every parameter in order; stops at the first failure.
template <class... Ps>
std::expected<std::tuple<typename Ps::Stored...>, std::string> take_all(const std::tuple<Ps...>& params, Call& call)
{
    std::tuple<std::optional<typename Ps::Stored>...> slots;
    std::string error;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return ([&] {
            auto one = std::get<I>(params).take(call);
            if (!one) {
                error = std::move(one.error());
                return false;
            }
            std::get<I>(slots).emplace(std::move(*one));
            return true;
        }() &&
            ...);
    }
    (std::index_sequence_for<Ps...> {});
    if (!ok)
        return std::unexpected(std::move(error));
    return std::apply([](auto&... s) { return std::tuple<typename Ps::Stored...> {std::move(*s)...}; }, slots);
}

}

// ---- rows -----------------------------------------------------------------------------------

struct Command {
    std::string name;
    RunsOn runs_on {RunsOn::UiThread};
    bool implemented {false};
    std::function<Outcome(Call&)> invoke; // takes states and arguments, then runs the handler
};

template <class... Ps> struct Definition {
    std::string_view name;
    RunsOn runs_on;
    std::tuple<Ps...> params;

    template <class F> [[nodiscard]] Command to(F handler) const
    {
        return Command {std::string(name), runs_on, true,
            [params = params, handler = std::move(handler)](Call& call) mutable -> Outcome {
                auto taken = binding::take_all(params, call);
                if (!taken)
                    return std::unexpected(std::move(taken.error()));
                return std::apply([&](auto&... s) { return binding::call_handler(handler, Ps::pass(s)...); }, *taken);
            }};
    }

    [[nodiscard]] Command todo() const
    {
        return Command {std::string(name), runs_on, false, [params = params](Call& call) -> Outcome {
                            auto taken = binding::take_all(params, call);
                            if (!taken)
                                return std::unexpected(std::move(taken.error()));
                            return std::unexpected(std::string(kNotImplemented));
                        }};
    }
};

template <class... Ps>
[[nodiscard]] constexpr Definition<Ps...> def(std::string_view name, RunsOn runs_on, Ps... params)
{
    return {name, runs_on, std::tuple<Ps...> {params...}};
}

}
