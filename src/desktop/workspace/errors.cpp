/*
 * Turns workspace failures into the strings the page receives. A path failure takes two steps:
 * `from` maps the `PathError` to the `Code` of the same name, then `text` gives its string, so
 * `PathError::NotOpened` ends as "notOpened". Other failures start as a `Code`.
 */
#include "desktop/workspace/errors.hpp"

namespace app_lib::desktop::workspace {

// The views point at string literals, so they stay valid for the whole run and need no copy.
std::string_view text(Code code)
{
    switch (code) {
    case Code::NoWorkspace:
        return "noWorkspace";
    case Code::Outside:
        return "outside";
    case Code::NotFound:
        return "notFound";
    case Code::Conversations:
        return "conversations";
    case Code::NotOpened:
        return "notOpened";
    case Code::NotFolder:
        return "notFolder";
    case Code::Exists:
        return "exists";
    case Code::Invalid:
        return "invalid";
    case Code::Empty:
        return "empty";
    case Code::TooLong:
        return "tooLong";
    case Code::TooLarge:
        return "tooLarge";
    case Code::NotText:
        return "notText";
    case Code::NotUtf8:
        return "notUtf8";
    case Code::ReadFailed:
        return "readFailed";
    case Code::NotDocument:
        return "notDocument";
    case Code::NotPdf:
        return "notPdf";
    case Code::NotImage:
        return "notImage";
    case Code::Unreadable:
        return "unreadable";
    case Code::ReadOnly:
        return "readOnly";
    case Code::WriteFailed:
        return "writeFailed";
    case Code::TrashFailed:
        return "trashFailed";
    }
    // Reached only by a value that names no enumerator. With no `default` above, compilers can
    // warn when a new code lacks its case.
    return "invalid";
}

Code from(PathError error)
{
    switch (error) {
    case PathError::NoWorkspace:
        return Code::NoWorkspace;
    case PathError::Outside:
        return Code::Outside;
    case PathError::NotFound:
        return Code::NotFound;
    case PathError::Conversations:
        return Code::Conversations;
    case PathError::NotOpened:
        return Code::NotOpened;
    }
    return Code::Outside;
}

}
