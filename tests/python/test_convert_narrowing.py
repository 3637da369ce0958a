"""Values given a type: a missing value (NaN, the infinities, NaT, None) becomes that type's null,
a value the type cannot hold is refused naming it, its place and a type that holds it, on every
input form alike; nothing is wrapped, cut or dropped without a word."""
import datetime
import decimal
import fractions
import re

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from convert_support import data_error
from fresh_process import run_fresh

nan, inf = float("nan"), float("inf")
NUMBER_TYPES = ["BOOL", "CHAR", "SHORT", "INT", "LONG", "FLOAT", "DOUBLE"]


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def column(values, type_name, form, name="qty"):
    """`values` (a float64 or int64 array) given `type_name` through one input form; its list."""
    array = np.asarray(values)
    if form == "array":
        return cv.Vector.from_numpy(array, type=type_name).to_list()
    if form == "dict":
        return cv.convert_table({name: array}, {name: type_name})[name].to_list()
    if form == "frame":
        return cv.convert_table(pd.DataFrame({name: array}), {name: type_name})[name].to_list()
    if form == "from_pandas":
        return cv.Table.from_pandas(pd.DataFrame({name: array}), types={name: type_name})[name].to_list()
    if form == "float32":
        return cv.Vector.from_numpy(array.astype("float32"), type=type_name).to_list()
    if form == "nullable":
        dtype = "Float64" if array.dtype.kind == "f" else "Int64"
        return cv.convert_table(pd.DataFrame({name: pd.array(array, dtype=dtype)}), {name: type_name})[name].to_list()
    if form == "arrow":
        arrow = pd.Series(array, dtype=pd.ArrowDtype(pa.from_numpy_dtype(array.dtype)))
        return cv.convert_table(pd.DataFrame({name: arrow}), {name: type_name})[name].to_list()
    raise AssertionError(form)


FLOAT_FORMS = ["array", "dict", "frame", "from_pandas", "float32", "nullable", "arrow"]
INT_FORMS = ["array", "dict", "frame", "from_pandas", "nullable", "arrow"]


# ---- missing values are the null of every number type ----

@pytest.mark.parametrize("form", FLOAT_FORMS)
@pytest.mark.parametrize("type_name", NUMBER_TYPES)
def test_nan_and_infinities_are_the_null_of_the_type_given(form, type_name):
    got = column([1.0, nan, inf, -inf], type_name, form)
    first = True if type_name == "BOOL" else 1
    assert got == [first, None, None, None], got


def test_a_frame_given_short_counts_only_its_number():
    frame = pd.DataFrame({"qty": [100.0, nan, inf, -inf]})
    table = cv.convert_table(frame, {"qty": "SHORT"})
    assert table["qty"].to_list() == [100, None, None, None]
    assert cv._global_exec("exec count(qty) from t", {"t": table}).to_python() == 1


NAT_TYPES = NUMBER_TYPES + ["STRING", "SYMBOL", "DATE", "TIMESTAMP", "NANOTIMESTAMP"]


@pytest.mark.parametrize("type_name", NAT_TYPES)
@pytest.mark.parametrize("form", ["array", "frame"])
def test_nat_is_the_null_of_the_type_given(type_name, form):
    stamps = np.array(["NaT", "1970-01-01T00:00:00.000000001"], dtype="datetime64[ns]")

    def convert(given):
        if form == "array":
            return cv.Vector.from_numpy(given, type=type_name)
        return cv.convert_table(pd.DataFrame({"t": given}), {"t": type_name})["t"]

    if type_name == "BOOL":
        # a time is no truth value: NaT is still the null, the time beside it refused by its row
        assert convert(stamps[:1]).to_list() == [None]
        place = "at index 1" if form == "array" else 'column "t", row 1'
        with data_error(f"The value 1970-01-01T00:00:00.000000001 ({place}) must be of BOOL type."):
            convert(stamps)
        return
    got = convert(stamps)
    assert got.to_list()[0] is None or got.to_list()[0] == "", got.to_list()
    assert cv._global_exec("count(x)", {"x": got}).to_python() == 1


@pytest.mark.parametrize("type_name", NAT_TYPES)
def test_nat_scalar_and_list_element_are_the_null_of_the_type_given(type_name):
    for nat in (pd.NaT, np.datetime64("NaT", "ns")):
        assert cv.convert_scalar(nat, type_name).is_null()
    assert cv._global_exec("count(x)", {"x": cv.Vector.from_list([pd.NaT, None], type=type_name)}).to_python() == 0


def test_a_datetime64_array_given_a_text_type_gives_the_dates_text():
    days = np.array(["2024-01-02", "NaT"], dtype="datetime64[D]")
    assert cv.Vector.from_numpy(days, type="STRING").to_list() == ["2024-01-02", ""]
    assert cv.Vector.from_numpy(days, type="SYMBOL").to_list() == ["2024-01-02", ""]


# ---- values the type cannot hold are refused, naming them ----

REFUSED = [
    # values, type, the refusal after the value and its place
    ([1, 40000], "SHORT", "40000", 'is outside the range of SHORT; INT holds it.'),
    ([1, -40000], "SHORT", "-40000", 'is outside the range of SHORT; INT holds it.'),
    ([1, 200], "CHAR", "200", 'is outside the range of CHAR; SHORT holds it.'),
    ([1, 2], "BOOL", "2", 'is outside the range of BOOL; CHAR holds it.'),
    ([1, 2**31], "INT", "2147483648", 'is outside the range of INT; LONG holds it.'),
    ([1.0, 2.7], "INT", "2.7", "is not a whole number, as INT needs; DOUBLE holds it."),
    ([1.0, -0.5], "LONG", "-0.5", "is not a whole number, as LONG needs; DOUBLE holds it."),
    ([1.0, 0.5], "BOOL", "0.5", "is not a whole number, as BOOL needs; DOUBLE holds it."),
    ([1.0, 1e20], "LONG", "1e+20", "is outside the range of LONG; DOUBLE holds it."),
    ([1.0, 40000.0], "SHORT", "40000.0", "is outside the range of SHORT; INT holds it."),
    ([1.0, 1e39], "FLOAT", "1e+39", "is outside the range of FLOAT; DOUBLE holds it."),
]


@pytest.mark.parametrize("values, type_name, shown, reason", REFUSED)
@pytest.mark.parametrize("form", ["array", "dict", "frame", "from_pandas", "nullable", "arrow"])
def test_a_value_the_type_cannot_hold_is_refused_naming_it(values, type_name, shown, reason, form):
    if form in ("nullable", "arrow", "frame", "from_pandas") and shown.endswith(".0"):
        shown = shown  # pandas keeps the float's own text
    where = '(at index 1)' if form == "array" else '(column "qty", row 1)'
    with pytest.raises(cv.DataError) as refused:
        column(values, type_name, form)
    assert str(refused.value) == f"The value {shown} {where} {reason}", str(refused.value)


# NaN marks a missing float, so a float on the type's null marker (its least value) is a value the
# type cannot hold: refused on every float form, never made null.
@pytest.mark.parametrize("form", FLOAT_FORMS)
@pytest.mark.parametrize("type_name, least, holder", [
    ("BOOL", -128, "SHORT"),
    ("CHAR", -128, "SHORT"),
    ("SHORT", -2**15, "INT"),
    ("INT", -2**31, "LONG"),
    ("LONG", -2**63, "DOUBLE"),
    ("DATE", -2**31, "LONG"),
    ("TIMESTAMP", -2**63, "DOUBLE"),
])
def test_a_float_on_the_types_null_marker_is_refused(form, type_name, least, holder):
    shown = repr(float(least))  # a float32 too: its short text (-2147483600.0) would name another value
    where = "(at index 1)" if form in ("array", "float32") else '(column "qty", row 1)'
    with data_error(f"The value {shown} {where} is outside the range of {type_name}; {holder} holds it."):
        column([1.0, float(least)], type_name, form)


@pytest.mark.parametrize("values, type_name, expected", [
    ([1.0, nan, 3.0], "INT", [1, None, 3]),
    ([1.0, nan, -127.0], "CHAR", [1, None, -127]),           # NaN is the null; CHAR's least held value kept
    ([0.0, 1.0, nan], "BOOL", [False, True, None]),
    ([0, -128, 1], "BOOL", [False, None, True]),              # BOOL's null marker, as in a list
    ([-32768, 32767], "SHORT", [None, 32767]),
    (np.array([1, 2**32 - 1], dtype="uint32"), "LONG", [1, 2**32 - 1]),
    (np.array([-2**63, 5]), "INT", [None, 5]),                 # int64's null marker stays null
    (np.array([-128, 5], dtype="int8"), "SHORT", [None, 5]),   # a widened null marker stays null
    (np.array([-128, 5], dtype="int8"), "LONG", [None, 5]),
    (np.array([-32768, 5], dtype="int16"), "INT", [None, 5]),
    (np.array([-2**31, 5], dtype="int32"), "LONG", [None, 5]),
    (np.array([1.5, -2.5], dtype="float32"), "DOUBLE", [1.5, -2.5]),
])
def test_whole_numbers_convert_and_missing_values_become_null(values, type_name, expected):
    assert cv.Vector.from_numpy(np.asarray(values), type=type_name).to_list() == expected


@pytest.mark.parametrize("values, type_name, text", [
    (np.array([1, 2**32 - 1], dtype="uint32"), "INT", "The value 4294967295 (at index 1) is outside the range of INT; LONG holds it."),
    (np.uint8([1, 128]), "CHAR", "The value 128 (at index 1) is outside the range of CHAR; SHORT holds it."),
    (np.array([2**64 - 1], dtype="uint64"), "LONG",
     "The value 18446744073709551615 (at index 0) is outside the range of LONG; no engine number type holds it exactly."),
    (np.array([3_000_000_000]), "DATE", "The value 3000000000 (at index 0) is outside the range of DATE; LONG holds it."),
    (np.array([1.5]), "DATE", "The value 1.5 (at index 0) is not a whole number, as DATE needs; DOUBLE holds it."),
])
def test_unsigned_and_raw_count_columns_are_refused_rather_than_wrapped(values, type_name, text):
    with pytest.raises(cv.DataError) as refused:
        cv.Vector.from_numpy(values, type=type_name)
    assert str(refused.value) == text


@pytest.mark.parametrize("type_name", ["DOUBLE", "FLOAT", "LONG", "STRING"])
def test_complex_columns_are_refused_for_every_type(type_name):
    with pytest.raises(cv.DataError, match=r"Cannot convert from numpy dtype complex128\."):
        cv.Vector.from_numpy(np.array([1 + 0j, 1 + 2j]), type=type_name)


LONG_DOUBLES = np.array([np.longdouble(2**53) + 1, np.longdouble(2**60) + np.longdouble(0.5)], dtype=np.longdouble)


@pytest.mark.skipif(np.dtype(np.longdouble).itemsize <= 8, reason="a long double is a double here")
@pytest.mark.parametrize("door", [
    lambda a: cv.Vector.from_numpy(a, type="LONG"),
    lambda a: cv.Vector.from_numpy(a, type="DOUBLE"),
    lambda a: cv.Vector.from_numpy(a, type="STRING"),
    lambda a: cv.Vector.from_numpy(np.ma.masked_array(a, [False, True]), type="LONG"),
    lambda a: cv.convert_table({"c": a}, {"c": "LONG"}),
    lambda a: cv.convert_vector(a, 0, "LONG"),
    lambda a: cv.Matrix.from_numpy(a.reshape(2, 1), type="LONG"),
    lambda a: cv.create_dictionary_with_key_and_val([1, 2], a, "INT", "LONG", True),
    lambda a: cv.create_array_vector([2], a, "LONG"),
])
def test_a_long_double_array_is_refused_given_a_type_as_without_one(door):
    # Read as doubles, 2**53 + 1 would be stored as 2**53 and the fraction of 2**60 + 0.5 cut.
    name = np.dtype(np.longdouble).name
    with pytest.raises(cv.DataError, match=rf"^Cannot convert from numpy dtype {name}\.$"):
        door(LONG_DOUBLES)


@pytest.mark.parametrize("element", [np.float32(2.7), np.float32(2.0), np.float16(1.5), 2.0])
@pytest.mark.parametrize("type_name", ["SHORT", "INT", "LONG"])
def test_a_float_element_of_an_object_array_is_refused_for_an_integer_type_not_cut(element, type_name):
    with pytest.raises(cv.DataError, match=rf"^The value {str(element)} \(at index 0\) must be of {type_name} type\.$"):
        cv.Vector.from_numpy(np.array([element, 1], dtype=object), type=type_name)


class _FloatLike:
    def __float__(self):
        return 7.25

    def __str__(self):
        return "float-like"


# float() would read each: a complex's real part, a long double rounded (2**53 + 1 to 2**53), a
# Fraction, any object with __float__; a list refuses them all.
NOT_REAL_NUMBERS = [np.complex128(1 + 2j), np.complex64(3 + 4j), np.clongdouble(1 + 2j),
                    np.longdouble(2**53) + 1, fractions.Fraction(1, 2), _FloatLike(), np.timedelta64(3)]
OBJECT_DOORS = {
    "from_numpy": lambda a, t: cv.Vector.from_numpy(a, type=t),
    "frame": lambda a, t: cv.convert_table(pd.DataFrame({"c": pd.Series(list(a), dtype=object)}), {"c": t})["c"],
    "from_pandas": lambda a, t: cv.Table.from_pandas(pd.DataFrame({"c": pd.Series(list(a), dtype=object)}), types={"c": t})["c"],
    "matrix": lambda a, t: cv.Matrix.from_numpy(a.reshape(-1, 1), type=t),
    "dictionary": lambda a, t: list(cv.create_dictionary_with_key_and_val(list(range(len(a))), a, "INT", t, True).to_dict().values()),
    "array cell": lambda a, t: cv.convert_table(pd.DataFrame({"c": pd.Series([a], dtype=object)}), {"c": t + "[]"})["c"],
}


@pytest.mark.parametrize("door", list(OBJECT_DOORS))
@pytest.mark.parametrize("element", NOT_REAL_NUMBERS, ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("type_name", ["FLOAT", "DOUBLE"])
def test_an_object_element_float_would_read_partly_is_refused_for_float_and_double(door, element, type_name):
    shown = ".*" if door == "array cell" else re.escape(str(element))  # a cell names its whole row
    with pytest.raises(cv.DataError, match=rf"^The value {shown} \(.*\) must be of {type_name}(\[\])? type\.$"):
        OBJECT_DOORS[door](np.array([element, 1.0], dtype=object), type_name)


class _Int(int):
    pass


@pytest.mark.parametrize("element, expected", [
    (True, 1.0), (np.bool_(False), 0.0), (_Int(5), 5.0), (decimal.Decimal("1.5"), 1.5), (np.float32(1.5), 1.5),
    (np.float16(2.5), 2.5), (np.uint64(7), 7.0), (np.int8(3), 3.0),
    # a one-element array is its element, as in a list
    (np.array([3.5]), 3.5), (np.array([[4.5]]), 4.5), (np.array([2], dtype=object), 2.0),
])
@pytest.mark.parametrize("door", list(OBJECT_DOORS))
def test_an_object_element_a_list_takes_as_a_number_is_still_taken_for_double(element, expected, door):
    if door == "array cell" and isinstance(element, np.ndarray):
        pytest.skip("a cell's arrays are its rows")
    converted = OBJECT_DOORS[door](np.array([element, None], dtype=object)[:1] if isinstance(element, np.ndarray)
                                   else np.array([element], dtype=object), "DOUBLE")
    assert _flat(converted if isinstance(converted, list) else converted.to_list()) == [expected]


def _flat(values):
    return [x for row in values for x in row] if values and isinstance(values[0], list) else values


@pytest.mark.parametrize("element, type_name", [
    (np.array([3.5]), "INT"),                              # int() would cut it to 3
    (np.array([1 + 2j]), "DOUBLE"),                        # float() would drop 2j
    (np.array([np.complex64(1 + 2j)], dtype=object), "DOUBLE"),
    (np.array([np.longdouble(2**53) + 1], dtype=np.longdouble), "DOUBLE"),
    (np.array([1.5, 2.5]), "DOUBLE"),
])
def test_an_array_element_of_an_object_column_is_checked_as_its_one_element(element, type_name):
    objects = np.empty(2, dtype=object)
    objects[0], objects[1] = element, 1
    with pytest.raises(cv.DataError, match=rf"^The value .* \(at index 0\) must be of {type_name} type\.$"):
        cv.Vector.from_numpy(objects, type=type_name)


def _one_object(value):
    objects = np.empty(1, dtype=object)
    objects[0] = value
    return objects


# A list and a scalar read an integer array of one element with NumPy's TypeError, and an array of a
# missing float as a null where an object column refused it: one element is that element on each door.
ONE_ELEMENT_DOORS = {
    "list": lambda x, t: cv.Vector.from_list([x], type=t).to_list()[0],
    "list beside a value": lambda x, t: cv.Vector.from_list([None, x], type=t).to_list()[1],
    "scalar": lambda x, t: cv.convert_scalar(x, t).to_python(),
    "object column": lambda x, t: cv.Vector.from_numpy(_one_object(x), type=t).to_list()[0],
    "table column": lambda x, t: cv.convert_table({"c": _one_object(x)}, {"c": t})["c"].to_list()[0],
}


@pytest.mark.parametrize("door", list(ONE_ELEMENT_DOORS))
@pytest.mark.parametrize("array, type_name, expected", [
    (np.array([5]), "LONG", 5), (np.array([5]), "DOUBLE", 5.0), (np.array([[5]]), "LONG", 5),
    (np.array([5], dtype=np.int8), "INT", 5), (np.array([3.5]), "DOUBLE", 3.5), (np.array([True]), "BOOL", True),
    (np.array([np.nan]), "LONG", None), (np.array([7], dtype=object), "INT", 7),
    (np.ma.masked_array([5], mask=[True]), "INT", None), (np.ma.masked_array([5], mask=[False]), "INT", 5),
    (np.array(["ab"]), "STRING", "ab"), (np.array([["ab"]]), "STRING", "ab"), (np.array([b"ab"]), "BLOB", b"ab"),
    (np.ma.masked_array(["ab"], mask=[True]), "STRING", ""), (np.array([5]), "STRING", "5"),
], ids=["int LONG", "int DOUBLE", "2-d", "int8", "float", "bool", "NaN LONG", "object", "masked", "unmasked", "text",
        "2-d text", "bytes BLOB", "masked text", "int STRING"])
def test_an_array_of_one_element_is_that_element_on_every_door(door, array, type_name, expected):
    if type_name == "STRING" and array.dtype.kind == "i" and door in ("list", "list beside a value", "scalar"):
        # alone and in a list a number is no text, as 5 is not; a column of objects takes each one's text
        with pytest.raises(cv.DataError, match="^Cannot convert int64 to STRING\\.$"):
            ONE_ELEMENT_DOORS[door](array, type_name)
        return
    got = ONE_ELEMENT_DOORS[door](array, type_name)
    assert got == expected and type(got) is type(expected), got


def _dictionary_value_write(array, type_name):
    holder = cv.convert_dictionary({"a": None}, "STRING", type_name, True)
    holder["a"] = array
    return holder["a"].to_python() if type_name != "SYMBOL" else holder.to_dict()["a"]


# Where one position or one key is written or looked for, an array of one element is that element too,
# read by that door's own rule for the element (an item write takes a whole float given INT, as 2.0).
@pytest.mark.parametrize("array, type_name, expected", [
    (np.array([5]), "INT", 5), (np.array([[2.5]]), "DOUBLE", 2.5), (np.array([2.0]), "INT", 2),
    (np.array([True]), "BOOL", True), (np.ma.masked_array([5], mask=[True]), "INT", None),
    (np.array(["2024-01-02"], dtype="datetime64[D]"), "DATE", datetime.date(2024, 1, 2)),
    (np.array([decimal.Decimal("1.5")], dtype=object), "DECIMAL64(2)", decimal.Decimal("1.50")),
    (np.array(["ab"]), "STRING", "ab"), (np.array(["ab"]), "SYMBOL", "ab"), (np.array([-128], dtype=np.int8), "INT", None),
], ids=["int", "2-d float", "whole float INT", "bool", "masked", "date", "decimal", "text", "symbol", "int8 least"])
def test_an_array_of_one_element_is_that_element_where_one_value_is_written_or_looked_for(array, type_name, expected):
    assert _dictionary_value_write(array, type_name) == expected
    items = cv.Vector.from_list([None, None], type=type_name)
    items[0] = array
    assert items.to_list()[0] == expected
    assert array in cv.Vector.from_list([expected], type=type_name)
    assert array not in cv.Vector.from_list([None] if expected is not None else [], type=type_name)


@pytest.mark.parametrize("door", list(ONE_ELEMENT_DOORS))
@pytest.mark.parametrize("array, type_name", [(np.array([3.5]), "INT"), (np.array([5, 6]), "LONG"),
                                              (np.array([], dtype=np.int64), "LONG")],
                         ids=["a fraction given INT", "two elements", "none"])
def test_an_array_that_is_no_one_value_is_refused_on_every_door(door, array, type_name):
    with pytest.raises(cv.DataError):
        ONE_ELEMENT_DOORS[door](array, type_name)


@pytest.mark.parametrize("data, type_name, text", [
    ([1, 40000], "SHORT", "The value 40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ([1, 2**31], "INT", "The value 2147483648 (at index 1) is outside the range of INT; LONG holds it."),
])
def test_a_list_names_the_value_and_index_it_refuses(data, type_name, text):
    with pytest.raises(cv.DataError) as refused:
        cv.Vector.from_list(data, type=type_name)
    assert str(refused.value) == text


def test_a_scalar_past_float_is_refused_not_made_infinite():
    with pytest.raises(cv.DataError) as refused:
        cv.convert_scalar(1e300, "FLOAT")
    assert str(refused.value) == "The value 1e+300 is outside the range of FLOAT; DOUBLE holds it."


# ---- FLOAT's and DOUBLE's least values are their null markers, yet values on every form ----

FLOAT_LEAST = float(np.finfo(np.float32).min)  # -3.4028234663852886e38
DOUBLE_LEAST = float(np.finfo(np.float64).min)  # -1.7976931348623157e308


def frozen(array):
    """A read-only array over an immutable bytes object: memory the engine could borrow."""
    return np.frombuffer(array.tobytes(), dtype=array.dtype)


def _masked(array, arrow):
    if arrow:
        return pd.Series(array, dtype=pd.ArrowDtype(pa.from_numpy_dtype(array.dtype)))
    return pd.array(array, dtype="Float32" if array.dtype == np.float32 else "Float64")


# form: (converts [1.0, v] of a float dtype given a type or None, where the refusal places v,
# whether a float32 is shown as its own short text). A form with its own missing mask hands its
# float32 values on widened, so it shows the widened value.
MARKER_FORMS = {
    "scalar": (lambda a, t: [1.0, cv.convert_scalar(a[1].item(), t).to_python()], "", False),
    "numpy scalar": (lambda a, t: [1.0, cv.convert_scalar(a[1], t).to_python()], "", True),
    "list": (lambda a, t: cv.Vector.from_list(list(a), type=t).to_list(), " (at index 1)", True),
    # the NumPy scalars themselves (astype(object) would make them Python floats)
    "object": (lambda a, t: cv.Vector.from_numpy(np.array(list(a), dtype=object), type=t).to_list(), " (at index 1)", True),
    "array": (lambda a, t: cv.Vector.from_numpy(a, type=t).to_list(), " (at index 1)", True),
    "read-only array": (lambda a, t: cv.Vector.from_numpy(frozen(a), type=t).to_list(), " (at index 1)", True),
    "dict": (lambda a, t: cv.convert_table({"c": a}, {"c": t} if t else {})["c"].to_list(), ' (column "c", row 1)', True),
    "frame": (lambda a, t: cv.convert_table(pd.DataFrame({"c": a}), {"c": t} if t else {})["c"].to_list(),
              ' (column "c", row 1)', True),
    "nullable": (lambda a, t: cv.convert_table(pd.DataFrame({"c": _masked(a, False)}), {"c": t} if t else {})["c"].to_list(),
                 ' (column "c", row 1)', False),
    "arrow": (lambda a, t: cv.convert_table(pd.DataFrame({"c": _masked(a, True)}), {"c": t} if t else {})["c"].to_list(),
              ' (column "c", row 1)', False),
}

DOUBLE_HAS_NONE = "is outside the range of DOUBLE; no engine number type holds it exactly."
FLOAT_HAS_DOUBLE = "is outside the range of FLOAT; DOUBLE holds it."

MARKER_CASES = [
    # dtype, value, type given (None: the dtype's own), the list it gives or the reason it is refused
    ("float64", DOUBLE_LEAST, None, DOUBLE_HAS_NONE),
    ("float64", DOUBLE_LEAST, "DOUBLE", DOUBLE_HAS_NONE),
    ("float64", DOUBLE_LEAST, "FLOAT", FLOAT_HAS_DOUBLE),
    ("float64", FLOAT_LEAST, "FLOAT", FLOAT_HAS_DOUBLE),
    ("float64", -3.4028234e38, "FLOAT", FLOAT_HAS_DOUBLE),       # FLOAT's nearest value is its marker
    ("float64", FLOAT_LEAST, None, [1.0, FLOAT_LEAST]),           # a fine DOUBLE
    ("float64", FLOAT_LEAST, "DOUBLE", [1.0, FLOAT_LEAST]),
    ("float64", -3.4028233e38, "FLOAT", [1.0, float(np.float32(-3.4028233e38))]),  # the next FLOAT up
    ("float64", nan, "DOUBLE", [1.0, None]),                       # NaN is what is missing
    ("float64", nan, "FLOAT", [1.0, None]),
    ("float32", FLOAT_LEAST, None, FLOAT_HAS_DOUBLE),
    ("float32", FLOAT_LEAST, "FLOAT", FLOAT_HAS_DOUBLE),
    ("float32", FLOAT_LEAST, "DOUBLE", [1.0, FLOAT_LEAST]),       # float32's least is a fine DOUBLE
    ("float32", nan, None, [1.0, None]),
]


@pytest.mark.parametrize("form, dtype, value, type_name, outcome", [
    (form, *case) for case in MARKER_CASES for form in MARKER_FORMS
    if not (form == "scalar" and case[0] == "float32")  # a Python float is a float64
])
def test_a_float_on_a_null_marker_is_a_value_refused_not_made_null(form, dtype, value, type_name, outcome):
    run, where, own_text = MARKER_FORMS[form]
    array = np.array([1.0, value], dtype=dtype)
    if isinstance(outcome, list):
        assert run(array, type_name) == outcome
        return
    shown = str(array[1]) if own_text else repr(float(array[1]))
    with pytest.raises(cv.DataError) as refused:
        run(array, type_name)
    assert str(refused.value) == f"The value {shown}{where} {outcome}"


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("at", [0, 3, 4, 9, 10])
def test_the_null_marker_is_refused_wherever_it_stands_in_a_longer_array(dtype, at):
    values = np.arange(11, dtype=dtype)
    values[6], values[7], values[8] = nan, inf, -inf  # missing values about it stay missing
    values[at] = np.finfo(dtype).min
    holder = "DOUBLE holds it." if dtype == "float32" else "no engine number type holds it exactly."
    own = "FLOAT" if dtype == "float32" else "DOUBLE"
    with pytest.raises(cv.DataError) as refused:
        cv.Vector.from_numpy(values)
    assert str(refused.value) == f"The value {str(values[at])} (at index {at}) is outside the range of {own}; {holder}"
    values[at] = at
    assert cv.Vector.from_numpy(values).to_list() == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, None, None, None, 9.0, 10.0]


@pytest.mark.parametrize("form", list(MARKER_FORMS))
@pytest.mark.parametrize("type_name", ["DECIMAL64(2)", "DECIMAL128(2)", "LONG", "DATE", "TIMESTAMP", "NANOTIME"])
@pytest.mark.parametrize("value", [FLOAT_LEAST, DOUBLE_LEAST])
def test_the_float_null_markers_given_a_decimal_integral_or_temporal_type_are_refused(form, type_name, value):
    run, _, _ = MARKER_FORMS[form]
    with pytest.raises(cv.DataError):
        run(np.array([1.0, value]), type_name)


ROW = [1.0, DOUBLE_LEAST]


@pytest.mark.parametrize("convert, text", [
    # the row's element is named with its reason, at the row's place
    (lambda: cv.convert_vector([ROW], 2, None), "The value -1.7976931348623157e+308 (at index 0) " + DOUBLE_HAS_NONE),
    (lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([ROW])}), {"c": "DOUBLE[]"}),
     'The value -1.7976931348623157e+308 (column "c", row 0) ' + DOUBLE_HAS_NONE),
    (lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([ROW], dtype=pd.ArrowDtype(pa.list_(pa.float64())))}), {}),
     'The value -1.7976931348623157e+308 (column "c", row 0) ' + DOUBLE_HAS_NONE),
])
def test_a_row_of_an_array_column_holding_the_double_null_marker_is_refused(convert, text):
    with pytest.raises(cv.DataError) as refused:
        convert()
    assert str(refused.value) == text


@pytest.mark.parametrize("type_name", ["FLOAT", "DOUBLE"])
def test_a_null_float_still_reads_back_as_none_and_nan(type_name):
    vector = cv.Vector.from_list([1.0, None, nan], type=type_name)
    assert vector.to_list() == [1.0, None, None]
    back = vector.to_numpy()
    assert back[0] == 1.0 and np.isnan(back[1]) and np.isnan(back[2])
    # what comes back goes in again as the same nulls
    assert cv.Vector.from_numpy(back, type=type_name).to_list() == [1.0, None, None]
    assert cv.convert_scalar(None, type_name).to_python() is None


# ---- the script's text to number conversions ----

@pytest.mark.parametrize("script, expected", [
    ("char('200')", None), ("char('127')", 127), ("char('-127')", -127),
    ("short('32768')", None), ("short('32769')", None), ("short('-32769')", None), ("short('32767')", 32767),
    ("int('4294967297')", None), ("int('2147483648')", None), ("int('2147483647')", 2147483647),
    ("long('9223372036854775808')", None), ("int('abc')", None), ("int('2.7')", None),
    ("float('1e39')", None), ("float('1.5')", 1.5),
])
def test_script_text_past_a_types_range_is_null_like_a_text_that_is_no_number(script, expected):
    assert cv._global_exec(script).to_python() == expected


def test_script_text_vectors_follow_the_same_rule():
    assert cv._global_exec("short(['1', '40000', 'x'])").to_list() == [1, None, None]


# ---- the script's conversions of doubles ----

# A double past the type's range is null in every form, as the single value is. Judged by the
# engine's own null test and by NumPy: to_list() alone takes a FLOAT infinity for a null too.
@pytest.mark.parametrize("function", ["float", "long", "int", "short", "char"])
@pytest.mark.parametrize("script", ["{f}(c)", "exec {f}(c) from t", "{f}(a)[0]",
                                    "[{f}(c[0]), {f}(c[1]), {f}(c[2])]"])
def test_script_double_past_a_types_range_is_null_in_every_form(function, script):
    table = cv.convert_table({"c": [1e39, 1.0, -1e39]}, {"c": "DOUBLE"})
    rows = cv.convert_table({"a": [[1e39, 1.0, -1e39]]}, {"a": "DOUBLE[]"})["a"]
    result = cv._global_exec(script.format(f=function), {"t": table, "c": table["c"], "a": rows})
    assert cv._global_exec("isNull(x)", {"x": result}).to_list() == [True, False, True]
    assert np.isnan(np.asarray(result.to_numpy(), dtype=float)).tolist() == [True, False, True]


def test_script_float_of_doubles_keeps_floats_greatest_value_and_nulls_past_it():
    script = "float([3.4028234663852886e38, 3.4028235e38, 1e300])"
    assert cv._global_exec(script).to_list() == [3.4028234663852886e38, None, None]
    assert cv._global_exec("isNull(" + script + ")").to_list() == [False, True, True]


# ---- the script's integral conversions of integers ----

# An integer past the type's range is null, as a double or a text past it is, never the integer
# wrapped around; the least value is the type's null; the greatest and the least but one keep.
@pytest.mark.parametrize("script, expected", [
    ("char(200)", None), ("char(256)", None), ("char(-129)", None), ("char(-128)", None),
    ("char(127)", 127), ("char(-127)", -127),
    ("short(40000)", None), ("short(65537)", None), ("short(-32769)", None), ("short(-32768)", None),
    ("short(32767)", 32767), ("short(-32767)", -32767),
    ("int(3000000000l)", None), ("int(-4294967295l)", None), ("int(2147483648l)", None),
    ("int(-2147483648l)", None), ("int(2147483647l)", 2147483647), ("int(-2147483647l)", -2147483647),
])
def test_script_integer_past_a_types_range_is_null(script, expected):
    assert cv._global_exec(script).to_python() == expected


@pytest.mark.parametrize("script, expected", [
    ("int([3000000000l, 5l, 2147483647l, -2147483649l, NULL])", [None, 5, 2147483647, None, None]),
    ("short([40000, -32767, 32767, -32769])", [None, -32767, 32767, None]),
    ("char([200h, 127h, -127h, -129h])", [None, 127, -127, None]),
])
def test_script_integer_vectors_follow_the_same_rule(script, expected):
    assert cv._global_exec(script).to_list() == expected


@pytest.mark.parametrize("function, expected", [
    ("int", [[None, 1], [None, 2147483647]]),
    ("short", [[None, 1], [None, None]]),
    ("char", [[None, 1], [None, None]]),
])
def test_script_integer_array_vectors_follow_the_same_rule(function, expected):
    rows = cv.convert_table({"a": [[3000000000, 1], [-3000000000, 2147483647]]}, {"a": "LONG[]"})["a"]
    assert cv._global_exec(f"{function}(a)", {"a": rows}).to_list() == expected


# A decimal past the type's range is null in every form, as an integer past it is: its whole part,
# cut toward zero, is judged, so 127.6 keeps 127 as a CHAR and -128.4 is CHAR's null. LONG's edges
# are judged exactly, past a double's precision.
@pytest.mark.parametrize("script, expected", [
    ("int(decimal64(3000000000, 0))", None),
    ("int([decimal64(3000000000, 0), decimal64(1, 0), decimal64(-2147483647, 0), NULL])", [None, 1, -2147483647, None]),
    ("int([decimal128(3000000000, 0)])", [None]),
    ("int(decimal64([2147483647.9, 2147483648.0, -2147483647.9, -2147483648.0], 1))", [2147483647, None, -2147483647, None]),
    ("short([decimal32(40000, 0)])", [None]),
    ("short(decimal32(40000, 0):decimal32(1, 0))", [None, 1]),
    ("short(decimal32([40000, 1, -32767, -32769], 0))", [None, 1, -32767, None]),
    ("char([decimal32(200, 0)])", [None]),
    ("char(decimal32([127.6, -127.6, -128.4, 128.0], 1))", [127, -127, None, None]),
    ("char(decimal32(127.6, 1))", 127),
    ('long(decimal128("100000000000000000000", 0))', None),
    ('long([decimal128("100000000000000000000", 0), decimal128("9223372036854775807", 0)])', [None, 9223372036854775807]),
    ('long(decimal128(["-9223372036854775807", "-9223372036854775808", "9223372036854775808"], 0))',
     [-9223372036854775807, None, None]),
    ('long(decimal128(["9223372036854775807.5"], 1))', [9223372036854775807]),
    ("int(decimal64([1, NULL], 0))", [1, None]),
])
def test_script_decimal_past_a_types_range_is_null(script, expected):
    result = cv._global_exec(script)
    assert (result.to_list() if isinstance(expected, list) else result.to_python()) == expected


def test_script_decimal_past_the_range_is_null_past_the_first_block():
    values = cv.convert_table({"v": [decimal.Decimal(1)] * 3000 + [decimal.Decimal(40000)]}, {"v": "DECIMAL32(0)"})["v"]
    assert cv._global_exec("short(v)", {"v": values}).to_list() == [1] * 3000 + [None]


@pytest.mark.parametrize("function, expected", [
    ("int", [None, 1]),
    ("short", [None, 1]),
    ("long", [3000000000, 1]),
])
def test_script_decimal_table_columns_follow_the_same_rule(function, expected):
    table = cv.convert_table({"v": [decimal.Decimal("3000000000"), decimal.Decimal("1")]}, {"v": "DECIMAL64(0)"})
    assert cv._global_exec(f"exec {function}(v) from t", {"t": table}).to_list() == expected


@pytest.mark.parametrize("function, expected", [
    ("int", [[None, 1], [None, -2147483647]]),
    ("short", [[None, 1], [None, None]]),
])
def test_script_decimal_array_vectors_follow_the_same_rule(function, expected):
    d = decimal.Decimal
    rows = cv.convert_table({"a": [[d("3000000000.5"), d("1")], [d("-3000000000"), d("-2147483647.9")]]},
                            {"a": "DECIMAL64(1)[]"})["a"]
    assert cv._global_exec(f"{function}(a)", {"a": rows}).to_list() == expected


# A fraction is cut toward zero by every integral conversion, scalar or vector, DOUBLE or FLOAT.
@pytest.mark.parametrize("script, expected", [
    ("int(2.7)", 2), ("int(-2.7)", -2), ("int(2.7f)", 2), ("long(-2.7)", -2), ("char(1.5)", 1),
    ("int([2.7, -2.7])", [2, -2]), ("short([2.7f, -2.7f])", [2, -2]),
])
def test_script_integral_conversion_cuts_a_fraction_toward_zero(script, expected):
    result = cv._global_exec(script)
    assert (result.to_list() if isinstance(expected, list) else result.to_python()) == expected


# A decimal conversion of a vector refuses a number past the range naming it, as the scalar form
# does, and its place.
@pytest.mark.parametrize("script, text", [
    ("decimal32(1e10, 2)", "Decimal math overflow: 1e+10 doesn't fit DECIMAL32 at scale 2"),
    ("decimal32([1e10], 2)", "Decimal math overflow: 1e+10 doesn't fit DECIMAL32 at scale 2 (at index 0)"),
    ("decimal64([1.0, 1e19], 2)", "Decimal math overflow: 1e+19 doesn't fit DECIMAL64 at scale 2 (at index 1)"),
    ("decimal128([1e40], 2)", "Decimal math overflow: 1e+40 doesn't fit DECIMAL128 at scale 2 (at index 0)"),
    ("decimal32([1l, 3000000000l], 0)", "Decimal math overflow: 3000000000 doesn't fit DECIMAL32 at scale 0 (at index 1)"),
    ("decimal32(['1', '1e10'], 2)", "Decimal math overflow: 1e10 doesn't fit DECIMAL32 at scale 2 (at index 1)"),
])
def test_script_decimal_vector_past_the_range_is_refused_naming_the_value(script, text):
    with pytest.raises(RuntimeError) as refused:
        cv._global_exec(script)
    assert str(refused.value).endswith(": " + text)


# ---- temporal values ----

@pytest.mark.parametrize("type_name", ["DATE", "MONTH", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP", "DATEHOUR"])
def test_a_time_of_day_given_a_type_with_a_date_is_refused(type_name):
    with pytest.raises(cv.DataError, match=f"^Cannot convert datetime.time to {type_name}.$"):
        cv.convert_scalar(datetime.time(9, 30), type_name)
    with pytest.raises(cv.DataError):
        cv.Vector.from_list([datetime.time(9, 30)], type=type_name)


@pytest.mark.parametrize("type_name, expected", [("TIME", datetime.time(9, 30)), ("NANOTIME", 34200000000000)])
def test_a_time_of_day_still_takes_a_time_type(type_name, expected):
    assert cv.convert_scalar(datetime.time(9, 30), type_name).to_python() == expected


def test_a_list_of_time_zone_aware_datetimes_is_refused_as_an_aware_column_is():
    aware = [pd.Timestamp("2024-01-02 09:30", tz="Asia/Shanghai"), pd.Timestamp("2024-01-02 09:30", tz="UTC")]
    for convert in (lambda: cv.Vector.from_list(aware), lambda: cv.convert_table({"t": aware}, {}),
                    lambda: cv.convert_table(pd.DataFrame({"t": pd.Series(aware, dtype=object)}), {"t": "TIMESTAMP"}),
                    lambda: cv.Vector.from_list([datetime.datetime(2024, 1, 2, tzinfo=datetime.timezone.utc)])):
        with pytest.raises(cv.DataError, match="has a time zone"):
            convert()
    with pytest.raises(cv.DataError, match="Cannot convert from pandas extension dtype datetime64"):
        cv.convert_table(pd.DataFrame({"t": pd.Series(aware[:1])}), {})


ZONED = datetime.datetime(2024, 1, 2, 14, tzinfo=datetime.timezone.utc)


# Beside values of other types the times went to an ANY vector at their wall clock, another instant.
# The refusal names the place as a key or a column names it, also of a value nested in a row or a
# dictionary's value (it named the index within the inner list or the dictionary's order), and a
# dictionary or a set there by the outer place (its own key may be another's too).
@pytest.mark.parametrize("convert, place", [
    (lambda z: cv.convert_vector([z, "a"], 0, "ANY"), "(at index 0)"),
    (lambda z: cv._global_exec("x", {"x": ["a", z]}), "(at index 1)"),
    (lambda z: cv._global_exec("x", {"x": (z, 1)}), "(at index 0)"),
    (lambda z: cv._global_call("size", [1, z]), "(at index 1)"),
    (lambda z: cv._global_call("size", [[1], [2, z]]), "(at index 1)"),
    (lambda z: cv.convert_dictionary({"a": 1, "b": z}, None, None, False), "(key 'b')"),
    (lambda z: cv._global_call("size", {"a": 1, "b": z}), "(key 'b')"),
    (lambda z: cv._global_exec("x", {"x": {"a": [1], "b": [2, z]}}), "(key 'b')"),
    (lambda z: cv._global_call("size", [{"a": 1}, {"b": z}]), "(at index 1)"),
    (lambda z: cv._global_exec("x", {"x": {"a": {"y": 1}, "b": {"y": z}}}), "(key 'b')"),
    (lambda z: cv._global_exec("x", {"x": [{1}, {z}]}), "(at index 1)"),
    (lambda z: cv._global_exec("x", {"x": {"b": {z: 1}}}), "(key 'b')"),
    (lambda z: cv.convert_dictionary({"a": datetime.datetime(2024, 1, 2), "b": z}, "STRING", "TIMESTAMP", False),
     "(key 'b')"),
    (lambda z: cv.Dictionary.from_dict({"a": datetime.datetime(2024, 1, 2), "b": z}), "(key 'b')"),
    (lambda z: cv._global_call("size", {z: "b"}), "(a key)"),
    (lambda z: cv.convert_dictionary({datetime.datetime(2024, 1, 2): 1, z: 2}, "TIMESTAMP", "INT", False), "(a key)"),
    (lambda z: cv._global_call("size", {z}), "(an element of the set)"),
    (lambda z: cv.convert_table(pd.DataFrame({"c": pd.Series([1, z], dtype=object)}), {"c": "ANY"}), '(column "c", row 1)'),
    (lambda z: cv.convert_table(pd.DataFrame({"c": pd.Series([[1], [2, z]], dtype=object)}), {"c": "ANY"}),
     '(column "c", row 1)'),
])
@pytest.mark.parametrize("zoned", [ZONED, pd.Timestamp("2024-01-02 09:30", tz="Asia/Shanghai"), ZONED.timetz()],
                         ids=["datetime", "Timestamp", "time of day"])
def test_a_zoned_time_beside_other_types_is_refused_as_in_a_list_of_times(convert, place, zoned):
    with data_error(f"The value {zoned} {place} has a time zone, which the engine's temporal types do not hold; "
                    "give the values without one, as a time-zone aware column is refused."):
        convert(zoned)


# A number out of the typed range among a dict's values given convert_dictionary is named by its key,
# as Dictionary.from_dict names it; it was named by the dict's order ("at index 1").
@pytest.mark.parametrize("data, place", [
    ({"a": 1, "b": 2**40}, "(key 'b')"),
    ({"a": 2**40}, "(key 'a')"),
])
def test_convert_dictionary_names_an_out_of_range_value_by_its_key(data, place):
    with data_error(f"The value 1099511627776 {place} is outside the range of INT; LONG holds it."):
        cv.convert_dictionary(data, "STRING", "INT", False)


# A key refused by the cast to the key type was named by the dict's order ("(at index 1)"), or, beside
# keys of another kind, by nothing: it is named as a key, by both makers, as a zoned key is.
@pytest.mark.parametrize("data, key_type, text", [
    ({1: 1, 2**40: 2}, "INT", "The value 1099511627776 (a key) is outside the range of INT; LONG holds it."),
    ({2**40: 1}, "INT", "The value 1099511627776 (a key) is outside the range of INT; LONG holds it."),
    ({1: 1, 70000: 2}, "SHORT", "The value 70000 (a key) is outside the range of SHORT; LONG holds it."),
    ({datetime.date(2024, 1, 1): 1, datetime.datetime(2024, 1, 2, 9, 30): 2}, "DATE",
     "The value 2024.01.02T09:30:00.000 (a key) is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
    ({datetime.date(2024, 1, 1): 1, datetime.date(2024, 1, 15): 2}, "MONTH",
     "The value 2024.01.15 (a key) is not a whole number of months, as MONTH needs; DATE holds it."),
])
@pytest.mark.parametrize("maker", [
    lambda data, key_type: cv.convert_dictionary(data, key_type, "INT", False),
    lambda data, key_type: cv.Dictionary.from_dict(data, key_type=key_type, val_type="INT"),
], ids=["convert_dictionary", "from_dict"])
def test_a_refused_key_of_a_dict_is_named_as_a_key(maker, data, key_type, text):
    with data_error(text):
        maker(data, key_type)


def test_a_zoned_time_alone_keeps_its_wall_time():
    assert cv.convert_scalar(ZONED).to_python() == datetime.datetime(2024, 1, 2, 14)
    assert cv._global_exec("x", {"x": ZONED}).to_python() == datetime.datetime(2024, 1, 2, 14)
    assert cv.convert_scalar(ZONED.timetz(), "TIME").to_python() == datetime.time(14)


EAST8 = datetime.timezone(datetime.timedelta(hours=8))
# 09:30 at UTC+8 and 09:30 at UTC are two times of day, which a wall clock would make one.
ZONED_TIMES = [datetime.time(9, 30, tzinfo=EAST8), datetime.time(9, 30, tzinfo=datetime.timezone.utc)]


def _stream_insert(values):
    table = cv.create_stream_table({"v": "TIME"}, 0, 0)
    cv._global_exec("insert into t values(vs)", {"t": table, "vs": values})


@pytest.mark.parametrize("convert, place", [
    (lambda v: cv.convert_vector(v, 0, "TIME"), "(at index 0)"),
    (lambda v: cv.convert_vector(v, 0), "(at index 0)"),
    (lambda v: cv.convert_table(pd.DataFrame({"c": pd.Series(v, dtype=object)}), {"c": "SECOND"}), '(column "c", row 0)'),
    (lambda v: cv.convert_table(pd.DataFrame({"c": pd.Series(v, dtype=object)}), {"c": "NANOTIME"}), '(column "c", row 0)'),
    (_stream_insert, "(at index 0)"),
])
def test_zoned_times_of_day_in_a_list_or_column_are_refused(convert, place):
    with data_error(f"The value 09:30:00+08:00 {place} has a time zone, which the engine's temporal types do not hold; "
                    "give the values without one, as a time-zone aware column is refused."):
        convert(ZONED_TIMES)


class _NoOffset(datetime.tzinfo):
    def utcoffset(self, when):
        return None


# Python holds such a value naive: its zone names no offset.
@pytest.mark.parametrize("value, type_name, expected", [
    (datetime.datetime(2024, 1, 2, 9, 30, tzinfo=_NoOffset()), "TIMESTAMP", datetime.datetime(2024, 1, 2, 9, 30)),
    (datetime.time(9, 30, tzinfo=_NoOffset()), "TIME", datetime.time(9, 30)),
])
def test_a_zone_with_no_offset_leaves_a_listed_value_at_its_wall_time(value, type_name, expected):
    assert cv.convert_vector([value], 0, type_name).to_list() == [expected]


NANOS = pd.Timestamp("2024-01-02 09:30:00.123456789")


@pytest.mark.parametrize("type_name, expected", [
    ("NANOTIMESTAMP", NANOS.value),
    ("NANOTIME", NANOS.value % (86400 * 10**9)),
])
def test_a_pandas_timestamp_keeps_its_nanoseconds(type_name, expected):
    assert cv.convert_scalar(NANOS, type_name).to_python() == expected
    assert cv.Vector.from_list([NANOS, None], type=type_name).to_numpy().astype("int64")[0] == expected
    objects = pd.DataFrame({"t": pd.Series([NANOS], dtype=object)})
    assert cv.convert_table(objects, {"t": type_name})["t"].to_numpy().astype("int64")[0] == expected
    as_array = cv.Vector.from_numpy(np.array([NANOS.to_datetime64()]), type=type_name)
    assert as_array.to_numpy().astype("int64")[0] == expected


def test_an_aware_pandas_timestamp_keeps_its_wall_time_in_nanoseconds():
    aware = pd.Timestamp("2024-01-02 09:30:00.000000001", tz="Asia/Shanghai")
    assert cv.convert_scalar(aware, "NANOTIMESTAMP").to_python() == pd.Timestamp("2024-01-02 09:30:00.000000001").value


# ---- type names ----

@pytest.mark.parametrize("convert", [
    lambda t: cv.convert_scalar(None, t),
    lambda t: cv.convert_scalar(1.5, t),
    lambda t: cv.convert_table({"c": [1]}, {"c": t}),
    lambda t: cv.convert_table(pd.DataFrame({"c": [1]}), {"c": t}),
    lambda t: cv.Vector.from_list([1], type=t),
    lambda t: cv.Vector.from_numpy(np.array([1]), type=t),
    lambda t: cv.convert_vector([1], 0, [t, 2]),
], ids=["scalar None", "scalar", "dict", "frame", "from_list", "from_numpy", "list type"])
@pytest.mark.parametrize("name", ["NOPE", "DOUBEL", "int[]x", ""])
def test_a_type_name_that_names_no_type_is_refused_naming_it(convert, name):
    with pytest.raises(cv.DataError) as refused:
        convert(name)
    assert str(refused.value) == f'Invalid type string. "{name}" names no type.'


def test_void_is_still_a_type_name():
    assert str(cv.convert_scalar(None, "VOID").type) == "VOID"


# ---- text arrays given a number type ----

@pytest.mark.parametrize("values, type_name, text", [
    (["abc"], "INT", "The value abc (at index 0) must be of INT type."),
    (["12", "x"], "LONG", "The value x (at index 1) must be of LONG type."),
    (["1.5", "y"], "DOUBLE", "The value y (at index 1) must be of DOUBLE type."),
    (["2.7"], "INT", "The value 2.7 (at index 0) must be of INT type."),
    (["40000"], "SHORT", "The value 40000 (at index 0) is outside the range of SHORT; INT holds it."),
])
def test_a_text_array_that_does_not_parse_is_a_data_error_naming_the_value(values, type_name, text):
    with pytest.raises(cv.DataError) as refused:
        cv.Vector.from_numpy(np.array(values), type=type_name)
    assert str(refused.value) == text


def test_a_text_array_of_numbers_still_converts():
    assert cv.Vector.from_numpy(np.array(["12", "-3"]), type="INT").to_list() == [12, -3]
    assert cv.Vector.from_numpy(np.array(["1.5", "nan"]), type="DOUBLE").to_list() == [1.5, None]


# ---- nesting ----

# Deeper than the C stack takes without the converter's own bound (40000 levels crashed the texts'
# walk before a variable's conversion); a list holding itself, the limit raised, is nested without end.
@pytest.mark.parametrize("depth, limit", [(9000, 10000), (40000, 50000), ("itself", 5000)])
@pytest.mark.parametrize("how", ["variable", "argument", "convert_vector"])
def test_a_deeply_nested_list_is_refused_not_a_crash(how, depth, limit):
    call = {"variable": "cv._global_vars({'x': value})",
            "argument": "cv._global_call('size', value)",
            "convert_vector": "cv.convert_vector(value, 1)"}[how]
    nest = ("value = [1]\n        value.append(value)" if depth == "itself" else
            f"value = 1\n        for _ in range({depth}):\n            value = [value]")
    proc = run_fresh(f"""
        import sys
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        sys.setrecursionlimit({limit})
        {nest}
        try:
            {call}
        except cv.DataError as e:
            print("refused:", e)
        cv.cv_uninit()
    """)
    assert "refused: Cannot convert a value nested more than 1000 levels deep." in proc.stdout, proc.stdout


# ---- the engine's own refusals of converted values are DataErrors too ----

@pytest.mark.parametrize("convert, text", [
    (lambda: cv.convert_table({"a": [1, 2], "b": [1]}, {}),
     "All columns of a table must have the same length: column a has 2 rows, column b has 1."),
    (lambda: cv.convert_scalar(np.datetime64("2024-01-01", "D"), "DOUBLE"), "Can't cast DATE to DOUBLE."),
    (lambda: cv.Vector.from_numpy(np.array(["2024-13-45"]), type="DATE"), 'Can\'t convert "2024-13-45" to DATE.'),
    (lambda: cv.convert_table({"m": np.array(["2024-03"], dtype="datetime64[M]")}, {"m": "DATE"}),
     "Can't cast MONTH to DATE."),
], ids=["unequal columns", "date scalar given DOUBLE", "bad date text", "month given DATE"])
def test_engine_refusals_of_converted_values_are_data_errors(convert, text):
    with pytest.raises(cv.DataError) as refused:
        convert()
    assert str(refused.value) == text


# ---- decimals: one rule for a float and a Decimal ----

@pytest.mark.parametrize("text, type_name, expected", [
    ("1.555", "DECIMAL64(2)", "1.56"), ("-1.555", "DECIMAL64(2)", "-1.56"), ("1.554", "DECIMAL64(2)", "1.55"),
    ("2.5", "DECIMAL32(0)", "3"), ("-2.5", "DECIMAL32(0)", "-3"), ("0.05", "DECIMAL128(1)", "0.1"),
])
def test_a_float_and_a_decimal_round_alike_half_away_from_zero(text, type_name, expected):
    for value in (float(text), decimal.Decimal(text)):
        assert cv.convert_scalar(value, type_name).to_python() == decimal.Decimal(expected), value
    column = cv.convert_table({"d": [decimal.Decimal(text)]}, {"d": type_name})["d"].to_list()
    assert column == [decimal.Decimal(expected)]


def _written(other, x, type_name, write):
    held = cv.Vector.from_list([other, other], type=type_name)
    write(held, x)
    return held.to_list()


def _dict_written(other, x, type_name, write):
    held = cv.convert_dictionary({other: 1}, type_name, "INT", True)
    write(held, x)
    return held.to_dict()


# A Python or NumPy integer equal to the least value of the type given (its null marker) is that
# type's null on every door that gives the type: an item or slice write, a dictionary's value or key
# and `in` refused it ("... outside the range of CHAR; LONG holds it.") where a scalar and a list
# read it as the null. (door: what the door gives, compared with what it should be)
LEAST_DOORS = {
    "scalar": lambda o, x, t: (cv.convert_scalar(x, t).to_python(), None),
    "list": lambda o, x, t: (cv.Vector.from_list([o, x], type=t).to_list(), [o, None]),
    "item write": lambda o, x, t: (_written(o, x, t, lambda v, x: v.__setitem__(1, x)), [o, None]),
    "slice write": lambda o, x, t: (_written(o, x, t, lambda v, x: v.__setitem__(slice(0, 2), [x, None])),
                                    [None, None]),
    "array slice write": lambda o, x, t: (_written(o, x, t, lambda v, x: v.__setitem__(slice(1, 2), np.array([x]))),
                                          [o, None]),
    "dict value write": lambda o, x, t: (_written_value(x, t), {"a": None}),
    "dict key write": lambda o, x, t: (_dict_written(o, x, t, lambda d, x: d.__setitem__(x, 2)), {o: 1, None: 2}),
    "dict maker": lambda o, x, t: (cv.convert_dictionary({o: 1, x: 2}, t, "INT", True).to_dict(), {o: 1, None: 2}),
    "in, a null there": lambda o, x, t: (x in cv.Vector.from_list([o, None], type=t), True),
    "in, no null there": lambda o, x, t: (x in cv.Vector.from_list([o], type=t), False),
}


def _written_value(x, type_name):
    held = cv.convert_dictionary({"a": None}, "STRING", type_name, True)
    held["a"] = x
    return held.to_dict()


@pytest.mark.parametrize("door", list(LEAST_DOORS))
@pytest.mark.parametrize("other, least, type_name", [
    (1, -128, "CHAR"), (1, np.int64(-128), "CHAR"), (1, np.int16(-128), "CHAR"), (1, -32768, "SHORT"),
    (1, -2**31, "INT"), (datetime.date(2024, 1, 2), -2**31, "DATE"), (datetime.time(0, 0, 1), -2**31, "SECOND"),
    (True, -128, "BOOL"),
], ids=["CHAR", "CHAR int64", "CHAR int16", "SHORT", "INT", "DATE", "SECOND", "BOOL"])
def test_an_integer_on_the_least_value_of_the_type_given_is_its_null_on_every_door(door, other, least, type_name):
    got, expected = LEAST_DOORS[door](other, least, type_name)
    assert got == expected


# An engine integer on the least value of the type given is no null marker of its own type: in a
# list it is refused as it is alone, at its place, and the place is left as it was (it was made null).
LEAST_IN_A_LIST_DOORS = {
    "append of a list": lambda v, x: cv._append_(v, [x]),
    "append beside a value": lambda v, x: cv._append_(v, [1, x]),
    "slice write": lambda v, x: v.__setitem__(slice(0, 1), [x]),
    "positions write": lambda v, x: v.__setitem__([0], (x,)),
}


@pytest.mark.parametrize("door", [*LEAST_IN_A_LIST_DOORS, "several dictionary keys"])
@pytest.mark.parametrize("make, type_name", [
    (lambda: cv.Long(-2**31), "INT"), (lambda: cv.Int(-32768), "SHORT"), (lambda: cv.Short(-128), "CHAR"),
    (lambda: cv.Long(-2**31), "DATE"), (lambda: cv.Long(-2**31), "MONTH"), (lambda: cv.Long(-2**31), "SECOND"),
], ids=["INT", "SHORT", "CHAR", "DATE", "MONTH", "SECOND"])
def test_an_engine_integer_on_the_least_value_in_a_list_is_refused_as_alone(door, make, type_name):
    x = make()
    with pytest.raises(Exception) as alone:
        cv.convert_scalar(x, type_name)
    if door == "several dictionary keys":
        place = cv.Dictionary.from_dict({1: None, 2: None}, key_type="INT", val_type=type_name)
        before = place.to_dict()
        write = lambda: place.__setitem__([1, 2], [x, None])
        read = place.to_dict
    else:
        place = cv.Vector.from_list([None], type=type_name)
        before = place.to_list()
        write = lambda: LEAST_IN_A_LIST_DOORS[door](place, x)
        read = place.to_list
    with pytest.raises(Exception) as refused:
        write()
    assert re.sub(PLACE, "", str(refused.value)).endswith(str(alone.value))
    assert re.search(PLACE, str(refused.value))
    assert read() == before


# A time of day's key written as a count past the day went round it onto another key (90000 on
# SECOND keys became 01:00:00, `d[1440] = 2` on MINUTE keys replaced the value of 00:00): it is
# refused as a value of the type is, on every door a key takes.
DAY_KEY_DOORS = {
    "from_dict": lambda t, k: cv.Dictionary.from_dict({k: 1}, key_type=t, val_type="INT"),
    "convert_dictionary beside a key": lambda t, k: cv.convert_dictionary({1: 1, k: 2}, t, "INT", False),
    "key write": lambda t, k: cv.convert_dictionary({0: 1}, t, "INT", False).__setitem__(k, 2),
    "keys write": lambda t, k: cv.convert_dictionary({0: 1}, t, "INT", False).__setitem__([1, k], [2, 3]),
    "key read": lambda t, k: cv.convert_dictionary({0: 1}, t, "INT", False)[k],
    "in": lambda t, k: k in cv.convert_dictionary({0: 1}, t, "INT", False),
}


@pytest.mark.parametrize("door", list(DAY_KEY_DOORS))
@pytest.mark.parametrize("type_name, count, last", [
    ("SECOND", 90000, 86399), ("SECOND", -1, 86399), ("MINUTE", 1440, 1439), ("TIME", 86400001, 86399999),
    ("NANOTIME", -2**31, 86399999999999), ("NANOTIME", 86400 * 10**9, 86399999999999),
])
def test_a_count_past_the_day_given_time_of_day_keys_is_refused(door, type_name, count, last):
    reason = f"is outside the range of {type_name}; it holds a time of day, 0 to {last}."
    with pytest.raises((cv.DataError, cv.ProgrammingError)) as refused:
        DAY_KEY_DOORS[door](type_name, count)
    assert str(refused.value).endswith(reason)
    assert f"The value {count}" in str(refused.value)


def test_a_count_within_the_day_is_still_a_time_of_day_key():
    d = cv.Dictionary.from_dict({0: 1}, key_type="MINUTE", val_type="INT")
    d[1439] = 2
    assert d.to_dict() == {datetime.time(0, 0): 1, datetime.time(23, 59): 2}
    assert 1439 in d and d[0].to_python() == 1
    assert cv.convert_dictionary({86399: 1}, "SECOND", "INT", False).to_dict() == {datetime.time(23, 59, 59): 1}


# The same count given a time-of-day value, as a scalar and a list refuse it: an item, slice or
# dictionary-value write took it round the day (90000 written on SECOND became 01:00:00) and `in`
# looked for the wrapped time. Every door refuses it, and the place is left as it was.
def _day_vector(t):
    return cv.Vector.from_list([datetime.time(1), datetime.time(2)], type=t)


def _written_and_kept(t, write):
    held = _day_vector(t)
    try:
        write(held)
    finally:
        assert held.to_list() == _day_vector(t).to_list()


DAY_VALUE_DOORS = {
    "item write": lambda t, x: _written_and_kept(t, lambda v: v.__setitem__(0, x)),
    "NumPy item write": lambda t, x: _written_and_kept(t, lambda v: v.__setitem__(1, np.int64(x))),
    "engine scalar write": lambda t, x: _written_and_kept(t, lambda v: v.__setitem__(0, cv.Long(x))),
    "list slice write": lambda t, x: _written_and_kept(t, lambda v: v.__setitem__(slice(0, 2), [0, x])),
    "NumPy slice write": lambda t, x: _written_and_kept(t, lambda v: v.__setitem__(slice(0, 2), np.array([0, x]))),
    "dict value write": lambda t, x: cv.convert_dictionary({"a": datetime.time(1)}, "STRING", t, True).__setitem__("a", x),
    "in": lambda t, x: x in _day_vector(t),
    "set in": lambda t, x: x in cv.convert_set({datetime.time(1)}, t),
    "engine scalar given the type": lambda t, x: cv.convert_scalar(cv.Long(x), t),
    "engine scalar in a list": lambda t, x: cv.Vector.from_list([cv.Long(x)], type=t),
    "engine vector given the type": lambda t, x: cv.convert_table({"c": cv.Vector.from_list([0, x], type="LONG")}, {"c": t}),
    "constructor": lambda t, x: {"SECOND": cv.Second, "MINUTE": cv.Minute, "TIME": cv.Time, "NANOTIME": cv.NanoTime}[t](x),
}


@pytest.mark.parametrize("door", list(DAY_VALUE_DOORS))
@pytest.mark.parametrize("type_name, count, last", [
    ("SECOND", 90000, 86399), ("SECOND", -1, 86399), ("MINUTE", 1440, 1439), ("MINUTE", -1, 1439),
    ("TIME", 86400000, 86399999), ("NANOTIME", -2**31, 86399999999999), ("NANOTIME", 86400 * 10**9, 86399999999999),
])
def test_a_count_past_the_day_given_a_time_of_day_value_is_refused_on_every_door(door, type_name, count, last):
    with pytest.raises(cv.DataError) as refused:
        DAY_VALUE_DOORS[door](type_name, count)
    assert f"The value {count}" in str(refused.value)
    assert str(refused.value).endswith(f"is outside the range of {type_name}; it holds a time of day, 0 to {last}.")


def test_a_count_within_the_day_is_still_written_as_a_time_of_day():
    v = cv.Vector.from_list([datetime.time(1), datetime.time(2)], type="SECOND")
    v[0] = 86399
    v[1:2] = np.array([0])
    assert v.to_list() == [datetime.time(23, 59, 59), datetime.time(0, 0)]
    assert 86399 in v and 3600 not in v
    d = cv.convert_dictionary({"a": datetime.time(1)}, "STRING", "MINUTE", True)
    d["a"] = 1439
    assert d.to_dict() == {"a": datetime.time(23, 59)}


# An engine value handed over with a type named crosses into it as an item write takes it: held
# exactly, or refused naming it and the type that holds it. The engine's cast alone would wrap
# 40000 given SHORT to -25536, cut 2.5 to 2, overflow 2**40 to 0, make 1e39 and 40000.00 null, read
# 5 as true and drop a timestamp's 10:00 given DATE.
# The place a value in a vector, a dictionary or a set is named at.
PLACE = r" \((at index \d+|key '[^']*'|an element of the set)\)"

ENGINE_VALUE_DOORS = {
    "convert_scalar": lambda x, t: cv.convert_scalar(x, t).to_python(),
    "from_list": lambda x, t: cv.Vector.from_list([x], type=t).to_list()[0],
    "from_dict value": lambda x, t: cv.Dictionary.from_dict({"a": x}, key_type="STRING", val_type=t).to_dict()["a"],
    "convert_set": lambda x, t: next(iter(cv.convert_set({x}, t).to_set())),
    "engine vector as a column": lambda x, t: cv.convert_table({"c": cv.Vector.from_list([x])}, {"c": t})["c"].to_list()[0],
    "engine dictionary's values": lambda x, t: cv.convert_dictionary(
        cv.Dictionary.from_dict({"a": x}), "STRING", t, True).to_dict()["a"],
}


def _timestamp(text):
    return cv._global_exec(text)


@pytest.mark.parametrize("door", list(ENGINE_VALUE_DOORS))
@pytest.mark.parametrize("make, type_name, text", [
    (lambda: cv.Long(40000), "SHORT", "The value 40000 is outside the range of SHORT; LONG holds it."),
    (lambda: cv.Long(2**40), "INT", "The value 1099511627776 is outside the range of INT; LONG holds it."),
    (lambda: cv.Double(2.5), "INT", "The value 2.5 is not a whole number, as INT needs; DOUBLE holds it."),
    (lambda: cv.Long(5), "BOOL", "The value 5 is outside the range of BOOL; LONG holds it."),
    (lambda: cv.Double(1e39), "FLOAT", "The value 1e+39 is outside the range of FLOAT; DOUBLE holds it."),
    (lambda: cv.Long(90000), "SECOND", "The value 90000 is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    (lambda: _timestamp("2024.01.02T10:00:00.000"), "DATE",
     "The value 2024.01.02T10:00:00.000 is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
    (lambda: cv._decimal64(40000, 2), "SHORT", "The value 40000.00 is outside the range of SHORT; DECIMAL64(2) holds it."),
])
def test_an_engine_value_given_a_type_it_does_not_hold_is_refused(door, make, type_name, text):
    with pytest.raises(cv.DataError) as refused:
        ENGINE_VALUE_DOORS[door](make(), type_name)
    # A value in a vector, a dictionary or a set is named with its place in it.
    assert re.sub(PLACE, "", str(refused.value)) == text


@pytest.mark.parametrize("door", list(ENGINE_VALUE_DOORS))
@pytest.mark.parametrize("make, type_name, want", [
    (lambda: cv.Long(-32767), "SHORT", -32767),
    (lambda: cv.Double(2.0), "INT", 2),
    (lambda: cv.Long(1), "BOOL", True),
    (lambda: cv.Long(3600), "SECOND", datetime.time(1)),
    (lambda: _timestamp("2024.01.02T00:00:00.000"), "DATE", datetime.date(2024, 1, 2)),
    (lambda: cv._decimal64(300, 2), "SHORT", 300),
    (lambda: cv.Int(7), "DOUBLE", 7.0),
])
def test_an_engine_value_given_a_type_that_holds_it_is_taken(door, make, type_name, want):
    assert ENGINE_VALUE_DOORS[door](make(), type_name) == want


def test_an_engine_vector_given_a_narrower_type_is_checked_as_a_whole_before_it_is_cast():
    counts = cv.Vector.from_list(list(range(3000)) + [40000, None], type="LONG")
    with pytest.raises(cv.DataError, match=re.escape("The value 40000 (at index 3000) is outside the range of SHORT")):
        cv.convert_table({"c": counts}, {"c": "SHORT"})
    kept = cv.convert_table({"c": cv.Vector.from_list([1, None, -32767], type="LONG")}, {"c": "SHORT"})["c"]
    assert str(kept.type) == "SHORT" and kept.to_list() == [1, None, -32767]
    grid = cv.convert_matrix(np.array([[1, 40000], [2, 3]]), "LONG")
    with pytest.raises(cv.DataError, match=re.escape("The value 40000 (at index 2) is outside the range of SHORT")):
        cv.convert_matrix(grid, "SHORT")
    assert cv.convert_matrix(grid, "DOUBLE").to_numpy().tolist() == [[1.0, 40000.0], [2.0, 3.0]]


# A typed set's `in` takes its value as a vector's `in` does: an integer on the least value of the
# set's type looks for the null, and a value the type cannot hold is refused rather than answered
# absent.
@pytest.mark.parametrize("type_name, held, x, want", [
    ("CHAR", {1, None}, -128, True),
    ("INT", {1, None}, -2**31, True),
    ("SECOND", {datetime.time(1), None}, -2**31, True),
    ("CHAR", {1}, -128, False),
    ("SHORT", {1}, 1.0, True),
    ("SHORT", {1}, 40000, "The value 40000 is outside the range of SHORT; LONG holds it."),
    ("SHORT", {1}, 1.5, "The value 1.5 is not a whole number, as SHORT needs; DOUBLE holds it."),
    ("SHORT", {1}, cv.Long(40000), "The value 40000 is outside the range of SHORT; LONG holds it."),
    # a text given a key type the element write refuses, the text the set was made from too
    ("UUID", {"5d212a78-cc48-e3b1-4235-b4d91473ee87"}, "5d212a78-cc48-e3b1-4235-b4d91473ee87",
     "Can't store STRING SCALAR into a UUID VECTOR."),
    ("INT128", {"e1671797c52e15f763380b45e841ec32"}, "e1671797c52e15f763380b45e841ec32",
     "Can't store STRING SCALAR into a INT128 VECTOR."),
    ("IPADDR", {"192.168.1.13"}, "192.168.1.13", "Can't store STRING SCALAR into a IPADDR VECTOR."),
    ("DATE", {datetime.date(2024, 1, 2)}, "2024-01-02", "Can't store STRING SCALAR into a DATE VECTOR."),
    # a null of another kind is no null of a text or key type
    ("STRING", {None}, float("nan"), "Can't store DOUBLE SCALAR into a STRING VECTOR."),
    ("UUID", {None}, np.int8(-128), "Can't store CHAR SCALAR into a UUID VECTOR."),
    ("STRING", {None}, cv.Long(1), "Can't store LONG SCALAR into a STRING VECTOR."),
    ("DATE", {None}, np.int8(-128), True),
    ("DATE", {None}, cv.Long(1), False),
])
def test_a_set_looks_a_value_up_as_a_vector_does(type_name, held, x, want):
    s = cv.convert_set(held, type_name)
    v = cv.Vector.from_list(list(held), type=type_name)
    if isinstance(want, str):
        for container in (s, v):
            with pytest.raises(cv.ProgrammingError, match=re.escape(want)):
                x in container
    else:
        assert (x in s) is want and (x in v) is want


# Each matrix value crosses into another temporal unit as the same moment, as an engine vector's
# does: a value the new type cannot hold is refused, never nulled, wrapped or cut to it.
@pytest.mark.parametrize("value, held, given, want", [
    (datetime.datetime(2024, 1, 2), "TIMESTAMP", "DATE", datetime.date(2024, 1, 2)),
    (datetime.time(1), "TIME", "SECOND", datetime.time(1)),
    (datetime.date(2024, 1, 2), "DATE", "TIMESTAMP", datetime.datetime(2024, 1, 2)),
    (datetime.date(2024, 1, 2), "DATE", "MONTH",
     "The value 2024.01.02 (at index 1) is not a whole number of months, as MONTH needs; DATE holds it."),
    (datetime.date(3000, 1, 2), "DATE", "DATETIME",
     "The value 3000.01.02 (at index 1) is outside the range of DATETIME; DATE holds it."),
    (datetime.datetime(2300, 1, 2), "TIMESTAMP", "NANOTIMESTAMP",
     "The value 2300.01.02T00:00:00.000 (at index 1) is outside the range of NANOTIMESTAMP; TIMESTAMP holds it."),
    (datetime.time(10, 0, 30), "SECOND", "MINUTE",
     "The value 10:00:30 (at index 1) is not a whole number of minutes, as MINUTE needs; SECOND holds it."),
    (datetime.date(2024, 1, 2), "DATE", "SECOND",
     "The value 2024.01.02 (at index 1) has a date, and SECOND holds a time of day only; DATE holds it."),
])
def test_an_engine_matrix_crosses_into_another_temporal_type_by_its_unit(value, held, given, want):
    grid = cv.convert_matrix([[None, value]], held)
    if isinstance(want, str):
        with pytest.raises(cv.DataError, match=re.escape(want)):
            cv.convert_matrix(grid, given)
    else:
        crossed = cv.convert_matrix(grid, given)
        made = cv.convert_matrix([[None, want]], given)
        assert str(crossed.type) == given and crossed.to_numpy().tolist() == made.to_numpy().tolist()


# A moment given a time of day (or a time of day given a date-bearing type) has no value there: every
# door refuses it, as the item write does, rather than drop the date or make one up.
@pytest.mark.parametrize("door", list(ENGINE_VALUE_DOORS))
@pytest.mark.parametrize("script, type_name, text", [
    ("2024.01.02", "SECOND", "The value 2024.01.02 has a date, and SECOND holds a time of day only; DATE holds it."),
    ("2024.01.02T10:00:00.500", "SECOND",
     "The value 2024.01.02T10:00:00.500 has a date, and SECOND holds a time of day only; TIMESTAMP holds it."),
    ("2024.01.02T10:00:00.000000001", "NANOTIME", "The value 2024.01.02T10:00:00.000000001 has a date, and "
     "NANOTIME holds a time of day only; NANOTIMESTAMP holds it."),
    ("10:00:00", "DATE", "The value 10:00:00 has no date, as DATE needs; SECOND holds it."),
    ("10:00m", "TIMESTAMP", "The value 10:00m has no date, as TIMESTAMP needs; MINUTE holds it."),
])
def test_an_engine_value_of_the_other_temporal_kind_is_refused(door, script, type_name, text):
    with pytest.raises(cv.DataError) as refused:
        ENGINE_VALUE_DOORS[door](_timestamp(script), type_name)
    assert re.sub(PLACE, "", str(refused.value)) == text


# What the item write takes, every value door takes alike: a time's count given a narrow integer
# (in range), bytes given a text type and a text given BLOB.
@pytest.mark.parametrize("door", list(ENGINE_VALUE_DOORS))
@pytest.mark.parametrize("make, type_name, want", [
    (lambda: _timestamp("2024.01.02"), "SHORT", 19724),
    (lambda: _timestamp("10:00m"), "SHORT", 600),
    (lambda: _timestamp("2024.03M"), "SHORT", 24290),
    (lambda: _timestamp("10:00m"), "CHAR", "is outside the range of CHAR; MINUTE holds it."),
    (lambda: cv.convert_scalar(b"abc"), "STRING", "abc"),
    (lambda: cv.convert_scalar("abc"), "BLOB", b"abc"),
    (lambda: cv.convert_scalar(b"\xff"), "STRING", "is not UTF-8"),
])
def test_an_engine_value_the_item_write_takes_is_taken_on_every_door(door, make, type_name, want):
    x = make()
    v = cv.Vector.from_list([None], type=type_name)
    if want in ("is outside the range of CHAR; MINUTE holds it.", "is not UTF-8"):
        with pytest.raises(cv.DataError, match=re.escape(want)):
            ENGINE_VALUE_DOORS[door](x, type_name)
        return
    v[0] = x
    assert v.to_list() == [want] and ENGINE_VALUE_DOORS[door](x, type_name) == want


# An engine number scalar in an object column or object array crosses into the type given as it
# does alone: held exactly, or refused naming it.
@pytest.mark.parametrize("door", ["object column", "object array"])
@pytest.mark.parametrize("make, type_name, want", [
    (lambda: cv.Int(1), "INT", 1),
    (lambda: cv.Long(1), "SHORT", 1),
    (lambda: cv.Bool(True), "BOOL", True),
    (lambda: cv.Double(2.5), "DOUBLE", 2.5),
    (lambda: cv.Double(2.0), "LONG", 2),
    (lambda: cv.Long(7), "FLOAT", 7.0),
    (lambda: cv.convert_scalar(None, "INT"), "INT", None),
    (lambda: cv.Long(40000), "SHORT", "The value 40000 is outside the range of SHORT; LONG holds it."),
    (lambda: cv.Double(2.5), "INT", "The value 2.5 is not a whole number, as INT needs; DOUBLE holds it."),
])
def test_an_engine_number_in_an_object_column_crosses_as_it_does_alone(door, make, type_name, want):
    values = np.array([1, make()], dtype=object)
    convert = {
        "object column": lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(values, dtype=object)}),
                                                  {"c": type_name})["c"].to_list(),
        "object array": lambda: cv.Vector.from_numpy(values, type=type_name).to_list(),
    }[door]
    if isinstance(want, str):
        # named as in a list of engine scalars, at its row
        with pytest.raises(cv.DataError, match=re.escape(want.replace(" is ", ' (column "c", row 1) is ', 1)
                                                          if door == "object column" else
                                                          want.replace(" is ", " (at index 1) is ", 1))):
            convert()
    else:
        assert convert() == [True if type_name == "BOOL" else 1, want]


@pytest.mark.parametrize("make", [lambda: cv.Vector.from_list([5, 6], type="LONG"), lambda: cv.convert_set({5, 6}, "LONG"),
                                  lambda: cv.Dictionary.from_dict({5: 1, 6: 2}, key_type="LONG", val_type="INT")])
def test_in_refuses_an_array_of_more_values_or_none(make):
    container = make()
    for array, n in ((np.array([5, 6]), 2), (np.array([], dtype="int64"), 0), (np.array([[5, 6]]), 2)):
        with pytest.raises(cv.DataError, match=re.escape(f"Cannot convert an array of {n} elements to Scalar; "
                                                         "an array of one element is read as that element.")):
            array in container
    assert np.array([5]) in container


# `in` looks for one value: a list, tuple, set, pandas Series or engine vector, of one element too, is
# refused as convert_scalar refuses it, never answered element-wise.
@pytest.mark.parametrize("make", [lambda: cv.Vector.from_list([5, 6], type="LONG"), lambda: cv.convert_set({5, 6}, "LONG"),
                                  lambda: cv.Dictionary.from_dict({5: 1, 6: 2}, key_type="LONG", val_type="INT")])
@pytest.mark.parametrize("given, text", [
    ([5, 6], "Cannot convert <class 'list'> to Scalar"),
    ([5], "Cannot convert <class 'list'> to Scalar"),
    ((5,), "Cannot convert <class 'tuple'> to Scalar"),
    ({5}, "Cannot convert <class 'set'> to Scalar"),
    # pandas 3 names the class pandas.Series, pandas 2 by its module.
    (pd.Series([5]), f"Cannot convert {type(pd.Series([5]))} to Scalar"),
    (lambda: cv.Vector.from_list([5], type="LONG"), "Cannot convert VECTOR to SCALAR."),
])
def test_in_refuses_a_sequence_as_no_one_value(make, given, text):
    container = make()
    with pytest.raises(cv.DataError, match=re.escape(text)):
        (given() if callable(given) else given) in container
    assert 5 in container


# A list given no type is FLOAT by its float32 values only where FLOAT holds every integer beside
# them exactly: one it would round is refused, naming the type that holds it.
@pytest.mark.parametrize("values, want", [
    ([np.float32(0.5), 123456789],
     "The value 123456789 (at index 1) is no FLOAT: FLOAT, the type its float32 neighbours give the values, "
     "would hold 123456792 in its place; DOUBLE holds it."),
    ([np.float32(0.5), None, np.int32(16777217)], "The value 16777217 (at index 2) is no FLOAT"),
    ([cv.Long(2**40 + 1), np.float32(0.5)], "The value 1099511627777 (at index 0) is no FLOAT"),
    ([np.float32(0.5), 16777216, np.int16(3), None], [0.5, 16777216.0, 3.0, None]),
    # a Python int past 64 bits is judged as the int it is
    ([np.float32(0.5), 2**64 + 2**40],
     "The value 18446745173221179392 (at index 1) is no FLOAT: FLOAT, the type its float32 neighbours give the "
     "values, would hold 18446744073709551616 in its place; DOUBLE holds it."),
    ([np.float32(0.5), -(2**64 + 2**50)], [0.5, -18447869973616394240.0]),
])
def test_a_list_of_float32_and_integers_is_float_only_where_it_holds_them(values, want):
    for convert in (lambda: cv.Vector.from_list(values),
                    lambda: cv.convert_table({"c": np.array(values, dtype=object)}, {})["c"]):
        if isinstance(want, str):
            with pytest.raises(cv.DataError) as refused:
                convert()
            assert str(refused.value).replace('(column "c", row', "(at index").startswith(want)
        else:
            v = convert()
            assert str(v.type) == "FLOAT" and v.to_list() == want


# Rows given no type are typed as one list: an integer FLOAT would round, in the float32's row or
# another, is refused at its row rather than stored as another number.
@pytest.mark.parametrize("rows, want", [
    ([[np.float32(1.5), 123456789]], 'The value 123456789 (column "c", row 0) is no FLOAT'),
    ([[np.float32(1.5)], [123456789]], 'The value 123456789 (column "c", row 1) is no FLOAT'),
    ([np.array([1.5], dtype="float32"), np.array([7, 123456789])], 'The value 123456789 (column "c", row 1) is no FLOAT'),
    ([[np.float32(1.5)], [2**64 + 2**40]], 'The value 18446745173221179392 (column "c", row 1) is no FLOAT'),
    ([[np.float32(1.5)], [16777216, None]], [[1.5], [16777216.0, None]]),
    ([np.array([1.5], dtype="float32"), [2]], [[1.5], [2.0]]),
])
def test_rows_of_float32_and_integers_are_float_only_where_it_holds_them(rows, want):
    for convert in (lambda: cv.convert_table({"c": rows}, {})["c"],
                    lambda: cv.convert_stream_table(pd.DataFrame({"c": pd.Series(rows, dtype=object)}), {})["c"]):
        if isinstance(want, str):
            with pytest.raises(cv.DataError, match=re.escape(want)):
                convert()
        else:
            v = convert()
            assert str(v.type) == "FLOAT[]" and v.to_list() == want


# A matrix's columns given no type are typed as one list too: an integer FLOAT would round is
# refused at its column and row, never stored as another number.
@pytest.mark.parametrize("columns, want", [
    ([[np.float32(1.5), 123456789]], "The value 123456789 (column 0, row 1) is no FLOAT"),
    ([[cv.Float(1.5)], [cv.Long(16777217)]], "The value 16777217 (column 1, row 0) is no FLOAT"),
    ((np.array([1.5], dtype="float32"), np.array([123456789])), "The value 123456789 (column 1, row 0) is no FLOAT"),
    ([[np.float32(1.5), 16777216], [np.float32(2.5), None]], [[1.5, 16777216.0], [2.5, None]]),
    ([np.array([1.5, 2.5], dtype="float32")], [[1.5, 2.5]]),
])
def test_matrix_columns_of_float32_and_integers_are_float_only_where_it_holds_them(columns, want):
    if isinstance(want, str):
        with pytest.raises(cv.DataError, match=re.escape(want)):
            cv.convert_matrix(columns, None)
    else:
        m = cv.convert_matrix(columns, None)
        assert str(m.type) == "FLOAT" and m.to_list() == want


# An engine SYMBOL beside a text is a text, on every untyped door, as an engine STRING beside one is.
@pytest.mark.parametrize("convert", [
    lambda values: cv.Vector.from_list(values),
    lambda values: cv.convert_table(pd.DataFrame({"c": pd.Series(values, dtype=object)}), {})["c"],
    lambda values: cv.convert_table({"c": values}, {})["c"],
], ids=["from_list", "object column", "dict column"])
@pytest.mark.parametrize("make", [
    lambda symbol: [symbol, "x"],
    lambda symbol: ["x", symbol, None],
    lambda symbol: [cv.String("x"), symbol],
])
def test_a_symbol_beside_a_text_is_a_text(convert, make):
    symbol = cv._global_exec('symbol(["ab"])')[0]
    got = convert(make(symbol))
    assert str(got.type) == "STRING"
    assert [x for x in got.to_list() if x] in (["ab", "x"], ["x", "ab"])


# `in` answers alike on a matrix and on a vector of its type: a value neither holds is refused, not
# answered absent.
@pytest.mark.parametrize("container, given", [
    (lambda: cv.convert_matrix([[1, 2]], "INT"), "a"),
    (lambda: cv.convert_matrix([[1, 2]], "INT"), 1.5),
    (lambda: cv.convert_matrix([[1, 2]], "SHORT"), 40000),
    (lambda: cv.convert_matrix([[1, 2]], "SECOND"), 90000),
])
def test_in_a_matrix_refuses_what_a_vector_of_its_type_refuses(container, given):
    m = container()
    v = cv.Vector.from_list(m.to_list()[0], type=str(m.type))
    with pytest.raises(Exception) as by_vector:
        given in v
    with pytest.raises(type(by_vector.value)):
        given in m
    assert 1 in m and 3 not in m
