#pragma once
// Downloads of web tabs: every download is allowed, written into the user's Downloads folder
// under a free name, and reported to the tab's owner window when it ends. Only files
// downloaded in this run can be revealed in the file manager. Two process-wide lists, each
// behind its own lock, never held together.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/os/opener.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::web {

// The folder downloads go to: the user's Downloads folder, else $HOME/Downloads.
[[nodiscard]] std::filesystem::path downloads_folder();
// The file name to use: the last component of the suggested name ("download" for "", "."
// and ".."), with " (1)", " (2)", ... before its first dot while `taken` says the name is used.
[[nodiscard]] std::string download_name(
    std::string_view suggested, const std::function<bool(const std::string&)>& taken);

// A tab asked to download `url`: its destination, remembered until the download ends.
[[nodiscard]] std::optional<std::filesystem::path> download_requested(
    const std::string& label, const std::string& url, const std::string& suggested);
// A download ended: the "download" event for the tab's owner window.
[[nodiscard]] framework::Json download_finished(const std::string& id, const std::string& label, const std::string& url,
    const std::optional<std::filesystem::path>& written, bool ok);
// The same, with the destination folder given (tests).
[[nodiscard]] std::optional<std::filesystem::path> download_requested_in(const std::filesystem::path& folder,
    const std::string& label, const std::string& url, const std::string& suggested);

// Reveals a file downloaded in this run: "notDownloaded" for any other path.
[[nodiscard]] auto web_reveal_download(os::Opener& opener, const std::string& path) -> std::expected<void, std::string>;

}
