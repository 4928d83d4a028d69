// The workspace search and finder over a generated tree (VARZO_BENCH_TREE), for
// bench/workspace/run.sh, which measures ripgrep and fd on the same tree in the same run.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "desktop/workspace/finder.hpp"
#include "desktop/workspace/search.hpp"

namespace {
namespace ws = app_lib::desktop::workspace;

const char* tree()
{
    const char* t = std::getenv("VARZO_BENCH_TREE");
    return t ? t : "";
}

std::vector<std::string> words(const char* env, const char* fallback)
{
    const char* v = std::getenv(env);
    std::string s = v ? v : fallback;
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= s.size()) {
        const auto j = std::min(s.find(',', i), s.size());
        if (j > i) {
            out.push_back(s.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

void BM_SearchWorkspace(benchmark::State& state)
{
    const auto terms = words("VARZO_BENCH_TERMS", "zanzibarite");
    std::uint64_t searched = 0;
    bool partial = false;
    for (auto _ : state) {
        // A generous deadline: the benchmark measures the whole walk, not the 4 s cut.
        auto r = ws::search_workspace(tree(), terms, 30, std::chrono::steady_clock::now() + std::chrono::minutes(5));
        searched = r.searched;
        partial = r.partial;
        benchmark::DoNotOptimize(r);
    }
    state.counters["searched"] = static_cast<double>(searched);
    state.counters["partial"] = partial ? 1 : 0;
}
BENCHMARK(BM_SearchWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FindWorkspaceFiles(benchmark::State& state)
{
    const auto forms = words("VARZO_BENCH_FORMS", "zanzib");
    std::size_t found = 0;
    for (auto _ : state) {
        auto r = ws::find_workspace_files(tree(), "bench", forms, 200);
        found = r.files.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_FindWorkspaceFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}
