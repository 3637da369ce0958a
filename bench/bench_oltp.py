#!/usr/bin/env python3
"""Point statements of the OLTP store against the standard library's sqlite3, in one run.

A keyed table of N rows (LONG key, DOUBLE value; N = 1,000 / 100,000 / 1,000,000), written at a
path, beside an sqlite3 table of the same rows in WAL mode (synchronous NORMAL beside
syncOnTxnCommit false, FULL beside true). Select, update, insert and delete of one row by key:

- outside a transaction (each statement commits on its own; sqlite3 in autocommit);
- inside a transaction (the statements of one transaction, its commit not counted);
- beside another connection's open transaction that changed rows of the same table (ours: the
  other connection's transaction holds 100 rows; sqlite3 lets a reader work beside a writer, so
  only the select is compared there).

Keys given as expressions that read no column are measured too, beside sqlite3's `id = ? + 1`:
"sel expr" (`id = 122 + 1`), "sel vars" (`id = x + 1`, x given in vars), "sel script"
(`x = 122; select ... where id = x + 1` in one script) and "upd expr" (`update ... where id =
122 + 1`), outside a transaction and beside another connection's open one.

Each figure is the mean time of one statement over a batch, best of three batches; the ratio is
ours / sqlite3's. The targets: at 1,000,000 rows each point statement within 3x of sqlite3's and
within 2x of our own figure at 1,000 rows; inside a transaction within 2x of outside; beside an
open transaction within 2x of without; a key given as an expression within 2x of the literal key.

Usage: bench_oltp.py [--sync] [--rows 1000,100000,1000000] [--batch 2000]
"""
import argparse
import os
import shutil
import sqlite3
import tempfile
import time

import numpy as np

import _corvanecpp as cv

BATCHES = 3


def options(sync):
    return {"readOnly": False, "enableWAL": True, "syncOnTxnCommit": sync, "enableCheckpoint": True,
            "checkpointThreshold": 100, "checkpointInterval": 31536000}


def per_statement(run, keys):
    """Best mean seconds of one statement over the keys, of BATCHES batches."""
    best = float("inf")
    for b in range(BATCHES):
        batch = keys[b]
        start = time.perf_counter()
        for k in batch:
            run(int(k))
        best = min(best, (time.perf_counter() - start) / len(batch))
    return best


class Ours:
    def __init__(self, directory, rows, sync):
        self.path = os.path.join(directory, "ours")
        self.conn = cv.OLTPConnectionImpl.connect(self.path, options(sync))
        self.conn.create_table("t", types={"id": "LONG", "v": "DOUBLE"}, primary="id", secondary=[])
        self.conn.sql("t = objByName(`t); insert into t values (ids, vs)",
                      vars={"ids": np.arange(rows, dtype=np.int64), "vs": np.arange(rows, dtype=np.float64)})
        self.conn.sql("t = objByName(`t)")
        self.sync = sync

    def other(self):
        return cv.OLTPConnectionImpl.connect(self.path, options(self.sync))

    def select(self, k):
        self.conn.sql(f"select * from t where id = {k}")

    def update(self, k):
        self.conn.sql(f"update t set v = 1.5 where id = {k}")

    def insert(self, k):
        self.conn.sql(f"insert into t values ({k}, 2.5)")

    def delete(self, k):
        self.conn.sql(f"delete from t where id = {k}")

    def select_expr(self, k):
        self.conn.sql(f"select * from t where id = {k - 1} + 1")

    def select_vars(self, k):
        self.conn.sql("select * from t where id = x + 1", vars={"x": k - 1})

    def select_script(self, k):
        self.conn.sql(f"x = {k - 1}; select * from t where id = x + 1")

    def update_expr(self, k):
        self.conn.sql(f"update t set v = 1.5 where id = {k - 1} + 1")

    def begin(self):
        self.conn.begin_transaction()

    def commit(self):
        self.conn.commit()


class Sqlite:
    def __init__(self, directory, rows, sync):
        self.path = os.path.join(directory, "peer.db")
        self.conn = sqlite3.connect(self.path, isolation_level=None, check_same_thread=False)
        self.conn.execute("PRAGMA journal_mode=WAL")
        self.conn.execute(f"PRAGMA synchronous={'FULL' if sync else 'NORMAL'}")
        self.conn.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v REAL)")
        self.conn.execute("BEGIN")
        self.conn.executemany("INSERT INTO t VALUES (?, ?)", ((i, float(i)) for i in range(rows)))
        self.conn.execute("COMMIT")
        self.sync = sync

    def other(self):
        conn = sqlite3.connect(self.path, isolation_level=None, check_same_thread=False)
        conn.execute(f"PRAGMA synchronous={'FULL' if self.sync else 'NORMAL'}")
        return conn

    def select(self, k):
        self.conn.execute("SELECT * FROM t WHERE id = ?", (k,)).fetchall()

    def update(self, k):
        self.conn.execute("UPDATE t SET v = 1.5 WHERE id = ?", (k,))

    def insert(self, k):
        self.conn.execute("INSERT INTO t VALUES (?, 2.5)", (k,))

    def delete(self, k):
        self.conn.execute("DELETE FROM t WHERE id = ?", (k,))

    def select_expr(self, k):
        self.conn.execute("SELECT * FROM t WHERE id = ? + 1", (k - 1,)).fetchall()

    select_vars = select_script = select_expr

    def update_expr(self, k):
        self.conn.execute("UPDATE t SET v = 1.5 WHERE id = ? + 1", (k - 1,))

    def begin(self):
        self.conn.execute("BEGIN")

    def commit(self):
        self.conn.execute("COMMIT")


def measure(store, rows, batch, rng):
    """{(context, statement): seconds per statement}."""
    figures = {}
    existing = [rng.integers(0, rows, batch) for _ in range(BATCHES)]
    fresh = [np.arange(rows + b * batch, rows + (b + 1) * batch) for b in range(BATCHES)]
    for context in ("outside", "inside"):
        for name, keys in (("select", existing), ("update", existing), ("insert", fresh), ("delete", fresh)):
            run = getattr(store, name)
            if context == "inside":
                def run_in(k, run=run):
                    run(k)
                best = float("inf")
                for b in range(BATCHES):
                    store.begin()
                    start = time.perf_counter()
                    for k in keys[b]:
                        run_in(int(k))
                    best = min(best, (time.perf_counter() - start) / len(keys[b]))
                    store.commit()
                figures[(context, name)] = best
            else:
                figures[(context, name)] = per_statement(run, keys)
    figures.update(expression_keys(store, "outside", existing))
    return figures


EXPRESSION_KEYS = (("sel expr", "select_expr", "select"), ("sel vars", "select_vars", "select"),
                   ("sel script", "select_script", "select"), ("upd expr", "update_expr", "update"))


def expression_keys(store, context, keys, selects_only=False):
    """{(context, statement): seconds} of the statements whose key is an expression."""
    return {(context, label): per_statement(getattr(store, method), keys)
            for label, method, literal in EXPRESSION_KEYS if literal == "select" or not selects_only}


def beside_open_transaction(store, rows, batch, rng, ours):
    """Select (and, ours, update) by key while another connection's transaction holds 100 rows."""
    other = store.other()
    held = rng.choice(rows, 100, replace=False)
    if ours:
        other.begin_transaction()
        other.sql(f"t = objByName(`t); update t set v = -1.0 where id in {list(map(int, held))}")
    else:
        other.execute("BEGIN IMMEDIATE")
        other.executemany("UPDATE t SET v = -1.0 WHERE id = ?", ((int(k),) for k in held))
    free = np.setdiff1d(np.arange(rows), held)
    keys = [rng.choice(free, batch) for _ in range(BATCHES)]
    figures = {("beside", "select"): per_statement(store.select, keys)}
    figures.update(expression_keys(store, "beside", keys, selects_only=not ours))
    if ours:
        figures[("beside", "update")] = per_statement(store.update, keys)
        other.rollback()
    else:
        other.execute("ROLLBACK")
        other.close()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sync", action="store_true", help="syncOnTxnCommit true beside synchronous FULL")
    parser.add_argument("--rows", default="1000,100000,1000000")
    parser.add_argument("--batch", type=int, default=2000)
    args = parser.parse_args()
    cv.pyobjs_init()
    cv.cv_init([])
    sizes = [int(n) for n in args.rows.split(",")]
    ok = True
    ours_at = {}
    print(f"syncOnTxnCommit {args.sync} beside sqlite3 {sqlite3.sqlite_version} WAL synchronous "
          f"{'FULL' if args.sync else 'NORMAL'}; microseconds per statement")
    print(f"{'rows':>9} {'context':<8} {'statement':<10} {'ours':>10} {'sqlite3':>10} {'ratio':>7}")
    for rows in sizes:
        directory = tempfile.mkdtemp(prefix="bench_oltp_")
        try:
            rng = np.random.default_rng(rows)
            ours_store, peer = Ours(directory, rows, args.sync), Sqlite(directory, rows, args.sync)
            ours = measure(ours_store, rows, args.batch, rng)
            theirs = measure(peer, rows, args.batch, rng)
            ours.update(beside_open_transaction(ours_store, rows, args.batch, rng, True))
            theirs.update(beside_open_transaction(peer, rows, args.batch, rng, False))
            ours_at[rows] = ours
            for key, mine in ours.items():
                peer_figure = theirs.get(key)
                ratio = f"{mine / peer_figure:7.2f}" if peer_figure else "      -"
                shown = f"{peer_figure * 1e6:10.1f}" if peer_figure else "         -"
                print(f"{rows:>9,} {key[0]:<8} {key[1]:<10} {mine * 1e6:10.1f} {shown} {ratio}")
                if rows == max(sizes) and peer_figure and mine > 3 * peer_figure:
                    print(f"    SLOW: more than 3x sqlite3's")
                    ok = False
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    small, large = ours_at[min(sizes)], ours_at[max(sizes)]
    for key, mine in large.items():
        if mine > 2 * small[key]:
            print(f"SLOW: {key[0]} {key[1]} at {max(sizes):,} rows is {mine / small[key]:.2f}x its figure at {min(sizes):,}")
            ok = False
    for name in ("select", "update", "insert", "delete"):
        if large[("inside", name)] > 2 * large[("outside", name)]:
            print(f"SLOW: {name} inside a transaction is {large[('inside', name)] / large[('outside', name)]:.2f}x outside")
            ok = False
    for context in ("outside", "beside"):
        for label, _, literal in EXPRESSION_KEYS:
            if (context, literal) in large and large[(context, label)] > 2 * large[(context, literal)]:
                print(f"SLOW: {label} {context} is {large[(context, label)] / large[(context, literal)]:.2f}x the literal key")
                ok = False
    for name in ("select", "update"):
        if large[("beside", name)] > 2 * large[("outside", name)]:
            print(f"SLOW: {name} beside an open transaction is {large[('beside', name)] / large[('outside', name)]:.2f}x without")
            ok = False
    print("all targets met" if ok else "some targets missed")
    cv.cv_uninit()


if __name__ == "__main__":
    main()
