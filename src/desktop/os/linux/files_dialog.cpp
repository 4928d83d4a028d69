/*
 * Shows a multi-select open dialog from a posted task and blocks the caller until the dialog's
 * callback delivers the answer through a promise. The caller must not be the thread that runs
 * posted tasks, because the wait would then keep the dialog from ever appearing.
 */
#include "desktop/os/files_dialog.hpp"

#include <future>

#include "framework/plugins/dialog/dialog.hpp"
#include "framework/thread.hpp"

namespace app_lib::desktop::os {
namespace {

class NativeFilesDialog final : public FilesDialog {
public:
    std::optional<std::vector<std::string>> pick_files(const std::optional<FilesFilter>& filter) override
    {
        namespace dialog = framework::plugins::dialog;
        dialog::FileDialogOptions options;
        options.kind = dialog::FileDialogOptions::Kind::Open;
        options.multiple = true;
        if (filter) {
            options.filters.push_back({filter->name, filter->extensions});
        }
        // Held by a shared_ptr because a std::promise cannot be copied, while the lambdas that
        // capture it may be.
        auto promise = std::make_shared<std::promise<std::optional<std::vector<std::string>>>>();
        auto answer = promise->get_future();
        framework::post([options, promise] {
            dialog::show_file_dialog(nullptr, options,
                [promise](std::optional<std::vector<std::string>> chosen) { promise->set_value(std::move(chosen)); });
        });
        return answer.get();
    }
};

}

std::unique_ptr<FilesDialog> native_files_dialog()
{
    return std::make_unique<NativeFilesDialog>();
}

}
