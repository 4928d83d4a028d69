#!/usr/bin/env bash
# IPC: the framework's path against a bare WebKitGTK custom-scheme echo, same page script.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
ours=$("$here/scripts/with-display" "$build/bench/ipc_bench" framework "$here/bench/ipc/page.js" 2>/dev/null | tail -1)
bare=$("$here/scripts/with-display" "$build/bench/ipc_bench" bare "$here/bench/ipc/page.js" 2>/dev/null | tail -1)
python3 - "$ours" "$bare" <<'PY'
import json, sys
a, b = json.loads(sys.argv[1]), json.loads(sys.argv[2])
print(f"small call p50: {a['p50']:.3f} ms vs {b['p50']:.3f} ms bare (ratio {a['p50'] / b['p50']:.2f})")
print(f"small call p99: {a['p99']:.3f} ms vs {b['p99']:.3f} ms bare (ratio {a['p99'] / b['p99']:.2f})")
print(f"8 in flight: {a['callsPerSecond']:.0f} calls/s vs {b['callsPerSecond']:.0f} bare (ratio {b['callsPerSecond'] / a['callsPerSecond']:.2f} in time)")
print(f"raw body: {a['uploadMiBs']:.0f} MiB/s vs {b['uploadMiBs']:.0f} bare (ratio {b['uploadMiBs'] / a['uploadMiBs']:.2f} in time)")
print(f"raw answer: {a['downloadMiBs']:.0f} MiB/s vs {b['downloadMiBs']:.0f} bare (ratio {b['downloadMiBs'] / a['downloadMiBs']:.2f} in time)")
PY
