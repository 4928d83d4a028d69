#!/usr/bin/env bash
# SQL plug-in: a 10,000-row select, small inserts and "SELECT 1" through the page of the real
# program, against the same calls through the plug-in's command layer and in SQLite directly
# (C++). The small calls are read against the bare echo's page round trip (bench/ipc, measured
# here in the same run) plus the direct SQLite time of the statement; one-row inserts wait for the
# disk, so their direct time is taken in turns with the page's (page_bench.mjs).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
mkdir -p "$here/bench/results"
"$build/bench/varzo_bench" --benchmark_filter='BM_(Select10k|SmallInsert|SelectOne)' \
  --benchmark_format=json --benchmark_out="$here/bench/results/plugins.json" --benchmark_out_format=json >/dev/null
page=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/plugins/page_bench.mjs" | tail -1)
bare=$("$here/scripts/with-display" "$build/bench/ipc_bench" bare "$here/bench/ipc/page.js" --small 2>/dev/null | tail -1)
python3 - "$here/bench/results/plugins.json" "$page" "$bare" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    runs[b["name"].split("/")[0]] = b["items_per_second"]
page, bare = json.loads(sys.argv[2]), json.loads(sys.argv[3])
echo = bare["meanMs"]
direct = runs["BM_Select10kDirect"]
sqlite_ms = 10000 / direct * 1000
for label, form, layer in (("column form, as the interface reads", page["columnForm"], runs["BM_Select10kColumnsThroughPlugin"]),
                           ("object form", page["objectForm"], runs["BM_Select10kThroughPlugin"])):
    ours = 10000 / form["ms"] * 1000
    native_ms = 10000 / layer * 1000
    print(f"10,000-row select, {label}: page {ours:,.0f} rows/s ({form['ms']:.1f} ms), command layer {layer:,.0f}, "
          f"SQLite directly {direct:,.0f}; direct/page {direct / ours:.1f}x (goal <= 6), direct/layer {direct / layer:.1f}x")
    whole_ms = form["answerMs"] + form["readMs"]
    print(f"  where the page's time goes: SQLite {sqlite_ms:.1f} ms, rows written as JSON text {native_ms - sqlite_ms:.1f} ms, "
          f"carrying the {form['bytes'] / 1e6:.2f} MB of text into the page {whole_ms - native_ms:.1f} ms, "
          f"JSON.parse {form['parseMs']:.1f} ms, records made {form['decodeMs']:.1f} ms (page clock, 1 ms steps)")
accented = page["accentedForm"]
accented_direct_ms = 10000 / runs["BM_Select10kAccentedDirect"] * 1000
print(f"10,000-row select with a character outside ASCII in every title, column form: page {accented['ms']:.1f} ms "
      f"(answer {accented['answerMs']:.1f}, JSON.parse {accented['parseMs']:.1f}), SQLite directly {accented_direct_ms:.1f} ms; "
      f"page/direct {accented['ms'] / accented_direct_ms:.1f}x")
for name, key, bench in (("\"SELECT 1\"", "smallSelectsPerSecond", "SelectOne"), ("one-row insert", "insertsPerSecond", "SmallInsert")):
    ms = 1000 / page[key]
    # Inserts: SQLite directly in turns with the page's inserts (page_bench.mjs); SELECT 1 from C++.
    sqlite_ms = 1000 / (page["directInsertsPerSecond"] if bench == "SmallInsert" else runs[f"BM_{bench}Direct"])
    ref = echo + sqlite_ms
    print(f"{name} through the page: {ms:.3f} ms vs bare echo {echo:.3f} ms + SQLite directly {sqlite_ms:.3f} ms "
          f"= {ref:.3f} ms (ratio {ms / ref:.2f}, goal <= 1.5); command layer {1000 / runs[f'BM_{bench}ThroughPlugin']:.3f} ms")
print(f"  load average {sys.argv[4]}")
PY
