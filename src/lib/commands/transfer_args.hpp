#pragma once
// Argument records of the transfer commands that decode beyond the plain types.

#include <expected>
#include <string>

#include <fmt/format.h>

#include "desktop/workspace/attachments.hpp"
#include "lib/decode.hpp"

namespace app_lib::commands {

// `onConflict`: one of four strings, refused in decoding with the reader's wording.
struct OnConflictArg {
    desktop::workspace::OnConflict value {desktop::workspace::OnConflict::KeepBoth};

    static std::expected<OnConflictArg, std::string> from_ipc(const Json& json)
    {
        if (!json.is_string()) {
            return std::unexpected(invalid_type(json, "string or map"));
        }
        const auto& text = json.get_ref<const std::string&>();
        if (auto parsed = desktop::workspace::parse_on_conflict(text)) {
            return OnConflictArg {*parsed};
        }
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected one of `replace`, `keepBoth`, `useExisting`, `cancel`", text));
    }
};

}
