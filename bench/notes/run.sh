#!/usr/bin/env bash
# The notes benchmarks: the live editor on a 10 MB document against bare CodeMirror with the
# Markdown language, opening a 2 MiB note against the bare editor fed by the same read, and read
# mode against bare markdown-it with DOMPurify; all in the program's page (goals in the output).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
node "$here/bench/notes/build.mjs"
before=$(cut -d' ' -f1 /proc/loadavg)
line=$(VARZO_BINARY="$build/varzo" "$here/scripts/with-display" node "$here/bench/notes/notes_bench.mjs" 2>/dev/null | tail -1)
python3 - "$line" "$before" "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
print(f"load average (1 min) before {sys.argv[2]}, after {sys.argv[3]}")
print(f"10 MB document, mount: live {r['mountLive']:.0f} ms, bare {r['mountBare']:.0f} ms, ratio {r['mountLive'] / r['mountBare']:.2f}")
print(f"200 keystrokes mid-document, keydown to next frame: p50 live {r['keyLive50']:.1f} ms, bare {r['keyBare50']:.1f} ms, "
      f"ratio {r['keyLive50'] / r['keyBare50']:.2f} (goal at most 1.5); p95 live {r['keyLive95']:.1f} ms, bare {r['keyBare95']:.1f} ms, "
      f"ratio {r['keyLive95'] / r['keyBare95']:.2f} (goal at most 2)")
print(f"open a 2,097,152-byte note, tree click to first painted lines: pane {r['openPane']:.0f} ms, bare editor {r['openBare']:.0f} ms, "
      f"ratio {r['openPane'] / r['openBare']:.2f} (goal at most 1.5)")
print(f"read mode of a 400 KB note: pane {r['readPane']:.0f} ms, bare markdown-it + DOMPurify {r['readBare']:.0f} ms, "
      f"ratio {r['readPane'] / r['readBare']:.2f} (goal at most 1.5)")
PY
