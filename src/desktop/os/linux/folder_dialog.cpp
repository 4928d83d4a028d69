/*
 * Picks a folder with GTK's native chooser while the calling thread waits on a future. One
 * heap-allocated Pending travels from pick_folder through the posted task to on_response, which
 * fulfils the promise and frees the state. The caller must not be the thread that runs posted
 * tasks, since it stays blocked until the user responds.
 */
#include "desktop/os/dialogs.hpp"

#include <future>

#include <gtk/gtk.h>

#include "framework/gobject.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::os {
namespace {

using Answer = std::expected<std::optional<std::filesystem::path>, std::string>;

struct Pending {
    std::promise<Answer> promise;
    GtkFileChooserNative* chooser {nullptr};
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    // Takes back the ownership that pick_folder released; the response handler is the only place
    // that frees it.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    const framework::GRef<GtkFileChooserNative> chooser(pending->chooser);
    // An empty optional stands for a dismissed dialog. Only an accepted item without a local path,
    // such as one on a remote mount, becomes an error.
    Answer answer {std::optional<std::filesystem::path>()};
    if (response == GTK_RESPONSE_ACCEPT) {
        const framework::GRef<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        const framework::GChars path(file ? g_file_get_path(file.get()) : nullptr);
        if (path) {
            answer = std::optional(std::filesystem::path(path.get()));
        } else {
            answer = std::unexpected(std::string("the chosen item is not a local path"));
        }
    }
    pending->promise.set_value(std::move(answer));
}

class GtkFolderDialog final : public FolderDialog {
public:
    auto pick_folder(const std::filesystem::path& start) -> Answer override
    {
        auto pending = std::make_unique<Pending>();
        auto result = pending->promise.get_future();
        // Shown from a posted task so the worker never runs GTK and the UI loop never nests.
        framework::post([start, raw = pending.release()] {
            raw->chooser =
                gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(raw->chooser), start.c_str());
            g_signal_connect(raw->chooser, "response", G_CALLBACK(on_response), raw);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(raw->chooser));
        });
        return result.get();
    }
};

}

std::unique_ptr<FolderDialog> native_folder_dialog()
{
    return std::make_unique<GtkFolderDialog>();
}

}
