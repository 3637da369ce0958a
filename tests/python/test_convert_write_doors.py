"""Values written or appended from Python into a typed place (an item, a slice, several positions or
keys, a dictionary's value, a vector's or a table's append) are read as the typed conversions read
the same value: an array as Vector.from_numpy, one value or a list of values as convert_scalar and
Vector.from_list, a frame's column as convert_table given the column's type."""
import datetime
import decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

D = decimal.Decimal
US = np.array(["2024-01-05T10:00:05.123456"], "datetime64[us]")   # not a whole millisecond
REFUSED = "refused"


def outcome(write):
    """What a door gives: its values as a list, or the text of its refusal."""
    try:
        got = write()
    except (cv.DataError, cv.ProgrammingError, cv.DatabaseError, RuntimeError) as e:
        return REFUSED, str(e)
    if hasattr(got, "to_list"):
        return got.to_list()
    return [got.to_python()] if hasattr(got, "to_python") else got


def empty_vector(type_name, n=1):
    return cv.Vector.from_list([None] * n, type=type_name)


def written(place, value, type_name, n=1):
    """`value` written by `place` into a fresh vector (or dictionary) of `type_name`; what it holds."""
    if place in ("dictionary value", "dictionary values"):
        d = cv.Dictionary.from_dict({}, key_type="INT", val_type=type_name)
        keys = list(range(n))
        if place == "dictionary value":
            d[0] = value
        else:
            d[keys] = value
        return cv.Vector.from_list([d[k] for k in keys], type=type_name)
    v = empty_vector(type_name, n)
    if place == "item":
        v[0] = value
    elif place == "slice":
        v[0:n] = value
    elif place == "positions":
        v[list(range(n))] = value
    elif place == "vector append":
        v = cv.Vector.from_list([], type=type_name)
        cv._append_(v, value)
    return v


TABLE_DOORS = {
    "_append_": (cv.create_table, cv._append_),
    "_append_ to a stream table": (cv.create_stream_table, cv._append_),
    "append! by _global_call": (cv.create_table, lambda t, rows: cv._global_call("append!", t, rows)),
    "append! by Session.call": (cv.create_table, lambda t, rows: cv.Session().call("append!", t, rows)),
}


def appended(door, type_name, rows):
    make, append = TABLE_DOORS[door]
    t = make({"c": type_name}, 0, 0)
    append(t, rows)
    return cv._global_exec("exec c from t", {"t": t})


def refusal_text(result):
    assert isinstance(result, tuple) and result[0] == REFUSED, result
    return result[1]


# A datetime64[us] array written at several places into a number vector counted nanoseconds (the
# moment its unit gives, cast), or was refused by a DOUBLE, DECIMAL or BOOL vector, where
# from_numpy and convert_table give NumPy's own count of microseconds. One value at one place keeps
# the scalar's reading (the engine moment, then cast: nanoseconds into LONG, refused by DOUBLE).
@pytest.mark.parametrize("type_name", ["LONG", "DOUBLE", "BOOL", "DECIMAL64(2)"])
@pytest.mark.parametrize("form", [lambda a: a, pd.Series], ids=["array", "Series"])
@pytest.mark.parametrize("place", ["slice", "positions", "dictionary values", "vector append"])
def test_a_time_array_at_several_places_is_read_as_from_numpy_reads_it(runtime, type_name, form, place):
    want = outcome(lambda: cv.Vector.from_numpy(US, type=type_name))
    got = outcome(lambda: written(place, form(US), type_name))
    if want[0] == REFUSED:
        assert refusal_text(got).endswith(want[1]), got
    else:
        assert got == want == [cv.convert_table({"c": US}, {"c": type_name})["c"].to_list()[0]]


@pytest.mark.parametrize("type_name, want", [("LONG", [1704448805123456000]), ("DOUBLE", REFUSED)])
@pytest.mark.parametrize("write", [
    lambda t: cv.convert_scalar(US[0], t),
    lambda t: cv.Vector.from_list([US[0]], type=t),
    lambda t: written("item", US[0], t),
    lambda t: written("item", US, t),                 # an array of one element at one place: that element
    lambda t: written("slice", [US[0]], t),
    lambda t: written("dictionary value", US[0], t),
    lambda t: appended("_append_", t, [[US[0]]]),
    lambda t: appended("_append_", t, [(US[0],)]),
    lambda t: appended("append! by Session.call", t, [[US[0]]]),
    lambda t: appended("append! by _global_call", t, [[US[0]]]),
], ids=["convert_scalar", "from_list", "item", "item array of one", "slice list", "dictionary value",
        "list of columns", "list of tuples", "Session.call list", "_global_call list"])
def test_a_numpy_moment_alone_or_in_a_list_is_its_engine_moment_first(runtime, type_name, want, write):
    got = outcome(lambda: write(type_name))
    if want == REFUSED:
        assert got[0] == REFUSED and "NANOTIMESTAMP" in got[1], got
    else:
        assert got == want


# Python's and NumPy's truth values alone or in a list were taken as 1 and 0 by item, slice and
# dictionary writes, a vector's append and a list of columns, where convert_scalar, from_list and
# Dictionary.from_dict refuse them as no number. A column of them (a NumPy truth array, an object
# array, a frame's column) is 0 and 1, as convert_table and from_numpy read it.
TRUTH_REFUSED = [
    lambda t: cv.convert_scalar(True, t),
    lambda t: cv.Vector.from_list([True, False], type=t),
    lambda t: cv.Dictionary.from_dict({1: True}, key_type="INT", val_type=t),
    lambda t: written("item", True, t),
    lambda t: written("item", np.True_, t),
    lambda t: written("slice", [True, False], t, 2),
    lambda t: written("slice", (np.True_, None), t, 2),
    lambda t: written("positions", [1, True], t, 2),
    lambda t: written("dictionary value", True, t),
    lambda t: written("dictionary values", [True, False], t, 2),
    lambda t: written("vector append", [True], t),
    lambda t: written("vector append", False, t),
    lambda t: True in cv.Vector.from_list([1], type=t),
    lambda t: np.True_ in cv.Set.from_set({1}, type=t),
    lambda t: appended("_append_", t, [[True, False]]),
    lambda t: appended("_append_", t, [(True,)]),
    lambda t: appended("_append_ to a stream table", t, [[np.True_]]),
    lambda t: appended("append! by _global_call", t, [[True]]),
    lambda t: appended("append! by Session.call", t, [[True, False]]),
]


@pytest.mark.parametrize("type_name", ["CHAR", "INT", "LONG", "FLOAT", "DOUBLE"])
@pytest.mark.parametrize("write", TRUTH_REFUSED, ids=range(len(TRUTH_REFUSED)))
def test_a_truth_value_alone_or_in_a_list_is_no_number_on_any_door(runtime, type_name, write):
    got = outcome(lambda: write(type_name))
    assert refusal_text(got).endswith(f"Cannot convert bool to {type_name}."), got


# Rows of an array vector alike: a list or tuple row holding a truth value was taken as 1 and 0 by
# a row write and an append where ArrayVector.from_list refuses it at its row.
@pytest.mark.parametrize("type_name", ["INT", "DOUBLE"])
@pytest.mark.parametrize("write", [
    lambda v: v.__setitem__(0, True),
    lambda v: v.__setitem__(0, [True, False]),
    lambda v: v.__setitem__(slice(0, 1), [(np.True_, 1)]),
    lambda v: cv._append_(v, [[True, False]]),
], ids=["one value", "one row", "slice of rows", "append"])
def test_a_truth_value_in_a_row_is_no_number(runtime, type_name, write):
    v = cv.ArrayVector.from_list([[1, 0]], type=f"{type_name}[]")
    with pytest.raises(cv.DataError, match=f"Cannot convert bool to {type_name}."):
        write(v)
    assert v.to_list() == [[1, 0]]
    with pytest.raises(cv.DataError, match=f"Cannot convert bool to {type_name}."):
        cv.ArrayVector.from_list([[True, False]], type=f"{type_name}[]")
    v[0] = np.array([False, True])                      # a NumPy truth array is a column of them
    assert v.to_list() == [[0, 1]]


@pytest.mark.parametrize("type_name", ["INT", "DOUBLE"])
@pytest.mark.parametrize("write", [
    lambda t: written("slice", np.array([True, False]), t, 2),
    lambda t: written("slice", np.array([True, False], dtype=object), t, 2),
    lambda t: written("slice", pd.Series([True, False]), t, 2),
    lambda t: appended("_append_", t, [np.array([True, False])]),
    lambda t: appended("_append_", t, pd.DataFrame({"c": [True, False]})),
    lambda t: appended("append! by Session.call", t, pd.DataFrame({"c": [True, False]})),
], ids=["bool array", "object array", "Series", "list of arrays", "frame", "Session.call frame"])
def test_a_column_of_truth_values_is_one_and_zero(runtime, type_name, write):
    want = cv.convert_table(pd.DataFrame({"c": [True, False]}), {"c": type_name})["c"].to_list()
    assert outcome(lambda: write(type_name)) == want == [1, 0]


# A frame's column of Decimals of several scales was refused by every append door into a DOUBLE,
# FLOAT or text column, saying no type was given for it; convert_table given the column's type
# takes it. Decimals of one scale are read so too.
SEVERAL = pd.DataFrame({"c": pd.Series([D("1.5"), D("1.25"), None], dtype=object)})
ONE = pd.DataFrame({"c": pd.Series([D("3.50"), D("4.25")], dtype=object)})


@pytest.mark.parametrize("type_name", ["DOUBLE", "FLOAT", "STRING", "SYMBOL", "DECIMAL64(2)", "DECIMAL32(1)"])
@pytest.mark.parametrize("frame", [SEVERAL, ONE], ids=["several scales", "one scale"])
@pytest.mark.parametrize("door", [*TABLE_DOORS, "list of columns"])
def test_a_column_of_decimals_is_appended_as_convert_table_reads_it(runtime, type_name, frame, door):
    want = cv.convert_table(frame, {"c": type_name})["c"].to_list()
    if door == "list of columns":
        got = appended("_append_", type_name, [frame["c"].tolist()])
    else:
        got = appended(door, type_name, frame)
    assert got.to_list() == want


# Into an integral column Decimals of several scales go as those of one scale do: a whole value is
# taken, a fraction refused naming it; into a column holding no number they are refused naming the
# value, never with advice to give a type the column already gives.
@pytest.mark.parametrize("door", [*TABLE_DOORS, "list of columns"])
@pytest.mark.parametrize("type_name, values, want", [
    ("LONG", [D("3.0"), D("4.00"), None], [3, 4, None]),
    ("INT", [D("3"), D("4.00")], [3, 4]),
    ("LONG", [D("3.0"), D("4.25")], "The value 4.25 (column c, row 1) is not a whole number, as LONG needs; "
                                    "DECIMAL128(2) holds it."),
    ("DATE", [D("1.5"), D("1.25")], 'The value 1.5 (column "c", row 0) must be of DATE type.'),
])
def test_decimals_of_several_scales_into_a_column_of_another_kind(runtime, door, type_name, values, want):
    frame = pd.DataFrame({"c": pd.Series(values, dtype=object)})
    if door == "list of columns":
        got = outcome(lambda: appended("_append_", type_name, [values]))
    else:
        got = outcome(lambda: appended(door, type_name, frame))
    if isinstance(want, str):
        assert refusal_text(got).endswith(want), got
    else:
        assert got == want


# Python's moments and times of day in a list of columns were read as the frame pandas makes of them
# (a datetime in nanoseconds, a span as a count) where a slice write of the same list takes each as
# it is alone (its engine moment first, a span refused); a frame's object column of them was the
# engine's cast of each where convert_table given the column's type refuses it.
MOMENTS = [pd.Timestamp("2024-01-05 10:00:05.123456"), datetime.datetime(2024, 1, 5, 10, 0, 5, 123000),
           datetime.date(2024, 1, 5), datetime.time(10, 0, 5), datetime.timedelta(seconds=5)]


@pytest.mark.parametrize("type_name", ["LONG", "DOUBLE"])
@pytest.mark.parametrize("moment", MOMENTS, ids=lambda m: type(m).__name__)
@pytest.mark.parametrize("door", TABLE_DOORS)
def test_a_list_of_moments_is_appended_as_a_slice_write_takes_it(runtime, type_name, moment, door):
    want = outcome(lambda: written("slice", [moment], type_name))
    got = outcome(lambda: appended(door, type_name, [[moment]]))
    if want[0] == REFUSED:
        assert got[0] == REFUSED, got
    else:
        assert got == want


@pytest.mark.parametrize("type_name", ["LONG", "DOUBLE", "DECIMAL64(2)"])
@pytest.mark.parametrize("moment", MOMENTS, ids=lambda m: type(m).__name__)
@pytest.mark.parametrize("door", TABLE_DOORS)
def test_an_object_column_of_moments_is_appended_as_convert_table_reads_it(runtime, type_name, moment, door):
    frame = pd.DataFrame({"c": pd.Series([moment, None], dtype=object)})
    want = outcome(lambda: cv.convert_table(frame, {"c": type_name}))
    assert want[0] == REFUSED and "must be of" in want[1]
    assert outcome(lambda: appended(door, type_name, frame)) == want


# Decimals bound for an integral or truth column were read at their widest places, at most 38: a
# fraction finer than that was rounded to a whole value and taken, and a whole value beside a fine
# fraction was blamed as past the range. A fraction is refused naming it as given, whatever its
# places; whole values are taken whatever places they are written with.
FINE = D("1." + "0" * 38 + "1")


@pytest.mark.parametrize("door", [*TABLE_DOORS, "list of columns"])
@pytest.mark.parametrize("type_name, values, want", [
    ("LONG", [D("4E-39")], "The value 4E-39 (column c, row 0) is not a whole number, as LONG needs; "
                           "no decimal holds its places."),
    ("BOOL", [D("4E-39")], "The value 4E-39 (column c, row 0) is not a whole number, as BOOL needs; "
                           "no decimal holds its places."),
    ("LONG", [FINE], f"The value {FINE} (column c, row 0) is not a whole number, as LONG needs; "
                     "no decimal holds its places."),
    ("INT", [D("1.5E-40"), D("3")], "The value 1.5E-40 (column c, row 0) is not a whole number, as INT needs; "
                                    "no decimal holds its places."),
    ("LONG", [D("3"), D("9E-39")], "The value 9E-39 (column c, row 1) is not a whole number, as LONG needs; "
                                   "no decimal holds its places."),
    ("LONG", [D("3." + "0" * 40), D("12345678901234567"), None], [3, 12345678901234567, None]),
    ("LONG", [D("1E-30"), D("5")], "The value 1E-30 (column c, row 0) is not a whole number, as LONG needs; "
                                   "DECIMAL128(30) holds it."),
])
def test_a_fraction_of_any_places_is_refused_by_an_integral_column(runtime, door, type_name, values, want):
    if door == "list of columns":
        got = outcome(lambda: appended("_append_", type_name, [values]))
    else:
        got = outcome(lambda: appended(door, type_name, pd.DataFrame({"c": pd.Series(values, dtype=object)})))
    if isinstance(want, str):
        assert refusal_text(got).endswith(want), got
    else:
        assert got == want


# A list of datetimes written at several places or appended as a column to a number place was
# counted in milliseconds, or in nanoseconds once any value of the list had a digit below the
# millisecond: the same moment gave two counts by its neighbours. Refused, as from_list refuses it.
MOMENT = datetime.datetime(2024, 1, 5, 10)


@pytest.mark.parametrize("form", [lambda m: m, pd.Timestamp], ids=["datetime", "Timestamp"])
@pytest.mark.parametrize("beside", [datetime.timedelta(hours=1), datetime.timedelta(hours=1, microseconds=1)],
                         ids=["whole milliseconds", "a microsecond"])
@pytest.mark.parametrize("door", ["slice", "positions", "dictionary values", "vector append", *TABLE_DOORS])
def test_a_list_of_datetimes_is_no_count_whatever_its_neighbours(runtime, form, beside, door):
    values = [form(MOMENT), form(MOMENT + beside)]
    assert outcome(lambda: cv.Vector.from_list(values, type="LONG"))[0] == REFUSED
    if door in TABLE_DOORS:
        got = outcome(lambda: appended(door, "LONG", [values]))
    else:
        got = outcome(lambda: written(door, values, "LONG", n=2))
    assert got[0] == REFUSED, got


# A NumPy array of days, months or day spans in a list of columns appended to a number column was
# counted in seconds (the unit a frame holds them in); from_numpy gives NumPy's own count.
@pytest.mark.parametrize("type_name", ["INT", "LONG", "DOUBLE"])
@pytest.mark.parametrize("array", [np.array(["2024-01-05", "NaT"], "datetime64[D]"),
                                   np.array(["2024-03"], "datetime64[M]"),
                                   np.array([5], "timedelta64[D]")], ids=["days", "months", "day spans"])
@pytest.mark.parametrize("door", TABLE_DOORS)
def test_a_numpy_time_array_in_a_list_of_columns_is_its_own_count(runtime, type_name, array, door):
    want = cv.Vector.from_numpy(array, type=type_name).to_list()
    assert appended(door, type_name, [array]).to_list() == want


# Truth values in the rows of an array column appended as a list of columns became dates (True the
# day after 1970-01-01) or numbers in a decimal array; they are read as the array's row write reads
# them: refused by a date, time or decimal array and by a list row of a number array, a NumPy truth
# row of a number array being 1 and 0.
@pytest.mark.parametrize("type_name, rows, want", [
    ("DATE[]", [[True, False]], REFUSED),
    ("TIMESTAMP[]", [np.array([True, False])], REFUSED),
    ("DATE[]", [[datetime.date(2024, 1, 5), True]], REFUSED),
    ("INT[]", [[True, False]], REFUSED),
    ("DECIMAL64(2)[]", [[True, False]], REFUSED),
    ("DECIMAL64(2)[]", [np.array([True, False])], REFUSED),
    ("INT[]", [np.array([True, False])], [[1, 0]]),
    ("BOOL[]", [[True, False]], [[True, False]]),
])
@pytest.mark.parametrize("door", TABLE_DOORS)
def test_truth_values_in_array_rows_of_a_list_of_columns(runtime, door, type_name, rows, want):
    got = outcome(lambda: appended(door, type_name, [rows]))
    if want == REFUSED:
        assert got[0] == REFUSED, got
    else:
        assert got == want


# A row of single values holding a truth value went into a number column as 1 (1.00 into a decimal
# one), where every other door refuses a truth value given a number place.
@pytest.mark.parametrize("type_name", ["INT", "LONG", "DOUBLE", "DECIMAL64(2)"])
@pytest.mark.parametrize("row", [lambda: [1, True], lambda: (1, np.True_),
                                 lambda: pd.Series({"a": 1, "c": True})], ids=["list", "tuple", "Series"])
@pytest.mark.parametrize("door", TABLE_DOORS)
def test_a_truth_value_in_a_row_of_single_values_is_no_number(runtime, door, type_name, row):
    make, append = TABLE_DOORS[door]
    t = make({"a": "INT", "c": type_name}, 0, 0)
    got = outcome(lambda: append(t, row()))
    assert got[0] == REFUSED and "bool" in got[1], got
    t = make({"a": "INT", "c": "BOOL"}, 0, 0)
    append(t, row())
    assert cv._global_exec("exec c from t", {"t": t}).to_list() == [True]


# NaT alone or in a list of its own was refused by a float or decimal place (read as a moment first)
# where convert_scalar, from_list and the same NaT beside a number give a null.
@pytest.mark.parametrize("type_name", ["FLOAT", "DOUBLE", "DECIMAL64(2)"])
@pytest.mark.parametrize("nat", [np.datetime64("NaT"), pd.NaT], ids=["numpy", "pandas"])
@pytest.mark.parametrize("door", ["item", "slice", "positions", "dictionary value", "dictionary values",
                                  "vector append", "list of columns"])
def test_nat_alone_is_a_null_in_a_float_or_decimal_place(runtime, type_name, nat, door):
    assert cv.Vector.from_list([nat], type=type_name).to_list() == [None]
    if door == "list of columns":
        got = outcome(lambda: appended("_append_", type_name, [[nat]]))
    else:
        value = nat if door in ("item", "dictionary value") else [nat]
        got = outcome(lambda: written(door, value, type_name))
    assert got == [None]


# A NumPy moment array given as an array vector's row into a number array was the moment its unit
# gives, cast (nanoseconds for microseconds, months from year 0), on a row write, an array vector's
# append and a table's array column; ArrayVector.from_list gives NumPy's own count of its unit.
@pytest.mark.parametrize("type_name", ["LONG[]", "DOUBLE[]"])
@pytest.mark.parametrize("row", [US, np.array(["2024-03"], "datetime64[M]")], ids=["microseconds", "months"])
@pytest.mark.parametrize("door", ["row write", "array vector append", *TABLE_DOORS])
def test_a_numpy_time_row_of_a_number_array_is_its_own_count(runtime, type_name, row, door):
    want = cv.ArrayVector.from_list([row], type=type_name).to_list()
    if door == "row write":
        av = cv.ArrayVector.from_list([[None]], type=type_name)
        av[0] = row
        got = outcome(lambda: av)
    elif door == "array vector append":
        av = cv.ArrayVector.from_list([[None]], type=type_name)
        cv._append_(av, [row])
        got = outcome(lambda: av)[1:]
    else:
        got = outcome(lambda: appended(door, type_name, [[row]]))
    assert got == want
