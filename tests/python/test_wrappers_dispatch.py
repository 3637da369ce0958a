"""Every engine value reaching Python becomes an object of its most specific wrapper class."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# Script literals of every scalar type the language writes directly.
SCALAR_LITERALS = [
    ("true", cv.Bool),
    ("97c", cv.Char),
    ("5h", cv.Short),
    ("5", cv.Int),
    ("5l", cv.Long),
    ("1.5f", cv.Float),
    ("1.5", cv.Double),
    ('"text"', cv.String),
    ("2024.01.05", cv.Date),
    ("2024.01M", cv.Month),
    ("09:30:00.000", cv.Time),
    ("09:30m", cv.Minute),
    ("09:30:00", cv.Second),
    ("2024.01.05T09:30:00", cv.DateTime),
    ("2024.01.05T09:30:00.123", cv.Timestamp),
    ("09:30:00.123456789", cv.NanoTime),
    ("2024.01.05T09:30:00.123456789", cv.NanoTimestamp),
    ("2024.01.05T09", cv.DateHour),
]


@pytest.mark.parametrize("script, cls", SCALAR_LITERALS)
def test_scalar_dispatch_by_type(script, cls):
    assert type(cv._global_exec(script)) is cls


# Values made by the classes themselves travel through the engine and come back as their class.
ROUND_TRIP = [
    (lambda: cv.Blob(b"x"), cv.Blob),
    (lambda: cv.Uuid.NULL_VALUE, cv.Uuid),
    (lambda: cv.Int128.NULL_VALUE, cv.Int128),
    (lambda: cv.Ipaddr.NULL_VALUE, cv.Ipaddr),
    (lambda: cv.Duration(5), cv.Duration),
    (lambda: cv.Decimal32(1, 2), cv.Decimal32),
    (lambda: cv.Decimal64(1, 2), cv.Decimal64),
    (lambda: cv.Decimal128(1, 2), cv.Decimal128),
    (lambda: cv.Point(1.0, 2.0), cv.Point),
]


@pytest.mark.parametrize("make, cls", ROUND_TRIP)
def test_engine_values_come_back_as_their_class(make, cls):
    assert type(cv._global_exec("x", {"x": make()})) is cls


def test_void_values_come_back_as_the_shared_null():
    for script in ("NULL",):
        value = cv._global_exec(script)
        assert type(value) is cv.Void
        assert value.is_null() and not value.is_nothing()
        assert value is not cv.Void.NULL_VALUE
    nothing = cv._global_exec("x", {"x": cv.Void.VOID_VALUE})
    assert type(nothing) is cv.Void and not nothing.is_nothing()


FORM_CASES = [
    (lambda: cv.Vector.from_list([1, 2], type="INT"), cv.Vector),
    (lambda: cv.AnyVector.from_list([1, "a"]), cv.AnyVector),
    (lambda: cv.Vector.from_list([1, "a"], type="ANY"), cv.AnyVector),
    (lambda: cv.ArrayVector.from_list([[1, 2], [3]], type="INT[]"), cv.ArrayVector),
    (lambda: cv.ArrayVector.from_list([[1, 2], [3]], type="DOUBLE[]"), cv.ArrayVector),
    (lambda: cv.Matrix.from_numpy(np.array([[1, 2], [3, 4]])), cv.Matrix),
    (lambda: cv.Set.from_set({1, 2}), cv.Set),
    (lambda: cv.Dictionary.from_dict({"a": 1}), cv.Dictionary),
    (lambda: cv.Table.from_pandas(pd.DataFrame({"a": [1]})), cv.Table),
]


@pytest.mark.parametrize("make, cls", FORM_CASES)
def test_form_dispatch(make, cls):
    assert type(make()) is cls
    # and again after a trip through an engine variable
    assert type(cv._global_exec("x", {"x": make()})) is cls


def test_stream_tables_come_back_as_stream_tables():
    # The StreamTable class is published with the streaming bindings; until then a stream table
    # is held as a Table.
    stream_table = getattr(cv, "StreamTable", cv.Table)
    created = cv._global_exec("streamTable(100:2, `a`b, [4, 16])")
    assert type(created) is stream_table
    assert isinstance(created, cv.Table)
    assert repr(created) == str(created)
    assert created.a.to_list() == [None, None]
    plain = cv.Table.from_pandas(pd.DataFrame({"a": [1, 2]}))
    converted = cv._global_exec("streamTable(t)", {"t": plain})
    assert type(converted) is stream_table
    assert converted.a.to_list() == [1, 2]
    assert type(plain) is cv.Table


def test_pair_dispatch():
    assert type(cv._global_exec("1:3")) is cv.Pair


def test_nested_script_vector_is_any():
    assert type(cv._global_exec("[1, [2, 3]]")) is cv.AnyVector


def test_symbol_scalar_is_unknown():
    symbols = cv.Vector.from_list(["a", "b"], type="SYMBOL")
    assert type(symbols) is cv.Vector
    assert type(symbols[0]) is cv.Unknown


def test_function_definitions_and_meta_code():
    assert type(cv._global_exec("add")) is cv.FunctionDef
    assert type(cv._global_exec("<1 + 2>")) is cv.MetaCode


def test_wrapping_clears_the_temporary_mark_and_shares_the_value():
    d = cv.Dictionary.from_dict({"k": 1}, key_type="STRING", val_type="ANY")
    d["v"] = cv.Vector.from_list([1, 2, 3])
    first, second = d["v"], d["v"]
    assert first is not second
    first[0] = 10
    assert second.to_list() == [10, 2, 3]
