#!/usr/bin/env python3
"""Times the futures backtest engine from Python beside backtrader, in one run:

  bars    minute bars of 20 contracts x 20 days (96,000 bars); an SMA(5)/SMA(20) cross strategy with
          Python callbacks holding one lot long or short (a cross reverses the position); contract
          multiplier 10, margin 10 %, commission 2 per lot, orders filled at the bar's close.
          Ours: onBar in Python receiving a dictionary of bars, the averages kept in Python,
          matching mode 3; also the simulator road
          (matching mode 1, limit orders at the close matched against the next bars).
          backtrader: one PandasData feed per contract, bt.indicators.SMA and CrossOver, a futures
          commission scheme (multiplier 10, fixed 2 per contract), order_target_size at the bar's
          close (cheat-on-close). Bars per second, position changes and final profit of both;
          target at least 5x backtrader.
  intake  six hours of 500 ms snapshots of 100 contracts (4.32 M rows, 5 levels a side) appended in
          100,000-row tables with an empty onSnapshot taking its messages as tables (msgAsTable); the conversion from pandas is done before the
          clock starts. Target at least 500,000 rows per second.

backtrader is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_futures_backtest.py [--contracts 20] [--days 20] [--intake-contracts 100]
"""
import argparse
import math
import os
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_backtest_loop import ensure_backtrader  # noqa: E402
from minute_bars import minute_bars  # noqa: E402

BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                  "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
BAR_TARGET, INTAKE_TARGET = 5.0, 500_000.0
MULTIPLIER, MARGIN, COMMISSION, CASH = 10.0, 0.1, 2.0, 1e8


def contracts_of(count):
    return [f"IF{2401 + i}" for i in range(count)]


def reference(symbols):
    n = len(symbols)
    return pd.DataFrame({
        "symbol": symbols, "multiplier": [MULTIPLIER] * n, "marginRatio": [MARGIN] * n, "tradeUnit": [1.0] * n,
        "priceUnit": [1.0] * n, "priceTick": [0.0001] * n, "commission": [COMMISSION] * n,
        "deliveryCommissionMode": np.array([1] * n, dtype="int32")})


def sma_cross(history, previous, symbol, close):
    """The new side (True: SMA(5) above SMA(20)) when this close makes the averages cross, else None.
    The averages are exact sums (fsum) over the last 20 closes, so that a near tie is decided as the
    peer decides it."""
    closes = history.setdefault(symbol, [])
    closes.append(close)
    if len(closes) < 20:
        return None
    del closes[:-20]
    above = math.fsum(closes[-5:]) / 5 > math.fsum(closes) / 20
    before = previous.get(symbol)
    previous[symbol] = above
    return None if before is None or before == above else above


def futures_bars(symbols, days):
    frames = minute_bars(symbols, days)
    for frame in frames:
        frame.insert(1, "symbolSource", "CFFEX")
        frame.insert(3, "tradingDay", frame["tradeTime"].dt.normalize())
    return frames


def bar_tables(frames, types):
    """The day frames as tables, and a last table with the end row."""
    tables = [cv.convert_table(f, types) for f in frames]
    end = frames[-1].iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, types))
    return tables


def timed_run(name, settings, callbacks, reference_table, tables):
    """Appends the tables to a new engine; the seconds it took and the daily total portfolios."""
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference_table)
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return elapsed, daily


def our_bars(frames, symbols, matching_mode):
    tables = bar_tables(frames, BAR_TYPES)
    previous = {}
    side = {}
    changes = [0]

    history = {}

    def initialize(context):
        pass

    def on_bar(context, msg, indicators):
        engine = context["engine"]
        stamp = None
        for key in msg:
            bar = msg[key]
            symbol, close = key.to_python(), bar["close"].to_python()
            if stamp is None:
                stamp = bar["tradeTime"]
            above = sma_cross(history, previous, symbol, close)
            if above is None:
                continue
            target = 1 if above else -1
            held = side.get(symbol, 0)
            price = float(close)
            # A reversal closes the held lot, then opens the new side.
            if held == -target:
                cv.plugin_backtest_submitOrder(engine, (symbol, "CFFEX", stamp, np.int32(5), price, 0.0, np.int64(1),
                                                        np.int32(4 if target == 1 else 3), np.int32(0)), "x")
            cv.plugin_backtest_submitOrder(engine, (symbol, "CFFEX", stamp, np.int32(5), price, 0.0, np.int64(1),
                                                    np.int32(1 if target == 1 else 2), np.int32(0)), "x")
            side[symbol] = target
            changes[0] += 1

    def nothing(context):
        pass

    name = f"bench_futures_{matching_mode}"
    settings = {"startDate": frames[0]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]"),
                "endDate": frames[-1]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]"),
                "dataType": np.int32(3), "strategyGroup": "futures", "cash": CASH,
                "matchingMode": np.int32(matching_mode)}
    callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar),
                 "finalize": cv.FunctionDef(nothing)}
    elapsed, daily = timed_run(name, settings, callbacks, reference(symbols), tables)
    return sum(len(f) for f in frames) / elapsed, changes[0], daily["totalEquity"].iloc[-1] - CASH


def backtrader_cerebro(frames, **commission):
    """A cerebro with the cash, cheat-on-close, a fixed commission per contract (`commission`: the
    rest of setcommission's arguments) and one minute feed per contract; and the bar count."""
    import backtrader as bt

    whole = pd.concat(frames, ignore_index=True)
    cerebro = bt.Cerebro(stdstats=False)
    cerebro.broker.setcash(CASH)
    cerebro.broker.set_coc(True)
    cerebro.broker.setcommission(commission=COMMISSION, commtype=bt.CommInfoBase.COMM_FIXED, **commission)
    for symbol, rows in whole.groupby("symbol", sort=True):
        data = rows.set_index("tradeTime")[["open", "high", "low", "close", "volume"]].assign(openinterest=0.0)
        cerebro.adddata(bt.feeds.PandasData(dataname=data, timeframe=bt.TimeFrame.Minutes), name=symbol)
    return cerebro, len(whole)


def timed_cerebro(cerebro, strategy):
    """Runs the strategy; the seconds it took and the final profit."""
    cerebro.addstrategy(strategy)
    start = time.perf_counter()
    cerebro.run(preload=True, runonce=True)
    return time.perf_counter() - start, cerebro.broker.getvalue() - CASH


def backtrader_bars(frames, symbols):
    import backtrader as bt

    cerebro, bars = backtrader_cerebro(frames, mult=MULTIPLIER, margin=1.0, stocklike=False)
    changes = [0]

    class Cross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=5),
                                                     bt.indicators.SMA(d.close, period=20)) for d in self.datas}

        def next(self):
            for d, cross in self.cross.items():
                if cross[0] > 0:
                    self.order_target_size(data=d, target=1)
                    changes[0] += 1
                elif cross[0] < 0:
                    self.order_target_size(data=d, target=-1)
                    changes[0] += 1

    elapsed, profit = timed_cerebro(cerebro, Cross)
    return bars / elapsed, changes[0], profit


def snapshots(symbols, seed=9):
    rng = np.random.default_rng(seed)
    times = np.datetime64("2024-01-02T09:30:00.000", "ms") + np.arange(43_200) * np.timedelta64(500, "ms")
    n = len(times) * len(symbols)
    last = np.round(3000 + rng.normal(0, 2, n), 1)
    ticks = np.arange(1, 6) * 0.2
    levels = np.full((n, 5), 10, dtype="int64")
    return pd.DataFrame({
        "symbol": np.tile(symbols, len(times)), "symbolSource": "CFFEX", "timestamp": np.repeat(times, len(symbols)),
        "tradingDay": np.datetime64("2024-01-02", "D"), "lastPrice": last, "upLimitPrice": 3300.0,
        "downLimitPrice": 2700.0, "totalBidQty": 50, "totalOfferQty": 50,
        "bidPrice": list(np.round(last[:, None] - ticks, 1)), "bidQty": list(levels),
        "offerPrice": list(np.round(last[:, None] + ticks, 1)), "offerQty": list(levels),
        "highPrice": last + 1, "lowPrice": last - 1})


def our_intake(contract_count):
    symbols = contracts_of(contract_count)
    frame = snapshots(symbols)
    step = 100_000
    tables = [cv.convert_table(frame.iloc[i:i + step], SNAPSHOT_TYPES) for i in range(0, len(frame), step)]
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, SNAPSHOT_TYPES))
    del frame

    def on_snapshot(context, msg, indicators):
        pass

    def nothing(context):
        pass

    def no_message(context, message):
        pass

    # Messages as tables: a group's rows reach Python as one table, not a dictionary per row.
    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-02", "D"),
                "dataType": np.int32(1), "strategyGroup": "futures", "cash": CASH, "msgAsTable": True}
    f = cv.FunctionDef
    engine = cv.plugin_backtest_createBacktestEngine("bench_futures_intake", settings, reference(symbols),
                                                     f(nothing), f(nothing), None, f(on_snapshot), f(no_message),
                                                     f(no_message), f(nothing), f(nothing))
    rows = sum(t.rows() if hasattr(t, "rows") else 0 for t in tables[:-1]) or contract_count * 43_200
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_futures_intake")
    return rows / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--contracts", type=int, default=20)
    parser.add_argument("--days", type=int, default=20)
    parser.add_argument("--intake-contracts", type=int, default=100)
    args = parser.parse_args()
    ensure_backtrader()
    cv.pyobjs_init()
    cv.cv_init([])
    symbols = contracts_of(args.contracts)
    frames = futures_bars(symbols, args.days)
    ours, our_changes, our_profit = our_bars(frames, symbols, 3)
    simulator, simulator_changes, simulator_profit = our_bars(frames, symbols, 1)
    theirs, their_changes, their_profit = backtrader_bars(frames, symbols)
    intake = our_intake(args.intake_contracts)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    ratio = ours / theirs
    print(f"bars      ours {ours / 1e3:8.1f} k bars/s ({our_changes} position changes, profit {our_profit:,.2f})   "
          f"backtrader {theirs / 1e3:7.1f} k bars/s ({their_changes} position changes, profit {their_profit:,.2f})   "
          f"ratio {ratio:5.1f} (target >= {BAR_TARGET:.0f}x)  {'ok' if ratio >= BAR_TARGET else 'SLOW'}")
    same = abs(our_profit - their_profit) <= 1e-6 * max(1.0, abs(their_profit))
    print(f"profit    {'equal' if same else 'differs'} (relative 1e-6)")
    print(f"simulator ours {simulator / 1e3:8.1f} k bars/s ({simulator_changes} position changes, "
          f"profit {simulator_profit:,.2f})")
    print(f"intake    ours {intake / 1e3:8.1f} k rows/s (target >= {INTAKE_TARGET / 1e3:.0f} k)  "
          f"{'ok' if intake >= INTAKE_TARGET else 'SLOW'}")
    cv.cv_uninit()
    sys.exit(0 if ratio >= BAR_TARGET and intake >= INTAKE_TARGET else 1)


if __name__ == "__main__":
    main()
