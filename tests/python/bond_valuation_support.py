"""A ten-year bond both bond engines value: 240001.IB, 2.3 % a year from 2024-01-15 to 2034-01-15,
quoted at a yield of 2.25 %, and its figures as of two trade dates (at its value date it would be
worth 100.443311 with a duration of 9.049159)."""
import numpy as np

import _corvanecpp as cv

SYMBOL = "240001.IB"
YIELD = 2.25
DAYS = [np.datetime64("2024-03-11", "D"), np.datetime64("2024-03-12", "D")]
FULL_PRICES = [100.785849, 100.791977]
DURATIONS = [8.896154, 8.893422]
CONVEXITIES = [89.198463, 89.149360]


def reference():
    return cv.convert_table(
        {"symbol": [SYMBOL], "couponRate": [2.3], "frequency": np.array([1], dtype=np.int32),
         "valueDate": np.array(["2024-01-15"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2034-01-15"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})
