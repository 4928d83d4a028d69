#!/bin/sh
# Benchmark of the wiki search: searchWiki per keystroke over 5,000 pages of about 4 KB against a
# bare scan of the same folded texts; prints the ratio and the p95 against one frame.
set -e
cd "$(dirname "$0")/../../ui"
exec npx vitest bench --run src/wiki/contents/search.bench.ts
