"""datetime64 values and Python datetime objects at both ends of every engine temporal type, in
every unit and through every way into the engine (a scalar, a NumPy array, a list, a pandas Series,
a frame column), with the type given and inferred: each value the type holds arrives exactly, each
other value is refused naming it; none wraps around. And the way back: what Python cannot hold in
the unit produced is never a wrong date."""
import datetime

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from convert_support import MONTHS_BEFORE_1970, NATURAL_TYPE, VECTOR, count_range, engine_count, raw_counts


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


NAT = -(1 << 63)
UNITS = ["D", "h", "m", "s", "ms", "us", "ns"]
PANDAS_UNITS = {"s", "ms", "us", "ns"}  # the units a pandas column holds
TYPES = ["DATE", "MONTH", "DATEHOUR", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP", "TIME", "MINUTE", "SECOND", "NANOTIME"]


def _frame_column(values, type_name):
    return cv.convert_table(pd.DataFrame({"c": values}), {"c": type_name} if type_name else {})["c"]


# How a count of a unit enters the engine: (name, make(counts, unit, type), where a refusal says it stands).
SOURCES = {
    "scalar": (lambda counts, unit, t: cv.convert_scalar(np.datetime64(counts[0], unit), t), ""),
    "array": (lambda counts, unit, t: cv.convert_vector(np.array(counts, dtype=f"M8[{unit}]"), VECTOR, t),
              " (at index 1)"),
    "list": (lambda counts, unit, t: cv.convert_vector([np.datetime64(c, unit) for c in counts], VECTOR, t),
             " (at index 1)"),
    "dict column": (lambda counts, unit, t: cv.convert_table({"c": np.array(counts, dtype=f"M8[{unit}]")},
                                                             {"c": t} if t else {})["c"], ' (column "c", row 1)'),
    "Series": (lambda counts, unit, t: cv.convert_vector(pd.Series(np.array(counts, dtype=f"M8[{unit}]")), VECTOR, t),
               " (at index 1)"),
    "frame column": (lambda counts, unit, t: _frame_column(np.array(counts, dtype=f"M8[{unit}]"), t),
                     ' (column "c", row 1)'),
    "arrow column": (lambda counts, unit, t: _frame_column(_arrow_column(counts, unit), t), ' (column "c", row 1)'),
}
ARROW_TYPES = {"D": pa.date32(), "s": pa.timestamp("s"), "ms": pa.timestamp("ms"), "ns": pa.timestamp("ns")}


def _arrow_column(counts, unit):
    arrow_type = ARROW_TYPES[unit]
    return pd.Series(pa.array([None if c == NAT else c for c in counts], type=arrow_type), dtype=pd.ArrowDtype(arrow_type))


def _edges(unit, type_name):
    """The counts at both ends of what the type holds, and the first ones past them (when the unit
    can express them): (count, held)."""
    least, greatest = count_range(unit, type_name)
    edges = [(least, True), (greatest, True)]
    if least - 1 > NAT:
        edges.append((least - 1, False))
    if greatest + 1 < 1 << 63:
        edges.append((greatest + 1, False))
    return edges


def _cases():
    for unit in UNITS + ["M"]:
        # Months have no fixed length: as a type other than MONTH they go through the engine's cast.
        for given in (TYPES + [None]) if unit != "M" else ["MONTH", None]:
            type_name = given or NATURAL_TYPE[unit]
            for count, held in _edges(unit, type_name):
                for source in SOURCES:
                    if source in ("Series", "frame column") and unit not in PANDAS_UNITS:
                        continue
                    if source == "arrow column" and (unit not in ARROW_TYPES or (unit == "D" and abs(count) >= 1 << 31)):
                        continue
                    yield pytest.param(source, unit, given, count, held,
                                       id=f"{source}-{unit}-{given or 'inferred'}-{count}")


@pytest.mark.parametrize("source, unit, given, count, held", list(_cases()))
def test_a_datetime64_value_arrives_exactly_or_is_refused(source, unit, given, count, held):
    make, where = SOURCES[source]
    type_name = given or NATURAL_TYPE[unit]
    counts = [count] if source == "scalar" else [0, count, NAT]   # a null beside it in columns
    if held:
        value = make(counts, unit, given)
        assert str(value.type) == type_name
        want = [engine_count(c, unit, type_name) if c != NAT else None for c in counts]
        assert raw_counts(value) == want
    else:
        assert engine_count(count, unit, type_name) is None
        with pytest.raises(cv.DataError) as info:
            make(counts, unit, given)
        text = str(np.datetime64(count, unit))
        assert str(info.value).startswith(f"The value {text}{where} is outside the range of {type_name}; "), info.value


@pytest.mark.parametrize("unit, type_name", [("us", "NANOTIMESTAMP"), ("s", "DATETIME"), ("D", "DATE"),
                                             ("ms", "NANOTIMESTAMP"), ("D", "MONTH"), ("M", "MONTH")])
@pytest.mark.parametrize("place", ["first", "middle", "last", None])
def test_a_long_array_is_tested_row_by_row(unit, type_name, place):
    # Long enough for the whole-array loops and their tails: every row is tested, NaT beside any of
    # them stays a null, and the refusal names the first row outside.
    rows = 1003
    least, greatest = count_range(unit, type_name)
    counts = np.arange(rows, dtype=np.int64) % 7 * (greatest // 8)
    counts[1::5] = np.iinfo(np.int64).min
    counts[2::11] = least
    if place is not None:
        row = {"first": 0, "middle": rows // 2, "last": rows - 1}[place]
        counts[row] = greatest + 1
        counts[row + 1:] = least - 1 if least > NAT + 1 else counts[row + 1:]
        with pytest.raises(cv.DataError) as info:
            cv.convert_vector(counts.view(f"M8[{unit}]"), VECTOR, type_name)
        text = str(np.datetime64(greatest + 1, unit))
        assert str(info.value).startswith(f"The value {text} (at index {row}) is outside the range of {type_name}; ")
    else:
        value = cv.convert_vector(counts.view(f"M8[{unit}]"), VECTOR, type_name)
        assert raw_counts(value) == [engine_count(c, unit, type_name) if c != NAT else None for c in counts.tolist()]


def test_the_refusal_names_a_type_that_holds_the_value():
    late = np.array(["2050-06-30"], dtype="M8[s]")
    with pytest.raises(cv.DataError) as info:
        cv.convert_table({"maturityDate": late}, {})
    assert str(info.value) == ('The value 2050-06-30T00:00:00 (column "maturityDate", row 0) is outside the range '
                               'of DATETIME; TIMESTAMP holds it.')
    far = np.array([np.iinfo("int64").max], dtype="M8[s]")
    with pytest.raises(cv.DataError, match="; no engine temporal type holds it.$"):
        cv.convert_vector(far, VECTOR, "DATE")
    # Given a type that holds them, the same values arrive: 2050 as a DATE, 1500 as a TIMESTAMP.
    dates = cv.convert_table({"d": np.array(["2050-06-30", "1500-06-30"], dtype="M8[s]")}, {"d": "DATE"})["d"]
    assert dates.to_list() == [datetime.date(2050, 6, 30), datetime.date(1500, 6, 30)]
    stamps = cv.convert_vector(np.array(["1500-06-30", "2500-01-01"], dtype="M8[us]"), VECTOR, "TIMESTAMP")
    assert stamps.to_numpy().tolist() == [datetime.datetime(1500, 6, 30), datetime.datetime(2500, 1, 1)]


def _micros(moment):
    return (moment - datetime.datetime(1970, 1, 1)) // datetime.timedelta(microseconds=1)


ONE_US = datetime.timedelta(microseconds=1)
# Python datetime objects at the ends of the types whose range ends inside years 1 to 9999.
MOMENTS = [datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
           datetime.datetime(1901, 12, 13, 20, 45, 53), datetime.datetime(2038, 1, 19, 3, 14, 7),
           datetime.datetime(1901, 12, 13, 20, 45, 53) - ONE_US, datetime.datetime(2038, 1, 19, 3, 14, 8),
           datetime.datetime(1677, 9, 21, 0, 12, 43, 145225), datetime.datetime(2262, 4, 11, 23, 47, 16, 854775),
           datetime.datetime(1677, 9, 21, 0, 12, 43, 145224), datetime.datetime(2262, 4, 11, 23, 47, 16, 854776)]
OBJECT_SOURCES = {
    "scalar": (lambda moment, t: cv.convert_scalar(moment, t), ""),
    "list": (lambda moment, t: cv.convert_vector([None, moment], VECTOR, t), " (at index 1)"),
    "object Series": (lambda moment, t: cv.convert_vector(pd.Series([None, moment], dtype=object), VECTOR, t),
                      " (at index 1)"),
    "frame column": (lambda moment, t: _frame_column(pd.Series([None, moment], dtype=object), t),
                     ' (column "c", row 1)'),
}


@pytest.mark.parametrize("source", list(OBJECT_SOURCES))
@pytest.mark.parametrize("given", ["DATE", "MONTH", "DATEHOUR", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP", None])
@pytest.mark.parametrize("moment", MOMENTS, ids=str)
def test_a_datetime_object_arrives_exactly_or_is_refused(source, given, moment):
    make, where = OBJECT_SOURCES[source]
    # With no type given, a moment between two milliseconds is NANOTIMESTAMP, so that no digit is
    # dropped: past its years it is refused, as the datetime64 of that moment is, never cut. TIMESTAMP
    # is named as holding it only where it holds its every digit.
    finer = moment.microsecond % 1000 != 0
    type_name = given or ("NANOTIMESTAMP" if finer else "TIMESTAMP")
    want = engine_count(_micros(moment), "us", type_name)
    if want is None:
        with pytest.raises(cv.DataError) as info:
            make(moment, given)
        holder = ("no engine temporal type holds it exactly, and given TIMESTAMP it is cut to the millisecond"
                  if finer else "TIMESTAMP holds it")
        assert str(info.value) == f"The value {moment}{where} is outside the range of {type_name}; {holder}."
    else:
        value = make(moment, given)
        assert str(value.type) == type_name
        assert raw_counts(value)[-1] == want


# The refusal of a moment past the type's range names TIMESTAMP as holding it only where TIMESTAMP
# holds its every digit, from any door: a digit below the millisecond TIMESTAMP would cut.
CUT = "no engine temporal type holds it exactly, and given TIMESTAMP it is cut to the millisecond."


@pytest.mark.parametrize("make, text", [
    (lambda: cv.convert_table({"c": np.array(["1500-01-02T09:30:00.000500"], dtype="M8[us]")}, {}),
     f'The value 1500-01-02T09:30:00.000500 (column "c", row 0) is outside the range of NANOTIMESTAMP; {CUT}'),
    (lambda: cv.convert_scalar(np.datetime64("1500-01-02T09:30:00.000500")),
     f"The value 1500-01-02T09:30:00.000500 is outside the range of NANOTIMESTAMP; {CUT}"),
    (lambda: cv.Vector.from_numpy(np.array(["2300-01-02T09:30:00.000500"], dtype="M8[us]")),
     f"The value 2300-01-02T09:30:00.000500 (at index 0) is outside the range of NANOTIMESTAMP; {CUT}"),
    (lambda: cv.convert_vector(np.array(["2300-01-02T09:30:00.000500"], dtype="M8[us]"), VECTOR, "DATETIME"),
     f"The value 2300-01-02T09:30:00.000500 (at index 0) is outside the range of DATETIME; {CUT}"),
    (lambda: cv.convert_scalar(pd.Timestamp("1500-01-02 09:30:00.000500")),
     f"The value 1500-01-02 09:30:00.000500 is outside the range of NANOTIMESTAMP; {CUT}"),
    (lambda: cv.convert_scalar(pd.Timestamp("1500-01-02 09:30:00.000500"), "NANOTIMESTAMP"),
     f"The value 1500-01-02 09:30:00.000500 is outside the range of NANOTIMESTAMP; {CUT}"),
    (lambda: cv.Vector.from_list([datetime.datetime(2020, 1, 1), datetime.datetime(1500, 1, 2, 9, 30, 0, 500)]),
     f"The value 1500-01-02 09:30:00.000500 (at index 1) is outside the range of NANOTIMESTAMP; {CUT}"),
    (lambda: cv._global_exec("string(x)", {"x": datetime.datetime(2300, 1, 2, 9, 30, 0, 500)}),
     f"The value 2300-01-02 09:30:00.000500 is outside the range of NANOTIMESTAMP; {CUT}"),
    (lambda: cv.convert_scalar(np.datetime64("1500-01-02T09:30:00.005", "us")),
     "The value 1500-01-02T09:30:00.005000 is outside the range of NANOTIMESTAMP; TIMESTAMP holds it."),
], ids=["column", "datetime64", "from_numpy", "given DATETIME", "Timestamp", "Timestamp given NANOTIMESTAMP",
        "list", "script variable", "whole milliseconds"])
def test_a_moment_past_the_range_is_refused_naming_no_type_that_would_cut_it(make, text):
    with pytest.raises(cv.DataError) as info:
        make()
    assert str(info.value) == text


def test_a_moment_past_nanotimestamp_keeps_its_time_of_day_and_is_cut_only_where_a_type_is_given():
    late = pd.Timestamp("1500-01-02 09:30:00.000500")
    assert cv.convert_scalar(late, "NANOTIME").to_python() == 34200000500000
    assert cv.convert_scalar(late, "TIMESTAMP").to_python() == datetime.datetime(1500, 1, 2, 9, 30)
    assert cv.convert_scalar(datetime.datetime(1500, 1, 2, 9, 30, 0, 5000)).to_python() == \
        datetime.datetime(1500, 1, 2, 9, 30, 0, 5000)


def test_a_series_of_far_datetime_objects_is_not_wrapped():
    far = pd.Series([datetime.datetime(9999, 12, 31), datetime.datetime(1500, 6, 30)])
    try:
        vector = cv.convert_vector(far, VECTOR)
    except cv.DataError as error:   # a datetime64[us] column (pandas 3) does not fit NANOTIMESTAMP
        assert "is outside the range of NANOTIMESTAMP; TIMESTAMP holds it." in str(error)
    else:                           # an object column of datetimes (pandas 2) is TIMESTAMP
        assert vector.to_list() == far.tolist()
    vector = cv.convert_vector(far, VECTOR, "TIMESTAMP")
    assert vector.to_list() == [datetime.datetime(9999, 12, 31), datetime.datetime(1500, 6, 30)]


# ---- the way back ----

@pytest.mark.parametrize("script, want", [
    ("timestamp(253402300799999)", datetime.datetime(9999, 12, 31, 23, 59, 59, 999000)),
    ("timestamp(-62135596800000)", datetime.datetime(1, 1, 1)),
    ("2038.01.19T03:14:07", datetime.datetime(2038, 1, 19, 3, 14, 7)),
    ("datetime(-2147483647)", datetime.datetime(1901, 12, 13, 20, 45, 53)),
    ("9999.12.31", datetime.date(9999, 12, 31)),
    ("datehour(-17259887)", datetime.datetime(1, 1, 1, 1)),
])
def test_to_python_of_a_far_value_is_its_date(script, want):
    assert cv._global_exec(script).to_python() == want


@pytest.mark.parametrize("count", [9_300_000_000_000_000, -9_300_000_000_000_000, (1 << 63) - 1, -(1 << 63) + 1,
                                   253402300800000])
def test_to_python_of_a_timestamp_past_year_9999_raises_overflow(count):
    # datetime stops at year 9999: the value cannot be a datetime, so no datetime comes back.
    with pytest.raises(OverflowError):
        cv._global_exec(f"timestamp({count}l)").to_python()



# The engine's own temporal arithmetic at and past each type's ends, and back to Python. A time of
# day stays within its day, whichever way it is made: 23:59:59 + 10 is 00:00:09 (it was 24:00:09,
# which to_python() refused with "hour must be in 0..23" and to_pandas() showed as the next day).
T = datetime.time
TIME_OF_DAY = [
    ("23:59:59 + 10", T(0, 0, 9)),
    ("10 + 23:59:59", T(0, 0, 9)),
    ("00:00:00 - 1", T(23, 59, 59)),
    ("23:59:59 + 9223372036854775807l", T(15, 30, 6)),
    ("second(90000)", T(1)),
    ("second(-1)", T(23, 59, 59)),
    ("second(86399)", T(23, 59, 59)),
    ("23:59:59.999 + 1", T(0)),
    ("00:00:00.000 - 86400001", T(23, 59, 59, 999000)),
    ("time(86400000)", T(0)),
    ("23:59m + 1", T(0)),
    ("minute(1441)", T(0, 1)),
    ("00:00m - 1", T(23, 59)),
    ("temporalAdd(23:59:59, 2, `s)", T(0, 0, 1)),
    ("temporalAdd(00:00:00.000, -1, `H)", T(23)),
    ("temporalAdd(12:00m, 3, `d)", T(12)),
    ("nanotime(86400000000000l) + 5", 5),            # a NANOTIME comes back as its count
    ("23:59:59.999999999 + 1", 0),
    ("v = second([1]); v[0] = 90000; v[0]", T(1)),  # a count written into a time-of-day vector
    ("v = time([1]); v[0:1] = [-1]; v[0]", T(23, 59, 59, 999000)),
    ("v = minute([1]); append!(v, 1440); v[1]", T(0)),  # or appended to one
    ("v = second([1]); append!(v, [86400, 90000]); v[2]", T(1)),
]


@pytest.mark.parametrize("script, want", TIME_OF_DAY, ids=[case[0] for case in TIME_OF_DAY])
def test_time_of_day_arithmetic_stays_within_the_day(script, want):
    assert cv._global_exec(script).to_python() == want
    if ";" not in script:
        assert cv._global_exec(f"x = {script}; [x, x]").to_list() == [want, want]


def test_a_time_of_day_column_made_by_arithmetic_reads_back_as_times_of_day():
    table = cv._global_exec("select s + 10 as s, t + 1 as t, m + 1 as m, n + 1 as n from x",
                            {"x": cv.convert_table({"s": [86399], "t": [86399999], "m": [1439], "n": [86399999999999]},
                                                   {"s": "SECOND", "t": "TIME", "m": "MINUTE", "n": "NANOTIME"})})
    assert [table[c].to_list() for c in "stmn"] == [[T(0, 0, 9)], [T(0)], [T(0)], [0]]
    frame = table.to_pandas()
    assert [frame[c].iloc[0] for c in "stmn"] == [pd.Timestamp("1970-01-01 00:00:09")] + [pd.Timestamp("1970-01-01")] * 3


# Dates and moments at the last day Python's datetime shows, and one step past it: the step past is
# refused naming the value and its type (Python's own errors named neither), with the error class
# callers caught before; to_numpy() gives it as it is.
PAST_PYTHON = [
    ("date(2932896)", "date(2932896) + 1", datetime.date(9999, 12, 31), OverflowError, "The DATE 10000.01.01"),
    ("datehour(70389527)", "datehour(70389527) + 1", datetime.datetime(9999, 12, 31, 23), OverflowError,
     "The DATEHOUR 10000.01.01T00"),
    ("timestamp(253402300799999l)", "timestamp(253402300799999l) + 1",
     datetime.datetime(9999, 12, 31, 23, 59, 59, 999000), OverflowError, "The TIMESTAMP 10000.01.01T00:00:00.000"),
    ("timestamp(-62135596800000l)", "timestamp(-62135596800000l) - 1", datetime.datetime(1, 1, 1), OverflowError,
     "The TIMESTAMP 0000.12.31T23:59:59.999"),
    ("month(119999)", "month(119999) + 1", datetime.date(9999, 12, 1), ValueError, "The MONTH 10000.01M"),
    ("temporalAdd(date(2932895), 1, `d)", "temporalAdd(date(2932896), 1, `d)", datetime.date(9999, 12, 31),
     OverflowError, "The DATE 10000.01.01"),
]


@pytest.mark.parametrize("last, past, want, error, named", PAST_PYTHON, ids=[case[1] for case in PAST_PYTHON])
def test_a_date_past_what_python_shows_is_refused_naming_it(last, past, want, error, named):
    assert cv._global_exec(last).to_python() == want
    for way in ("to_python", "to_list"):
        value = cv._global_exec(past if way == "to_python" else f"[{past}, {past}]")
        with pytest.raises(error, match=f"^{named} \\(count -?[0-9]+\\) has no Python datetime"):
            getattr(value, way)()
    steps = cv._global_exec(f"[{past}]").to_numpy() - cv._global_exec(f"[{last}]").to_numpy()
    assert abs(int(steps.astype("int64")[0])) == 1


# Past the counts a type stores, arithmetic gives the null (None), never a date that wrapped around.
@pytest.mark.parametrize("script", ["date(2147483647) + 1", "datetime(2147483647) + 1", "datehour(2147483647) + 1",
                                    "month(2147483647) + 1", "timestamp(9223372036854775807l) + 1",
                                    "nanotimestamp(9223372036854775807l) + 1", "date(-2147483647) - 1"])
def test_arithmetic_past_what_a_type_stores_is_null(script):
    assert cv._global_exec(script).to_python() is None

I32, I64 = (1 << 31) - 1, (1 << 63) - 1


@pytest.mark.parametrize("script, dtype, counts", [
    (f"date([-{I32}, {I32}])", "datetime64[D]", [-I32, I32]),
    (f"month([-{I32}, {I32}])", "datetime64[M]", [-I32 - MONTHS_BEFORE_1970, I32 - MONTHS_BEFORE_1970]),
    (f"datehour([-{I32}, {I32}])", "datetime64[h]", [-I32, I32]),
    (f"datetime([-{I32}, {I32}])", "datetime64[s]", [-I32, I32]),
    (f"timestamp([-{I64}l, {I64}l])", "datetime64[ms]", [-I64, I64]),
    (f"nanotimestamp([-{I64}l, {I64}l])", "datetime64[ns]", [-I64, I64]),
])
def test_to_numpy_and_to_pandas_keep_the_ends_of_every_type(script, dtype, counts):
    array = cv._global_exec(script).to_numpy()
    assert array.dtype == np.dtype(dtype) and array.view("int64").tolist() == counts
    column = cv.convert_table({"c": cv._global_exec(script)}, {}).to_pandas()["c"]
    # pandas holds them in seconds or finer: the same instants as the array's.
    assert (column.to_numpy().astype(dtype) == array).all()
