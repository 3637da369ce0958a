#!/usr/bin/env python3
"""Times one submitOrder of a DataFrame of orders on the stock backtest: 20,000 limit orders in one
frame (a text symbol column, a time column, int and float columns), best of N submissions, each on
a new engine before its first quote. What is timed is the call
as a strategy sees it: reading the frame's columns, converting them and the engine taking the orders;
and the hand-over alone, the frame read and converted for an engine that refuses it at its first row.

--reference DIR runs the same workload in a second process on the build in DIR (a frozen build of
another commit, its module on PYTHONPATH); the two are alternated --rounds times, so that both see
the same load, and each one's best is printed.

Usage: .venv/bin/python bench/bench_backtest_order_frame.py [--orders 20000] [--repeat 7] [--reference DIR]
"""
import argparse
import os
import sys
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_stock_backtest import FIRST_DAY, symbols_of  # noqa: E402
from timing import output_on_build  # noqa: E402


def order_frame(count, when):
    """Limit buys over 20 symbols, their symbols a column of Python texts."""
    rng = np.random.default_rng(5)
    symbols = symbols_of(20)
    return pd.DataFrame({"symbol": [symbols[i % len(symbols)] for i in range(count)],
                         "time": pd.Series([when] * count, dtype="datetime64[ms]"),
                         "orderType": np.full(count, 5, dtype=np.int32),
                         "price": np.round(rng.uniform(5.0, 6.0, count), 2),
                         "qty": np.full(count, 100, dtype=np.int64),
                         "direction": np.full(count, 1, dtype=np.int32)})


def run(count, repeat):
    """Best wall times, in seconds, of one submitOrder of `count` orders, each on a new engine: the
    whole submission, and the hand-over alone (the same frame with a quantity of 0, which the engine
    refuses at its first row once the frame is read and converted)."""
    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])

    def one(context):
        pass

    def two(context, message):
        pass

    def three(context, message, indicators):
        pass

    f = cv.FunctionDef
    settings = {"startDate": FIRST_DAY, "endDate": FIRST_DAY, "dataType": np.int32(1), "strategyGroup": "stock",
                "cash": 1e12, "commission": 0.0, "tax": 0.0}
    orders = order_frame(count, pd.Timestamp(FIRST_DAY) + pd.Timedelta(hours=9, minutes=30))
    refused = orders.assign(qty=np.zeros(count, dtype=np.int64))
    whole, handed = [], []
    for _ in range(repeat):
        engine = cv.plugin_backtest_createBacktestEngine("bench_order_frame", settings, None, f(one), f(one), None,
                                                         f(three), f(two), f(two), f(one), f(one))
        try:
            for _ in range(10):
                start = time.perf_counter()
                try:
                    cv.plugin_backtest_submitOrder(engine, refused, "bench")
                except RuntimeError:
                    pass
                handed.append(time.perf_counter() - start)
            start = time.perf_counter()
            cv.plugin_backtest_submitOrder(engine, orders, "bench")
            whole.append(time.perf_counter() - start)
        finally:
            cv.plugin_backtest_dropBacktestEngine("bench_order_frame")
    cv.cv_uninit()
    return min(whole), min(handed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orders", type=int, default=20_000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--reference", help="a directory holding the reference build of the module")
    parser.add_argument("--quiet-line", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.quiet_line:
        print(*run(args.orders, args.repeat))
        return
    builds = [("this build", None)] + ([("reference", args.reference)] if args.reference else [])
    best = {label: [float("inf"), float("inf")] for label, _ in builds}
    for _ in range(args.rounds):
        for label, path in builds:
            out = output_on_build(path, __file__, "--orders", args.orders, "--repeat", args.repeat, "--quiet-line")
            best[label] = [min(a, float(b)) for a, b in zip(best[label], out.split()[-2:])]
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; {args.orders} orders, best of "
          f"{args.rounds} rounds x {args.repeat} engines")
    for label, (whole, handed) in best.items():
        print(f"{label:<11} submitOrder {whole * 1e3:8.2f} ms   hand-over alone {handed * 1e3:7.2f} ms")
    if len(best) == 2:
        ours, theirs = best["this build"], best["reference"]
        print(f"ratio this/reference: submitOrder {ours[0] / theirs[0]:5.2f}, hand-over {ours[1] / theirs[1]:5.2f}")

if __name__ == "__main__":
    main()
