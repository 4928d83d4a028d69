/*
 * Creates uniquely named folders, deletes them with their contents on destruction, and reads and
 * writes whole fixture files.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace varzo_test {

TempDir::TempDir(const std::filesystem::path& base)
{
    std::string pattern = (base / "varzo-test-XXXXXX").native();
    // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed under " + base.native());
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overloads keep file system errors from throwing out of the destructor.
    std::error_code ec;
    // Make everything removable again (tests make folders read-only).
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Permissions are added before the iterator steps into the folder, so a locked one can be
        // entered. Links are left out because the change would reach their target.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(
                it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(m_path, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.native());
    }
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.native());
    }
    std::ostringstream buf;
    // An empty file sets only buf's fail bit, and the result is an empty string.
    buf << in.rdbuf();
    return buf.str();
}

}
