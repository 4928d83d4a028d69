/*
 * Writes the given files to a temporary folder, runs the packer on it as a separate process and
 * loads the resulting blob.
 */
#include "support/packed_assets.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace varzo_test {

PackedAssets::PackedAssets(const std::map<std::string, std::string>& files)
{
    auto dist = m_dir.path() / "dist";
    for (const auto& [name, body] : files) {
        std::filesystem::create_directories((dist / name).parent_path());
        write_file(dist / name, body);
    }
    auto blob_path = m_dir.path() / "assets.bin";
    // The quotes keep paths with spaces whole, and the redirect hides the packer's summary line
    // while its errors still show.
    auto cmd = std::string(VARZO_PACK_ASSETS) + " '" + dist.string() + "' '" + blob_path.string() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("pack_assets failed");
    std::ifstream in(blob_path, std::ios::binary);
    m_blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto table = app_lib::framework::AssetTable::from_blob(m_blob);
    // A throw here still destroys m_dir, which removes the folder.
    if (!table)
        throw std::runtime_error("pack_assets wrote a malformed blob");
    m_table = std::move(*table);
}

}
