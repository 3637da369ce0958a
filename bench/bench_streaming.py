"""Streaming throughput: rows per second from appends to a shared stream table (batches of 1,000
rows) until a subscriber has them, for a table handler (target >= 1,000,000 rows/s) and for a
Python handler receiving tables (msg_as_table, reported); then the rows per second of the stream
engines on a stream of 100,000 rows over 50 keys in batches of 1,000 (reported side by side: the
time-series and cross-sectional engines beside the reactive state engine)."""
import sys
import threading
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

BATCH = 1_000
BATCHES = 1_000
SCHEMA = {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE", "qty": "LONG"}
TARGET = 1_000_000


def batch():
    ids = list(range(BATCH))
    return cv.convert_table({"id": ids, "sym": [f"s{i % 8}" for i in ids], "px": [i / 4 for i in ids], "qty": ids}, SCHEMA)


def run(name, make_handler, **settings):
    source = cv.create_stream_table(SCHEMA, 0, 0)
    source.share(name)
    handler, delivered = make_handler()
    topic = source.subscribe("bench", handler, **settings).submit()
    rows = batch()
    start = time.perf_counter()
    for _ in range(BATCHES):
        cv._global_call("append!", source, rows)
    appended = time.perf_counter()
    total = BATCH * BATCHES
    while delivered() < total:
        time.sleep(0.0005)
    end = time.perf_counter()
    topic.unsubscribe()
    cv._global_call("undef", name, 2)
    return total / (end - start), total / (appended - start)


def table_handler():
    sink = cv.create_stream_table(SCHEMA, 0, 0)
    return sink, lambda: len(sink)


def python_handler():
    count = [0]
    lock = threading.Lock()

    def handler(msg):
        with lock:
            count[0] += len(msg)

    return handler, lambda: count[0]


ENGINE_ROWS = 100_000
ENGINE_KEYS = 50
ENGINE_SCHEMA = {"t": "TIMESTAMP", "sym": "SYMBOL", "px": "DOUBLE", "qty": "LONG"}


def engine_batches():
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({
        "t": pd.to_datetime(1_704_067_200_000 + np.cumsum(rng.integers(0, 20, ENGINE_ROWS)), unit="ms"),
        "sym": [f"k{k:02d}" for k in rng.integers(0, ENGINE_KEYS, ENGINE_ROWS)],
        "px": rng.normal(100, 5, ENGINE_ROWS),
        "qty": rng.integers(1, 1_000, ENGINE_ROWS),
    })
    return [cv.convert_table({c: frame[c].iloc[i:i + BATCH] for c in ENGINE_SCHEMA}, ENGINE_SCHEMA)
            for i in range(0, ENGINE_ROWS, BATCH)]


SINGLE_ROWS = 10_000


def split_rows(batch):
    frame = batch.to_pandas()
    return [cv.convert_table({c: frame[c].iloc[i:i + 1] for c in ENGINE_SCHEMA}, ENGINE_SCHEMA) for i in range(len(frame))]


def engine_rate(batches, engine_type, name, metrics, out_schema, *args):
    dummy = cv.convert_table({c: [] for c in ENGINE_SCHEMA}, ENGINE_SCHEMA)
    out = cv.convert_table({c: [] for c in out_schema}, out_schema)
    engine = cv._create_engine(engine_type, name, *args[:-1], cv._global_exec(metrics), dummy, out, *args[-1])
    start = time.perf_counter()
    for rows in batches:
        cv._global_call("appendMsg", engine, rows)
    elapsed = time.perf_counter() - start
    cv._global_call("dropStreamEngine", name)
    return sum(len(rows) for rows in batches) / elapsed, len(out)


def engines():
    batches = engine_batches()
    sym_metrics = {"sym": "SYMBOL", "a": "DOUBLE", "b": "DOUBLE", "c": "LONG"}
    sym_doubles = {"sym": "SYMBOL", "a": "DOUBLE", "b": "DOUBLE", "c": "DOUBLE"}
    window_out = {"t": "TIMESTAMP", "sym": "SYMBOL", "a": "DOUBLE", "b": "DOUBLE", "c": "LONG", "d": "DOUBLE"}
    cross_out = {"t": "TIMESTAMP", "a": "DOUBLE", "b": "LONG", "c": "LONG"}
    window_metrics = "[<sum(px)>, <avg(px)>, <count(px)>, <max(px) - min(px)>]"
    cases = [
        ("reactive state  mavg, cumsum, count", cv.EngineType.ReactiveStateEngine, "[<mavg(px, 20)>, <cumsum(px)>, <cumcount(px)>]",
         sym_metrics, ("sym",)),
        ("reactive state  msum, mstd, mmax 100", cv.EngineType.ReactiveStateEngine,
         "[<msum(px, 100)>, <mstd(px, 100)>, <mmax(px, 100)>]", sym_doubles, ("sym",)),
        ("reactive state  nested cummax, cumsum", cv.EngineType.ReactiveStateEngine,
         "[<px - cummax(px)>, <mavg(cumsum(qty), 10)>, <mmin(px, 100) - mcount(px, 100)>]", sym_doubles, ("sym",)),
        ("time series     60 s tumbling", cv.EngineType.TimeSeriesEngine, window_metrics, window_out, 60_000, 60_000, ("t", False, "sym")),
        ("time series     60 s / 10 s sliding", cv.EngineType.TimeSeriesEngine, window_metrics, window_out, 60_000, 10_000,
         ("t", False, "sym")),
        ("time series     1 s tumbling", cv.EngineType.TimeSeriesEngine, window_metrics, window_out, 1_000, 1_000, ("t", False, "sym")),
        ("cross-sectional perBatch", cv.EngineType.CrossSectionalEngine, "[<avg(px)>, <sum(qty)>, <count(px)>]", cross_out,
         ("sym", "perBatch")),
        ("cross-sectional keyCount 50", cv.EngineType.CrossSectionalEngine, "[<avg(px)>, <sum(qty)>, <count(px)>]", cross_out,
         ("sym", "keyCount", 50, False, "t")),
        ("cross-sectional perRow", cv.EngineType.CrossSectionalEngine, "[<avg(px)>, <sum(qty)>, <count(px)>]", cross_out,
         ("sym", "perRow")),
    ]
    print(f"stream engines, {ENGINE_ROWS:,} rows over {ENGINE_KEYS} keys in batches of {BATCH:,}:")
    for i, (label, engine_type, metrics, out_schema, *args) in enumerate(cases):
        rate, produced = engine_rate(batches, engine_type, f"bench_engine{i}", metrics, out_schema, *args)
        print(f"  {label:38s} {rate:12,.0f} rows/s  ({produced:,} output rows)")
    # As a backtest feeds it: one row per append, where a window read again on every append costs most.
    single = [rows for batch in batches[:SINGLE_ROWS // BATCH] for rows in split_rows(batch)]
    print(f"reactive state engine, the first {SINGLE_ROWS:,} rows one per append:")
    for i, (label, engine_type, metrics, out_schema, *args) in enumerate(cases[:3]):
        rate, produced = engine_rate(single, engine_type, f"bench_single{i}", metrics, out_schema, *args)
        print(f"  {label:38s} {rate:12,.0f} rows/s  ({produced:,} output rows)")


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    delivered, appended = run("bench_table", table_handler)
    ok = delivered >= TARGET
    print(f"append -> table handler      {delivered:12,.0f} rows/s delivered  ({appended:12,.0f} rows/s appended)  "
          f"target >= {TARGET:,}  {'ok' if ok else 'SLOW'}")
    delivered, appended = run("bench_python", python_handler, msg_as_table=True)
    print(f"append -> Python msg_as_table {delivered:12,.0f} rows/s delivered  ({appended:12,.0f} rows/s appended)")
    engines()
    cv.cv_uninit()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
