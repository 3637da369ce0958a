"""A float array given a decimal type with no scale: a float with places is refused, never rounded."""
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

ARRAY_DOORS = {
    "from_numpy": lambda values, type_name: cv.Vector.from_numpy(values, type=type_name).to_list(),
    "convert_table": lambda values, type_name: cv.convert_table(pd.DataFrame({"c": values}), {"c": type_name})["c"].to_list(),
    "convert_stream_table": lambda values, type_name: cv.convert_stream_table(
        pd.DataFrame({"c": values}), {"c": type_name})["c"].to_list(),
}


def place(door, row):
    return f"(at index {row})" if door == "from_numpy" else f'(column "c", row {row})'


# These doors rounded 0.1 and 2.75 to 0 and 3 at scale 0, where a float alone keeps its places and
# a list refuses it; whole floats, NaN and a scale given are read as before.
@pytest.mark.parametrize("door", list(ARRAY_DOORS))
@pytest.mark.parametrize("type_name", ["DECIMAL32", "DECIMAL64", "DECIMAL128"])
@pytest.mark.parametrize("dtype", ["float64", "float32"])
def test_a_float_with_places_is_refused_given_no_scale(runtime, door, type_name, dtype):
    write = ARRAY_DOORS[door]
    values = np.array([1.0, 2.75], dtype)
    with pytest.raises(cv.DataError, match=re.escape(
            f"The value 2.75 {place(door, 1)} has places, which {type_name} given no scale would round to a whole "
            "number: give the type a scale.") + "$"):
        write(values, type_name)
    assert [str(x) for x in write(np.array([1.0, np.nan, -3.0], dtype), type_name)] == ["1", "None", "-3"]
    assert [str(x) for x in write(values, type_name + "(2)")] == ["1.00", "2.75"]
    assert [str(x) for x in write(np.array([0.1, 2.75], dtype), type_name + "(0)")] == ["0", "3"]
