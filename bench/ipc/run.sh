#!/usr/bin/env bash
# IPC: the framework's path against bare WebKitGTK custom-scheme echoes, same page script.
# The reference is the fastest plain echo (body read in the scheme callback, answered there);
# the echo that reads its body with an asynchronous splice and a script message handler with
# reply are printed beside it. Every side runs IPC_BENCH_RUNS times (default 3), interleaved;
# the figures are the medians.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
runs=${IPC_BENCH_RUNS:-3}
mkdir -p "$here/bench/results"
out="$here/bench/results/ipc.jsonl"
: >"$out"
for _ in $(seq "$runs"); do
  for mode in framework bare bare-async bare-reply; do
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
f, b, a, r = "framework", "bare", "bare-async", "bare-reply"
print(f"small call p50 (native gaps): {m(f, 'nativeP50'):.3f} ms vs {m(b, 'nativeP50'):.3f} ms bare echo "
      f"(ratio {m(f, 'nativeP50') / m(b, 'nativeP50'):.2f}, goal <= 1.2)")
print(f"small call p99 (native gaps): {m(f, 'nativeP99'):.3f} ms vs {m(b, 'nativeP99'):.3f} ms bare echo "
      f"(ratio {m(f, 'nativeP99') / m(b, 'nativeP99'):.2f}, goal <= 1.5)")
print(f"small call in the page: p50 {m(f, 'p50'):.3f} ms, p99 {m(f, 'p99'):.3f} ms vs bare p50 {m(b, 'p50'):.3f} ms, "
      f"p99 {m(b, 'p99'):.3f} ms (ratio {m(f, 'p50') / m(b, 'p50'):.2f} / {m(f, 'p99') / m(b, 'p99'):.2f})")
print(f"  second reference, body spliced through the main loop: p50 {m(a, 'nativeP50'):.3f} ms, "
      f"p99 {m(a, 'nativeP99'):.3f} ms (framework/it {m(f, 'nativeP50') / m(a, 'nativeP50'):.2f})")
print(f"  script message handler with reply: p50 {m(r, 'nativeP50'):.3f} ms, p99 {m(r, 'nativeP99'):.3f} ms, in the page {m(r, 'p50'):.3f} ms "
      f"(it/bare echo {m(r, 'nativeP50') / m(b, 'nativeP50'):.2f})")
print(f"8 in flight: {m(f, 'callsPerSecond'):.0f} calls/s vs {m(b, 'callsPerSecond'):.0f} bare "
      f"(ratio {m(f, 'callsPerSecond') / m(b, 'callsPerSecond'):.2f}, goal >= 0.8)")
print(f"raw body: {m(f, 'uploadMiBs'):.0f} MiB/s vs {m(b, 'uploadMiBs'):.0f} bare "
      f"(ratio {m(f, 'uploadMiBs') / m(b, 'uploadMiBs'):.2f}, goal >= 0.9; spliced {m(a, 'uploadMiBs'):.0f})")
print(f"raw answer: {m(f, 'downloadMiBs'):.0f} MiB/s vs {m(b, 'downloadMiBs'):.0f} bare "
      f"(ratio {m(f, 'downloadMiBs') / m(b, 'downloadMiBs'):.2f}, goal >= 0.9)")
json.dump({"bareMeanMs": m(b, "meanMs"), "bareP50": m(b, "nativeP50")}, open(sys.argv[1].replace(".jsonl", ".json"), "w"))
PY
