"""Streaming throughput: rows per second from appends to a shared stream table (batches of 1,000
rows) until a subscriber has them, for a table handler (target >= 1,000,000 rows/s) and for a
Python handler receiving tables (msg_as_table, reported)."""
import sys
import threading
import time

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


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    delivered, appended = run("bench_table", table_handler)
    ok = delivered >= TARGET
    print(f"append -> table handler      {delivered:12,.0f} rows/s delivered  ({appended:12,.0f} rows/s appended)  "
          f"target >= {TARGET:,}  {'ok' if ok else 'SLOW'}")
    delivered, appended = run("bench_python", python_handler, msg_as_table=True)
    print(f"append -> Python msg_as_table {delivered:12,.0f} rows/s delivered  ({appended:12,.0f} rows/s appended)")
    cv.cv_uninit()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
