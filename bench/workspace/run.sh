#!/usr/bin/env bash
# Search and finder against ripgrep and fd on one generated tree, warm in the page cache,
# measured in the same run; prints the ratios (goal: at most 1.5).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
tree=${VARZO_BENCH_TREE:-${TMPDIR:-/tmp}/varzo-bench-tree}
fd=$(command -v fdfind || command -v fd)
command -v rg >/dev/null || { echo "ripgrep missing: scripts/install-deps"; exit 1; }
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree" && mkdir -p "$tree"
  python3 "$here/bench/workspace/gen_tree.py" "$tree"
  touch "$tree/.complete"
fi
# Warm the page cache.
rg -uu -c zzzz "$tree" >/dev/null || true
out=$(mktemp -d)
VARZO_BENCH_TREE=$tree "$build/bench/varzo_bench" --benchmark_filter='BM_(SearchWorkspace|FindWorkspaceFiles)' \
  --benchmark_format=json --benchmark_out="$out/ws.json" --benchmark_out_format=json >/dev/null
python3 - "$out/ws.json" "$tree" "$fd" <<'PY'
import json, statistics, subprocess, sys, time
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
tree, fd = sys.argv[2], sys.argv[3]
def timed(cmd, n):
    ts = []
    for _ in range(n):
        t = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=False)
        ts.append((time.perf_counter() - t) * 1000)
    return statistics.median(ts)
# The same work: case-insensitive fixed text, every occurrence counted, hidden files skipped.
rg_args = ["--no-ignore", "-i", "-F", "--count-matches", "-g", "*.{md,txt}", "zanzibarite", tree]
rg = timed(["rg", *rg_args], 5)
# The search uses at most 8 workers; ripgrep picks its own thread count from the cores.
rg8 = timed(["rg", "-j8", *rg_args], 5)
fdt = timed([fd, "--no-ignore", "-i", "-F", "-t", "f", "zanzib", tree], 10)
ours = runs["BM_SearchWorkspace"]["real_time"]
find = runs["BM_FindWorkspaceFiles"]["real_time"]
print(f"search_workspace: {ours:.0f} ms ({int(runs['BM_SearchWorkspace']['searched'])} files), ripgrep: {rg:.0f} ms, ratio {ours / rg:.2f}")
print(f"search_workspace against ripgrep -j8 (the same thread cap): {rg8:.0f} ms, ratio {ours / rg8:.2f}")
print(f"find_workspace_files: {find:.0f} ms, fd: {fdt:.0f} ms, ratio {find / fdt:.2f}")
PY
rm -rf "$out"
