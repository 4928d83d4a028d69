#pragma once
// Builds an asset table from a few files with the real pack_assets tool.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/assets.hpp"
#include "support/temp_dir.hpp"

namespace varzo_test {

class PackedAssets {
public:
    // Paths are relative to the interface folder ("index.html", "assets/x.js").
    explicit PackedAssets(const std::map<std::string, std::string>& files);
    [[nodiscard]] const app_lib::framework::AssetTable& table() const { return m_table; }
    [[nodiscard]] const std::vector<std::uint8_t>& blob() const { return m_blob; }

private:
    TempDir m_dir;
    std::vector<std::uint8_t> m_blob;
    app_lib::framework::AssetTable m_table;
};

}
