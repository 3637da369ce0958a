#!/usr/bin/env python3
"""Times the credit-account backtest engine from Python beside backtrader, in one run:

  minute bars of 100 symbols x 20 days (480,000 bars, the bar benchmarks' seeded walk); an
  SMA(5)/SMA(20) cross in Python callbacks (exact sums, as the peer's) holding 100 shares long or
  short: an upward cross returns a held short (buy to return, direction 8) and buys on margin (3),
  a downward cross sells the margin-bought shares to repay (6) and sells short (4). A short sold
  today cannot be returned before the day roll: the return is refused and the position stays short
  until a later cross. Orders fill at the bar's close (matching mode 3); commission 0.0003 on every
  fill (tax 0, since the peer charges one rate whichever way a fill goes); margin interest 8.64 % a
  year on the shares' cost, lending fee 10.8 % a year on the borrowed shares' value at the close,
  by calendar day over 360.
  Ours: onBar receiving each minute's bars as a dictionary by symbol; the engine refuses the
  same-day return (an onOrder with status -1, counted). backtrader: one PandasData feed per symbol,
  bt.indicators.SMA and CrossOver, market orders at the bar's close (cheat-on-close), shorting, a
  commission scheme charging the percentage and, through its credit-interest hook, the daily
  interest of either side; the strategy refuses the same-day return itself, by the bar's date.

Bars per second, fills (our onTrade calls, backtrader's completed orders) and refused returns of
both; target at least 5x backtrader's bars/s. Final profits are compared too: ours is the equity
plus the short-sale surplus (which the equity leaves out and frozenFunds shows) plus the last
settlement's day of interest, which backtrader would only charge on a later date's first bar. They
agree while no trade falls on a day's last bar: backtrader executes a cheat-on-close order on the
next bar, after charging that night's interest (on these bars only refused returns fall there).

backtrader is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_credit_backtest.py [--symbols 100] [--days 20]
"""
import argparse
import os
import sys
from collections import Counter

import numpy as np
import pandas as pd

import _corvanecpp as cv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_backtest_loop import ensure_backtrader  # noqa: E402
from bench_futures_backtest import (CASH, backtrader_cerebro, bar_tables, sma_cross, timed_cerebro,  # noqa: E402
                                    timed_run)
from bench_stock_backtest import BAR_TYPES, QTY  # noqa: E402
from minute_bars import minute_bars, symbols_of  # noqa: E402

TARGET = 5.0
COMMISSION, MARGIN_RATE, LENDING_RATE = 0.0003, 0.0864, 0.108
REF_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
             "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE",
             "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}
MARGIN_BUY, SELL_TO_REPAY, SHORT_SALE, BUY_TO_RETURN = 3, 6, 4, 8


def trading_days(frames):
    return [f["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]") for f in frames]


def reference(symbols, days):
    """Every symbol marginable, eligible for margin trading and for lending on every day."""
    n = len(symbols) * len(days)
    frame = pd.DataFrame({
        "symbol": np.tile(symbols, len(days)), "tradeDate": np.repeat(days, len(symbols)), "symbolSource": "XSHG",
        "securityRating": "A", "marginable": np.ones(n, dtype=bool), "conversionRatio": 0.7, "tradingMargin": 0.5,
        "lendingMargin": 0.5, "eligibleForMarginTrading": np.ones(n, dtype=bool),
        "eligibleForLending": np.ones(n, dtype=bool)})
    return cv.convert_table(frame, REF_TYPES)


def our_bars(frames, symbols):
    tables = bar_tables(frames, BAR_TYPES)
    history, previous, side = {}, {}, {}
    fills, refused = [0], Counter()

    def send(engine, symbol, stamp, close, direction):
        """Submits 100 shares at the close; False when the engine refused the order."""
        before = refused[direction]
        cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(5), close, np.int64(QTY),
                                                np.int32(direction)), "x")
        return refused[direction] == before

    def on_bar(context, msg, indicators):
        engine, stamp = context["engine"], context["tradeTime"]
        for key in msg:
            symbol, close = key.to_python(), msg[key]["close"].to_python()
            above = sma_cross(history, previous, symbol, close)
            if above is None:
                continue
            held = side.get(symbol, 0)
            if held == (1 if above else -1):
                continue

            if above:
                if held == -1 and not send(engine, symbol, stamp, close, BUY_TO_RETURN):
                    continue
                send(engine, symbol, stamp, close, MARGIN_BUY)
                side[symbol] = 1
            else:
                if held == 1:
                    send(engine, symbol, stamp, close, SELL_TO_REPAY)
                send(engine, symbol, stamp, close, SHORT_SALE)
                side[symbol] = -1

    def on_order(context, order):
        if order["status"].to_python() == -1:
            refused[order["direction"].to_python()] += 1

    def on_trade(context, trades):
        fills[0] += 1

    days = trading_days(frames)
    settings = {"startDate": days[0], "endDate": days[-1], "dataType": np.int32(3),
                "strategyGroup": "securityCreditAccount", "cash": CASH, "commission": COMMISSION, "tax": 0.0,
                "lineOfCredit": CASH, "marginTradingInterestRate": MARGIN_RATE,
                "secuLendingInterestRate": LENDING_RATE, "maintenanceMargin": [1.5, 1.3, 1.1],
                "matchingMode": np.int32(3)}
    f = cv.FunctionDef
    callbacks = {"onBar": f(on_bar), "onOrder": f(on_order), "onTrade": f(on_trade)}
    elapsed, daily = timed_run("bench_credit", settings, callbacks, reference(symbols, days), tables)
    last = daily.iloc[-1]
    # The last settlement's day of interest, which the peer would charge on a later date's first bar.
    last_day = (last["marginDebt"] * MARGIN_RATE + last["secuLendingDebt"] * LENDING_RATE) / 360
    profit = last["totalEquity"] + last["frozenFunds"] + last_day - CASH
    return sum(len(f) for f in frames) / elapsed, fills[0], refused, profit


def backtrader_bars(frames):
    import backtrader as bt

    class CreditCommission(bt.CommInfoBase):
        params = (("commission", COMMISSION), ("commtype", bt.CommInfoBase.COMM_PERC), ("percabs", True),
                  ("stocklike", True), ("interest_long", True))

        def _get_credit_interest(self, data, size, price, days, dt0, dt1):
            # Margin interest runs on the shares' cost, the lending fee on the borrowed shares' value
            # at the last close (this runs on a later date's first bar).
            if size > 0:
                return days * MARGIN_RATE / 360 * size * price
            return days * LENDING_RATE / 360 * -size * data.close[-1]

    cerebro, bars = backtrader_cerebro(frames)
    cerebro.broker.addcommissioninfo(CreditCommission())
    counts = Counter()

    class CreditCross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=5),
                                                     bt.indicators.SMA(d.close, period=20)) for d in self.datas}
            self.side = {d: 0 for d in self.datas}
            self.short_day = {}

        def notify_order(self, order):
            if order.status == order.Completed:
                counts["fills"] += 1

        def next(self):
            for d, cross in self.cross.items():
                held = self.side[d]
                if cross[0] > 0 and held != 1:
                    if held == -1:
                        if self.short_day[d] == d.datetime.date(0):
                            counts["refused"] += 1
                            continue
                        self.buy(data=d, size=QTY)
                    self.buy(data=d, size=QTY)
                    self.side[d] = 1
                elif cross[0] < 0 and held != -1:
                    if held == 1:
                        self.sell(data=d, size=QTY)
                    self.sell(data=d, size=QTY)
                    self.side[d] = -1
                    self.short_day[d] = d.datetime.date(0)

    elapsed, profit = timed_cerebro(cerebro, CreditCross)
    return bars / elapsed, counts["fills"], counts["refused"], profit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--symbols", type=int, default=100)
    parser.add_argument("--days", type=int, default=20)
    args = parser.parse_args()
    ensure_backtrader()
    cv.pyobjs_init()
    cv.cv_init([])
    symbols = symbols_of(args.symbols)
    frames = minute_bars(symbols, args.days)
    ours, our_fills, our_refused, our_profit = our_bars(frames, symbols)
    theirs, their_fills, their_refused, their_profit = backtrader_bars(frames)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    ratio = ours / theirs
    other = sum(n for direction, n in our_refused.items() if direction != BUY_TO_RETURN)
    print(f"bars     ours {ours / 1e3:8.1f} k bars/s ({our_fills} fills, {our_refused[BUY_TO_RETURN]} same-day returns "
          f"refused, {other} other refusals)   backtrader {theirs / 1e3:7.1f} k bars/s ({their_fills} fills, "
          f"{their_refused} same-day returns refused)   ratio {ratio:5.1f} (target >= {TARGET:.0f}x)  "
          f"{'ok' if ratio >= TARGET else 'SLOW'}")
    same = abs(our_profit - their_profit) <= 1e-6 * max(1.0, abs(their_profit))
    print(f"profit   ours {our_profit:,.2f}   backtrader {their_profit:,.2f}   "
          f"{'equal' if same else 'differs'} (relative 1e-6)")
    cv.cv_uninit()
    sys.exit(0 if ratio >= TARGET else 1)


if __name__ == "__main__":
    main()
