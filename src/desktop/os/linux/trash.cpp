#include "desktop/os/trash.hpp"

#include <gio/gio.h>

namespace app_lib::desktop::os {
namespace {

class GioTrash final : public Trash {
public:
    TrashResult move_to_trash(const std::filesystem::path& entry) override
    {
        GFile* file = g_file_new_for_path(entry.c_str());
        GError* error = nullptr;
        const bool ok = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (ok) {
            return {TrashOutcome::Moved, {}};
        }
        std::string message = error ? error->message : "the trash could not be used";
        if (error) {
            g_error_free(error);
        }
        return {TrashOutcome::Failed, std::move(message)};
    }
};

}

std::unique_ptr<Trash> native_trash()
{
    return std::make_unique<GioTrash>();
}

}
