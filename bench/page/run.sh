#!/usr/bin/env bash
# A long wiki page opened in the real program, against markdown-it with KaTeX (its text) and
# mermaid.render (its diagrams) evaluated in the same page (goals: at most 2x and 1.2x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
out="$here/bench/results/page"
mkdir -p "$out"
(cd "$here/ui" && VARZO_BENCH_OUT="$out" npx vite build --config "$here/bench/page/vite.ref.config.mjs" >/dev/null)
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/page/page_bench.mjs" "$out/ref.js" 2>/dev/null | tail -1)
python3 - "$line" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"a {r['words']}-word page with {r['formulas']} formulas, {r['diagrams']} diagrams and {r['links']} links in a 500-page volume:")
print(f"  text: page view {r['oursText']:.0f} ms, markdown-it + KaTeX {r['refText']:.0f} ms, ratio {r['textRatio']:.2f} (goal at most 2)")
print(f"  diagrams: page view {r['oursDiagrams']:.0f} ms, mermaid.render {r['refDiagrams']:.0f} ms, ratio {r['diagramRatio']:.2f} (goal at most 1.2)")
PY
