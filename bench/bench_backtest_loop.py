#!/usr/bin/env python3
"""Times the backtest's snapshot loop against backtrader on the same day of data, in one run.

Data: a day of 3-second snapshots (4,800 timestamps) for 500 symbols, 10 levels a side: 2.4 M quotes.
  ours        bench_backtest_loop: 100,000-row tables appended to the test asset engine (quotes into
              its simulator engine, latest prices, message dictionaries or tables, a no-op onSnapshot)
  backtrader  the same data as 3-second bars, one PandasData feed per symbol (close = lastPrice),
              preloaded, a strategy whose next() does nothing
Targets: at least 1 M quotes/s, and at least 100x backtrader's bars/s.
backtrader is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_backtest_loop.py [path to bench_backtest_loop]
"""
import glob
import json
import os
import subprocess
import sys
import time

from timing import find_binary

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "build", "bench-peers")
SYMBOLS, TIMESTAMPS = 500, 4800
QUOTES = SYMBOLS * TIMESTAMPS
TARGET_RATE, TARGET_RATIO = 1e6, 100.0


def ensure_backtrader():
    if not os.path.exists(os.path.join(PEERS, "bin", "python")):
        subprocess.check_call([sys.executable, "-m", "venv", "--without-pip", PEERS])
    site = glob.glob(os.path.join(PEERS, "lib", "python3*", "site-packages"))[0]
    if not os.path.isdir(os.path.join(site, "backtrader")):
        subprocess.check_call([sys.executable, "-m", "pip", "install", "-q", "--target", site,
                               "backtrader==1.9.78.123"])
    sys.path.append(site)


def backtrader_bars_per_second():
    import backtrader as bt
    import numpy as np
    import pandas as pd

    index = pd.date_range("2023-01-03 09:30:00", periods=TIMESTAMPS, freq="3s")
    cerebro = bt.Cerebro(stdstats=False)
    for s in range(SYMBOLS):
        price = 100.0 + (np.arange(TIMESTAMPS) % 7) * 0.01
        frame = pd.DataFrame({"open": price, "high": price, "low": price, "close": price,
                              "volume": np.full(TIMESTAMPS, 1000.0), "openinterest": 0.0}, index=index)
        cerebro.adddata(bt.feeds.PandasData(dataname=frame), name=f"IF{s:04d}")

    class NoOp(bt.Strategy):
        def next(self):
            pass

    cerebro.addstrategy(NoOp)
    start = time.perf_counter()
    cerebro.run(preload=True)
    return QUOTES / (time.perf_counter() - start)


def our_rates(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=/24"], check=True,
                         capture_output=True, text=True).stdout
    return {b["run_name"].split("/")[0]: b["items_per_second"] for b in json.loads(out)["benchmarks"]}


def main():
    ensure_backtrader()
    rates = our_rates(find_binary("bench_backtest_loop"))
    theirs = backtrader_bars_per_second()
    ok = True
    for name, rate in rates.items():
        ratio = rate / theirs
        good = rate >= TARGET_RATE and ratio >= TARGET_RATIO
        ok &= good
        print(f"{name:<14} ours {rate / 1e3:9.1f} k quotes/s   backtrader {theirs / 1e3:7.1f} k bars/s   "
              f"ratio {ratio:6.1f} (targets >= {TARGET_RATE / 1e6:.0f} M/s, >= {TARGET_RATIO:.0f}x)  "
              f"{'ok' if good else 'SLOW'}")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
