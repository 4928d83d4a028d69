#!/usr/bin/env bash
# Loading a 500-page volume through DesktopRepository: the native SQL plug-in (through the
# headless IPC harness) against the better-sqlite3 stand-in, measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
cd "$here/ui"
run() { npx vitest run --root .. --config bench/wiki-data/vitest.config.mjs >/dev/null; }
VARZO_SQL_PLUGIN_MODULE= run
VARZO_SQL_PLUGIN_MODULE="$here/ui/src/shared/testing/nativeSqlTarget.ts" \
  VARZO_IPC_HARNESS="$build/tools/ipc_harness/ipc_harness" run
python3 - "$here/bench/wiki-data/results-stand-in.json" "$here/bench/wiki-data/results-native.json" <<'PY'
import json, sys
s, n = (json.load(open(p)) for p in sys.argv[1:3])
print(f"500-page load: native plug-in {n['medianMs']:.1f} ms median (first {n['firstMs']:.1f}), "
      f"stand-in {s['medianMs']:.1f} ms (first {s['firstMs']:.1f}); native/stand-in {n['medianMs'] / s['medianMs']:.2f}")
PY
