#pragma once
// The perfect-hash rule of the embedded asset table, shared by the build tool and the program.

#include <cstdint>
#include <span>
#include <string_view>

namespace app_lib::base {

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

// SipHash-1-3/128 with k0 = 0, k1 = key over (byte length as u64 LE, bytes):
// g = upper half of h1, f1 = lower half of h1, f2 = lower half of h2.
struct AssetHash {
    std::uint32_t g, f1, f2;
};
[[nodiscard]] AssetHash asset_hash(std::uint64_t key, std::string_view path);

// slot = (d2 + f1 × d1 + f2) mod 2^32 mod slots, with (d1, d2) = displacements[g mod count].
[[nodiscard]] std::uint32_t asset_slot(AssetHash hash, std::span<const Displacement> displacements, std::size_t slots);

}
