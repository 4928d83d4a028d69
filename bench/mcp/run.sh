#!/usr/bin/env bash
# MCP round trip through bridge, endpoint and page against a minimal stdio server written with
# the same SDK, in the same run. The client and the reference server live with the SDK in e2e/mcp.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
[ -d "$here/e2e/mcp/node_modules/@modelcontextprotocol/sdk" ] || { echo "MCP SDK missing: scripts/install-deps"; exit 1; }
out=$(cd "$here/e2e/mcp" && VARZO_BIN="$build/varzo" "$here/scripts/with-display" node roundtrip.bench.mjs "${1:-2000}" 2>/dev/null)
python3 - "$out" <<'PY'
import json, sys
r = json.loads(sys.argv[1][sys.argv[1].index("{"):])
v, ref = r["varzo_ms"], r["reference_ms"]
print(f"tools/list round trip ({r['calls']} calls, load {r['load']}): p50 {v['p50']:.2f} ms vs {ref['p50']:.2f} ms stdio SDK server "
      f"(ratio {r['ratio_p50']}), p99 {v['p99']:.2f} ms vs {ref['p99']:.2f} ms (ratio {r['ratio_p99']})")
PY
