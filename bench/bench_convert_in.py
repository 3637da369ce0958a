#!/usr/bin/env python3
"""Times Python -> engine conversion against NumPy and PyArrow on the same data, in one run.

1. A 10-million-element float64 and int64 NumPy array to an engine vector, against numpy.copy of
   the same array (target: ours <= 1.5 x copy).
2. A pandas DataFrame of 10 numeric columns x 1 million rows to an engine table, against
   pyarrow.Table.from_pandas (target: ours <= PyArrow).

Both also with the data in read-only arrays over bytes objects: memory no Python code can write,
which the engine borrows instead of copying (writeable arrays are always copied).

3. The same arrays given a narrower type (float64 given LONG, int64 given INT), each value checked
   (missing ones made null, ones the type cannot hold refused) in the copying pass, against NumPy's
   unchecked astype to that width (target: ours <= 2 x astype: a check per value, and the fresh
   block the vector adopts, against a bare cast).

4. With --reference DIR: columns that carry their own missing mask (nullable Int64 and Float64,
   ArrowDtype int64 and float64; 1 million rows, one in ten missing), and plain NumPy float64 (the
   same rows, NaN where missing) and int64 columns, given DECIMAL64(2), and plain NumPy uint64
   columns (the same magnitudes given DECIMAL64(2), and those magnitudes beyond int64, 2**63 + x,
   given DECIMAL128(2)), timed on this build and on the reference build in alternating pairs of
   processes (both orders, best per side): ratio this / reference.

Each figure is the best of several runs. Usage: bench_convert_in.py [--reference DIR [--rounds 4]]
(the module must be installed; DIR holds a reference build's _corvanecpp*.so and libcorvane.so).
"""
import argparse
import json
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv
from timing import best, output_on_build, report, sample_frame, sample_vectors

N = 10_000_000
ROWS = 1_000_000
COLUMNS = 10


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    ok = True
    arrays = sample_vectors(N)
    for dtype, array in arrays.items():
        convert = lambda: cv.convert_vector(array, 0)  # noqa: E731
        convert()  # warm the allocator
        ours = best(convert)
        theirs = best(lambda: np.copy(array))
        ok &= report(f"{N:,} {dtype} -> vector", ours, theirs, "numpy.copy", 1.5)
        frozen = np.frombuffer(array.tobytes(), dtype=array.dtype)
        ours = best(lambda: cv.convert_vector(frozen, 0))
        ok &= report(f"{N:,} read-only {dtype} -> vector", ours, theirs, "numpy.copy", 1.5)

    for dtype, narrower, numpy_width in (("float64", "LONG", "int64"), ("int64", "INT", "int32")):
        # values the narrower type holds, so that the whole column converts
        array = np.round(arrays[dtype] * 1e6) if dtype == "float64" else arrays[dtype] % (1 << 31)
        convert = lambda: cv.Vector.from_numpy(array, type=narrower)  # noqa: E731
        convert()
        ours = best(convert)
        theirs = best(lambda: array.astype(numpy_width))
        ok &= report(f"{N:,} {dtype} given {narrower} -> vector", ours, theirs, f"astype({numpy_width})", 2.0)

    frame = sample_frame(ROWS, COLUMNS)
    try:
        import pyarrow as pa
    except ImportError:
        print("pyarrow not installed: DataFrame comparison skipped")
        return 0 if ok else 1
    convert = lambda: cv.convert_table(frame, {})  # noqa: E731
    convert()
    ours = best(convert)
    theirs = best(lambda: pa.Table.from_pandas(frame, preserve_index=False))
    ok &= report(f"{COLUMNS}x{ROWS:,} DataFrame -> table", ours, theirs, "pyarrow", 1.0)
    frozen = pd.DataFrame({name: np.frombuffer(frame[name].to_numpy().tobytes(), dtype=frame[name].dtype)
                           for name in frame.columns}, copy=False)
    ours = best(lambda: cv.convert_table(frozen, {}))
    theirs = best(lambda: pa.Table.from_pandas(frozen, preserve_index=False))
    ok &= report(f"{COLUMNS}x{ROWS:,} read-only DataFrame -> table", ours, theirs, "pyarrow", 1.0)
    return 0 if ok else 1


MASKED_ROWS = 1_000_000


def masked_columns():
    import pyarrow as pa
    rng = np.random.default_rng(7)
    ints = rng.integers(-10**6, 10**6, MASKED_ROWS)
    reals = np.round(rng.uniform(-1e6, 1e6, MASKED_ROWS), 3)
    missing = rng.random(MASKED_ROWS) < 0.1
    return {
        "Int64": pd.Series(pd.array(ints, dtype="Int64")).mask(missing),
        "Float64": pd.Series(pd.array(reals, dtype="Float64")).mask(missing),
        "ArrowDtype int64": pd.Series(pa.array(ints, mask=missing), dtype=pd.ArrowDtype(pa.int64())),
        "ArrowDtype float64": pd.Series(pa.array(reals, mask=missing), dtype=pd.ArrowDtype(pa.float64())),
        "NumPy float64": pd.Series(np.where(missing, np.nan, reals)),
        "NumPy int64": pd.Series(ints),
        "NumPy uint64": pd.Series(np.abs(ints).astype(np.uint64)),
        "NumPy uint64 beyond int64": pd.Series(np.abs(ints).astype(np.uint64) + np.uint64(2**63)),
    }


def decimal_type_of(name):
    """What a column is given: DECIMAL64(2), or DECIMAL128(2) for values beyond int64."""
    return "DECIMAL128(2)" if "beyond int64" in name else "DECIMAL64(2)"


def masked_decimals_one_side():
    cv.pyobjs_init()
    cv.cv_init([])
    times = {}
    for name, column in masked_columns().items():
        frame = pd.DataFrame({"c": column})
        convert = lambda: cv.convert_table(frame, {"c": decimal_type_of(name)})  # noqa: E731
        try:
            convert()
        except cv.DataError:   # an older build may refuse the column
            times[name] = None
            continue
        times[name] = best(convert, 3)
    print(json.dumps(times))


def masked_decimals_beside(reference, rounds):
    best_of = {"this": {}, "reference": {}}
    for r in range(rounds):
        order = [("this", None), ("reference", reference)]
        if r % 2:
            order.reverse()
        for side, build in order:
            out = output_on_build(build, __file__, "--masked-one-side")
            for name, seconds in json.loads(out.strip().splitlines()[-1]).items():
                if seconds is None:
                    best_of[side][name] = None
                    continue
                best_of[side][name] = min(best_of[side].get(name, seconds), seconds)
    for name, ours in best_of["this"].items():
        theirs = best_of["reference"][name]
        if ours is None or theirs is None:
            print(f"{MASKED_ROWS:,} {name} given {decimal_type_of(name)}  refused by "
                  f"{'this' if ours is None else 'the reference'} build")
            continue
        print(f"{MASKED_ROWS:,} {name} given {decimal_type_of(name)}  this {ours * 1e3:8.1f} ms   reference "
              f"{theirs * 1e3:8.1f} ms   ratio {ours / theirs:5.2f}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--reference", help="a directory holding the reference build of the module")
    parser.add_argument("--rounds", type=int, default=4, help="pairs of runs for the masked-column cases")
    parser.add_argument("--masked-one-side", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.masked_one_side:
        masked_decimals_one_side()
        sys.exit(0)
    if args.reference:
        masked_decimals_beside(args.reference, args.rounds)
        sys.exit(0)
    sys.exit(main())
