"""NumPy arrays to vectors and matrices: every numeric dtype, bool, datetime64 in every unit,
texts, object arrays element by element, 2-D arrays as column-major matrices."""
import datetime
import decimal

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from convert_support import ANY_VECTOR, ARRAY_VECTOR, SET, VECTOR, data_error, readback, type_name, vec

D = decimal.Decimal


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# ---- typed arrays, inferred from the dtype ----

@pytest.mark.parametrize("dtype, expected", [
    ("bool", "BOOL"), ("int8", "CHAR"), ("int16", "SHORT"), ("int32", "INT"), ("int64", "LONG"),
    ("float32", "FLOAT"), ("float64", "DOUBLE"),
])
def test_numeric_dtypes(dtype, expected):
    array = np.array([0, 1, 1, 0, 1], dtype=dtype)
    result = vec(array)
    assert type_name(result) == expected
    assert readback(result) == array.tolist()


@pytest.mark.parametrize("dtype", ["uint8", "uint64", "float16", "complex128", "timedelta64[s]", "datetime64[W]"])
def test_unsupported_dtypes(dtype):
    with data_error(f"Cannot convert from numpy dtype {np.dtype(dtype)}."):
        vec(np.zeros(2, dtype=dtype))


@pytest.mark.parametrize("dtype, null_text", [("float64", "DOUBLE"), ("float32", "FLOAT")])
def test_nan_and_infinities_become_nulls(dtype, null_text):
    array = np.array([1.5, np.nan, np.inf, -np.inf, 2.0], dtype=dtype)
    before = array.copy()
    result = vec(array)
    assert type_name(result) == null_text
    assert readback(result) == [1.5, None, None, None, 2.0]
    np.testing.assert_array_equal(array, before)  # the source is never written


@pytest.mark.parametrize("array, target, expected_type, expected", [
    (np.array([1, 2, 300], dtype="int64"), "INT", "INT", [1, 2, 300]),
    (np.array([1, 2], dtype="uint8"), "LONG", "LONG", [1, 2]),
    (np.array([1.0, -1.0, np.nan]), "LONG", "LONG", [1, -1, None]),
    (np.array([True, False]), "INT", "INT", [1, 0]),
    (np.array([1, 2], dtype="int32"), "DOUBLE", "DOUBLE", [1.0, 2.0]),
    (np.array([1.25, 2.5]), "DECIMAL64(2)", "DECIMAL64(2)", None),
    (np.array([1.5, 2.0]), "ANY", "ANY", [1.5, 2.0]),
    (np.array(["a", "bc"]), None, "STRING", ["a", "bc"]),
    (np.array(["a", "bc"]), "SYMBOL", "SYMBOL", "[a,bc]"),
    (np.array([b"a", b"bc"]), None, "BLOB", [b"a", b"bc"]),
])
def test_requested_types(array, target, expected_type, expected):
    result = vec(array, VECTOR, target)
    assert type_name(result) == expected_type
    if expected is None:
        assert str(result) == "[1.25,2.50]"
    elif isinstance(expected, str):
        assert str(result) == expected
    else:
        assert readback(result) == expected


def test_strided_and_reversed_views_are_read_in_order():
    base = np.arange(10, dtype="int64")
    assert readback(vec(base[::2])) == [0, 2, 4, 6, 8]
    assert readback(vec(base[::-3])) == [9, 6, 3, 0]
    floats = np.arange(6, dtype="float64")
    assert readback(vec(floats[1::2])) == [1.0, 3.0, 5.0]


def test_large_array_is_converted_whole():
    array = np.arange(3_000_000, dtype="int64")
    array[123_456] = np.iinfo(np.int64).min
    result = vec(array)
    assert len(result) == 3_000_000
    assert result[123_456].is_null()
    assert readback(result[2_999_999]) == 2_999_999


def test_float_typed_requests():
    with data_error("Cannot convert float64 to DURATION"):
        vec(np.array([1.0]), VECTOR, "DURATION")


# ---- datetime64 in every unit ----

@pytest.mark.parametrize("unit, text, expected_type, expected_text", [
    ("M", "2024-05", "MONTH", "[2024.05M,]"),
    ("D", "2024-05-06", "DATE", "[2024.05.06,]"),
    ("h", "2024-05-06T07", "DATEHOUR", "[2024.05.06T07,]"),
    ("m", "2024-05-06T07:08", "DATETIME", "[2024.05.06T07:08:00,]"),
    ("s", "2024-05-06T07:08:09", "DATETIME", "[2024.05.06T07:08:09,]"),
    ("ms", "2024-05-06T07:08:09.010", "TIMESTAMP", "[2024.05.06T07:08:09.010,]"),
    ("us", "2024-05-06T07:08:09.000011", "NANOTIMESTAMP", "[2024.05.06T07:08:09.000011000,]"),
    ("ns", "2024-05-06T07:08:09.000000012", "NANOTIMESTAMP", "[2024.05.06T07:08:09.000000012,]"),
])
def test_datetime64_units(unit, text, expected_type, expected_text):
    array = np.array([text, "NaT"], dtype=f"datetime64[{unit}]")
    result = vec(array)
    assert type_name(result) == expected_type
    assert str(result) == expected_text


def test_datetime64_month_counts_from_year_zero():
    result = vec(np.array(["1970-01", "2024-05"], dtype="datetime64[M]"))
    assert str(result) == "[1970.01M,2024.05M]"
    assert str(result) == str(vec([23640, 24292], VECTOR, "MONTH"))


@pytest.mark.parametrize("array, target, expected_text", [
    (np.array(["2024-05-06T07:08:09"], dtype="datetime64[ns]"), "DATE", "[2024.05.06]"),
    (np.array(["2024-05-06T07:08:09"], dtype="datetime64[s]"), "TIME", "[07:08:09.000]"),
    (np.array([19000, 19001], dtype="int64"), "DATE", "[2022.01.08,2022.01.09]"),
    (np.array(["2024-01-01", "2024-02-03"]), "DATE", "[2024.01.01,2024.02.03]"),
    # weeks are counted in days: week 2817 after 1970-01-01 (a Thursday) is 2023.12.28
    (np.array(["2023-12-28"], dtype="datetime64[W]"), "DATE", "[2023.12.28]"),
    (np.array([0, 1, "NaT"], dtype="datetime64[W]"), "DATE", "[1970.01.01,1970.01.08,]"),
])
def test_datetime64_requested_types(array, target, expected_text):
    assert str(vec(array, VECTOR, target)) == expected_text


def test_bytes_array_to_date_is_refused():
    for array in (np.array([b"2024-01-01"]), np.array([b"2024"])):   # digits are no count either
        with data_error(f"Cannot convert {array.dtype} to DATE"):
            vec(array, VECTOR, "DATE")


# A text array given a date or time type reads each text as a date, as a list, an object column and
# a pandas text column do: a text of digits is no count of days or milliseconds, whatever stands
# beside it.
@pytest.mark.parametrize("texts, type_name, bad", [
    (["2024"], "DATE", "2024"),
    (["2024", "2025"], "DATE", "2024"),
    (["2024-01-02", "20240102"], "DATE", "20240102"),
    (["20240102093000"], "TIMESTAMP", "20240102093000"),
    (["12"], "SECOND", "12"),
    ([" 12"], "MINUTE", " 12"),
    (["1_000"], "DATE", "1_000"),
    (["\u0661\u0662"], "DATE", "\u0661\u0662"),   # Arabic-Indic digits
    (["2024-01-02", "a"], "DATE", "a"),   # and a text that is no date at all
])
def test_a_text_array_of_digits_given_a_temporal_type_is_refused_as_no_date(texts, type_name, bad):
    text = f'Can\'t convert "{bad}" to {type_name}.'
    array = np.array(texts)
    for convert in (lambda: cv.Vector.from_numpy(array, type=type_name),
                    lambda: cv.convert_table({"c": array}, {"c": type_name}),
                    lambda: cv.Matrix.from_numpy(array.reshape(1, -1), type=type_name),
                    lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(texts, dtype="string")}), {"c": type_name}),
                    lambda: cv.convert_table(pd.DataFrame({"c": arrow_texts(texts)}), {"c": type_name}),
                    lambda: cv.convert_table(pd.DataFrame({"c": arrow_texts(texts, dictionary=True)}), {"c": type_name}),
                    lambda: cv.convert_table(pd.DataFrame({"c": arrow_text_lists(texts)}), {"c": type_name + "[]"})):
        with data_error(text):
            convert()


def arrow_texts(texts, dictionary=False):
    arrow_type = pa.dictionary(pa.int32(), pa.string()) if dictionary else pa.string()
    return pd.Series(pa.array(texts, pa.string()).cast(arrow_type), dtype=pd.ArrowDtype(arrow_type))


def arrow_text_lists(texts):
    return pd.Series([texts], dtype=pd.ArrowDtype(pa.list_(pa.string())))


def test_a_text_array_of_dates_given_a_temporal_type_is_read_as_dates():
    array = np.array(["2024-01-02", ""])
    assert cv.Vector.from_numpy(array, type="DATE").to_list() == [datetime.date(2024, 1, 2), None]
    assert cv.Matrix.from_numpy(np.array([["10:00:01"]]), type="SECOND").to_list() == [[datetime.time(10, 0, 1)]]


# An Arrow text column, plain or dictionary-encoded, reads its texts as dates as every other text
# form does; a missing value and the empty text are null.
@pytest.mark.parametrize("dictionary", [False, True])
@pytest.mark.parametrize("texts, type_name, expected", [
    (["2024-01-02", None, ""], "DATE", [datetime.date(2024, 1, 2), None, None]),
    (["2024.01.02T09:30:00.005"], "TIMESTAMP", [datetime.datetime(2024, 1, 2, 9, 30, 0, 5000)]),
    (["10:00:01", None], "SECOND", [datetime.time(10, 0, 1), None]),
    (["2024.03M"], "MONTH", [datetime.date(2024, 3, 1)]),
])
def test_an_arrow_text_column_given_a_temporal_type_is_read_as_dates(texts, type_name, expected, dictionary):
    table = cv.convert_table(pd.DataFrame({"c": arrow_texts(texts, dictionary)}), {"c": type_name})
    assert table["c"].to_list() == expected
    assert table["c"].to_list() == cv.convert_table({"c": np.array([t or "" for t in texts])}, {"c": type_name})["c"].to_list()


def test_an_arrow_text_list_column_given_a_temporal_array_type_reads_dates():
    column = pd.Series([["2024-01-02", None], None, ["2024-01-03"]], dtype=pd.ArrowDtype(pa.list_(pa.string())))
    table = cv.convert_table(pd.DataFrame({"c": column}), {"c": "DATE[]"})
    assert table["c"].to_list() == [[datetime.date(2024, 1, 2), None], [], [datetime.date(2024, 1, 3)]]


# ---- object arrays ----

OBJECT_INFERENCE = [
    ([1, 2, None], "LONG", [1, 2, None]),
    ([1, 2.5], "DOUBLE", [1.0, 2.5]),
    ([None, float("nan")], "DOUBLE", [None, None]),
    (["a", None], "STRING", ["a", None]),
    # ASCII, non-ASCII and long texts; a text keeps a NUL whole, as a scalar does.
    (["a\0b", "\u00e9" * 20, "x" * 30, None, ""], "STRING", ["a\0b", "\u00e9" * 20, "x" * 30, None, None]),
    ([None, 1, 2 ** 40, None], "LONG", [None, 1, 2 ** 40, None]),
    # A column of texts that meets another kind of missing value only past its first chunks.
    ([None] + ["a"] * 5000 + [float("nan"), None, "b"], "STRING", [None] + ["a"] * 5000 + [None, None, "b"]),
    ([D("1.5"), D("2.5")], "DECIMAL128(1)", None),
]


@pytest.mark.parametrize("values, expected_type, expected", OBJECT_INFERENCE)
def test_object_array_inference(values, expected_type, expected):
    result = vec(np.array(values, dtype=object))
    assert type_name(result) == expected_type
    if expected is not None:
        assert readback(result) == expected


def test_object_array_null_only_and_empty():
    for values in ([None, None], []):
        result = vec(np.array(values, dtype=object))
        assert len(result) == len(values)
        assert type_name(result) == "VOID"
    with data_error("Cannot create a Set containing only null elements."):
        vec(np.array([None], dtype=object), SET)


def test_object_array_mixed_and_nested():
    mixed = np.array([1, "a"], dtype=object)
    with data_error("Cannot create a Vector with mixing incompatible types."):
        vec(mixed, VECTOR)
    with data_error("Cannot create a Vector with mixing incompatible types."):
        vec(np.array(["a"] * 5000 + [1], dtype=object), VECTOR)
    assert type_name(vec(mixed, ANY_VECTOR)) == "ANY"
    nested = np.empty(2, dtype=object)
    nested[0], nested[1] = [1, 2], [3]
    with data_error("Cannot convert the specified object to a 1D Vector as it contains array-like elements."):
        vec(nested, VECTOR)
    assert str(vec(nested, ARRAY_VECTOR)) == "[[1,2],[3]]"


OBJECT_REQUESTED = [
    ([1, None, 3], "INT", "[1,,3]"),
    ([True, 0, 1, None], "BOOL", "[true,false,true,]"),
    ([1, 2.5, float("inf")], "DOUBLE", "[1,2.5,]"),
    ([1, None], "CHAR", "[1,]"),
    ([datetime.date(2024, 1, 1), None], "DATE", "[2024.01.01,]"),
    (["a", None, b"x", 5, float("nan")], "STRING", "[a,,x,5,]"),
    ([None, D("1.23"), D("4.5")], "DECIMAL64", "[,1.23,4.50]"),
    ([None, None], "DECIMAL64", "[,]"),
    ([D("1.5"), None, 2], "DECIMAL64(2)", "[1.50,,2.00]"),
    ([1, "a"], "ANY", "(1,a)"),
]


@pytest.mark.parametrize("values, target, expected_text", OBJECT_REQUESTED)
def test_object_array_requested_types(values, target, expected_text):
    assert str(vec(np.array(values, dtype=object), VECTOR, target)) == expected_text


@pytest.mark.parametrize("values, target, text", [
    ([1, 2.5], "INT", "The value 2.5 (at index 1) must be of INT type."),
    ([1, 1 << 40], "INT", f"The value {1 << 40} (at index 1) is outside the range of INT; LONG holds it."),
    ([1, 2], "BOOL", "The value 2 (at index 1) is outside the range of BOOL; CHAR holds it."),
    ([1, 1e39], "FLOAT", "The value 1e+39 (at index 1) is outside the range of FLOAT; DOUBLE holds it."),
    ([1, np.float64(1e39)], "FLOAT", "The value 1e+39 (at index 1) is outside the range of FLOAT; DOUBLE holds it."),
    ([1.5], "DECIMAL64", "The value 1.5 (at index 0) must be of DECIMAL64 type."),
    ([D("1"), "abc"], "DECIMAL64(2)", "The value abc (at index 1) must be of DECIMAL64 type."),
    (["x"], "DATE", "The value x (at index 0) must be of DATE type."),
    (["not-a-guid"], "UUID", "The value not-a-guid (at index 0) must be of UUID type."),
    ([b"\x00\x01", 7], "BLOB", "The value 7 (at index 1) must be of BLOB type."),
    ([1], "VOID", "Cannot convert to data type VOID."),
])
def test_object_array_element_errors(values, target, text):
    with data_error(text):
        vec(np.array(values, dtype=object), VECTOR, target)


def test_object_array_strided_view():
    base = np.array([1, None, 2, None, 3], dtype=object)
    assert str(vec(base[::2], VECTOR, "INT")) == "[1,2,3]"


def test_object_array_uuid_and_blob_fills():
    guid = "5d212a78-cc48-e3b1-4235-b4d91473ee87"
    assert str(vec(np.array(["", guid], dtype=object), VECTOR, "UUID")) == f"[,{guid}]"
    blobs = vec(np.array([b"\x00\x01", None, "é"], dtype=object), VECTOR, "BLOB")
    assert readback(blobs) == [b"\x00\x01", None, "é".encode()]


def test_text_fill_runs_past_one_chunk():
    texts = [f"t{i}" for i in range(2500)]
    result = vec(np.array(texts, dtype=object), VECTOR, "STRING")
    assert readback(result) == texts


def test_decimal_fill_runs_past_one_chunk():
    values = [D(i) / 100 for i in range(70000)]
    result = vec(np.array(values, dtype=object), VECTOR, "DECIMAL64(2)")
    assert len(result) == 70000
    assert str(result[69999]) == "699.99"


# ---- array types are refused for NumPy arrays ----

def test_array_types_refused():
    array = np.array([1, 2])
    with data_error("To create an ArrayVector from numpy.ndarray, dtype must be 'object'."):
        vec(array, ARRAY_VECTOR, "INT")
    with data_error("Vector types cannot be specified as arrays (e.g., BOOL[], INT[])."):
        vec(array, VECTOR, "INT[]")


# ---- matrices ----

def test_two_dimensional_array_is_column_major():
    matrix = cv.convert_matrix(np.array([[1, 2, 3], [4, 5, 6]]), None)
    assert str(matrix.form) == "MATRIX"
    assert type_name(matrix) == "LONG"
    assert readback(cv.convert_vector(np.array([[1, 2, 3], [4, 5, 6]]).T.reshape(6), 0)) == [1, 4, 2, 5, 3, 6]
    assert str(matrix) == "#0 #1 #2\n-- -- --\n1  2  3\n4  5  6\n"


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_numpy_matrix_class_gives_the_same_matrix():
    assert str(cv.convert_matrix(np.matrix([[1, 2, 3], [4, 5, 6]]), None)) == str(
        cv.convert_matrix(np.array([[1, 2, 3], [4, 5, 6]]), None))


def test_one_dimensional_array_to_matrix():
    assert str(cv.convert_matrix([1, 2, 3], None)) == str(cv.convert_matrix([[1, 2, 3]], None))
    assert str(cv.convert_matrix([1, 2, 3], "INT")) == str(cv.convert_matrix([[1], [2], [3]], "INT"))


def test_dimension_refusals():
    with data_error("Cannot create a Matrix from the given numpy.ndarray with dimension greater than 2."):
        vec(np.zeros((2, 2, 2)))
    with data_error("Cannot create a Matrix from the given numpy.ndarray with dimension greater than 2."):
        cv.convert_matrix(np.zeros((2, 2, 2)), None)
    with data_error("Cannot create a Vector from numpy.ndarray with dimension greater than 1."):
        vec(np.zeros((2, 2)))
    with pytest.raises(IndexError):
        vec(np.array(5))


def test_repeated_text_objects_and_their_neighbours():
    a, b = "alpha", "b" * 40
    values = [a, a, None, a, b, b, "", b, a] * 300 + [a] * 1100
    assert readback(vec(np.array(values, dtype=object), VECTOR, "STRING")) == [v or None for v in values]
    symbols = vec(np.array(values, dtype=object), VECTOR, "SYMBOL")
    assert list(symbols.to_numpy()) == [v if v else None for v in values]
    # A bad element after a run of one repeated object is named at its own position.
    guid = "5d212a78-cc48-e3b1-4235-b4d91473ee87"
    bad = np.array([guid] * 1500 + ["not-a-guid", guid], dtype=object)
    with data_error("The value not-a-guid (at index 1500) must be of UUID type."):
        vec(bad, VECTOR, "UUID")


class _EmptiesItsArray:
    """An element whose text, when read, drops every element of its array (and so their last references)."""

    def __init__(self, array):
        self.array = array

    def __str__(self):
        self.array[:] = None
        return "emptied"


@pytest.mark.parametrize("target", ["STRING", "SYMBOL", None])
def test_element_code_changing_its_array_mid_conversion(target):
    array = np.array([f"t{i}" * 3 for i in range(3000)] + [None, "tail"], dtype=object)
    array[1500] = _EmptiesItsArray(array)
    try:
        result = vec(array, VECTOR, target) if target else vec(array, VECTOR)
    except cv.DataError:  # refusing the odd element is fine; crashing is not
        assert target is None
        return
    values = list(result.to_numpy())
    assert values[:2] == ["t0t0t0", "t1t1t1"] and values[1500] == "emptied"


class _EmptiesItsArrayWhenProbed:
    """An element whose attribute lookup, made while its type is inferred, drops every element of its array."""

    def __init__(self, array):
        self.array = array

    def __getattr__(self, name):
        self.array[:] = None
        raise AttributeError(name)


def test_element_code_changing_its_array_while_its_type_is_inferred():
    # The element is held by its array alone: the conversion must keep it (and the texts read before it) alive.
    array = np.array([f"t{i}" * 3 for i in range(3000)], dtype=object)
    array[1500] = _EmptiesItsArrayWhenProbed(array)
    with pytest.raises(cv.DataError, match="_EmptiesItsArrayWhenProbed"):
        vec(array, VECTOR)


def test_datetime64_counts_in_place_strided_and_reversed():
    base = np.array(["2024-01-02T03:04:05.006", "NaT", "2024-01-03", "NaT", "1969-12-31T23:59:59.999"],
                    dtype="datetime64[ms]")
    whole = "[2024.01.02T03:04:05.006,,2024.01.03T00:00:00.000,,1969.12.31T23:59:59.999]"
    kept = vec(base, VECTOR)
    assert str(kept) == whole
    assert str(vec(base[::2], VECTOR)) == "[2024.01.02T03:04:05.006,2024.01.03T00:00:00.000,1969.12.31T23:59:59.999]"
    assert str(vec(base[::-1], VECTOR)) == "[1969.12.31T23:59:59.999,,2024.01.03T00:00:00.000,,2024.01.02T03:04:05.006]"
    back = cv.convert_table(pd.DataFrame({"t": base}), {}).to_pandas()["t"]
    assert back.isna().tolist() == [False, True, False, True, False]
    assert back.dropna().astype("int64").tolist() == base[~np.isnat(base)].astype("int64").tolist()
    base[0] = np.datetime64("2000-01-01", "ms")
    assert str(kept) == whole  # the engine keeps its own copy of a writeable array


# A date, time or duration is no truth value: an array of them given BOOL is refused as a decimal type
# refuses it, never read by its counts (1970-01-02 one day, once True).
@pytest.mark.parametrize("values, dtype, first", [
    (["1970-01-01", "1970-01-02"], "datetime64[D]", ("1970-01-01", "1970-01-01T00:00:00", 0)),
    (["2024-01-02", "2024-01-03"], "datetime64[D]", ("2024-01-02", "2024-01-02T00:00:00", 0)),
    (["NaT", "1970-01-02"], "datetime64[D]", ("1970-01-02", "1970-01-02T00:00:00", 1)),
    ([1, 2], "timedelta64[s]", ("1 seconds", "1 seconds", 0)),
])
@pytest.mark.parametrize("target", ["BOOL", "DECIMAL32(2)"])
def test_a_temporal_array_given_bool_is_refused_as_a_kind_it_does_not_take(values, dtype, first, target):
    array = np.array(values, dtype)
    value, column_value, row = first
    name = target.split("(")[0]
    with data_error(f"The value {value} (at index {row}) must be of {name} type."):
        cv.Vector.from_numpy(array, type=target)
    with data_error(f'The value {column_value} (column "c", row {row}) must be of {name} type.'):
        cv.convert_table(pd.DataFrame({"c": array}), {"c": target})
