// pack_assets DIST_DIR OUT_BLOB
// Packs every file below DIST_DIR into the asset table blob: brotli bodies, a SipHash-1-3
// perfect hash over the request paths and the SHA-256 hashes of the scripts.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <fmt/core.h>
#include <sodium.h>

#include "base/asset_hash.hpp"

namespace fs = std::filesystem;
using app_lib::base::asset_hash;
using app_lib::base::AssetHash;
using app_lib::base::Displacement;

constexpr std::uint32_t kAssetBlobVersion = 1; // must match framework/assets.hpp

namespace {

// The raw bytes stay beside the compressed ones because script hashes and the final size report
// are taken from them.
struct File {
    std::string path; // "/assets/x.js"
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> compressed;
};

std::vector<std::uint8_t> read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw)
{
    // Large bodies (WebAssembly, fonts) get a faster quality; the ratio barely differs.
    int quality = raw.size() > (4u << 20) ? 9 : BROTLI_MAX_QUALITY;
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
    // Goes in as the buffer's capacity and comes back as the compressed length, to which the
    // buffer is then cut.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(
            quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &size, out.data())) {
        fmt::print(stderr, "pack_assets: brotli failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// Gives a Content-Security-Policy source expression, quotes included. Browsers hash the script as
// decoded, so the input is the raw body, not the brotli one. The 32-byte digest becomes 44 Base64
// characters, and the whole string has 53.
std::string script_hash(const std::vector<std::uint8_t>& raw)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, raw.data(), raw.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

// Finds displacements that send every path to its own slot; false if this key fails.
bool build_hash(std::uint64_t key, const std::vector<File>& files, std::vector<Displacement>& disps,
    std::vector<std::uint32_t>& slot_of)
{
    const std::size_t n = files.size();
    // One bucket per three files, rounded up: 10 files give 4 buckets.
    const std::size_t nd = (n + 2) / 3;
    std::vector<AssetHash> hashes;
    hashes.reserve(n);
    for (const auto& f : files)
        hashes.push_back(asset_hash(key, f.path));
    std::vector<std::vector<std::size_t>> buckets(nd);
    for (std::size_t i = 0; i < n; ++i)
        buckets[hashes[i].g % nd].push_back(i);
    std::vector<std::size_t> order(nd);
    for (std::size_t i = 0; i < nd; ++i)
        order[i] = i;
    // Big buckets are the hardest to fit, so they go first while most slots are free. The stable
    // sort keeps ties in index order, which keeps the result reproducible.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

    disps.assign(nd, {0, 0});
    slot_of.assign(n, 0);
    std::vector<bool> taken(n, false);
    std::vector<std::uint32_t> tried;
    for (auto b : order) {
        const auto& bucket = buckets[b];
        if (bucket.empty())
            continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                tried.clear();
                bool fits = true;
                for (auto i : bucket) {
                    // A lookup must repeat this sum with the same 32-bit wrap-around. With n = 5,
                    // f1 = 3, f2 = 4 and the pair {1, 2} it is 2 + 3 * 1 + 4 = 9, so slot 4. While
                    // d1 is 0, f1 has no effect; a larger d1 can part paths whose f2 values
                    // collide.
                    std::uint32_t slot = std::uint32_t(d2 + hashes[i].f1 * d1 + hashes[i].f2) % std::uint32_t(n);
                    if (taken[slot] || std::find(tried.begin(), tried.end(), slot) != tried.end()) {
                        fits = false;
                        break;
                    }
                    tried.push_back(slot);
                }
                if (!fits)
                    continue;
                // Slots are marked only once the whole bucket fits, so a failed pair leaves
                // nothing to undo.
                for (std::size_t k = 0; k < bucket.size(); ++k) {
                    taken[tried[k]] = true;
                    slot_of[bucket[k]] = tried[k];
                }
                disps[b] = {d1, d2};
                placed = true;
            }
        }
        // No pair suits this bucket; main then starts over with another key.
        if (!placed)
            return false;
    }
    return true;
}

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fmt::print(stderr, "usage: pack_assets DIST_DIR OUT_BLOB\n");
        return 2;
    }
    // Must come before other libsodium calls. It returns 1 when already initialised, so only a
    // negative value is a failure.
    if (sodium_init() < 0)
        return 1;
    fs::path dist = argv[1];
    if (!fs::is_regular_file(dist / "index.html")) {
        fmt::print(stderr, "pack_assets: {} has no index.html; build the web interface first\n", dist.string());
        return 1;
    }
    std::vector<File> files;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file())
            continue;
        // Turns DIST_DIR/assets/x.js into the request path "/assets/x.js", with forward slashes.
        auto rel = fs::relative(e.path(), dist).generic_string();
        files.push_back({"/" + rel, read_file(e.path()), {}});
    }
    // Directory iteration has no fixed order; sorting fixes the file indexes and so the blob's
    // contents.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

    {
        std::vector<std::jthread> workers;
        std::atomic<std::size_t> next {0};
        // hardware_concurrency() may return 0 when the number is unknown.
        unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned w = 0; w < count; ++w)
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < files.size();)
                    files[i].compressed = compress(files[i].raw);
            });
    }

    std::vector<std::string> scripts;
    for (const auto& f : files)
        if (f.path.ends_with(".js") || f.path.ends_with(".mjs"))
            scripts.push_back(script_hash(f.raw));

    // Deterministic keys, so the same inputs give the same blob.
    std::mt19937_64 rng(0x5a17'a55e'7001ULL ^ files.size());
    std::vector<Displacement> disps;
    std::vector<std::uint32_t> slot_of;
    std::uint64_t key = 0;
    // build_hash resets both tables on entry, so a failed key leaves no trace. The loop gives up
    // after 66 keys, attempts 0 to 65.
    for (int attempt = 0;; ++attempt) {
        key = rng();
        if (build_hash(key, files, disps, slot_of))
            break;
        if (attempt > 64) {
            fmt::print(stderr, "pack_assets: no perfect hash found\n");
            return 1;
        }
    }
    std::vector<const File*> by_slot(files.size());
    // Turns file-to-slot into slot-to-file. There are as many slots as files and no two files
    // share one, so each pointer gets set. They point into `files`, which must not grow from here
    // on.
    for (std::size_t i = 0; i < files.size(); ++i)
        by_slot[slot_of[i]] = &files[i];

    // Header, tables, then the data region (paths, script hashes, bodies).
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'V', 'Z', 'A', 'T'});
    put32(out, kAssetBlobVersion);
    put64(out, key);
    put32(out, std::uint32_t(disps.size()));
    put32(out, std::uint32_t(files.size()));
    put32(out, std::uint32_t(scripts.size()));
    for (const auto& d : disps) {
        put32(out, d.d1);
        put32(out, d.d2);
    }
    // The header takes 28 bytes and each displacement 8, so 10 files with 4 displacements put the
    // entries at 28 + 32 = 60.
    std::size_t entries_at = out.size();
    // Reserves 24 bytes per file and 8 per script, filled in later because the offsets are known
    // only as the data is appended.
    out.resize(out.size() + files.size() * 24 + scripts.size() * 8);
    // Works by index, since appending to `out` may move its storage and leave a pointer dangling.
    auto patch = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = std::uint8_t(v >> (8 * i));
    };
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
        const File& f = *by_slot[s];
        std::size_t rec = entries_at + s * 24;
        // The size before the append is the path's offset from the start of the blob. A file
        // record holds path offset and length in 4 bytes each, then body offset and length in 8
        // bytes each.
        patch(rec, out.size(), 4);
        patch(rec + 4, f.path.size(), 4);
        out.insert(out.end(), f.path.begin(), f.path.end());
    }
    std::size_t scripts_at = entries_at + files.size() * 24;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        patch(scripts_at + i * 8, out.size(), 4);
        patch(scripts_at + i * 8 + 4, scripts[i].size(), 4);
        out.insert(out.end(), scripts[i].begin(), scripts[i].end());
    }
    std::uint64_t raw_total = 0, packed_total = 0;
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
        const File& f = *by_slot[s];
        // Starts each body at a multiple of 8: a size of 61 is padded to 64. The padding comes
        // before the offset is recorded and is not part of any length.
        while (out.size() % 8)
            out.push_back(0);
        std::size_t rec = entries_at + s * 24;
        patch(rec + 8, out.size(), 8);
        patch(rec + 16, f.compressed.size(), 8);
        out.insert(out.end(), f.compressed.begin(), f.compressed.end());
        raw_total += f.raw.size();
        packed_total += f.compressed.size();
    }

    // Written beside the target and renamed over it, so a failed write leaves an earlier blob
    // untouched. The inner block closes the stream before the rename.
    auto tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        if (!o) {
            fmt::print(stderr, "pack_assets: cannot write {}\n", tmp);
            return 1;
        }
    }
    fs::rename(tmp, argv[2]);
    fmt::print("pack_assets: {} files, {} bytes compressed, {} bytes decompressed, {} displacements\n", files.size(),
        packed_total, raw_total, disps.size());
    return 0;
}
