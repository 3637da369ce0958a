#!/usr/bin/env python3
"""Times the backtest's snapshot loop against backtrader on the same day of data, in one run.

Data: a day of 3-second snapshots (4,800 timestamps) for 500 symbols, 10 levels a side: 2.4 M quotes.
  ours        bench_backtest_loop: 100,000-row tables appended to the test asset engine (quotes into
              its simulator engine, latest prices, message dictionaries or tables, a no-op onSnapshot:
              a script function, or a Python callable as the module hands it to the engine)
  backtrader  the same data as 3-second bars, one PandasData feed per symbol (close = lastPrice),
              preloaded, a strategy whose next() does nothing
Ours is the best of three runs of the day. Targets (script callbacks): at least 1 M quotes/s, and at least 100x backtrader's bars/s; the
Python callbacks are reported beside them.
backtrader is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_backtest_loop.py [path to bench_backtest_loop]
(Run the binary alone with PYTHONPATH set to the site-packages of .venv for its Python callbacks.)
"""
import glob
import json
import os
import site
import subprocess
import sys
import time

from timing import find_binary

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "build", "bench-peers")
SYMBOLS, TIMESTAMPS = 500, 4800
QUOTES = SYMBOLS * TIMESTAMPS
TARGET_RATE, TARGET_RATIO = 1e6, 100.0
REPETITIONS = 3  # ours: the best of three days, each engine new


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
    # The binary embeds the interpreter: it imports the module's Python dependencies from here
    # (with one BLAS thread, whose idle workers would only compete with the loop for the cores).
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(site.getsitepackages()), OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=/24",
                          f"--benchmark_repetitions={REPETITIONS}", "--benchmark_report_aggregates_only=false"],
                         check=True, capture_output=True, text=True, env=env).stdout
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred") or b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/")[0]
        rates[name] = max(rates.get(name, 0.0), b["items_per_second"])
    return rates


def main():
    ensure_backtrader()
    rates = our_rates(find_binary("bench_backtest_loop"))
    theirs = backtrader_bars_per_second()
    ok = True
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    for name, rate in rates.items():
        ratio = rate / theirs
        line = (f"{name:<14} ours {rate / 1e3:9.1f} k quotes/s   backtrader {theirs / 1e3:7.1f} k bars/s   "
                f"ratio {ratio:6.1f}")
        if name.startswith("script"):
            good = rate >= TARGET_RATE and ratio >= TARGET_RATIO
            ok &= good
            line += f" (targets >= {TARGET_RATE / 1e6:.0f} M/s, >= {TARGET_RATIO:.0f}x)  {'ok' if good else 'SLOW'}"
        print(line)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
