"""Fuzzes the stock backtest through its Python entries for a fixed time: engine lives with random
configurations, snapshot, bar and tick-by-tick batches (entrust and trade rows by period, or with
exchange snapshots by timestamp) with odd prices, quantities and times, orders and cancellations
sent from the callbacks, runs ended by the end marker, an "END" row or not at all, and junk
arguments to every entry. Refusals are expected; a crash ends the process (the caller sees its
status) and a figure that is not finite in a result table fails the run. Ratio columns may be
null (a run without trades or days has none) but never NaN or infinite: they are read through the
engine, which tells a null from a NaN.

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
# 4611686018427388000: the lot-sized quantity of which two pass the 64-bit range.
QUANTITIES = [100, 1, 0, -100, 2 ** 62, 4611686018427388000, 2 ** 31, 1000, 50]
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
TICK_TYPES = {"symbol": "STRING", "symbolSource": "INT", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "channelNo": "INT", "seqNum": "LONG"}
EXCHANGE_SNAPSHOT_TYPES = {"lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE",
                           "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
                           "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
TICK_DATA_TYPES = (5, 6)
ENTRIES = [name for name in dir(cv) if name.startswith("plugin_backtest_")]
# Result tables whose money and quantity figures must all be finite after any life. Ratios of a
# run (the return summary, the portfolio's "ratio") may be null: a run without trades or days has
# none.
RESULTS = ["getDailyTotalPortfolios", "getTradeDetails", "getDailyPosition", "getPosition", "getTotalPortfolios",
           "getTodayPnl", "backtestGetOpenOrders", "getStockTotalPortfolios", "getReturnSummary"]
RATIOS = {"ratio"}
RATIO_RESULTS = {"getReturnSummary"}


def junk(rng):
    return rng.choice([None, 0, -1, 2 ** 63 - 1, 1.5, float("nan"), float("inf"), "", "x" * 300, "END",
                       [], [1, 2], {}, {"a": 1}, np.int32(3), np.int32(-7), np.datetime64("2024-01-02"),
                       b"\xff\xfe", (1, "a"), np.array([1.0, float("nan")])])


def config(rng):
    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-10", "D"),
                "dataType": np.int32(rng.choice([1, 1, 3, 4, 5, 6])), "strategyGroup": "stock",
                "cash": rng.choice([1e6, 1e6, 1.0, 1e12, 1e300]), "commission": rng.choice([0.0, 0.0003, 0.5]),
                "tax": rng.choice([0.0, 0.001])}
    if settings["dataType"] == 5:
        settings["frequency"] = np.int32(rng.choice([3000, 3000, 1000, 60000]))
    if settings["dataType"] in TICK_DATA_TYPES:
        settings["enableSubscriptionToTickQuotes"] = rng.random() < 0.7
        if rng.random() < 0.3:
            settings["msgAsTable"] = True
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


def tick_rows(rng, data_type, symbols, prices, clock):
    """Entrust (source type 0) and trade (1) rows, with exchange snapshots (2) in data type 6; one
    batch in five has odd order types, sides, sources, sequence numbers or times (one such row
    refuses the batch, so the others stay sound and reach the books)."""
    rows = len(symbols)
    odd = rng.random() < 0.2

    def sometimes(sound, strange):
        return strange() if odd and rng.random() < 0.1 else sound()
    kinds = [sometimes(lambda: rng.choice([0, 0, 1] + ([2] if data_type == 6 else [])), lambda: rng.choice([2, 3, -1]))
             for _ in range(rows)]

    def order_type(kind, symbol):
        # Shanghai entrusts are limit orders; Shenzhen ones may also be market or own-best orders.
        entrust = (lambda: rng.choice([1, 2, 2, 3])) if symbol.endswith("XSHE") else (lambda: 2)
        sound = entrust if kind == 0 else (lambda: rng.choice([0, 1])) if kind == 1 else (lambda: 0)
        return sometimes(sound, lambda: rng.choice([0, 1, 2, 3, 4, 10, 99]))
    if odd:
        stamps = times(rng, rows, 1000)
    else:
        # On from the batch before, now and then into the next day.
        stamps = []
        for _ in range(rows):
            clock["ms"] += rng.choice([0, 1, 500, 1000, 3000]) if rng.random() > 0.01 else 86400 * 1000
            stamps.append(DAY + np.timedelta64(clock["ms"], "ms"))
    columns = {
        "symbol": symbols,
        "symbolSource": [sometimes(lambda: 1 if s.endswith("XSHE") else 0, lambda: rng.choice([0, 1, 2]))
                         for s in symbols],
        "timestamp": stamps,
        "sourceType": kinds,
        "orderType": [order_type(k, symbol) for k, symbol in zip(kinds, symbols)],
        "price": prices,
        "qty": [sometimes(lambda: 100 * rng.randint(1, 20), lambda: rng.choice(QUANTITIES)) for _ in range(rows)],
        "buyNo": [rng.randint(0, 50) for _ in range(rows)],
        "sellNo": [rng.randint(0, 50) for _ in range(rows)],
        "direction": [sometimes(lambda: rng.choice([1, 2]), lambda: rng.choice([0, 3])) for _ in range(rows)],
        "channelNo": [rng.choice([1, 2]) for _ in range(rows)],
        "seqNum": [sometimes(lambda: i + 1, lambda: rng.randint(0, 50)) for i in range(rows)],
    }
    types = dict(TICK_TYPES)
    if data_type == 6:
        levels = [rng.randint(0, 3) for _ in range(rows)]
        columns.update({
            "lastPrice": prices, "upLimitPrice": [11.0] * rows, "downLimitPrice": [9.0] * rows,
            "totalBidQty": [1000] * rows, "totalOfferQty": [1000] * rows,
            "bidPrice": [np.array([p - 0.01 * (k + 1) for k in range(n)], dtype="float64")
                         for p, n in zip(prices, levels)],
            "bidQty": [np.array([rng.choice(QUANTITIES) for _ in range(n)], dtype="int64") for n in levels],
            "offerPrice": [np.array([p + 0.01 * (k + 1) for k in range(n)], dtype="float64")
                           for p, n in zip(prices, levels)],
            "offerQty": [np.array([rng.choice(QUANTITIES) for _ in range(n)], dtype="int64") for n in levels],
        })
        types.update(EXCHANGE_SNAPSHOT_TYPES)
    return cv.convert_table(pd.DataFrame(columns), types)


def quotes(rng, data_type, rows, end, clock):
    symbols = [rng.choice(SYMBOLS[:3]) if rng.random() < 0.95 else rng.choice(SYMBOLS) for _ in range(rows)]
    if end:
        symbols[-1] = "END"
    prices = [rng.choice(PRICES) if rng.random() < 0.1 else round(10 + rng.uniform(-0.5, 0.5), 2) for _ in range(rows)]
    if data_type in TICK_DATA_TYPES:
        return tick_rows(rng, data_type, symbols, prices, clock)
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

        def tick(context, msg, indicators):
            if self.rng.random() < 0.5:
                self.act(context)

        def order(context, msg):
            pass

        def day(context):
            if self.rng.random() < 0.3:
                self.act(context)

        bars = data_type in (3, 4)
        f = cv.FunctionDef
        # The third slot is onBar, or onTick for tick-by-tick data.
        third = f(quote) if bars else f(tick) if data_type in TICK_DATA_TYPES else None
        return [f(initialize), f(day), third, None if bars else f(quote), f(order), f(order), f(day), f(day)]


def bad_cells(table, nulls_allowed):
    """The cells of the table's floating columns that are not finite numbers, read through the
    engine (None: a null, nan: a NaN, which pandas would both show as NaN). Ratio columns may be
    null (also every column when `nulls_allowed`), nothing may be NaN or infinite."""
    found = []
    for name, data_type in table.types.items():
        if str(data_type) not in ("DOUBLE", "FLOAT"):
            continue
        values = cv._global_exec("t[name]", {"t": table, "name": name}).to_list()
        null_ok = nulls_allowed or name in RATIOS
        bad = [v for v in values if (v is None and not null_ok) or (v is not None and not math.isfinite(v))]
        if bad:
            found.append((name, bad[:3]))
    return found


def check_results(engine, where):
    for name in RESULTS:
        try:
            result = getattr(cv, "plugin_backtest_" + name)(engine)
        except Exception:
            continue
        if isinstance(result, cv.Table):
            bad = bad_cells(result, name in RATIO_RESULTS)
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
        clock = {"ms": 0}
        for k in range(batches):
            last = k == batches - 1
            try:
                cv.plugin_backtest_appendQuotationMsg(engine, quotes(rng, data_type, rng.randint(1, 40),
                                                                     last and rng.random() < 0.3, clock))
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
