#pragma once
// The native folder chooser behind a small interface, so the commands that use it are
// testable without a display.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace app_lib::desktop::os {

class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // Shows the folder chooser opened at `start` with no title of the program's own and waits
    // for the user. Called from a runtime worker, never the UI thread, with no lock held.
    // Answers the chosen folder, none when cancelled, or the dialog's error text (for example
    // a chosen item that is not a local path).
    [[nodiscard]] virtual auto pick_folder(const std::filesystem::path& start)
        -> std::expected<std::optional<std::filesystem::path>, std::string> = 0;
};

// The GTK folder chooser (linux/folder_dialog.cpp): shown on the UI thread through the
// framework's `post`; the calling worker waits for the answer.
[[nodiscard]] std::unique_ptr<FolderDialog> native_folder_dialog();

}
