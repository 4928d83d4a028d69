#pragma once
// Temporary folders for tests that touch the file system, removed with everything inside.

#include <filesystem>
#include <string_view>

namespace varzo_test {

class TempDir {
public:
    // A fresh folder (mode 0700) under `base` (the work disk's /tmp by default).
    explicit TempDir(const std::filesystem::path& base = "/tmp");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& rel) const { return m_path / rel; }

private:
    std::filesystem::path m_path;
};

// Writes a whole file (creating it), for fixtures.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file; throws when it cannot.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

}
