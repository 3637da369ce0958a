"""One row of an array vector written at an int key reads its value as the same row written at a slice."""
import datetime
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

ONE_ROW_FORMS = {
    "a list of one value": lambda x: [x],
    "an array of one value": lambda x: np.array([x]),
    "one value": lambda x: x,
}


def written(type_name, key, value):
    v = cv.Vector.from_list([[None]], type=type_name)
    v[key] = value
    return v.to_list()


def outcome(write):
    try:
        return write()
    except (cv.DataError, cv.ProgrammingError) as e:
        return type(e), str(e)


# The int key took a truth value into decimals as 1.00, and refused a moment given NANOTIME[], NaT
# given a time of day, and a type's least value as past its range, where the slice reads each as the
# plain write of its element type does (refused; the time of day; null; null).
@pytest.mark.parametrize("form", list(ONE_ROW_FORMS))
@pytest.mark.parametrize("type_name, x, held", [
    ("DECIMAL64(2)[]", True, "The value {} (at index 0): Cannot convert bool to DECIMAL64."),
    ("DECIMAL32(2)[]", np.True_, "The value {} (at index 0): Cannot convert bool to DECIMAL32."),
    ("NANOTIME[]", np.datetime64("2024-01-05T10:00:05"), [[36005000000000]]),
    ("NANOTIME[]", datetime.datetime(2024, 1, 5, 10, 0, 5), [[36005000000000]]),
    ("SECOND[]", np.datetime64("NaT"), [[None]]),
    ("TIME[]", pd.NaT, [[None]]),
    ("INT[]", -2**31, [[None]]),
    ("CHAR[]", np.int16(-128), [[None]]),
    ("DOUBLE[]", 5.5, [[5.5]]),
    ("DECIMAL64(2)[]", cv.Bool(True), [[1]]),
])
def test_an_int_keys_one_row_reads_its_value_as_the_slice_does(runtime, form, type_name, x, held):
    if form == "an array of one value" and isinstance(x, (cv.Bool, type(pd.NaT))):
        pytest.skip("NumPy makes no array of that value's own kind")
    value = ONE_ROW_FORMS[form](x)
    at_slice = outcome(lambda: written(type_name, slice(0, 1), [[x]]))
    if isinstance(held, str):
        assert at_slice[1].endswith(held.format(repr(x)))
        named = repr(np.array([x])[0] if form == "an array of one value" else x)
        with pytest.raises(cv.DataError, match=re.escape(held.format(named)) + "$"):
            written(type_name, 0, value)
        return
    assert at_slice == held
    assert written(type_name, 0, value) == held


# One value still fills its row, whatever the row's length.
def test_one_value_at_an_int_key_fills_the_row(runtime):
    v = cv.Vector.from_list([[1, 2, 3], [4]], type="INT[]")
    v[0] = [-2**31]
    v[1] = 7
    assert v.to_list() == [[None, None, None], [7]]
