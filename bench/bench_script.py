#!/usr/bin/env python3
"""Times script evaluation against CPython and NumPy on the same work, in one run.

Runs the Google Benchmark binary bench_script and times:
1. `s = 0; for (i in 0:1000000) { s = s + i }` against the same loop run by CPython at module level
   (exec of the loop with its own globals, as our script runs with session variables)
   (target: ours <= CPython);
2. `sum(x * y)` over two 10-million-element DOUBLE vectors against NumPy `(x * y).sum()`
   (target: ours <= 1.3 x NumPy).
Both sides are timed in CPU time of the one thread doing the work, so other load on the machine
disturbs the comparison less than wall time would.
Usage: bench_script.py [path to bench_script]; by default the newest build/*/bench/bench_script.
"""
import json
import subprocess
import time
import timeit

import numpy as np

from timing import find_binary

N = 10_000_000
LOOP = "s = 0\nfor i in range(1000000):\n    s = s + i\n"


def ours(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")[0]
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            times[name] = b["cpu_time"] * scale
    return times


def theirs():
    code = compile(LOOP, "<loop>", "exec")
    loop = min(timeit.repeat(lambda: exec(code, {}), number=1, repeat=7, timer=time.process_time))
    x = (np.arange(N) % 1000) * 0.5
    y = (np.arange(N) % 1000) * 0.25
    dot = min(timeit.repeat(lambda: (x * y).sum(), number=5, repeat=5, timer=time.process_time)) / 5
    return {"BM_ScriptScalarLoop": loop, "BM_ScriptSumOfProducts": dot}


def main():
    mine = ours(find_binary("bench_script"))
    other = theirs()
    rows = [("BM_ScriptScalarLoop", "scalar loop, 1M rounds", "CPython", 1.0),
            ("BM_ScriptSumOfProducts", "sum(x * y), 10M DOUBLE", "NumPy", 1.3)]
    ok = True
    print(f"{'work':26} {'ours ms':>9} {'theirs ms':>10} {'ratio':>7}  target")
    for key, label, who, target in rows:
        ratio = mine[key] / other[key]
        ok &= ratio <= target
        print(f"{label:26} {mine[key] * 1e3:9.2f} {other[key] * 1e3:10.2f} {ratio:7.2f}  <= {target} ({who})")
    print("targets met" if ok else "targets NOT met")


if __name__ == "__main__":
    main()
