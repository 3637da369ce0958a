#!/usr/bin/env python3
"""Times the bond backtest engine's quotation intake from Python, in one run (no open backtester
takes these quotes, so there is no peer):

  cfets  interbank quote books (form A): 1,000,000 rows of 200 bonds, 5 levels a side, one trade on
         10 % of the rows, 200 rows (one per bond) per quote time.
  xshg   the exchange stream (form D): 1,000,000 rows of 200 bonds, 80 % single offers and 20 % single
         trades, 10 rows per quote time; the engine builds each quote time's books.

Each with an empty script onSnapshot (the target: at least 300,000 rows per second each), a Python
no-op onSnapshot, and the script compiled (JIT). Tables are converted from pandas
before the clock starts and appended in 100,000-row tables, then the end marker.

Usage: .venv/bin/python bench/bench_bond_backtest.py [--rows 1000000]
"""
import argparse
import os
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

# The column types are the example's: one layout of each quotation form.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from bond_backtest import CFETS_TYPES, XSHG_TYPES  # noqa: E402

TARGET = 300_000.0
BONDS = 200
LEVELS = 5
DAY = np.datetime64("2024-01-02", "D")
STEP = 100_000


def symbols():
    return [f"B{i:03d}" for i in range(BONDS)]


def reference():
    names = symbols()
    n = len(names)
    return cv.convert_table(
        {"symbol": names, "couponRate": [3.0] * n, "frequency": np.ones(n, dtype=np.int32),
         "valueDate": np.full(n, np.datetime64("2020-01-02", "D")),
         "maturityDate": np.full(n, np.datetime64("2030-01-02", "D"))},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


def times_of(groups, per_group, step_ms):
    start = DAY.astype("datetime64[ms]") + np.timedelta64(9 * 3600 * 1000 + 30 * 60 * 1000, "ms")
    return np.repeat(start + np.arange(groups) * np.timedelta64(step_ms, "ms"), per_group)


def cfets_frame(rows, seed=3):
    rng = np.random.default_rng(seed)
    groups = rows // BONDS
    n = groups * BONDS
    mid = np.round(100 + rng.normal(0, 0.05, n), 4)
    ticks = np.arange(1, LEVELS + 1) * 0.01
    qty = np.full((n, LEVELS), 1_000_000, dtype="int64")
    settl = np.ones((n, LEVELS), dtype="int32")
    yields = np.full((n, LEVELS), 3.0)
    traded = rng.random(n) < 0.1
    one = np.array([1], dtype="int32")
    none_d, none_l, none_i = np.array([], dtype="float64"), np.array([], dtype="int64"), np.array([], dtype="int32")
    trade_price = [np.array([m]) if t else none_d for m, t in zip(mid, traded)]
    trade_qty = [np.array([100_000], dtype="int64") if t else none_l for t in traded]
    trade_settl = [one if t else none_i for t in traded]
    trade_yield = [np.array([3.0]) if t else none_d for t in traded]
    return pd.DataFrame({
        "symbol": np.tile(symbols(), groups), "symbolSource": "X_BOND", "timestamp": times_of(groups, BONDS, 500),
        "bidSettlType": list(settl), "bidQty": list(qty), "bidPrice": list(np.round(mid[:, None] - ticks, 4)),
        "bidYield": list(yields), "askSettlType": list(settl), "askQty": list(qty),
        "askPrice": list(np.round(mid[:, None] + ticks, 4)), "askYield": list(yields), "tradePrice": trade_price,
        "tradeQty": trade_qty, "settlType": trade_settl, "yield": trade_yield})


def xshg_frame(rows, seed=5, per_group=10):
    rng = np.random.default_rng(seed)
    groups = rows // per_group
    n = groups * per_group
    names = np.array(symbols())[rng.integers(0, BONDS, n)]
    times = times_of(groups, per_group, 100)
    kind = (rng.random(n) < 0.2).astype("int32")
    mid = np.round(100 + rng.normal(0, 0.05, n), 4)
    is_bid = rng.random(n) < 0.5
    quote = kind == 0
    ids = np.arange(1, n + 1, dtype="int32")
    bid_id = pd.array(np.where(quote & is_bid, ids, 0), dtype="Int32")
    bid_id[~(quote & is_bid)] = pd.NA
    ask_id = pd.array(np.where(quote & ~is_bid, ids, 0), dtype="Int32")
    ask_id[~(quote & ~is_bid)] = pd.NA
    bid = np.where(quote & is_bid, mid - 0.01, np.nan)
    ask = np.where(quote & ~is_bid, mid + 0.01, np.nan)
    trade = np.where(kind == 1, mid, np.nan)
    return pd.DataFrame({
        "symbol": names, "timestamp": times, "msgType": kind, "symbolName": names, "bidId": bid_id,
        "bidTime": times, "bidParty": "buyer", "bidClean": bid, "bidQty": 1_000_000, "bidDirty": bid + 1.2,
        "bidYield": 3.0, "askId": ask_id, "askTime": times, "askParty": "seller", "askClean": ask,
        "askQty": 1_000_000, "askDirty": ask + 1.2, "askYield": 2.9, "accruedInterest": 1.2, "tradeTime": times,
        "tradeClean": trade, "tradeAccruedInterest": 1.2, "tradeDirty": trade + 1.2, "yield": 3.0,
        "tradeVolume": np.full(n, 100_000, dtype="int32"), "tradeValue": trade * 100_000,
        "tradeType": np.zeros(n, dtype="int32")})


def tables_of(frame, types):
    tables = [cv.convert_table(frame.iloc[i:i + STEP], types) for i in range(0, len(frame), STEP)]
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, types))
    return tables


def run(group, tables, rows, callback, jit):
    if callback == "script":
        on_snapshot = cv._global_exec("def (ctx, msg, ind) {}")
        initialize = cv._global_exec("def (ctx) {}")
    else:
        on_snapshot = cv.FunctionDef(lambda context, msg, indicators: None)
        initialize = cv.FunctionDef(lambda context: None)
    name = f"bench_bond_{group}_{callback}_{int(jit)}"
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": group, "cash": 1e9}
    if jit:
        settings["context"] = {"n": np.int64(0), "note": ""}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"initialize": initialize, "onSnapshot": on_snapshot},
                                                 jit, reference())
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return rows / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    args = parser.parse_args()
    cv.pyobjs_init()
    cv.cv_init([])
    results = []
    for group, make, types, modes in (
            ("CFETSBond", cfets_frame, CFETS_TYPES, (("script", False), ("python", False), ("script", True))),
            ("XSHGBond", xshg_frame, XSHG_TYPES, (("script", False), ("python", False), ("script", True)))):
        frame = make(args.rows)
        rows = len(frame)
        tables = tables_of(frame, types)
        del frame
        for callback, jit in modes:
            rate = run(group, tables, rows, callback, jit)
            label = f"{group:9s} {callback:6s}{' jit' if jit else '    '}"
            verdict = "" if callback != "script" or jit else (" ok" if rate >= TARGET else " BELOW TARGET")
            results.append(f"{label} {rows:>9,d} rows  {rate:>12,.0f} rows/s{verdict}")
            print(results[-1], flush=True)
    print(f"target: at least {TARGET:,.0f} rows/s with an empty script onSnapshot")
    cv.cv_uninit()


if __name__ == "__main__":
    main()
