#!/usr/bin/env bash
# Page saving: web_save of a page with 200 images and 20 style sheets against a bare script in
# the same tab fetching the same 220 resources (cache first, 6 at a time, as data addresses).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
line=$("$here/scripts/with-display" "$build/bench/web_save_bench" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"web_save of 200 images and 20 sheets: {r['saveMs']:.0f} ms ({r['bytes'] / 1e6:.1f} MB written), "
      f"bare fetch of the same 220 resources: {r['bareMs']:.0f} ms; ratio {r['ratio']:.2f} (goal <= 2)")
PY
