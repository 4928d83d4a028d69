/*
 * Checks an archive against an Ed25519 signature in the minisign text format, wrapped in an outer
 * layer of Base64. `verify_signature` decodes the key and signature texts, splits them into lines
 * and decodes the inner Base64 fields. It then matches key identifiers, verifies the archive,
 * verifies the comment, and only after that looks for the version in the comment. The first failed
 * step returns its message and ends the check.
 */
#include "desktop/update/signature.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace app_lib::desktop::update {

namespace {

std::optional<std::vector<std::uint8_t>> base64(std::string_view text)
{
    // An upper bound, with a spare group for the rounding: 5 characters get 5 / 4 * 3 + 3 = 6
    // bytes. The vector shrinks to the decoded length afterwards.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // White space is skipped; with no end pointer given, libsodium fails on other leftover
    // characters instead of stopping there.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &length, nullptr,
            sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

// The views point into `text`, so its buffer must outlive them. A final newline adds no empty
// line, while blank lines in between are kept.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool names_version(std::string_view comment, std::string_view version)
{
    std::string wanted = "version:" + std::string(version);
    std::size_t at = 0;
    while (at < comment.size()) {
        auto end = comment.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = comment.size();
        // Whole words are compared, so a wanted "version:1.2" does not match the comment word
        // "version:1.2.3".
        if (comment.substr(at, end - at) == wanted)
            return true;
        at = end + 1;
    }
    return false;
}

}

std::expected<void, std::string> verify_signature(std::span<const std::uint8_t> archive, std::string_view signature,
    std::string_view pubkey, std::string_view version)
{
    if (sodium_init() < 0)
        return std::unexpected(std::string("the signature library could not start"));
    auto key_file = base64(pubkey);
    if (!key_file)
        return std::unexpected(std::string("the public key is not valid Base64"));
    auto key_lines = lines(as_text(*key_file));
    if (key_lines.size() < 2)
        return std::unexpected(std::string("the public key is incomplete"));
    auto key = base64(key_lines[1]);
    // The size check comes first, so the tag, the 8-byte key identifier and the key can be read at
    // fixed offsets: 2 + 8 + 32 = 42 bytes.
    if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || std::memcmp(key->data(), "Ed", 2) != 0)
        return std::unexpected(std::string("the public key is not an Ed25519 key"));

    auto sig_file = base64(signature);
    if (!sig_file)
        return std::unexpected(std::string("the signature is not valid Base64"));
    auto sig_lines = lines(as_text(*sig_file));
    if (sig_lines.size() < 4)
        return std::unexpected(std::string("the signature is incomplete"));
    auto sig = base64(sig_lines[1]);
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES)
        return std::unexpected(std::string("the signature is not an Ed25519 signature"));
    if (std::memcmp(sig->data() + 2, key->data() + 2, 8) != 0)
        return std::unexpected(std::string("the signature was made with another key"));
    const std::uint8_t* pk = key->data() + 10;
    const std::uint8_t* sig_bytes = sig->data() + 10;

    // The tag's letter case decides what was signed: "ED" means the BLAKE2b digest of the archive,
    // "Ed" the archive's own bytes.
    bool prehashed = std::memcmp(sig->data(), "ED", 2) == 0;
    if (!prehashed && std::memcmp(sig->data(), "Ed", 2) != 0)
        return std::unexpected(std::string("the signature uses an unknown algorithm"));
    int ok = -1;
    if (prehashed) {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, archive.data(), archive.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, pk);
    } else {
        ok = crypto_sign_verify_detached(sig_bytes, archive.data(), archive.size(), pk);
    }
    if (ok != 0)
        return std::unexpected(std::string("the signature does not match the archive"));

    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!sig_lines[2].starts_with(kTrusted))
        return std::unexpected(std::string("the signature has no trusted comment"));
    auto comment = sig_lines[2].substr(kTrusted.size());
    auto global = base64(sig_lines[3]);
    if (!global || global->size() != crypto_sign_BYTES)
        return std::unexpected(std::string("the trusted comment's signature is damaged"));
    // The second signature covers the first one followed by the comment without its prefix, so a
    // comment taken from another signature does not pass.
    std::vector<std::uint8_t> signed_part(sig_bytes, sig_bytes + crypto_sign_BYTES);
    signed_part.insert(signed_part.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), pk) != 0)
        return std::unexpected(std::string("the trusted comment's signature does not match"));
    // An empty `version` skips this comparison, though the comment's signature has still been
    // verified.
    if (!version.empty() && !names_version(comment, version))
        return std::unexpected("the signature was not made for version " + std::string(version));
    return {};
}

}
