#!/usr/bin/env python3
"""Times the options backtest engine from Python beside backtrader, in one run, on the bars of
bench_futures_backtest.py (20 contracts x 20 days x 240 seeded minute bars) with an underlyingPrice
column: an SMA(5)/SMA(20) cross in Python callbacks holding one long call per contract (an upward
cross buys one lot, a downward cross sells it), commission 2 per lot, orders filled at the bar's
close (ours: matching mode 3; also the simulator road, matching mode 1).

No peer models option margins, so the strategy only buys and sells back options (premium paid in
full, no short side), and the contract unit is 1: backtrader's stock-like cash model pays a
position's price without a multiplier. backtrader: one PandasData feed per contract,
bt.indicators.SMA and CrossOver, a fixed commission of 2 per contract, order_target_size at the
bar's close (cheat-on-close). Bars per second, position changes and final profit of both; target
at least 5x backtrader.

backtrader is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_options_backtest.py [--contracts 20] [--days 20]
"""
import argparse
import math
import os
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_backtest_loop import ensure_backtrader  # noqa: E402
from bench_futures_backtest import (BAR_TYPES, CASH, COMMISSION, backtrader_cerebro, bar_tables,  # noqa: E402
                                    contracts_of, futures_bars, timed_cerebro, timed_run)

OPTION_BAR_TYPES = dict(BAR_TYPES, underlyingPrice="DOUBLE")
TARGET = 5.0
UNIT = 1.0


def reference(symbols, last_day):
    n = len(symbols)
    frame = pd.DataFrame({
        "symbol": symbols, "underlyingAssetType": np.ones(n, dtype="int32"), "multiplier": [UNIT] * n,
        "type": np.ones(n, dtype="int32"), "strikePrice": [20.0] * n, "marginRatio": [0.12] * n,
        "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.0001] * n, "commission": [COMMISSION] * n,
        "deliveryCommissionMode": np.ones(n, dtype="int32"), "lastTradingDay": [last_day] * n,
        "exerciseDate": [last_day] * n, "exerciseSettlementDate": [last_day] * n})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT", "deliveryCommissionMode": "INT",
                  "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
    return cv.convert_table(frame, types)


def option_bars(symbols, days):
    frames = futures_bars(symbols, days)
    for frame in frames:
        frame["underlyingPrice"] = frame["close"]
    return frames


def our_bars(frames, symbols, matching_mode):
    tables = bar_tables(frames, OPTION_BAR_TYPES)
    history, previous, held, changes = {}, {}, {}, [0]

    def on_bar(context, msg, indicators):
        # Exact sums (fsum), so that a near tie of the averages is decided as the peer decides it.
        engine = context["engine"]
        for key in msg:
            bar = msg[key]
            symbol, close = key.to_python(), bar["close"].to_python()
            closes = history.setdefault(symbol, [])
            closes.append(close)
            if len(closes) < 20:
                continue
            del closes[:-20]
            above = math.fsum(closes[-5:]) / 5 > math.fsum(closes) / 20
            before = previous.get(symbol)
            previous[symbol] = above
            if before is None or before == above or held.get(symbol, 0) == int(above):
                continue
            cv.plugin_backtest_submitOrder(engine, (symbol, "CFFEX", bar["tradeTime"], np.int32(5), float(close), 0.0,
                                                    np.int64(1), np.int32(1 if above else 3), np.int32(0)), "x")
            held[symbol] = int(above)
            changes[0] += 1

    first = frames[0]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]")
    last = frames[-1]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]")
    name = f"bench_options_{matching_mode}"
    settings = {"startDate": first, "endDate": last, "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(matching_mode)}
    callbacks = {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)}
    elapsed, daily = timed_run(name, settings, callbacks, reference(symbols, last + np.timedelta64(60, "D")), tables)
    return sum(len(f) for f in frames) / elapsed, changes[0], daily["totalEquity"].iloc[-1] - CASH


def backtrader_bars(frames):
    import backtrader as bt

    cerebro, bars = backtrader_cerebro(frames, mult=UNIT, stocklike=True)
    changes = [0]

    class LongCross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=5),
                                                     bt.indicators.SMA(d.close, period=20)) for d in self.datas}
            self.held = {d: 0 for d in self.datas}

        def next(self):
            for d, cross in self.cross.items():
                target = 1 if cross[0] > 0 else 0 if cross[0] < 0 else self.held[d]
                if target != self.held[d]:
                    self.order_target_size(data=d, target=target)
                    self.held[d] = target
                    changes[0] += 1

    elapsed, profit = timed_cerebro(cerebro, LongCross)
    return bars / elapsed, changes[0], profit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--contracts", type=int, default=20)
    parser.add_argument("--days", type=int, default=20)
    args = parser.parse_args()
    ensure_backtrader()
    cv.pyobjs_init()
    cv.cv_init([])
    symbols = contracts_of(args.contracts)
    frames = option_bars(symbols, args.days)
    ours, our_changes, our_profit = our_bars(frames, symbols, 3)
    simulator, simulator_changes, simulator_profit = our_bars(frames, symbols, 1)
    theirs, their_changes, their_profit = backtrader_bars(frames)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    ratio = ours / theirs
    print(f"bars      ours {ours / 1e3:8.1f} k bars/s ({our_changes} position changes, profit {our_profit:,.2f})   "
          f"backtrader {theirs / 1e3:7.1f} k bars/s ({their_changes} position changes, profit {their_profit:,.2f})   "
          f"ratio {ratio:5.1f} (target >= {TARGET:.0f}x)  {'ok' if ratio >= TARGET else 'SLOW'}")
    same = abs(our_profit - their_profit) <= 1e-6 * max(1.0, abs(their_profit))
    print(f"profit    {'equal' if same else 'differs'} (relative 1e-6)")
    print(f"simulator ours {simulator / 1e3:8.1f} k bars/s ({simulator_changes} position changes, "
          f"profit {simulator_profit:,.2f})")
    cv.cv_uninit()
    sys.exit(0 if ratio >= TARGET else 1)


if __name__ == "__main__":
    main()
