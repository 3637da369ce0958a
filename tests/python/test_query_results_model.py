"""Random scripts over small tables, checked against a model after every statement.

Query results, exec columns, `t.a` and ``t[`a]`` are values of their own, yet they share their
source's storage until one side is written. The model keeps every table and held value as plain
Python lists (a variable assigned from another is the same model object, as in the engine) and the
engine must agree with it on every name after every statement: a write that reaches a value it
should not, or misses one it should, shows at once. Statements mix reads that share storage with
every kind of write: update, insert, delete, append!, element writes in the script and from Python,
sortBy! and functions that write into their argument.

The number of scripts is bounded for CI; CORVANE_QUERY_MODEL_SCRIPTS asks for more.
"""
import os
import random

import numpy as np
import pandas as pd
import pytest

SCRIPTS = int(os.environ.get("CORVANE_QUERY_MODEL_SCRIPTS", "60"))
STEPS = 25
COLUMNS = {"a": "LONG", "b": "DOUBLE", "s": "STRING", "y": "SYMBOL"}
TABLES = ["t1", "t2", "r1", "r2", "r3"]
VECTORS = ["v1", "v2", "v3"]
# A held value per column type, with an element of that type.
ELEMENTS = {
    "LONG": lambda rng: rng.randint(-9, 99),
    "DOUBLE": lambda rng: rng.randint(-20, 200) / 2,
    "STRING": lambda rng: rng.choice(["p", "q", "long text past the inline length", "z"]),
    "SYMBOL": lambda rng: rng.choice(["A", "B", "C"]),
}


def script_literal(value, type_name):
    if type_name in ("STRING", "SYMBOL"):
        return '"' + value + '"'
    if type_name == "DOUBLE":
        return repr(float(value))
    return str(value)


class Table:
    def __init__(self, columns):
        self.columns = columns  # name -> list, in column order

    def rows(self):
        return len(next(iter(self.columns.values()))) if self.columns else 0

    def copy(self, names=None, rows=None):
        names = list(self.columns) if names is None else names
        picked = range(self.rows()) if rows is None else rows
        return Table({n: [self.columns[n][i] for i in picked] for n in names})

    def keep_rows(self, rows):
        for n in self.columns:
            self.columns[n][:] = [self.columns[n][i] for i in rows]


class Vector:
    def __init__(self, type_name, values):
        self.type_name, self.values = type_name, values


class Model:
    """The expected state: every name the script holds, and the statements run so far."""

    def __init__(self, rng):
        self.rng = rng
        self.names = {}
        self.history = []

    def tables(self, full=False):
        return [n for n, v in self.names.items()
                if isinstance(v, Table) and (not full or list(v.columns) == list(COLUMNS))]

    def vectors(self):
        return [n for n, v in self.names.items() if isinstance(v, Vector)]


def given_tables(cv, rng):
    """t1 from lists; t2 from a frame over memory nothing can change, which the engine borrows."""
    def data(n):
        return {"a": [rng.randint(0, 9) for _ in range(n)], "b": [rng.randint(0, 20) / 2 for _ in range(n)],
                "s": [rng.choice(["p", "q", "r"]) for _ in range(n)], "y": [rng.choice(["A", "B"]) for _ in range(n)]}
    first, second = data(rng.randint(0, 5)), data(rng.randint(1, 5))
    t1 = cv.convert_table(first, COLUMNS)
    frozen = {k: np.frombuffer(np.asarray(second[k], dtype=d).tobytes(), dtype=d)
              for k, d in (("a", np.int64), ("b", np.float64))}
    frame = pd.DataFrame({"a": frozen["a"], "b": frozen["b"], "s": second["s"], "y": second["y"]}, copy=False)
    t2 = cv.convert_table(frame, {"s": "STRING", "y": "SYMBOL"})
    return (t1, Table({k: list(v) for k, v in first.items()})), (t2, Table({k: list(v) for k, v in second.items()}))


# ---- statements: each gives the script text and changes the model, or None when it does not apply ----

def read_table(m):
    rng = m.rng
    source = rng.choice(m.tables())
    target = rng.choice([n for n in TABLES if n not in ("t1", "t2")])
    src = m.names[source]
    names = list(src.columns)
    kind = rng.randint(0, 3)
    if kind == 0:
        text, value = f"{target} = select * from {source}", src.copy()
    elif kind == 1:
        picked = [n for n in names if rng.random() < 0.6] or names[:1]
        text, value = f"{target} = select {', '.join(picked)} from {source}", src.copy(picked)
    elif kind == 2 and "a" in names:
        k = rng.randint(0, 9)
        rows = [i for i, x in enumerate(src.columns["a"]) if x > k]
        text, value = f"{target} = select * from {source} where a > {k}", src.copy(rows=rows)
    else:
        text, value = f"{target} = {source}", src  # binds the same table
    m.names[target] = value
    return text


def read_vector(m):
    rng = m.rng
    source = rng.choice(m.tables())
    src = m.names[source]
    column = rng.choice(list(src.columns))
    target = rng.choice(VECTORS)
    form = rng.randint(0, 3)
    text = [f"{target} = exec {column} from {source}", f"{target} = {source}.{column}",
            f"{target} = {source}[`{column}]", None][form]
    if text is None:
        held = m.vectors()
        if not held:
            return None
        other = rng.choice(held)
        m.names[target] = m.names[other]
        return f"{target} = {other}"
    m.names[target] = Vector(COLUMNS[column], list(src.columns[column]))
    return text


def update(m):
    rng = m.rng
    name = rng.choice(m.tables())
    t = m.names[name]
    column = rng.choice(list(t.columns))
    k = rng.randint(0, 9)
    where = "a" in t.columns and rng.random() < 0.5
    rows = [i for i in range(t.rows()) if not where or t.columns["a"][i] < k]
    type_name = COLUMNS[column]
    if type_name in ("LONG", "DOUBLE") and rng.random() < 0.6:
        text = f"update {name} set {column} = {column} + {k}"
        for i in rows:
            t.columns[column][i] += k
    else:
        value = ELEMENTS[type_name](rng)
        text = f"update {name} set {column} = {script_literal(value, type_name)}"
        for i in rows:
            t.columns[column][i] = value
    return text + (f" where a < {k}" if where else "")


def insert(m):
    full = m.tables(full=True)
    if not full:
        return None
    name = m.rng.choice(full)
    row = {c: ELEMENTS[t](m.rng) for c, t in COLUMNS.items()}
    for c in COLUMNS:
        m.names[name].columns[c].append(row[c])
    values = ", ".join(script_literal(row[c], COLUMNS[c]) for c in COLUMNS)
    return f"insert into {name} values ({values})"


def delete(m):
    name = m.rng.choice([n for n in m.tables() if "a" in m.names[n].columns] or [None])
    if name is None:
        return None
    k = m.rng.randint(0, 9)
    t = m.names[name]
    t.keep_rows([i for i, x in enumerate(t.columns["a"]) if x != k])
    return f"delete from {name} where a = {k}"


def append_rows(m):
    rng = m.rng
    target = rng.choice(m.tables())
    same = [n for n in m.tables() if list(m.names[n].columns) == list(m.names[target].columns)]
    source = rng.choice(same)
    t, s = m.names[target], m.names[source]
    added = {c: list(s.columns[c]) for c in s.columns}  # read before writing: append!(u, u) doubles u
    for c in t.columns:
        t.columns[c].extend(added[c])
    return f"append!({target}, {source})"


def append_element(m):
    held = m.vectors()
    if not held:
        return None
    name = m.rng.choice(held)
    v = m.names[name]
    value = ELEMENTS[v.type_name](m.rng)
    v.values.append(value)
    return f"append!({name}, {script_literal(value, v.type_name)})"


def write_element(m):
    rng = m.rng
    if rng.random() < 0.5:
        held = [n for n in m.vectors() if m.names[n].values]
        if not held:
            return None
        name = rng.choice(held)
        v = m.names[name]
        i, value = rng.randrange(len(v.values)), ELEMENTS[v.type_name](rng)
        v.values[i] = value
        return f"{name}[{i}] = {script_literal(value, v.type_name)}"
    tables = [n for n in m.tables() if m.names[n].rows()]
    if not tables:
        return None
    name = rng.choice(tables)
    t = m.names[name]
    column = rng.choice(list(t.columns))
    i, value = rng.randrange(t.rows()), ELEMENTS[COLUMNS[column]](rng)
    t.columns[column][i] = value
    # Both forms write the table's own element.
    owner = f"{name}.{column}" if rng.random() < 0.5 else f"{name}[`{column}]"
    return f"{owner}[{i}] = {script_literal(value, COLUMNS[column])}"


def call_function(m):
    """A function that writes into its argument: a column read from a table is a value of its own,
    while a variable is passed as itself."""
    rng = m.rng
    k = rng.randint(100, 200)
    if rng.random() < 0.5 or not m.vectors():
        name = rng.choice(m.tables())
        t = m.names[name]
        column = rng.choice([c for c in t.columns if COLUMNS[c] == "LONG"] or [None])
        if column is None:
            return None
        return f"def grow(x) {{ append!(x, {k}); return size(x) }}; grow({name}.{column})"
    name = rng.choice(m.vectors())
    v = m.names[name]
    if v.type_name != "LONG":
        return None
    v.values.append(k)
    return f"def grow(x) {{ append!(x, {k}); return size(x) }}; grow({name})"


def sort_rows(m):
    full = [n for n in m.tables() if "a" in m.names[n].columns]
    if not full:
        return None
    name = m.rng.choice(full)
    t = m.names[name]
    order = sorted(range(t.rows()), key=lambda i: t.columns["a"][i])
    t.keep_rows(order)
    return f'sortBy!({name}, "a")'


STATEMENTS = [read_table, read_table, read_vector, read_vector, update, insert, delete, append_rows,
              append_element, write_element, call_function, sort_rows]


def python_write(cv, m):
    """An element written from Python through a held vector's wrapper, or through a column taken from a table."""
    rng = m.rng
    if rng.random() < 0.5 and m.vectors():
        name = rng.choice(m.vectors())
        v = m.names[name]
        if not v.values:
            return None
        i, value = rng.randrange(len(v.values)), ELEMENTS[v.type_name](rng)
        cv._global_exec(name)[i] = value
        v.values[i] = value
        return f"# python: {name}[{i}] = {value!r}"
    name = rng.choice(["t1", "t2"])
    t = m.names[name]
    if t.rows() == 0 or list(t.columns) != list(COLUMNS):
        return None
    column = rng.choice(["a", "b"])
    i, value = rng.randrange(t.rows()), ELEMENTS[COLUMNS[column]](rng)
    # A column taken from Python is a value of its own: the write reaches it, not the table.
    held = cv._global_exec(name)[column]
    held[i] = value
    want = list(t.columns[column])
    want[i] = value
    assert held.to_list() == want, f"{name}[{column!r}] written at {i} is {held.to_list()}, not {want}"
    return f"# python: {name}[{column!r}][{i}] = {value!r} (a column of its own)"


def engine_value(cv, name):
    value = cv._global_exec(name)
    if isinstance(value, cv.Table):
        frame = value.to_pandas()
        return {c: frame[c].tolist() for c in frame.columns}
    return value.to_list()


def expected_value(value):
    if isinstance(value, Table):
        return {c: list(v) for c, v in value.columns.items()}
    return list(value.values)


def check_all(cv, m):
    for name, value in m.names.items():
        got, want = engine_value(cv, name), expected_value(value)
        if got != want:
            raise AssertionError(f"{name} is {got}, the model has {want}; statements:\n" + "\n".join(m.history))


@pytest.mark.parametrize("seed", range(SCRIPTS))
def test_every_value_matches_the_model_after_every_statement(runtime, seed):
    cv = runtime
    rng = random.Random(seed)
    m = Model(rng)
    (t1, model1), (t2, model2) = given_tables(cv, rng)
    cv._global_vars({"t1": t1, "t2": t2})
    m.names.update({"t1": model1, "t2": model2})
    try:
        check_all(cv, m)
        for _ in range(STEPS):
            if rng.random() < 0.1:
                text = python_write(cv, m)
            else:
                text = rng.choice(STATEMENTS)(m)
                if text is not None:
                    m.history.append(text)
                    cv._global_exec(text)
                    text = None
            if text is not None:
                m.history.append(text)
            check_all(cv, m)
    finally:
        cv._global_exec("; ".join(f"{n} = 0" for n in m.names))
