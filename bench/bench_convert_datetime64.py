#!/usr/bin/env python3
"""Times NumPy datetime64 arrays and a pandas datetime column into engine temporal vectors.

2 million counts of each unit into the type it converts to by default ([us] and [ns] to
NANOTIMESTAMP, [ms] to TIMESTAMP, [s] to DATETIME) and a DataFrame column of [us] counts, against
numpy.copy of the same array. Each figure is the best of 15 calls.

Usage:
  bench_convert_datetime64.py                       this interpreter's module
  bench_convert_datetime64.py NAME=DIR ...          builds side by side: each DIR holds a module and
                                                    its library (an empty DIR: the installed one);
                                                    the builds take turns, ROUNDS times, and each
                                                    figure is printed as the range over the rounds.
"""
import json
import os
import sys

import numpy as np
import pandas as pd

from timing import best, output_on_build

ROWS = 2_000_000
REPEAT = 15
ROUNDS = int(os.environ.get("ROUNDS", "3"))


def sample(unit, seed=5):
    """ROWS datetime64 counts of `unit` within 1970 +- 60 years (DATETIME holds them), one in a
    thousand NaT."""
    rng = np.random.default_rng(seed)
    seconds = rng.integers(-60 * 365 * 86400, 60 * 365 * 86400, size=ROWS, dtype=np.int64)
    counts = seconds * {"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}[unit]
    counts[::1000] = np.iinfo(np.int64).min
    return counts.view(f"M8[{unit}]")


def measure():
    """{case: seconds} for this process's module."""
    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])
    times = {}
    for unit in ("us", "ns", "ms", "s"):
        array = sample(unit)
        cv.convert_vector(array, 0)  # warm the allocator
        times[f"datetime64[{unit}] array"] = best(lambda: cv.convert_vector(array, 0), REPEAT)
        times[f"numpy.copy [{unit}]"] = best(lambda: np.copy(array), REPEAT)
    frame = pd.DataFrame({"t": sample("us")})
    cv.convert_table(frame, {})
    times["datetime64[us] frame column"] = best(lambda: cv.convert_table(frame, {}), REPEAT)
    return times


def main(builds):
    if not builds:
        for case, seconds in measure().items():
            print(f"{case:<30} {seconds * 1e3:7.2f} ms")
        return 0
    ranges = {}
    for _ in range(ROUNDS):
        for name, directory in builds:
            times = json.loads(output_on_build(directory or None, __file__, "--json"))
            for case, seconds in times.items():
                ranges.setdefault(case, {}).setdefault(name, []).append(seconds * 1e3)
    names = [name for name, _ in builds]
    print(f"{'best of ' + str(REPEAT) + ', ms (range of ' + str(ROUNDS) + ' rounds)':<30}" +
          "".join(f"{name:>16}" for name in names))
    for case, by_build in ranges.items():
        cells = (f"{min(by_build[n]):.2f}-{max(by_build[n]):.2f}" for n in names)
        print(f"{case:<30}" + "".join(f"{cell:>16}" for cell in cells))
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--json"]:
        print(json.dumps(measure()))
        sys.exit(0)
    sys.exit(main([tuple(arg.split("=", 1)) for arg in sys.argv[1:]]))
