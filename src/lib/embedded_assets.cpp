/*
 * Takes the bytes between two external symbols as a span, its length being their distance, and
 * parses them into the asset table; a refused parse throws, so no empty table is returned.
 */
#include <cstdio>
#include <cstdlib>

#include "lib/manifest.hpp"

extern "C" {
extern const std::uint8_t varzo_asset_blob[];
extern const std::uint8_t varzo_asset_blob_end[];
}

namespace app_lib {

framework::AssetTable embedded_assets()
{
    std::span<const std::uint8_t> blob(varzo_asset_blob, std::size_t(varzo_asset_blob_end - varzo_asset_blob));
    auto table = framework::AssetTable::from_blob(blob);
    if (!table)
        throw std::runtime_error("the embedded asset table is malformed");
    return std::move(*table);
}

}
