#pragma once
// System CJK fonts for the office engine: the candidate table, the list of installed ones
// (built once per process) and reading a listed file. Any thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.hpp"

namespace app_lib::desktop::fonts {

inline constexpr std::uint64_t kFontLimit = 134'217'728;

struct Candidate {
    std::string_view script;
    std::string_view key;
    bool bold;
    std::string_view postscript;
};
[[nodiscard]] const std::vector<Candidate>& candidates();

struct SystemFont {
    std::string script;
    std::string key;
    bool bold {false};
    std::string path;
    std::optional<std::string> face;
};
[[nodiscard]] framework::Json to_json(const SystemFont& font);

using FontLookup = std::function<std::optional<std::string>(std::string_view postscript)>;
// The candidates found by `lookup` whose file exists, then one "default" copy per (script,
// bold) pair: the first family found in table order.
[[nodiscard]] std::vector<SystemFont> build_list(const FontLookup& lookup);

// The process-wide list through fontconfig, built on first use.
[[nodiscard]] const std::vector<SystemFont>& system_list();

[[nodiscard]] framework::Json system_cjk_fonts();
// A listed file's bytes: "notSystemFont", "notFound", "tooLarge".
[[nodiscard]] auto read_system_font(const std::vector<SystemFont>& list, std::string_view path)
    -> std::expected<framework::Bytes, std::string>;

}
