"""Lists and tuples to vectors: type inference with nulls of every rank, ANY vectors, array
vectors, requested types and the creation errors."""
import datetime
import decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import ANY_VECTOR, ARRAY_VECTOR, VECTOR, data_error, readback, type_name, vec

D = decimal.Decimal


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# ---- inference ----

INFERENCE = [
    # (data, engine type, engine text)
    ([None, float("nan")], "DOUBLE", "[,]"),
    ([None, np.float32("nan")], "FLOAT", "[,]"),
    ([np.float32("nan"), float("nan")], "DOUBLE", "[,]"),
    ([None, pd.NaT], "NANOTIMESTAMP", "[,]"),
    ([float("nan"), pd.NaT], "NANOTIMESTAMP", "[,]"),
    ([pd.NaT, D("NaN")], "DECIMAL128(0)", "[,]"),
    ([None, np.datetime64("NaT", "s")], "DATETIME", "[,]"),
    ([float("inf")], "DOUBLE", "[]"),
    ([None, 1], "LONG", "[,1]"),
    ([1, 2.5], "DOUBLE", "[1,2.5]"),
    ([np.int8(1), 300], "LONG", "[1,300]"),
    ([np.float32(1.5), 2], "FLOAT", "[1.5,2]"),
    ([np.int16(1), np.int32(2)], "INT", "[1,2]"),
    ([True, np.bool_(False)], "BOOL", "[true,false]"),
    (["a", None, "b"], "STRING", "[a,,b]"),
    ([b"a", b"b"], "BLOB", "[a,b]"),
    ([np.str_("x"), "y"], "STRING", "[x,y]"),
    ([D("1.5"), D("2.5")], "DECIMAL128(1)", "[1.5,2.5]"),
    ([D("1.5"), D("NaN"), D("2.5")], "DECIMAL128(1)", "[1.5,,2.5]"),
    ([datetime.date(2024, 1, 2), None], "DATE", "[2024.01.02,]"),
    ([datetime.datetime(2024, 1, 2, 3, 4, 5)], "TIMESTAMP", "[2024.01.02T03:04:05.000]"),
    ([datetime.time(1, 2, 3)], "NANOTIME", "[01:02:03.000000000]"),
    ([np.datetime64("2024-01-02", "D")], "DATE", "[2024.01.02]"),
]


@pytest.mark.parametrize("data, expected_type, expected_text", INFERENCE)
def test_inference(data, expected_type, expected_text):
    result = vec(data)
    assert type_name(result) == expected_type
    assert str(result) == expected_text


# Null-only and empty input is a VOID vector: every element null.
@pytest.mark.parametrize("data, option", [([], VECTOR), ((), ANY_VECTOR), ([], ARRAY_VECTOR), ([None, None], VECTOR),
                                          ([pd.NA, None], ANY_VECTOR), (np.array([None, None], dtype=object), VECTOR),
                                          (np.array([], dtype=object), VECTOR)])
def test_null_only_input(data, option):
    result = vec(data, option)
    assert type_name(result) == "VOID"
    assert len(result) == len(data)
    assert all(result[i].is_null() for i in range(len(data)))
    assert readback(result) == [None] * len(data)
    assert result.to_list() == [None] * len(data)


def test_void_vector_in_the_engine():
    voids = vec([None, None, None])
    cv._global_vars({"vv": voids})
    assert cv._global_exec("typestr(vv)").to_python() == "VOID VECTOR"
    assert cv._global_exec("size(vv)").to_python() == 3
    assert list(voids.to_numpy()) == [None, None, None]
    # Nulls can be appended; values cannot.
    assert len(cv._append_(voids, None)) == 4
    with pytest.raises(RuntimeError, match="append!"):
        cv._append_(voids, 1)
    assert len(voids) == 4


def test_null_engine_scalar_decides_type_of_null_list():
    result = vec([cv.convert_scalar(None, "INT"), None])
    assert type_name(result) == "INT"
    assert readback(result) == [None, None]


def test_inferred_values_read_back():
    assert readback(vec([None, 1, 2])) == [None, 1, 2]
    assert readback(vec([1, 2.5])) == [1.0, 2.5]
    assert readback(vec(["a", "", None])) == ["a", None, None]


MIXING = [[True, 1], [1, "a"], [datetime.date(2024, 1, 1), datetime.datetime(2024, 1, 1)], [1, D("1.5")],
          [D("1.5"), D("2.25")], ["a", b"b"]]


@pytest.mark.parametrize("data", MIXING)
def test_mixed_types(data):
    with data_error("Cannot create a Vector with mixing incompatible types."):
        vec(data, VECTOR)
    result = vec(data, ANY_VECTOR)
    assert type_name(result) == "ANY"
    assert len(result) == len(data)


@pytest.mark.parametrize("data", [[[1, 2], [3]], [1, (2, 3)], [np.array([1])], [pd.Series([1])], "wrapped"])
def test_array_like_elements(data):
    if data == "wrapped":
        data = [cv.convert_vector([1], 0)]
    with data_error("Cannot convert the specified object to a 1D Vector as it contains array-like elements."):
        vec(data, VECTOR)
    assert type_name(vec(data, ANY_VECTOR)) == "ANY"


@pytest.mark.parametrize("data, text", [
    ([object()], "Cannot convert <class 'object'> to Scalar as it is an unsupported python type."),
    ([1, complex(1, 2)], "Cannot convert <class 'complex'> to Scalar as it is an unsupported python type."),
    ([np.uint8(1)], "Cannot convert uint8 to Scalar as it is an unsupported numpy dtype."),
    ([np.datetime64(1, "W")], "Cannot convert datetime64[W] to Scalar as it is an unsupported numpy dtype."),
])
def test_unsupported_elements(data, text):
    with data_error(text):
        vec(data, VECTOR)


def test_any_vector_of_mixed_kinds():
    result = vec([1, "a", [2]], ANY_VECTOR)
    assert type_name(result) == "ANY"
    assert [type_name(result[i]) for i in range(3)] == ["LONG", "STRING", "LONG"]
    assert str(result[2].form) == "VECTOR"
    assert readback(result) == [1, "a", [2]]


def test_unsupported_object_inside_any_vector_is_refused_by_its_own_conversion():
    with data_error("Cannot convert <class 'object'> to Scalar as it is an unsupported python type."):
        vec([1, object()], ANY_VECTOR)


# ---- requested types ----

REQUESTED = [
    ([1, None, 3], "INT", "INT", "[1,,3]"),
    ([None, None], "INT", "INT", "[,]"),
    ([1, 2], "DOUBLE", "DOUBLE", "[1,2]"),
    ([True, None], "BOOL", "BOOL", "[true,]"),
    (["2024.01.02", None], "DATE", "DATE", "[2024.01.02,]"),
    (["a", "b"], "SYMBOL", "SYMBOL", "[a,b]"),
    ([D("1.25"), D("3")], "DECIMAL64", "DECIMAL64(2)", "[1.25,3.00]"),
    ([None, D("1.5")], "DECIMAL64", "DECIMAL64(1)", "[,1.5]"),
    ([None, None], "DECIMAL64", "DECIMAL64(0)", "[,]"),
    ([D("1.255"), 2], "DECIMAL32(2)", "DECIMAL32(2)", "[1.26,2.00]"),
    ([1, "a"], "ANY", "ANY", "(1,a)"),
]


@pytest.mark.parametrize("data, target, expected_type, expected_text", REQUESTED)
def test_requested_type(data, target, expected_type, expected_text):
    result = vec(data, VECTOR, target)
    assert type_name(result) == expected_type
    assert str(result) == expected_text


def test_requested_type_errors():
    with data_error("Cannot convert float to INT."):
        vec([1, 2.5], VECTOR, "INT")
    with data_error("The value 1 (at index 0) must be of DECIMAL64 type."):
        vec([1, D("1.5")], VECTOR, "DECIMAL64")


# ---- array vectors ----

ARRAY_VECTORS = [
    ([[1, 2], [3]], None, "LONG[]", "[[1,2],[3]]"),
    ([[1, 2], [3.5]], None, "DOUBLE[]", "[[1,2],[3.5]]"),
    ([[1], [None], []], None, "LONG[]", "[[1],[],[]]"),
    ([(1, 2), np.array([3])], None, "LONG[]", "[[1,2],[3]]"),
    ([[1, 2], [3]], "INT", "INT[]", "[[1,2],[3]]"),
    ([[None], [D("1.25")], [D("3")]], "DECIMAL64", "DECIMAL64(2)[]", "[[],[1.25],[3.00]]"),
    ([[None], []], "DECIMAL64", "DECIMAL64(0)[]", "[[],[]]"),
]


@pytest.mark.parametrize("data, element, expected_type, expected_text", ARRAY_VECTORS)
def test_array_vectors(data, element, expected_type, expected_text):
    result = vec(data, ARRAY_VECTOR, element)
    assert type_name(result) == expected_type
    assert str(result) == expected_text
    assert len(result) == len(data)


def test_array_vector_rows_keep_nulls():
    result = vec([[1], [None], []], ARRAY_VECTOR)
    assert readback(result[1]) == [None]
    assert readback(result[2]) == []


@pytest.mark.parametrize("data, element, text", [
    ([[1], ["a"]], None, "Cannot create an ArrayVector with mixing incompatible types."),
    ([[None], [None]], None, "Cannot create an ArrayVector with VOID type."),
    ([[], []], None, "Cannot create an ArrayVector with VOID type."),
    (["a", [1]], None, "The value a (at index 0) must be of unknown type."),
    ([[1, 2], None], "INT", "The value None (at index 1) must be of INT[] type."),
    ([[1, 2], ["x"]], "INT", "The value 'x' (at index 1): Cannot convert str to INT."),
    ([[1]], "DECIMAL64", "Cannot convert object with ANY type to an ArrayVector."),
])
def test_array_vector_refusals(data, element, text):
    with data_error(text):
        vec(data, ARRAY_VECTOR, element)


def test_flat_list_under_array_vector_request_is_a_plain_vector():
    result = vec([1, 2], ARRAY_VECTOR)
    assert type_name(result) == "LONG"
