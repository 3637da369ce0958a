#!/usr/bin/env python3
"""The minute-bar SMA(5)/SMA(20) cross backtest with Python callbacks, side by side in one run with
NautilusTrader and backtrader at 10 and 100 symbols (20 days of 240 one-minute bars).

Every side runs the same logic on the same seeded bars: per symbol, buy QTY with a market order when
SMA(5) crosses above SMA(20) and nothing is held, sell it when SMA(5) crosses below while held;
fills at the bar's close, a fee of FEE of the traded value on every fill, no other costs. Ours: the
two averages subscribed as "kline" indicators, onBar receiving each minute's bars and indicators as
tables, orders filled at once (matching mode 3). NautilusTrader: one bar type per symbol, its
SimpleMovingAverage indicators, a CASH account, the taker fee. backtrader: one PandasData feed per
symbol, SMA and CrossOver, orders at the bar's close (cheat-on-close), a percentage commission.

Reported per side: bars per second, filled orders and the final equity (cash plus the open positions
at their last close); final equities must agree within 0.1 % and orders within 0.5 %. Target: ours at least 2x
NautilusTrader at both sizes.

The peers are not project dependencies: the first run installs backtrader into build/bench-peers and
NautilusTrader into its own environment build/bench-peers/nautilus (it runs there in a subprocess).
If NautilusTrader cannot be installed, its column says so and the target is judged on backtrader.

Usage: .venv/bin/python bench/bench_bar_backtest.py [--symbols 10 100] [--days 20] [--rounds 1]
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_backtest_loop import PEERS, ensure_backtrader  # noqa: E402
from minute_bars import minute_bars, symbols_of  # noqa: E402

BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
CASH, QTY, FEE = 10_000_000.0, 1000, 0.0003
TARGET = 2.0
NAUTILUS_ENV = os.path.join(PEERS, "nautilus")
NAUTILUS_VERSION = "1.221.0"


def ours(frames):
    tables = [cv.convert_table(f, BAR_TYPES) for f in frames]
    end = frames[-1].iloc[[-1]].copy()
    end["symbol"] = "END"
    tables.append(cv.convert_table(end, BAR_TYPES))
    previous, holding = {}, set()

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {
            "fast": cv._global_exec("<mavg(close, 5)>"), "slow": cv._global_exec("<mavg(close, 20)>")})

    def on_bar(context, msg, indicators):
        if not len(indicators):
            return
        symbols = indicators["symbol"].to_numpy()
        fast = indicators["fast"].to_numpy()
        slow = indicators["slow"].to_numpy()
        closes = None
        engine = stamp = None
        for i in np.flatnonzero(slow == slow):  # NaN until 20 bars
            symbol = symbols[i]
            above = fast[i] > slow[i]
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
                engine, stamp = context["engine"], context["tradeTime"]
                closes = dict(zip(msg["symbol"].to_numpy(), msg["close"].to_numpy()))
            cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(5), float(closes[symbol]),
                                                    np.int64(QTY), np.int32(direction)), "x")
            holding.symmetric_difference_update({symbol})

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    settings = {"startDate": frames[0]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]"),
                "endDate": frames[-1]["tradeTime"].iloc[0].to_datetime64().astype("datetime64[D]"),
                "dataType": np.int32(3), "strategyGroup": "stock", "cash": CASH, "commission": FEE, "tax": 0.0,
                "matchingMode": np.int32(3), "msgAsTable": True}
    engine = cv.plugin_backtest_createBacktestEngine("bench_bar_backtest", settings, None, f(initialize), f(one),
                                                     f(on_bar), None, f(two), f(two), f(one), f(one))
    try:
        start = time.perf_counter()
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
        trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        orders = int(trades.loc[trades["tradeQty"] > 0, "orderId"].nunique())
        equity = float(cv.plugin_backtest_getTotalPortfolios(engine).to_pandas()["totalEquity"].iloc[-1])
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_bar_backtest")
    return {"bars_per_second": sum(len(f) for f in frames) / elapsed, "orders": orders, "equity": equity}


def backtrader(frames):
    import backtrader as bt

    whole = pd.concat(frames, ignore_index=True)
    cerebro = bt.Cerebro(stdstats=False)
    cerebro.broker.setcash(CASH)
    cerebro.broker.set_coc(True)
    cerebro.broker.setcommission(commission=FEE)
    for symbol, rows in whole.groupby("symbol", sort=True):
        data = rows.set_index("tradeTime")[["open", "high", "low", "close", "volume"]].assign(openinterest=0.0)
        cerebro.adddata(bt.feeds.PandasData(dataname=data, timeframe=bt.TimeFrame.Minutes), name=symbol)
    orders = [0]

    class Cross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=5),
                                                     bt.indicators.SMA(d.close, period=20)) for d in self.datas}

        def next(self):
            for d, cross in self.cross.items():
                if cross[0] > 0 and not self.getposition(d).size:
                    self.buy(data=d, size=QTY)
                elif cross[0] < 0 and self.getposition(d).size:
                    self.close(data=d)

        def notify_order(self, order):
            if order.status == order.Completed:
                orders[0] += 1

    cerebro.addstrategy(Cross)
    start = time.perf_counter()
    cerebro.run(preload=True, runonce=True)
    elapsed = time.perf_counter() - start
    return {"bars_per_second": len(whole) / elapsed, "orders": orders[0], "equity": cerebro.broker.getvalue()}


def ensure_nautilus():
    """The peer's own environment; None when NautilusTrader cannot be installed here."""
    python = os.path.join(NAUTILUS_ENV, "bin", "python")
    try:
        if not os.path.exists(python):
            subprocess.check_call([sys.executable, "-m", "venv", NAUTILUS_ENV])
        if subprocess.call([python, "-c", "import nautilus_trader"], stderr=subprocess.DEVNULL) != 0:
            subprocess.check_call([python, "-m", "pip", "install", "-q", f"nautilus_trader=={NAUTILUS_VERSION}"])
        return python
    except (subprocess.CalledProcessError, OSError) as error:
        print(f"NautilusTrader not installable here ({error}); reporting backtrader only")
        return None


def nautilus(python, symbol_count, days):
    out = subprocess.check_output([python, os.path.join(HERE, "bar_backtest_nautilus.py"), str(symbol_count),
                                   str(days), str(CASH), str(QTY), str(FEE)], text=True)
    return json.loads(out.strip().splitlines()[-1])


def best(runs):
    """The fastest round; orders and equity are the same in every round."""
    return max(runs, key=lambda run: run["bars_per_second"])


def agrees(side, reference):
    """Final equity within 0.1 %; filled orders within 0.5 % (backtrader fills a few orders fewer)."""
    return (abs(side["orders"] / reference["orders"] - 1) <= 5e-3
            and abs(side["equity"] / reference["equity"] - 1) <= 1e-3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--symbols", type=int, nargs="+", default=[10, 100])
    parser.add_argument("--days", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    ensure_backtrader()
    python = ensure_nautilus()
    cv.pyobjs_init()
    cv.cv_init([])
    ok = True
    for count in args.symbols:
        frames = minute_bars(symbols_of(count), args.days)
        sides = {"ours": [], "NautilusTrader": [], "backtrader": []}
        for _ in range(args.rounds):  # interleaved rounds
            sides["ours"].append(ours(frames))
            if python:
                sides["NautilusTrader"].append(nautilus(python, count, args.days))
            sides["backtrader"].append(backtrader(frames))
        results = {name: best(runs) for name, runs in sides.items() if runs}
        mine = results["ours"]
        print(f"{count} symbols x {args.days} days ({sum(len(f) for f in frames)} bars), "
              f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        for name, result in results.items():
            same = "" if name == "ours" else ("  agrees" if agrees(result, mine) else "  DISAGREES")
            print(f"  {name:15s} {result['bars_per_second'] / 1e3:8.1f} k bars/s  {result['orders']:6d} orders  "
                  f"final equity {result['equity']:16.2f}{same}")
            ok = ok and agrees(result, mine)
        reference = "NautilusTrader" if "NautilusTrader" in results else "backtrader"
        ratio = mine["bars_per_second"] / results[reference]["bars_per_second"]
        print(f"  ours / {reference}: {ratio:.2f}x (target >= {TARGET:.0f}x)  {'ok' if ratio >= TARGET else 'SLOW'}")
        ok = ok and ratio >= TARGET
    cv.cv_uninit()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
