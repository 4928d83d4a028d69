#!/usr/bin/env bash
# IPC: the framework's transport against bare WebKitGTK echoes, same page script. The framework
# runs twice: as the interface uses it (JSON calls over its message channel) and with every call
# on the app scheme. The reference is the fastest plain scheme echo (body read in the scheme
# callback, answered there); the echo that reads its body with an asynchronous splice and a bare
# script message handler with reply are printed beside it.
# Every side runs in its own process for the whole bench (bench/ipc/turns.py), and they take
# turns: each part (small sequential calls, 8 in flight, a raw body, a raw answer) is run by one
# side after the other, IPC_BENCH_ROUNDS times (default 6), the order of the sides rotating from
# one round to the next, so that every side meets the same load. Latencies are pooled over the
# rounds; throughputs are the medians of the rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARZO_BUILD_DIR:-$here/build}
mkdir -p "$here/bench/results"
"$here/scripts/with-display" python3 "$here/bench/ipc/turns.py" "$build/bench/ipc_bench" "$here/bench/ipc/page.js" \
  "${IPC_BENCH_ROUNDS:-6}" "$here/bench/results/ipc.json"
