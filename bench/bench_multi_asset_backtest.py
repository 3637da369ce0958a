#!/usr/bin/env python3
"""Times the multi-asset backtest engine from Python beside backtrader, in one run:

  minute bars of 50 stocks and 10 futures (multiplier 10, margin 10 %, commission 2 per lot) over
  10 days (144,000 bars), appended day by day in the unified form (one table, "assetType" naming
  each row's account), separate stock and futures accounts. One SMA(5)/SMA(20) cross strategy in a
  Python onBar over both assets: a stock is bought (100 shares) when SMA(5) crosses above SMA(20)
  and sold when it crosses below; a future holds one lot long or short (a cross reverses it). The
  averages are kept in Python. Orders are limits at the close (stocks 1 % through it, futures 5
  points) matched by the simulator against the next bar.
  backtrader: 60 PandasData feeds, bt.indicators.SMA and CrossOver, a futures commission scheme per
  contract (multiplier 10, margin, fixed 2 per lot), market orders at the bar's close
  (cheat-on-close). Volumes are large enough that no volume cap binds.

Bars per second and fills of both; target at least 3x backtrader's bars per second. Fills are our
onTrade calls and backtrader's completed orders. Our futures reversal is two orders (close the held
lot, open the other side), backtrader's one order of two lots, so our futures fills are about twice
theirs. Stock fills differ where a cross falls on a day's last bar: backtrader fills at that close, while
our order has no bar left to match that day and ends with the day's open orders.

backtrader is not a project dependency: the first run installs it into build/bench-peers.

Usage: .venv/bin/python bench/bench_multi_asset_backtest.py [--stocks 50] [--futures 10] [--days 10]
"""
import argparse
import os
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_backtest_loop import ensure_backtrader  # noqa: E402
from bench_futures_backtest import (CASH, COMMISSION, MARGIN, MULTIPLIER, backtrader_cerebro, bar_tables,  # noqa: E402
                                    contracts_of, futures_bars, sma_cross, timed_cerebro, timed_run)
from minute_bars import minute_bars, symbols_of  # noqa: E402

UNIFIED_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                 "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                 "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "assetType": "INT"}
TARGET = 3.0
STOCK_QTY = 100


def unified_days(stocks, futures, days):
    """One frame per day: every minute's stock rows, then its futures rows."""
    stock_days = minute_bars(stocks, days, seed=7)
    futures_days = futures_bars(futures, days)
    out = []
    for stock, future in zip(stock_days, futures_days):
        stock = stock.copy()
        stock.insert(1, "symbolSource", "XSHG")
        stock.insert(3, "tradingDay", stock["tradeTime"].dt.normalize())
        stock["assetType"] = np.int32(0)
        future = future.copy()
        future["close"] = future["close"] * 150  # index-like prices
        for column in ("open", "low", "high", "upLimitPrice", "downLimitPrice"):
            future[column] = future[column] * 150
        future["assetType"] = np.int32(1)
        whole = pd.concat([stock, future], ignore_index=True)
        out.append(whole.sort_values("tradeTime", kind="stable").reset_index(drop=True)[list(UNIFIED_TYPES)])
    return out


def combined_reference(futures):
    n = len(futures)
    last = np.datetime64("2030-01-01", "D")
    frame = pd.DataFrame({
        "symbol": futures, "assetType": np.ones(n, dtype="int32"), "optType": np.ones(n, dtype="int32"),
        "strikePrice": [0.0] * n, "multiplier": [MULTIPLIER] * n, "marginRatio": [MARGIN] * n,
        "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.0001] * n, "commission": [COMMISSION] * n,
        "deliveryCommissionMode": np.ones(n, dtype="int32"), "lastTradingDay": [last] * n,
        "exerciseDate": [last] * n, "exerciseSettlementDate": [last] * n})
    return cv.convert_table(frame, {
        "symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE", "multiplier": "DOUBLE",
        "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE", "priceTick": "DOUBLE",
        "commission": "DOUBLE", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE", "exerciseDate": "DATE",
        "exerciseSettlementDate": "DATE"})


def ours(frames, futures):
    tables = [{"multiAsset": table} for table in bar_tables(frames, UNIFIED_TYPES)]
    future_set = set(futures)
    history, previous, side = {}, {}, {}
    fills = {"stock": 0, "futures": 0}

    def on_trade(context, trade):
        for one in trade if isinstance(trade, list) else [trade]:
            fills["futures" if str(one["symbol"]) in future_set else "stock"] += 1

    def on_bar(context, msg, indicators):
        engine = context["engine"]
        for key in msg:
            bar = msg[key]
            symbol, close = key.to_python(), bar["close"].to_python()
            above = sma_cross(history, previous, symbol, close)
            if above is None:
                continue
            stamp = bar["tradeTime"]
            if symbol in future_set:
                target = 1 if above else -1
                held = side.get(symbol, 0)
                price = close + 5 * target
                if held == -target:
                    cv.plugin_backtest_submitOrder(
                        engine, (symbol, "CFFEX", stamp, np.int32(5), price, 0.0, 0.0, np.int32(1),
                                 np.int32(4 if target == 1 else 3), 0.0, np.int32(0), None), "", np.int32(0), "futures")
                cv.plugin_backtest_submitOrder(
                    engine, (symbol, "CFFEX", stamp, np.int32(5), price, 0.0, 0.0, np.int32(1),
                             np.int32(1 if target == 1 else 2), 0.0, np.int32(0), None), "", np.int32(0), "futures")
                side[symbol] = target
            elif above and not side.get(symbol):
                cv.plugin_backtest_submitOrder(
                    engine, (symbol, "XSHG", stamp, np.int32(5), close * 1.01, 0.0, 0.0, np.int32(STOCK_QTY),
                             np.int32(1), 0.0, np.int32(0), None), "", np.int32(0), "stock")
                side[symbol] = 1
            elif not above and side.get(symbol):
                cv.plugin_backtest_submitOrder(
                    engine, (symbol, "XSHG", stamp, np.int32(5), close * 0.99, 0.0, 0.0, np.int32(STOCK_QTY),
                             np.int32(3), 0.0, np.int32(0), None), "", np.int32(0), "stock")
                side[symbol] = 0

    first = frames[0]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]")
    last = frames[-1]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]")
    settings = {"startDate": first, "endDate": last, "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": CASH, "futures": CASH}, "multiAssetQuoteUnifiedInput": True}
    callbacks = {"onBar": cv.FunctionDef(on_bar), "onTrade": cv.FunctionDef(on_trade)}
    elapsed, _ = timed_run("bench_multi_asset", settings, callbacks, combined_reference(futures), tables)
    return sum(len(f) for f in frames) / elapsed, fills


def backtrader(frames, futures, stocks):
    import backtrader as bt

    # The futures scheme is the default; stocks trade without commission, as in our stock account.
    cerebro, bars = backtrader_cerebro(frames, mult=MULTIPLIER, margin=MARGIN, stocklike=False)
    for symbol in stocks:
        cerebro.broker.setcommission(commission=0.0, name=symbol)
    future_set = set(futures)
    fills = {"stock": 0, "futures": 0}

    class Cross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=5),
                                                     bt.indicators.SMA(d.close, period=20)) for d in self.datas}

        def notify_order(self, order):
            if order.status == order.Completed:
                fills["futures" if order.data._name in future_set else "stock"] += 1

        def next(self):
            for d, cross in self.cross.items():
                if d._name in future_set:
                    if cross[0] > 0:
                        self.order_target_size(data=d, target=1)
                    elif cross[0] < 0:
                        self.order_target_size(data=d, target=-1)
                elif cross[0] > 0 and not self.getposition(d).size:
                    self.buy(data=d, size=STOCK_QTY)
                elif cross[0] < 0 and self.getposition(d).size:
                    self.close(data=d)

    elapsed, _ = timed_cerebro(cerebro, Cross)
    return bars / elapsed, fills


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stocks", type=int, default=50)
    parser.add_argument("--futures", type=int, default=10)
    parser.add_argument("--days", type=int, default=10)
    args = parser.parse_args()
    ensure_backtrader()
    cv.pyobjs_init()
    cv.cv_init([])
    futures = contracts_of(args.futures)
    stocks = symbols_of(args.stocks)
    frames = unified_days(stocks, futures, args.days)
    our_rate, our_fills = ours(frames, futures)
    their_rate, their_fills = backtrader(frames, futures, stocks)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    ratio = our_rate / their_rate
    print(f"bars  ours {our_rate / 1e3:8.1f} k bars/s (fills: stock {our_fills['stock']}, futures "
          f"{our_fills['futures']})   backtrader {their_rate / 1e3:7.1f} k bars/s (fills: stock "
          f"{their_fills['stock']}, futures {their_fills['futures']})   ratio {ratio:5.1f} "
          f"(target >= {TARGET:.0f}x)  {'ok' if ratio >= TARGET else 'SLOW'}")
    cv.cv_uninit()
    sys.exit(0 if ratio >= TARGET else 1)


if __name__ == "__main__":
    main()
