#pragma once
// Decoding of JSON command arguments, with the reader's messages in the wording the page has
// always seen ("invalid type: string \"true\", expected a boolean").
//
// Decoder<T>::decode(json) answers the value or the message. Supported: std::string, bool,
// std::uint64_t, std::uint32_t, double, std::vector<T>, std::pair<A, B> (a two-element array),
// std::optional<T> (null is none), Json (any value), and any record type T that
// declares `static std::expected<T, std::string> from_ipc(const Json&)`.
// Pure; safe from any thread.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ipc.hpp"

namespace app_lib::framework {

// How the reader names a value it did not expect: `string "x"`, "boolean `true`",
// "integer `5`", "floating point `1.5`", "null", "sequence", "map". A long string is cut
// (`base::clip`).
[[nodiscard]] std::string unexpected_text(const Json& value);
// "invalid type: <unexpected>, expected <what>"
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expected);

template <class T> struct Decoder;

template <> struct Decoder<std::string> {
    static std::expected<std::string, std::string> decode(const Json& v);
};
template <> struct Decoder<bool> {
    static std::expected<bool, std::string> decode(const Json& v);
};
template <> struct Decoder<std::uint64_t> {
    static std::expected<std::uint64_t, std::string> decode(const Json& v);
};
template <> struct Decoder<std::uint32_t> {
    static std::expected<std::uint32_t, std::string> decode(const Json& v);
};
template <> struct Decoder<double> {
    static std::expected<double, std::string> decode(const Json& v);
};
template <> struct Decoder<Json> {
    static std::expected<Json, std::string> decode(const Json& v) { return v; }
};

template <class T> struct Decoder<std::optional<T>> {
    static std::expected<std::optional<T>, std::string> decode(const Json& v)
    {
        if (v.is_null())
            return std::optional<T> {};
        auto inner = Decoder<T>::decode(v);
        if (!inner)
            return std::unexpected(std::move(inner.error()));
        return std::optional<T> {std::move(*inner)};
    }
};

template <class T> struct Decoder<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> decode(const Json& v)
    {
        if (!v.is_array())
            return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto one = Decoder<T>::decode(item);
            if (!one)
                return std::unexpected(std::move(one.error()));
            out.push_back(std::move(*one));
        }
        return out;
    }
};

template <class A, class B> struct Decoder<std::pair<A, B>> {
    static std::expected<std::pair<A, B>, std::string> decode(const Json& v)
    {
        if (!v.is_array())
            return std::unexpected(invalid_type(v, "a tuple of size 2"));
        if (v.size() < 2)
            return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2");
        auto a = Decoder<A>::decode(v[0]);
        if (!a)
            return std::unexpected(std::move(a.error()));
        auto b = Decoder<B>::decode(v[1]);
        if (!b)
            return std::unexpected(std::move(b.error()));
        if (v.size() > 2)
            return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        return std::pair<A, B> {std::move(*a), std::move(*b)};
    }
};

template <class T>
concept IpcRecord = requires(const Json& j)
{
    {
        T::from_ipc(j)
        } -> std::same_as<std::expected<T, std::string>>;
};

template <IpcRecord T> struct Decoder<T> {
    static std::expected<T, std::string> decode(const Json& v) { return T::from_ipc(v); }
};

}
