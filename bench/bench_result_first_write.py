#!/usr/bin/env python3
"""Times the first write to a held query result against a NumPy copy of the same column, in one run.

A result (`u = select * from g`) shares its source's columns until one side writes; the first
element write (`u.c[0] = u.c[1]`) then copies that column for the writer, and a later write costs
what any element write costs. The reference is the same work in NumPy: `b = a.copy(); b[0] = b[1]`
on an array of the column's width and length. Samples of the two sides alternate, so both see the
same machine.

The copy's cost depends on where its memory comes from, so each figure is taken twice:
  new memory     every copy is kept (results held, NumPy copies held): each one lands in memory the
                 process has not had before, whose pages the system supplies (and zeroes) on first
                 touch; on a virtual machine that first touch can cost several times the copy
  reused memory  each copy is let go before the next: the next lands in memory already in use
All new-memory samples run before any memory is let go.

Figures: median and best of --repeat samples per side, in ms; "later write" is the second write to
the same result (the statement's own cost, no copy).

Usage: .venv/bin/python bench/bench_result_first_write.py [--sizes 100000,1000000,10000000]
                                                         [--types LONG,DOUBLE,...] [--repeat 7]
"""
import argparse
import statistics
import sys
import time

import numpy as np

import _corvanecpp as cv

# Column type -> the NumPy array of its width (and meaning, where NumPy has one).
TYPES = {
    "BOOL": lambda n: np.arange(n) % 2 == 0,
    "SHORT": lambda n: (np.arange(n) % 30000).astype(np.int16),
    "INT": lambda n: np.arange(n, dtype=np.int32),
    "LONG": lambda n: np.arange(n, dtype=np.int64),
    "FLOAT": lambda n: np.arange(n, dtype=np.float32),
    "DOUBLE": lambda n: np.arange(n, dtype=np.float64),
    "DATE": lambda n: (np.arange(n) % 50000).astype("datetime64[D]"),
    "TIMESTAMP": lambda n: np.arange(n).astype("datetime64[ms]"),
    "NANOTIMESTAMP": lambda n: np.arange(n).astype("datetime64[ns]"),
    "DECIMAL64(2)": lambda n: np.arange(n) / 4,
}
# What the engine stores per element, for the NumPy copy of the same bytes (decimals: their integers).
WIDTH = {"DATE": np.int32, "DECIMAL64(2)": np.int64}


def ms(seconds):
    return seconds * 1e3


class Column:
    """One column of `n` values of `type_name`, as an engine table g<k> and as a NumPy array."""
    count = 0

    def __init__(self, type_name, n):
        values = TYPES[type_name](n)
        Column.count += 1
        self.table = f"g{Column.count}"
        cv._global_vars({self.table: cv.convert_table({"c": values}, {"c": type_name})})
        self.array = values.astype(WIDTH[type_name]) if type_name in WIDTH else values
        self.held = []
        self.kept = []

    def ours(self, keep):
        """Seconds of the first write to a fresh result of the table, and of the write after it."""
        name = f"{self.table}_u{len(self.held)}" if keep else "u"
        cv._global_exec(f"{name} = select * from {self.table}")
        start = time.perf_counter()
        cv._global_exec(f"{name}.c[0] = {name}.c[1]")
        first = time.perf_counter() - start
        start = time.perf_counter()
        cv._global_exec(f"{name}.c[0] = {name}.c[1]")
        later = time.perf_counter() - start
        if keep:
            self.held.append(name)
        else:
            cv._global_exec("u = 0")
        return first, later

    def numpy(self, keep):
        start = time.perf_counter()
        copy = self.array.copy()
        copy[0] = copy[1]
        elapsed = time.perf_counter() - start
        if keep:
            self.kept.append(copy)
        return elapsed

    def release(self):
        for name in self.held:
            cv._global_exec(f"{name} = 0")
        self.held.clear()
        self.kept.clear()


def measure(column, keep, repeat):
    firsts, laters, numpys = [], [], []
    for k in range(repeat):
        # Alternate which side goes first.
        if k % 2 == 0:
            first, later = column.ours(keep)
            numpys.append(column.numpy(keep))
        else:
            numpys.append(column.numpy(keep))
            first, later = column.ours(keep)
        firsts.append(first)
        laters.append(later)
    return firsts, laters, numpys


def line(label, memory, firsts, laters, numpys):
    ours, theirs = statistics.median(firsts), statistics.median(numpys)
    print(f"{label:<26} {memory:<14} first write {ms(ours):8.3f} ms (best {ms(min(firsts)):7.3f})   "
          f"numpy copy {ms(theirs):8.3f} ms (best {ms(min(numpys)):7.3f})   ratio {ours / theirs:5.2f}   "
          f"later write {ms(statistics.median(laters)):6.3f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="100000,1000000,10000000")
    parser.add_argument("--types", default=",".join(TYPES))
    parser.add_argument("--type-rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    types = args.types.split(",")
    unknown = [t for t in types if t not in TYPES]
    if unknown:
        sys.exit(f"unknown types {unknown}; choose from {list(TYPES)}")
    cv.pyobjs_init()
    cv.cv_init([])
    cases = [(f"{n:,} LONG", Column("LONG", n)) for n in sizes]
    cases += [(f"{args.type_rows:,} {t}", Column(t, args.type_rows)) for t in types if t != "LONG"]
    # Warm-up: the statement and NumPy's copy path, outside the figures.
    cases[0][1].ours(False)
    cases[0][1].numpy(False)
    print(f"{args.repeat} samples per side, medians (and best) in ms")
    for memory, keep in (("new memory", True), ("reused memory", False)):
        for label, column in cases:
            line(label, memory, *measure(column, keep, args.repeat))
        for _, column in cases:
            column.release()


if __name__ == "__main__":
    main()
