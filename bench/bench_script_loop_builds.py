#!/usr/bin/env python3
"""Times a loop of scalar script statements on two builds of the module, in alternating pairs on one
core, beside CPython's own loop.

Each build is a Python whose site-packages holds it (its .venv/bin/python). A round runs each
build in a fresh process pinned to the same core, in turn (the order swapped every pair, so drift
in the machine's load falls on both alike); each process times every loop as the best of some runs
in CPU time of its thread. CPython's loops are timed in the same processes.

The loops: 1,000,000 rounds of arithmetic on variables, no table, at the top of a script (session
variables) and inside a function (its own variables); CPython runs the same at module level and in
a function.

Usage: bench_script_loop_builds.py --base PYTHON [--ours PYTHON] [--pairs N] [--cpu K]
  --base  the Python of the build to compare with (e.g. a worktree of an earlier commit)
  --ours  this build's Python (default: the one running this script)
"""
import argparse
import json
import statistics

from timing import add_build_pair_arguments, build_pairs, child_json

LOOPS = {
    "top level": ("s = 0; for (i in 0:1000000) { s = s + i }",
                  "s = 0\nfor i in range(1000000):\n    s = s + i\n"),
    "in a function": ("def loop() { s = 0; x = 3; for (i in 0:1000000) { s = s + i * x - 1 }; return s }; loop()",
                      "def loop():\n    s = 0\n    x = 3\n    for i in range(1000000):\n        s = s + i * x - 1\n"
                      "    return s\nloop()\n"),
}

CHILD = r"""
import json, os, sys, time
os.sched_setaffinity(0, {int(sys.argv[1])})
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
loops = json.loads(sys.argv[2])
runs = int(sys.argv[3])

def best(run):
    run()  # warms caches and the allocator
    times = []
    for _ in range(runs):
        start = time.process_time()
        run()
        times.append(time.process_time() - start)
    return min(times)

out = {}
for name, (script, python) in loops.items():
    code = compile(python, "<loop>", "exec")
    out[name] = {"script": best(lambda: cv._global_exec(script)), "cpython": best(lambda: exec(code, {}))}
print(json.dumps(out))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_build_pair_arguments(parser, pairs=6)
    parser.add_argument("--runs", type=int, default=5, help="runs per loop in a process (the best counts)")
    args = parser.parse_args()

    samples = build_pairs(args, lambda python: child_json(python, CHILD, args.cpu, json.dumps(LOOPS), args.runs))

    print(f"{args.pairs} pairs on CPU {args.cpu}; medians of each process's best of {args.runs}, ms")
    print(f"{'loop':14} {'ours':>8} {'base':>8} {'CPython':>8} {'ours/base':>10} {'ours/CPy':>9} {'base/CPy':>9}")
    for name in LOOPS:
        ours = statistics.median(s[name]["script"] for s in samples["ours"])
        base = statistics.median(s[name]["script"] for s in samples["base"])
        cpython = statistics.median(s[name]["cpython"] for s in samples["ours"] + samples["base"])
        # The ratio of each pair, whose two runs met the same load.
        pairs = [o[name]["script"] / b[name]["script"] for o, b in zip(samples["ours"], samples["base"])]
        print(f"{name:14} {ours * 1e3:8.2f} {base * 1e3:8.2f} {cpython * 1e3:8.2f} {statistics.median(pairs):10.3f}"
              f" {ours / cpython:9.2f} {base / cpython:9.2f}")


if __name__ == "__main__":
    main()
