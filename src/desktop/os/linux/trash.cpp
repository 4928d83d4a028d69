/*
 * Moves a file or folder to the desktop's trash through GIO and answers a failure with GIO's own
 * message.
 */
#include "desktop/os/trash.hpp"

#include <gio/gio.h>

#include "framework/gobject.hpp"

namespace app_lib::desktop::os {
namespace {

class GioTrash final : public Trash {
public:
    TrashResult move_to_trash(const std::filesystem::path& entry) override
    {
        const framework::GRef<GFile> file(g_file_new_for_path(entry.c_str()));
        GError* raw = nullptr;
        const bool ok = g_file_trash(file.get(), nullptr, &raw);
        // Owns the error from here on, so it is freed on either return; on success it stays null.
        const framework::GErrorPtr error(raw);
        if (ok) {
            return {TrashOutcome::Moved, {}};
        }
        return {TrashOutcome::Failed, error ? error->message : "the trash could not be used"};
    }
};

}

std::unique_ptr<Trash> native_trash()
{
    return std::make_unique<GioTrash>();
}

}
