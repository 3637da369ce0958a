#!/usr/bin/env python3
"""Times the engine's vector operators against NumPy on the same work, in one run.

Runs the Google Benchmark binary bench_vector_ops (adding two 10-million-element DOUBLE vectors,
summing one) and times NumPy doing the same, then prints both and the ratio ours / NumPy
(target: <= 1.2). Usage: bench_vector_ops.py [path to bench_vector_ops]; by default the binary is
looked up under build/*/bench/.
"""
import json
import subprocess
import timeit

import numpy as np

from timing import find_binary

N = 10_000_000
TARGET = 1.2


def ours(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=5"],
                         check=True, capture_output=True, text=True).stdout
    # The best of the five repetitions, as NumPy's side takes the best of its five repeats: on a
    # busy machine both then measure the work rather than the neighbours.
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = b["run_name"].split("/")[0]
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            times[name] = min(times.get(name, float("inf")), b["real_time"] * scale)
    return times


def numpy_times():
    a = (np.arange(N) % 1000) * 0.5
    b = (np.arange(N) % 1000) * 0.25

    def best(fn):
        number = 10
        return min(timeit.repeat(fn, number=number, repeat=5)) / number

    return {"BM_AddDoubleVectors": best(lambda: a + b), "BM_SumDoubleVector": best(lambda: a.sum())}


def main():
    binary = find_binary("bench_vector_ops")
    mine = ours(binary)
    theirs = numpy_times()
    labels = {"BM_AddDoubleVectors": "add two DOUBLE vectors", "BM_SumDoubleVector": "sum of a DOUBLE vector"}
    ok = True
    print(f"{'work (10M DOUBLE)':28} {'ours ms':>9} {'NumPy ms':>9} {'ratio':>7}")
    for key, label in labels.items():
        ratio = mine[key] / theirs[key]
        ok &= ratio <= TARGET
        print(f"{label:28} {mine[key] * 1e3:9.2f} {theirs[key] * 1e3:9.2f} {ratio:7.2f}")
    print(f"target ours / NumPy <= {TARGET}: {'met' if ok else 'NOT met'}")


if __name__ == "__main__":
    main()
