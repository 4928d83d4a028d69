#!/usr/bin/env bash
# Filing 200 pages and accepting 200 changes through the store, against the same rows in one
# script and the same page files, on the native SQL plug-in (through the headless IPC harness).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
cd "$here/ui"
VARZO_SQL_PLUGIN_MODULE="$here/ui/src/shared/testing/nativeSqlTarget.ts" \
  VARZO_IPC_HARNESS="$build/tools/ipc_harness/ipc_harness" \
  npx vitest run --root .. --config bench/filing/vitest.config.mjs >/dev/null
python3 - "$here/bench/filing/results-native.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"200 pages filed: {r['filingMs']} ms against {r['filingReferenceMs']} ms written directly, ratio {r['filingRatio']:.2f} (goal <= 2)")
print(f"200 changes accepted: {r['changesetMs']} ms against {r['changesetReferenceMs']} ms written directly, ratio {r['changesetRatio']:.2f} (goal <= 2)")
PY
