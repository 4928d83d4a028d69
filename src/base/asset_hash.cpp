/*
 * Hashes an asset path into three numbers and combines them with one displacement pair into a
 * table slot, without probing.
 */
#include "base/asset_hash.hpp"

#include "base/siphash.hpp"

namespace app_lib::base {

AssetHash asset_hash(std::uint64_t key, std::string_view path)
{
    SipHasher13 hasher(0, key, true);
    hasher.write_u64_le(path.size());
    hasher.write(path);
    auto h = hasher.finish128();
    return {std::uint32_t(h.h1 >> 32), std::uint32_t(h.h1), std::uint32_t(h.h2)};
}

std::uint32_t asset_slot(AssetHash hash, std::span<const Displacement> displacements, std::size_t slots)
{
    // Neither count may be 0. With d1 = 2, d2 = 5, f1 = 3, f2 = 4 and 10 slots: 15, slot 5.
    const auto& d = displacements[hash.g % displacements.size()];
    std::uint32_t mixed = d.d2 + hash.f1 * d.d1 + hash.f2; // unsigned wrap-around: modulo 2^32
    return std::uint32_t(mixed % slots);
}

}
