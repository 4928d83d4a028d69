/*
 * Makes random tokens and compares them. Each thread draws a seed from the system once, then steps
 * it for every token; the token is a keyed hash of two fixed numbers under that key.
 */
#include "base/run_token.hpp"

#include "base/siphash.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <sys/random.h>

namespace app_lib::base {

namespace {

std::pair<std::uint64_t, std::uint64_t> draw_seed()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t got = 0;
    while (got < bytes.size()) {
        // May deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
        // until all 16 are there.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // no random source: no secret can be made; refuse to go on with a guessable one
        }
        got += static_cast<std::size_t>(n);
    }
    std::uint64_t k0, k1;
    std::memcpy(&k0, bytes.data(), 8);
    std::memcpy(&k1, bytes.data() + 8, 8);
    return {k0, k1};
}

std::uint64_t hash_number(std::uint64_t k0, std::uint64_t k1, std::uint64_t value)
{
    // Fixed byte order, so a key gives the same token on any machine.
    std::array<std::uint8_t, 8> le {};
    for (int i = 0; i < 8; ++i)
        le[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return base::siphash13_64(k0, k1, le);
}

}

std::pair<std::uint64_t, std::uint64_t> next_thread_key()
{
    // One seed per thread, so no lock is needed.
    thread_local std::optional<std::pair<std::uint64_t, std::uint64_t>> seed;
    if (!seed)
        seed = draw_seed();
    const auto key = *seed;
    seed->first += 1; // unsigned: wraps at 2^64
    return key;
}

std::string token_for_key(std::uint64_t k0, std::uint64_t k1)
{
    // Zero padding keeps the length at 32 digits.
    return fmt::format("{:016x}{:016x}", hash_number(k0, k1, 0), hash_number(k0, k1, 1));
}

std::string random_token()
{
    const auto [k0, k1] = next_thread_key();
    return token_for_key(k0, k1);
}

bool token_matches(std::string_view presented, std::string_view expected)
{
    if (presented.size() != expected.size())
        return false;
    // Collects all differences without an early exit, so the time does not tell where the first
    // one is; volatile keeps the compiler from shortening the loop.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < presented.size(); ++i)
        diff = static_cast<unsigned char>(
            diff | (static_cast<unsigned char>(presented[i]) ^ static_cast<unsigned char>(expected[i])));
    return diff == 0;
}

}
