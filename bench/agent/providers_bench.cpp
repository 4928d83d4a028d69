// agent_providers against each of its probes alone, over fake tools that take about as long as
// the real ones to answer, for bench/agent/run.sh (which prints the command against its slowest
// probe: the probes run in parallel, so the goal is at most 1.2).

#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "desktop/agent/fakes.hpp"
#include "desktop/agent/providers.hpp"

namespace {
namespace agent = app_lib::desktop::agent;
namespace fs = std::filesystem;

// Times the combined provider check and then each provider's own status check, all against one
// shared set of fake command-line tools. The constructor writes the scripts into a temporary
// folder, and the host built beside them searches that folder before the system ones and reads its
// variables from a fixed map. The sleeps in the scripts set the cost: claude, codex and node
// together sleep 0.65 s, but side by side they need only about 0.3 s.
struct Tools {
    varzo_test::TempDir t;
    fs::path bin = t / "bin";
    std::map<std::string, std::string> vars {{"HOME", (t / "home").native()}, {"DSH_HOME", (t / "dsh").native()},
        {"XDG_DATA_HOME", (t / "data").native()}, {"XDG_DATA_DIRS", (t / "none").native()}};
    // The lambda holds a pointer to this object, so a copied or moved Tools would look names up in
    // the old one. A name absent from the map answers nullopt instead of falling back to the real
    // environment.
    agent::Host host = agent::fixed_host(bin.native() + ":/usr/bin:/bin", [this](std::string_view k) {
        auto it = vars.find(std::string(k));
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    });

    Tools()
    {
        using varzo_test::write_script;
        write_script(bin / "claude", "sleep 0.3\necho '{\"loggedIn\": true}'\n");
        write_script(bin / "codex", "sleep 0.25\nexit 0\n");
        write_script(bin / "node", "sleep 0.1\necho v24.9.0\n");
        varzo_test::write_file(bin / "dsh", "");
        varzo_test::write_file(t / "lib/node_modules/@deepseek-ai/dsh/lib/bin.js", "");
        varzo_test::write_fake_opencode(
            bin, t / "state", {{"FAKE_VERSION", "2.0.0"}, {"FAKE_API", "newer"}, {"FAKE_READY_AFTER", "2"}});
        varzo_test::write_file(t / "state/credentials.json", R"({"anthropic":{}})");
    }
};

Tools& tools()
{
    static Tools instance;
    return instance;
}

void BM_AgentProviders(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(agent::agent_providers(tools().host));
}
// Wall-clock time is needed because the work is mostly sleeping child processes, which use hardly
// any CPU time.
BENCHMARK(BM_AgentProviders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ProviderProbe(benchmark::State& state, const char* id)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(agent::provider_status(tools().host, id));
}
// The second argument only labels the result; the third is passed on as the id.
BENCHMARK_CAPTURE(BM_ProviderProbe, claude, "claude")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_ProviderProbe, codex, "codex")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_ProviderProbe, deepseek, "deepseek")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_ProviderProbe, opencode, "opencode")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}
