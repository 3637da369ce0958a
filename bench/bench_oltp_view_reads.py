#!/usr/bin/env python3
"""Reads of an OLTP table object as its connection sees it, with and without another connection's
open transaction on the table.

Two keyed tables of N rows (N = 200,000 by default): one of numbers (LONG key, DOUBLE value), one
with a STRING column beside them. Measured from Python: `len(t)`, `t.amt`, `t["amt"]` and `t[i]` on
the table object; and in one script, `size(t)` in a loop of 1,000 rounds, alone and after an insert
in each round (the time of one round).
Each read is measured with no other open work on the table, then beside another connection's open
transaction that inserted, updated and deleted 100 rows each.

Each figure is the best of several runs. A read that put together the rows its connection sees at
each call would cost about a millisecond per call at 200,000 rows, and a loop of such reads would
grow with the square of the table.

Usage: bench_oltp_view_reads.py [--rows 200000] [--rounds 1000]
(To compare with another build: PYTHONPATH=<dir holding its module and library> bench_oltp_view_reads.py.)
"""
import argparse
import os
import shutil
import tempfile

import numpy as np
import pandas as pd
from timing import best

import _corvanecpp as cv

OPTIONS = {"readOnly": False, "enableWAL": False, "syncOnTxnCommit": False, "enableCheckpoint": False,
           "checkpointThreshold": 100, "checkpointInterval": 31536000}
NEXT_KEY = [10_000_000]  # keys of the rows the write loops add
LAYOUTS = {
    "numbers": {"code": "LONG", "amt": "DOUBLE"},
    "numbers and a STRING": {"code": "LONG", "amt": "DOUBLE", "sym": "STRING"},
}


def frame(layout, first, count):
    columns = {"code": np.arange(first, first + count, dtype=np.int64), "amt": np.arange(count, dtype=np.float64)}
    if "sym" in LAYOUTS[layout]:
        columns["sym"] = [f"S{i % 500}" for i in range(count)]
    return pd.DataFrame(columns)


def measure(reader, table, rounds):
    """Seconds per call of each read, for the reader's table object."""
    calls = 20
    loop = f"t = objByName(`acc); n = 0; for (i in 0:{rounds}) {{ n = n + size(t) }}; n"

    def writes():
        # Each round adds a row (keys never used before) and reads the table's size.
        NEXT_KEY[0] += rounds
        return (f"t = objByName(`acc); n = 0; for (i in 0:{rounds}) {{ insert into t values (long({NEXT_KEY[0]} + i), 1.0"
                + (", `s" if table.types.get("sym") is not None else "") + "); n = n + size(t) }; n")
    figures = {
        "len(t)": best(lambda: [len(table) for _ in range(calls)]) / calls,
        "t.amt": best(lambda: [table.amt for _ in range(calls)]) / calls,
        't["amt"]': best(lambda: [table["amt"] for _ in range(calls)]) / calls,
        "t[i]": best(lambda: [table[i] for i in range(calls)]) / calls,
        "size(t) in a script loop, per round": best(lambda: reader.sql(loop), repeat=3) / rounds,
        "insert, then size(t), per round": best(lambda: reader.sql(writes()), repeat=3) / rounds,
    }
    assert reader.sql(loop).to_python() == rounds * len(table)
    return figures


def run(directory, layout, rows, rounds):
    path = os.path.join(directory, "db")
    reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    other = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    table = reader.create_table("acc", types=LAYOUTS[layout], primary="code", secondary=[])
    reader.sql("t = objByName(`acc); append!(t, rows)", vars={"rows": frame(layout, 0, rows)})
    alone = measure(reader, table, rounds)
    other.begin_transaction()
    other.sql("t = objByName(`acc); append!(t, rows); update t set amt = -1.0 where code < 100l; "
              "delete from t where code >= 100l and code < 200l", vars={"rows": frame(layout, rows, 100)})
    beside = measure(reader, table, rounds)
    other.rollback()
    print(f"\n{layout}: {rows:,} rows")
    print(f"{'read':<38} {'alone':>12} {'beside an open transaction':>30}")
    for name in alone:
        print(f"{name:<38} {alone[name] * 1e6:9.1f} us {beside[name] * 1e6:27.1f} us")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--rounds", type=int, default=1000)
    args = parser.parse_args()
    cv.pyobjs_init()
    cv.cv_init([])
    for layout in LAYOUTS:
        directory = tempfile.mkdtemp()
        try:
            run(directory, layout, args.rows, args.rounds)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    cv.cv_uninit()


if __name__ == "__main__":
    main()
