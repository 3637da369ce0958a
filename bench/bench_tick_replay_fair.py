#!/usr/bin/env python3
"""Tick replay on books of a realistic size, side by side with hftbacktest, in one run.

The stream (bench/replay_stream.py, seeded): Shenzhen tick records of 4 and 1,000 symbols whose
books settle around 2,000 resting orders each (cancellations grow more likely as a book grows;
passive orders follow the drifting middle), 1 M and 10 M records by default.

Ours: one `insert_market` call of the whole tick table (an engine table; the conversion from
pandas is timed apart) into a new Shenzhen tick engine with no user orders. Beside it, the same
stream through the stock backtest loop (dataType 5, frequency 3 s, no onTick, empty onSnapshot).

hftbacktest (its own venv under build/bench-hft, installed on first use): the same market as
market-by-order events, one single-asset backtest per symbol, as a user replaying independent
symbols would run it: ROIVector depth, L3 FIFO queue model, no-partial-fill exchange, zero latency,
exchange and local events, stepped to the end with one elapse (no strategy work, as ours). For
reference, its bare local L3 book: the same events as local events only, so that no exchange side
runs. Building the backtests (they copy the events) is timed apart.

Each side runs in its own child process that prepares once and then replays on command, so that
the rounds interleave; the figures are medians, of the wall clock and (apart, as a loaded machine
stretches the wall clock) of the replaying thread's CPU time. Memory is the growth of the C heap in use over a
replay, the engine (or the largest single-symbol backtest) still alive with its books. After the replay both sides' best bid and offer (price and quantity)
are compared per symbol with each other and with the model; the benchmark fails if any differ.

Targets: per record at 10 M within 1.2x of 1 M; 1,000 symbols within 1.5x of 4 per record; memory
bounded by the books (not growing with records); at least 2x faster than the per-symbol backtests,
within 1.5x of the bare local book.

With --reference DIR, a directory holding another build of the module and its library (copied from
a checkout's .venv), that build replays in the same rounds beside ours, for before/after figures.

Usage: .venv/bin/python bench/bench_tick_replay_fair.py [--records 1000000,10000000] [--symbols 4,1000]
       [--repeat 3] [--no-loop] [--reference DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_tick_replay import PEER, PEER_PYTHON, TICK_TYPES, ensure_peer  # noqa: E402

FREQUENCY_MS = 3000


def stream_file(records, symbols):
    """The stream's file under build/bench-hft, made on first use."""
    path = os.path.join(PEER, f"replay-stream-{records}-{symbols}.npz")
    if not os.path.exists(path):
        import replay_stream
        print(f"making the stream ({records:,} records, {symbols:,} symbols) ...", flush=True)
        ticks, events, bests, resting = replay_stream.make_stream(records, symbols)
        arrays = {f"tick_{k}": v for k, v in ticks.items()}
        arrays.update({f"mbo_{k}": v for k, v in events.items()})
        os.makedirs(PEER, exist_ok=True)
        np.savez(path + ".tmp.npz", bests=bests, resting=resting, **arrays)
        os.replace(path + ".tmp.npz", path)
    return path


def resident():
    """Bytes of the C heap in use now (glibc's mallinfo2: small blocks and mapped ones), so that
    memory freed earlier in the process and used again does not hide what a replay holds."""
    import ctypes

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in ("arena", "ordblks", "smblks", "hblks", "hblkhd",
                                                          "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]

    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def serve(commands):
    """The child's loop: one JSON answer per command line."""
    print("ready", flush=True)
    for line in sys.stdin:
        name = line.strip()
        if name == "quit":
            break
        print(json.dumps(commands[name]()), flush=True)


# ---- our side (the project's venv) ----

def symbol_names(symbols):
    return [f"{s + 1:06d}" for s in range(symbols)]


def our_side(path, symbols):
    import pandas as pd
    import pyarrow as pa
    import _corvanecpp as cv
    import bench_stock_tick_loop as loop
    cv.pyobjs_init()
    cv.cv_init([])
    data = dict(np.load(path))
    names = symbol_names(symbols)
    frame = {k: data[f"tick_{k}"] for k in TICK_TYPES}
    frame["symbol"] = pd.arrays.ArrowExtensionArray(
        pa.DictionaryArray.from_arrays(pa.array(frame["symbol"]), pa.array(names)))
    frame["timestamp"] = frame["timestamp"].astype("datetime64[ms]")
    frame = pd.DataFrame(frame)
    start = time.perf_counter()
    table = cv.convert_table(frame, TICK_TYPES)
    convert_s = time.perf_counter() - start
    del frame

    def empty(types):
        return cv.convert_table({k: [] for k in types}, types)

    from bench_tick_replay import DETAIL_TYPES, ORDER_TYPES, SNAPSHOT_TYPES
    runs = [0]

    def engine(config=None, snapshots=None):
        runs[0] += 1
        args = [f"replay{runs[0]}", "XSHE", {"dataType": 0.0, **(config or {})}, empty(TICK_TYPES),
                {k: k for k in TICK_TYPES}, empty(ORDER_TYPES), {k: k for k in ORDER_TYPES}, empty(DETAIL_TYPES)]
        if snapshots is not None:
            args += [None, snapshots]
        return cv.createMatchingEngineSimulator(*args)

    def replay():
        e = engine()
        before = resident()
        start, start_cpu = time.perf_counter(), time.thread_time()
        e.insert_market(table)
        elapsed, cpu = time.perf_counter() - start, time.thread_time() - start_cpu
        grown = resident() - before
        e.drop()
        return {"s": elapsed, "cpu": cpu, "mem": grown}

    def check():
        e = engine({"outputOrderBook": 1.0, "outputInterval": 1e15}, empty(SNAPSHOT_TYPES))
        e.insert_market(table)
        book = e.get_snapshot().to_pandas()
        e.drop()
        found = {}
        for row in book.itertuples():
            bid = (round(row.bidPrice[0] * 100), int(row.bidQty[0])) if len(row.bidPrice) and row.bidPrice[0] > 0 \
                else (-1, 0)
            ask = (round(row.offerPrice[0] * 100), int(row.offerQty[0])) if len(row.offerPrice) and \
                row.offerPrice[0] > 0 else (-1, 0)
            found[row.symbol] = [*bid, *ask]
        return {"bests": [found.get(n, [-1, 0, -1, 0]) for n in names]}

    # The stock backtest loop over the same stream, as quotations of dataType 5.
    quote_names = loop.symbol_names(symbols)
    quotes = None

    def backtest_loop():
        nonlocal quotes
        if quotes is None:
            quotes = cv.convert_table(loop.quotation_frame(data, quote_names), loop.TICK_TYPES)
        config = loop.config_of(quote_names, [(10000 + 100 * (s % 50)) * 0.01 for s in range(symbols)])
        runs[0] += 1
        start_cpu = time.thread_time()
        elapsed = loop.timed_run(f"loop{runs[0]}", config, quotes, lambda context, msg, indicators=None: None)
        # The engine's making and dropping around the timed call are small beside it.
        return {"s": elapsed, "cpu": time.thread_time() - start_cpu, "mem": 0}

    serve({"replay": replay, "check": check, "loop": backtest_loop,
           "info": lambda: {"records": len(table), "convert_s": convert_s}})
    cv.cv_uninit()


# ---- hftbacktest's side (its own venv) ----

def peer_side(path, symbols):
    from hftbacktest import BacktestAsset, ROIVectorMarketDepthBacktest, event_dtype
    from numba import njit

    @njit
    def to_end(hbt):
        hbt.elapse(1 << 62)

    @njit
    def best_levels(hbt):
        depth = hbt.depth(0)
        bid, ask = depth.best_bid_tick, depth.best_ask_tick
        return bid, depth.bid_qty_at_tick(bid), ask, depth.ask_qty_at_tick(ask)

    data = np.load(path)
    offsets = data["mbo_offsets"]
    columns = {k: data[f"mbo_{k}"] for k in ("ev", "ts", "px", "qty", "order_id")}
    feeds = []
    for s in range(symbols):
        part = slice(offsets[s], offsets[s + 1])
        ev = np.zeros(offsets[s + 1] - offsets[s], dtype=event_dtype)
        ev["ev"] = columns["ev"][part]
        ev["exch_ts"] = ev["local_ts"] = columns["ts"][part]
        ev["px"] = columns["px"][part]
        ev["qty"] = columns["qty"][part]
        ev["order_id"] = columns["order_id"][part]
        feeds.append(ev)
    exch = np.uint64(1 << 31)
    local_feeds = []
    for ev in feeds:
        local = ev.copy()
        local["ev"] &= ~exch
        local_feeds.append(local)

    def backtest(feed):
        px = feed["px"]
        lb, ub = (px.min() - 1.0, px.max() + 1.0) if len(px) else (0.0, 1.0)
        asset = (BacktestAsset().data(feed).linear_asset(1.0).constant_order_latency(0, 0).l3_fifo_queue_model()
                 .no_partial_fill_exchange().tick_size(0.01).lot_size(100.0).roi_lb(lb).roi_ub(ub))
        return ROIVectorMarketDepthBacktest([asset])

    def run(chosen):
        run_s = build_s = cpu = 0.0
        bests = []
        grown = 0
        for feed in chosen:
            before = resident()
            start = time.perf_counter()
            hbt = backtest(feed)
            built, built_cpu = time.perf_counter(), time.thread_time()
            to_end(hbt)
            run_s += time.perf_counter() - built
            cpu += time.thread_time() - built_cpu
            build_s += built - start
            grown = max(grown, resident() - before)
            bid, bid_qty, ask, ask_qty = best_levels(hbt)
            bests.append([int(bid) if len(feed) else -1, int(round(bid_qty)), int(ask) if len(feed) else -1,
                          int(round(ask_qty))])
            hbt.close()
        return {"s": run_s, "cpu": cpu, "build_s": build_s, "mem": grown, "bests": bests}

    # Compiles the strategy once.
    warm = backtest(feeds[0][:100])
    to_end(warm)
    best_levels(warm)
    warm.close()
    import hftbacktest
    serve({"per_symbol": lambda: run(feeds), "bare": lambda: run(local_feeds),
           "info": lambda: {"events": int(sum(len(f) for f in feeds)), "version": hftbacktest.__version__}})


# ---- the driver ----

class Child:
    def __init__(self, python, side, path, symbols, module_dir=None):
        env = None
        if module_dir:
            # A reference build of our module (and its library) taken before the installed one.
            env = dict(os.environ, PYTHONPATH=os.pathsep.join(
                [os.path.abspath(module_dir)] + [p for p in [os.environ.get("PYTHONPATH")] if p]))
        self.proc = subprocess.Popen([python, os.path.abspath(__file__), "--side", side, "--stream", path,
                                      "--symbols", str(symbols)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=env)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            sys.exit(f"the {side} side failed to start")

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            sys.exit(f"a side failed on {command}")
        return json.loads(line)

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()
        self.proc.wait()


def median(values):
    return float(np.median(values))


def run_case(records, symbols, repeat, with_loop, reference):
    path = stream_file(records, symbols)
    ours = Child(sys.executable, "ours", path, symbols)
    peer = Child(PEER_PYTHON, "peer", path, symbols)
    before = Child(sys.executable, "ours", path, symbols, reference) if reference else None
    rounds = {"ours": [], "per_symbol": [], "bare": [], "loop": [], "reference": [], "reference_loop": []}
    for _ in range(repeat):
        rounds["ours"].append(ours.ask("replay"))
        rounds["per_symbol"].append(peer.ask("per_symbol"))
        rounds["bare"].append(peer.ask("bare"))
        if before:
            rounds["reference"].append(before.ask("replay"))
        if with_loop:
            rounds["loop"].append(ours.ask("loop"))
            if before:
                rounds["reference_loop"].append(before.ask("loop"))
    if before:
        before.close()
    info, peer_info = ours.ask("info"), peer.ask("info")
    check = ours.ask("check")
    ours.close()
    peer.close()
    data = np.load(path)
    model = data["bests"].tolist()
    result = {"records": records, "symbols": symbols, "convert_s": info["convert_s"],
              "events": peer_info["events"], "version": peer_info["version"],
              "resting": float(data["resting"].mean())}
    for key, runs in rounds.items():
        if runs:
            result[key] = {"s": median([r["s"] for r in runs]), "mem": median([r["mem"] for r in runs])}
            if "build_s" in runs[0]:
                result[key]["build_s"] = median([r["build_s"] for r in runs])
            if "cpu" in runs[0]:
                result[key]["cpu"] = median([r["cpu"] for r in runs])
    sides = {"ours": check["bests"], "hftbacktest": rounds["per_symbol"][0]["bests"],
             "hftbacktest bare book": rounds["bare"][0]["bests"]}
    result["mismatch"] = [(name, s, model[s], bests[s]) for name, bests in sides.items()
                          for s in range(symbols) if list(bests[s]) != list(model[s])]
    return result


def report(results):
    mib = 1 / (1 << 20)
    print(f"\nhftbacktest {results[0]['version']}: ROIVector depth, L3 FIFO queue model, one backtest per symbol")
    header = (f"{'records x symbols':>20} {'ours s':>8} {'us/rec':>7} {'MiB':>6} | {'per-sym s':>9} {'MiB':>5} "
              f"{'ratio':>6} | {'bare s':>7} {'ratio':>6} | {'loop s':>7} {'us/rec':>7} | {'convert s':>9} "
              f"{'build s':>7} | resting")
    print(header)
    for r in results:
        us = lambda s: s / r["records"] * 1e6
        loop = r.get("loop")
        print(f"{r['records']:>11,} x {r['symbols']:>6,} {r['ours']['s']:8.3f} {us(r['ours']['s']):7.3f} "
              f"{r['ours']['mem'] * mib:6.1f} | {r['per_symbol']['s']:9.3f} {r['per_symbol']['mem'] * mib:5.1f} "
              f"{r['per_symbol']['s'] / r['ours']['s']:5.2f}x | {r['bare']['s']:7.3f} "
              f"{r['bare']['s'] / r['ours']['s']:5.2f}x | "
              + (f"{loop['s']:7.3f} {us(loop['s']):7.3f}" if loop else f"{'-':>7} {'-':>7}")
              + f" | {r['convert_s']:9.3f} {r['per_symbol']['build_s']:7.3f} | {r['resting']:,.0f}")
    print("ratio: hftbacktest's time / ours (above 1: ours is faster); MiB: heap in use grown over one replay, "
          "books still held (hftbacktest: its largest single-symbol backtest); resting: orders per book at the end")
    # On a loaded machine the wall clock also counts the time other processes hold the core; the
    # replaying thread's CPU time does not (cache sharing still weighs on both sides alike).
    with_ref = any(r.get("reference") for r in results)
    with_loop = any(r.get("loop") for r in results)
    print(f"\nCPU time of the replaying thread:\n{'records x symbols':>20} {'ours s':>8} {'us/rec':>7} | "
          f"{'per-sym s':>9} {'ratio':>6} | {'bare s':>7} {'ratio':>6}" +
          (f" | {'before s':>8} {'speed-up':>8}" if with_ref else "") +
          (f" | {'loop s':>7}" if with_loop else "") + (f" {'before':>7} {'speed-up':>8}" if with_loop and with_ref else ""))
    for r in results:
        ref, loop, loop_ref = r.get("reference"), r.get("loop"), r.get("reference_loop")
        print(f"{r['records']:>11,} x {r['symbols']:>6,} {r['ours']['cpu']:8.3f} "
              f"{r['ours']['cpu'] / r['records'] * 1e6:7.3f} | {r['per_symbol']['cpu']:9.3f} "
              f"{r['per_symbol']['cpu'] / r['ours']['cpu']:5.2f}x | {r['bare']['cpu']:7.3f} "
              f"{r['bare']['cpu'] / r['ours']['cpu']:5.2f}x" +
              (f" | {ref['cpu']:8.3f} {ref['cpu'] / r['ours']['cpu']:7.2f}x" if ref else "") +
              (f" | {loop['cpu']:7.3f}" if loop else "") +
              (f" {loop_ref['cpu']:7.3f} {loop_ref['cpu'] / loop['cpu']:7.2f}x" if loop and loop_ref else ""))
    if any(r.get("reference") for r in results):
        print(f"\nthe reference build, in the same rounds:\n{'records x symbols':>20} {'before s':>8} {'us/rec':>7} "
              f"{'MiB':>6} {'now s':>8} {'speed-up':>8} | {'loop before':>11} {'loop now':>8}")
        for r in results:
            ref, loop_ref, loop = r.get("reference"), r.get("reference_loop"), r.get("loop")
            if not ref:
                continue
            print(f"{r['records']:>11,} x {r['symbols']:>6,} {ref['s']:8.3f} {ref['s'] / r['records'] * 1e6:7.3f} "
                  f"{ref['mem'] / (1 << 20):6.1f} {r['ours']['s']:8.3f} {ref['s'] / r['ours']['s']:7.2f}x | "
                  + (f"{loop_ref['s']:11.3f} {loop['s']:8.3f}" if loop_ref and loop else f"{'-':>11} {'-':>8}"))
    ok = True
    by = {(r["records"], r["symbols"]): r for r in results}
    # The targets by the wall clock, and (as a loaded machine stretches it) by CPU time beside.
    for clock in ("s", "cpu"):
        print(f"\ntargets by {'the wall clock' if clock == 's' else 'CPU time'}:")
        passed_all = check_targets(results, by, clock)
        if clock == "s":
            ok = passed_all
    return ok


def check_targets(results, by, clock):
    """Prints each target's verdict by one clock ("s" or "cpu"); memory is the same for both."""
    ok = True
    per_record = lambda r: r["ours"][clock] / r["records"]
    for r in results:
        checks = [(f"{r['records']:,} x {r['symbols']:,}: >= 2x the per-symbol backtests",
                   r["per_symbol"][clock] / r["ours"][clock] >= 2.0),
                  (f"{r['records']:,} x {r['symbols']:,}: within 1.5x of the bare book",
                   r["ours"][clock] / r["bare"][clock] <= 1.5)]
        smaller = [x for (n, s), x in by.items() if s == r["symbols"] and n < r["records"]]
        if smaller:
            base = min(smaller, key=lambda x: x["records"])
            checks.append((f"{r['symbols']:,} symbols: per record at {r['records']:,} within 1.2x of "
                           f"{base['records']:,} ({per_record(r) / per_record(base):.2f}x)",
                           per_record(r) <= 1.2 * per_record(base)))
            # Bounded by the books: the memory follows the orders resting, not the records replayed.
            books = r["resting"] / base["resting"]
            checks.append((f"{r['symbols']:,} symbols: memory at {r['records']:,} within 1.5x of "
                           f"{base['records']:,} for books {books:.2f}x as large",
                           r["ours"]["mem"] <= 1.5 * books * base["ours"]["mem"] + (8 << 20)))
        fewer = [x for (n, s), x in by.items() if n == r["records"] and s < r["symbols"]]
        if fewer:
            base = min(fewer, key=lambda x: x["symbols"])
            checks.append((f"{r['records']:,} records: per record at {r['symbols']:,} symbols within 1.5x of "
                           f"{base['symbols']:,} ({per_record(r) / per_record(base):.2f}x)",
                           per_record(r) <= 1.5 * per_record(base)))
        for name, passed in checks:
            print(f"  {name}: {'ok' if passed else 'MISSED'}")
            ok = ok and passed
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", default="1000000,10000000")
    parser.add_argument("--symbols", default="4,1000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-loop", action="store_true", help="skip the stock backtest loop")
    parser.add_argument("--reference", metavar="DIR",
                        help="a directory holding another build of the module (and its library), run in the same "
                             "rounds for before/after figures")
    parser.add_argument("--side", choices=["ours", "peer"], help=argparse.SUPPRESS)
    parser.add_argument("--stream", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.side:
        (our_side if args.side == "ours" else peer_side)(args.stream, int(args.symbols))
        return
    ensure_peer()
    results = []
    for symbols in (int(x) for x in args.symbols.split(",")):
        for records in (int(x) for x in args.records.split(",")):
            result = run_case(records, symbols, args.repeat, not args.no_loop, args.reference)
            results.append(result)
            print(f"{records:,} x {symbols:,}: ours {result['ours']['s']:.3f} s, hftbacktest per symbol "
                  f"{result['per_symbol']['s']:.3f} s, bare book {result['bare']['s']:.3f} s", flush=True)
            for name, s, expected, got in result["mismatch"][:10]:
                print(f"  {name}, symbol {s}: best levels {got}, the model's {expected}")
    ok = report(results)
    if any(r["mismatch"] for r in results):
        sys.exit("the books after the replay differ")
    if not ok:
        print("some targets were missed")


if __name__ == "__main__":
    main()
