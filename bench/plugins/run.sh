#!/usr/bin/env bash
# SQL plug-in: a 10,000-row select and small inserts through the page of the real program,
# against the same calls through the plug-in's command layer and in SQLite directly (C++).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
mkdir -p "$here/bench/results"
"$build/bench/varzo_bench" --benchmark_filter='BM_(Select10k|SmallInsert)' \
  --benchmark_format=json --benchmark_out="$here/bench/results/plugins.json" --benchmark_out_format=json >/dev/null
page=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/plugins/page_bench.mjs" | tail -1)
python3 - "$here/bench/results/plugins.json" "$page" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    runs[b["name"].split("/")[0]] = b["items_per_second"]
page = json.loads(sys.argv[2])
direct, layer, ours = runs["BM_Select10kDirect"], runs["BM_Select10kThroughPlugin"], page["selectRowsPerSecond"]
print(f"10,000-row select: page {ours:,.0f} rows/s ({page['selectMs']:.1f} ms), command layer {layer:,.0f}, "
      f"SQLite directly {direct:,.0f}; direct/page {direct / ours:.1f}x, direct/layer {direct / layer:.1f}x")
direct, layer, ours = runs["BM_SmallInsertDirect"], runs["BM_SmallInsertThroughPlugin"], page["insertsPerSecond"]
print(f"small inserts: page {ours:,.0f}/s, command layer {layer:,.0f}/s, SQLite directly {direct:,.0f}/s; "
      f"direct/page {direct / ours:.1f}x, direct/layer {direct / layer:.1f}x")
print(f"page round trip of a \"SELECT 1\" call: {1000 / page['smallSelectsPerSecond']:.2f} ms ({page['smallSelectsPerSecond']:,.0f}/s)")
PY
