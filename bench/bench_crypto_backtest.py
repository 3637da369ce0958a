#!/usr/bin/env python3
"""The crypto engine side by side with backtrader in one run, and its snapshot intake alone.

Bars: 10 perpetual contracts x 30 days of seeded one-minute bars (432,000 bars). Both sides run the
same rule: per symbol, SMA(5) and SMA(20) of the close; when the fast average crosses above the slow
one and nothing is held, a buy limit 0.5 % above the close; when it crosses below while held, a sell
limit 0.5 % below the close. Ours: a Python onBar receiving each minute's bars as a table, keeping the
averages itself; backtrader: one PandasData feed per symbol (preload), its SMA and CrossOver
indicators, limit orders. Reported per side: bars per second and the entry and exit counts, which
must be equal. Target: ours at least 5x backtrader.

Intake: one day of 1-second snapshots of 10 perpetual contracts with 20 levels a side (864,000 rows),
an empty script onSnapshot once per timestamp. Target: at least 200,000 rows per second.

backtrader is not a project dependency: the first run installs it into build/bench-peers.

--reference DIR times our two workloads a second time, in another process, on the build installed in
DIR (the module and its library copied from a build of the previous commit), so that a change is
compared with its predecessor in one run.

Usage: .venv/bin/python bench/bench_crypto_backtest.py [--symbols 10] [--days 30] [--skip-intake]
       [--reference DIR]
"""
import argparse
import os
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_backtest_loop import ensure_backtrader  # noqa: E402
from timing import output_on_build  # noqa: E402

FIRST_DAY = np.datetime64("2024-03-04", "D")
PRICES = ["close", "open", "low", "high", "volume", "upLimitPrice", "downLimitPrice", "amount"]
BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             **{name: "DOUBLE" for name in PRICES}}
FAST, SLOW, SLIPPAGE, QTY = 5, 20, 0.005, 1.0
BAR_TARGET, INTAKE_TARGET = 5.0, 200_000.0
LEVELS = 20


def symbols_of(count):
    return [f"C{i:02d}USDT-PERP" for i in range(count)]


def make_bars(symbols, days, seed=20240304):
    rng = np.random.default_rng(seed)
    minutes = days * 1440
    start = rng.uniform(10.0, 1000.0, len(symbols))
    close = start * np.exp(np.cumsum(rng.normal(0.0, 0.001, (minutes, len(symbols))), axis=0))
    open_ = np.vstack([start, close[:-1]])
    spread = np.abs(rng.normal(0.0, 0.0005, close.shape)) * close
    times = FIRST_DAY.astype("datetime64[ms]") + np.arange(minutes) * np.timedelta64(60000, "ms")
    return pd.DataFrame({
        "contractType": np.full(minutes * len(symbols), 2, dtype="int32"),
        "symbol": np.tile(symbols, minutes),
        "tradeTime": np.repeat(times, len(symbols)),
        "tradingDay": np.repeat(times.astype("datetime64[D]"), len(symbols)),
        "close": close.reshape(-1), "open": open_.reshape(-1),
        "low": (np.minimum(open_, close) - spread).reshape(-1), "high": (np.maximum(open_, close) + spread).reshape(-1),
        "volume": rng.uniform(100.0, 1000.0, close.size), "upLimitPrice": 0.0, "downLimitPrice": 0.0, "amount": 0.0})


def securities(symbols):
    frame = pd.DataFrame({"symbol": symbols, "contractType": np.full(len(symbols), 2, dtype="int32"),
                          "contractSize": 1.0, "marginRatio": 0.1, "tradeUnit": 1.0, "takerRate": 0.0004,
                          "makerRate": 0.0002, "deliveryCommissionMode": np.full(len(symbols), 2, dtype="int32")})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    return cv.convert_table(frame, types)


def no_funding():
    frame = pd.DataFrame({"symbol": pd.Series([], dtype=object), "settlementTime": np.array([], "datetime64[ms]"),
                          "lastFundingRate": np.array([], dtype=float)})
    return cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})


def config(days, **changes):
    settings = {"startDate": FIRST_DAY, "endDate": FIRST_DAY + days, "strategyGroup": "cryptocurrency",
                "msgAsTable": True, "cash": {"spot": 1e9, "futures": 1e9, "option": 1e9}, "fundingRate": no_funding()}
    settings.update(changes)
    return settings


def ours(frame, symbols, days):
    table = cv.convert_table(pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]), BAR_TYPES)
    index = {s: i for i, s in enumerate(symbols)}
    window = np.full((len(symbols), SLOW), np.nan)
    filled = np.zeros(len(symbols), dtype=int)
    above = np.zeros(len(symbols), dtype=int)  # 0 unknown, 1 above, -1 below
    holding = np.zeros(len(symbols), dtype=bool)
    counts = {"entries": 0, "exits": 0}

    def on_bar(context, msg, indicators):
        names = msg["symbol"].to_numpy()
        closes = msg["close"].to_numpy()
        rows = np.fromiter((index[s] for s in names), int, len(names))
        window[rows, filled[rows] % SLOW] = closes
        filled[rows] += 1
        ready = rows[filled[rows] >= SLOW]
        if not len(ready):
            return
        slow = window[ready].mean(axis=1)
        last = (filled[ready] - 1)[:, None] - np.arange(FAST)[None, :]
        fast = window[ready[:, None], last % SLOW].mean(axis=1)
        now = np.where(fast > slow, 1, -1)
        crossed = (above[ready] != 0) & (above[ready] != now)
        above[ready] = now
        engine = stamp = None
        for k in np.flatnonzero(crossed):
            i = ready[k]
            up = now[k] == 1
            if up == holding[i]:
                continue
            if engine is None:
                engine, stamp = context["engine"], context["tradeTime"]
            close = float(window[i, (filled[i] - 1) % SLOW])
            price = close * (1 + SLIPPAGE) if up else close * (1 - SLIPPAGE)
            order = (symbols[i], "", stamp, np.int32(5), price, 0.0, 0.0, QTY, np.int32(1 if up else 3), 0.0,
                     np.int32(0), stamp)
            cv.plugin_backtest_submitOrder(engine, order, "x", np.int32(0), "futures")
            holding[i] = up
            counts["entries" if up else "exits"] += 1

    def nothing(context):
        pass

    def no_message(context, message):
        pass

    f = cv.FunctionDef
    engine = cv.plugin_backtest_createBacktestEngine("bench_crypto_bars", config(days, dataType=np.int32(3)),
                                                     securities(symbols), f(nothing), f(nothing), f(on_bar), None,
                                                     f(no_message), f(no_message), f(nothing), f(nothing))
    try:
        start = time.perf_counter()
        cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_crypto_bars")
    return {"bars_per_second": len(frame) / elapsed, **counts}


def backtrader(frame, symbols):
    import backtrader as bt

    cerebro = bt.Cerebro(stdstats=False)
    cerebro.broker.setcash(1e9)
    for symbol in symbols:
        rows = frame[frame["symbol"] == symbol]
        data = rows.set_index("tradeTime")[["open", "high", "low", "close", "volume"]].assign(openinterest=0.0)
        cerebro.adddata(bt.feeds.PandasData(dataname=data, timeframe=bt.TimeFrame.Minutes), name=symbol)
    counts = {"entries": 0, "exits": 0}

    class Cross(bt.Strategy):
        def __init__(self):
            self.cross = {d: bt.indicators.CrossOver(bt.indicators.SMA(d.close, period=FAST),
                                                     bt.indicators.SMA(d.close, period=SLOW)) for d in self.datas}
            self.holding = set()

        def next(self):
            for d, cross in self.cross.items():
                if cross[0] > 0 and d not in self.holding:
                    self.buy(data=d, size=QTY, exectype=bt.Order.Limit, price=d.close[0] * (1 + SLIPPAGE))
                    self.holding.add(d)
                    counts["entries"] += 1
                elif cross[0] < 0 and d in self.holding:
                    self.sell(data=d, size=QTY, exectype=bt.Order.Limit, price=d.close[0] * (1 - SLIPPAGE))
                    self.holding.discard(d)
                    counts["exits"] += 1

    cerebro.addstrategy(Cross)
    start = time.perf_counter()
    cerebro.run(preload=True, runonce=True)
    elapsed = time.perf_counter() - start
    return {"bars_per_second": len(frame) / elapsed, **counts}


def snapshots(symbols, seconds=86400, seed=11):
    rng = np.random.default_rng(seed)
    rows = seconds * len(symbols)
    mid = np.repeat(rng.uniform(10.0, 1000.0, (1, len(symbols))), seconds, axis=0).reshape(-1)
    steps = np.arange(1, LEVELS + 1) * 0.0001
    bids = mid[:, None] * (1 - steps[None, :])
    offers = mid[:, None] * (1 + steps[None, :])
    qty = rng.uniform(1.0, 10.0, (rows, LEVELS))
    times = FIRST_DAY.astype("datetime64[ms]") + np.arange(seconds) * np.timedelta64(1000, "ms")
    frame = pd.DataFrame({
        "contractType": np.full(rows, 2, dtype="int32"), "symbol": np.tile(symbols, seconds),
        "timestamp": np.repeat(times, len(symbols)), "tradingDay": np.repeat(times.astype("datetime64[D]"), len(symbols)),
        "lastPrice": mid, "upLimitPrice": 0.0, "downLimitPrice": 0.0, "totalBidQty": qty.sum(axis=1),
        "totalOfferQty": qty.sum(axis=1), "bidPrice": list(bids), "bidQty": list(qty), "offerPrice": list(offers),
        "offerQty": list(qty), "highPrice": mid, "lowPrice": mid})
    types = {"contractType": "INT", "symbol": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
             "bidPrice": "DOUBLE[]", "bidQty": "DOUBLE[]", "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]"}
    types.update({name: "DOUBLE" for name in frame.columns if name not in types})
    return cv.convert_table(frame, types), rows


def intake(symbols):
    table, rows = snapshots(symbols)
    on_snapshot = cv._global_exec("def (ctx, msg, ind) {}")
    init = cv._global_exec("def (ctx) {}")
    message = cv._global_exec("def (ctx, m) {}")
    engine = cv.plugin_backtest_createBacktestEngine(
        "bench_crypto_intake", config(1, dataType=np.int32(1), msgAsPiecesOnSnapshot=True), securities(symbols),
        init, init, None, on_snapshot, message, message, init, init)
    try:
        start = time.perf_counter()
        cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
    finally:
        cv.plugin_backtest_dropBacktestEngine("bench_crypto_intake")
    return rows / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--symbols", type=int, default=10)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--skip-intake", action="store_true")
    parser.add_argument("--reference", help="a directory holding the reference build of the module")
    parser.add_argument("--ours-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.ours_only:
        cv.pyobjs_init()
        cv.cv_init([])
        symbols = symbols_of(args.symbols)
        mine = ours(make_bars(symbols, args.days), symbols, args.days)
        print(f"{mine['bars_per_second']} {0 if args.skip_intake else intake(symbols)}")
        cv.cv_uninit()
        return
    ensure_backtrader()
    cv.pyobjs_init()
    cv.cv_init([])
    symbols = symbols_of(args.symbols)
    frame = make_bars(symbols, args.days)
    mine, peer = ours(frame, symbols, args.days), backtrader(frame, symbols)
    ratio = mine["bars_per_second"] / peer["bars_per_second"]
    print(f"bars: {len(frame):,} ({args.symbols} perpetuals x {args.days} days)")
    for name, side in (("ours", mine), ("backtrader", peer)):
        print(f"  {name:10s} {side['bars_per_second']:>12,.0f} bars/s  entries {side['entries']}  exits {side['exits']}")
    same = (mine["entries"], mine["exits"]) == (peer["entries"], peer["exits"])
    print(f"  ratio {ratio:.1f}x (target {BAR_TARGET:.0f}x): {'met' if ratio >= BAR_TARGET else 'NOT met'}; "
          f"entry and exit counts {'equal' if same else 'DIFFER'}")
    if not args.skip_intake:
        rate = intake(symbols)
        print(f"intake: {86400 * len(symbols):,} snapshot rows, {LEVELS} levels a side: {rate:,.0f} rows/s "
              f"(target {INTAKE_TARGET:,.0f}): {'met' if rate >= INTAKE_TARGET else 'NOT met'}")
    if args.reference:
        flags = ["--ours-only"] + (["--skip-intake"] if args.skip_intake else [])
        out = output_on_build(args.reference, __file__, "--symbols", args.symbols, "--days", args.days, *flags)
        ref_bars, ref_intake = (float(x) for x in out.split()[-2:])
        line = f"reference: {ref_bars:,.0f} bars/s; this/reference bars {mine['bars_per_second'] / ref_bars:.2f}"
        if not args.skip_intake:
            line += f"; intake {ref_intake:,.0f} rows/s, this/reference {rate / ref_intake:.2f}"
        print(line)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    cv.cv_uninit()


if __name__ == "__main__":
    main()
