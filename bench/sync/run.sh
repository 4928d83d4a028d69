#!/usr/bin/env bash
# Shard sync of 5,000 pages in 10 volumes against the raw transfer of the same objects through the
# same stand-in, unshaped and at 100 Mbit/s with 10 ms per request.
# The homes' SQL runs on the SQL stand-in (better-sqlite3 on the bench's own thread) and, when the
# IPC harness is built, also on the native plug-in through it, as the program's page reaches it.
# The account service stand-in runs in a child process of its own (VARZO_SYNC_STANDIN=thread: on
# the bench's thread, sharing it with both homes).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
cd "$here/ui"
results=("$here/bench/sync/results.json")
npx vitest run --root .. --config bench/sync/vitest.config.mjs >/dev/null
if [ -x "$build/tools/ipc_harness/ipc_harness" ]; then
  VARZO_IPC_HARNESS="$build/tools/ipc_harness/ipc_harness" VARZO_SQL_PLUGIN_MODULE="$here/ui/src/shared/testing/nativeSqlTarget.ts" \
    npx vitest run --root .. --config bench/sync/vitest.config.mjs >/dev/null
  results+=("$here/bench/sync/results-native.json")
fi
python3 - "${results[@]}" <<'PY'
import json, sys
for r in [r for path in sys.argv[1:] for r in json.load(open(path))]:
    link = "100 Mbit/s, 10 ms per request" if r["shaped"] else "unshaped"
    f, i = r["full"], r["incremental"]
    service = "service on the bench's thread" if r.get("standin") == "thread" else "service in its own process"
    print(f"{link}, SQL {r['sql']}, {service}: {r['objects']} objects, {r['objectBytes'] / 1e6:.2f} MB (load {r['load']:.1f})")
    print(f"  full push {f['pushMs']:.0f} ms + pull {f['pullMs']:.0f} ms against raw {f['rawUpMs']:.0f} + {f['rawDownMs']:.0f} ms: ratio {f['ratio']:.2f}"
          f" (push {f['push']['requests']} requests, {f['push']['bytesUp'] / 1e6:.2f} MB up; pull {f['pull']['requests']} requests, {f['pull']['bytesDown'] / 1e6:.2f} MB down)")
    print(f"  one page: {i['moved']} objects moved, push {i['pushMs']:.0f} ms + pull {i['pullMs']:.0f} ms against raw {i['rawUpMs']:.0f} + {i['rawDownMs']:.0f} ms: ratio {i['ratio']:.2f}"
          f" (push {i['push']['requests']} requests, {i['push']['bytesUp'] / 1e3:.1f} kB up; pull {i['pull']['requests']} requests, {i['pull']['bytesDown'] / 1e3:.1f} kB down)")
PY
