#!/usr/bin/env python3
"""Times an append to the reactive state engine on two builds of the module, in alternating pairs
on one core: 1,000 keys, one row of each key per append, as a feed of quotes reaches it.

Each metric gets its own engine. Its windows are filled first (more appends than the longest
window, so each key's window has turned over and is part way round), then appends are timed; the
time of an append is the wall time of a run of appends over their number, the best run of a process.
The engine takes an append whole or not at all, so what it keeps to undo an append is paid on
every append, and grows with the windows if it copies them.

Usage: bench_reactive_append_builds.py --base PYTHON [--ours PYTHON] [--pairs N] [--cpu K]
  --base  the Python of the build to compare with (e.g. a worktree of an earlier commit)
  --ours  this build's Python (default: the one running this script)
"""
import argparse
import json
import statistics
import sys

from timing import add_build_pair_arguments, build_pairs, child_json

# (label, metric, appends before timing)
CASES = [
    ("mavg(v, 20)", "<mavg(v, 20)>", 60),
    ("mavg(v, 1000)", "<mavg(v, 1000)>", 1_300),
    ("mmax(v, 1000)", "<mmax(v, 1000)>", 1_300),
    ("cumsum(v)", "<cumsum(v)>", 60),
]

CHILD = r"""
import json, os, sys, time
import numpy as np
os.sched_setaffinity(0, {int(sys.argv[1])})
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
cases, keys, appends, runs = json.loads(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
schema = {"k": "SYMBOL", "v": "DOUBLE"}
names = [f"k{i:04d}" for i in range(keys)]
rng = np.random.default_rng(7)
batches = [cv.convert_table({"k": names, "v": rng.normal(100, 5, keys)}, schema) for _ in range(64)]
append = lambda engine, n, start=0: [cv._global_call("appendMsg", engine, batches[(start + a) % len(batches)]) for a in range(n)]
out = {}
for i, (label, metric, fill) in enumerate(cases):
    name = f"bench_append{i}"
    engine = cv._global_call("createReactiveStateEngine", name, cv._global_exec(metric),
                             cv.convert_table({"k": [], "v": []}, schema), cv.convert_table({"k": [], "x": []}, {"k": "SYMBOL", "x": "DOUBLE"}), "k")
    append(engine, fill)
    times = []
    for r in range(runs):
        start = time.perf_counter()
        append(engine, appends, r * appends)
        times.append((time.perf_counter() - start) / appends)
    out[label] = min(times)
    cv._global_call("dropStreamEngine", name)
print(json.dumps(out))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_build_pair_arguments(parser, pairs=3)
    parser.add_argument("--keys", type=int, default=1_000)
    parser.add_argument("--appends", type=int, default=100, help="appends in a timed run")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per metric in a process (the best counts)")
    args = parser.parse_args()

    samples = build_pairs(args, lambda python: child_json(python, CHILD, args.cpu, json.dumps(CASES), args.keys, args.appends,
                                                          args.runs))

    print(f"{args.keys:,} keys, one row each per append; {args.pairs} pairs on CPU {args.cpu}; "
          f"medians of each process's best of {args.runs} runs of {args.appends} appends, ms per append")
    print(f"{'metric':16} {'ours':>8} {'base':>8} {'ours/base':>10}")
    for label, _, _ in CASES:
        ours = statistics.median(s[label] for s in samples["ours"]) * 1e3
        base = statistics.median(s[label] for s in samples["base"]) * 1e3
        print(f"{label:16} {ours:8.2f} {base:8.2f} {ours / base:10.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
