#!/usr/bin/env bash
# The CSV grid opening a 100,000-row file (under 2 MiB, and about 8 MB read-only) in the real
# program, against the same read, TextDecoder and a papaparse parse in the same page (goal: at
# most 1.5x); a second line against that reference with as many rows put in the page and painted.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/csv/csv_bench.mjs" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, os, sys
r = json.loads(sys.argv[1])
load = os.getloadavg()[0]
for size, what in (("small", "100,000 rows under 2 MiB"), ("large", "100,000 rows, about 8 MB, read-only")):
    g, b, p, rows = r[size]["gridMs"], r[size]["bareMs"], r[size]["parsedMs"], r[size]["rows"]
    print(f"open a CSV of {what}, tree click to the first grid frame painted: grid {g:.0f} ms, "
          f"same read + TextDecoder + papaparse {p:.0f} ms, ratio {g / p:.2f} (goal at most 1.5), load {load:.1f}")
    print(f"  the same with the reference's first {rows} rows put in the page and painted: {b:.0f} ms, ratio {g / b:.2f}")
PY
