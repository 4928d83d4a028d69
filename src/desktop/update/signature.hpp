#pragma once
// Detached Ed25519 signatures of release archives, in the minisign layout: the public key is
// the Base64 of a two-line key file ("untrusted comment: ..." and the Base64 of "Ed", an
// 8-byte key id and the 32-byte key); a signature is the Base64 of a four-line signature file
// (comment, the Base64 of "Ed"/"ED", the key id and the 64-byte signature, "trusted comment:
// ...", and the Base64 of the signature over the signature bytes and the trusted comment).
// "ED" signs the BLAKE2b-512 digest of the archive instead of the archive itself.
// Any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::desktop::update {

// Verifies `archive` against `signature` and `pubkey` (both as the settings and the release
// description carry them). With `version`, the trusted comment must name it as a
// "version:<version>" field. Answers why it does not verify.
[[nodiscard]] std::expected<void, std::string> verify_signature(std::span<const std::uint8_t> archive,
    std::string_view signature, std::string_view pubkey, std::string_view version);

}
