#!/usr/bin/env bash
# The reading tools varzo_browse_wiki and varzo_read_page on a 100-page volume through bridge,
# endpoint, page and wiki store, against an SDK McpServer on stdio giving the same results, in the
# same run; prints p50 and p99 with their ratios (goal: p50 within 3x).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
[ -d "$here/e2e/mcp/node_modules/@modelcontextprotocol/sdk" ] || { echo "MCP SDK missing: scripts/install-deps"; exit 1; }
out=$(cd "$here/e2e/mcp" && VARZO_BIN="$build/varzo" "$here/scripts/with-display" node tools.bench.mjs "${1:-300}" 2>/dev/null)
python3 - "$out" <<'PY'
import json, sys
text = sys.argv[1]
r = json.loads(text[text.rindex('{"calls"'):])
for name, t in r["tools"].items():
    v, ref = t["varzo_ms"], t["reference_ms"]
    print(f"{name} ({r['calls']} calls, {t['chars']} characters, load {r['load']}): p50 {v['p50']:.2f} ms vs {ref['p50']:.2f} ms SDK stdio server "
          f"(ratio {t['ratio_p50']}), p99 {v['p99']:.2f} ms vs {ref['p99']:.2f} ms (ratio {t['ratio_p99']})")
PY
