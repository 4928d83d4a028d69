#pragma once
// The one way the program reads JSON text from outside (pages, headers, the MCP endpoint,
// files, the network): nesting is bounded while parsing, so nothing recursive (copying,
// writing, comparing a value) ever runs on an unbounded depth, and every failure is a message,
// never an exception.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace app_lib::base {

// Far above anything legitimate; far below what a thread's stack survives.
inline constexpr std::size_t kJsonDepthLimit = 512;

struct JsonRules {
    std::size_t depth_limit {kJsonDepthLimit};
    bool unique_keys {false}; // a key repeated within one object fails the parse
};

// "recursion limit exceeded: more than 512 nested arrays and objects"
[[nodiscard]] std::string too_deep_message(std::size_t limit);

namespace json_detail {

// The library's DOM builder, with a depth count in front of it.
template <class J> class BoundedSax {
public:
    using string_t = typename J::string_t;

    BoundedSax(J& root, const JsonRules& rules)
        : m_dom(root, false)
        , m_rules(rules)
    { }

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(typename J::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(typename J::number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(typename J::number_float_t v, const string_t& s) { return m_dom.number_float(v, s); }
    bool string(string_t& v) { return m_dom.string(v); }
    bool binary(typename J::binary_t& v) { return m_dom.binary(v); }
    bool start_object(std::size_t n)
    {
        if (!deeper())
            return false;
        if (m_rules.unique_keys)
            m_keys.emplace_back();
        return m_dom.start_object(n);
    }
    bool key(string_t& k)
    {
        if (m_rules.unique_keys && !m_keys.back().insert(k).second) {
            m_error = "duplicate key `" + clip(k) + "`";
            return false;
        }
        return m_dom.key(k);
    }
    bool end_object()
    {
        --m_depth;
        if (m_rules.unique_keys)
            m_keys.pop_back();
        return m_dom.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && m_dom.start_array(n); }
    bool end_array()
    {
        --m_depth;
        return m_dom.end_array();
    }
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e)
    {
        m_error = clip(e.what(), 400);
        return false;
    }

    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    bool deeper()
    {
        if (++m_depth <= m_rules.depth_limit)
            return true;
        m_error = too_deep_message(m_rules.depth_limit);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<J> m_dom;
    const JsonRules& m_rules;
    std::size_t m_depth {0};
    std::vector<std::set<string_t>> m_keys;
    std::string m_error;
};

}

// The value of a whole JSON text, or the reader's message: the library's text for syntax
// errors and numbers out of range (cut when it quotes a long token), `too_deep_message` for
// nesting deeper than the limit. Any thread.
template <class J = nlohmann::json>
[[nodiscard]] std::expected<J, std::string> parse_json(std::string_view text, const JsonRules& rules = {})
{
    J value;
    json_detail::BoundedSax<J> sax(value, rules);
    bool ok = false;
    try {
        ok = J::sax_parse(text.begin(), text.end(), &sax);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(clip(e.what(), 400));
    }
    if (!ok)
        return std::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());
    return value;
}

template <class J = nlohmann::json>
[[nodiscard]] std::expected<J, std::string> parse_json(
    const std::vector<std::uint8_t>& bytes, const JsonRules& rules = {})
{
    return parse_json<J>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rules);
}

// JSON text with every character outside ASCII written as a \u escape (a surrogate pair above
// U+FFFF) and every maximal ill-formed UTF-8 subpart as \ufffd: the same values in ASCII text,
// which JavaScriptCore keeps as one byte per character. Only for JSON text, which holds nothing
// but ASCII outside its strings. `ascii_json_size` is the length that text would have; the
// length of `json` itself exactly when `json` is ASCII. Any thread.
[[nodiscard]] std::size_t ascii_json_size(std::string_view json);
[[nodiscard]] std::string ascii_json(std::string_view json);

}
