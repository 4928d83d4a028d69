"""Drives every side of the IPC bench in turns and prints the figures against the bare echo.

  turns.py IPC_BENCH PAGE_JS ROUNDS OUT_JSON   (under a display)

Each side is one `ipc_bench MODE PAGE_JS --serve` process kept for the whole run; a turn is one
part of the page's bench (page.js, runPart) run by one side while the others wait.
"""
import json
import os
import statistics
import subprocess
import sys

bench, page_js, rounds, out_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
MODES = ["framework", "framework-fetch", "bare", "bare-async", "bare-reply"]
SMALL_ONLY = {"bare-reply"}
PARTS = [
    {"part": "small", "batches": 100},
    {"part": "flight", "calls": 5000},
    {"part": "upload", "times": 2},
    {"part": "download", "times": 2},
]
# IPC_BENCH_PARTS (names, comma-separated) runs only those parts and prints only their lines.
only = [p for p in os.environ.get("IPC_BENCH_PARTS", "").split(",") if p]
PARTS = [p for p in PARTS if not only or p["part"] in only]
has = {p["part"] for p in PARTS}


class Side:
    def __init__(self, mode):
        args = [bench, mode, page_js, "--serve"] + (["--small"] if mode in SMALL_ONLY else [])
        self.mode = mode
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)

    def turn(self, part):
        self.proc.stdin.write(json.dumps(part) + "\n")
        self.proc.stdin.flush()
        for line in self.proc.stdout:
            if line.startswith("{"):
                result = json.loads(line)
                if "error" in result:
                    sys.exit(f"{self.mode} {part['part']}: {result['error']}")
                return result
        sys.exit(f"{self.mode} ended during {part['part']}")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def loadavg():
    return " ".join(open("/proc/loadavg").read().split()[:3])


sides = {mode: Side(mode) for mode in MODES}
turns = {mode: [] for mode in MODES}  # per mode, per round: {part: result}
load_before = loadavg()
try:
    for side in sides.values():
        side.turn({"part": "warmup", "small": side.mode in SMALL_ONLY})
    for r in range(rounds):
        order = MODES[r % len(MODES):] + MODES[:r % len(MODES)]
        got = {mode: {} for mode in MODES}
        for part in PARTS:
            for mode in order:
                if part["part"] in ("upload", "download") and mode in SMALL_ONLY:
                    continue
                got[mode][part["part"]] = sides[mode].turn(part)
        for mode in MODES:
            turns[mode].append(got[mode])
finally:
    for side in sides.values():
        side.close()
load_after = loadavg()
json.dump({"load": [load_before, load_after], "turns": turns}, open(out_path, "w"))


def quantile(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * q))]


def pooled(mode, key, q):
    return quantile([x for t in turns[mode] for x in t["small"][key]], q)


def throughput(mode, part, key):
    return statistics.median(t[part][key] for t in turns[mode])


def per_round(mode, ref, value):
    return " ".join(f"{value(a) / value(b):.2f}" for a, b in zip(turns[mode], turns[ref]))


f, s, b, a, r = MODES
KEYS = {"flight": "callsPerSecond", "upload": "uploadMiBs", "download": "downloadMiBs"}
figures = {}
for mode in MODES:
    figures[mode] = {}
    if "small" in has:
        figures[mode].update(nativeP50=pooled(mode, "gaps", 0.5), nativeP99=pooled(mode, "gaps", 0.99),
                             p50=pooled(mode, "lat", 0.5), p99=pooled(mode, "lat", 0.99))
    for part, key in KEYS.items():
        if part in has and (mode not in SMALL_ONLY or part == "flight"):
            figures[mode][key] = throughput(mode, part, key)
m = lambda mode, key: figures[mode][key]


def line(label, key, goal):
    ours, scheme, bare = m(f, key), m(s, key), m(b, key)
    return (f"{label}: {ours:.3f} vs {bare:.3f} bare echo (ratio {ours / bare:.2f}, goal {goal}); "
            f"on the app scheme {scheme:.3f} (ratio {scheme / bare:.2f})")


calls = sum(len(t["small"]["gaps"]) for t in turns[f]) if "small" in has else 0
print(f"{rounds} rounds of turns, {calls} sequential calls a side; load average {load_before} before, {load_after} after")
rounds_of = []
if "small" in has:
    print(line("small call p50 ms (native gaps)", "nativeP50", "<= 1.2"))
    print(line("small call p99 ms (native gaps)", "nativeP99", "<= 1.5"))
    print(line("small call p50 ms (in the page)", "p50", "<= 1.2"))
    print(line("small call p99 ms (in the page)", "p99", "<= 1.5"))
    print(f"  other references: body spliced through the main loop p50 {m(a, 'nativeP50'):.3f} ms, p99 {m(a, 'nativeP99'):.3f} ms; "
          f"bare script message handler with reply p50 {m(r, 'nativeP50'):.3f} ms, p99 {m(r, 'nativeP99'):.3f} ms")
    rounds_of.append(f"native p50 {per_round(f, b, lambda t: quantile(t['small']['gaps'], 0.5))}")
    rounds_of.append(f"native p99 {per_round(f, b, lambda t: quantile(t['small']['gaps'], 0.99))}")
if "flight" in has:
    print(f"8 in flight: {m(f, 'callsPerSecond'):.0f} calls/s vs {m(b, 'callsPerSecond'):.0f} bare "
          f"(ratio {m(f, 'callsPerSecond') / m(b, 'callsPerSecond'):.2f}, goal >= 0.8); on the app scheme "
          f"{m(s, 'callsPerSecond'):.0f} (ratio {m(s, 'callsPerSecond') / m(b, 'callsPerSecond'):.2f})")
    rounds_of.append(f"8 in flight {per_round(f, b, lambda t: t['flight']['callsPerSecond'])}")
if "upload" in has:
    print(f"raw body: {m(f, 'uploadMiBs'):.0f} MiB/s vs {m(b, 'uploadMiBs'):.0f} bare "
          f"(ratio {m(f, 'uploadMiBs') / m(b, 'uploadMiBs'):.2f}, goal >= 0.9; spliced {m(a, 'uploadMiBs'):.0f})")
    rounds_of.append(f"raw body {per_round(f, b, lambda t: t['upload']['uploadMiBs'])}")
if "download" in has:
    print(f"raw answer: {m(f, 'downloadMiBs'):.0f} MiB/s vs {m(b, 'downloadMiBs'):.0f} bare "
          f"(ratio {m(f, 'downloadMiBs') / m(b, 'downloadMiBs'):.2f}, goal >= 0.9; on the app scheme {m(s, 'downloadMiBs'):.0f})")
    rounds_of.append(f"raw answer {per_round(f, b, lambda t: t['download']['downloadMiBs'])}")
# Each round's ratio of the framework to the bare echo, both taken in that round.
print(f"  per round: {'; '.join(rounds_of)}")
