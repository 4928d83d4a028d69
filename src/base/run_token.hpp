#pragma once
// Run tokens: one-run secrets, 32 lower-case hexadecimal characters.
// Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace app_lib::base {

// The calling thread's next hash key: its seed (drawn once per thread from the system random
// source, getrandom) and then the seed's first half increased by one, wrapping at 2^64.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> next_thread_key();

// SipHash-1-3 under (k0, k1) of the numbers 0 and 1 (8 bytes little-endian), as 2 x 16 hex digits.
[[nodiscard]] std::string token_for_key(std::uint64_t k0, std::uint64_t k1);

// A new token under the next key of this thread. Cannot fail.
[[nodiscard]] std::string random_token();

// Constant-time comparison: a different length is refused at once; otherwise every byte pair
// is compared and the decision is taken at the end.
[[nodiscard]] bool token_matches(std::string_view presented, std::string_view expected);

}
