#!/usr/bin/env bash
# A 5,000-page knowledge base loaded into the store and the contents view drawn, against the
# data layer's raw load of the same rows and bodies in the same run (goal: at most 1.5x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here/ui"
npx vitest bench --run src/wiki/contents/toc/contents.bench.tsx >/dev/null
python3 - "$here/bench/contents/results.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"5,000 pages into the store and the contents view's first frame drawn ({r['firstRows']} page rows and every chapter row): "
      f"{r['storeAndViewMs']} ms (store loaded after {r['hydrateMs']} ms), raw load of the same rows and bodies {r['rawLoadMs']} ms, "
      f"ratio {r['ratio']:.2f} (goal at most 1.5)")
print(f"all 500 page rows drawn after {r['allRowsMs']} ms, ratio {r['allRowsRatio']:.2f}")
PY
