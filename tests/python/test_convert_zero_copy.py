"""NumPy memory that nothing can change is used by engine vectors without a copy; every other
array is copied. Either way the engine value holds the array's values at the time of the
conversion, and no engine write ever reaches the user's memory.

Whether the engine holds the array is seen from its reference count: a borrowed array gains a
reference for as long as the vector lives."""
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

from convert_support import readback

I64_MIN = np.iinfo(np.int64).min
F64_NULL = -1.7976931348623157e308


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def frozen(values, dtype):
    """A read-only array over the memory of an immutable bytes object."""
    return np.frombuffer(np.asarray(values, dtype=dtype).tobytes(), dtype=dtype)


def holds(array, convert):
    """(result, whether the result holds a reference to `array`)."""
    before = sys.getrefcount(array)
    result = convert()
    return result, sys.getrefcount(array) - before == 1


def values_of(constant):
    return readback(constant)


def same(cv, x, y):
    """Same type and the same elements, nulls in the same places."""
    types = [cv._global_exec("typestr(v)", {"v": v}).to_python() for v in (x, y)]
    return types[0] == types[1] and values_of(x) == values_of(y)


BORROWED = [
    ("int64", None, [1, -5, 1 << 40], "LONG"),
    ("int32", None, [1, -5, 1 << 30], "INT"),
    ("int16", None, [1, -5, 300], "SHORT"),
    ("int8", None, [1, -5, 100], "CHAR"),
    ("bool", None, [True, False, True], "BOOL"),
    ("float64", None, [1.5, -2.25, 1e300], "DOUBLE"),
    ("float32", None, [1.5, -2.25, 3e38], "FLOAT"),
    ("datetime64[ms]", None, [0, 1_700_000_000_000, -1], "TIMESTAMP"),
    ("datetime64[ns]", None, [0, 1_700_000_000_000_000_000, -1], "NANOTIMESTAMP"),
    ("int64", "LONG", [7, 8], "LONG"),
    ("int32", "INT", [7, 8], "INT"),
    ("datetime64[ns]", "NANOTIMESTAMP", [7, 8], "NANOTIMESTAMP"),
]


@pytest.mark.parametrize("dtype, requested, values, type_name", BORROWED)
def test_immutable_memory_is_borrowed_and_reads_as_a_copy_would(runtime, dtype, requested, values, type_name):
    cv = runtime
    source = np.asarray(values).astype(dtype)
    array = np.frombuffer(source.tobytes(), dtype=dtype)
    unheld = sys.getrefcount(array)
    vector, borrowed = holds(array, lambda: cv.convert_vector(array, 0, requested))
    assert borrowed
    copied = cv.convert_vector(source.copy(), 0, requested)
    assert cv._global_exec("typestr(x)", {"x": vector}).to_python() == type_name + " VECTOR"
    assert values_of(vector) == values_of(copied)
    assert same(cv, vector, copied)
    cv._global_vars({"x": 0, "v": 0})  # the engine variables set above
    del vector
    assert sys.getrefcount(array) == unheld, "the engine lets go of the array with the vector"


def test_nulls_in_borrowed_memory_are_the_nulls_a_copy_gives(runtime):
    cv = runtime
    cases = [
        ("int64", [1, I64_MIN, 3]),
        ("int32", [1, np.iinfo(np.int32).min, 3]),
        ("int16", [1, np.iinfo(np.int16).min, 3]),
        ("int8", [1, -128, 3]),
        ("datetime64[ns]", [1, I64_MIN, 3]),  # NaT
        ("datetime64[ms]", [1, I64_MIN, 3]),
    ]
    for dtype, values in cases:
        array = frozen(values, dtype)
        vector, borrowed = holds(array, lambda: cv.convert_vector(array, 0))
        assert borrowed, dtype
        assert values_of(cv._global_exec("isNull(x)", {"x": vector})) == [False, True, False], dtype
        # Aggregates skip the null, as over a copy.
        assert cv._global_exec("count(x)", {"x": vector}).to_python() == 2, dtype
        copied = cv.convert_vector(np.array(array), 0)
        assert str(cv._global_exec("min(x)", {"x": vector})) == str(cv._global_exec("min(x)", {"x": copied})), dtype


@pytest.mark.parametrize("dtype, least, text", [
    ("float64", F64_NULL,
     "The value -1.7976931348623157e+308 (at index 1) is outside the range of DOUBLE; no engine number type holds it exactly."),
    ("float32", np.finfo(np.float32).min,
     "The value -3.4028235e+38 (at index 1) is outside the range of FLOAT; DOUBLE holds it."),
])
def test_a_float_on_the_null_marker_in_borrowable_memory_is_refused_as_in_a_copy(runtime, dtype, least, text):
    # NaN marks what is missing in a float array: the least value is a value, never borrowed as a null.
    cv = runtime
    array = frozen([1.0, least, 3.0], dtype)
    for source in (array, np.array(array)):
        with pytest.raises(cv.DataError) as refused:
            cv.convert_vector(source, 0)
        assert str(refused.value) == text


def _readonly_owner():
    a = np.arange(4, dtype=np.int64)
    a.flags.writeable = False  # can be made writeable again
    return a


def _readonly_view():
    base = np.arange(4, dtype=np.int64)
    view = base[:]
    view.flags.writeable = False  # the base stays writeable
    return view


def _bytearray_backed():
    return np.frombuffer(bytearray(np.arange(4, dtype=np.int64).tobytes()), dtype=np.int64)


def _readonly_memoryview_of_bytearray():
    return np.frombuffer(memoryview(bytearray(np.arange(4, dtype=np.int64).tobytes())).toreadonly(), dtype=np.int64)


COPIED = [
    ("writeable array", lambda: np.arange(4, dtype=np.int64), None),
    ("read-only array that owns its memory", _readonly_owner, None),
    ("read-only view of a writeable array", _readonly_view, None),
    ("memory of a bytearray", _bytearray_backed, None),
    ("read-only memoryview of a bytearray", _readonly_memoryview_of_bytearray, None),
    ("float64 with NaN", lambda: frozen([1.0, np.nan, 2.0], "float64"), None),
    ("float64 with inf", lambda: frozen([1.0, np.inf, 2.0], "float64"), None),
    ("float32 with -inf", lambda: frozen([1.0, -np.inf, 2.0], "float32"), None),
    ("bool bytes other than 0 and 1", lambda: np.frombuffer(b"\x00\x02\x01", dtype=np.bool_), None),
    ("strided view", lambda: frozen(range(8), "int64")[::2], None),
    ("big-endian int64", lambda: frozen([1, 2, 3], ">i8"), "LONG"),
    ("another requested type", lambda: frozen([1, 2, 3], "int64"), "INT"),
    ("int64 as TIMESTAMP", lambda: frozen([1, 2, 3], "int64"), "TIMESTAMP"),
    ("datetime64[us]", lambda: frozen([1, 2, 3], "datetime64[us]"), None),
    ("datetime64[s]", lambda: frozen([1, 2, 3], "datetime64[s]"), None),
    ("uint32 as LONG", lambda: frozen([1, 2, 3], "uint32"), "LONG"),
    ("empty", lambda: frozen([], "int64"), None),
]


@pytest.mark.parametrize("name, make, requested", COPIED, ids=[c[0] for c in COPIED])
def test_anything_else_is_copied(runtime, name, make, requested):
    cv = runtime
    array = make()
    vector, borrowed = holds(array, lambda: cv.convert_vector(array, 0, requested))
    assert not borrowed
    expected = cv.convert_vector(np.array(array), 0, requested)
    assert same(cv, vector, expected)


def test_nan_and_inf_still_become_nulls_when_the_memory_is_immutable(runtime):
    cv = runtime
    array = frozen([1.0, np.nan, np.inf, -np.inf, 2.0], "float64")
    vector = cv.convert_vector(array, 0)
    assert values_of(cv._global_exec("isNull(x)", {"x": vector})) == [False, True, True, True, False]
    assert np.isnan(array[1]) and np.isinf(array[2])


def test_later_writes_to_a_copied_array_do_not_reach_the_engine(runtime):
    cv = runtime
    array = np.arange(5, dtype=np.int64)
    frame = pd.DataFrame({"a": np.arange(3, dtype=np.float64), "b": np.arange(3, dtype=np.int64)})
    vector = cv.convert_vector(array, 0)
    table = cv.convert_table(frame, {})
    array[0] = 100
    frame.iloc[0, 0] = np.nan
    frame.iloc[1, 1] = 50
    assert values_of(vector) == [0, 1, 2, 3, 4]
    assert values_of(cv._global_exec("t.a", {"t": table})) == [0.0, 1.0, 2.0]
    assert values_of(cv._global_exec("t.b", {"t": table})) == [0, 1, 2]


ENGINE_WRITES = [
    ("element assignment", "x[0] = 100", [100, 1, 2, 3, 4]),
    ("range assignment", "x[1:3] = 55", [0, 55, 55, 3, 4]),
    ("append!", "append!(x, 7)", [0, 1, 2, 3, 4, 7]),
]


@pytest.mark.parametrize("name, script, expected", ENGINE_WRITES, ids=[c[0] for c in ENGINE_WRITES])
def test_engine_writes_copy_first_and_never_touch_the_users_memory(runtime, name, script, expected):
    cv = runtime
    array = frozen(range(5), "int64")
    unheld = sys.getrefcount(array)
    vector, borrowed = holds(array, lambda: cv.convert_vector(array, 0))
    assert borrowed
    cv._global_vars({"zeroCopyTarget": vector})
    cv._global_exec(script.replace("x", "zeroCopyTarget"))
    assert values_of(cv._global_exec("zeroCopyTarget")) == expected
    assert values_of(vector) == expected
    assert array.tolist() == [0, 1, 2, 3, 4]
    assert sys.getrefcount(array) == unheld, "the borrow is dropped once the engine has its own copy"
    cv._global_exec("zeroCopyTarget = 0")


def test_append_through_the_wrapper_copies_first(runtime):
    cv = runtime
    array = frozen([1.5, 2.5], "float64")
    vector = cv.convert_vector(array, 0)
    assert len(cv._append_(vector, 3.5)) == 3
    assert values_of(vector) == [1.5, 2.5, 3.5]
    assert array.tolist() == [1.5, 2.5]


def test_table_update_in_the_engine_leaves_the_frame_alone(runtime):
    cv = runtime
    column = frozen([1.0, 2.0, 3.0], "float64")
    stamps = frozen([1, 2, 3], "datetime64[ns]")
    frame = pd.DataFrame({"c": column, "t": stamps}, copy=False)
    table, borrowed = holds(column, lambda: cv.convert_table(frame, {}))
    assert borrowed
    cv._global_vars({"zeroCopyTable": table})
    cv._global_exec("update zeroCopyTable set c = c * 2")
    assert values_of(cv._global_exec("zeroCopyTable.c")) == [2.0, 4.0, 6.0]
    assert column.tolist() == [1.0, 2.0, 3.0]
    assert frame["c"].tolist() == [1.0, 2.0, 3.0]
    assert stamps.view("int64").tolist() == [1, 2, 3]
    cv._global_exec("zeroCopyTable = 0")


def test_series_of_immutable_memory_are_borrowed(runtime):
    cv = runtime
    for dtype in ("int64", "float64", "datetime64[ns]", "datetime64[ms]"):
        array = frozen([1, 2, 3], dtype)
        series = pd.Series(array, copy=False)
        vector = cv.convert_vector(series, 0)
        copied = cv.convert_vector(pd.Series(np.array(array)), 0)
        assert same(cv, vector, copied), dtype


def test_borrowed_vectors_held_at_exit_end_the_process_cleanly(tmp_path):
    script = textwrap.dedent(
        """
        import threading
        import numpy as np
        import _corvanecpp as cv
        cv.pyobjs_init()
        cv.cv_init([])
        array = np.frombuffer(np.arange(1000, dtype=np.int64).tobytes(), dtype=np.int64)
        cv._global_vars({"kept": cv.convert_vector(array, 0)})
        held = [cv.convert_vector(array, 0) for _ in range(3)]
        # Dropped on another thread: the release takes the interpreter lock there.
        worker = threading.Thread(target=held.clear)
        worker.start()
        worker.join()
        print("ok")
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"
