#!/usr/bin/env python3
"""Times indicators in the backtest's snapshot loop, with polars on the same column for scale, in one run.

Data: the loop benchmark's day: 3-second snapshots (4,800 timestamps) of 500 symbols, 10 levels a side,
2.4 M quotes in 100,000-row tables, a no-op onSnapshot taking tables.
  none     the loop without an indicator
  batch    one snapshot indicator mavg(lastPrice, 20), computed by one query per appended table
  stream   the same indicator through the reactive state engine (a sixth of the day)
  query    the batch computation alone, one query per table
  polars   rolling_mean(20).over("symbol") on the same lastPrice column: the computation alone
Target: batch keeps at least 70% of the loop's rate without an indicator.
polars is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_backtest_indicators.py [path to bench_backtest_indicators]
"""
import json
import subprocess
import sys

import numpy as np

from timing import best, ensure_bench_peers, find_binary

SYMBOLS, TIMESTAMPS = 500, 4800
QUOTES = SYMBOLS * TIMESTAMPS
TARGET = 0.70


def ensure_polars():
    ensure_bench_peers("polars")


def polars_quotes_per_second():
    import polars as pl

    rows = np.arange(QUOTES)
    frame = pl.DataFrame({"symbol": [f"IF{s:04d}" for s in range(SYMBOLS)] * TIMESTAMPS,
                          "lastPrice": 100.0 + (rows % 7) * 0.01})
    run = lambda: frame.with_columns(pl.col("lastPrice").rolling_mean(20).over("symbol").alias("ma20"))  # noqa: E731
    return QUOTES / best(run, 3)


def our_rates(binary, repetitions=3):
    """The best rate of each benchmark over its repetitions (the machine is shared)."""
    rates = {}
    for name, tables in (("noIndicator", 24), ("batchIndicator", 24), ("streamIndicator", 4),
                         ("batchComputationOnly", 24)):
        out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_filter=^{name}/{tables}/",
                              f"--benchmark_repetitions={repetitions}"],
                             check=True, capture_output=True, text=True).stdout
        runs = [b["items_per_second"] for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
        rates[name] = max(runs)
    return rates


def main():
    ensure_polars()
    rates = our_rates(find_binary("bench_backtest_indicators"))
    polars = polars_quotes_per_second()
    none = rates["noIndicator"]
    alone = rates.pop("batchComputationOnly")
    for name, rate in rates.items():
        print(f"{name:<16} {rate / 1e3:9.1f} k quotes/s   {rate / none * 100:5.1f}% of the loop without one")
    print(f"{'batch query':<16} {alone / 1e3:9.1f} k quotes/s   (one query per table, alone)")
    print(f"{'polars':<16} {polars / 1e3:9.1f} k quotes/s   (rolling_mean(20).over(\"symbol\") alone)")
    kept = rates["batchIndicator"] / none
    ok = kept >= TARGET
    print(f"batch keeps {kept * 100:.1f}% of the no-op rate (target >= {TARGET * 100:.0f}%)  {'ok' if ok else 'SLOW'}")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
