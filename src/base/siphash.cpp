/*
 * Hashes a byte stream under a 128-bit key. The constructor mixes the key into four state words,
 * `write` packs input into little-endian 64-bit words for `compress`, and a finish call adds the
 * length and runs the last rounds. Bytes that do not yet fill a word wait in `m_tail`, so
 * splitting the input differently does not change the result.
 */
#include "base/siphash.hpp"

#include <bit>

namespace app_lib::base {

namespace {
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3)
{
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}
}

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1, bool wide)
    : m_v0(k0 ^ 0x736f6d6570736575ULL)
    , m_v1(k1 ^ 0x646f72616e646f6dULL)
    , m_v2(k0 ^ 0x6c7967656e657261ULL)
    , m_v3(k1 ^ 0x7465646279746573ULL)
{
    // The flag must agree with the finish used: true for `finish128`, false for `finish64`, as the
    // two helpers at the end pass it.
    if (wide)
        m_v1 ^= 0xee;
}

void SipHasher13::compress(std::uint64_t m)
{
    m_v3 ^= m;
    sip_round(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= m;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes)
{
    m_length += bytes.size();
    std::size_t i = 0;
    // Tops up a waiting tail first. With 3 bytes waiting and 7 given, 5 complete a word and the
    // last loop stores the other 2.
    while (m_ntail != 0 && i < bytes.size()) {
        m_tail |= std::uint64_t(bytes[i++]) << (8 * m_ntail);
        if (++m_ntail == 8) {
            compress(m_tail);
            m_tail = 0;
            m_ntail = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m = 0;
        for (unsigned b = 0; b < 8; ++b)
            m |= std::uint64_t(bytes[i + b]) << (8 * b);
        compress(m);
    }
    for (; i < bytes.size(); ++i)
        m_tail |= std::uint64_t(bytes[i]) << (8 * m_ntail++);
}

void SipHasher13::write(std::string_view text)
{
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SipHasher13::write_u64_le(std::uint64_t value)
{
    std::uint8_t b[8];
    // Shifts, not a memory copy, keep the byte order the same on every host.
    for (unsigned i = 0; i < 8; ++i)
        b[i] = std::uint8_t(value >> (8 * i));
    write(std::span<const std::uint8_t>(b, 8));
}

void SipHasher13::finalize_rounds()
{
    // At most 7 tail bytes remain here, so the top byte is free for the length modulo 256.
    compress(((m_length & 0xff) << 56) | m_tail);
}

std::uint64_t SipHasher13::finish64()
{
    finalize_rounds();
    m_v2 ^= 0xff;
    for (int i = 0; i < 3; ++i)
        sip_round(m_v0, m_v1, m_v2, m_v3);
    return m_v0 ^ m_v1 ^ m_v2 ^ m_v3;
}

Hash128 SipHasher13::finish128()
{
    finalize_rounds();
    m_v2 ^= 0xee;
    for (int i = 0; i < 3; ++i)
        sip_round(m_v0, m_v1, m_v2, m_v3);
    std::uint64_t h1 = m_v0 ^ m_v1 ^ m_v2 ^ m_v3;
    // The second half continues from the state that gave `h1`, so the order of these steps
    // matters.
    m_v1 ^= 0xdd;
    for (int i = 0; i < 3; ++i)
        sip_round(m_v0, m_v1, m_v2, m_v3);
    std::uint64_t h2 = m_v0 ^ m_v1 ^ m_v2 ^ m_v3;
    return {h1, h2};
}

std::uint64_t siphash13_64(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes)
{
    SipHasher13 h(k0, k1, false);
    h.write(bytes);
    return h.finish64();
}

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes)
{
    SipHasher13 h(k0, k1, true);
    h.write(bytes);
    return h.finish128();
}

}
