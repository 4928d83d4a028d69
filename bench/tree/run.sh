#!/usr/bin/env bash
# The file tree opening a 10,000-entry folder in the real program, against the bare listing
# call plus the same rows in plain DOM in the same page (goal: at most 2x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/tree/tree_bench.mjs" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"open a 10,000-entry folder until 5,000 rows and the more row paint: tree {r['treeMs']:.0f} ms, "
      f"bare listing plus plain rows {r['bareMs']:.0f} ms, ratio {r['ratio']:.2f} (goal at most 2)")
PY
