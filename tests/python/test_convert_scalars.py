"""Python scalars to engine scalars: the ordered rules, the integer range cascade, date and time
objects, NumPy scalars, decimals, and the type arguments that name a target."""
import datetime
import decimal
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import data_error, type_name

D = decimal.Decimal


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def convert(value, type=None):
    return cv.convert_scalar(value, type)


# ---- the ordered rules, with and without a target ----

RULE_CASES = [
    # (value, target, engine type, engine text)
    (None, None, "VOID", "NULL"),
    (None, "INT", "INT", ""),
    (pd.NA, None, "VOID", "NULL"),
    (pd.NA, "DOUBLE", "DOUBLE", ""),
    (True, None, "BOOL", "true"),
    (False, "BOOL", "BOOL", "false"),
    (5, None, "LONG", "5"),
    (1, "BOOL", "BOOL", "true"),
    (-3, "CHAR", "CHAR", "-3"),
    (70, "SHORT", "SHORT", "70"),
    (86400000, "TIMESTAMP", "TIMESTAMP", "1970.01.02T00:00:00.000"),
    (19000, "DATE", "DATE", "2022.01.08"),
    (5, "DOUBLE", "DOUBLE", "5"),
    (2.5, None, "DOUBLE", "2.5"),
    (2.5, "FLOAT", "FLOAT", "2.5"),
    (float("nan"), None, "DOUBLE", ""),
    (float("inf"), "FLOAT", "FLOAT", ""),
    ("abc", None, "STRING", "abc"),
    ("", None, "STRING", ""),
    ("", "INT", "INT", ""),
    ("a\0b", None, "STRING", "a\0b"),
    ("2024.01.02", "DATE", "DATE", "2024.01.02"),
    ("abc", "SYMBOL", "SYMBOL", "abc"),
    (b"xy", None, "BLOB", "xy"),
    (b"", None, "BLOB", ""),
    (D("1.23"), None, "DECIMAL128(2)", "1.23"),
    (D("1.5"), "DOUBLE", "DOUBLE", "1.5"),
    (pd.NaT, None, "NANOTIMESTAMP", ""),
    (pd.NaT, "DATE", "DATE", ""),
    (datetime.datetime(2024, 1, 2, 3, 4, 5, 6000), None, "TIMESTAMP", "2024.01.02T03:04:05.006"),
    (datetime.datetime(2024, 1, 2, 3, 4, 5), "DATE", "DATE", "2024.01.02"),
    (datetime.datetime(2024, 1, 2, 3, 4, 5, 7), "NANOTIMESTAMP", "NANOTIMESTAMP", "2024.01.02T03:04:05.000007000"),
    (datetime.datetime(2024, 1, 2, 3, 4, 5), "DATEHOUR", "DATEHOUR", "2024.01.02T03"),
    (datetime.date(2024, 1, 2), None, "DATE", "2024.01.02"),
    (datetime.date(2024, 1, 2), "MONTH", "MONTH", "2024.01M"),
    (datetime.date(2024, 1, 2), "TIME", "TIME", "00:00:00.000"),
    (datetime.time(1, 2, 3, 4000), None, "NANOTIME", "01:02:03.004000000"),
    (datetime.time(1, 2, 3, 4000), "TIME", "TIME", "01:02:03.004"),
    (datetime.time(1, 2, 3), "SECOND", "SECOND", "01:02:03"),
    (datetime.time(1, 2, 3), "MINUTE", "MINUTE", "01:02m"),
    (datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=8))), None,
     "TIMESTAMP", "2024.01.02T03:04:05.000"),
    # a moment between two milliseconds keeps its digits where no type is given; a type given cuts it,
    # as it cuts a datetime64 of the same moment
    (pd.Timestamp("2024-01-02 03:04:05.123456789"), None, "NANOTIMESTAMP", "2024.01.02T03:04:05.123456789"),
    (pd.Timestamp("2024-01-02 03:04:05.123456789"), "TIMESTAMP", "TIMESTAMP", "2024.01.02T03:04:05.123"),
    (pd.Timestamp("2024-01-02 03:04:05.123"), None, "TIMESTAMP", "2024.01.02T03:04:05.123"),
    (datetime.datetime(2024, 1, 2, 3, 4, 5, 500), None, "NANOTIMESTAMP", "2024.01.02T03:04:05.000500000"),
    (datetime.datetime(2024, 1, 2, 3, 4, 5, 7000), None, "TIMESTAMP", "2024.01.02T03:04:05.007"),
    (np.bool_(True), None, "BOOL", "true"),
    (np.int8(-1), None, "CHAR", "-1"),
    (np.int8(-1), "LONG", "LONG", "-1"),
    (np.int16(200), None, "SHORT", "200"),
    (np.int32(7), None, "INT", "7"),
    (np.int64(7), None, "LONG", "7"),
    (np.float32(1.5), None, "FLOAT", "1.5"),
    (np.float32("nan"), None, "FLOAT", ""),
    (np.float64(2.5), None, "DOUBLE", "2.5"),
    (np.str_("hi"), None, "STRING", "hi"),
    (np.bytes_(b"hi"), None, "BLOB", "hi"),
]


@pytest.mark.parametrize("value, target, expected_type, expected_text", RULE_CASES)
def test_scalar_rules(value, target, expected_type, expected_text):
    result = convert(value, target)
    assert type_name(result) == expected_type
    assert str(result) == expected_text


REFUSALS = [
    (True, "INT", "Cannot convert bool to INT."),
    (1.5, "INT", "Cannot convert float to INT."),
    (3, "STRING", "Cannot convert int to STRING."),
    (300, "CHAR", "int cannot be converted because it exceeds the range of CHAR."),
    (70000, "SHORT", "int cannot be converted because it exceeds the range of SHORT."),
    # a text type takes no int, whatever its size: never a range that names a number type
    (1 << 40, "STRING", "Cannot convert int to STRING."),
    (128, "SYMBOL", "Cannot convert int to SYMBOL."),
    (-(2**31), "BLOB", "Cannot convert int to BLOB."),
    (1 << 70, "STRING", "Cannot convert int to STRING."),
    (np.int16(200), "STRING", "Cannot convert int16 to STRING."),
    (np.int32(-(2**31)) + 1, "SYMBOL", "Cannot convert int32 to SYMBOL."),
    (1 << 40, "INT", "int cannot be converted because it exceeds the range of INT."),
    (1 << 70, None, "int cannot be converted because it exceeds the range of LONG."),
    ("abc", "INT", "Cannot convert str to INT."),
    ("ab", "CHAR", "Cannot convert str to CHAR."),
    ("é", "CHAR", "Cannot convert str to CHAR."),
    ("x", "CHAR", "Cannot convert str to CHAR."),
    ("1", "CHAR", "Cannot convert str to CHAR."),
    # a text that reads as no date or time is named, as a NumPy array's or an object column's is
    ("not a date", "DATE", "The value not a date must be of DATE type."),
    ("2024", "DATE", "The value 2024 must be of DATE type."),
    ("junk", "TIMESTAMP", "The value junk must be of TIMESTAMP type."),
    ("25:00:00", "SECOND", "The value 25:00:00 must be of SECOND type."),
    (D("1.5"), "INT", "Cannot convert Decimal to INT."),
    (datetime.date(2024, 1, 1), "INT", "Unsupported conversion from python datetime.date to INT"),
    (datetime.datetime(2024, 1, 1), "DOUBLE", "Unsupported conversion from python datetime.datetime to DOUBLE"),
    (datetime.time(1), "STRING", "Unsupported conversion from python datetime.time to STRING"),
    (datetime.timedelta(1), None, "Cannot convert <class 'datetime.timedelta'> to Scalar as it is an unsupported python type."),
    ([1], None, "Cannot convert <class 'list'> to Scalar as it is an unsupported python type."),
    (object(), None, "Cannot convert <class 'object'> to Scalar as it is an unsupported python type."),
    (np.int16(200), "CHAR", "int16 cannot be converted because it exceeds the range of CHAR."),
    (np.complex128(1), None, "Cannot convert complex128 to Scalar as it is an unsupported numpy dtype."),
    (np.uint8(1), None, "Cannot convert uint8 to Scalar as it is an unsupported numpy dtype."),
    (np.datetime64(1, "W"), None, "Cannot convert datetime64[W] to Scalar as it is an unsupported numpy dtype."),
    (np.datetime64(1, "ps"), None, "Cannot convert datetime64[ps] to Scalar as it is an unsupported numpy dtype."),
    (np.float32(1.5), "INT", "Cannot convert float32 to INT."),
    (5, "BOOL", "int cannot be converted because it exceeds the range of BOOL."),
    (datetime.time(1, 2), "MONTH", "Cannot convert datetime.time to MONTH."),
    (1e300, "FLOAT", "The value 1e+300 is outside the range of FLOAT; DOUBLE holds it."),
    (-1e300, "FLOAT", "The value -1e+300 is outside the range of FLOAT; DOUBLE holds it."),
    (np.float64(1e300), "FLOAT", "The value 1e+300 is outside the range of FLOAT; DOUBLE holds it."),
    # pandas's arrays carry a dtype, NumPy's or their own, and are no one value
    *[(array, None, f"Cannot convert {type(array)} to Scalar as it is an unsupported python type.")
      for array in (pd.array([1, 2]), pd.array(["a"]), pd.Categorical(["a"]), pd.Series([1.0]).array,
                    pd.array(pd.to_datetime(["2024-01-02"])))],
]


@pytest.mark.parametrize("value, target, text", REFUSALS)
def test_scalar_refusals(value, target, text):
    with data_error(text):
        convert(value, target)


# A pandas array inside a list, a tuple, a dictionary or an object column is refused as it is alone.
@pytest.mark.parametrize("array", [pd.array([1, 2]), pd.Categorical(["a"]), pd.array(pd.to_datetime(["2024-01-02"]))])
@pytest.mark.parametrize("door", [
    lambda a: cv.Vector.from_list([a, 1]),
    lambda a: cv._global_vars({"x": (a, 1)}),
    lambda a: cv._global_vars({"x": {"k": a}}),
    lambda a: cv.convert_table({"c": [a, a]}, {}),
    lambda a: cv.Vector.from_list([None, None], type="INT").__setitem__(slice(0, 2), [a, 1]),
])
def test_a_pandas_array_within_values_is_refused_as_alone(array, door):
    with data_error(f"Cannot convert {type(array)} to Scalar as it is an unsupported python type."):
        door(array)


@pytest.mark.parametrize("values, target, text", [
    (["2024"], "DATE", "The value 2024 (at index 0) must be of DATE type."),
    (["2024-01-02", "junk"], "DATE", "The value junk (at index 1) must be of DATE type."),
    (["2024-01-02"], "MONTH", "The value 2024-01-02 (at index 0) must be of MONTH type."),
])
def test_a_text_in_a_list_read_as_no_date_is_named_with_its_place(values, target, text):
    with data_error(text):
        cv.Vector.from_list(values, type=target)


@pytest.mark.parametrize("target", ["CHAR", "SHORT"])
def test_a_text_in_a_list_given_a_small_integer_is_refused_alike(target):
    with data_error(f"Cannot convert str to {target}."):
        cv.Vector.from_list(["1", "a"], type=target)


def test_numpy_float64_is_named_float_in_messages():
    with data_error("Cannot convert float to INT."):
        convert(np.float64(1.5), "INT")


# ---- a 0-dimensional array is its one value ----

def _held(value):
    """A 0-dimensional object array holding `value` as it is."""
    holder = np.empty((), dtype=object)
    holder[()] = value
    return holder


def _outcome(convert_it):
    try:
        result = convert_it()
    except cv.DataError as e:
        return ("refused", str(e))
    return (type_name(result), str(result))


ZERO_DIM_CASES = [
    # (the value a 0-dimensional array holds, target)
    (np.int8(-1), None), (np.int8(-1), "LONG"), (np.int16(200), "CHAR"), (np.int32(7), None),
    (np.int64(7), None), (np.int64(7), "STRING"), (np.float32(1.5), None), (np.float32("nan"), None),
    (np.float64(2.5), None), (np.float64(2.5), "INT"), (np.bool_(True), None),
    (np.str_("xyz"), None), (np.str_("xyz"), "STRING"), (np.str_("xyz"), "SYMBOL"),
    (np.str_("2024.01.02"), "DATE"), (np.str_("xyz"), "LONG"), (np.str_("é"), None),
    (np.bytes_(b"ab"), None), (np.bytes_(b"ab"), "STRING"), (np.bytes_(b"ab\xff"), "STRING"),
    (np.datetime64("2020-02-02"), None), (np.datetime64("2020-02-02"), "TIMESTAMP"),
    (np.datetime64("2020-02-02T01:02:03.004"), None), (np.datetime64("2020-02-02T01:02:03", "ns"), "DATE"),
    (np.datetime64("2020-02", "M"), None), (np.datetime64("NaT"), None), (np.datetime64("NaT", "D"), "LONG"),
    (np.datetime64(1, "W"), None), (np.uint8(1), None), (np.float16(1.5), None), (np.timedelta64(5, "s"), None),
    (np.complex128(1), None),
    # an object array holds a Python object, taken as that object alone
    (5, "object"), (None, "object"), ("s", "object"), (D("1.25"), "object"),
    (datetime.date(2024, 1, 2), "object"), (datetime.timedelta(1), "object"), ([1], "object"),
]


@pytest.mark.parametrize("value, target", ZERO_DIM_CASES, ids=repr)
def test_a_zero_dimensional_array_converts_as_its_one_value(value, target):
    array = _held(value) if target == "object" else np.array(value)
    assert array.ndim == 0
    given = None if target == "object" else target
    assert _outcome(lambda: convert(array, given)) == _outcome(lambda: convert(value, given))


def test_a_zero_dimensional_text_or_date_array_is_taken():
    # these were refused: the text as no UTF-8 text, the date as an unsupported dtype
    for target in (None, "STRING"):
        text = convert(np.array("xyz"), target)
        assert type_name(text) == "STRING" and text.to_python() == "xyz"
    day = convert(np.array("2020-02-02", dtype="datetime64[D]"))
    assert type_name(day) == "DATE" and day.to_python() == datetime.date(2020, 2, 2)
    # a list given a type takes such an element as convert_scalar does
    assert cv.Vector.from_list([np.array("xyz")], type="STRING").to_list() == ["xyz"]


@pytest.mark.parametrize("column, text", [
    ([[1, 2], np.array(5)], 'The value 5 (column "c", row 1) must be of LONG[] type.'),
    ([np.array([1, 2]), np.array(5)], 'The value 5 (column "c", row 1) must be of LONG[] type.'),
])
def test_a_zero_dimensional_array_beside_array_rows_is_refused_as_its_value(column, text):
    # (it is no row of an array column: NumPy's own TypeError escaped here)
    with data_error(text):
        cv.convert_table({"c": pd.Series(column, dtype=object)}, {})


def _any_outcome(act):
    try:
        result = act()
    except Exception as e:  # the door's own refusal, compared whole
        return (type(e).__name__, str(e))
    if hasattr(result, "to_dict"):
        result = result.to_dict()
    elif hasattr(result, "to_list"):
        result = result.to_list()
    return ("taken", repr(result))


def _object_column(x, target):
    return cv.convert_table({"c": pd.Series([x], dtype=object)}, {"c": target} if target else {})["c"]


def _item_write(x, target):
    v = cv.Vector.from_list([None, None], type=target)
    v[0] = x
    return v


def _slice_write(x, target):
    v = cv.Vector.from_list([None, None], type=target)
    v[0:1] = [x]
    return v


def _value_write(x, target):
    d = cv.Dictionary.from_dict({"k": None}, key_type="STRING", val_type=target)
    d["k"] = x
    return d


def _values_write(x, target):
    d = cv.Dictionary.from_dict({"k": None}, key_type="STRING", val_type=target)
    d[["k"]] = [x]
    return d


def _key_write(x, target):
    d = cv.Dictionary.from_dict({}, key_type=target, val_type="INT")
    d[x] = 1
    return d


def _key_read(x, target):
    d = cv.Dictionary.from_dict({}, key_type=target, val_type="INT")
    d[x] = 1  # as the same door writes it, then read back through it
    return cv.Vector.from_list([d[x], x in d], type="LONG")


ZERO_DIM_DOORS = {
    "typed object column": _object_column,
    "typed object ndarray": lambda x, t: cv.convert_table({"c": np.array([x, x], dtype=object)}, {"c": t})["c"],
    "untyped object column after a value": lambda x, t: cv.convert_table(
        {"c": pd.Series([1, x], dtype=object)}, {})["c"],
    "typed list": lambda x, t: cv.Vector.from_list([x], type=t),
    "untyped list after a value": lambda x, t: cv.Vector.from_list([1, x]),
    "column given ANY": lambda x, t: cv.convert_table({"c": pd.Series([x], dtype=object)}, {"c": "ANY"})["c"],
    "v[0] = x": _item_write,
    "v[0:1] = [x]": _slice_write,
    "x in v": lambda x, t: cv.Vector.from_list([x in cv.Vector.from_list([None], type=t)], type="BOOL"),
    "d[k] = x": _value_write,
    "d[[k]] = [x]": _values_write,
    "d[x] = 1": _key_write,
    "d[x], x in d": _key_read,
}

class _SubArray(np.ndarray):
    pass


ZERO_DIM_PLACES = [
    # (array, the type of the place); each was cut, parsed, stringified or refused by NumPy's axis
    (np.array(2.5), "INT"), (np.array(D("2.5"), dtype=object), "LONG"), (np.array("7"), "INT"),
    (np.array(b"7"), "DOUBLE"), (np.array(2.0), "INT"), (np.array(np.nan), "INT"),
    (np.array(None, dtype=object), "DOUBLE"), (np.array(None, dtype=object), "STRING"),
    (np.array(np.nan), "SYMBOL"), (np.array(b"7"), "STRING"), (np.array(7, dtype="uint8"), "DATE"),
    (np.array(7), "INT"), (np.array("xyz"), "STRING"), (np.array("2024-01-02", dtype="datetime64[D]"), "DATE"),
    (np.array("2024-01-02T09:30:00.000000001", dtype="datetime64[ns]"), "NANOTIMESTAMP"),
    # a month in a nanosecond place: taken by the list-shaped writes where the plain month is refused
    (np.array("2024-01", dtype="datetime64[M]"), "NANOTIMESTAMP"),
    # an array of a subclass of NumPy's array is its one value as well (it was cut to 2 given INT)
    (np.array(2.5).view(_SubArray), "INT"), (np.array(2.5).view(_SubArray), "DOUBLE"),
    (np.ma.array(2.5), "LONG"), (np.ma.array(2.5), "DOUBLE"), (np.array("xyz").view(_SubArray), "STRING"),
]


@pytest.mark.parametrize("door", list(ZERO_DIM_DOORS))
@pytest.mark.parametrize("array, target", ZERO_DIM_PLACES, ids=repr)
def test_a_zero_dimensional_array_is_read_as_its_value_on_every_door(door, array, target):
    assert array.ndim == 0
    act = ZERO_DIM_DOORS[door]
    assert _any_outcome(lambda: act(array, target)) == _any_outcome(lambda: act(array[()], target))


def test_a_zero_dimensional_array_alone_as_a_column_stays_refused():
    # it has no axis to make a column of
    for act in (lambda: cv.Vector.from_numpy(np.array(5)), lambda: cv.convert_table({"c": np.array(5)}, {})):
        with pytest.raises(IndexError, match=r"invalid axis: 0 \(ndim = 0\)"):
            act()


@pytest.mark.parametrize("target", [None, "DOUBLE", "LONG", "STRING", "DATE"])
def test_the_masked_constant_is_a_null_where_one_value_is_read(target):
    # (a 0-dimensional masked array holds no value; its item is itself)
    for column in (np.array([1, np.ma.masked], dtype=object), pd.Series([1, np.ma.masked], dtype=object)):
        values = cv.convert_table({"c": column}, {"c": target} if target else {}).to_pandas()["c"].tolist()
        assert pd.isna(values[1]) or values[1] == ""
    assert cv.Vector.from_list([np.ma.array(5, mask=True)], type=target or "LONG")[0].is_null()
    assert cv.convert_scalar(np.ma.array(5, mask=True), target).is_null()


RECORD = [("a", "i4"), ("b", "f8")]
RECORD_REFUSED = "Cannot convert [('a', '<i4'), ('b', '<f8')] to Scalar as it is an unsupported numpy dtype."


@pytest.mark.parametrize("record, null", [
    (np.ma.array((1, 2.0), dtype=RECORD, mask=(True, False)), False),   # a value is left: no null
    (np.ma.array((1, 2.0), dtype=RECORD, mask=(False, True)), False),
    (np.ma.array((1, 2.0), dtype=RECORD, mask=(True, True)), True),     # nothing is left
], ids=["a masked", "b masked", "both masked"])
def test_a_masked_record_is_a_null_only_when_every_field_is_masked(record, null):
    for given in (record, record[()]):
        for act in (lambda: cv.convert_scalar(given, "DOUBLE"),
                    lambda: cv.Vector.from_list([1.5, given], type="DOUBLE")[1]):
            if null:
                assert act().is_null()
            else:
                with data_error(RECORD_REFUSED):
                    act()


def test_an_array_held_in_a_zero_dimensional_array_is_refused_not_unwrapped():
    holder = np.empty((), dtype=object)
    holder[()] = holder                                    # holds itself
    with data_error("Cannot convert object to Scalar as it is an unsupported numpy dtype."):
        convert(holder)
    with data_error("Cannot convert object to Scalar as it is an unsupported numpy dtype."):
        convert(_held(np.array(3)))


def _holding_five():
    return _held(np.array(5))


def _holding_itself():
    holder = np.empty((), dtype=object)
    holder[()] = holder
    return holder


HELD_ARRAY_COLUMNS = {
    "object Series": lambda first, x, t: cv.convert_table({"c": pd.Series([first, x], dtype=object)}, {"c": t}),
    "object ndarray": lambda first, x, t: cv.convert_table({"c": _object_array([first, x])}, {"c": t}),
}


def _object_array(items):
    array = np.empty(len(items), dtype=object)
    array[:] = [None] * len(items)
    for i, item in enumerate(items):
        array[i] = item
    return array


@pytest.mark.parametrize("column", list(HELD_ARRAY_COLUMNS))
@pytest.mark.parametrize("holder", [_holding_five, _holding_itself], ids=["holds array(5)", "holds itself"])
@pytest.mark.parametrize("target, first", [
    ("BOOL", True), ("CHAR", 1), ("INT", 1), ("LONG", 1), ("FLOAT", 1.5), ("DOUBLE", 1.5),
    ("STRING", "a"), ("SYMBOL", "a"),
])
def test_an_array_held_in_a_zero_dimensional_array_is_refused_in_a_typed_column(column, holder, target, first):
    # never an unknown exception (numbers) nor the array's printed form (texts): the element's refusal
    with pytest.raises(cv.DataError, match=re.escape('(column "c", row 1) must be of ' + target + " type.")):
        HELD_ARRAY_COLUMNS[column](first, holder(), target)
    with data_error("Cannot convert object to Scalar as it is an unsupported numpy dtype."):
        cv.Vector.from_list([first, holder()], type=target)


@pytest.mark.parametrize("holder", [_holding_five, _holding_itself], ids=["holds array(5)", "holds itself"])
@pytest.mark.parametrize("first", [1, "x", None])
@pytest.mark.parametrize("door, place", [
    (lambda items: cv.convert_table({"c": pd.Series(items, dtype=object)}, {}), '(column "c", row 1)'),
    (lambda items: cv.convert_table({"c": _object_array(items)}, {}), '(column "c", row 1)'),
    (lambda items: cv.convert_table({"c": items}, {}), '(column "c", row 1)'),
    (lambda items: cv.Vector.from_list(items), "(at index 1)"),
], ids=["object Series", "object ndarray", "list column", "list"])
def test_an_array_held_in_a_zero_dimensional_array_is_refused_where_it_stands_untyped(holder, first, door, place):
    # named at its own row, never by the good value beside it
    with data_error("Cannot convert object " + place + " to Scalar as it is an unsupported numpy dtype."):
        door([first, holder()])


def test_a_text_array_of_more_values_is_refused_as_no_scalar():
    # its text is valid: the refusal must not say it is not UTF-8; one of one element is that text
    for array in (np.array(["a", "b"]), np.array([["a", "b"]])):
        with data_error("Cannot convert an array of 2 elements to Scalar; an array of one element is read as that element."):
            convert(array, "STRING")
    for array in (np.array(["a"]), np.array([["a"]])):
        assert convert(array, "STRING").to_python() == "a"


def test_wrapped_engine_scalar_is_cast_and_vector_refused():
    assert type_name(convert(cv.convert_scalar(5), "INT")) == "INT"
    with data_error("Cannot convert VECTOR to SCALAR."):
        convert(cv.convert_vector([1, 2], 0))


# ---- integer range cascade: which targets take which magnitudes ----

@pytest.mark.parametrize("value, target, ok", [
    (127, "CHAR", True), (128, "CHAR", False), (-128, "BOOL", True), (-129, "BOOL", False),
    (32767, "SHORT", True), (32768, "SHORT", False),
    ((1 << 31) - 1, "INT", True), (1 << 31, "INT", False), (-(1 << 31), "DATE", True), (-(1 << 31) - 1, "MONTH", False),
    ((1 << 63) - 1, "LONG", True), (1 << 40, "NANOTIMESTAMP", True), (1 << 40, "DOUBLE", True), (1 << 40, "FLOAT", True),
])
def test_integer_range_cascade(value, target, ok):
    if ok:
        assert type_name(convert(value, target)) == target
    else:
        with pytest.raises(cv.DataError, match="exceeds the range of " + target):
            convert(value, target)


# ---- date and time values before 1970 keep their sub-millisecond part on the right side ----

@pytest.mark.parametrize("value, expected", [
    (pd.Timestamp("1969-12-31 23:59:59.9995"), "1969.12.31T23:59:59.999"),
    (pd.Timestamp("1969-12-31 23:59:59.999999999"), "1969.12.31T23:59:59.999"),
    (datetime.datetime(1969, 12, 31, 23, 59, 59, 999500), "1969.12.31T23:59:59.999"),
    (pd.Timestamp("1900-06-01 12:00:00.0000001"), "1900.06.01T12:00:00.000"),
    (np.datetime64("1969-12-31T23:59:59.999500000", "ns"), "1969.12.31T23:59:59.999"),
    (np.datetime64("1969-12-31T23:59:59.999999", "us"), "1969.12.31T23:59:59.999"),
])
def test_pre_1970_timestamps_floor(value, expected):
    assert str(convert(value, "TIMESTAMP")) == expected
    assert str(cv.convert_vector(pd.Series([value]), 0, "TIMESTAMP")) == "[" + expected + "]"


# ---- numpy.datetime64 in every supported unit ----

@pytest.mark.parametrize("value, expected_type, expected_text", [
    (np.datetime64("2020-01", "M"), "MONTH", "2020.01M"),
    (np.datetime64("2020-01-02", "D"), "DATE", "2020.01.02"),
    (np.datetime64("2020-01-02T03", "h"), "DATEHOUR", "2020.01.02T03"),
    (np.datetime64("2020-01-02T03:04", "m"), "DATETIME", "2020.01.02T03:04:00"),
    (np.datetime64("2020-01-02T03:04:05", "s"), "DATETIME", "2020.01.02T03:04:05"),
    (np.datetime64("2020-01-02T03:04:05.006", "ms"), "TIMESTAMP", "2020.01.02T03:04:05.006"),
    (np.datetime64("2020-01-02T03:04:05.000007", "us"), "NANOTIMESTAMP", "2020.01.02T03:04:05.000007000"),
    (np.datetime64("2020-01-02T03:04:05.000000008", "ns"), "NANOTIMESTAMP", "2020.01.02T03:04:05.000000008"),
    (np.datetime64("NaT", "s"), "DATETIME", ""),
    (np.datetime64("NaT", "M"), "MONTH", ""),
])
def test_datetime64_units(value, expected_type, expected_text):
    result = convert(value)
    assert type_name(result) == expected_type
    assert str(result) == expected_text


def test_datetime64_month_value_and_cast():
    # engine months count from year 0: 2020 x 12 + 0
    assert str(convert(np.datetime64("2020-01", "M"))) == str(convert(24240, "MONTH"))
    assert str(convert(np.datetime64("2020-01-02T03:04:05", "s"), "DATE")) == "2020.01.02"


# ---- decimals ----

@pytest.mark.parametrize("value, target, expected_type, expected_text", [
    (D("1.23"), None, "DECIMAL128(2)", "1.23"),
    (D("1.23"), "DECIMAL32(2)", "DECIMAL32(2)", "1.23"),
    (D("1.23"), "DECIMAL32", "DECIMAL32(2)", "1.23"),
    (D("1.239"), "DECIMAL32(2)", "DECIMAL32(2)", "1.24"),       # rounded half away from zero, as a float is
    (D("-1.239"), "DECIMAL64(2)", "DECIMAL64(2)", "-1.24"),
    (D("1.234"), "DECIMAL64(2)", "DECIMAL64(2)", "1.23"),
    (D("1.2"), "DECIMAL64(4)", "DECIMAL64(4)", "1.2000"),
    (D("0.001"), "DECIMAL128(1)", "DECIMAL128(1)", "0.0"),
    (D("NaN"), None, "DECIMAL128(0)", ""),
    (D("Infinity"), "DECIMAL32(2)", "DECIMAL32(2)", ""),
    (D("NaN"), "DOUBLE", "DOUBLE", ""),
    (5, "DECIMAL128(3)", "DECIMAL128(3)", "5.000"),
    (5, "DECIMAL64(3)", "DECIMAL64(3)", "5.000"),
    (-7, "DECIMAL32(1)", "DECIMAL32(1)", "-7.0"),
    (1.25, "DECIMAL64(2)", "DECIMAL64(2)", "1.25"),
    ("3.14", "DECIMAL64", "DECIMAL64(2)", "3.14"),
    ("1.5e3", "DECIMAL64", "DECIMAL64(3)", "1500.000"),
    ("2", "DECIMAL128", "DECIMAL128(0)", "2"),
    (D("12345678901234567890.123456789012345678"), None, "DECIMAL128(18)", "12345678901234567890.123456789012345678"),
])
def test_decimals(value, target, expected_type, expected_text):
    result = convert(value, target)
    assert type_name(result) == expected_type
    assert str(result) == expected_text


# A decimal past the type's range is refused naming the value, the type and one that holds it.
@pytest.mark.parametrize("value, target, holder", [
    (D("12345678901"), "DECIMAL32(0)", "DECIMAL64(0) holds it"),
    (D("99999999999"), "DECIMAL32(0)", "DECIMAL64(0) holds it"),
    (D("1" * 40), "DECIMAL128(0)", "no engine decimal type holds it at that scale"),
    (D("2"), "DECIMAL128(38)", "no engine decimal type holds it at that scale"),
])
def test_decimal_overflow(value, target, holder):
    with data_error(f"The value {value} is outside the range of {target}; {holder}."):
        convert(value, target)


def test_decimal_text_refused():
    with data_error("Cannot convert str to DECIMAL64."):
        convert("abc", "DECIMAL64(2)")


# An integer scaled into DECIMAL128 never reads beyond the powers of ten, and a product beyond
# 128 bits is refused instead of wrapping.
@pytest.mark.parametrize("value, target, text", [
    (5, ["DECIMAL128", 39], "Scale out of bounds for DECIMAL128: the scale must be between 0 and 38, but got 39."),
    (5, ["DECIMAL128", 1000], "Scale out of bounds for DECIMAL128: the scale must be between 0 and 38, but got 1000."),
    (5, ["DECIMAL32", -1], "Scale out of bounds for DECIMAL32: the scale must be between 0 and 9, but got -1."),
    (5, "DECIMAL64(19)", "Scale out of bounds for DECIMAL64: the scale must be between 0 and 18, but got 19."),
    ((1 << 62), "DECIMAL128(38)", "The value 4611686018427387904 is outside the range of DECIMAL128(38); no engine "
                                  "decimal type holds it at that scale."),
    (D("1E+40"), None, "The value 1E+40 is outside the range of DECIMAL128(0); no engine decimal type holds it at "
                       "that scale."),
])
def test_decimal_scale_bounded(value, target, text):
    with data_error(text):
        convert(value, target)


def test_decimal128_integer_at_the_largest_scale():
    assert str(convert(1, "DECIMAL128(38)")) == "1." + "0" * 38


# ---- type arguments ----

@pytest.mark.parametrize("type_arg, expected", [
    ("int", "INT"),
    ("INT", "INT"),
    ("decimal64(3)", "DECIMAL64(3)"),
    (["DECIMAL32(4)", None], "DECIMAL32(0)"),
    ([38, 2], "DECIMAL64(2)"),
    (4, "INT"),
    (4.9, "INT"),
])
def test_type_arguments(type_arg, expected):
    assert type_name(convert(0, type_arg)) == expected


@pytest.mark.parametrize("type_arg, text", [
    ("DECIMAL16(2)", "Invalid type string. Unsupported DECIMAL16."),
    ([], "Conversion failed. Specify a valid type."),
    ([4, 2, 1], "Conversion failed. Specify a valid type."),
    ((4, 2), "Conversion failed. Specify a valid type."),
    (object(), "Conversion failed. Specify a valid type."),
    ([4, "2"], "Conversion failed. Specify a valid type, the second element of the list must be of type int or None."),
    ([object(), 2], "Conversion failed. Specify a valid type, the first element of the list must be of type int, str or DataType."),
])
def test_type_argument_refusals(type_arg, text):
    with data_error(text):
        convert(0, type_arg)


# Type names and codes nested or padded far beyond any real type are refused like any other,
# without exhausting the stack.
@pytest.mark.parametrize("make, error, text", [
    (lambda: cv.create_vector("INT" + "[]" * 200_000, 1, 1, None), cv.DataError,
     "Cannot create a Vector with data type INT[][]"),
    (lambda: cv.create_vector("decimal32(2)" + "[]" * 200_000, 1, 1, None), cv.DataError,
     "Cannot create a Vector with data type DECIMAL32[][]"),
    (lambda: cv.create_vector("DECIMAL32(" + "1" * 200_000 + ")", 1, 1, None), IndexError, ""),
    (lambda: cv.create_vector("DECIMAL" + "1" * 200_000 + "(2)", 1, 1, None), IndexError, ""),
    (lambda: cv.create_set(2 ** 31 - 1, 0), cv.DataError, "Cannot create a Set with data type UNKNOWN63[][]"),
    (lambda: cv.create_dictionary(2 ** 31 - 1, "INT", True), cv.DataError, ""),
])
def test_deeply_nested_type_names_and_codes_are_refused(make, error, text):
    with pytest.raises(error) as caught:
        make()
    assert str(caught.value).startswith(text)


def test_nested_array_type_names_still_parse():
    for name, code in [("int[]", 68), ("decimal32(4)[]", [101, 4])]:
        assert type_name(cv.convert_vector([[1, 2], [3]], 0, name)) == type_name(cv.convert_vector([[1, 2], [3]], 0, code))


# ---- objects carrying an engine value ----

class Carrier:
    def __init__(self, value):
        self.__cv_constant__ = value


def test_objects_carrying_an_engine_value():
    inner = cv.convert_scalar(7, "INT")
    assert str(convert(Carrier(inner))) == "7"
    assert type_name(convert(Carrier(Carrier(inner)), "LONG")) == "LONG"
    # an attribute that holds a plain value: the object itself is converted, and refused
    with data_error("Cannot convert <class 'test_convert_scalars.Carrier'> to Scalar as it is an unsupported python type."):
        convert(Carrier(5))
    # a chain that comes back to itself ends instead of recursing without end
    loop = Carrier(None)
    loop.__cv_constant__ = loop
    with data_error("Cannot convert <class 'test_convert_scalars.Carrier'> to Scalar as it is an unsupported python type."):
        convert(loop)
    # the single entry returns a carried constant unchanged, whatever type is requested
    assert str(cv.create_any_vector(1, 1, Carrier(inner))) == "(7)"


# ---- binary data keeps every byte ----

BLOB_BYTES = [b"a\x00b", b"\x00ab", b"ab\x00", b"\x00", b"\xff\x00\xfe" * 10]


@pytest.mark.parametrize("data", BLOB_BYTES)
def test_blob_scalars_keep_zero_bytes(data):
    for value, target in ((data, None), (data, "BLOB"), (np.bytes_(data.rstrip(b"\x00")), "BLOB")):
        result = convert(value, target)
        assert type_name(result) == "BLOB"
        assert result.to_python() == bytes(value)
    from_text = convert(data.decode("latin-1"), "BLOB")
    assert from_text.to_python() == data.decode("latin-1").encode("utf-8")
    assert convert(b"", "BLOB").is_null()


def test_blob_sequences_keep_zero_bytes():
    data = BLOB_BYTES
    for vector in (cv.convert_vector(data, 0), cv.convert_vector(tuple(data), 0, "BLOB"),
                   cv.convert_vector(data + [None], 0),
                   cv.convert_vector(np.array(data, dtype=object), 0, "BLOB")):
        assert type_name(vector) == "BLOB"
        assert [vector[i].to_python() for i in range(len(data))] == data
    mixed = cv.convert_vector([1] + data, 1)
    assert [mixed[i + 1].to_python() for i in range(len(data))] == data
    dictionary = cv.convert_dictionary({"k": data[0]}, None, None, False)
    assert dictionary["k"].to_python() == data[0]
    table = cv.convert_table({"c": data}, {})
    assert [table["c"][i].to_python() for i in range(len(data))] == data


# A value of any length is named by its ends in a refusal.
def test_a_long_value_is_named_by_its_ends():
    long = decimal.Decimal("9" * 5000)
    for door in (lambda: cv.Vector.from_list([long], type="DECIMAL64(2)"),
                 lambda: cv.convert_scalar(long, "DECIMAL64(2)")):
        with pytest.raises(cv.DataError) as refused:
            door()
        assert len(str(refused.value)) < 300 and "9" * 64 + "..." + "9" * 64 in str(refused.value)
    # An int past Python's own limit on decimal digits is named by its hexadecimal form.
    with pytest.raises(cv.DataError) as refused:
        cv.convert_table({"c": np.array([16 ** 5000], dtype=object)}, {"c": "LONG"})
    assert "The value 0x1" + "0" * 61 + "..." + "0" * 64 + " (column" in str(refused.value)
    # A script's text conversion names its text by its ends too.
    with pytest.raises(Exception) as refused:
        cv._global_exec('date("' + "x" * 100_000 + '")')
    assert len(str(refused.value)) < 300 and "x" * 64 + "..." + "x" * 64 in str(refused.value)


# A finite Decimal past every double is out of range on every door, never a null; an infinite or NaN
# one is a null, in an object column too (whose nulls the column then knows).
@pytest.mark.parametrize("target", ["LONG", "DOUBLE", "FLOAT"])
def test_a_decimal_past_every_double_is_refused_on_every_door(target):
    huge = decimal.Decimal("1E+400")
    # (an object column names the value and its place, as it does for 1E+30)
    text = "Cannot convert Decimal to LONG\\.|must be of LONG type\\." if target == "LONG" else "outside the range of " + target
    for door in (lambda: cv.convert_scalar(huge, target), lambda: cv.Vector.from_list([huge], type=target),
                 lambda: cv.convert_table({"c": np.array([huge, 1], dtype=object)}, {"c": target})):
        with pytest.raises(cv.DataError, match=text):
            door()


@pytest.mark.parametrize("target", ["DOUBLE", "FLOAT", "LONG", "INT", "SHORT", "CHAR", "BOOL"])
@pytest.mark.parametrize("odd", ["Infinity", "-Infinity", "NaN", "sNaN"])
def test_an_infinite_or_nan_decimal_in_an_object_column_is_a_null(target, odd):
    # (as a float NaN is there, and as the Decimal is alone given any of these types)
    column = cv.convert_table({"c": np.array([decimal.Decimal(odd), 1], dtype=object)}, {"c": target})
    values = column.to_pandas()["c"].tolist()
    assert pd.isna(values[0]) and values[1] == 1
    assert convert(decimal.Decimal(odd), target).is_null()


# Given a text type too, an infinite or NaN Decimal is the null on every door: an object column
# stored its printed text ("NaN") or refused it (BLOB) where a list and the value alone made it null.
TEXT_DOORS = {
    "alone": lambda value, target: [cv.convert_scalar(value, target).is_null()],
    "list": lambda value, target: cv._global_call("isNull", cv.Vector.from_list(["a", value], type=target)).to_list(),
    "object column": lambda value, target: cv._global_call(
        "isNull", cv.convert_table({"c": np.array(["a", value], dtype=object)}, {"c": target})["c"]).to_list(),
    "object Series": lambda value, target: cv._global_call(
        "isNull", cv.convert_table(pd.DataFrame({"c": pd.Series(["a", value], dtype=object)}), {"c": target})["c"]).to_list(),
    "list column": lambda value, target: cv._global_call(
        "isNull", cv.convert_table({"c": ["a", value]}, {"c": target})["c"]).to_list(),
}


@pytest.mark.parametrize("door", TEXT_DOORS.values(), ids=TEXT_DOORS)
@pytest.mark.parametrize("target", ["STRING", "SYMBOL", "BLOB"])
@pytest.mark.parametrize("odd", ["Infinity", "-Infinity", "NaN", "sNaN"])
def test_an_infinite_or_nan_decimal_given_a_text_type_is_a_null_on_every_door(door, target, odd):
    assert door(decimal.Decimal(odd), target)[-1] is True
