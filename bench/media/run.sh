#!/usr/bin/env bash
# Media throughput for sequential 4 MiB ranges through the scheme's answer and the loopback
# relay, against reading the file directly, in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bench/varzo_bench" --benchmark_filter='BM_(DirectRead|SchemeAnswer|Relay)$' \
  --benchmark_format=json --benchmark_out="$out/media.json" --benchmark_out_format=json >/dev/null
python3 - "$out/media.json" <<'PY'
import json, sys
runs = {b["name"]: b["bytes_per_second"] / 1e6 for b in json.load(open(sys.argv[1]))["benchmarks"]}
direct = runs["BM_DirectRead"]
for name, label in (("BM_SchemeAnswer", "scheme answer"), ("BM_Relay", "relay over loopback")):
    print(f"{label}: {runs[name]:,.0f} MB/s, direct read {direct:,.0f} MB/s, ratio {runs[name] / direct:.2f}")
PY
