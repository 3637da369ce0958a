"""Randomised conversion with a type given: columns of numbers holding NaN, the infinities, NaT,
None, the ends of every integer width and the values just past them, and fractions, given every
number type on every input form, either arrive as a model says or are refused with DataError.

CORVANE_CONVERT_FUZZ_EXAMPLES sets the examples per test (default 150, a few seconds in CI)."""
import math
import os

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _corvanecpp as cv

EXAMPLES = int(os.environ.get("CORVANE_CONVERT_FUZZ_EXAMPLES", "150"))
# A conversion checks its values itself: a NumPy cast warning from inside it means an unchecked cast.
pytestmark = pytest.mark.filterwarnings("error::RuntimeWarning")
fuzz = settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])

FLOAT_MAX = float(np.finfo("float32").max)
BOUNDS = {"BOOL": (0, 1), "CHAR": (-2**7, 2**7 - 1), "SHORT": (-2**15, 2**15 - 1), "INT": (-2**31, 2**31 - 1),
          "LONG": (-2**63, 2**63 - 1)}
TYPES = list(BOUNDS) + ["FLOAT", "DOUBLE"]
REFUSED = "refused"

ENDS = sorted({e + d for low, high in BOUNDS.values() for e in (low, high) for d in (-1, 0, 1)} | {2**53, 2**63 - 1})
integers = st.one_of(st.sampled_from(ENDS), st.integers(-300, 300), st.integers(-2**63 + 1, 2**63 - 1))
floats = st.one_of(st.sampled_from([math.nan, math.inf, -math.inf, 0.5, -2.5, 1e39, -1e300, FLOAT_MAX, -FLOAT_MAX]),
                   st.integers(-2**40, 2**40).map(float), st.floats(allow_nan=True, allow_infinity=True),
                   st.sampled_from(ENDS).map(float))


def missing(v):
    return v is None or v is pd.NaT or (isinstance(v, float) and not math.isfinite(v))


def expected(values, type_name, python_objects, masked=False):
    """What the column becomes: the list of values, or REFUSED.

    python_objects: the values are Python objects (a list, scalars, an object column), where a
    float is no value of an integral type (the scalar rule) and an int past 64 bits no value of an
    integral type (FLOAT and DOUBLE take its nearest value). masked: the column carries its own
    missing mask (a nullable or ArrowDtype column), so a type's null marker is a value no type
    given holds, as it is when a float (NaN marks a missing one); elsewhere -128 given BOOL is
    BOOL's null marker and a type's least value its null."""
    out = []
    for v in values:
        if missing(v):
            out.append(None)
            continue
        if python_objects and isinstance(v, int) and v == -2**63:  # a Python int's least value: null in any type
            out.append(None)
            continue
        if python_objects and isinstance(v, int) and not -2**63 <= v < 2**63 and type_name not in ("FLOAT", "DOUBLE"):
            return REFUSED  # a Python int past 64 bits
        if type_name in ("FLOAT", "DOUBLE"):
            if type_name == "FLOAT" and abs(v) > FLOAT_MAX:
                return REFUSED
            x = float(np.float32(v)) if type_name == "FLOAT" else float(v)
            # the type's null marker is a value (NaN and None mark what is missing): refused
            if x == (-FLOAT_MAX if type_name == "FLOAT" else -np.finfo("float64").max):
                return REFUSED
            out.append(x)
            continue
        marker_is_value = masked
        if isinstance(v, float):
            if python_objects or v != int(v):
                return REFUSED
            v = int(v)
            marker_is_value = True
        low, high = BOUNDS[type_name]
        if type_name == "BOOL" and v == -128 and not marker_is_value:  # BOOL's null marker
            out.append(None)
            continue
        if not low <= v <= high or (marker_is_value and v == low and type_name != "BOOL"):
            return REFUSED
        if type_name == "BOOL":
            out.append(bool(v))
        else:
            out.append(None if v == low else v)
    return out


def same(got, want):
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        if w is None:
            if not (g is None or (isinstance(g, float) and math.isnan(g))):
                return False
        elif g != w or type(g) is not type(w):
            return False
    return True


def check(convert, want):
    if want == REFUSED:
        with pytest.raises(cv.DataError):
            convert()
        return
    got = convert()
    assert same(got, want), (got, want)


def array_of(values):
    """An int64 array when every value is an integer int64 holds, else float64 (None as NaN)."""
    if all(isinstance(v, int) for v in values) and all(-2**63 <= v < 2**63 for v in values):
        return np.array(values, dtype="int64")
    return np.array([math.nan if v is None else float(v) for v in values], dtype="float64")


def array_forms(array, type_name):
    """Every form a NumPy array of numbers can take, converted given type_name, as lists, and
    whether the form carries its own missing mask."""
    nullable = "Float64" if array.dtype.kind == "f" else "Int64"
    arrow = pa.float64() if array.dtype.kind == "f" else pa.int64()
    yield False, lambda: cv.Vector.from_numpy(array, type=type_name).to_list()
    yield False, lambda: cv.convert_table({"c": array}, {"c": type_name})["c"].to_list()
    yield False, lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(array)}), {"c": type_name})["c"].to_list()
    yield False, lambda: cv.Table.from_pandas(pd.DataFrame({"c": array}), types={"c": type_name})["c"].to_list()
    yield True, lambda: cv.convert_table(pd.DataFrame({"c": pd.array(array, dtype=nullable)}),
                                         {"c": type_name})["c"].to_list()
    yield True, lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(array, dtype=pd.ArrowDtype(arrow))}),
                                         {"c": type_name})["c"].to_list()


@fuzz
@given(values=st.one_of(st.lists(integers, min_size=1, max_size=5), st.lists(floats, min_size=1, max_size=5)),
       type_name=st.sampled_from(TYPES))
def test_number_columns_given_a_type_arrive_as_the_model_says_on_every_array_form(runtime, values, type_name):
    array = array_of(values)
    plain = array.tolist()
    if array.dtype.kind == "i":
        # int64's least value is its own null marker in a NumPy array, a value where a mask says what is missing
        plain = [None if v == -2**63 else v for v in plain]
    for masked, convert in array_forms(array, type_name):
        check(convert, expected(array.tolist() if masked else plain, type_name, python_objects=False, masked=masked))
    if array.dtype.kind == "f":
        with np.errstate(over="ignore"):
            singles = array.astype("float32")  # NumPy's own rounding: past FLOAT it is already infinite
        check(lambda: cv.Vector.from_numpy(singles, type=type_name).to_list(),
              expected(singles.astype("float64").tolist(), type_name, python_objects=False))


python_values = st.one_of(integers, floats, st.just(None), st.just(pd.NaT))


@fuzz
@given(values=st.lists(python_values, min_size=1, max_size=5), type_name=st.sampled_from(TYPES))
def test_python_numbers_given_a_type_arrive_as_the_model_says_as_lists_scalars_and_object_columns(runtime, values,
                                                                                                 type_name):
    want = expected(values, type_name, python_objects=True)
    check(lambda: cv.Vector.from_list(values, type=type_name).to_list(), want)
    check(lambda: cv.convert_table({"c": values}, {"c": type_name})["c"].to_list(), want)
    objects = pd.DataFrame({"c": pd.Series(values, dtype=object)})
    check(lambda: cv.convert_table(objects, {"c": type_name})["c"].to_list(), want)
    for v in values:
        one = expected([v], type_name, python_objects=True)
        check(lambda: [cv.convert_scalar(v, type_name).to_python()], one)


# Every other type given: whatever a value becomes (or a refusal), a missing value is null there.
OTHER_TYPES = ["DATE", "MONTH", "TIME", "MINUTE", "SECOND", "DATETIME", "TIMESTAMP", "NANOTIME", "NANOTIMESTAMP",
               "DATEHOUR", "DECIMAL32(2)", "DECIMAL64(4)", "DECIMAL128(0)"]
TEXT_TYPES = ["STRING", "SYMBOL"]


def nulls_of(convert):
    """The null mask of what a conversion gives, or None when it is refused."""
    try:
        vector = convert()
    except cv.DataError:
        return None
    return cv._global_exec("isNull(x)", {"x": vector}).to_list()


@fuzz
@given(values=st.lists(st.one_of(floats, st.sampled_from([0, 1, -1, 86399, 2**31 - 1]).map(float)), min_size=1,
                       max_size=5),
       type_name=st.sampled_from(OTHER_TYPES))
def test_a_missing_number_is_null_in_every_other_type_given(runtime, values, type_name):
    array = np.array(values, dtype="float64")
    missing_at = [not math.isfinite(v) for v in values]
    objects = [None if not math.isfinite(v) else v for v in values]
    for convert in (lambda: cv.Vector.from_numpy(array, type=type_name),
                    lambda: cv.convert_table(pd.DataFrame({"c": array}), {"c": type_name})["c"],
                    lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(array, dtype=pd.ArrowDtype(pa.float64()))}),
                                             {"c": type_name})["c"],
                    lambda: cv.Vector.from_list(objects, type=type_name),
                    lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(objects, dtype=object)}),
                                             {"c": type_name})["c"]):
        nulls = nulls_of(convert)
        if nulls is not None:
            assert all(n for n, m in zip(nulls, missing_at) if m), (values, type_name, nulls)


@fuzz
@given(counts=st.lists(st.one_of(st.just(None), st.integers(-10**15, 10**15)), min_size=1, max_size=5),
       type_name=st.sampled_from(TYPES + OTHER_TYPES + TEXT_TYPES))
def test_nat_is_null_in_every_type_given(runtime, counts, type_name):
    array = np.array([np.datetime64("NaT") if c is None else np.datetime64(c, "ns") for c in counts], dtype="M8[ns]")
    missing_at = [c is None for c in counts]
    for convert in (lambda: cv.Vector.from_numpy(array, type=type_name),
                    lambda: cv.convert_table(pd.DataFrame({"c": array}), {"c": type_name})["c"],
                    lambda: cv.Vector.from_list([pd.NaT if c is None else pd.Timestamp(c) for c in counts],
                                                type=type_name)):
        nulls = nulls_of(convert)
        if nulls is not None:
            assert all(n for n, m in zip(nulls, missing_at) if m), (counts, type_name, nulls)
