#!/usr/bin/env python3
"""Replays one synthetic tick-by-tick stream (orders, cancellations, trades of a few symbols; 10 M
records by default) through our Shenzhen tick engine from Python, with no user orders, and the same
market through hftbacktest's market-by-order (L3) book, in one run. Target: at least 5 M records per
second, and faster than hftbacktest.

Our side: one `insert_market` call with the whole tick table, already converted to an engine table
(the conversion from NumPy is timed apart), best of at least five replays. The peer's side: hftbacktest's HashMapMarketDepthBacktest
with the L3 FIFO queue model, one asset per symbol, its event arrays already in memory, and a
strategy compiled with numba that only steps through the feed: once event by event
(`wait_next_feed`), once in one-second steps (`elapse`). Building the backtest (it copies the events)
is timed apart. hftbacktest carries a trade as a fill plus a modify or cancel of the resting order,
so it reads more events than we read records; both rates are given per record of our stream.

The stream is made once (bench/tick_stream.py) and kept under build/bench-hft. hftbacktest is not
the project's dependency: the first run installs it, pinned, into the venv build/bench-hft, where
its side runs as a child process of this script. Both sides' books are checked against the model's
best prices after the replay.

Usage: .venv/bin/python bench/bench_tick_replay.py [--records 10000000] [--symbols 4] [--repeat 3]
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEER = os.path.join(ROOT, "build", "bench-hft")
PEER_PYTHON = os.path.join(PEER, "bin", "python")
HFTBACKTEST = "hftbacktest==2.4.4"
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def ensure_peer():
    """Creates the peer's venv and installs hftbacktest into it on first use."""
    if not os.path.exists(PEER_PYTHON):
        subprocess.check_call([sys.executable, "-m", "venv", PEER])
    if subprocess.call([PEER_PYTHON, "-c", "import hftbacktest"], stderr=subprocess.DEVNULL) != 0:
        subprocess.check_call([PEER_PYTHON, "-m", "pip", "install", "-q", HFTBACKTEST])


def stream_file(records, symbols):
    """The stream's file, made on first use."""
    path = os.path.join(PEER, f"tick-stream-{records}-{symbols}.npz")
    if not os.path.exists(path):
        import tick_stream
        print(f"making the stream ({records:,} records, {symbols} symbols) ...", flush=True)
        ticks, events, bests = tick_stream.make_stream(records, symbols)
        arrays = {f"tick_{k}": v for k, v in ticks.items()}
        for s, ev in enumerate(events):
            arrays.update({f"mbo{s}_{k}": v for k, v in ev.items()})
        arrays["bests"] = np.array([[b if b is not None else -1 for b in pair] for pair in bests], dtype=np.int64)
        os.makedirs(PEER, exist_ok=True)
        np.savez(path, **arrays)
    return path


# ---- our side (the project's venv) ----

TICK_TYPES = {"symbol": "SYMBOL", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
              "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT",
              "seqNum": "LONG"}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
SNAPSHOT_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "avgBidPrice": "DOUBLE", "avgOfferPrice": "DOUBLE",
                  "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]",
                  "offerPrice": "DOUBLE[]", "offerQty": "LONG[]", "lastPrice": "DOUBLE", "highPrice": "DOUBLE",
                  "lowPrice": "DOUBLE"}


def symbol_names(symbols):
    return [f"{s + 1:06d}" for s in range(symbols)]


def our_side(path, symbols, repeat):
    import pandas as pd
    import _corvanecpp as cv
    from timing import best
    cv.pyobjs_init()
    cv.cv_init([])
    data = np.load(path)
    names = symbol_names(symbols)
    frame = {k: data[f"tick_{k}"] for k in TICK_TYPES}
    # A dictionary-encoded column becomes a SYMBOL column, each name held once.
    import pyarrow as pa
    frame["symbol"] = pd.arrays.ArrowExtensionArray(
        pa.DictionaryArray.from_arrays(pa.array(frame["symbol"].astype(np.int32)), pa.array(names)))
    frame["timestamp"] = frame["timestamp"].astype("datetime64[ms]")
    for k in ("sourceType", "orderType", "direction"):
        frame[k] = frame[k].astype(np.int32)
    frame = pd.DataFrame(frame)
    records = len(frame)

    def empty(types):
        return cv.convert_table({k: [] for k in types}, types)

    def engine(name, config=None, snapshots=None):
        config = {"dataType": 0.0, **(config or {})}
        args = [name, "XSHE", config, empty(TICK_TYPES), {k: k for k in TICK_TYPES}, empty(ORDER_TYPES),
                {k: k for k in ORDER_TYPES}, empty(DETAIL_TYPES)]
        if snapshots is not None:
            args += [None, snapshots]
        return cv.createMatchingEngineSimulator(*args)

    table = None

    def convert():
        nonlocal table
        table = cv.convert_table(frame, TICK_TYPES)

    convert_s = best(convert, repeat)
    replays = []

    def replay():
        e = engine(f"replay{len(replays)}")
        replays.append(e)
        start = time.perf_counter()
        e.insert_market(table)
        elapsed = time.perf_counter() - start
        e.drop()
        return elapsed

    # A replay of ours is short: the best of a few more runs steadies the figure on a busy machine.
    replay_s = min(replay() for _ in range(max(repeat, 5)))

    # The book after the replay, read from an engine that keeps book snapshots (untimed).
    snapshots = empty(SNAPSHOT_TYPES)
    check = engine("check", {"outputOrderBook": 1.0, "outputInterval": 1e15}, snapshots)
    check.insert_market(table)
    book = check.get_snapshot().to_pandas()
    check.drop()
    bests = {row.symbol: (round(row.bidPrice[0] * 100) if len(row.bidPrice) else -1,
                          round(row.offerPrice[0] * 100) if len(row.offerPrice) else -1)
             for row in book.itertuples()}
    cv.cv_uninit()
    return {"records": records, "convert_s": convert_s, "replay_s": replay_s,
            "bests": [bests.get(n, (-1, -1)) for n in names]}


# ---- hftbacktest's side (its own venv, a child process) ----

def peer_feeds(data, symbols):
    """The stream's market-by-order events of each symbol as hftbacktest's event arrays."""
    from hftbacktest import event_dtype
    arrays = []
    for s in range(symbols):
        ev = np.zeros(len(data[f"mbo{s}_ev"]), dtype=event_dtype)
        ev["ev"] = data[f"mbo{s}_ev"]
        ev["exch_ts"] = data[f"mbo{s}_ts"]
        ev["local_ts"] = data[f"mbo{s}_ts"]
        ev["px"] = data[f"mbo{s}_px"]
        ev["qty"] = data[f"mbo{s}_qty"]
        ev["order_id"] = data[f"mbo{s}_order_id"]
        arrays.append(ev)
    return arrays


def peer_backtest(feeds):
    """One asset per symbol: L3 FIFO queue model, no partial fills, zero latency."""
    from hftbacktest import BacktestAsset, HashMapMarketDepthBacktest
    assets = [BacktestAsset().data(a).linear_asset(1.0).constant_order_latency(0, 0).l3_fifo_queue_model()
              .no_partial_fill_exchange().tick_size(0.01).lot_size(100.0) for a in feeds]
    return HashMapMarketDepthBacktest(assets)


def peer_side(path, symbols, repeat):
    from numba import njit

    @njit
    def each_event(hbt):
        steps = 0
        while hbt.wait_next_feed(False, 1 << 62) == 2:
            steps += 1
        return steps

    @njit
    def each_second(hbt):
        steps = 0
        while hbt.elapse(1_000_000_000) == 0:
            steps += 1
        return steps

    @njit
    def bests(hbt, asset):
        depth = hbt.depth(asset)
        return depth.best_bid_tick, depth.best_ask_tick

    arrays = peer_feeds(np.load(path), symbols)
    result = {"events": int(sum(len(a) for a in arrays))}
    for name, strategy in (("each_event", each_event), ("each_second", each_second)):
        strategy(peer_backtest([a[:1000] for a in arrays]))  # compiles the strategy
        times = []
        for _ in range(repeat):
            start = time.perf_counter()
            hbt = peer_backtest(arrays)
            built = time.perf_counter()
            strategy(hbt)
            done = time.perf_counter()
            times.append((done - built, built - start))
            if name == "each_event":
                result["bests"] = [tuple(int(x) for x in bests(hbt, s)) for s in range(symbols)]
            hbt.close()
        result[name + "_s"], result["build_s"] = min(times)
    return result


def run_both_sides(script, ours_fn, peer_fn):
    """Parses the command line; in a child process runs one side and prints its JSON result, else
    makes the stream and runs our side, then the peer's, each in a child. Returns (args, stream
    path, our result, the peer's result), or None in a child."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", type=int, default=10_000_000)
    parser.add_argument("--symbols", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--side", choices=["ours", "peer"], help=argparse.SUPPRESS)
    parser.add_argument("--stream", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.side:
        side = ours_fn if args.side == "ours" else peer_fn
        print(json.dumps(side(args.stream, args.symbols, args.repeat)))
        return None

    ensure_peer()
    path = stream_file(args.records, args.symbols)

    def run(python, side):
        out = subprocess.run([python, os.path.abspath(script), "--side", side, "--stream", path,
                              "--symbols", str(args.symbols), "--repeat", str(args.repeat)],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        return json.loads(out.strip().splitlines()[-1])

    return args, path, run(sys.executable, "ours"), run(PEER_PYTHON, "peer")


def main():
    sides = run_both_sides(__file__, our_side, peer_side)
    if sides is None:
        return
    args, path, ours, peer = sides
    expected = [tuple(int(x) for x in pair) for pair in np.load(path)["bests"]]
    version = subprocess.run([PEER_PYTHON, "-c", "import hftbacktest, numba, numpy; print(hftbacktest.__version__, "
                              "numba.__version__, numpy.__version__)"], capture_output=True, text=True).stdout.split()
    records = ours["records"]
    print(f"stream: {records:,} tick records of {args.symbols} symbols "
          f"({peer['events']:,} market-by-order events for hftbacktest)")
    print(f"hftbacktest {version[0]} (numba {version[1]}, numpy {version[2]}): HashMapMarketDepthBacktest, "
          f"L3 FIFO queue model, no-partial-fill exchange, zero latency, one asset per symbol")
    rate = lambda seconds: records / seconds / 1e6
    print(f"{'ours: insert_market (engine table)':<44} {ours['replay_s']:7.3f} s  "
          f"{rate(ours['replay_s']):6.2f} M records/s")
    print(f"{'ours: NumPy/pandas -> engine table':<44} {ours['convert_s']:7.3f} s")
    print(f"{'hftbacktest: wait_next_feed per event':<44} {peer['each_event_s']:7.3f} s  "
          f"{rate(peer['each_event_s']):6.2f} M records/s")
    print(f"{'hftbacktest: elapse(1 s) steps':<44} {peer['each_second_s']:7.3f} s  "
          f"{rate(peer['each_second_s']):6.2f} M records/s")
    print(f"{'hftbacktest: building the backtest':<44} {peer['build_s']:7.3f} s")
    fastest_peer = min(peer["each_event_s"], peer["each_second_s"])
    ok_rate = rate(ours["replay_s"]) >= 5.0
    ok_peer = ours["replay_s"] < fastest_peer
    print(f"target >= 5 M records/s: {'ok' if ok_rate else 'SLOW'}; "
          f"against hftbacktest's faster strategy: {fastest_peer / ours['replay_s']:.2f}x "
          f"{'ok' if ok_peer else 'SLOW'}")
    ours_bests = [tuple(b) for b in ours["bests"]]
    peer_bests = [tuple(b) for b in peer["bests"]]
    print(f"books after the replay (best bid, best offer in ticks): model {expected}, ours {ours_bests}, "
          f"hftbacktest {peer_bests}")
    if ours_bests != expected or peer_bests != expected:
        sys.exit("the books after the replay differ from the model's")


if __name__ == "__main__":
    main()
