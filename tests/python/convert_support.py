"""Helpers of the conversion tests: the convert_vector option codes, byte-exact text vectors, exact
DataError texts and reading engine values back."""
import contextlib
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
    infinities, empty texts, the engine's null markers) are None; texts end at the first NUL."""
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
        obj = obj.split("\0")[0]
        return obj or None
    return obj


def touch(value):
    """Touches every element of a value the module returned, recursively; returns it as lists."""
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
