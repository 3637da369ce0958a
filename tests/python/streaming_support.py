"""Helpers of the streaming tests: fresh shared stream tables and waiting for delivery."""
import itertools
import time

import _corvanecpp as cv

_names = itertools.count()


def shared_table(prefix="st", schema=None):
    """A new shared stream table (id INT, sym SYMBOL, px DOUBLE) under a fresh name."""
    table = cv.create_stream_table(schema or {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}, 0, 0)
    name = f"{prefix}{next(_names)}"
    table.share(name)
    return table, name


def rows(first, count):
    """Rows with ids first .. first + count - 1, symbol s<id % 3> and price id / 2."""
    ids = list(range(first, first + count))
    return cv.convert_table(
        {"id": ids, "sym": [f"s{i % 3}" for i in ids], "px": [i / 2 for i in ids]},
        {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"},
    )


def append_rows(table, first, count):
    cv._global_call("append!", table, rows(first, count))


def eventually(done, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if done():
            return True
        time.sleep(0.002)
    return done()
