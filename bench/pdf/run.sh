#!/usr/bin/env bash
# The PDF view opening a 300 MiB PDF (the reader's limit) in the real program, tree click to page 1
# painted with its text layer, against bare pdf.js in the same page (goal: at most 1.25x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/pdf/pdf_bench.mjs" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
v, b = r["viewMs"], r["bareMs"]
print(f"open a 300 MiB PDF, tree click to page 1 with its text layer: view {v:.0f} ms, "
      f"bare pdf.js (same read, getDocument, same scale) {b:.0f} ms, ratio {v / b:.2f} (goal at most 1.25)")
PY
