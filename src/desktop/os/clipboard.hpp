#pragma once
// The general pasteboard behind a small interface: file references, plain text and PNG images.
// Every operation holds one process-wide lock for its whole run, so no two interleave.
// Any thread except the UI thread (the native one waits for the UI thread's answer).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::desktop::os {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The file references, in pasteboard order; empty when there are none.
    [[nodiscard]] virtual std::vector<std::string> files() = 0;
    // Clears the pasteboard and puts the files there, with the text beside them when given.
    // False when the pasteboard refuses.
    [[nodiscard]] virtual bool set_files(
        const std::vector<std::string>& paths, const std::optional<std::string>& text) = 0;
    [[nodiscard]] virtual std::optional<std::string> text() = 0;
    // PNG bytes: the PNG on the pasteboard, or any other image re-encoded as PNG.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> png() = 0;
};

// The GTK clipboard (linux/clipboard.cpp): "text/uri-list", "x-special/gnome-copied-files",
// UTF-8 text and PNG; every GTK call on the UI thread.
[[nodiscard]] std::unique_ptr<Clipboard> native_clipboard();

}
