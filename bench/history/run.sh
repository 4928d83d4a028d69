#!/usr/bin/env bash
# Keeping a 50 MiB, 2,000-entry document version against hashing its entries with crypto.subtle
# alone plus the same upload, in the program's page (goal: at most 1.3x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
node "$here/bench/history/build.mjs"
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/history/history_bench.mjs" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"keep a 50 MiB, 2,000-entry document: file history {r['keepMs']:.0f} ms, "
      f"crypto.subtle hashes plus the same upload {r['bareMs']:.0f} ms, ratio {r['ratio']:.2f} (goal at most 1.3)")
PY
