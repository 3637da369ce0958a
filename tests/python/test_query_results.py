"""A query's result is a value of its own, for a table handed in from Python too."""
import ctypes

import numpy as np
import pandas as pd
import pytest


def given_table(cv, kind):
    columns = {"a": [1, 2, 3], "b": [10, 20, 30]}
    if kind == "convert_table":
        return cv.convert_table(columns, {"a": "INT", "b": "INT"})
    # Columns from NumPy arrays, which the engine may read in place.
    return cv.convert_table(pd.DataFrame({k: np.array(v, dtype=np.int64) for k, v in columns.items()}), {})


@pytest.mark.parametrize("kind", ["convert_table", "numpy"])
@pytest.mark.parametrize("script, expected", [
    ("u = select * from g; append!(u, u); size(g)", 3),
    ("u = select a from g; update u set a = 0; exec sum(a) from g", 6),
    ("v = exec b from g; update g set b = 5; sum(v)", 60),
    ("x = g.a; append!(x, 4); size(g)", 3),
    ("update g set a = b, b = a; exec sum(b) from g", 6),
])
def test_a_result_leaves_its_source_alone(runtime, kind, script, expected):
    cv = runtime
    table = given_table(cv, kind)
    assert cv._global_exec(script, {"g": table}) == expected
    assert len(table) == 3


# Results share their source's storage until one side is written: each write below, to the source
# or to a held result, must reach that side only.
HELD = {
    "select *": "r = select * from g",
    "select columns": "r = select a, s from g",
    "exec": "r = exec a from g",
    "t.a": "r = g.a",
    "t[`a]": "r = g[`a]",
    "exec text": "r = exec s from g",
}

SOURCE_WRITES = [
    "update g set a = a + 100, s = `z",
    "insert into g values (9, `w, 9.5)",
    "delete from g where a = 2",
    "append!(g, g)",
    'sortBy!(g, "b")',
    "g.a[0] = 100; g[`s][0] = `z",
    "g.a[1:3] = 55",
]


def frozen_table(cv):
    """Columns over memory nothing can change, which the engine borrows."""
    a = np.frombuffer(np.array([3, 2, 1], dtype=np.int64).tobytes(), dtype=np.int64)
    b = np.frombuffer(np.array([1.5, 0.5, 2.5]).tobytes(), dtype=np.float64)
    return cv.convert_table(pd.DataFrame({"a": a, "s": ["x", "y", "z"], "b": b}, copy=False), {"s": "STRING"})


def value_of(cv, name):
    value = cv._global_exec(name)
    return value.to_pandas().to_dict("list") if isinstance(value, cv.Table) else value.to_list()


@pytest.mark.parametrize("made", ["convert_table", "frozen"])
@pytest.mark.parametrize("held", list(HELD))
@pytest.mark.parametrize("write", SOURCE_WRITES)
def test_writes_to_the_source_leave_held_results_alone(runtime, made, held, write):
    cv = runtime
    g = (cv.convert_table({"a": [3, 2, 1], "s": ["x", "y", "z"], "b": [1.5, 0.5, 2.5]}, {"s": "STRING"})
         if made == "convert_table" else frozen_table(cv))
    cv._global_vars({"g": g})
    cv._global_exec(HELD[held])
    before = value_of(cv, "r")
    cv._global_exec(write)
    assert value_of(cv, "r") == before
    cv._global_exec("r = 0; g = 0")


RESULT_WRITES = {
    "select *": ["update r set a = 0, s = `q", "insert into r values (7, `n, 1.0)", "delete from r",
                 "append!(r, r)", 'sortBy!(r, "b")', "r.a[0] = 9", "r[`s][2] = `q"],
    "exec": ["r[0] = 9", "append!(r, 4)", "r[0:2] = 7"],
    "exec text": ["r[0] = `q", "append!(r, `q)"],
}


@pytest.mark.parametrize("made", ["convert_table", "frozen"])
@pytest.mark.parametrize("held, write", [(h, w) for h, ws in RESULT_WRITES.items() for w in ws])
def test_writes_to_a_held_result_leave_the_source_alone(runtime, made, held, write):
    cv = runtime
    g = (cv.convert_table({"a": [3, 2, 1], "s": ["x", "y", "z"], "b": [1.5, 0.5, 2.5]}, {"s": "STRING"})
         if made == "convert_table" else frozen_table(cv))
    cv._global_vars({"g": g})
    before = g.to_pandas().to_dict("list")
    cv._global_exec(HELD[held])
    cv._global_exec(write)
    assert g.to_pandas().to_dict("list") == before
    cv._global_exec("r = 0; g = 0")


def test_python_writes_reach_one_side_only(runtime):
    cv = runtime
    g = cv.convert_table({"a": [1, 2, 3], "s": ["x", "y", "z"]}, {"s": "STRING"})
    cv._global_vars({"g": g})
    held = cv._global_exec("r = select * from g; v = exec s from g; v")
    column = g["a"]          # a column handed out is a value of its own, as t.a is in a script
    column[0] = 100
    cv._global_exec('g.s[1] = "w"')
    assert column.to_list() == [100, 2, 3]
    assert cv._global_exec("r").to_pandas().to_dict("list") == {"a": [1, 2, 3], "s": ["x", "y", "z"]}
    held[2] = "q"            # the held exec result, from Python
    assert g.to_pandas().to_dict("list") == {"a": [1, 2, 3], "s": ["x", "w", "z"]}
    assert cv._global_exec("v").to_list() == ["x", "y", "q"]
    cv._global_exec("r = 0; v = 0; g = 0")


def test_a_numpy_view_from_fast_convert_writes_no_held_result(runtime):
    cv = runtime
    g = cv.convert_table({"a": np.arange(4, dtype=np.int64)}, {})
    cv._global_vars({"g": g})
    cv._global_exec("r = select * from g; v = exec a from g")
    frame = cv.fast_convert(g)
    view = ctypes.c_int64 * 4
    memory = view.from_address(frame["a"].to_numpy().__array_interface__["data"][0])
    memory[0] = 99           # a write to the engine memory the array views, whatever pandas allows
    assert frame["a"].tolist() == [99, 1, 2, 3]
    assert cv._global_exec("exec a from r").to_list() == [0, 1, 2, 3]
    assert cv._global_exec("v").to_list() == [0, 1, 2, 3]
    assert g["a"].to_list() == [0, 1, 2, 3]  # the table holds a copy of its own
    cv._global_exec("s = select * from g")
    memory[1] = 98
    assert cv._global_exec("exec a from s").to_list() == [0, 1, 2, 3]
    cv._global_exec("r = 0; v = 0; s = 0; g = 0")


# Every column type a result takes, at a size whose copy crosses the engine's large-block
# allocation for the wider types: the first write to either side copies the whole column, exactly,
# with its type (decimal scale included), and the other side keeps every value it had.
N = (1 << 19) + 3
TEXTS = np.array([f"k{i % 97}" for i in range(N)], dtype=object)
TYPED_COLUMNS = [
    ("BOOL", np.arange(N) % 3 == 0),
    ("CHAR", (np.arange(N) % 120).astype(np.int8)),
    ("SHORT", (np.arange(N) % 30000).astype(np.int16)),
    ("INT", np.arange(N, dtype=np.int32)),
    ("LONG", np.arange(N, dtype=np.int64) * 3),
    ("FLOAT", np.arange(N, dtype=np.float32) / 4),
    ("DOUBLE", np.arange(N) / 8),
    ("DATE", np.arange(N).astype("datetime64[D]")),
    ("MONTH", (np.arange(N) % 9000).astype("datetime64[M]")),
    ("TIME", (np.arange(N) % 86_400_000).astype("datetime64[ms]")),
    ("MINUTE", (np.arange(N) % 1440).astype("datetime64[m]")),
    ("SECOND", (np.arange(N) % 86400).astype("datetime64[s]")),
    ("DATETIME", np.arange(N).astype("datetime64[s]")),
    ("DATEHOUR", np.arange(N).astype("datetime64[h]")),
    ("TIMESTAMP", np.arange(N).astype("datetime64[ms]")),
    ("NANOTIME", np.arange(N).astype("datetime64[ns]")),
    ("NANOTIMESTAMP", (np.arange(N) * 1_000_003).astype("datetime64[ns]")),
    ("DECIMAL32(2)", np.arange(N) % 10000 / 4),
    ("DECIMAL64(3)", np.arange(N) / 8),
    ("DECIMAL128(4)", np.arange(N) / 16),
    ("UUID", np.array([f"5d212a78-cc48-e3b1-4235-{i:012x}" for i in range(N)], dtype=object)),
    ("IPADDR", np.array([f"10.{i >> 16 & 255}.{i >> 8 & 255}.{i & 255}" for i in range(N)], dtype=object)),
    ("INT128", np.array([f"{i + 1:032x}" for i in range(N)], dtype=object)),  # zero is the null marker
    ("SYMBOL", TEXTS),
    ("STRING", TEXTS),
]


@pytest.mark.parametrize("writer", ["result", "source"])
@pytest.mark.parametrize("type_name, values", TYPED_COLUMNS, ids=[t for t, _ in TYPED_COLUMNS])
def test_a_first_write_copies_the_whole_column_exactly(runtime, type_name, values, writer):
    cv = runtime
    cv._global_vars({"g": cv.convert_table({"c": values}, {"c": type_name})})
    original = cv._global_exec("g").to_pandas()["c"].to_numpy()
    typed = str(cv._global_exec("typestr(g.c)"))
    written, kept = ("u", "g") if writer == "result" else ("g", "u")
    # The last element written over the first: a value of the column's own type for every type.
    cv._global_exec(f"u = select * from g; {written}.c[0] = {written}.c[{N - 1}]")
    expected = original.copy()
    expected[0] = original[-1]
    for name, want in ((written, expected), (kept, original)):
        assert str(cv._global_exec(f"typestr({name}.c)")) == typed
        got = cv._global_exec(name).to_pandas()["c"].to_numpy()
        assert len(got) == N and np.array_equal(got, want), name
    cv._global_exec("u = 0; g = 0")

