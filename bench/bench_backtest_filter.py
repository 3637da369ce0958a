#!/usr/bin/env python3
"""Times the backtest's per-symbol selections against polars on the same table, in one run.

Table: 1 M rows, 5,000 symbols; row i holds symbol S%04d of (i * 7919) % 5000 and the value i.
  last per symbol   ours: filterTable (last row of each symbol, by symbol, as a view)
                    polars: group_by("symbol").last() sorted by symbol
  one symbol        ours: getSubTableFilterBySymbol("S1234"); polars: filter(symbol == "S1234")
Target: ours within 3x of polars (single-threaded polars, then its default threads, are printed).
polars is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_backtest_filter.py [path to bench_backtest_filter]
"""
import json
import os
import subprocess
import sys

from timing import benchmark_times, best, ensure_bench_peers, find_binary, report

ROWS, SYMBOLS = 1_000_000, 5_000
TARGET = 3.0


def ensure_polars():
    ensure_bench_peers("polars")


def polars_times(threads):
    import numpy as np
    import polars as pl
    codes = (np.arange(ROWS, dtype=np.int64) * 7919) % SYMBOLS
    names = np.array([f"S{s:04d}" for s in range(SYMBOLS)], dtype=object)
    frame = pl.DataFrame({"symbol": names[codes].tolist(), "value": np.arange(ROWS, dtype=np.int64)})
    last = frame.group_by("symbol").last().sort("symbol")
    assert last.height == SYMBOLS and last["value"][0] == max(i for i in range(ROWS - 5000, ROWS) if codes[i] == 0)
    one = frame.filter(pl.col("symbol") == "S1234")
    assert one.height == ROWS // SYMBOLS
    return {
        "lastRowPerSymbol": best(lambda: frame.group_by("symbol").last().sort("symbol"), 5),
        "rowsOfOneSymbol": best(lambda: frame.filter(pl.col("symbol") == "S1234"), 5),
    }


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--peer":
        print(json.dumps(polars_times(int(sys.argv[2]))))
        return
    ensure_polars()
    binary = find_binary("bench_backtest_filter")
    mine = benchmark_times(binary)
    ok = True
    for threads in ("1", ""):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        if threads:
            env["POLARS_MAX_THREADS"] = threads
        out = subprocess.run([sys.executable, __file__, "--peer", threads or "0"], check=True,
                             capture_output=True, text=True, env=env).stdout
        theirs = json.loads(out)
        label = f"polars({threads or 'default'} thr)"
        for name in ("lastRowPerSymbol", "rowsOfOneSymbol"):
            ok &= report(name, mine[name], theirs[name], label, TARGET)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
