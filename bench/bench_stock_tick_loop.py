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

A second case of ours alone, in the same run: many symbols trade in every period. 1 M random
rows of 100 symbols (half in each exchange) over two hours: limit orders 1 to 10 ticks off each
symbol's middle, and trades between a symbol's latest open buy and sell orders, with the same
settings but onSnapshot in the dictionary form (msgAsTable false), doing nothing.

The stream and hftbacktest's venv are shared with bench_tick_replay.py (build/bench-hft).

Usage: .venv/bin/python bench/bench_stock_tick_loop.py [--records 10000000] [--symbols 4] [--repeat 3]
       .venv/bin/python bench/bench_stock_tick_loop.py --many-only [--repeat 3]  (the second case alone)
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
MANY_ROWS = 1_000_000
MANY_SYMBOLS = 100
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


def many_symbol_frame(rows=MANY_ROWS, symbols=MANY_SYMBOLS, seed=20261212):
    """Random limit entrust rows and trade rows of many symbols, every trade between the symbol's
    latest open buy and sell orders; timestamps spread evenly over two hours, closed by an END row."""
    import pandas as pd
    import pyarrow as pa
    rng = np.random.default_rng(seed)
    names = symbol_names(symbols)
    codes = rng.integers(0, symbols, rows)
    is_trade = rng.random(rows) < 0.2
    is_buy = rng.random(rows) < 0.5
    offsets = rng.integers(1, 11, rows)
    lots = rng.integers(1, 11, rows) * 100
    columns = {k: np.zeros(rows, dtype=np.int64) for k in ("sourceType", "orderType", "qty", "buyNo", "sellNo",
                                                            "seqNum")}
    price_ticks = np.zeros(rows, dtype=np.int64)
    direction = np.where(is_buy, 1, 2)
    middles = [1000 + 50 * s for s in range(symbols)]
    next_no = [1] * symbols
    seq = [0] * symbols
    open_orders = [([], []) for _ in range(symbols)]  # per symbol: [order no, tick, open qty] of buys, sells
    for i in range(rows):
        s = int(codes[i])
        seq[s] += 1
        columns["seqNum"][i] = seq[s]
        buys, sells = open_orders[s]
        if is_trade[i] and buys and sells:
            buy, sell = buys[-1], sells[-1]
            qty = min(100, buy[2], sell[2])
            columns["sourceType"][i], columns["orderType"][i], columns["qty"][i] = 1, 0, qty
            columns["buyNo"][i], columns["sellNo"][i] = buy[0], sell[0]
            price_ticks[i] = sell[1] if is_buy[i] else buy[1]
            for side, order in ((buys, buy), (sells, sell)):
                order[2] -= qty
                if order[2] == 0:
                    side.pop()
            continue
        no = next_no[s]
        next_no[s] += 1
        tick = middles[s] - offsets[i] if is_buy[i] else middles[s] + offsets[i]
        columns["sourceType"][i], columns["orderType"][i], columns["qty"][i] = 0, 2, lots[i]
        columns["buyNo" if is_buy[i] else "sellNo"][i] = no
        price_ticks[i] = tick
        (buys if is_buy[i] else sells).append([no, tick, int(lots[i])])
        direction[i] = 1 if is_buy[i] else 2
    direction[is_trade] = np.where(is_buy[is_trade], 1, 2)
    shanghai = np.array([n.endswith("XSHG") for n in names])[codes]
    start = np.datetime64("2024-01-02T09:30:00.000", "ms")
    stamps = start + (np.arange(rows, dtype=np.int64) * 2 * 3600 * 1000 // rows + 1).astype("timedelta64[ms]")

    def closed(column, last, dtype=None):
        column = np.asarray(column, dtype=dtype)
        return np.append(column, np.asarray(last, dtype=column.dtype))

    frame = pd.DataFrame({
        "symbol": pd.arrays.ArrowExtensionArray(pa.DictionaryArray.from_arrays(
            pa.array(closed(codes, symbols, np.int32)), pa.array(names + ["END"]))),
        "symbolSource": closed(np.where(shanghai, 0, 1), 0, np.int32),
        "timestamp": closed(stamps, stamps[-1] + np.timedelta64(FREQUENCY_MS, "ms")),
        "sourceType": closed(columns["sourceType"], 0, np.int32),
        "orderType": closed(columns["orderType"], 2, np.int32),
        "price": closed(price_ticks * 0.01, 0.0), "qty": closed(columns["qty"], 0),
        "buyNo": closed(columns["buyNo"], 0), "sellNo": closed(columns["sellNo"], 0),
        "direction": closed(direction, 1, np.int32), "channelNo": np.ones(rows + 1, dtype=np.int32),
        "seqNum": closed(columns["seqNum"], 0)})
    return frame, names, [m * 0.01 for m in middles]


def config_of(names, closes_by_symbol):
    import pandas as pd
    import _corvanecpp as cv
    closes = cv.convert_table(pd.DataFrame({"symbol": names, "tradeDate": np.array([DAY] * len(names)),
                                            "prevClose": closes_by_symbol}),
                              {"symbol": "STRING", "tradeDate": "DATE", "prevClose": "DOUBLE"})
    return {"startDate": DAY, "endDate": DAY, "dataType": np.int32(5), "frequency": np.int32(FREQUENCY_MS),
            "strategyGroup": "stock", "cash": 1e8, "commission": 0.0, "tax": 0.0, "prevClosePrice": closes}


def timed_run(name, config, table, on_snapshot):
    """Seconds of one appendQuotationMsg of the whole table into a new engine with no onTick."""
    import _corvanecpp as cv
    f = cv.FunctionDef

    def day(context):
        pass

    def event(context, message):
        pass

    engine = cv.plugin_backtest_createBacktestEngine(
        name, config, None, f(day), f(day), None, f(on_snapshot), f(event), f(event), f(day), f(day))
    start = time.perf_counter()
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    elapsed = time.perf_counter() - start
    cv.plugin_backtest_dropBacktestEngine(name)
    return elapsed


def many_symbol_side(repeat):
    """The many-symbol case: best and first seconds of the run, its rows and onSnapshot calls."""
    import _corvanecpp as cv
    frame, names, closes = many_symbol_frame()
    table = cv.convert_table(frame, TICK_TYPES)
    config = config_of(names, closes)
    calls = [0]

    def on_snapshot(context, msg, indicators=None):
        calls[0] += 1

    times = []
    for r in range(repeat):
        calls[0] = 0
        times.append(timed_run(f"many{r}", config, table, on_snapshot))
    return {"many_records": len(frame) - 1, "many_run_s": min(times), "many_first_s": times[0],
            "many_snapshots": calls[0]}


def print_many_symbol_case(result):
    rate = result["many_records"] / result["many_run_s"] / 1e6
    print(f"many symbols: {result['many_records']:,} random limit and trade rows of {MANY_SYMBOLS} symbols, "
          f"dictionary-form onSnapshot ({result['many_snapshots']:,} calls)")
    print(f"{'ours: appendQuotationMsg (engine table)':<44} {result['many_run_s']:7.3f} s  {rate:6.2f} M rows/s "
          f"(first run {result['many_first_s']:.3f} s)")


def our_side(path, symbols, repeat):
    import _corvanecpp as cv
    from timing import best
    cv.pyobjs_init()
    cv.cv_init([])
    data = np.load(path)
    names = symbol_names(symbols)
    frame = quotation_frame(data, names)
    # Each symbol's middle price (tick_stream's books) is its previous close.
    config = config_of(names, [(1000 + 500 * s) * 0.01 for s in range(symbols)])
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

    runs = []

    def run(callback=on_snapshot):
        runs.append(callback)
        snapshots[0] = 0
        return timed_run(f"ticks{len(runs)}", config, table, callback)

    run_times = [run() for _ in range(repeat)]
    result = {"records": len(frame) - 1, "convert_s": convert_s, "run_s": min(run_times), "first_s": run_times[0],
              "snapshots": snapshots[0]}
    # The books after the run, from the last snapshot of each symbol (untimed).
    run(keep_last)
    result["bests"] = [last.get(n, [-1, -1]) for n in names]
    result.update(many_symbol_side(repeat))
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


def many_only(repeat):
    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])
    print_many_symbol_case(many_symbol_side(repeat))
    cv.cv_uninit()


def main():
    if "--many-only" in sys.argv:
        repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 3
        many_only(repeat)
        return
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
    print_many_symbol_case(ours)
    if ours["bests"] != expected:
        sys.exit("the books at the last snapshot differ from the model's")


if __name__ == "__main__":
    main()
