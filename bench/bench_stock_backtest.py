#!/usr/bin/env python3
"""Times the stock backtest engine from Python, in one run:

  bars    minute bars of 100 symbols x 20 days (480,000 bars); an SMA(5)/SMA(20) cross strategy with
          Python callbacks: buy 100 when SMA(5) crosses above SMA(20), close when it crosses below.
          Ours: the two averages subscribed as "kline" indicators, onBar in Python receiving the bars
          and indicators as tables (msgAsTable), orders filled at once (matching mode 3). backtrader: one PandasData feed per symbol, bt.indicators.SMA and
          CrossOver, orders at the bar's close (cheat-on-close). Bars per second and trade counts of
          both; target at least 5x backtrader.
  intake  a day of 3-second snapshots of 1,000 symbols (4.8 M rows, 10 levels a side) appended in
          100,000-row tables with an empty onSnapshot; the conversion from pandas is done before the
          clock starts. Target at least 500,000 rows per second.

backtrader is not a project dependency: the first run installs it into build/bench-peers.

--reference DIR times our two workloads a second time, in another process, on the build installed
in DIR (for example a build of the previous commit made with `pip install --target DIR .`), so that
a change is compared with its predecessor in one run.

Usage: .venv/bin/python bench/bench_stock_backtest.py [--symbols 100] [--days 20] [--intake-symbols 1000]
       [--reference DIR]
"""
import argparse
import os
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_backtest_loop import ensure_backtrader  # noqa: E402
from minute_bars import FIRST_DAY, symbols_of  # noqa: E402
from minute_bars import minute_bars as shared_minute_bars  # noqa: E402
from timing import output_on_build  # noqa: E402

BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
BAR_TARGET, INTAKE_TARGET = 5.0, 500_000.0
QTY = 100


def minute_bars(symbols, days):
    return shared_minute_bars(symbols, days, decimals=2)


def our_bars(frames, symbols):
    tables = [cv.convert_table(f, BAR_TYPES) for f in frames]
    end = frames[-1].iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, BAR_TYPES))
    previous = {}
    trades = [0]

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {
            "fast": cv._global_exec("<mavg(close, 5)>"), "slow": cv._global_exec("<mavg(close, 20)>")})

    def on_bar(context, msg, indicators):
        # Messages and indicators as tables: their columns reach Python in one conversion each.
        engine = context["engine"]
        rows = indicators.to_pandas()
        closes = dict(zip(msg.to_pandas()["symbol"], msg.to_pandas()["close"])) if len(rows) else {}
        stamp = None
        for symbol, fast, slow in zip(rows["symbol"], rows["fast"], rows["slow"]):
            if slow != slow:  # NaN: not enough bars yet
                continue
            above = fast > slow
            before = previous.get(symbol)
            previous[symbol] = above
            if before is None or before == above:
                continue
            held = symbol in holding
            if above and not held:
                direction = 1
            elif not above and held:
                direction = 3
            else:
                continue
            if stamp is None:
                stamp = context["tradeTime"]
            cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(5), float(closes[symbol]),
                                                    np.int64(QTY), np.int32(direction)), "x")
            holding.symmetric_difference_update({symbol})
            trades[0] += 1

    holding = set()

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    settings = {"startDate": frames[0]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]"),
                "endDate": frames[-1]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]"),
                "dataType": np.int32(3), "strategyGroup": "stock", "cash": 1e9, "commission": 0.0, "tax": 0.0,
                "matchingMode": np.int32(3), "msgAsTable": True}
    engine = cv.plugin_backtest_createBacktestEngine("bench_bars", settings, None, f(initialize), f(one),
                                                     f(on_bar), None, f(two), f(two), f(one), f(one))
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_bars")
    return sum(len(f) for f in frames) / elapsed, trades[0]


def backtrader_bars(frames, symbols):
    import backtrader as bt

    whole = pd.concat(frames, ignore_index=True)
    cerebro = bt.Cerebro(stdstats=False)
    cerebro.broker.setcash(1e9)
    cerebro.broker.set_coc(True)
    for symbol, rows in whole.groupby("symbol", sort=True):
        data = rows.set_index("tradeTime")[["open", "high", "low", "close", "volume"]].assign(openinterest=0.0)
        cerebro.adddata(bt.feeds.PandasData(dataname=data, timeframe=bt.TimeFrame.Minutes), name=symbol)
    trades = [0]

    class Cross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=5),
                                                     bt.indicators.SMA(d.close, period=20)) for d in self.datas}

        def next(self):
            for d, cross in self.cross.items():
                if cross[0] > 0 and not self.getposition(d).size:
                    self.buy(data=d, size=QTY)
                    trades[0] += 1
                elif cross[0] < 0 and self.getposition(d).size:
                    self.close(data=d)
                    trades[0] += 1

    cerebro.addstrategy(Cross)
    start = time.perf_counter()
    cerebro.run(preload=True, runonce=True)
    return len(whole) / (time.perf_counter() - start), trades[0]


def snapshot_day(symbols, seed=9):
    rng = np.random.default_rng(seed)
    times = np.datetime64("2024-01-02T09:30:00.000", "ms") + np.arange(4800) * np.timedelta64(3000, "ms")
    n = len(times) * len(symbols)
    last = np.round(10 + rng.normal(0, 0.05, n), 2)
    ticks = np.arange(1, 11) * 0.01
    levels = np.full((n, 10), 1000, dtype="int64")
    return pd.DataFrame({
        "symbol": np.tile(symbols, len(times)), "symbolSource": "XSHG", "timestamp": np.repeat(times, len(symbols)),
        "lastPrice": last, "upLimitPrice": 11.0, "downLimitPrice": 9.0, "totalBidQty": 10_000,
        "totalOfferQty": 10_000, "bidPrice": list(np.round(last[:, None] - ticks, 2)), "bidQty": list(levels),
        "offerPrice": list(np.round(last[:, None] + ticks, 2)), "offerQty": list(levels)})


def our_intake(symbol_count):
    frame = snapshot_day(symbols_of(symbol_count))
    step = 100_000
    tables = [cv.convert_table(frame.iloc[i:i + step], SNAPSHOT_TYPES) for i in range(0, len(frame), step)]
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, SNAPSHOT_TYPES))

    def on_snapshot(context, msg, indicators):
        pass

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    settings = {"startDate": FIRST_DAY, "endDate": FIRST_DAY, "dataType": np.int32(1), "strategyGroup": "stock",
                "cash": 1e6, "commission": 0.0, "tax": 0.0}
    engine = cv.plugin_backtest_createBacktestEngine("bench_intake", settings, None, f(one), f(one), None,
                                                     f(on_snapshot), f(two), f(two), f(one), f(one))
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_intake")
    return len(frame) / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--symbols", type=int, default=100)
    parser.add_argument("--days", type=int, default=20)
    parser.add_argument("--intake-symbols", type=int, default=1000)
    parser.add_argument("--reference", help="a directory holding the reference build of the module")
    parser.add_argument("--ours-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.ours_only:
        cv.pyobjs_init()
        cv.cv_init([])
        symbols = symbols_of(args.symbols)
        ours, our_trades = our_bars(minute_bars(symbols, args.days), symbols)
        print(f"{ours} {our_trades} {our_intake(args.intake_symbols)}")
        cv.cv_uninit()
        return
    ensure_backtrader()
    cv.pyobjs_init()
    cv.cv_init([])
    symbols = symbols_of(args.symbols)
    frames = minute_bars(symbols, args.days)
    ours, our_trades = our_bars(frames, symbols)
    theirs, their_trades = backtrader_bars(frames, symbols)
    intake = our_intake(args.intake_symbols)
    if args.reference:
        out = output_on_build(args.reference, __file__, "--symbols", args.symbols, "--days", args.days,
                              "--intake-symbols", args.intake_symbols, "--ours-only")
        ref_bars, ref_trades, ref_intake = out.split()[-3:]
        print(f"reference bars {float(ref_bars) / 1e3:8.1f} k bars/s ({ref_trades} orders), intake "
              f"{float(ref_intake) / 1e3:8.1f} k rows/s; this/reference: bars {ours / float(ref_bars):5.2f}, "
              f"intake {intake / float(ref_intake):5.2f}")
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    ratio = ours / theirs
    print(f"bars    ours {ours / 1e3:8.1f} k bars/s ({our_trades} orders)   backtrader {theirs / 1e3:7.1f} k bars/s "
          f"({their_trades} orders)   ratio {ratio:5.1f} (target >= {BAR_TARGET:.0f}x)  "
          f"{'ok' if ratio >= BAR_TARGET else 'SLOW'}")
    print(f"intake  ours {intake / 1e3:8.1f} k rows/s (target >= {INTAKE_TARGET / 1e3:.0f} k)  "
          f"{'ok' if intake >= INTAKE_TARGET else 'SLOW'}")
    cv.cv_uninit()
    sys.exit(0 if ratio >= BAR_TARGET and intake >= INTAKE_TARGET else 1)


if __name__ == "__main__":
    main()
