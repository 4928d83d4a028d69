#pragma once
// The embedded asset table: every file of the web interface, brotli-compressed, found by
// request path through a minimal perfect hash (SipHash-1-3, 128-bit, k0 = 0, k1 = key).
// Read-only; safe to use from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/asset_hash.hpp"

namespace app_lib::framework {

struct AssetEntry {
    std::string_view path; // begins with "/"
    std::span<const std::uint8_t> body; // brotli-compressed
};

using base::Displacement;

// Result of serving a request path.
struct ServedAsset {
    std::string key; // the table path that answered
    std::vector<std::uint8_t> bytes; // decompressed
    std::string mime;
};

class AssetTable {
public:
    AssetTable() = default;
    // Views a packed blob (see tools/pack_assets); the blob must outlive the table.
    // Fails on a malformed blob.
    [[nodiscard]] static std::optional<AssetTable> from_blob(std::span<const std::uint8_t> blob);

    [[nodiscard]] std::uint64_t key() const { return m_key; }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] std::span<const AssetEntry> entries() const { return m_entries; }
    [[nodiscard]] std::span<const std::string_view> script_hashes() const { return m_script_hashes; }

    // The entry whose path is exactly `path`, or none. One hash, at most one comparison.
    [[nodiscard]] const AssetEntry* find(std::string_view path) const;
    // The slot the hash rule gives `path`, or none for an empty table.
    [[nodiscard]] std::optional<std::uint32_t> slot_of(std::string_view path) const;
    // Decompressed bytes of `path`, or none when absent or undecodable.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
    // The framework's asset protocol: trailing "/", percent decoding, ".html" and
    // "/index.html" tries, then the entry page. None when even that is absent.
    [[nodiscard]] std::optional<ServedAsset> serve(std::string_view request_path) const;

private:
    std::uint64_t m_key {0};
    std::vector<Displacement> m_displacements;
    std::vector<AssetEntry> m_entries;
    std::vector<std::string_view> m_script_hashes;
};

// Streaming brotli decode with 4 KiB buffers; none on a decoding error.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

// Content type for a served path (by extension; text types carry charset=utf-8).
[[nodiscard]] std::string mime_for_path(std::string_view path);

// "%XX" decoding as UTF-8, invalid sequences replaced by U+FFFD.
[[nodiscard]] std::string percent_decode_lossy(std::string_view text);

// Blob layout written by pack_assets (all integers little-endian):
//   "VZAT" u32 version(1) u64 key u32 ndisp u32 nentries u32 nscript
//   ndisp × (u32 d1, u32 d2)
//   nentries × (u32 path_off, u32 path_len, u64 body_off, u64 body_len)   offsets from blob start
//   nscript × (u32 off, u32 len)
inline constexpr std::uint32_t kAssetBlobVersion = 1;

}
