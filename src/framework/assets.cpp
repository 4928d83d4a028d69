/*
 * Turns a packed blob of compressed files into an AssetTable and answers request paths from it.
 * from_blob checks the header and the offsets once, then keeps views into the blob instead of
 * copies. A lookup runs from serve through get and find to slot_of, which hashes the path to one
 * slot; get then decompresses that entry's body on each call, as nothing is cached. serve also
 * decodes the request path, tries fallback names and picks the content type.
 */
#include "framework/assets.hpp"

#include <array>
#include <cstring>

#include <brotli/decode.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include "base/asset_hash.hpp"
#include "base/text.hpp"

namespace app_lib::framework {

namespace {

// Little-endian cursor over the blob. A read past the end clears ok, returns 0 and leaves pos
// alone; no read sets ok again, so a caller can make several reads and test it once afterwards.
struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t pos {0};
    bool ok {true};

    template <typename T> T read()
    {
        if (pos + sizeof(T) > data.size()) {
            ok = false;
            return 0;
        }
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= T(data[pos + i]) << (8 * i);
        pos += sizeof(T);
        return v;
    }
};

bool in_range(std::span<const std::uint8_t> blob, std::uint64_t off, std::uint64_t len)
{
    // Subtracts rather than testing off + len, which could wrap around for 64-bit values taken
    // from the blob. With 100 bytes, off 90 and len 10 pass, len 11 fails, and off 100 passes only
    // with len 0.
    return off <= blob.size() && len <= blob.size() - off;
}

}

std::optional<AssetTable> AssetTable::from_blob(std::span<const std::uint8_t> blob)
{
    if (blob.size() < 24 || std::memcmp(blob.data(), "VZAT", 4) != 0)
        return std::nullopt;
    Reader r {blob, 4};
    if (r.read<std::uint32_t>() != kAssetBlobVersion)
        return std::nullopt;
    AssetTable table;
    table.m_key = r.read<std::uint64_t>();
    auto ndisp = r.read<std::uint32_t>();
    auto nentries = r.read<std::uint32_t>();
    auto nscript = r.read<std::uint32_t>();
    // Displacements and entries must both be present or both be absent, since slot_of needs the
    // two together. r.ok also catches a blob of 24 to 27 bytes, which passes the size test above
    // but ends inside the 28-byte header.
    if (!r.ok || (ndisp == 0) != (nentries == 0))
        return std::nullopt;
    table.m_displacements.reserve(ndisp);
    for (std::uint32_t i = 0; i < ndisp && r.ok; ++i) {
        auto d1 = r.read<std::uint32_t>();
        auto d2 = r.read<std::uint32_t>();
        table.m_displacements.push_back({d1, d2});
    }
    table.m_entries.reserve(nentries);
    for (std::uint32_t i = 0; i < nentries && r.ok; ++i) {
        auto path_off = r.read<std::uint32_t>();
        auto path_len = r.read<std::uint32_t>();
        auto body_off = r.read<std::uint64_t>();
        auto body_len = r.read<std::uint64_t>();
        if (!r.ok || !in_range(blob, path_off, path_len) || !in_range(blob, body_off, body_len))
            return std::nullopt;
        table.m_entries.push_back({
            std::string_view(reinterpret_cast<const char*>(blob.data() + path_off), path_len),
            blob.subspan(body_off, body_len),
        });
    }
    for (std::uint32_t i = 0; i < nscript && r.ok; ++i) {
        auto off = r.read<std::uint32_t>();
        auto len = r.read<std::uint32_t>();
        if (!r.ok || !in_range(blob, off, len))
            return std::nullopt;
        table.m_script_hashes.emplace_back(reinterpret_cast<const char*>(blob.data() + off), len);
    }
    // The displacement loop merely stops when the data runs out, and the later loops are then
    // skipped, so a blob cut off there is rejected here.
    if (!r.ok)
        return std::nullopt;
    return table;
}

std::optional<std::uint32_t> AssetTable::slot_of(std::string_view path) const
{
    if (m_displacements.empty() || m_entries.empty())
        return std::nullopt;
    return base::asset_slot(base::asset_hash(m_key, path), m_displacements, m_entries.size());
}

const AssetEntry* AssetTable::find(std::string_view path) const
{
    auto slot = slot_of(path);
    if (!slot)
        return nullptr;
    const auto& entry = m_entries[*slot];
    // The hash gives absent paths a slot too, so this comparison is what tells a real hit from
    // another path's entry.
    return entry.path == path ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(compressed.size());
    std::array<std::uint8_t, 4096> in_buf {};
    std::array<std::uint8_t, 4096> out_buf {};
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = in_buf.data();
    // Input is refilled only once the decoder has used it up, while the output buffer is free
    // again each round because its bytes went to out. Data after the end of the brotli stream is
    // ignored.
    for (;;) {
        if (avail_in == 0 && consumed < compressed.size()) {
            avail_in = std::min(in_buf.size(), compressed.size() - consumed);
            std::memcpy(in_buf.data(), compressed.data() + consumed, avail_in);
            consumed += avail_in;
            next_in = in_buf.data();
        }
        std::size_t avail_out = out_buf.size();
        std::uint8_t* next_out = out_buf.data();
        auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Must come before the switch, as the last bytes can arrive together with SUCCESS, which
        // returns at once.
        out.insert(out.end(), out_buf.data(), next_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // Empty input also ends here, on the first round.
            if (consumed >= compressed.size() && avail_in == 0)
                return std::nullopt; // truncated stream
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const
{
    const auto* entry = find(path);
    if (!entry)
        return std::nullopt;
    return brotli_decode(entry->body);
}

std::string percent_decode_lossy(std::string_view text)
{
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands: "100%" and "%zz" come
        // through unchanged, while "%41" becomes "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = base::hex_digit(text[i + 1]);
            int lo = base::hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(text[i]);
    }
    // A decoded NUL stays (paths holding one are refused where they are used).
    return base::is_utf8(raw) ? raw : base::lossy_utf8(raw);
}

std::string mime_for_path(std::string_view path)
{
    struct Kind {
        std::string_view ext;
        std::string_view mime;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
        {".zst", "application/zstd"},
        {".mp3", "audio/mpeg"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".xml", "application/xml"},
        {".pdf", "application/pdf"},
    };
    // Only the last path component counts, so a dot in a folder name is no extension:
    // "/v1.2/LICENSE" is text. A name with several dots goes by the last one.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = name.substr(dot);
        for (const auto& k : kinds) {
            // The lengths must agree first, because the comparison stops after ext.size()
            // characters and ".jp" would otherwise match ".jpg".
            if (ext.size() == k.ext.size() && g_ascii_strncasecmp(ext.data(), k.ext.data(), ext.size()) == 0)
                return std::string(k.mime);
        }
    }
    // Files without a known extension (e.g. "LICENSE") are text.
    if (dot == std::string_view::npos)
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const
{
    std::string_view p = request_path;
    // One trailing slash goes before decoding and one leading slash after it, then the key gets
    // its slash back: "/docs/" becomes "docs" and then "/docs", while "/" becomes empty and ends
    // as "/index.html".
    if (p.ends_with('/'))
        p.remove_suffix(1);
    std::string path = percent_decode_lossy(p);
    if (path.empty())
        path = "index.html";
    else if (path.starts_with('/'))
        path.erase(0, 1);
    std::string key = path.starts_with('/') ? path : "/" + path;

    // The content type comes from the table path that answered, not from the request, so "/about"
    // served by "/about.html" is HTML. A body that fails to decompress counts as not found, and
    // the next candidate is tried.
    auto found = [&](const std::string& k) -> std::optional<ServedAsset> {
        if (auto bytes = get(k))
            return ServedAsset {k, std::move(*bytes), mime_for_path(k)};
        return std::nullopt;
    };
    if (auto a = found(key))
        return a;
    if (auto a = found(key + ".html"))
        return a;
    if (auto a = found(key + "/index.html"))
        return a;
    spdlog::debug("Asset `{}` not found; fallback to index.html", path);
    if (auto a = found("/index.html"))
        return a;
    spdlog::error("asset not found: {}", path);
    return std::nullopt;
}

}
