#!/usr/bin/env bash
# Restoring a 2,000-page export with 20,000 answers through the journaled replace against the
# same rows in one script plus the same files through write_wiki_page, on the native SQL
# plug-in (through the headless IPC harness), measured in the same run. Goal: at most 2x.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
cd "$here/ui"
VARZO_SQL_PLUGIN_MODULE="$here/ui/src/shared/testing/nativeSqlTarget.ts" \
  VARZO_IPC_HARNESS="$build/tools/ipc_harness/ipc_harness" \
  npx vitest run --root .. --config bench/restore/vitest.config.mjs >/dev/null
python3 - "$here/bench/restore/results-native.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"restore of {r['pages']} pages and {r['answers']} answers: journaled replace {r['journaledMs']} ms, "
      f"one script plus page writes {r['referenceMs']} ms; ratio {r['ratio']:.2f} (goal <= 2)")
PY
