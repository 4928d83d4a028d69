// Decoding the embedded interface: the asset table's streaming decode (4 KiB buffers, a fresh
// buffer per request) against one-shot brotli decoding of the same bodies into sized buffers.

#include <benchmark/benchmark.h>

#include <brotli/decode.h>

#include "lib/manifest.hpp"

namespace {

// Measures the embedded asset table in three ways: decoding every entry through it, decoding the
// same compressed bodies with brotli directly, and looking paths up without decoding. All three
// walk the one table built here on first use, which each benchmark fetches before its timed loop.
const app_lib::framework::AssetTable& table()
{
    static auto t = app_lib::embedded_assets();
    return t;
}

void BM_AssetTableGet(benchmark::State& state)
{
    const auto& t = table();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& e : t.entries()) {
            auto body = t.get(e.path);
            // Counts decoded bytes, as the raw benchmark does, so the two throughputs can be
            // compared.
            bytes += body->size();
            benchmark::DoNotOptimize(body->data());
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_AssetTableGet)->Unit(benchmark::kMillisecond);

void BM_RawBrotliDecode(benchmark::State& state)
{
    const auto& t = table();
    // One untimed pass through the table learns every decoded size, in entry order, so the timed
    // loop can allocate exact buffers by index.
    std::vector<std::size_t> sizes;
    for (const auto& e : t.entries())
        sizes.push_back(t.get(e.path)->size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::size_t i = 0;
        for (const auto& e : t.entries()) {
            std::vector<std::uint8_t> out(sizes[i++]);
            // Holds the buffer's capacity going in and the decoded length coming out.
            std::size_t size = out.size();
            BrotliDecoderDecompress(e.body.size(), e.body.data(), &size, out.data());
            bytes += size;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_RawBrotliDecode)->Unit(benchmark::kMillisecond);

void BM_AssetLookup(benchmark::State& state)
{
    const auto& t = table();
    std::vector<std::string> paths;
    for (const auto& e : t.entries())
        paths.emplace_back(e.path);
    paths.emplace_back("/not/a/file");
    for (auto _ : state)
        for (const auto& p : paths)
            benchmark::DoNotOptimize(t.find(p));
    // The extra path counts too: a table of 3 entries gives 4 lookups an iteration.
    state.SetItemsProcessed(std::int64_t(state.iterations() * paths.size()));
}
BENCHMARK(BM_AssetLookup);

}
