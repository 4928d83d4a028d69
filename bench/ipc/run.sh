#!/usr/bin/env bash
# IPC: the framework's transport against bare WebKitGTK echoes, same page script. The framework
# runs twice: as the interface uses it (JSON calls over its message channel) and with every call
# on the app scheme. The reference is the fastest plain scheme echo (body read in the scheme
# callback, answered there); the echo that reads its body with an asynchronous splice and a bare
# script message handler with reply are printed beside it. Every side runs IPC_BENCH_RUNS times (default 3), interleaved;
# the figures are the medians.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
runs=${IPC_BENCH_RUNS:-3}
mkdir -p "$here/bench/results"
out="$here/bench/results/ipc.jsonl"
: >"$out"
for _ in $(seq "$runs"); do
  for mode in framework framework-fetch bare bare-async bare-reply; do
    extra=()
    [ "$mode" = bare-reply ] && extra=(--small)
    line=$("$here/scripts/with-display" "$build/bench/ipc_bench" "$mode" "$here/bench/ipc/page.js" "${extra[@]}" 2>/dev/null | tail -1)
    echo "{\"mode\":\"$mode\",\"result\":$line}" >>"$out"
  done
done
python3 - "$out" <<'PY'
import json, statistics, sys
by = {}
for row in map(json.loads, open(sys.argv[1])):
    if "error" in row["result"]:
        sys.exit(f"{row['mode']}: {row['result']['error']}")
    by.setdefault(row["mode"], []).append(row["result"])
m = lambda mode, key: statistics.median(r[key] for r in by[mode])
f, s, b, a, r = "framework", "framework-fetch", "bare", "bare-async", "bare-reply"
def line(label, key, goal):
    ours, scheme, bare = m(f, key), m(s, key), m(b, key)
    return (f"{label}: {ours:.3f} vs {bare:.3f} bare echo (ratio {ours / bare:.2f}, goal {goal}); "
            f"on the app scheme {scheme:.3f} (ratio {scheme / bare:.2f})")
print(line("small call p50 ms (native gaps)", "nativeP50", "<= 1.2"))
print(line("small call p99 ms (native gaps)", "nativeP99", "<= 1.5"))
print(line("small call p50 ms (in the page)", "p50", "<= 1.2"))
print(line("small call p99 ms (in the page)", "p99", "<= 1.5"))
print(f"  other references: body spliced through the main loop p50 {m(a, 'nativeP50'):.3f} ms, p99 {m(a, 'nativeP99'):.3f} ms; "
      f"bare script message handler with reply p50 {m(r, 'nativeP50'):.3f} ms, p99 {m(r, 'nativeP99'):.3f} ms")
print(f"8 in flight: {m(f, 'callsPerSecond'):.0f} calls/s vs {m(b, 'callsPerSecond'):.0f} bare "
      f"(ratio {m(f, 'callsPerSecond') / m(b, 'callsPerSecond'):.2f}, goal >= 0.8); on the app scheme "
      f"{m(s, 'callsPerSecond'):.0f} (ratio {m(s, 'callsPerSecond') / m(b, 'callsPerSecond'):.2f})")
print(f"raw body: {m(f, 'uploadMiBs'):.0f} MiB/s vs {m(b, 'uploadMiBs'):.0f} bare "
      f"(ratio {m(f, 'uploadMiBs') / m(b, 'uploadMiBs'):.2f}, goal >= 0.9; spliced {m(a, 'uploadMiBs'):.0f})")
print(f"raw answer: {m(f, 'downloadMiBs'):.0f} MiB/s vs {m(b, 'downloadMiBs'):.0f} bare "
      f"(ratio {m(f, 'downloadMiBs') / m(b, 'downloadMiBs'):.2f}, goal >= 0.9; on the app scheme {m(s, 'downloadMiBs'):.0f})")
PY
