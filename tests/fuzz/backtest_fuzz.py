"""Fuzzes the stock backtest through its Python entries for a fixed time: engine lives with random
configurations, snapshot and bar batches with odd prices and times, orders and cancellations sent
from the callbacks, runs ended by the end marker, an "END" row or not at all, and junk arguments
to every entry. Refusals are expected; a crash ends the process (the caller sees its status) and a
figure that is not finite in a result table fails the run.

    python tests/fuzz/backtest_fuzz.py --seconds 45 [--seed N]
"""
import argparse
import math
import random
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

DAY = np.datetime64("2024-01-02T09:30:00.000", "ms")
SYMBOLS = ["600000.XSHG", "000001.XSHE", "600519.XSHG", "A", ""]
PRICES = [10.0, 10.01, 9.99, 0.0, -1.0, 1e-300, 1e300, 1e308, float("nan"), float("inf"), 11.0, 9.0, 123456.789]
QUANTITIES = [100, 1, 0, -100, 2 ** 62, 2 ** 31, 1000, 50]
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
ENTRIES = [name for name in dir(cv) if name.startswith("plugin_backtest_")]
# Result tables whose money and quantity figures must all be finite after any life. Ratios of a
# run (the return summary, the portfolio's "ratio") are left out: a run without trades or days
# has none.
RESULTS = ["getDailyTotalPortfolios", "getTradeDetails", "getDailyPosition", "getPosition", "getTotalPortfolios",
           "getTodayPnl", "backtestGetOpenOrders", "getStockTotalPortfolios"]
RATIOS = {"ratio"}


def junk(rng):
    return rng.choice([None, 0, -1, 2 ** 63 - 1, 1.5, float("nan"), float("inf"), "", "x" * 300, "END",
                       [], [1, 2], {}, {"a": 1}, np.int32(3), np.int32(-7), np.datetime64("2024-01-02"),
                       b"\xff\xfe", (1, "a"), np.array([1.0, float("nan")])])


def config(rng):
    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-10", "D"),
                "dataType": np.int32(rng.choice([1, 1, 3, 4])), "strategyGroup": "stock",
                "cash": rng.choice([1e6, 1e6, 1.0, 1e12]), "commission": rng.choice([0.0, 0.0003, 0.5]),
                "tax": rng.choice([0.0, 0.001])}
    if rng.random() < 0.3:
        settings["matchingMode"] = np.int32(rng.choice([1, 2, 3]))
    if rng.random() < 0.2:
        settings["enableMinimumPerTransactionFee"] = True
    if rng.random() < 0.2:
        settings["outputOrderInfo"] = True
    if rng.random() < 0.1:
        settings[rng.choice(["depth", "frequency", "latency", "matchingRatio", "benchmark", "cash"])] = junk(rng)
    return settings


def times(rng, rows, step):
    t, out = 0, []
    for _ in range(rows):
        t += rng.choice([0, step, step, 3 * step, 86400 * 1000, -step])
        out.append(DAY + np.timedelta64(max(t, -3600 * 1000), "ms"))
    return out


def quotes(rng, data_type, rows, end):
    symbols = [rng.choice(SYMBOLS[:3]) if rng.random() < 0.95 else rng.choice(SYMBOLS) for _ in range(rows)]
    if end:
        symbols[-1] = "END"
    prices = [rng.choice(PRICES) if rng.random() < 0.1 else round(10 + rng.uniform(-0.5, 0.5), 2) for _ in range(rows)]
    if data_type in (3, 4):
        frame = pd.DataFrame({"symbol": symbols, "tradeTime": times(rng, rows, 60000 if data_type == 3 else 86400000),
                              "open": prices, "low": [p - 0.1 for p in prices], "high": [p + 0.1 for p in prices],
                              "close": prices, "volume": [rng.choice(QUANTITIES) for _ in range(rows)],
                              "upLimitPrice": [11.0] * rows, "downLimitPrice": [9.0] * rows})
        return cv.convert_table(frame, BAR_TYPES)
    levels = [rng.randint(0, 3) for _ in range(rows)]
    frame = pd.DataFrame({
        "symbol": symbols, "symbolSource": ["XSHG"] * rows, "timestamp": times(rng, rows, 3000),
        "lastPrice": prices, "upLimitPrice": [11.0] * rows, "downLimitPrice": [9.0] * rows,
        "totalBidQty": [1000] * rows, "totalOfferQty": [1000] * rows,
        "bidPrice": [np.array([p - 0.01 * (k + 1) for k in range(n)], dtype="float64") for p, n in zip(prices, levels)],
        "bidQty": [np.array([rng.choice(QUANTITIES) for _ in range(n)], dtype="int64") for n in levels],
        "offerPrice": [np.array([p + 0.01 * (k + 1) for k in range(n)], dtype="float64") for p, n in zip(prices, levels)],
        "offerQty": [np.array([rng.choice(QUANTITIES) for _ in range(n)], dtype="int64") for n in levels],
    })
    return cv.convert_table(frame, SNAPSHOT_TYPES)


class Strategy:
    def __init__(self, rng):
        self.rng = rng

    def act(self, context):
        rng = self.rng
        engine = context["engine"]
        for _ in range(rng.randint(0, 3)):
            try:
                if rng.random() < 0.8:
                    order = (rng.choice(SYMBOLS), DAY, np.int32(rng.choice([5, 5, 0, 1, 99])), rng.choice(PRICES),
                             np.int64(rng.choice(QUANTITIES)), np.int32(rng.choice([1, 1, 2, 3, 3, 4, 0, 9])))
                    cv.plugin_backtest_submitOrder(engine, order, rng.choice(["", "l"]))
                elif rng.random() < 0.5:
                    cv.plugin_backtest_cancelOrder(engine, rng.choice(SYMBOLS))
                else:
                    getattr(cv, rng.choice(ENTRIES))(engine, *[junk(rng) for _ in range(rng.randint(0, 3))])
            except Exception:
                pass

    def callbacks(self, data_type):
        def initialize(context):
            pass

        def quote(context, msg, indicators):
            self.act(context)

        def order(context, msg):
            pass

        def day(context):
            if self.rng.random() < 0.3:
                self.act(context)

        bars = data_type in (3, 4)
        f = cv.FunctionDef
        return [f(initialize), f(day), f(quote) if bars else None, None if bars else f(quote), f(order), f(order),
                f(day), f(day)]


def non_finite_cells(table):
    frame = table.to_pandas()
    found = []
    for name in frame.columns:
        if name in RATIOS:
            continue
        column = frame[name]
        if column.dtype.kind == "f":
            bad = ~np.isfinite(column.to_numpy(dtype="float64"))
            if bad.any():
                found.append((name, column[bad].tolist()[:3]))
    return found


def check_results(engine, where):
    for name in RESULTS:
        try:
            result = getattr(cv, "plugin_backtest_" + name)(engine)
        except Exception:
            continue
        if isinstance(result, cv.Table):
            bad = non_finite_cells(result)
            if bad:
                raise AssertionError(f"{where}: {name} has figures that are not finite: {bad}")
    try:
        cash = float(cv.plugin_backtest_getAvailableCash(engine))
    except Exception:
        return
    if not math.isfinite(cash):
        raise AssertionError(f"{where}: available cash {cash}")


def life(rng, number):
    data_type_settings = config(rng)
    strategy = Strategy(rng)
    name = f"fuzz{number}"
    try:
        engine = cv.plugin_backtest_createBacktestEngine(name, data_type_settings, None,
                                                         *strategy.callbacks(int(data_type_settings["dataType"])))
    except Exception:
        return
    try:
        data_type = int(data_type_settings["dataType"])
        batches = rng.randint(1, 3)
        for k in range(batches):
            last = k == batches - 1
            try:
                cv.plugin_backtest_appendQuotationMsg(engine, quotes(rng, data_type, rng.randint(1, 40),
                                                                     last and rng.random() < 0.3))
            except Exception:
                pass
        if rng.random() < 0.5:
            try:
                cv.plugin_backtest_appendEndMarker(engine)
            except Exception:
                pass
        check_results(engine, f"life {number} (config {data_type_settings})")
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def junk_calls(rng, count):
    for _ in range(count):
        try:
            getattr(cv, rng.choice(ENTRIES))(*[junk(rng) for _ in range(rng.randint(0, 12))])
        except Exception:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=45.0)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(2 ** 32)
    print(f"backtest fuzz: seed {seed}", flush=True)
    rng = random.Random(seed)
    cv.pyobjs_init()
    cv.cv_init([])
    deadline = time.monotonic() + args.seconds
    lives = 0
    while time.monotonic() < deadline:
        life(rng, lives)
        junk_calls(rng, 20)
        lives += 1
    print(f"backtest fuzz: {lives} engine lives, {lives * 20} junk calls, no fault", flush=True)


if __name__ == "__main__":
    sys.exit(main())
