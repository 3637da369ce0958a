"""Memory and time of sliding time-series windows against windowSize / step: 1,000 rows of one key,
1 ms apart, in one append, then one row windowSize later that closes every window holding them.
Each case runs in a process of its own (its address space capped, so a case that would take more
reports it instead of taking the machine) and prints the rise of its peak RSS over the process's
size before the engine work, the time of the two appends, and the output rows.

    python bench/bench_window_memory.py [max_ratio]     # ratios 1, 10, ..., max_ratio (1,000,000)
"""
import resource
import subprocess
import sys
import time

ROWS = 1_000
STEP = 1
ADDRESS_LIMIT = 8 << 30


def one_case(window):
    import numpy as np

    import _corvanecpp as cv

    cv.pyobjs_init()
    cv.cv_init([])
    schema = {"t": "LONG", "px": "DOUBLE"}
    dummy = cv.convert_table({c: [] for c in schema}, schema)
    out = cv.convert_table({"t": [], "s": [], "n": []}, {"t": "LONG", "s": "DOUBLE", "n": "LONG"})
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "sliding", window, STEP,
                               cv._global_exec("[<sum(px)>, <count(px)>]"), dummy, out, "t")
    times = np.arange(ROWS, dtype=np.int64)
    rows = cv.convert_table({"t": times, "px": np.ones(ROWS)}, schema)
    closing = cv.convert_table({"t": np.array([ROWS + window], dtype=np.int64), "px": np.ones(1)}, schema)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    cv._global_call("appendMsg", engine, rows)
    cv._global_call("appendMsg", engine, closing)
    elapsed = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{(peak - before) / 1024:.1f} {elapsed:.3f} {len(out)}")


def run_case(window):
    limit = f"import resource; resource.setrlimit(resource.RLIMIT_AS, ({ADDRESS_LIMIT}, {ADDRESS_LIMIT}))"
    code = f"{limit}; import sys; sys.path.insert(0, {sys.path[0]!r}); import bench_window_memory as b; b.one_case({window})"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if done.returncode != 0:
        reason = (done.stderr.strip().splitlines() or ["killed"])[-1]
        return f"failed ({reason[:60]})"
    mb, seconds, produced = done.stdout.split()
    return f"{float(mb):10,.1f} MB {float(seconds):9.3f} s {int(produced):12,} output rows"


def main():
    max_ratio = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    print(f"sliding windows, {ROWS:,} rows 1 ms apart, step {STEP}: peak RSS rise, time, output")
    ratio = 1
    while ratio <= max_ratio:
        print(f"  windowSize / step {ratio:>9,}: {run_case(ratio * STEP)}", flush=True)
        ratio *= 10
    return 0


if __name__ == "__main__":
    sys.exit(main())
