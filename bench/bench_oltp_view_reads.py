#!/usr/bin/env python3
"""Reads of an OLTP table object as its connection sees it, with and without another connection's
open transaction on the table.

A keyed table of N rows (LONG key, DOUBLE value; N = 200,000 by default). Measured from Python:
`len(t)`, `t.amt` and `t["amt"]` on the table object; and in one script, `size(t)` in a loop of
1,000 rounds (the time of one round). Each read is measured with no other open work on the table,
then beside another connection's open transaction that inserted, updated and deleted rows.

Each figure is the best of several runs. Every read must stay flat as the table grows: a read that
copied the whole table each time would cost a copy (about a millisecond at 200,000 rows) per call.

Usage: bench_oltp_view_reads.py [--rows 200000] [--rounds 1000]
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


def frame(first, count):
    return pd.DataFrame({"code": np.arange(first, first + count, dtype=np.int64),
                         "amt": np.arange(count, dtype=np.float64)})


def measure(reader, table, rows, rounds):
    """Seconds per call of each read, for the reader's table object."""
    calls = 200
    loop = f"t = objByName(`acc); n = 0; for (i in 0:{rounds}) {{ n = n + size(t) }}; n"
    figures = {
        "len(t)": best(lambda: [len(table) for _ in range(calls)]) / calls,
        "t.amt": best(lambda: [table.amt for _ in range(20)]) / 20,
        't["amt"]': best(lambda: [table["amt"] for _ in range(20)]) / 20,
        "size(t) in a script loop, per round": best(lambda: reader.sql(loop), repeat=3) / rounds,
    }
    assert reader.sql(loop).to_python() == rounds * len(table)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--rounds", type=int, default=1000)
    args = parser.parse_args()
    cv.pyobjs_init()
    cv.cv_init([])
    directory = tempfile.mkdtemp()
    try:
        path = os.path.join(directory, "db")
        reader = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
        other = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
        table = reader.create_table("acc", types={"code": "LONG", "amt": "DOUBLE"}, primary="code", secondary=[])
        reader.sql("t = objByName(`acc); append!(t, rows)", vars={"rows": frame(0, args.rows)})
        print(f"{args.rows:,} rows; {args.rounds:,} rounds of the script loop")
        alone = measure(reader, table, args.rows, args.rounds)
        other.begin_transaction()
        other.sql("t = objByName(`acc); append!(t, rows); update t set amt = -1.0 where code < 100l; "
                  "delete from t where code >= 100l and code < 200l", vars={"rows": frame(args.rows, 100)})
        beside = measure(reader, table, args.rows, args.rounds)
        other.rollback()
        print(f"{'read':<38} {'alone':>12} {'beside an open transaction':>30}")
        for name in alone:
            print(f"{name:<38} {alone[name] * 1e6:9.1f} us {beside[name] * 1e6:27.1f} us")
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    cv.cv_uninit()


if __name__ == "__main__":
    main()
