#!/usr/bin/env python3
"""Runs the tick replay benchmark's synthetic feed (bench/tick_stream.py; 10 M rows by default)
through the stock backtest as tick-by-tick quotations of both exchanges, and hftbacktest over the
same market, in one run. Target: at least 2 M rows per second.

Our side: the stream's symbols split between Shanghai and Shenzhen (a Shanghai cancellation is an
entrust row of order type 10, as that exchange reports it), one engine with dataType 5, frequency
3000 ms, no onTick and an empty onSnapshot in Python; the whole table goes in with one
appendQuotationMsg call, closed by an END row. The conversion from pandas is timed apart. The
peer's side: hftbacktest's HashMapMarketDepthBacktest (as in bench_tick_replay.py) stepped in 3 s
elapses by a numba strategy that reads every symbol's best bid and offer, with their quantities, at
each step. Both rates are given per row of our feed. Our books at the last snapshot are checked
against the model's best prices.

The stream and hftbacktest's venv are shared with bench_tick_replay.py (build/bench-hft).

Usage: .venv/bin/python bench/bench_stock_tick_loop.py [--records 10000000] [--symbols 4] [--repeat 3]
"""
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_tick_replay import PEER_PYTHON, peer_backtest, peer_feeds, run_both_sides  # noqa: E402

TARGET = 2.0  # M rows/s
FREQUENCY_MS = 3000
DAY = np.datetime64("2024-01-02", "D")
TICK_TYPES = {"symbol": "SYMBOL", "symbolSource": "INT", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "channelNo": "INT", "seqNum": "LONG"}


def symbol_names(symbols):
    """The first half of the symbols trade in Shanghai, the rest in Shenzhen."""
    shanghai = (symbols + 1) // 2
    return [f"{600001 + s:06d}.XSHG" if s < shanghai else f"{s + 1:06d}.XSHE" for s in range(symbols)]


# ---- our side (the project's venv) ----

def quotation_frame(data, names):
    """The stream's tick rows as the quotation table of dataType 5, closed by an END row one period
    after the last."""
    import pandas as pd
    import pyarrow as pa

    def closed(column, last):
        return np.append(column, np.asarray(last, dtype=column.dtype))

    codes = data["tick_symbol"].astype(np.int32)
    shanghai = np.array([n.endswith("XSHG") for n in names])[codes]
    source_type = data["tick_sourceType"].astype(np.int32)
    order_type = data["tick_orderType"].astype(np.int32)
    cancel = (source_type == 1) & (order_type == 1) & shanghai
    source_type[cancel] = 0
    order_type[cancel] = 10
    stamps = data["tick_timestamp"].astype("datetime64[ms]")
    return pd.DataFrame({
        "symbol": pd.arrays.ArrowExtensionArray(pa.DictionaryArray.from_arrays(
            pa.array(closed(codes, len(names))), pa.array(names + ["END"]))),
        "symbolSource": closed(np.where(shanghai, 0, 1).astype(np.int32), 0),
        "timestamp": closed(stamps, stamps[-1] + np.timedelta64(FREQUENCY_MS, "ms")),
        "sourceType": closed(source_type, 0), "orderType": closed(order_type, 2),
        "price": closed(data["tick_price"], 0.0), "qty": closed(data["tick_qty"], 0),
        "buyNo": closed(data["tick_buyNo"], 0), "sellNo": closed(data["tick_sellNo"], 0),
        "direction": closed(data["tick_direction"].astype(np.int32), 1),
        "channelNo": np.ones(len(codes) + 1, dtype=np.int32), "seqNum": closed(data["tick_seqNum"], 0)})


def our_side(path, symbols, repeat):
    import pandas as pd
    import _corvanecpp as cv
    from timing import best
    cv.pyobjs_init()
    cv.cv_init([])
    data = np.load(path)
    names = symbol_names(symbols)
    frame = quotation_frame(data, names)
    # Each symbol's middle price (tick_stream's books) is its previous close.
    middles = [(1000 + 500 * s) * 0.01 for s in range(symbols)]
    closes = cv.convert_table(pd.DataFrame({"symbol": names, "tradeDate": np.array([DAY] * symbols),
                                            "prevClose": middles}),
                              {"symbol": "STRING", "tradeDate": "DATE", "prevClose": "DOUBLE"})
    config = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(5), "frequency": np.int32(FREQUENCY_MS),
              "strategyGroup": "stock", "cash": 1e8, "commission": 0.0, "tax": 0.0, "prevClosePrice": closes}
    table = None

    def convert():
        nonlocal table
        table = cv.convert_table(frame, TICK_TYPES)

    convert_s = best(convert, repeat)
    snapshots = [0]
    last = {}

    def on_snapshot(context, msg, indicators=None):
        snapshots[0] += 1

    def keep_last(context, msg, indicators=None):
        for symbol, quote in msg.to_dict().items():
            quote = quote.to_dict()
            last[symbol] = [round(quote[side][0].to_python() * 100) if len(quote[side]) else -1
                            for side in ("bidPrice", "offerPrice")]

    f = cv.FunctionDef

    def day(context):
        pass

    def event(context, message):
        pass

    runs = []

    def run(callback=on_snapshot):
        name = f"ticks{len(runs)}"
        runs.append(name)
        snapshots[0] = 0
        engine = cv.plugin_backtest_createBacktestEngine(
            name, config, None, f(day), f(day), None, f(callback), f(event), f(event), f(day), f(day))
        start = time.perf_counter()
        cv.plugin_backtest_appendQuotationMsg(engine, table)
        elapsed = time.perf_counter() - start
        cv.plugin_backtest_dropBacktestEngine(name)
        return elapsed

    run_times = [run() for _ in range(repeat)]
    result = {"records": len(frame) - 1, "convert_s": convert_s, "run_s": min(run_times), "first_s": run_times[0],
              "snapshots": snapshots[0]}
    # The books after the run, from the last snapshot of each symbol (untimed).
    run(keep_last)
    result["bests"] = [last.get(n, [-1, -1]) for n in names]
    cv.cv_uninit()
    return result


# ---- hftbacktest's side (its own venv, a child process) ----

def peer_side(path, symbols, repeat):
    from numba import njit

    @njit
    def each_period(hbt, assets, step_ns):
        steps = 0
        seen = 0.0
        while hbt.elapse(step_ns) == 0:
            steps += 1
            for a in range(assets):
                depth = hbt.depth(a)
                bid, ask = depth.best_bid_tick, depth.best_ask_tick
                seen += bid + ask + depth.bid_qty_at_tick(bid) + depth.ask_qty_at_tick(ask)
        return steps, seen

    arrays = peer_feeds(np.load(path), symbols)
    step_ns = FREQUENCY_MS * 1_000_000
    each_period(peer_backtest([a[:1000] for a in arrays]), symbols, step_ns)  # compiles the strategy
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        hbt = peer_backtest(arrays)
        built = time.perf_counter()
        steps, _ = each_period(hbt, symbols, step_ns)
        done = time.perf_counter()
        hbt.close()
        times.append((done - built, built - start))
    run_s, build_s = min(times)
    return {"events": int(sum(len(a) for a in arrays)), "run_s": run_s, "build_s": build_s, "steps": int(steps)}


def main():
    sides = run_both_sides(__file__, our_side, peer_side)
    if sides is None:
        return
    args, path, ours, peer = sides
    version = subprocess.run([PEER_PYTHON, "-c", "import hftbacktest; print(hftbacktest.__version__)"],
                             capture_output=True, text=True).stdout.strip()
    records = ours["records"]
    print(f"feed: {records:,} tick rows of {args.symbols} symbols ({', '.join(symbol_names(args.symbols))}); "
          f"{peer['events']:,} market-by-order events for hftbacktest")
    print(f"ours: dataType 5, frequency {FREQUENCY_MS} ms, no onTick, empty onSnapshot "
          f"({ours['snapshots']:,} calls); hftbacktest {version}: HashMapMarketDepthBacktest, "
          f"elapse({FREQUENCY_MS} ms) x {peer['steps']:,}, every symbol's depth read per step")
    rate = lambda seconds: records / seconds / 1e6
    print(f"{'ours: appendQuotationMsg (engine table)':<44} {ours['run_s']:7.3f} s  "
          f"{rate(ours['run_s']):6.2f} M rows/s")
    print(f"{'ours: pandas -> engine table':<44} {ours['convert_s']:7.3f} s")
    print(f"{'hftbacktest: elapse steps':<44} {peer['run_s']:7.3f} s  {rate(peer['run_s']):6.2f} M rows/s")
    print(f"{'hftbacktest: building the backtest':<44} {peer['build_s']:7.3f} s")
    print(f"{'ours: the first run':<44} {ours['first_s']:7.3f} s  {rate(ours['first_s']):6.2f} M rows/s")
    ok = rate(ours["run_s"]) >= TARGET
    print(f"target >= {TARGET:g} M rows/s: {'ok' if ok else 'SLOW'}; ours / hftbacktest: "
          f"{peer['run_s'] / ours['run_s']:.2f}x")
    expected = [[int(x) for x in pair] for pair in np.load(path)["bests"]]
    print(f"books at the last snapshot (best bid, best offer in ticks): model {expected}, ours {ours['bests']}")
    if ours["bests"] != expected:
        sys.exit("the books at the last snapshot differ from the model's")


if __name__ == "__main__":
    main()
