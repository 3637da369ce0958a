"""A list of columns appended to a table is read by the table's column types as a DataFrame is."""
import decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

APPEND_DOORS = {
    "_append_ to a table": (cv.create_table, cv._append_),
    "_append_ to a stream table": (cv.create_stream_table, cv._append_),
    "append! by _global_call": (cv.create_stream_table, lambda t, rows: cv._global_call("append!", t, rows)),
    "Session.call": (cv.create_table, lambda t, rows: cv.Session().call("append!", t, rows)),
}
US = np.array(["2024-01-05T10:00:05.123456"], "datetime64[us]")


def appended(door, types, rows):
    make, append = APPEND_DOORS[door]
    t = make(types, 0, 0)
    try:
        append(t, rows)
    except (cv.DataError, cv.ProgrammingError, RuntimeError) as e:
        return type(e), str(e)
    return [cv._global_exec(f"exec {name} from t", {"t": t}).to_list() for name in types]


# The list of columns took a datetime64[us] column into LONG as nanoseconds and truth values into a
# decimal column as 1.00, and refused DOUBLE and timedelta64 columns, where the same column of a
# frame is NumPy's count, or refused as convert_table refuses it.
@pytest.mark.parametrize("door", list(APPEND_DOORS))
@pytest.mark.parametrize("types, columns, held", [
    ({"c": "LONG"}, [US], [[1704448805123456]]),
    ({"c": "LONG"}, [pd.Series(US)], [[1704448805123456]]),
    ({"c": "DOUBLE"}, [US], [[1704448805123456.0]]),
    ({"c": "LONG"}, [np.array([5], "timedelta64[s]")], [[5]]),
    ({"c": "DECIMAL64(2)"}, [np.array([True])], 'The value True (column "c", row 0) must be of DECIMAL64 type.'),
    ({"c": "DECIMAL64(2)"}, [[True]], 'The value True (column "c", row 0) must be of DECIMAL64 type.'),
    ({"c": "DECIMAL64(2)"}, [(True,)], 'The value True (column "c", row 0) must be of DECIMAL64 type.'),
    ({"k": "INT", "c": "LONG"}, [[1, None], np.concatenate([US, US])], [[1, None], [1704448805123456] * 2]),
    ({"k": "INT", "c": "DECIMAL64(2)"}, [[1], [decimal.Decimal("1.5")]], [[1], [decimal.Decimal("1.50")]]),
])
def test_a_list_of_columns_is_read_as_the_same_frame(runtime, door, types, columns, held):
    got = appended(door, types, columns)
    frame = appended(door, types, pd.DataFrame(dict(zip(types, columns))))
    if isinstance(held, str):
        assert got[1] == frame[1] == held
    else:
        assert got == frame == held
