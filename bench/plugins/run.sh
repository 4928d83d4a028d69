#!/usr/bin/env bash
# SQL plug-in: a 10,000-row select, one-row inserts and "SELECT 1" through the page of the real
# program, in turns with the same statements in SQLite directly (page_bench.mjs), and through the
# plug-in's command layer (C++). The small calls are read against the bare echo's page round trip
# (bench/ipc) plus the direct SQLite time of the statement (bench/plugins/sql_direct.cpp), the
# three taking small turns of 100 calls while all of them keep running.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
mkdir -p "$here/bench/results"
"$build/bench/varzo_bench" --benchmark_filter='BM_(Select10k|SmallInsert|SelectOne)' \
  --benchmark_format=json --benchmark_out="$here/bench/results/plugins.json" --benchmark_out_format=json >/dev/null
page=$(VARZO_BINARY="$build/varzo" VARZO_BENCH="$build/bench/varzo_bench" VARZO_IPC_BENCH="$build/bench/ipc_bench" \
  VARZO_SQL_DIRECT="$build/bench/sql_direct" \
  "$here/scripts/with-display" node "$here/bench/plugins/page_bench.mjs" | tail -1)
python3 - "$here/bench/results/plugins.json" "$page" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, sys
layer = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    layer[b["name"].split("/")[0]] = 1000 / b["items_per_second"]
page = json.loads(sys.argv[2])
direct = page["direct"]
echo = direct["echoMs"]
sqlite_ms = direct["selectMs"]
print(f"10,000-row select through the page against SQLite directly ({sqlite_ms:.2f} ms, taken in turns with the page):")
for label, key, shape in (("packed, as the interface reads", "packed", "Packed"),
                          ("column form (JSON)", "columns", "Columns"),
                          ("object form (JSON)", "objects", "")):
    form = page[key]
    native_ms = layer[f"BM_Select10k{shape}ThroughPlugin"] * 10000
    parse = f"JSON.parse {form['parseMs']:.1f} ms, " if key != "packed" else ""
    print(f"  {label}: {form['ms']:.1f} ms, ratio {form['ms'] / sqlite_ms:.1f}x (goal <= 6); "
          f"rows written {native_ms - layer['BM_Select10kDirect'] * 10000:.1f} ms (command layer {native_ms:.1f} ms "
          f"against {layer['BM_Select10kDirect'] * 10000:.1f} ms SQLite there), {form['bytes'] / 1e6:.2f} MB carried "
          f"into the page {form['answerMs'] - native_ms:.1f} ms, {parse}records {form['decodeMs']:.1f} ms (page clock, 1 ms steps)")
# The same select as the mean of runs of back-to-back calls in the page, against SQLite directly's
# mean over its own loop: both sides a mean of calls in a row, finer than the page clock's steps.
run_turns = [t["packedRunMs"] / t["selectMs"] for t in page["selectTurns"]]
print(f"  packed, runs of 10 back-to-back calls (mean a call, as SQLite directly's is taken): {page['packedRunMs']:.2f} ms, "
      f"ratio {page['packedRunMs'] / sqlite_ms:.2f}x (goal <= 6); per turn against that turn's SQLite "
      f"{' '.join(f'{r:.2f}' for r in run_turns)}, median {sorted(run_turns)[len(run_turns) // 2]:.2f}")
plain = page["packedInReply"]
print(f"  packed, its texts in the reply message (as without the web process's answers"
      f"{'' if page['answers'] else '; this run had none either'}): {plain['ms']:.1f} ms, ratio {plain['ms'] / sqlite_ms:.1f}x, "
      f"carried into the page {plain['answerMs'] - layer['BM_Select10kPackedThroughPlugin'] * 10000:.1f} ms, records {plain['decodeMs']:.1f} ms")
rows_ms = direct["rowsMs"]
print(f"  against SQLite directly with its rows made into values ({rows_ms:.1f} ms: both texts copied out, as the "
      f"page makes records): packed {page['packed']['ms'] / rows_ms:.1f}x, column form {page['columns']['ms'] / rows_ms:.1f}x")
accented_ms = direct["accentedMs"]
for label, key in (("packed", "packedAccented"), ("column form", "columnsAccented")):
    form = page[key]
    print(f"  with a character outside ASCII in every title, {label}: {form['ms']:.1f} ms (answer {form['answerMs']:.1f}), "
          f"SQLite directly {accented_ms:.1f} ms; ratio {form['ms'] / accented_ms:.1f}x")
for name, key, bench in (("\"SELECT 1\"", "smallSelectMs", "SelectOne"), ("one-row insert", "insertMs", "SmallInsert")):
    ms = page[key]
    sqlite_ms = direct["selectOneMs" if bench == "SelectOne" else "insertMs"]
    ref = echo + sqlite_ms
    print(f"{name} through the page: {ms:.3f} ms vs bare echo {echo:.3f} ms + SQLite directly {sqlite_ms:.3f} ms "
          f"= {ref:.3f} ms (ratio {ms / ref:.2f}, goal <= 1.5); command layer {layer[f'BM_{bench}ThroughPlugin']:.3f} ms")
# Each turn's small calls against its own echo and SQLite: the spread of the ratio and of its parts.
turns = page["turns"]
def ratios(ms, ref):
    return [t[ms] / (t['echoMs'] + t[ref]) for t in turns]
def median(xs):
    return sorted(xs)[len(xs) // 2]
select_turns = ratios('smallSelectMs', 'selectOneMs')
insert_turns = ratios('insertMs', 'insertDirectMs')
echoes = " ".join(f"{t['echoMs']:.3f}" for t in turns)
print(f"  per turn: \"SELECT 1\" {' '.join(f'{r:.2f}' for r in select_turns)}; insert {' '.join(f'{r:.2f}' for r in insert_turns)}; "
      f"bare echo ms {echoes}")
# Each turn's page against the references measured in that very turn, the median over the turns.
print(f"  median of the turns' own ratios: \"SELECT 1\" {median(select_turns):.2f}, insert {median(insert_turns):.2f} (goal <= 1.5)")
print(f"  load average {sys.argv[3]}")
PY
