#!/usr/bin/env bash
# Runs the shared SQL plug-in cases, the repository suite and the data-layer tests against the
# native SQL plug-in through the headless IPC harness instead of the better-sqlite3 stand-in.
# VARZO_IPC_HARNESS names the harness binary (default: ../build/tools/ipc_harness/ipc_harness).
set -euo pipefail
ui=$(cd "$(dirname "$0")/.." && pwd)
export VARZO_IPC_HARNESS=$(realpath -m "${VARZO_IPC_HARNESS:-$ui/../build/tools/ipc_harness/ipc_harness}")
if [ ! -x "$VARZO_IPC_HARNESS" ]; then
  echo "test-native-sql: no IPC harness at $VARZO_IPC_HARNESS (build it first)" >&2
  exit 1
fi
export VARZO_SQL_PLUGIN_MODULE="$ui/src/shared/testing/nativeSqlTarget.ts"
cd "$ui"
exec npx vitest run src/shared src/wiki src/agent src/sources "$@"
