#pragma once
// SipHash with 1 compression and 3 finalisation rounds, in its 64- and 128-bit forms.
// Pure functions; safe from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace app_lib::base {

struct Hash128 {
    std::uint64_t h1;
    std::uint64_t h2;
    friend bool operator==(const Hash128&, const Hash128&) = default;
};

// Incremental hasher: write bytes in any pieces, then finish once.
class SipHasher13 {
public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1, bool wide);
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);
    void write_u64_le(std::uint64_t value);
    [[nodiscard]] std::uint64_t finish64();
    [[nodiscard]] Hash128 finish128();

private:
    void compress(std::uint64_t m);
    void finalize_rounds();
    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail {0};
    std::uint64_t m_length {0};
    unsigned m_ntail {0};
};

[[nodiscard]] std::uint64_t siphash13_64(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);
[[nodiscard]] Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

}
