"""pandas Series, Index and DataFrames to engine vectors and tables: NumPy-backed columns,
nullable extension columns, object columns, and the refusal texts."""
import decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import VECTOR, data_error, readback, type_name, vec

D = decimal.Decimal


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# ---- NumPy-backed columns ----

@pytest.mark.parametrize("series, expected_type, expected", [
    (pd.Series([1, 2, 3], dtype="int64"), "LONG", [1, 2, 3]),
    (pd.Series([1, 2], dtype="int8"), "CHAR", [1, 2]),
    (pd.Series([True, False]), "BOOL", [True, False]),
    (pd.Series([1.5, np.nan, np.inf]), "DOUBLE", [1.5, None, None]),
    (pd.Series([1.5, np.nan], dtype="float32"), "FLOAT", [1.5, None]),
    (pd.Series([], dtype="int64"), "LONG", []),
    (pd.Index([4, 5]), "LONG", [4, 5]),
    (pd.Series(["a", None, "b"]), "STRING", ["a", None, "b"]),
    (pd.Series([1, None, 3], dtype=object), "LONG", [1, None, 3]),
])
def test_numpy_backed_and_object_columns(series, expected_type, expected):
    result = vec(series)
    assert type_name(result) == expected_type
    assert readback(result) == expected


def _repeated_texts(rows):
    """Objects repeated the way a column of symbols repeats them, with texts that read alike but
    are other objects, None, non-ASCII, long and NUL-cut texts among them."""
    names = ["S001", "S002", "é-名前", "a-text-far-too-long-to-be-stored-inline", "cut\0here", "", None]
    column = [names[(i * 7) % len(names)] for i in range(rows)]
    column[5] = "".join(["S", "001"])  # equal text, another object
    return column


@pytest.mark.parametrize("rows", [5000, 20000])
def test_long_object_text_columns_repeat_their_objects(rows):
    column = _repeated_texts(rows)
    expected = [None if t in (None, "") else t.split("\0")[0] for t in column]
    for data in (pd.Series(column, dtype=object), np.array(column, dtype=object)):
        result = vec(data)
        assert type_name(result) == "STRING"
        assert result.to_numpy().tolist() == [t if t is not None else "" for t in expected]
    # A late element that is no text: the column is inferred as a short one is.
    for mixed in (column[:4999] + [7], column[:3] + [7]):
        with pytest.raises(cv.DataError, match="mixing incompatible types"):
            vec(pd.Series(mixed, dtype=object))


def test_float_series_is_not_written():
    series = pd.Series([1.0, np.nan])
    vec(series)
    assert np.isnan(series[1])


@pytest.mark.parametrize("series, target, expected_type, expected_text", [
    (pd.Series(pd.to_datetime(["2024-01-02 03:04:05", None])), None, "NANOTIMESTAMP", "[2024.01.02T03:04:05.000000000,]"),
    (pd.Series(np.array(["2024-01-02T03:04:05"], dtype="datetime64[us]")), None, "NANOTIMESTAMP",
     "[2024.01.02T03:04:05.000000000]"),
    (pd.Series(np.array(["2024-01-02T03:04:05"], dtype="datetime64[s]")), None, "DATETIME", "[2024.01.02T03:04:05]"),
    (pd.Series(np.array(["2024-01-02T03:04:05"], dtype="datetime64[ms]")), None, "TIMESTAMP", "[2024.01.02T03:04:05.000]"),
    (pd.Series(np.array(["2024-01-02T03:04:05"], dtype="datetime64[s]")), "DATE", "DATE", "[2024.01.02]"),
    (pd.Series([1.5, 2.0]), "DECIMAL64(2)", "DECIMAL64(2)", "[1.50,2.00]"),
    (pd.Series([1.0, 2.0, None]), "INT", "INT", "[1,2,]"),
    (pd.Series([1, "a"], dtype=object), "ANY", "ANY", "(1,a)"),
])
def test_temporal_and_requested_types(series, target, expected_type, expected_text):
    result = vec(series, VECTOR, target)
    assert type_name(result) == expected_type
    assert str(result) == expected_text



@pytest.mark.parametrize("unit", ["ns", "us", "ms", "s"])
@pytest.mark.parametrize("target", [None, "DATE", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP"])
def test_temporal_column_with_nat_stays_null_in_arithmetic(unit, target):
    # Engine arithmetic skips its null test when a vector says it has no nulls: NaT must be flagged.
    series = pd.Series(np.array(["2024-01-02T03:04:05", "NaT"], dtype=f"datetime64[{unit}]"))
    cv._global_vars({"withNat": vec(series, VECTOR, target)})
    assert cv._global_exec("isNull(withNat + 1)").to_list() == [False, True]
    cv._global_undef("withNat")


# ---- extension columns ----

@pytest.mark.parametrize("series, target, expected_type, expected", [
    (pd.Series([1, None, 3], dtype="Int64"), None, "LONG", [1, None, 3]),
    (pd.Series([1, None], dtype="Int8"), None, "CHAR", [1, None]),
    (pd.Series([1, None], dtype="Int32"), "INT", "INT", [1, None]),
    (pd.Series([1, None], dtype="Int64"), "DOUBLE", "DOUBLE", [1.0, None]),
    (pd.Series([True, None], dtype="boolean"), None, "BOOL", [True, None]),
    (pd.Series([1.5, None], dtype="Float64"), None, "DOUBLE", [1.5, None]),
    (pd.Series(["a", None], dtype="string"), None, "STRING", ["a", None]),
])
def test_extension_columns(series, target, expected_type, expected):
    result = vec(series, VECTOR, target)
    assert type_name(result) == expected_type
    assert readback(result) == expected


def test_string_extension_to_date_is_parsed_by_the_engine():
    result = vec(pd.Series(["2024-01-02", None], dtype="string"), VECTOR, "DATE")
    assert type_name(result) == "DATE"
    assert str(result) == "[2024.01.02,]"


@pytest.mark.parametrize("series, target, text", [
    (pd.Series([1.5], dtype="Float64"), "INT", "The value 1.5 (at index 0) is not a whole number, as INT needs; DOUBLE holds it."),
    (pd.Series([1], dtype="Int64"), "INT[]", "Cannot convert pandas dtype Int64 to INT[]."),
    (pd.Series(["a"], dtype="category"), None, "Cannot convert from pandas extension dtype category."),
    (pd.Series(["a"], dtype="category"), "STRING", "Cannot convert from pandas extension dtype category."),
    (pd.Series([1], dtype="UInt8"), None, "Cannot convert from pandas extension dtype UInt8."),
    (pd.Series([1], dtype="uint8"), None, "Cannot convert from numpy dtype uint8."),
    (pd.Series([1], dtype="float16"), None, "Cannot convert from numpy dtype float16."),
    (pd.Series([1], dtype="int64"), "OBJECT", "Unsupported to be specificed as OBJECT type."),
    (pd.Series([1], dtype="int64"), "INT[]", "Vector types cannot be specified as arrays (e.g., BOOL[], INT[])."),
    (pd.Series([1.5]), "DURATION", "Cannot convert pandas dtype float64 to DURATION"),
    (pd.Series([1.5, "x"], dtype=object), "DECIMAL64(2)", None),
])
def test_refusals(series, target, text):
    if text is None:  # an object column with a requested type fails at the element
        with data_error("The value x (at index 1) must be of DECIMAL64 type."):
            vec(series, VECTOR, target)
        return
    with data_error(text):
        vec(series, VECTOR, target)


def test_array_type_on_numpy_backed_table_column():
    with data_error("Cannot convert pandas dtype int64 to INT[]"):
        cv.convert_table(pd.DataFrame({"a": [1, 2]}), {"a": "INT[]"})


# ---- DataFrames to tables ----

def test_dataframe_to_table():
    frame = pd.DataFrame({
        "i": np.array([1, 2, 3], dtype="int64"),
        "f": [1.5, np.nan, 3.0],
        "s": ["a", "b", None],
        "n": pd.array([1, None, 3], dtype="Int64"),
        "t": pd.to_datetime(["2024-01-01", None, "2024-01-03"]),
    })
    table = cv.convert_table(frame, {})
    assert str(table.form) == "TABLE"
    assert readback(table["i"]) == [1, 2, 3]
    assert readback(table["f"]) == [1.5, None, 3.0]
    assert readback(table["s"]) == ["a", "b", None]
    assert readback(table["n"]) == [1, None, 3]
    assert type_name(table["t"]) == "NANOTIMESTAMP"


def test_dataframe_with_types_and_through_the_single_entry():
    frame = pd.DataFrame({"a": [1, 2], "b": [1.5, 2.5]})
    table = cv.convert_table(frame, {"a": "INT", "b": None})
    assert type_name(table["a"]) == "INT"
    assert type_name(table["b"]) == "DOUBLE"
    # the single entry infers every column and ignores a requested type
    wrapped = cv.create_any_vector(1, 1, frame)
    assert str(wrapped[0].form) == "TABLE"


@pytest.mark.parametrize("frame, types, text", [
    (pd.DataFrame({1: [1]}), {}, "DataFrame column names must be strings."),
    (pd.DataFrame({"": [1]}), {}, "Cannot convert Table with empty column name."),
    (pd.DataFrame({"a": [1]}), {"c": "INT"}, "Cannot convert Table with unknown key: c"),
    (pd.DataFrame({"a": [1]}), {"a\x00x": "STRING"}, "Cannot convert Table with unknown key: a\\x00x"),
    (pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("a", "x"), ("a", "y")])), {},
     "DataFrame column names must be strings."),
    (pd.DataFrame([[1]], columns=[None]), {}, "DataFrame column names must be strings."),
    (pd.DataFrame([[1, 2]], columns=["a", "a"]), {}, "The DataFrame column name a is given twice."),
    (pd.DataFrame([[1, 2.5, "x"]], columns=["a b", "c", "a b"]), {"c": "INT"}, "The DataFrame column name a b is given twice."),
])
def test_dataframe_refusals(frame, types, text):
    with data_error(text):
        cv.convert_table(frame, types)


@pytest.mark.parametrize("door", [
    lambda frame: cv.Table.from_pandas(frame),
    lambda frame: cv._global_exec("f", {"f": frame}),
    lambda frame: cv._global_call("size", frame),
])
def test_a_column_name_given_twice_is_refused_naming_it_on_every_door(door):
    with data_error("The DataFrame column name a is given twice."):
        door(pd.DataFrame([[1, 2.5]], columns=["a", "a"]))


def test_column_errors_name_the_column():
    frame = pd.DataFrame({"price": pd.Series([1, "x"], dtype=object)})
    with data_error('The value x (column "price", row 1) must be of INT type.'):
        cv.convert_table(frame, {"price": "INT"})


def test_frames_built_with_pandas_defaults_convert_in_both_pandas_generations(runtime):
    # pandas 3 makes text columns its str dtype (missing values NaN) and parses times at
    # microseconds; pandas 2 gives object columns and nanoseconds. Both reach the same engine
    # values, and a converted table does not follow later writes to the frame (copy-on-write).
    frame = pd.DataFrame({"sym": ["600000.XSHG", None, "000001.XSHE"],
                          "ts": pd.to_datetime(["2024-03-04 09:30:00.123", "2024-03-04 09:30:03.000", None]),
                          "px": [10.0, 10.01, np.nan]})
    table = cv.convert_table(frame, {"sym": "SYMBOL", "ts": "TIMESTAMP", "px": "DOUBLE"})
    frame.loc[0, "px"] = -1.0
    back = table.to_pandas()
    assert back["sym"].iloc[0] == "600000.XSHG" and pd.isna(back["sym"].iloc[1])
    assert back["ts"].tolist()[:2] == [pd.Timestamp("2024-03-04 09:30:00.123"), pd.Timestamp("2024-03-04 09:30:03")]
    assert pd.isna(back["ts"].iloc[2])
    assert back["px"].iloc[0] == 10.0 and np.isnan(back["px"].iloc[2])
    cv._global_vars({"defaults": frame})
    assert cv._global_exec("typestr(defaults.sym)").to_python() == "STRING VECTOR"
    assert cv._global_exec("defaults.sym[1]").to_python() in ("", None)
