#!/usr/bin/env bash
# A long wiki page drawn with 200 highlights, against the same page without them (goal: at most 1.3x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/inline/inline_bench.mjs" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"a 210-paragraph page with {r['highlights']} highlights: {r['marked']:.0f} ms, without them {r['plain']:.0f} ms, ratio {r['ratio']:.2f} (goal at most 1.3)")
PY
