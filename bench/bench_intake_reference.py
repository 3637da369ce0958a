#!/usr/bin/env python3
"""The cost of the quotation intake beside a reference build: each simulator and backtest loop of
the benchmarks, at a size of a few seconds, timed on this build and on the reference build in one
run. Each side runs in a process of its own (one module per process); the sides alternate in pairs,
in both orders. Each process keeps a workload's best of a few runs; the report gives, per side, the
best and the median of those process bests, and both ratios this / reference (target: at most 1.05).
On a shared machine the best moves less with load than one run does, and the median shows whether a
ratio was one lucky process.

Workloads: creating a simulator; the stock snapshot simulator fed engine tables and pandas frames
(bench_snapshot_engine); the interbank bond intake with script and Python callbacks and the
Shanghai bond intake with script callbacks (bench_bond_backtest); the stock and futures snapshot intake (bench_stock_backtest,
bench_futures_backtest); the crypto snapshot intake (bench_crypto_backtest); minute bars of the
stock engine (bench_bar_backtest's data); tick records of both exchanges (bench_stock_tick_loop's
many-symbol case).

Usage: .venv/bin/python bench/bench_intake_reference.py --reference DIR [--rounds 4] [--per-process 3]
         [--cpus 2,3] [--only TEXT ...]
  DIR holds the reference build's module (_corvanecpp*.so and libcorvane.so), as for the other
  benchmarks' --reference. --cpus pins both sides to the same CPUs, so neither is moved between
  cores mid-run."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import output_on_build  # noqa: E402


def workloads(only=None):
    import numpy as np
    import _corvanecpp as cv
    import bench_bond_backtest as bond
    import bench_crypto_backtest as crypto
    import bench_futures_backtest as futures
    import bench_snapshot_engine as snapshot
    import bench_stock_backtest as stock
    import bench_stock_tick_loop as ticks
    from minute_bars import minute_bars, symbols_of

    def creation():
        begin = time.perf_counter()
        for i in range(1000):
            engine = cv.createMatchingEngineSimulator(
                f"bench_create_{i}", "XSHE", {"dataType": 1.0}, cv.create_table(snapshot.QUOTE_TYPES, 0, 1),
                {n: n for n in snapshot.QUOTE_TYPES}, cv.create_table(snapshot.ORDER_TYPES, 0, 1),
                {n: n for n in snapshot.ORDER_TYPES}, cv.create_table(snapshot.DETAIL_TYPES, 0, 1))
            engine.drop()
        return time.perf_counter() - begin

    def snapshot_run(pre_convert):
        return lambda: snapshot.run(200, 2400, pre_convert)[1]

    def bond_run(group, make, types, callback):
        frame = make(200_000)
        tables = bond.tables_of(frame, types)
        rows = len(frame)
        return lambda: rows / bond.run(group, tables, rows, callback, False)

    def rate_run(fn, rows):
        return lambda: rows / fn()

    def bars():
        frames = minute_bars(symbols_of(100), 10)
        tables = [cv.convert_table(f, {"tradeTime": "TIMESTAMP"}) for f in frames]
        config = {"startDate": np.datetime64("2024-01-02"), "endDate": np.datetime64("2024-02-01"),
                  "strategyGroup": "stock", "dataType": np.int32(3), "cash": 1e8}
        on_bar = cv._global_exec("def (ctx, msg, ind) {}")

        def run():
            engine = cv.plugin_backtest_createBacktester("bench_ref_bars", config, {"onBar": on_bar})
            begin = time.perf_counter()
            for table in tables:
                cv.plugin_backtest_appendQuotationMsg(engine, table)
            spent = time.perf_counter() - begin
            cv.plugin_backtest_dropBacktestEngine("bench_ref_bars")
            return spent
        return run

    def tick_records():
        frame, names, closes = ticks.many_symbol_frame(rows=300_000)
        table = cv.convert_table(frame, ticks.TICK_TYPES)
        config = ticks.config_of(names, closes)
        return lambda: ticks.timed_run("bench_ref_ticks", config, table, lambda context, msg, indicators=None: None)

    chosen = {
        "simulator creation x1000": lambda: creation,
        "stock snapshot simulator, engine tables": lambda: snapshot_run(True),
        "stock snapshot simulator, pandas frames": lambda: snapshot_run(False),
        "interbank bond intake, script": lambda: bond_run("CFETSBond", bond.cfets_frame, bond.CFETS_TYPES, "script"),
        "interbank bond intake, Python": lambda: bond_run("CFETSBond", bond.cfets_frame, bond.CFETS_TYPES, "python"),
        "Shanghai bond intake, script": lambda: bond_run("XSHGBond", bond.xshg_frame, bond.XSHG_TYPES, "script"),
        "stock snapshot intake": lambda: rate_run(lambda: stock.our_intake(20), 20 * 4800),
        "futures snapshot intake": lambda: rate_run(lambda: futures.our_intake(10), 10 * 43_200),
        "crypto snapshot intake": lambda: rate_run(lambda: crypto.intake(crypto.symbols_of(2)), 2 * 86_400),
        "stock minute bars": lambda: bars(),
        "tick records, both exchanges": tick_records,
    }
    # Workloads build their data on demand, so --only runs just what it names.
    picked = {name: make for name, make in chosen.items() if not only or any(o in name for o in only)}
    if not picked:
        sys.exit(f"--only {' '.join(only)} names no workload; the workloads are: " + "; ".join(chosen))
    return {name: make() for name, make in picked.items()}


def one_side(rounds, only, cpus):
    if cpus:
        os.sched_setaffinity(0, cpus)
    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])
    results = {}
    for name, run in workloads(only).items():
        run()  # warm
        results[name] = min(run() for _ in range(rounds))
    print(json.dumps(results))
    cv.cv_uninit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reference", help="a directory holding the reference build of the module")
    parser.add_argument("--this", help="a directory holding this build's module (default: the installed one)")
    parser.add_argument("--rounds", type=int, default=4, help="pairs of runs (alternating which side goes first)")
    parser.add_argument("--only", nargs="*", help="run only the workloads whose names contain one of these texts")
    parser.add_argument("--per-process", type=int, default=3, help="runs of each workload per process (best kept)")
    parser.add_argument("--cpus", help="comma-separated CPUs both sides are pinned to")
    parser.add_argument("--one-side", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--repeat", type=int, default=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    cpus = {int(c) for c in args.cpus.split(",")} if args.cpus else None
    if args.one_side:
        one_side(args.repeat, args.only, cpus)
        return
    if not args.reference:
        sys.exit("--reference DIR is needed")
    bests = {"this": {}, "reference": {}}  # workload -> each process's best
    pinned = ["--cpus", args.cpus] if args.cpus else []
    for r in range(args.rounds):
        order = [("this", args.this), ("reference", args.reference)]
        if r % 2:
            order.reverse()
        for side, build in order:
            try:
                out = output_on_build(build, __file__, "--one-side", "--repeat", args.per_process, *pinned,
                                      *(["--only", *args.only] if args.only else []))
            except subprocess.CalledProcessError as failed:
                sys.exit(failed.returncode)  # the side has said why on its standard error
            times = json.loads(out.strip().splitlines()[-1])
            for name, seconds in times.items():
                bests[side].setdefault(name, []).append(seconds)
    worst_best = worst_median = 0.0
    for name, ours_all in bests["this"].items():
        theirs_all = bests["reference"][name]
        ours, theirs = min(ours_all), min(theirs_all)
        ours_mid, theirs_mid = statistics.median(ours_all), statistics.median(theirs_all)
        worst_best = max(worst_best, ours / theirs)
        worst_median = max(worst_median, ours_mid / theirs_mid)
        print(f"{name:<42} best: this {ours * 1e3:8.1f} ms  reference {theirs * 1e3:8.1f} ms  ratio {ours / theirs:5.2f}"
              f"   median: this {ours_mid * 1e3:8.1f} ms  reference {theirs_mid * 1e3:8.1f} ms  "
              f"ratio {ours_mid / theirs_mid:5.2f}")
    print(f"worst ratio: best {worst_best:.2f}, median {worst_median:.2f} (target <= 1.05)")

if __name__ == "__main__":
    main()
