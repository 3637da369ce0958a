"""A span of time (timedelta64, datetime.timedelta, pandas Timedelta, an Arrow duration) given a
temporal type: where it is taken it keeps its length (3600 s given TIME is 01:00:00, never 3.6 s
read in the type's unit); a time of day takes only a span within one day; every form that does
not take spans refuses them with a DataError naming the value or the dtype."""
import datetime

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from convert_support import data_error


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# The forms that take a timedelta64 array given a temporal type, and how a refusal names the place.
TAKING_FORMS = {
    "array": (lambda values, t: cv.Vector.from_numpy(values, type=t), " (at index 0)"),
    "dict column": (lambda values, t: cv.convert_table({"c": values}, {"c": t})["c"], ' (column "c", row 0)'),
    # pandas holds spans in s, ms, us and ns: a span of days or hours there is the same span
    "Series": (lambda values, t: cv.convert_table(pd.DataFrame({"c": values}), {"c": t})["c"], ' (column "c", row 0)'),
}
PANDAS_UNITS = ("s", "ms", "us", "ns")  # a Series holds other spans in seconds, and named so when refused

# (unit, count, type given, the value read back)
SPANS = [
    ("s", 3600, "TIME", datetime.time(1, 0)),
    ("s", 3600, "SECOND", datetime.time(1, 0)),
    ("m", 90, "MINUTE", datetime.time(1, 30)),
    ("s", 3600, "MINUTE", datetime.time(1, 0)),
    ("ms", 1500, "TIME", datetime.time(0, 0, 1, 500000)),
    ("us", 86_399_999_999, "TIME", datetime.time(23, 59, 59, 999000)),
    ("h", 1, "NANOTIME", 3_600_000_000_000),
    ("ns", 3_600_000_000_001, "NANOTIME", 3_600_000_000_001),
    ("s", 3600, "TIMESTAMP", datetime.datetime(1970, 1, 1, 1)),
    ("s", 3600, "NANOTIMESTAMP", 3_600_000_000_000),
    ("us", 1, "NANOTIMESTAMP", 1000),
    ("s", -1, "DATETIME", datetime.datetime(1969, 12, 31, 23, 59, 59)),
    ("h", 49, "DATEHOUR", datetime.datetime(1970, 1, 3, 1)),
    ("D", 2, "DATE", datetime.date(1970, 1, 3)),
    ("h", 49, "DATE", datetime.date(1970, 1, 3)),
    ("D", 40, "MONTH", datetime.date(1970, 2, 1)),
    ("W", 1, "DATE", datetime.date(1970, 1, 8)),
    ("s", "NaT", "TIME", None),
]


@pytest.mark.parametrize("form", list(TAKING_FORMS))
@pytest.mark.parametrize("unit, count, given, want", SPANS, ids=lambda v: str(v))
def test_a_timedelta64_array_keeps_its_span(form, unit, count, given, want):
    convert, _ = TAKING_FORMS[form]
    values = np.array([count, 0], dtype=f"m8[{unit}]")
    assert convert(values, given).to_list()[0] == want


# (unit, count, type given, the refusal without its place)
REFUSED_SPANS = [
    ("s", 86400, "SECOND", "The value 86400 seconds{} is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    ("s", -1, "TIME", "The value -1 seconds{} is outside the range of TIME; it holds a time of day, 0 to 86399999."),
    ("D", 1, "NANOTIME", "The value 1 days{} is outside the range of NANOTIME; it holds a time of day, 0 to 86399999999999."),
    ("m", 1440, "MINUTE", "The value 1440 minutes{} is outside the range of MINUTE; it holds a time of day, 0 to 1439."),
    ("M", 1, "DATE", "Cannot convert timedelta64[M] to DATE"),
    ("Y", 1, "TIMESTAMP", "Cannot convert timedelta64[Y] to TIMESTAMP"),
]


@pytest.mark.parametrize("form", list(TAKING_FORMS))
@pytest.mark.parametrize("unit, count, given, text", REFUSED_SPANS, ids=lambda v: str(v))
def test_a_span_that_is_no_time_of_day_is_refused(form, unit, count, given, text):
    convert, place = TAKING_FORMS[form]
    if form == "Series" and unit not in PANDAS_UNITS:
        return
    with data_error(text.format(place)):
        convert(np.array([count], dtype=f"m8[{unit}]"), given)


def _object_column(value, t):
    return cv.convert_table(pd.DataFrame({"c": pd.Series([value], dtype=object)}), {"c": t})["c"]


def _arrow_duration(value, t):
    column = pd.Series(pa.array([3600], pa.duration("s")), dtype=pd.ArrowDtype(pa.duration("s")))
    return cv.convert_table(pd.DataFrame({"c": column}), {"c": t})["c"]


SPAN_OBJECTS = [np.timedelta64(3600, "s"), datetime.timedelta(hours=1), pd.Timedelta(hours=1)]
# The forms that refuse spans, whatever the type: (make, the refusal for a value and a type)
REFUSING_FORMS = {
    "object column": (_object_column, lambda value, t: f'The value {value} (column "c", row 0) must be of {t} type.'),
    "Arrow duration": (_arrow_duration, lambda value, t: "Cannot convert from pandas pyarrow dtype duration[s]."),
}


@pytest.mark.parametrize("form", list(REFUSING_FORMS))
@pytest.mark.parametrize("given", ["TIME", "TIMESTAMP", "DATE", "BOOL", "INT", "LONG", "FLOAT", "DOUBLE"])
@pytest.mark.parametrize("value", SPAN_OBJECTS, ids=lambda v: type(v).__name__)
def test_a_form_without_spans_refuses_them_by_name(form, given, value):
    make, text = REFUSING_FORMS[form]
    with data_error(text(value, given)):
        make(value, given)


# An object column given a text type takes each value as its Python text, a span as every other
# class; a list or a value alone refuses all but texts and bytes.
OBJECT_TEXTS = SPAN_OBJECTS + [5, 1.0, True, np.int32(3), np.uint8(3), datetime.date(2024, 1, 2),
                               datetime.datetime(2024, 1, 2, 3, 4), complex(1, 2)]


@pytest.mark.parametrize("given", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("value", OBJECT_TEXTS, ids=repr)
def test_an_object_column_given_a_text_type_takes_a_span_as_any_value_as_its_text(value, given):
    assert _object_column(value, given).to_list() == [str(value)]
    objects = np.array(["a", value, None, float("nan"), np.timedelta64("NaT")], dtype=object)
    assert cv.Vector.from_numpy(objects, type=given).to_list() == ["a", str(value), "", "", ""]   # the null text is empty
    for convert in (lambda: cv.convert_scalar(value, given), lambda: cv.Vector.from_list([value], type=given)):
        with pytest.raises(cv.DataError):
            convert()


@pytest.mark.parametrize("value", SPAN_OBJECTS, ids=lambda v: type(v).__name__)
@pytest.mark.parametrize("given", ["TIME", "LONG"])
def test_a_span_alone_or_in_a_list_is_refused(value, given):
    for convert in (lambda: cv.convert_scalar(value, given), lambda: cv.Vector.from_list([value], type=given)):
        with pytest.raises(cv.DataError, match="^Cannot convert .* to Scalar as it is an unsupported"):
            convert()


@pytest.mark.parametrize("value", SPAN_OBJECTS, ids=lambda v: type(v).__name__)
def test_a_span_with_no_type_is_refused_with_the_text_it_gets_alone(value):
    with pytest.raises(cv.DataError) as alone:
        cv.convert_scalar(value)
    text = str(alone.value)
    # a Python class is named as one, not as a NumPy dtype
    kind = "numpy dtype" if isinstance(value, np.generic) else "python type"
    assert text == f"Cannot convert {value.dtype if kind == 'numpy dtype' else type(value)} to Scalar as it is an unsupported {kind}."
    for convert in (lambda: cv.Vector.from_list([value]), lambda: cv.Vector.from_list([1, value]),
                    lambda: cv._global_vars({"spans": [value]}),
                    lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([value], dtype=object)}), {})):
        with data_error(text):
            convert()


@pytest.mark.parametrize("dtype, given", [
    ("M8[5s]", "TIMESTAMP"), ("M8[Y]", "DATE"), ("M8[ps]", "NANOTIMESTAMP"), ("M8[2D]", "DATE"),
    (">M8[s]", "DATETIME"), ("m8[5s]", "TIME"), (">m8[s]", "TIME"),
])
def test_a_temporal_array_of_a_unit_without_a_road_is_refused(dtype, given):
    # its counts were read as counts of the target's unit: 1971 given DATE was 1970-01-02
    with data_error(f"Cannot convert {np.dtype(dtype)} to {given}"):
        cv.Vector.from_numpy(np.array([1, 2], dtype=dtype), type=given)


# BOOL from a date or duration column: nothing but NaT is all nulls; a set value is refused by name.
@pytest.mark.parametrize("dtype", ["datetime64[ns]", "timedelta64[s]", ">M8[ns]"])
def test_bool_from_a_column_of_nat_is_nulls_and_a_set_value_is_refused(dtype):
    nat = np.array(["NaT"] * 5, dtype=dtype)
    made = cv.convert_vector(nat, 0, "BOOL")
    assert str(made.type) == "BOOL" and made.to_list() == [None] * 5
    nat[3] = np.array(7, dtype=nat.dtype.newbyteorder("=")).astype(nat.dtype) if dtype[0] == ">" else 7
    with pytest.raises(cv.DataError):
        cv.convert_vector(nat, 0, "BOOL")
