"""Engine vectors to NumPy arrays (dtype per type, widening when nulls are present, NaN / NaT for
nulls, object arrays for texts, decimals and nested vectors), tables to DataFrames, and the
round trip NumPy / pandas -> engine -> NumPy / pandas."""
import decimal
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import _corvanecpp as cv
from convert_support import text_vector


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def vector(values, type_):
    return cv.convert_vector(values, 0, type_)


D = decimal.Decimal
NaT = np.datetime64("NaT")

# (values, engine type, expected dtype, expected array)
NATIVE = [
    ([True, False], "BOOL", "bool", [True, False]),
    ([1, -2], "CHAR", "int8", [1, -2]),
    ([1, -2], "SHORT", "int16", [1, -2]),
    ([1, -2], "INT", "int32", [1, -2]),
    ([1, 2**40], "LONG", "int64", [1, 2**40]),
    ([1.5, -2.0], "FLOAT", "float32", [1.5, -2.0]),
    ([1.5, -2.0], "DOUBLE", "float64", [1.5, -2.0]),
    ([0, 18262], "DATE", "datetime64[D]", ["1970-01-01", "2020-01-01"]),
    ([24240, 23640], "MONTH", "datetime64[M]", ["2020-01", "1970-01"]),
    ([3723004], "TIME", "datetime64[ms]", ["1970-01-01T01:02:03.004"]),
    ([62], "MINUTE", "datetime64[m]", ["1970-01-01T01:02"]),
    ([3723], "SECOND", "datetime64[s]", ["1970-01-01T01:02:03"]),
    ([-1], "DATETIME", "datetime64[s]", ["1969-12-31T23:59:59"]),
    ([1500], "TIMESTAMP", "datetime64[ms]", ["1970-01-01T00:00:01.500"]),
    ([5], "NANOTIME", "datetime64[ns]", ["1970-01-01T00:00:00.000000005"]),
    ([-5], "NANOTIMESTAMP", "datetime64[ns]", ["1969-12-31T23:59:59.999999995"]),
    ([24], "DATEHOUR", "datetime64[h]", ["1970-01-02T00"]),
]


@pytest.mark.parametrize("values, type_, dtype, expected", NATIVE)
def test_native_dtypes_without_nulls(values, type_, dtype, expected):
    result = vector(values, type_).to_numpy()
    assert result.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(result, np.array(expected, dtype=dtype))


# (values with a null, engine type, expected dtype, expected array)
WITH_NULLS = [
    ([True, None, False], "BOOL", "object", [True, None, False]),
    ([1, None], "CHAR", "float64", [1.0, np.nan]),
    ([1, None], "SHORT", "float64", [1.0, np.nan]),
    ([1, None], "INT", "float64", [1.0, np.nan]),
    ([2**40, None], "LONG", "float64", [float(2**40), np.nan]),
    ([1.5, None], "FLOAT", "float32", [1.5, np.nan]),
    ([1.5, None], "DOUBLE", "float64", [1.5, np.nan]),
    ([1, None], "DATE", "datetime64[D]", ["1970-01-02", NaT]),
    ([24240, None], "MONTH", "datetime64[M]", ["2020-01", NaT]),
    ([1, None], "TIME", "datetime64[ms]", ["1970-01-01T00:00:00.001", NaT]),
    ([1, None], "MINUTE", "datetime64[m]", ["1970-01-01T00:01", NaT]),
    ([1, None], "SECOND", "datetime64[s]", ["1970-01-01T00:00:01", NaT]),
    ([1, None], "DATETIME", "datetime64[s]", ["1970-01-01T00:00:01", NaT]),
    ([1, None], "TIMESTAMP", "datetime64[ms]", ["1970-01-01T00:00:00.001", NaT]),
    ([1, None], "NANOTIME", "datetime64[ns]", ["1970-01-01T00:00:00.000000001", NaT]),
    ([1, None], "NANOTIMESTAMP", "datetime64[ns]", ["1970-01-01T00:00:00.000000001", NaT]),
    ([1, None], "DATEHOUR", "datetime64[h]", ["1970-01-01T01", NaT]),
]


@pytest.mark.parametrize("values, type_, dtype, expected", WITH_NULLS)
def test_nulls_widen_or_become_nan_and_nat(values, type_, dtype, expected):
    result = vector(values, type_).to_numpy()
    assert result.dtype == np.dtype(dtype)
    if dtype == "object":
        assert list(result) == expected
    else:
        np.testing.assert_array_equal(result, np.array(expected, dtype=dtype))


@pytest.mark.parametrize("type_, dtype", [
    ("BOOL", "bool"), ("INT", "int32"), ("DOUBLE", "float64"), ("DATE", "datetime64[D]"),
    ("NANOTIMESTAMP", "datetime64[ns]"), ("STRING", "object"), ("DECIMAL32(2)", "object"),
])
def test_empty_vector_gives_empty_array_of_the_dtype(type_, dtype):
    result = cv.convert_vector([], 0, type_).to_numpy()
    assert result.shape == (0,) and result.dtype == np.dtype(dtype)


def test_object_arrays():
    symbols = vector(["a", "b", "a", None], "SYMBOL").to_numpy()
    assert list(symbols) == ["a", "b", "a", None]
    assert symbols[0] is symbols[2]
    assert list(vector(["x", "", None], "STRING").to_numpy()) == ["x", "", ""]
    assert list(vector(["5d212a78-cc48-e3b1-4235-b4d91473ee87", None], "UUID").to_numpy()) == [
        "5d212a78-cc48-e3b1-4235-b4d91473ee87", ""]
    assert list(vector(["192.168.1.1", "::1"], "IPADDR").to_numpy()) == ["192.168.1.1", "::1"]
    assert list(vector(["e1671797c52e15f763380b45e841ec32"], "INT128").to_numpy()) == [
        "e1671797c52e15f763380b45e841ec32"]
    decimals = cv.convert_vector([D("123.45"), None], 0, ["DECIMAL64", 2]).to_numpy()
    assert decimals.dtype == object and list(decimals) == [D("123.45"), None]
    assert list(cv.convert_vector([D("-1.5")], 0, ["DECIMAL32", 1]).to_numpy()) == [D("-1.5")]
    assert list(cv.convert_vector([D("1.0001"), None], 0, ["DECIMAL128", 4]).to_numpy()) == [D("1.0001"), None]
    anys = cv.convert_vector([1, "a"], 1).to_numpy()
    assert [type(x).__name__ for x in anys] == ["Long", "String"]


def test_blob_elements_keep_every_byte():
    raws = [b"a\x00b", b"", b"\x00\x00", b"plain"]
    result = text_vector(raws, "BLOB").to_numpy()
    assert list(result) == raws
    assert all(type(x) is bytes for x in result)


def test_text_elements_keep_every_byte_and_drop_bad_utf8():
    assert list(text_vector([b"a\x00b", b"ok\xff"], "STRING").to_numpy()) == ["a\x00b", "ok"]


def test_chunk_boundaries_of_object_and_widened_conversions():
    n = 20000
    texts = [f"t{i % 97}" if i % 5 else None for i in range(n)]
    assert list(vector(texts, "STRING").to_numpy()) == [t or "" for t in texts]
    assert list(vector(texts, "SYMBOL").to_numpy()) == texts
    ints = [i if i % 7 else None for i in range(n)]
    widened = vector(ints, "INT").to_numpy()
    np.testing.assert_array_equal(widened, np.array([np.nan if v is None else v for v in ints]))
    flags = [None if i % 9 == 0 else bool(i % 2) for i in range(n)]
    assert list(vector(flags, "BOOL").to_numpy()) == flags


def test_array_vectors_widen_every_row_alike():
    with_null = cv.convert_vector([[1, None], [3]], 2, "INT[]").to_numpy()
    assert with_null.dtype == object
    assert [row.dtype for row in with_null] == [np.float64, np.float64]
    np.testing.assert_array_equal(with_null[0], [1.0, np.nan])
    plain = cv.create_array_vector([2, 3], [1, 2, 3], "INT").to_numpy()
    assert [row.dtype for row in plain] == [np.int32, np.int32]
    flags = cv.convert_vector([[True], [None]], 2, "BOOL[]").to_numpy()
    assert [list(row) for row in flags] == [[True], [None]]


@pytest.mark.parametrize("make, type_name", [
    (lambda: cv.create_vector("POINT", 2, 2, None), "POINT"),
    (lambda: cv.create_vector("COMPLEX", 2, 2, None), "COMPLEX"),
])
def test_types_without_numpy_form_are_refused(make, type_name):
    with pytest.raises(cv.DataError, match=re.escape(f"Cannot convert {type_name} to numpy ndarray.")):
        make().to_numpy()


def test_matrix_to_numpy():
    matrix = cv.convert_matrix(np.array([[1, 2, 3], [4, 5, 6]], dtype="int32"), None)
    np.testing.assert_array_equal(matrix.to_numpy(), [[1, 2, 3], [4, 5, 6]])


# ---- tables to DataFrames ----

def test_table_to_dataframe():
    table = cv.convert_table({"b": [1, None], "a": ["x", "y"], "d": [0, 1]}, {"d": "DATE"})
    frame = table.to_pandas()
    assert list(frame.columns) == ["b", "a", "d"]
    # pandas keeps datetime64 at second resolution at the finest for day counts; text columns get
    # pandas' own default string dtype (object before pandas 3, str from pandas 3 on).
    default_text = str(pd.Series(["x"]).dtype)
    assert [str(t) for t in frame.dtypes] == ["float64", default_text, "datetime64[s]"]
    assert frame["a"].tolist() == ["x", "y"]
    assert frame["d"].tolist() == [pd.Timestamp("1970-01-01"), pd.Timestamp("1970-01-02")]
    assert np.isnan(frame["b"][1]) and frame["b"][0] == 1.0


def test_dataframe_columns_do_not_share_engine_memory():
    table = cv.convert_table({"x": np.arange(5, dtype=np.int64)}, {})
    frame = table.to_pandas()
    frame.loc[0, "x"] = 99
    assert table.to_pandas()["x"].tolist() == [0, 1, 2, 3, 4]


def test_empty_tables_to_dataframe():
    assert cv.convert_table({}, {}).to_pandas().shape == (0, 0)
    empty_rows = cv.convert_table({"a": np.array([], dtype="int32")}, {}).to_pandas()
    assert list(empty_rows.columns) == ["a"] and empty_rows["a"].dtype == np.int32


# ---- round trip: NumPy / pandas -> engine -> NumPy / pandas ----

SETTINGS = settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])

INT_DTYPES = ["int8", "int16", "int32", "int64"]
# Ranges that every engine type of the unit can hold; the minimum of each width is its null.
TEMPORAL_RANGES = {"D": 2**31 - 1, "M": 2**31 - 23641, "h": 2**31 - 1, "s": 2**31 - 1, "ms": 2**62, "ns": 2**62}


def _roundtrip(array):
    return cv.convert_vector(array, 0).to_numpy()


@SETTINGS
@given(st.sampled_from(INT_DTYPES).flatmap(
    lambda dt: hnp.arrays(dt, st.integers(0, 50), elements=st.integers(np.iinfo(dt).min + 1, np.iinfo(dt).max))))
def test_roundtrip_integers(array):
    result = _roundtrip(array)
    assert result.dtype == array.dtype
    np.testing.assert_array_equal(result, array)


@SETTINGS
@given(st.sampled_from(["float32", "float64"]).flatmap(
    lambda dt: hnp.arrays(dt, st.integers(0, 50),
                          elements=st.floats(allow_infinity=False, width=32 if dt == "float32" else 64)
                          .filter(lambda x: abs(x) < np.finfo(dt).max))))
def test_roundtrip_floats_with_nan(array):
    result = _roundtrip(array)
    assert result.dtype == array.dtype
    np.testing.assert_array_equal(result, array)  # NaN positions must match too


@SETTINGS
@given(hnp.arrays(np.bool_, st.integers(0, 50)))
def test_roundtrip_bools(array):
    result = _roundtrip(array)
    assert result.dtype == np.bool_
    np.testing.assert_array_equal(result, array)


@SETTINGS
@given(st.sampled_from(sorted(TEMPORAL_RANGES)).flatmap(
    lambda unit: st.tuples(st.just(unit), st.lists(
        st.one_of(st.none(), st.integers(-TEMPORAL_RANGES[unit], TEMPORAL_RANGES[unit])), max_size=40))))
def test_roundtrip_datetimes_with_nat(case):
    unit, values = case
    array = np.array([np.datetime64("NaT", unit) if v is None else np.datetime64(v, unit) for v in values],
                     dtype=f"datetime64[{unit}]")
    result = _roundtrip(array)
    assert result.dtype == array.dtype
    np.testing.assert_array_equal(result, array)


@SETTINGS
@given(st.lists(st.one_of(st.none(), st.text(max_size=8)), max_size=40))
def test_roundtrip_strings(values):
    array = np.array(values, dtype=object)
    result = cv.convert_vector(array, 0, "STRING").to_numpy()
    # The engine's text null is the empty string.
    assert list(result) == [v if v is not None else "" for v in values]


@SETTINGS
@given(st.integers(0, 30).flatmap(lambda n: st.tuples(
    hnp.arrays("int64", n, elements=st.integers(-(2**62), 2**62)),
    hnp.arrays("float64", n, elements=st.floats(allow_infinity=False).filter(lambda x: abs(x) < 1e300)),
    st.lists(st.one_of(st.none(), st.integers(-(2**31) + 1, 2**31 - 1)), min_size=n, max_size=n),
    st.lists(st.one_of(st.none(), st.booleans()), min_size=n, max_size=n),
    st.lists(st.one_of(st.none(), st.sampled_from(["a", "bb", "é"])), min_size=n, max_size=n),
    hnp.arrays("int64", n, elements=st.one_of(st.integers(-(2**40), 2**40), st.just(np.iinfo("int64").min))),
)))
def test_roundtrip_dataframes(columns):
    longs, doubles, ints, flags, texts, stamp_counts = columns
    stamps = stamp_counts.view("datetime64[ms]")  # the minimum count is NaT
    frame = pd.DataFrame({
        "l": longs,
        "d": doubles,
        "i": pd.array(ints, dtype="Int32"),
        "b": pd.array(flags, dtype="boolean"),
        "s": np.array(texts, dtype=object),
        "t": stamps,
    })
    back = cv.convert_table(frame, {"s": "STRING"}).to_pandas()
    assert list(back.columns) == list(frame.columns)
    np.testing.assert_array_equal(back["l"].to_numpy(), longs)
    np.testing.assert_array_equal(back["d"].to_numpy(), doubles)
    np.testing.assert_array_equal(back["i"].to_numpy(dtype="float64"),
                                  np.array([np.nan if v is None else v for v in ints], dtype="float64"))
    assert back["b"].tolist() == flags
    assert back["s"].tolist() == [t or "" for t in texts]  # the engine's text null is ""
    np.testing.assert_array_equal(back["t"].to_numpy(), stamps)


NULLABLE = {"Int8": "CHAR", "Int16": "SHORT", "Int32": "INT", "Int64": "LONG", "Float32": "FLOAT", "Float64": "DOUBLE",
            "boolean": "BOOL"}


def _nullable_values(dtype):
    if dtype == "boolean":
        return st.booleans()
    if dtype.startswith("Float"):
        width = 32 if dtype == "Float32" else 64
        return st.floats(allow_nan=False, allow_infinity=False, width=width).filter(
            lambda x: abs(x) < np.finfo(f"float{width}").max)
    info = np.iinfo(dtype.lower())
    return st.integers(info.min + 1, info.max)


@SETTINGS
@given(st.sampled_from(sorted(NULLABLE)).flatmap(
    lambda dt: st.tuples(st.just(dt), st.lists(st.one_of(st.none(), _nullable_values(dt)), max_size=40))))
def test_roundtrip_nullable_pandas_columns(case):
    dtype, values = case
    vector = cv.convert_vector(pd.Series(values, dtype=dtype), 0)
    assert str(vector.type) == NULLABLE[dtype]
    result = vector.to_numpy()
    has_null = None in values
    if dtype == "boolean":
        assert result.dtype == (object if has_null else np.bool_)
        assert list(result) == values
        return
    if dtype == "Float32":
        expected_dtype = np.float32
    else:
        expected_dtype = np.float64 if (has_null or dtype == "Float64") else np.dtype(dtype.lower())
    assert result.dtype == expected_dtype
    if not has_null:
        np.testing.assert_array_equal(result, np.array(values, dtype=expected_dtype))
        return
    expected = np.array([np.nan if v is None else v for v in values], dtype=expected_dtype)
    np.testing.assert_array_equal(result, expected)  # NaN where the input had None


def test_equal_texts_share_one_object_and_distinct_ones_stay_distinct():
    repeated = ["ab", "cd", "ab", "", "cd", "ab"] * 700
    result = vector(repeated, "STRING").to_numpy()
    assert list(result) == repeated
    assert result[0] is result[2] and result[1] is result[4]
    # Mostly distinct texts past the point where sharing stops: every value still right.
    distinct = [f"v{i}" for i in range(9000)] + ["v1", "v2"]
    assert list(vector(distinct, "STRING").to_numpy()) == distinct
    frame = cv.convert_table(pd.DataFrame({"s": np.array(repeated, dtype=object)}), {}).to_pandas()
    assert list(frame["s"]) == repeated


# Texts up to 22 bytes are matched by their stored words, longer ones by their bytes: values on
# both sides of that boundary, and pairs that differ only in the last byte or by a trailing zero.
TEXT_KEYS = [
    ("empty", ""),
    ("one byte", "a"),
    ("trailing zero byte", "a\x00"),
    ("eight bytes", "abcdefgh"),
    ("sixteen bytes", "abcdefghijklmnop"),
    ("twenty-two bytes", "v" * 21 + "x"),
    ("twenty-two bytes, other last byte", "v" * 21 + "y"),
    ("twenty-three bytes", "v" * 22 + "x"),
    ("twenty-three bytes, other last byte", "v" * 22 + "y"),
    ("long", "long text " * 8),
    ("non-ASCII", "é€😀"),
]


def test_text_keys_on_both_sides_of_the_inline_length():
    texts = [t for _, t in TEXT_KEYS]
    column = texts * 3 + texts[::-1]
    result = text_vector([t.encode() for t in column], "STRING").to_numpy()
    assert list(result) == column
    n = len(texts)
    for i, (name, _) in enumerate(TEXT_KEYS):
        assert result[i] is result[n + i] is result[len(column) - 1 - i], name
    assert len({id(x) for x in result}) == n
