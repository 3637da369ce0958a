"""Statements by key: a where that fixes the primary or a secondary key finds its rows through the
key's index; what they find, change and show to other connections is what a scan would."""
import itertools
import re
import time

import numpy as np
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


OPTIONS = {"readOnly": False, "enableWAL": False, "syncOnTxnCommit": False,
           "enableCheckpoint": False, "checkpointThreshold": 100, "checkpointInterval": 31536000}


@pytest.fixture
def db_path(tmp_path):
    return str(tmp_path / "keys")


@pytest.fixture
def conn(db_path):
    """t(id INT primary, g SYMBOL secondary, v DOUBLE) with ids 0..9, g = a/b by parity, v = id."""
    c = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    c.create_table("t", types={"id": "INT", "g": "SYMBOL", "v": "DOUBLE"}, primary="id", secondary=[(True, "g")])
    c.sql("t = objByName(`t); insert into t values (ids, gs, vs)",
          vars={"ids": list(range(10)), "gs": ["ab"[i % 2] for i in range(10)], "vs": [float(i) for i in range(10)]})
    return c


def rows(connection, where="", table="t"):
    frame = connection.sql(f"select id, g, v from objByName(`{table}) {where}").to_pandas()
    return sorted(zip(frame["id"].tolist(), frame["g"].tolist(), frame["v"].tolist()))


def all_rows():
    return [(i, "ab"[i % 2], float(i)) for i in range(10)]


@pytest.mark.parametrize("where, expected", [
    ("where id = 3", [3]),
    ("where 3 = id", [3]),
    ("where id = 42", []),
    ("where id in [1, 4, 4, 42]", [1, 4]),
    ("where id in [1, NULL, 2]", [1, 2]),
    ("where id = 3 and v > 5.0", []),
    ("where v > 5.0 and id in [3, 7]", [7]),
    ("where id = 3 and id = 4", []),
    ("where id = 3.0", [3]),                  # not the key's type: scanned, found alike
    ("where id = k", [5]),                    # a variable of the session
    ("where g = `a and id in [2, 3]", [2]),   # both keys fixed: the primary one is used
    ("where g = `b", [1, 3, 5, 7, 9]),        # the secondary key
    ("where g in `a`c and v < 3.0", [0, 2]),
    ("where id = 1 + 2", [3]),                # expressions that read no column: evaluated once
    ("where id = k - 2", [3]),
    ("where -k + 9 = id", [4]),
    ("where id in [k, k + 1, 40 + 2]", [5, 6]),
    ("where id = v + 0.0", list(range(10))),  # reads a column: scanned
    ("where g = `a and id = k * 2 - 4", [6]),
    ("where id = int(k) - 2", [3]),           # calls on values that read no column: evaluated once
    ("where id = add(k, 1)", [6]),
    ("where id in [int(k), long(k + 1)]", [5, 6]),
    ("where id = plusOne(k - 1)", [5]),       # a function of the session
    ("where g = `b and id = plusOne(plusOne(k))", [7]),
    ("where id = int(v)", list(range(10))),   # a call that reads a column: scanned
    ("where id = plusOne(v) - 1.0", list(range(10))),
])
def test_select_by_key_finds_what_a_scan_finds(conn, where, expected):
    conn.sql("k = 5; def plusOne(a) { return a + 1 }")
    assert [r[0] for r in rows(conn, where)] == expected


@pytest.mark.parametrize("keys", ["one", "two", "in row order", "reversed"])
@pytest.mark.parametrize("statement", ["select id from t where {}", "update t set v = -1.0 where {}",
                                       "delete from t where {}"])
def test_a_key_compared_to_a_vector_answers_as_the_scan_does(conn, keys, statement):
    # `id = vector` compares row by row (or fails on another length), as a scan does: never a list of keys.
    order = conn.sql("exec id from objByName(`t)").to_list()
    ks = {"one": [3], "two": [7, 1], "in row order": order, "reversed": order[::-1]}[keys]
    if len(ks) != len(order):
        with pytest.raises(RuntimeError, match=f"The operands of equal have different lengths: 10 and {len(ks)}"):
            conn.sql("t = objByName(`t); " + statement.format("id = ks"), vars={"ks": ks})
        return
    hit = {i for i, k in zip(order, ks) if i == k}
    result = conn.sql("t = objByName(`t); " + statement.format("id = ks"), vars={"ks": ks})
    if statement.startswith("select"):
        assert sorted(result.to_pandas()["id"]) == sorted(hit)
    elif statement.startswith("update"):
        assert rows(conn) == [(i, g, -1.0 if i in hit else v) for i, g, v in all_rows()]
    else:
        assert rows(conn) == [r for r in all_rows() if r[0] not in hit]


@pytest.mark.parametrize("statement, changed", [
    ("update t set v = -1.0 where id = 3", {3: -1.0}),
    ("update t set v = -1.0 where id in [3, 4] and v > 3.5", {4: -1.0}),
    ("update t set v = v * 10 where g = `a and v >= 6.0", {6: 60.0, 8: 80.0}),
    ("update t set g = `z where id = 1", {}),
    ("delete from t where id = 0", {0: None}),
    ("delete from t where id in [1, 2, 99]", {1: None, 2: None}),
    ("delete from t where g = `b and v > 6.0", {7: None, 9: None}),
    ("k = 3; update t set v = -1.0 where id = k + 1", {4: -1.0}),
    ("k = 3; delete from t where id in [k - 1, k * 3]", {2: None, 9: None}),
])
def test_update_and_delete_by_key_change_what_a_scan_would(conn, statement, changed):
    conn.sql(statement)
    expected = []
    for i, g, v in all_rows():
        if i in changed and changed[i] is None:
            continue
        expected.append((i, "z" if statement.startswith("update t set g") and i == 1 else g, changed.get(i, v)))
    assert rows(conn) == sorted(expected)
    # The indexes follow: every row is found by its keys afterwards.
    for i, g, v in expected:
        assert rows(conn, f"where id = {i}") == [(i, g, v)]
    assert rows(conn, "where g = `z") == [r for r in expected if r[1] == "z"]


def test_a_secondary_key_follows_rows_moved_by_deletes_and_rollbacks(conn):
    conn.begin_transaction()
    conn.sql("delete from t where id in [0, 1]; update t set g = `c where id = 9; insert into t values (20, `c, 20.0)")
    assert [r[0] for r in rows(conn, "where g = `c")] == [9, 20]
    conn.rollback()
    assert rows(conn) == all_rows()
    assert [r[0] for r in rows(conn, "where g = `a")] == [0, 2, 4, 6, 8]
    assert rows(conn, "where g = `c") == []


@pytest.mark.parametrize("ending", ["rollback", "conflict"])
def test_a_row_taken_back_leaves_the_secondary_key_beside_another_open_transaction(db_path, conn, ending):
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    other.begin_transaction()
    other.sql("t = objByName(`t); update t set v = -5.0 where id = 5")     # held open throughout
    assert [r[0] for r in rows(conn, "where g = `a")] == [0, 2, 4, 6, 8]  # the index is built
    conn.begin_transaction()
    conn.sql("t = objByName(`t); insert into t values (11, `c, 11.0); update t set g = `d where g = `c")
    if ending == "rollback":
        conn.rollback()
    else:
        with pytest.raises(RuntimeError, match="Write conflict"):
            conn.sql("t = objByName(`t); update t set v = 0.0 where id = 5")
        with pytest.raises(RuntimeError, match="rolled back"):
            conn.commit()
    for key in ("c", "d", "a"):
        expected = [r for r in all_rows() if r[1] == key]
        assert rows(conn, f"where g = `{key}") == expected
        assert conn.sql(f"exec id from objByName(`t) where g = `{key}").to_list() == [r[0] for r in expected]
    conn.sql("t = objByName(`t); update t set v = 1.5 where g = `c; delete from t where g = `d")
    conn.sql("t = objByName(`t); update t set v = 100.0 + v where g = `a")
    assert [r[2] for r in rows(conn, "where g = `a")] == [100.0, 102.0, 104.0, 106.0, 108.0]
    other.rollback()


def test_readers_by_key_see_committed_rows_beside_an_open_transaction(db_path, conn):
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    conn.sql("update t set v = -1.0 where id = 1; delete from t where id = 2; insert into t values (30, `a, 30.0)")
    assert rows(other, "where id in [1, 2, 30]") == [(1, "b", 1.0), (2, "a", 2.0)]
    assert [r[0] for r in rows(other, "where g = `a and v < 5.0")] == [0, 2, 4]
    assert rows(conn, "where id in [1, 2, 30]") == [(1, "b", -1.0), (30, "a", 30.0)]
    with pytest.raises(RuntimeError, match="^Write conflict on table t: another open transaction changed the same rows"):
        other.sql("t = objByName(`t); update t set v = 5.0 where id = 2")   # a row that transaction deleted
    other.sql("t = objByName(`t); update t set v = 5.0 where id = 3")       # another row: fine
    conn.commit()
    assert rows(other, "where id in [1, 2, 3, 30]") == [(1, "b", -1.0), (3, "b", 5.0), (30, "a", 30.0)]


@pytest.mark.parametrize("types, primary, insert, where, expected", [
    ({"a": "INT", "b": "STRING", "v": "DOUBLE"}, ["a", "b"],
     "([1, 1, 2], [\"x\", \"y\", \"x\"], [1.0, 2.0, 3.0])", "where a = 1 and b = \"y\"", [2.0]),
    ({"a": "INT", "b": "STRING", "v": "DOUBLE"}, ["a", "b"],
     "([1, 1, 2], [\"x\", \"y\", \"x\"], [1.0, 2.0, 3.0])", "where a in [1, 2] and b = \"x\"", [1.0, 3.0]),
    ({"a": "INT", "b": "STRING", "v": "DOUBLE"}, ["a", "b"],
     "([1, 1, 2], [\"x\", \"y\", \"x\"], [1.0, 2.0, 3.0])", "where a = 1", [1.0, 2.0]),   # half a key: scanned
    ({"d": "DATE", "v": "DOUBLE"}, "d", "([2024.01.02, 2024.01.03], [1.0, 2.0])", "where d = 2024.01.03", [2.0]),
    ({"p": "DOUBLE", "v": "DOUBLE"}, "p", "([1.5, -0.0], [1.0, 2.0])", "where p in [0.0, 1.5]", [1.0, 2.0]),
    # times of another unit are their moments: a row at another time of the day is not among the days
    ({"ts": "TIMESTAMP", "v": "DOUBLE"}, "ts", "([2024.01.02T00:00:00.000, 2024.01.02T09:30:00.000], [1.0, 2.0])",
     "where ts in [2024.01.02]", [1.0]),
    ({"d": "DATE", "v": "DOUBLE"}, "d", "([2024.01.01, 2024.01.15], [1.0, 2.0])", "where d in [2024.01M]", [1.0]),
])
def test_keys_of_several_columns_and_types(conn, types, primary, insert, where, expected):
    conn.create_table("k", types=types, primary=primary, secondary=[])
    conn.sql(f"k = objByName(`k); insert into k values {insert}")
    assert sorted(conn.sql(f"exec v from objByName(`k) {where}").to_list()) == expected


# An update or a delete by a TIMESTAMP key given days changes the rows at those midnights only; a
# row at another time of the day is not among them (it failed the whole statement).
@pytest.mark.parametrize("statement, left", [
    ("delete from k where ts in [2024.01.02]", [2.0, 3.0]),
    ("update k set v = -1.0 where ts in [2024.01.02, 2024.01.03]", [-1.0, -1.0, 2.0]),
    ("delete from k where ts in [2024.01.02T00:00:00.000000001]", [1.0, 2.0, 3.0]),
])
def test_a_timestamp_key_given_days_changes_the_rows_at_their_midnights(conn, statement, left):
    conn.create_table("k", types={"ts": "TIMESTAMP", "v": "DOUBLE"}, primary="ts", secondary=[])
    conn.sql("k = objByName(`k); insert into k values ([2024.01.02T00:00:00.000, 2024.01.02T09:30:00.000, "
             "2024.01.03T00:00:00.000], [1.0, 2.0, 3.0])")
    conn.sql(f"k = objByName(`k); {statement}")
    assert sorted(conn.sql("exec v from objByName(`k)").to_list()) == left


# (column type, a value of it, its null): a select, update and delete given the script's [NULL] (a
# DOUBLE vector) or a null of another type change the null row, scanned or through a secondary
# index, on every column type (they changed none on a time or text column).
@pytest.mark.parametrize("secondary", [[], [(True, "c")]], ids=["scanned", "indexed"])
@pytest.mark.parametrize("ctype, value, null", [
    ("TIMESTAMP", "2024.01.02T09:30:00.000", "timestamp(NULL)"), ("DATE", "2024.01.02", "date(NULL)"),
    ("SECOND", "09:30:00", "second(NULL)"), ("SYMBOL", "`a", "symbol(string(NULL))"), ("STRING", '"a"', "string(NULL)"),
    ("INT", "1", "int(NULL)"), ("DOUBLE", "1.5", "double(NULL)"),
])
def test_a_list_holding_a_null_of_any_type_changes_the_null_rows(conn, secondary, ctype, value, null):
    conn.create_table("k", types={"id": "INT", "c": ctype, "v": "DOUBLE"}, primary="id", secondary=secondary)
    conn.sql(f"k = objByName(`k); insert into k values (1, {value}, 1.0); insert into k values (2, {null}, 2.0)")
    for nulls in ("[NULL]", "[int(NULL)]", "[string(NULL)]"):
        assert conn.sql(f"exec v from objByName(`k) where c in {nulls}").to_list() == [2.0], nulls
    conn.sql("k = objByName(`k); update k set v = -1.0 where c in [NULL]")
    assert sorted(conn.sql("exec v from objByName(`k)").to_list()) == [-1.0, 1.0]
    conn.sql("k = objByName(`k); delete from k where c in [string(NULL)]")
    assert conn.sql("exec v from objByName(`k)").to_list() == [1.0]


# A call in the value a key is given (a function with effects, or one that gives another value each
# time) runs once per statement, as it does when the statement scans: the rows the index finds are
# the rows of that one value.
@pytest.mark.parametrize("statement", ["select id from t where id = nextKey()", "update t set v = -1.0 where id = nextKey()",
                                       "delete from t where id = nextKey()", "select id from t where id in [nextKey(), 9]"])
def test_a_call_in_a_key_runs_once_per_statement(conn, statement):
    calls = []

    def next_key():
        calls.append(len(calls))
        return 3 + len(calls)

    conn.sql("t = objByName(`t)")
    result = conn.sql(statement, vars={"nextKey": cv.FunctionDef(next_key)})
    assert calls == [0]
    if statement.startswith("select"):
        assert sorted(result.to_pandas()["id"]) == ([4, 9] if "in" in statement else [4])
    elif statement.startswith("update"):
        assert [r for r in rows(conn) if r[2] == -1.0] == [(4, "a", -1.0)]
    else:
        assert [r[0] for r in rows(conn)] == [0, 1, 2, 3, 5, 6, 7, 8, 9]

@pytest.mark.parametrize("key", ["{k}", "{k} - 1 + 1", "x + {k}", "g = x + {k}", "long(x) + {k}", "add(x, {k})",
                                 "g = long(x + {k})"],
                         ids=["literal", "expression", "variable", "secondary", "cast", "call", "secondary call"])
def test_the_cost_of_a_statement_by_key_does_not_grow_with_the_table(tmp_path, key):
    where = key if key.startswith("g =") else "id = " + key

    def per_statement(rows):
        c = cv.OLTPConnectionImpl.connect(str(tmp_path / f"size{rows}"), dict(OPTIONS))
        c.create_table("t", types={"id": "LONG", "g": "LONG", "v": "DOUBLE"}, primary="id", secondary=[(False, "g")])
        c.sql("t = objByName(`t); insert into t values (ids, ids, vs)",
              vars={"ids": np.arange(rows, dtype=np.int64), "vs": np.zeros(rows)})
        c.sql("x = 0")
        c.begin_transaction()
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            for k in range(0, rows, rows // 200):
                w = where.format(k=k)
                c.sql(f"update t set v = 1.0 where {w}; select * from t where {w}")
            best = min(best, time.perf_counter() - start)
        c.rollback()
        return best

    small, large = per_statement(1000), per_statement(400_000)
    # A scan (or a copy of the table) would cost some hundred times more at this size.
    assert large < 8 * small, (small, large)


# A keyed table's rows have no fixed order, and its index and the journals of open transactions
# place rows where they are: sorting them in place is refused before anything moves, from every door.
@pytest.mark.parametrize("door", ["script", "script beside an open transaction", "module call"])
def test_a_keyed_table_is_not_sorted_in_place(db_path, conn, door):
    refusal = "sortBy!: the keyed table t can't be sorted in place: its rows have no fixed order."
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    if door == "script beside an open transaction":
        other.begin_transaction()
        other.sql("t = objByName(`t); update t set v = -2.0 where id = 2")
    with pytest.raises(Exception, match=re.escape(refusal) + "$"):
        if door == "module call":
            cv._global_call("sortBy!", conn.get_table("t"), "v", False)
        else:
            conn.sql("sortBy!(objByName(`t), `v, false)")
    if door == "script beside an open transaction":
        other.rollback()
    assert rows(conn) == all_rows()
    for i, g, v in all_rows():
        assert rows(conn, f"where id = {i}") == [(i, g, v)]
    conn.sql("t = objByName(`t); update t set v = -1.0 where id = 1; delete from t where id = 3")
    assert rows(conn) == [(i, g, -1.0 if i == 1 else v) for i, g, v in all_rows() if i != 3]


FRESH = itertools.count()


def by_index_and_by_scan(connection, where, vars=None):
    """The ids a `where` selects through a key's index, and through a scan (`or false` fixes no key)."""
    def ids(w):
        return sorted(connection.sql(f"exec id from objByName(`k) where {w}", vars=vars).to_list())
    return ids(where), ids(f"({where}) or false")


def changed_by(db_path, types, secondary, insert, statement, vars=None):
    """The rows left after `statement` on a fresh table `k` built by `insert`, in a database of its own."""
    c = cv.OLTPConnectionImpl.connect(f"{db_path}_{next(FRESH)}", dict(OPTIONS))
    c.create_table("k", types=types, primary="id", secondary=secondary)
    c.sql(f"k = objByName(`k); insert into k values {insert}")
    c.sql("k = objByName(`k); " + statement, vars=vars)
    return sorted(map(tuple, c.sql("select * from objByName(`k)").to_pandas().astype(str).values.tolist()))


# A decimal key is found by its value at the column's scale, whatever the scale (and width) of the
# decimal it is given: 1.500 and a Python Decimal("1.5") find the key 1.50; a value with digits the
# column can't hold finds what `=` finds.
DECIMAL_KEYS = [
    # (key column, key given, secondary)
    (["DECIMAL64", 2], "decimal64(`1.5, 3)", False),
    (["DECIMAL64", 2], "decimal32(`1.5, 1)", False),
    (["DECIMAL64", 2], "decimal128(`1.50000000000000000000, 20)", False),
    (["DECIMAL64", 2], "decimal64(`1.501, 3)", False),
    (["DECIMAL32", 4], "decimal64(`1.5, 1)", False),
    (["DECIMAL128", 4], "x", False),
    (["DECIMAL128", 4], "decimal128(`1.50000, 5)", False),
    (["DECIMAL64", 2], "x", True),
    (["DECIMAL64", 2], "decimal64(`1.5000, 4)", True),
]


@pytest.mark.parametrize("column, value, secondary", DECIMAL_KEYS)
@pytest.mark.parametrize("form", ["=", "in"])
def test_a_decimal_key_of_another_scale_is_found_as_a_scan_finds_it(db_path, column, value, secondary, form):
    from decimal import Decimal
    types = {"id": "INT", "d": column, "v": "DOUBLE"} if secondary else {"id": column, "v": "DOUBLE"}
    key = "d" if secondary else "id"
    insert = "([1, 2], [1.5, 2.25], [1.0, 2.0])" if secondary else "([1.5, 2.25], [1.0, 2.0])"
    vars = {"x": Decimal("1.5") if form == "=" else [Decimal("1.5")]}
    where = f"{key} = {value}" if form == "=" else f"{key} in [{value}]" if value != "x" else f"{key} in x"
    c = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    c.create_table("k", types=types, primary="id", secondary=[(False, "d")] if secondary else [])
    c.sql(f"k = objByName(`k); insert into k values {insert}")
    index, scan = by_index_and_by_scan(c, where, vars)
    assert index == scan
    assert len(index) == (0 if "1.501" in value else 1)
    for statement in (f"update k set v = -1.0 where {{}}", f"delete from k where {{}}"):
        by_key = changed_by(db_path, types, [(False, "d")] if secondary else [], insert, statement.format(where), vars)
        by_scan = changed_by(db_path, types, [(False, "d")] if secondary else [], insert,
                             statement.format(f"({where}) or false"), vars)
        assert by_key == by_scan


# A secondary key fixed by `in` a list holding a null picks the rows whose key is null, as a scan
# does; `= NULL` picks none on both paths.
@pytest.mark.parametrize("column, values, given", [
    ("s", '[NULL, "x"]', None), ("s", "x", [None, "x"]), ("s", '[""]', None),
    ("f", "[NULL, 1.0]", None), ("f", "x", [None, 1.0]), ("f", "[double(NULL)]", None),
    ("i", "[NULL, 1]", None), ("i", "x", [None, 1]), ("i", "[int(NULL)]", None), ("i", "[int(NULL), 2, 1]", None),
])
def test_a_secondary_key_in_a_list_holding_a_null_picks_the_null_rows(db_path, column, values, given):
    types = {"id": "INT", "s": "STRING", "f": "DOUBLE", "i": "INT"}
    secondary = [(False, "s"), (False, "f"), (False, "i")]
    insert = '([1, 2, 3], ["", "x", "y"], [NULL, 1.0, 2.0], [NULL, 1, 2])'
    vars = None if given is None else {"x": given}
    c = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    c.create_table("k", types=types, primary="id", secondary=secondary)
    c.sql(f"k = objByName(`k); insert into k values {insert}")
    where = f"{column} in {values}"
    index, scan = by_index_and_by_scan(c, where, vars)
    assert index == scan and 1 in index
    assert by_index_and_by_scan(c, f"{column} = NULL") == ([], [])
    for statement in ("update k set s = `z where {}", "delete from k where {}"):
        by_key = changed_by(db_path, types, secondary, insert, statement.format(where), vars)
        by_scan = changed_by(db_path, types, secondary, insert, statement.format(f"({where}) or false"), vars)
        assert by_key == by_scan


# A table of a database shared under another name keeps its own name: its database lists it by
# that name and every refusal gives it, from the writer and from a read-only connection alike.
@pytest.mark.parametrize("door", ["script", "module"])
def test_a_shared_database_table_keeps_its_own_name(db_path, conn, door):
    shared = [f"keeps_{door}_{next(FRESH)}", f"keeps_{door}_{next(FRESH)}"]
    for name in shared:
        if door == "module":
            conn.get_table("t").share(name)
        else:
            conn.sql(f"share(objByName(`t), `{name})")
        assert conn.list_table() == ["t"]
        assert conn.get_table("t").name == "t"
        with pytest.raises(Exception, match=re.escape("Duplicate primary key [1] in table t.")):
            conn.sql("t = objByName(`t); insert into t values (1, `a, 1.0)")
    reader = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=True))
    with pytest.raises(Exception, match=re.escape("Can't change the table t: the database [")):
        reader.sql("t = objByName(`t); insert into t values (10, `a, 10.0)")
    conn.sql("t = objByName(`t); update t set v = -1.0 where id = 1")
    for name in shared:
        assert sorted(cv._global_exec(f"exec v from objByName(`{name})").to_list())[0] == -1.0


# Shared read-only, the table would refuse its own database's writers: refused before the name is
# taken, and the table stays as it was.
@pytest.mark.parametrize("door", ["script", "module"])
def test_a_database_table_is_not_shared_read_only(conn, door):
    name = f"readonly_{door}_{next(FRESH)}"
    refusal = "share: the table t of a database can't be shared read-only: its database's connections write it."
    with pytest.raises(Exception, match=re.escape(refusal)):
        if door == "module":
            conn.get_table("t").share(name, readonly=True)
        else:
            conn.sql(f"share(objByName(`t), `{name}, true)")
    with pytest.raises(Exception, match=re.escape(f"Can't find the object with name {name}.")):
        cv._global_exec(f"exec v from objByName(`{name})")
    conn.sql("t = objByName(`t); update t set v = -1.0 where id = 1")
    assert rows(conn, "where id = 1") == [(1, "b", -1.0)]
    assert conn.get_table("t").name == "t"


# A read-only connection's table refuses changes of its own: shared with or without the read-only
# mark, and once undef gave the share up, it still refuses them. A share without the mark made it
# writable, its rows changing with none of it reaching the database.
@pytest.mark.parametrize("readonly", [False, True], ids=["share", "read-only share"])
def test_a_read_only_connections_table_stays_read_only_whatever_its_share(db_path, conn, readonly):
    reader = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=True))
    name = f"reader_view_{next(FRESH)}"
    view = reader.sql(f"share(objByName(`t), `{name}{', true' if readonly else ''})")
    refusal = re.escape(f"Can't change the table {name}: the database [")
    with pytest.raises(Exception, match=refusal):
        reader.sql(f"t = objByName(`{name}); insert into t values (10, `a, 10.0)")
    cv._global_call("undef", name, 2)
    with pytest.raises(Exception, match=refusal):
        cv._global_exec("insert into view values (10, `a, 10.0)", {"view": view})
    assert len(view) == 10


# A column of only nulls (None in Python, a null in the script) into an array column: every door
# stores in each row written the null row an insert stores.
@pytest.mark.parametrize("column", ["INT[]", "LONG[]", "DOUBLE[]", "DATE[]", "TIMESTAMP[]", "BOOL[]", "DECIMAL64(2)[]"])
@pytest.mark.parametrize("door, vars, written", [
    ("update t set s = x", {"x": [None, None]}, [1, 2]),
    ("update t set s = x where id = 2", {"x": [None]}, [2]),
    ("update t set s = x where id in [1, 2]", {"x": [None, None]}, [1, 2]),
    ("update t set s = x where id = 1", {"x": None}, [1]),
    ("update t set s = NULL where id = 1", {}, [1]),
    ("update t set s = NULL", {}, [1, 2]),
])
def test_a_column_of_only_nulls_is_written_into_an_array_column_as_insert_stores_it(db_path, column, door, vars, written):
    def table(name):
        c = cv.OLTPConnectionImpl.connect(f"{db_path}_{name}", dict(OPTIONS))
        c.create_table("t", types={"id": "INT", "s": column}, primary="id", secondary=[])
        return c
    def cells(c):
        return [(str(c.sql(f"exec s from objByName(`t) where id = {i}")), c.sql(f"exec isNull(s) from objByName(`t) where id = {i}").to_list())
                for i in (1, 2)]
    inserted, updated = table("inserted"), table("updated")
    inserted.sql("t = objByName(`t); insert into t values ([1, 2], x)", vars={"x": [None, None]})
    updated.sql("t = objByName(`t); insert into t values ([1, 2], [1, 0])")
    before = cells(updated)
    updated.sql("t = objByName(`t); " + door, vars=vars)
    after, nulls = cells(updated), cells(inserted)
    for i, row in enumerate(after):
        assert row == (nulls[i] if i + 1 in written else before[i]), (door, column)
