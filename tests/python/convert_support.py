"""Helpers of the conversion tests: the convert_vector option codes, byte-exact text vectors, exact
DataError texts and reading engine values back."""
import contextlib
import ctypes
import math

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv


# The `option` codes of convert_vector.
VECTOR, ANY_VECTOR, ARRAY_VECTOR, SET = 0, 1, 2, 3


def vec(data, option=VECTOR, type=None):
    return cv.convert_vector(data, option, type)


def text_vector(raws, type_):
    """A STRING or BLOB vector holding exactly the byte strings `raws`, read from the engine's
    serialised form (type, form, count, null flag, the lengths, then the bytes), so that no
    converter rule touches the bytes."""
    code = {"STRING": 18, "BLOB": 32}[type_]
    data = (bytes([code, 1]) + len(raws).to_bytes(4, "little") + bytes([any(not r for r in raws)])
            + b"".join(len(r).to_bytes(4, "little") for r in raws) + b"".join(raws))
    return cv.loads(data)


@contextlib.contextmanager
def data_error(text):
    """Expects a DataError whose message is exactly `text`."""
    with pytest.raises(cv.DataError) as info:
        yield info
    assert str(info.value) == text


def type_name(value):
    return str(value.type)


def readback(value):
    """A Python value read back element by element through the engine wrappers.

    Nulls read back as None; vectors (typed or ANY) as lists.
    """
    form = str(value.form)
    if form == "SCALAR":
        if value.is_null():
            return None
        return value.to_python()
    if form in ("VECTOR", "PAIR"):
        return [readback(value[i]) for i in range(len(value))]
    raise AssertionError(f"no read-back for form {form}")


def normalise(obj):
    """What a Python value looks like after a trip through the engine: missing values (None, NaN,
    infinities, empty texts, the engine's null markers) are None; a text holding a NUL is kept whole."""
    if isinstance(obj, list):
        return [normalise(x) for x in obj]
    if obj is None:
        return None
    if isinstance(obj, bool):
        return obj
    if isinstance(obj, int):
        return obj  # the LONG null marker is only null in a LONG vector: left to the comparison
    if isinstance(obj, float):
        if math.isnan(obj) or math.isinf(obj) or obj == -1.7976931348623157e308:
            return None
        return obj
    if isinstance(obj, str):
        return obj or None
    return obj


def empty_slots(array):
    """The positions of an object array whose slot holds no reference at all, read through ctypes:
    NumPy shows such a slot as None, while pandas' own loops would end the interpreter on it."""
    if array.dtype != object or array.size == 0:
        return []
    base = array.ctypes.data
    return [index for index in np.ndindex(array.shape)
            if ctypes.c_void_p.from_address(base + sum(i * s for i, s in zip(index, array.strides))).value is None]


def assert_slots_filled(value):
    """Every object slot of a returned array, or of a frame's columns, holds a real object; checked
    before anything reads an element, so that an empty slot fails one test instead of the run."""
    arrays = ({name: value[name].to_numpy() for name in value.columns} if isinstance(value, pd.DataFrame)
              else {"array": value} if isinstance(value, np.ndarray) else {})
    for name, array in arrays.items():
        assert not empty_slots(array), f"{name}: empty object slots at {empty_slots(array)}"


def touch(value):
    """Touches every element of a value the module returned, recursively; returns it as lists."""
    assert_slots_filled(value)
    if isinstance(value, pd.DataFrame):
        for name in value.columns:
            column = value[name]
            column.isna().tolist()
            repr(column)
            column.equals(pd.Series([None] * len(column), name=name))
        return {name: touch(value[name].to_numpy()) for name in value.columns}
    if isinstance(value, np.ndarray):
        if value.dtype != object:
            repr(value)
            return value.tolist()
        pd.isna(value).tolist()
        if not any(isinstance(item, cv.Constant) for item in value.tolist()):
            repr(value)  # NumPy cannot lay out a Void element's empty repr: those are shown one by one
        return [touch(item) for item in value.tolist()]
    if isinstance(value, dict):
        repr(value)
        return {key: touch(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        repr(value)
        return [touch(item) for item in value]
    if isinstance(value, cv.Constant):
        repr(value)
        str(value)
        return value
    hash(repr(value))
    return value


# ---- temporal counts: what a datetime64 count of a unit becomes in each engine temporal type ----

DAY_NS = 86400 * 10**9
UNIT_NS = {"W": 7 * DAY_NS, "D": DAY_NS, "h": 3600 * 10**9, "m": 60 * 10**9, "s": 10**9, "ms": 10**6, "us": 10**3,
           "ns": 1}
# The engine unit of each temporal type (MONTH: calendar months) and whether its count is 64 bits wide.
TYPE_UNIT_NS = {"DATE": DAY_NS, "DATEHOUR": UNIT_NS["h"], "DATETIME": UNIT_NS["s"], "TIMESTAMP": UNIT_NS["ms"],
                "NANOTIMESTAMP": 1, "TIME": UNIT_NS["ms"], "MINUTE": UNIT_NS["m"], "SECOND": UNIT_NS["s"],
                "NANOTIME": 1, "MONTH": None}
WIDE_TYPES = {"TIMESTAMP", "NANOTIMESTAMP", "NANOTIME"}
TIMES_OF_DAY = {"TIME", "MINUTE", "SECOND", "NANOTIME"}
NATURAL_TYPE = {"D": "DATE", "M": "MONTH", "h": "DATEHOUR", "m": "DATETIME", "s": "DATETIME", "ms": "TIMESTAMP",
                "us": "NANOTIMESTAMP", "ns": "NANOTIMESTAMP"}
MONTHS_BEFORE_1970 = 1970 * 12


def civil_month(days):
    """The month count (year * 12 + month - 1) of a day count since 1970-01-01, exact for any int."""
    z = days + 719468
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    month = mp + 3 if mp < 10 else mp - 9
    year = yoe + era * 400 + (month <= 2)
    return year * 12 + month - 1


def engine_count_raw(count, unit, type_name):
    """The engine's count for `count` units of a datetime64 unit converted to the type, computed with
    Python's exact integers, before any range test."""
    if unit == "M":
        return count + MONTHS_BEFORE_1970
    ns = count * UNIT_NS[unit]
    if type_name == "MONTH":
        return civil_month(ns // DAY_NS)
    if type_name in TIMES_OF_DAY:
        return ns % DAY_NS // TYPE_UNIT_NS[type_name]
    return ns // TYPE_UNIT_NS[type_name]


def _half(type_name):
    return 1 << (63 if type_name in WIDE_TYPES else 31)


def engine_count(count, unit, type_name):
    """engine_count_raw, or None when the type cannot hold it (outside its width or on its null)."""
    result = engine_count_raw(count, unit, type_name)
    return result if -_half(type_name) < result < _half(type_name) else None


def count_range(unit, type_name):
    """The least and greatest datetime64 counts of the unit (NaT left out) that the type holds."""
    lo, hi = -(1 << 63) + 1, (1 << 63) - 1
    if type_name in TIMES_OF_DAY:
        return lo, hi

    def first(ok):  # the least count in lo..hi + 1 for which the monotonic test holds
        a, b = lo, hi + 1
        while a < b:
            mid = (a + b) // 2
            if ok(mid):
                b = mid
            else:
                a = mid + 1
        return a

    half = _half(type_name)
    least = first(lambda c: engine_count_raw(c, unit, type_name) > -half)
    greatest = first(lambda c: engine_count_raw(c, unit, type_name) >= half) - 1
    return least, greatest


def raw_counts(value):
    """The engine counts held by a temporal scalar or vector (None for a null)."""
    vector = cv._global_exec("[x]", {"x": value}) if str(value.form) == "SCALAR" else value
    shift = MONTHS_BEFORE_1970 if str(vector.type) == "MONTH" else 0
    return [None if v == -(1 << 63) else v + shift for v in vector.to_numpy().view("int64").tolist()]
