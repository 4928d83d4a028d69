#pragma once
// Moving an entry to the user's trash, behind a small interface.

#include <filesystem>
#include <memory>
#include <string>

namespace app_lib::desktop::os {

enum class TrashOutcome { Moved, Failed, NoTrash };

struct TrashResult {
    TrashOutcome outcome {TrashOutcome::Moved};
    std::string message; // the system's message when Failed
};

class Trash {
public:
    virtual ~Trash() = default;
    // Moves the entry itself (a symbolic link, not its target) to the trash. Blocking; any
    // thread except where a caller forbids blocking.
    [[nodiscard]] virtual TrashResult move_to_trash(const std::filesystem::path& entry) = 0;
};

// The freedesktop trash through GIO `g_file_trash` (linux/trash.cpp). It never answers
// NoTrash: every failure is Failed.
[[nodiscard]] std::unique_ptr<Trash> native_trash();

}
