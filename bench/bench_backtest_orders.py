#!/usr/bin/env python3
"""Times the backtest's order-submission path from Python: a day of 3-second snapshots of 20
symbols (96,000 rows, 10 levels a side) and a strategy whose onSnapshot sends one limit order per
snapshot (alternating a marketable buy and a resting sell), matched by the simulator. Reports
orders per second (the whole run divided by the orders sent) and snapshots per second.

--reference DIR runs the same workload in a second process on the build installed in DIR (for
example a build of the previous commit made with `pip install --target DIR .`) and prints both,
so that a change is compared with its predecessor in one run.

Usage: .venv/bin/python bench/bench_backtest_orders.py [--symbols 20] [--reference DIR]
"""
import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_stock_backtest import FIRST_DAY, SNAPSHOT_TYPES, snapshot_day, symbols_of  # noqa: E402
from timing import output_on_build  # noqa: E402


def run(symbol_count):
    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])
    frame = snapshot_day(symbols_of(symbol_count))
    step = 100_000
    tables = [cv.convert_table(frame.iloc[i:i + step], SNAPSHOT_TYPES) for i in range(0, len(frame), step)]
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, SNAPSHOT_TYPES))
    sent = [0]

    def on_snapshot(context, msg, indicators):
        engine = context["engine"]
        stamp = context["tradeTime"]
        for symbol, _ in msg.items():
            buy = sent[0] % 2 == 0
            # Buys cross the offers (about 10.0), sells rest above them.
            price = 10.5 if buy else 10.9
            cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(5), price, np.int64(100),
                                                    np.int32(1 if buy else 2)), "o")
            sent[0] += 1

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    settings = {"startDate": FIRST_DAY, "endDate": FIRST_DAY, "dataType": np.int32(1), "strategyGroup": "stock",
                "cash": 1e12, "commission": 0.0, "tax": 0.0}
    engine = cv.plugin_backtest_createBacktestEngine("bench_orders", settings, None, f(one), f(one), None,
                                                     f(on_snapshot), f(two), f(two), f(one), f(one))
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_orders")
    cv.cv_uninit()
    return sent[0] / elapsed, len(frame) / elapsed, sent[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--symbols", type=int, default=20)
    parser.add_argument("--reference", help="a directory holding the reference build of the module")
    parser.add_argument("--quiet-line", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.quiet_line:
        orders, rows, sent = run(args.symbols)
        print(f"{orders} {rows} {sent}")
        return
    lines = []
    builds = [("this build", None)] + ([("reference", args.reference)] if args.reference else [])
    for label, path in builds:
        out = output_on_build(path, __file__, "--symbols", args.symbols, "--quiet-line")
        orders, rows, sent = out.split()[-3:]
        lines.append((label, float(orders), float(rows), int(sent)))
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    for label, orders, rows, sent in lines:
        print(f"{label:<11} {orders / 1e3:8.1f} k orders/s   {rows / 1e3:8.1f} k snapshots/s   ({sent} orders)")
    if len(lines) == 2:
        print(f"ratio this/reference {lines[0][1] / lines[1][1]:5.2f}")


if __name__ == "__main__":
    main()
