"""Randomised conversion: nested Python values of mixed kinds either come back from the engine
equal to what went in, or are refused with the module's DataError; nothing crashes."""
import decimal

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _corvanecpp as cv
from convert_support import (ANY_VECTOR, ARRAY_VECTOR, NATURAL_TYPE, VECTOR, count_range, engine_count, normalise,
                             raw_counts, readback, touch)


scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(min_value=-(1 << 70), max_value=1 << 70),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(max_size=8),
    st.sampled_from([float("nan"), -1.7976931348623157e308, 0.0, -0.0, 1 << 63, -(1 << 63), ""]),
)
values = st.recursive(scalars, lambda inner: st.lists(inner, max_size=6), max_leaves=30)
# Elements the converter may refuse but must never crash on.
awkward = st.one_of(values, st.just(object()), st.just(decimal.Decimal("1.5")), st.just(np.uint8(3)),
                    st.just(np.float32("nan")), st.just(b"\x00x"), st.just({"k": 1}), st.just({1, 2}))
awkward_lists = st.lists(st.one_of(awkward, st.lists(awkward, max_size=3)), max_size=6)


def same(got, want):
    """Equal, where a vector that mixed ints and floats holds the ints as doubles."""
    if isinstance(got, list) and isinstance(want, list):
        return len(got) == len(want) and all(same(g, w) for g, w in zip(got, want))
    if want == -(1 << 63) and not isinstance(want, bool) and got is None:
        return True  # the LONG null marker
    if isinstance(got, float) and isinstance(want, int) and not isinstance(want, bool):
        return got == float(want)
    return type(got) is type(want) and got == want if got is not None else want is None


def _round_trip(value, option):
    try:
        result = cv.convert_vector(value, option) if isinstance(value, list) else cv.convert_scalar(value)
    except cv.DataError:
        return
    got = readback(result)
    assert same(got, normalise(value)), (value, got)
    walk_every_element(result)


def walk_every_element(result):
    """Every way a result comes back to Python, each element of it touched."""
    if str(result.form) in ("VECTOR", "PAIR"):
        touch(result.to_list())
    if str(result.form) == "VECTOR":
        touch(result.to_numpy())


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(value=values)
def test_round_trip_any_vector_or_scalar(runtime, value):
    _round_trip(value, ANY_VECTOR)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(value=st.lists(scalars, max_size=8))
def test_round_trip_plain_vector(runtime, value):
    _round_trip(value, VECTOR)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(value=awkward_lists, option=st.sampled_from([VECTOR, ANY_VECTOR, ARRAY_VECTOR]),
       target=st.sampled_from([None, "INT", "DOUBLE", "STRING", "DECIMAL64", "DATE", "ANY", "INT[]", "BOOL"]))
def test_awkward_input_never_crashes(runtime, value, option, target):
    for convert in (lambda: cv.convert_vector(value, option, target),
                    lambda: cv.convert_vector(np.array(value + [None], dtype=object)[:-1], option, target),
                    lambda: cv.create_any_vector(1, 1, value)):
        try:
            convert()
        except (cv.DataError, TypeError, ValueError):
            pass


# Columns of one kind each, nulls anywhere, and columns of nothing but nulls.
column_values = st.one_of(
    st.lists(st.one_of(st.none(), st.integers(-(1 << 62), 1 << 62)), min_size=3, max_size=3),
    st.lists(st.one_of(st.none(), st.floats(allow_nan=True, allow_infinity=True)), min_size=3, max_size=3),
    st.lists(st.one_of(st.none(), st.text(max_size=4)), min_size=3, max_size=3),
    st.lists(st.one_of(st.none(), st.booleans()), min_size=3, max_size=3),
    st.lists(st.one_of(st.none(), st.lists(st.integers(-5, 5), max_size=2)), min_size=3, max_size=3),
    st.just([None, None, None]),
)


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(columns=st.lists(column_values, min_size=1, max_size=4), as_frame=st.booleans())
def test_every_element_of_a_table_that_comes_back_is_real(runtime, columns, as_frame):
    data = {f"c{i}": values for i, values in enumerate(columns)}
    try:
        table = cv.convert_table(pd.DataFrame(data) if as_frame else data, {})
    except (cv.DataError, TypeError, ValueError):
        return
    touch(table.to_pandas())
    for name in data:
        walk_every_element(table[name])


# datetime64 counts of every unit, the ends of every temporal type and the first counts past them
# among them, into every temporal type or the unit's own: exact, or refused as out of range.
TEMPORAL_TYPES = ["DATE", "MONTH", "DATEHOUR", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP", "TIME", "MINUTE", "SECOND",
                  "NANOTIME"]
UNIT_NAMES = ["D", "h", "m", "s", "ms", "us", "ns"]
TYPE_ENDS = sorted({end + step for unit in UNIT_NAMES for name in TEMPORAL_TYPES for end in count_range(unit, name)
                    for step in (-1, 0, 1) if -(1 << 63) < end + step < 1 << 63})
counts_of_any_size = st.one_of(st.integers(-(1 << 63) + 1, (1 << 63) - 1), st.sampled_from(TYPE_ENDS),
                               st.integers(-10**12, 10**12))


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(counts=st.lists(counts_of_any_size, min_size=1, max_size=4), unit=st.sampled_from(UNIT_NAMES),
       target=st.sampled_from(TEMPORAL_TYPES + [None]), as_list=st.booleans())
def test_temporal_counts_arrive_exactly_or_are_refused(runtime, counts, unit, target, as_list):
    type_name = target or NATURAL_TYPE[unit]
    want = [engine_count(c, unit, type_name) for c in counts]
    array = np.array(counts, dtype=f"M8[{unit}]")
    data = list(array) if as_list else array
    if None in want:
        with pytest.raises(cv.DataError, match=f"is outside the range of {type_name}; "):
            cv.convert_vector(data, VECTOR, target)
        return
    assert raw_counts(cv.convert_vector(data, VECTOR, target)) == want
    assert raw_counts(cv.convert_scalar(array[0], target)) == want[:1]
