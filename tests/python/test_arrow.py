"""PyArrow-backed pandas columns (pandas ArrowDtype) to engine vectors and array vectors, the
refusals of unsupported Arrow types, and the module without PyArrow."""
import datetime
import decimal
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from fresh_process import run_fresh

pa = pytest.importorskip("pyarrow")

D = decimal.Decimal


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def arrow(data, arrow_type):
    return pd.Series(pa.array(data, type=arrow_type), dtype=pd.ArrowDtype(arrow_type))


def convert(series, type_=None):
    result = cv.convert_vector(series, 0, type_)
    return str(result.type), result.to_list()


def dt(*args):
    return datetime.datetime(*args)


# (data, arrow type, requested type, expected engine type, expected values)
COLUMNS = [
    ([1, None, 3], pa.int64(), None, "LONG", [1, None, 3]),
    ([True, None, False], pa.bool_(), None, "BOOL", [True, None, False]),
    ([1, None], pa.int8(), None, "CHAR", [1, None]),
    ([1, None], pa.int16(), None, "SHORT", [1, None]),
    ([1, None], pa.int32(), None, "INT", [1, None]),
    ([1.5, None], pa.float32(), None, "FLOAT", [1.5, None]),
    ([1.5, None], pa.float64(), None, "DOUBLE", [1.5, None]),
    ([18262, None], pa.date32(), None, "DATE", [datetime.date(2020, 1, 1), None]),
    ([3723, None], pa.time32("s"), None, "SECOND", [datetime.time(1, 2, 3), None]),
    ([3723004, None], pa.time32("ms"), None, "TIME", [datetime.time(1, 2, 3, 4000), None]),
    ([5, None], pa.time64("ns"), None, "NANOTIME", [5, None]),
    ([1, None], pa.timestamp("s"), None, "DATETIME", [dt(1970, 1, 1, 0, 0, 1), None]),
    ([1500, None], pa.timestamp("ms"), None, "TIMESTAMP", [dt(1970, 1, 1, 0, 0, 1, 500000), None]),
    ([7, None], pa.timestamp("ns"), None, "NANOTIMESTAMP", [7, None]),
    ([1, None], pa.int64(), "INT", "INT", [1, None]),
    ([True, None], pa.bool_(), "BOOL", "BOOL", [True, None]),
    ([18262, 18300], pa.date32(), "MONTH", "MONTH", [datetime.date(2020, 1, 1), datetime.date(2020, 2, 1)]),
    ([7200, 7199, None], pa.timestamp("s"), "DATEHOUR", "DATEHOUR", [dt(1970, 1, 1, 2), dt(1970, 1, 1, 1), None]),
    ([125, None], pa.time32("s"), "MINUTE", "MINUTE", [datetime.time(0, 2), None]),
    # Another unit than the column's: converted, never taken as counts of the wrong unit.
    ([1_500_000_000, None], pa.timestamp("ns"), "TIMESTAMP", "TIMESTAMP", [dt(1970, 1, 1, 0, 0, 1, 500000), None]),
    ([-1], pa.timestamp("ns"), "TIMESTAMP", "TIMESTAMP", [dt(1969, 12, 31, 23, 59, 59, 999000)]),
    ([2, None], pa.timestamp("s"), "TIMESTAMP", "TIMESTAMP", [dt(1970, 1, 1, 0, 0, 2), None]),
    ([1500], pa.timestamp("ms"), "NANOTIMESTAMP", "NANOTIMESTAMP", [1_500_000_000]),
    ([1500], pa.timestamp("ms"), "DATETIME", "DATETIME", [dt(1970, 1, 1, 0, 0, 1)]),
    ([90_061_000_000_000], pa.timestamp("ns"), "DATE", "DATE", [datetime.date(1970, 1, 2)]),
    ([3723004], pa.time32("ms"), "SECOND", "SECOND", [datetime.time(1, 2, 3)]),
    (["a", None, "é"], pa.utf8(), None, "STRING", ["a", "", "é"]),
    (["a", None, "a"], pa.utf8(), "SYMBOL", "SYMBOL", ["a", "", "a"]),
    (["1.2.3.4", None], pa.utf8(), "IPADDR", "IPADDR", ["1.2.3.4", ""]),
    ([D("1.234"), None], pa.decimal128(10, 3), None, "DECIMAL128(3)", [D("1.234"), None]),
    ([D("1.234"), None], pa.decimal128(10, 3), "DECIMAL64", "DECIMAL64(3)", [D("1.234"), None]),
    ([D("-1.5")], pa.decimal128(10, 1), "DECIMAL32", "DECIMAL32(1)", [D("-1.5")]),
]


@pytest.mark.parametrize("data, arrow_type, type_, expected_type, expected", COLUMNS)
def test_arrow_columns(data, arrow_type, type_, expected_type, expected):
    assert convert(arrow(data, arrow_type), type_) == (expected_type, expected)


# float32 values given a text type: each must read as the float's own shortest text, as a NumPy
# float32 array's do, never as the text of the value widened to a double.
FLOAT32_TEXT_VALUES = [0.1, 1 / 3, 1e-45, 3.4e38, -2.5, float("nan"), None]

# Every form that takes an ArrowDtype float32 column, giving the converted column's values.
FLOAT32_FORMS = {
    "series": lambda column, type_: cv.convert_vector(column, 0, type_).to_list(),
    "index": lambda column, type_: cv.convert_vector(pd.Index(column), 0, type_).to_list(),
    "convert_table": lambda column, type_: cv.convert_table(pd.DataFrame({"c": column}), {"c": type_})["c"].to_list(),
    "from_pandas": lambda column, type_: cv.Table.from_pandas(pd.DataFrame({"c": column}),
                                                              types={"c": type_})["c"].to_list(),
    "stream table": lambda column, type_: cv.convert_stream_table(pd.DataFrame({"c": column}),
                                                                  {"c": type_})["c"].to_list(),
}


@pytest.mark.parametrize("type_", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("form", FLOAT32_FORMS.values(), ids=FLOAT32_FORMS)
def test_float32_columns_as_text_read_as_numpy_float32(form, type_):
    column = arrow(FLOAT32_TEXT_VALUES, pa.float32())
    numpy_values = np.array([np.nan if v is None else v for v in FLOAT32_TEXT_VALUES], dtype=np.float32)
    expected = cv.Vector.from_numpy(numpy_values, type=type_).to_list()
    assert expected[:5] == ["0.1", "0.33333334", "1e-45", "3.4e+38", "-2.5"]
    assert form(column, type_) == expected


def test_arrow_column_nulls_are_engine_nulls():
    result = cv.convert_vector(arrow([1, None], pa.int64()), 0)
    np.testing.assert_array_equal(result.to_numpy(), [1.0, np.nan])


def test_binary16_columns_are_byte_reversed():
    raw = bytes(range(16))
    # The engine keeps 16-byte values in reverse of their text: the text reads the input bytes in order.
    assert convert(arrow([raw, None], pa.binary(16))) == ("INT128", ["000102030405060708090a0b0c0d0e0f", ""])
    assert convert(arrow([raw], pa.binary(16)), "UUID") == ("UUID", ["00010203-0405-0607-0809-0a0b0c0d0e0f"])
    null_row = cv.convert_vector(arrow([None], pa.binary(16)), 0).to_numpy()
    assert list(null_row) == [""]  # the null, as to_list() gives it, not a zero value


def test_large_binary_keeps_every_byte():
    result = cv.convert_vector(arrow([b"a\x00b", None, b"\x00"], pa.large_binary()), 0)
    assert str(result.type) == "BLOB"
    assert list(result.to_numpy()) == [b"a\x00b", b"", b"\x00"]


@pytest.mark.parametrize("chunks", [
    [["a", None, "b", "a"]],
    [["a", None], ["b", "a"]],
])
def test_dictionary_columns_become_symbols(chunks):
    parts = [pa.array(chunk).dictionary_encode() for chunk in chunks]
    column = pa.chunked_array(parts) if len(parts) > 1 else parts[0]
    series = pd.Series(column, dtype=pd.ArrowDtype(parts[0].type))
    assert convert(series) == ("SYMBOL", ["a", "", "b", "a"])


@pytest.mark.parametrize("codes, bad", [([0, 2, None], 2), ([1, -1], -1), ([7], 7)])
def test_dictionary_codes_outside_the_dictionary_are_refused(codes, bad):
    # Built without validation: such codes must not index past the dictionary's words.
    array = pa.DictionaryArray.from_arrays(pa.array(codes, pa.int32()), pa.array(["x", "y"]), safe=False)
    series = pd.Series(array, dtype=pd.ArrowDtype(array.type))
    with pytest.raises(cv.DataError, match=re.escape(f"Dictionary code {bad} is outside the dictionary of 2 words.")):
        cv.convert_vector(series, 0)


def test_dictionary_of_large_strings_becomes_symbols():
    array = pa.DictionaryArray.from_arrays(pa.array([1, 0, None], pa.int32()), pa.array(["x", "y"], pa.large_utf8()))
    assert convert(pd.Series(array, dtype=pd.ArrowDtype(array.type))) == ("SYMBOL", ["y", "x", ""])


# Texts and bytes of every offset width and layout hold the same values: taken as utf8 and
# large_binary are, with or without a type (pandas 3 writes its str columns as large_string).
TEXT_LAYOUTS = [pa.utf8(), pa.large_utf8(), pa.string_view()]
BYTE_LAYOUTS = [pa.large_binary(), pa.binary(), pa.binary_view()]


@pytest.mark.parametrize("arrow_type", TEXT_LAYOUTS, ids=str)
@pytest.mark.parametrize("type_, expected", [
    (None, ("STRING", ["a", "", "\u00e9", "x" * 300])),
    ("STRING", ("STRING", ["a", "", "\u00e9", "x" * 300])),
    ("SYMBOL", ("SYMBOL", ["a", "", "\u00e9", "x" * 300])),
    ("BLOB", ("BLOB", [b"a", b"", "\u00e9".encode(), b"x" * 300])),
])
def test_texts_of_any_width_or_layout_are_taken_as_utf8(arrow_type, type_, expected):
    assert convert(arrow(["a", None, "\u00e9", "x" * 300], arrow_type), type_) == expected


@pytest.mark.parametrize("arrow_type", TEXT_LAYOUTS, ids=str)
@pytest.mark.parametrize("data, type_, expected", [
    (["12", None], "LONG", ("LONG", [12, None])),
    (["2024-03-04", None], "DATE", ("DATE", [datetime.date(2024, 3, 4), None])),
])
def test_texts_of_any_width_or_layout_read_as_numbers_and_dates(arrow_type, data, type_, expected):
    assert convert(arrow(data, arrow_type), type_) == expected


@pytest.mark.parametrize("arrow_type", BYTE_LAYOUTS, ids=str)
@pytest.mark.parametrize("type_, expected", [
    (None, ("BLOB", [b"a", b"", b"\xff"])),
    ("BLOB", ("BLOB", [b"a", b"", b"\xff"])),
])
def test_bytes_of_any_width_or_layout_are_taken_as_blobs(arrow_type, type_, expected):
    assert convert(arrow([b"a", None, b"\xff"], arrow_type), type_) == expected


@pytest.mark.parametrize("arrow_type", BYTE_LAYOUTS, ids=str)
def test_bytes_of_any_width_that_are_no_utf8_are_refused_as_text(arrow_type):
    with pytest.raises(cv.DataError, match=re.escape("The value b'\\xff' (at index 1) is not UTF-8 text")):
        convert(arrow([b"a", b"\xff"], arrow_type), "STRING")


def test_a_pandas_frame_through_a_pyarrow_table_keeps_its_texts():
    frame = pd.DataFrame({"sym": ["a", None, "\u00e9"], "px": [1.5, 2.5, 3.5]})
    back = pa.Table.from_pandas(frame, preserve_index=False).to_pandas(types_mapper=pd.ArrowDtype)
    table = cv.convert_table(back, {})
    assert str(table.types["sym"]) == "STRING"
    assert table.to_pandas()["sym"].tolist() == ["a", "", "\u00e9"]


@pytest.mark.parametrize("make_series, type_", [
    (lambda: arrow([[1]], pa.large_list(pa.int64())), None),
    (lambda: arrow([[1]], pa.list_view(pa.int64())), "LONG[]"),
    (lambda: arrow([1], pa.timestamp("ns", tz="UTC")), None),
    (lambda: arrow([1], pa.timestamp("us")), "TIMESTAMP"),
    (lambda: arrow([1], pa.time64("us")), None),
    (lambda: arrow([1], pa.date64()), None),
    (lambda: arrow([b"ab"], pa.binary(2)), None),
    (lambda: pd.Series(pa.array(["a"]).dictionary_encode().cast(pa.dictionary(pa.int8(), pa.utf8())),
                       dtype=pd.ArrowDtype(pa.dictionary(pa.int8(), pa.utf8()))), None),
])
def test_unsupported_arrow_types_are_refused(make_series, type_):
    series = make_series()
    expected = "Cannot convert from pandas pyarrow dtype " + str(series.dtype.pyarrow_dtype) + "."
    with pytest.raises(cv.DataError, match=re.escape(expected)):
        cv.convert_vector(series, 0, type_)


@pytest.mark.parametrize("type_", ["VOID", "ANY", "DURATION", "POINT", "COMPLEX"])
def test_targets_without_road_are_refused(type_):
    with pytest.raises(cv.DataError,
                       match=re.escape(f"Cannot convert pandas arrow extension type int64[pyarrow] to {type_}.")):
        cv.convert_vector(arrow([1], pa.int64()), 0, type_)


# ---- list columns to array vectors ----

def test_list_columns_become_array_vectors():
    column = arrow([[1, 2], None, [3], []], pa.list_(pa.int32()))
    table = cv.convert_table(pd.DataFrame({"a": column}), {})
    assert str(table.types["a"]) == "INT[]"
    assert table.to_pandas()["a"].apply(list).tolist() == [[1, 2], [], [3], []]
    assert convert_array(column) == ("INT[]", [[1, 2], [], [3], []])


def convert_array(series, type_=None):
    result = cv.convert_vector(series, 2, type_)
    return str(result.type), result.to_list()


def test_sliced_list_columns_keep_their_rows():
    column = arrow([[1, 2], None, [3], [4, 5]], pa.list_(pa.int64()))
    assert convert_array(column.iloc[2:]) == ("LONG[]", [[3], [4, 5]])
    assert convert_array(column.iloc[1:3]) == ("LONG[]", [[], [3]])


@pytest.mark.parametrize("data, arrow_type, type_, expected_type, expected", [
    ([[1.5, None], [2.0]], pa.float64(), None, "DOUBLE[]", [[1.5, None], [2.0]]),
    ([[True], [None]], pa.bool_(), None, "BOOL[]", [[True], [None]]),
    ([[18262]], pa.date32(), "MONTH[]", "MONTH[]", [[datetime.date(2020, 1, 1)]]),
    ([[1_000_000_000], [None]], pa.timestamp("ns"), "TIMESTAMP[]", "TIMESTAMP[]", [[dt(1970, 1, 1, 0, 0, 1)], [None]]),
    ([[bytes(range(16))]], pa.binary(16), None, "INT128[]", [["000102030405060708090a0b0c0d0e0f"]]),
    ([["1.2.3.4"]], pa.utf8(), "IPADDR[]", "IPADDR[]", [["1.2.3.4"]]),
    ([[D("1.5")], None], pa.decimal128(5, 2), None, "DECIMAL128(2)[]", [[D("1.50")], []]),
    ([[D("1.5")], None], pa.decimal128(5, 2), "DECIMAL64[]", "DECIMAL64(2)[]", [[D("1.50")], []]),
])
def test_list_columns_of_every_road(data, arrow_type, type_, expected_type, expected):
    assert convert_array(arrow(data, pa.list_(arrow_type)), type_) == (expected_type, expected)


def hidden_list(offsets, values, missing):
    """A list array whose missing rows may still span values, as any Arrow writer may leave them."""
    return pa.ListArray.from_arrays(pa.array(offsets, pa.int32()), pa.array(values), mask=pa.array(missing))


# (arrow array, rows it reads as): a missing row is an empty row whatever its offsets span.
MISSING_LIST_ROWS = {
    "plain": (hidden_list([0, 2, 4], [1, 2, 3, 4], [False, True]), [[1, 2], []]),
    "missing first": (hidden_list([0, 2, 3], [1, 2, 3], [True, False]), [[], [3]]),
    "every row missing": (hidden_list([0, 1, 2], [1, 2], [True, True]), [[], []]),
    "sliced": (hidden_list([0, 1, 3, 5, 6], [1, 2, 3, 4, 5, 6], [False, True, False, True]).slice(1),
               [[], [4, 5], []]),
    "chunked": (pa.chunked_array([hidden_list([0, 1], [9], [False]),
                                  hidden_list([0, 2, 4], [1, 2, 3, 4], [False, True]),
                                  hidden_list([0, 1, 3, 5, 6], [1, 2, 3, 4, 5, 6], [False, True, False, True]).slice(1)]),
                [[9], [1, 2], [], [], [4, 5], []]),
}

# door name -> (read the frame's column c, its expected engine type)
LIST_DOORS = {
    "convert_vector": (lambda frame: cv.convert_vector(frame["c"], 2), "LONG[]"),
    "convert_table": (lambda frame: cv.convert_table(frame, {})["c"], "LONG[]"),
    "INT[]": (lambda frame: cv.convert_table(frame, {"c": "INT[]"})["c"], "INT[]"),
    "DOUBLE[]": (lambda frame: cv.convert_table(frame, {"c": "DOUBLE[]"})["c"], "DOUBLE[]"),
    "DECIMAL64[]": (lambda frame: cv.convert_table(frame, {"c": "DECIMAL64(1)[]"})["c"], "DECIMAL64(1)[]"),
    "Table.from_pandas": (lambda frame: cv.Table.from_pandas(frame)["c"], "LONG[]"),
}


def arrow_frame(array):
    return pd.DataFrame({"c": pd.Series(array, dtype=pd.ArrowDtype(array.type))})


@pytest.mark.parametrize("door", LIST_DOORS.values(), ids=LIST_DOORS)
@pytest.mark.parametrize("array, expected", MISSING_LIST_ROWS.values(), ids=MISSING_LIST_ROWS)
def test_missing_list_rows_are_empty_whatever_their_offsets_span(array, expected, door):
    read, expected_type = door
    result = read(arrow_frame(array))
    assert (str(result.type), result.to_list()) == (expected_type, expected)


@pytest.mark.parametrize("values, type_", [
    ([1, 2**40, 3], "INT[]"),
    ([D("1.5"), D("1e30"), D("2.5")], "DECIMAL32(1)[]"),
])
def test_values_behind_a_missing_list_row_are_never_read(values, type_):
    # Out of the target's range, yet hidden: no refusal, and the row is empty.
    frame = arrow_frame(hidden_list([0, 1, 2, 3], values, [False, True, False]))
    assert [len(row) for row in cv.convert_table(frame, {"c": type_})["c"].to_list()] == [1, 0, 1]


def null_word(words, codes):
    """A dictionary column holding a null word, as dictionary_encode(null_encoding="encode") makes."""
    return pa.DictionaryArray.from_arrays(pa.array(codes, pa.int32()), pa.array(words))


# (arrow array, symbols it reads as): a row whose word is null is the null symbol, as a null code is.
NULL_WORDS = {
    "encoded": (pa.array(["a", None, "a"]).dictionary_encode(null_encoding="encode"), ["a", "", "a"]),
    "null word and null code": (null_word(["a", None], [1, None, 0]), ["", "", "a"]),
    "null word first": (null_word([None, "b"], [0, 1, 0]), ["", "b", ""]),
    "sliced": (null_word(["a", None, "b"], [2, 1, 0, 1]).slice(1), ["", "a", ""]),
    "chunked": (pa.chunked_array([null_word(["a", None], [0, 1]), null_word(["b"], [0, 0]),
                                  null_word([None, "c"], [1, 0])]), ["a", "", "b", "b", "c", ""]),
}

# door name -> (read the frame's column c, its expected engine type)
DICTIONARY_DOORS = {
    "convert_vector": (lambda frame: cv.convert_vector(frame["c"], 0), "SYMBOL"),
    "convert_table": (lambda frame: cv.convert_table(frame, {})["c"], "SYMBOL"),
    "SYMBOL": (lambda frame: cv.convert_table(frame, {"c": "SYMBOL"})["c"], "SYMBOL"),
    "STRING": (lambda frame: cv.convert_table(frame, {"c": "STRING"})["c"], "STRING"),
    "Table.from_pandas": (lambda frame: cv.Table.from_pandas(frame)["c"], "SYMBOL"),
    "_global_vars": (lambda frame: (cv._global_vars({"nullWords": frame}), cv._global_exec("nullWords.c"))[1], "SYMBOL"),
}


@pytest.mark.parametrize("door", DICTIONARY_DOORS.values(), ids=DICTIONARY_DOORS)
@pytest.mark.parametrize("array, expected", NULL_WORDS.values(), ids=NULL_WORDS)
def test_null_dictionary_words_are_null_symbols(array, expected, door):
    read, expected_type = door
    frame = arrow_frame(array)
    result = read(frame)
    assert (str(result.type), result.to_list()) == (expected_type, expected)
    nulls = [word == "" for word in expected]
    assert cv._global_call("isNull", result).to_list() == nulls


def test_text_lists_are_refused():
    column = arrow([["x"]], pa.list_(pa.string()))
    with pytest.raises(cv.DataError, match=re.escape(
            "Cannot convert pandas arrow extension type list<item: string>[pyarrow] to STRING.")):
        cv.convert_table(pd.DataFrame({"a": column}), {})


def test_list_column_as_plain_vector_is_refused():
    column = arrow([[1]], pa.list_(pa.int32()))
    with pytest.raises(cv.DataError, match=re.escape("Vector types cannot be specified as arrays (e.g., BOOL[], INT[]).")):
        cv.convert_vector(column, 0, "INT[]")



# Only a list column has rows for an array column; every other column is refused as a type.
@pytest.mark.parametrize("column", [
    lambda: arrow([1, None], pa.int64()),
    lambda: arrow(["a", None], pa.string()),
    lambda: pd.array(pa.array(["a", None, "a"]).dictionary_encode(),
                     dtype=pd.ArrowDtype(pa.dictionary(pa.int32(), pa.utf8()))),
], ids=["int64", "string", "dictionary"])
@pytest.mark.parametrize("type_", ["INT[]", "DOUBLE[]", "SYMBOL[]"])
def test_a_column_that_is_no_list_given_an_array_type_is_refused_as_its_type(column, type_):
    series = pd.Series(column())
    with pytest.raises(cv.DataError, match=re.escape(
            f"Cannot convert pandas arrow extension type {series.dtype} to {type_}.")):
        cv.convert_table(pd.DataFrame({"a": series}), {"a": type_})

# ---- without PyArrow ----

def test_everything_else_works_without_pyarrow():
    proc = run_fresh("""
        import sys
        sys.modules["pyarrow"] = None  # import pyarrow now fails
        import numpy as np
        import pandas as pd
        import _corvanecpp as cv
        cv.pyobjs_init()
        cv.cv_init([])
        vector = cv.convert_vector([1, None, 3], 0, "INT")
        assert vector.to_list() == [1, None, 3]
        np.testing.assert_array_equal(vector.to_numpy(), [1.0, np.nan, 3.0])
        table = cv.convert_table(pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}), {})
        assert table.to_pandas().to_dict("list") == {"a": [1, 2], "b": ["x", "y"]}
        assert cv.loads(cv.dumps(table)).to_pandas().equals(table.to_pandas())
        print("ok")
    """)
    assert proc.stdout.strip().endswith("ok")
