#pragma once
// Showing folders in the file manager, behind a small interface (the opener plug-in's part).

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace app_lib::desktop::os {

class Opener {
public:
    virtual ~Opener() = default;
    // Shows the enclosing folder with the item selected. Any thread.
    [[nodiscard]] virtual auto reveal(const std::filesystem::path& item) -> std::expected<void, std::string> = 0;
    // Opens the path with the system's default handler. Any thread.
    [[nodiscard]] virtual auto open_path(const std::string& path) -> std::expected<void, std::string> = 0;
};

// The freedesktop file manager (D-Bus FileManager1.ShowItems, falling back to opening the
// enclosing folder) and the default handler through GIO (linux/opener.cpp).
[[nodiscard]] std::unique_ptr<Opener> native_opener();

}
