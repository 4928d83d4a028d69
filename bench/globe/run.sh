#!/usr/bin/env bash
# Dragging a planet of the knowledge globe (50 planets, 120 links) in the real program, against
# bare globe.gl with 50 plain HTML elements and the same lines in the same page (goal: at least 0.8x the frames).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
out="$here/bench/results/globe"
mkdir -p "$out"
(cd "$here/ui" && VARZO_BENCH_OUT="$out" npx vite build --config "$here/bench/globe/vite.ref.config.mjs" >/dev/null)
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/globe/globe_bench.mjs" "$out/ref.js" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"dragging a planet, 50 planets and 120 links in a {r['width']:.0f}x{r['height']:.0f} panel: "
      f"globe {r['ours']:.1f} fps, bare globe.gl {r['bare']:.1f} fps, ratio {r['ours'] / r['bare']:.2f} (goal at least 0.8); "
      f"the dragged planet moved {r['moved']} px")
PY
