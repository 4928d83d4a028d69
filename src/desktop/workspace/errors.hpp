#pragma once
// The error codes of the workspace file commands. Logic returns the kind; the command layer
// answers its text. Pure; any thread.

#include <string_view>

#include "desktop/workspace/paths.hpp"

namespace app_lib::desktop::workspace {

enum class Code {
    NoWorkspace,
    Outside,
    NotFound,
    Conversations,
    NotOpened,
    NotFolder,
    Exists,
    Invalid,
    Empty,
    TooLong,
    TooLarge,
    NotText,
    NotUtf8,
    ReadFailed,
    NotDocument,
    NotPdf,
    NotImage,
    Unreadable,
    ReadOnly,
    WriteFailed,
    TrashFailed,
};

// The camelCase text the page receives ("notFound", "tooLarge", ...).
[[nodiscard]] std::string_view text(Code code);
[[nodiscard]] Code from(PathError error);

}
