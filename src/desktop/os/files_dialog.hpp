#pragma once
// The native open dialog for several files, behind a small interface so the commands that use
// it are testable without a display.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::desktop::os {

struct FilesFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

class FilesDialog {
public:
    virtual ~FilesDialog() = default;
    // Shows the dialog (no title, no starting folder, at most one filter) and waits for the
    // user. A runtime worker, never the UI thread, with no lock held. The chosen local paths,
    // or none when cancelled.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> pick_files(
        const std::optional<FilesFilter>& filter) = 0;
};

// Through the dialog plug-in's native open dialog, shown on the UI thread.
[[nodiscard]] std::unique_ptr<FilesDialog> native_files_dialog();

}
