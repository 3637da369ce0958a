#!/usr/bin/env python3
"""Times engine -> Python conversion against NumPy and PyArrow on the same data, in one run.

1. A 10-million-element DOUBLE and LONG engine vector to a NumPy array (Vector.to_numpy), against
   numpy.copy of an array of the same size (target: ours <= 1.5 x copy).
2. An engine table of 10 numeric columns x 1 million rows to a pandas DataFrame (Table.to_pandas),
   against pyarrow.Table.to_pandas of the same data (target: ours <= PyArrow).

Each figure is the best of several runs. Usage: bench_convert_out.py (the module must be installed).
"""
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv
from timing import best, report, sample_frame, sample_vectors

N = 10_000_000
ROWS = 1_000_000
COLUMNS = 10


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    ok = True
    engine_types = {"float64": "DOUBLE", "int64": "LONG"}
    for dtype, array in sample_vectors(N).items():
        name = engine_types[dtype]
        vector = cv.convert_vector(array, 0)
        assert np.array_equal(vector.to_numpy(), array)
        ours = best(vector.to_numpy)
        theirs = best(lambda: np.copy(array))
        ok &= report(f"{N:,} {name} vector -> numpy", ours, theirs, "numpy.copy", 1.5)

    frame = sample_frame(ROWS, COLUMNS)
    try:
        import pyarrow as pa
    except ImportError:
        print("pyarrow not installed: DataFrame comparison skipped")
        return 0 if ok else 1
    table = cv.convert_table(frame, {})
    arrow_table = pa.Table.from_pandas(frame, preserve_index=False)
    pd.testing.assert_frame_equal(table.to_pandas(), arrow_table.to_pandas())
    ours = best(table.to_pandas)
    theirs = best(arrow_table.to_pandas)
    ok &= report(f"{COLUMNS}x{ROWS:,} table -> DataFrame", ours, theirs, "pyarrow", 1.0)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
