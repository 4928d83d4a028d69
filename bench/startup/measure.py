"""Start-up time: from spawning the process to the page's first paint, median of several runs.

varzo reports the paint through its boot-shown log record (VARZO_LOG=info); the bare window
prints it itself. Both load the same interface files."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7


def once(cmd, marker):
    home = tempfile.mkdtemp(prefix="varzo-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", VARZO_LOG="info")
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    try:
        for line in proc.stderr:
            if marker in line:
                return (time.monotonic() - start) * 1000.0
        raise RuntimeError(f"{cmd[0]} ended without reporting its first paint")
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(home, ignore_errors=True)


def main():
    varzo, bare, dist = sys.argv[1:4]
    ours, ref = [], []
    for _ in range(RUNS):
        # Interleave so both see the same machine state.
        ours.append(once([varzo], "interface shown"))
        ref.append(once([bare, dist], "painted"))
    a, b = statistics.median(ours), statistics.median(ref)
    print(f"varzo: {a:.0f} ms, bare window: {b:.0f} ms, ratio {a / b:.2f} (median of {RUNS})")


main()
