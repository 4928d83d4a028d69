#!/usr/bin/env bash
# agent_providers against its slowest probe alone, measured in the same run (goal: at most 1.2).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
out=$(mktemp -d)
"$build/bench/varzo_bench" --benchmark_filter='BM_(AgentProviders|ProviderProbe)' \
  --benchmark_format=json --benchmark_out="$out/agent.json" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$out/agent.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0] if "ProviderProbe" not in b["name"] else b["name"].split("/")[1]: b
        for b in json.load(open(sys.argv[1]))["benchmarks"]}
whole = runs["BM_AgentProviders"]["real_time"]
probes = {k: v["real_time"] for k, v in runs.items() if k != "BM_AgentProviders"}
slowest = max(probes, key=probes.get)
print("probes alone: " + ", ".join(f"{k} {v:.0f} ms" for k, v in probes.items()))
print(f"agent_providers: {whole:.0f} ms against the slowest probe ({slowest}) {probes[slowest]:.0f} ms, "
      f"ratio {whole / probes[slowest]:.2f} (goal 1.2)")
PY
rm -rf "$out"
