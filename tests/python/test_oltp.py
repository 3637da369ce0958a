"""OLTP connections: options, transactions, keyed tables and their lookups."""
import os
import re
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


OPTIONS = {
    "readOnly": False, "enableWAL": True, "syncOnTxnCommit": False,
    "enableCheckpoint": True, "checkpointThreshold": 100, "checkpointInterval": 31536000,
}


@pytest.fixture
def db_path(tmp_path):
    return str(tmp_path / "oltp")


@pytest.fixture
def conn(db_path):
    return cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))


def make_table(conn, name="t"):
    return conn.create_table(name, types={"id": "INT", "v": "DOUBLE"}, primary="id", secondary=[])


def insert(conn, table, values):
    return conn.sql(f"target = objByName(`{table}); insert into target values ({values})")


def column(conn, table, name):
    return conn.sql(f"exec {name} from objByName(`{table})").to_list()


# ---- connect ----

@pytest.mark.parametrize("missing", list(OPTIONS))
def test_every_option_key_is_required(db_path, missing):
    options = {k: v for k, v in OPTIONS.items() if k != missing}
    with pytest.raises(KeyError, match=missing):
        cv.OLTPConnectionImpl.connect(db_path, options)
    # Nothing was opened: a later connection finds an empty database.
    assert cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS)).list_table() == []


def test_every_missing_key_is_named_at_once(db_path, conn):
    with pytest.raises(KeyError, match="readOnly, enableWAL, syncOnTxnCommit, enableCheckpoint, "
                                       "checkpointThreshold, checkpointInterval"):
        cv.OLTPConnectionImpl.connect(db_path, {})
    with pytest.raises(KeyError, match="primary, secondary"):
        conn.create_table("t", types={"id": "INT"})


def test_help_names_the_options_and_the_keywords():
    assert all(key in cv.OLTPConnectionImpl.connect.__doc__ for key in OPTIONS)
    assert "create_table(name, *, types, primary, secondary)" in cv.OLTPConnectionImpl.create_table.__doc__


@pytest.mark.parametrize(
    "key, value, accepted",
    [
        ("checkpointThreshold", 0, True),
        ("checkpointThreshold", 2**44 - 1, True),
        ("checkpointThreshold", True, False),
        ("checkpointThreshold", 1.5, False),
        ("checkpointThreshold", -1, False),
        ("checkpointInterval", -5, False),
        ("checkpointInterval", "10", False),
        ("readOnly", None, True),
        ("readOnly", float("nan"), False),
        ("readOnly", 2, False),
        ("readOnly", 1.0, True),
        ("readOnly", np.int64(0), True),
        ("checkpointInterval", False, False),
        ("enableWAL", np.bool_(False), True),
        ("syncOnTxnCommit", 1, True),
        ("enableCheckpoint", "yes", False),
    ],
)
def test_option_values(db_path, key, value, accepted):
    options = dict(OPTIONS, **{key: value})
    if accepted:
        assert isinstance(cv.OLTPConnectionImpl.connect(db_path, options), cv.OLTPConnectionImpl)
    else:
        expected = "a bool" if isinstance(OPTIONS[key], bool) else "an int >= 0"
        # The refusal names the key, the type expected and the value given.
        with pytest.raises(RuntimeError, match=f"^The connect option {key} must be {expected}; got {value!r} "
                                               f"\\({type(value).__name__}\\)\\.$"):
            cv.OLTPConnectionImpl.connect(db_path, options)


# A count is a whole number of any number type; one with a fraction would be cut toward 0 (a
# threshold of 0 checkpoints after every commit), and a truth value, a duration or an array is none.
@pytest.mark.parametrize("threshold, checkpoints", [
    (Decimal("0"), True), (np.float32(0), True), (Fraction(0), True), (0.0, True),
    (Decimal("100"), False), (np.float16(100), False), (100.0, False), (np.uint8(100), False),
])
def test_a_count_is_read_from_a_whole_number_of_any_number_type(db_path, threshold, checkpoints):
    conn = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, checkpointThreshold=threshold))
    make_table(conn)
    insert(conn, "t", "1, 1.0")
    assert os.path.exists(os.path.join(db_path, "snapshot")) == checkpoints


@pytest.mark.parametrize("key", ["checkpointThreshold", "checkpointInterval"])
@pytest.mark.parametrize("value", [
    Decimal("0.9"), Decimal("-0.5"), Decimal("1.5"), Decimal("-1"), Decimal("NaN"), Decimal("Infinity"),
    np.float32(0.5), np.float32(1.5), np.longdouble(1.5), Fraction(3, 2), float("inf"),
    np.bool_(False), np.True_, np.array([5]), np.timedelta64(1), 1 + 0j, np.int64(-1),
], ids=repr)
def test_a_count_with_a_fraction_or_that_is_no_number_is_refused(db_path, key, value):
    with pytest.raises(RuntimeError, match=f"^The connect option {key} must be an int >= 0; got "
                                           f"{re.escape(repr(value))} "):
        cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, **{key: value}))


# A flag is a bool of either kind, None, or a number equal to 0 or 1, of any number type; a
# duration, a complex or an array is no flag, whatever its truth would read as.
@pytest.mark.parametrize("value, read_only", [
    (Decimal("1"), True), (np.float32(1), True), (Fraction(1), True), (np.uint8(1), True), (np.True_, True),
    (Decimal("0"), False), (np.float64(0), False), (np.bool_(False), False),
])
def test_a_flag_is_read_from_a_number_0_or_1_of_any_number_type(db_path, value, read_only):
    conn = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=value))
    if read_only:
        with pytest.raises(RuntimeError, match="is opened read-only"):
            make_table(conn)
    else:
        make_table(conn)


@pytest.mark.parametrize("value", [np.timedelta64(1), 1 + 0j, np.array([1]), np.array([[1.0]]), np.array(1),
                                   Decimal("0.5"), Fraction(1, 2), np.float32(2)], ids=repr)
def test_a_flag_that_is_no_bool_nor_number_0_or_1_is_refused(db_path, value):
    with pytest.raises(RuntimeError, match=f"^The connect option readOnly must be a bool; got {re.escape(repr(value))} "):
        cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=value))


class Whole:
    """A number type of the caller's own that Python takes as an integer (operator.index)."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        if self.value is None:
            raise TypeError("no whole number")
        return self.value

    def __repr__(self):
        return f"Whole({self.value})"


# The module's own number and truth scalars (a script dictionary's values come back as such) and an
# object with __index__ are read by their value, under the rules of Python's numbers.
@pytest.mark.parametrize("make, read_only", [
    (lambda: cv.Bool(True), True), (lambda: cv.Bool(False), False), (lambda: cv.Int(1), True),
    (lambda: cv.Char(0), False), (lambda: cv.Double(1.0), True), (lambda: cv._global_exec("bool(NULL)"), False),
    (lambda: Whole(1), True), (lambda: Whole(0), False),
])
def test_a_flag_is_read_from_an_engine_scalar_or_index_number_by_its_value(db_path, make, read_only):
    conn = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=make()))
    if read_only:
        with pytest.raises(RuntimeError, match="is opened read-only"):
            make_table(conn)
    else:
        make_table(conn)


@pytest.mark.parametrize("make, checkpoints", [
    (lambda: cv.Int(0), True), (lambda: cv.Long(100), False), (lambda: cv.Short(0), True),
    (lambda: cv.Char(100), False), (lambda: cv.Double(0.0), True), (lambda: cv._global_exec("decimal64(100, 2)"), False),
    (lambda: Whole(0), True), (lambda: Whole(100), False),
])
def test_a_count_is_read_from_an_engine_scalar_or_index_number_by_its_value(db_path, make, checkpoints):
    conn = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, checkpointThreshold=make()))
    make_table(conn)
    insert(conn, "t", "1, 1.0")
    assert os.path.exists(os.path.join(db_path, "snapshot")) == checkpoints


class FloatWithIndex(float):
    def __index__(self):
        return int(self)


# Read by its value, an engine scalar is refused as that value would be; the refusal shows it as given.
@pytest.mark.parametrize("key, make", [
    ("checkpointThreshold", lambda: cv.Bool(False)), ("checkpointThreshold", lambda: cv.Double(1.5)),
    ("checkpointThreshold", lambda: cv.Int(-1)), ("checkpointThreshold", lambda: cv._global_exec("int(NULL)")),
    ("checkpointInterval", lambda: cv.String("5")), ("checkpointInterval", lambda: cv._global_exec("2024.01.02")),
    ("checkpointInterval", lambda: Whole(-1)), ("checkpointInterval", lambda: Whole(None)),
    ("readOnly", lambda: cv.Int(2)), ("readOnly", lambda: cv.String("true")),
    ("readOnly", lambda: cv.Double(0.5)), ("readOnly", lambda: Whole(None)),
    # A float that also has __index__ is read by its value, never cut by its __index__.
    ("checkpointThreshold", lambda: FloatWithIndex(1.5)), ("readOnly", lambda: FloatWithIndex(0.5)),
])
def test_an_engine_scalar_or_index_number_is_refused_as_its_value_would_be(db_path, key, make):
    value = make()
    expected = "a bool" if key == "readOnly" else "an int >= 0"
    with pytest.raises(RuntimeError, match=f"^The connect option {key} must be {expected}; got {re.escape(repr(value))} \\("):
        cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, **{key: value}))


def test_options_kept_in_a_script_dictionary_open_a_database(db_path):
    options = cv._global_exec('{"readOnly": false, "enableWAL": true, "syncOnTxnCommit": false, "enableCheckpoint": true, '
                              '"checkpointThreshold": 0, "checkpointInterval": 31536000}').to_dict()
    conn = cv.OLTPConnectionImpl.connect(db_path, options)
    make_table(conn)
    insert(conn, "t", "1, 1.0")
    assert os.path.exists(os.path.join(db_path, "snapshot"))


# Bytes of a log are counted in 64 bits: a threshold of more MiB would wrap to a small size. Every
# value past the bound gets the range text, also one past 64 bits itself, of any whole number type.
@pytest.mark.parametrize("threshold", [2**44, 2**53, 2**63, 2**64 - 1, 2**64, 2**100, 2.0**70, Decimal(2**64),
                                       np.float64(2.0**80)], ids=repr)
def test_a_checkpoint_threshold_past_what_bytes_count_is_refused(db_path, threshold):
    with pytest.raises(RuntimeError, match=f"^The connect option checkpointThreshold must be an int from 0 to "
                                           f"17592186044415 \\(MiB\\); got {re.escape(repr(threshold))} "
                                           f"\\((?:\\w+\\.)?{type(threshold).__name__}\\)\\.$"):
        cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, checkpointThreshold=threshold))


# An interval has no bound: one past 64 bits is as long as the longest, and never comes.
@pytest.mark.parametrize("interval", [2**63, 2**64, 2**100, 2.0**70])
def test_a_checkpoint_interval_past_64_bits_is_taken_as_never(db_path, interval):
    conn = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, checkpointThreshold=100, checkpointInterval=interval))
    make_table(conn)
    insert(conn, "t", "1, 1.0")
    assert not os.path.exists(os.path.join(db_path, "snapshot"))


def test_read_only_none_reads_as_false(db_path):
    conn = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=None))
    make_table(conn)
    assert conn.list_table() == ["t"]


def test_connect_arguments_must_convert(db_path):
    with pytest.raises(TypeError):
        cv.OLTPConnectionImpl.connect(db_path, list(OPTIONS.items()))
    with pytest.raises(TypeError):
        cv.OLTPConnectionImpl.connect(1, dict(OPTIONS))
    with pytest.raises(TypeError):
        cv.OLTPConnectionImpl.connect(path=db_path, options=dict(OPTIONS))
    with pytest.raises(RuntimeError, match="The database path can't be empty."):
        cv.OLTPConnectionImpl.connect("", dict(OPTIONS))


# The files are opened by C strings: read up to its NUL, the path named another database (its tables
# listed, and dropped through it) or made that one's directory before the refusal.
@pytest.mark.parametrize("given", [str, np.str_, str.encode], ids=["str", "numpy str", "bytes"])
@pytest.mark.parametrize("tail", ["\0junk", "\0"])
def test_a_database_path_holding_a_nul_is_refused_before_the_disk_is_touched(tmp_path, given, tail):
    existing = cv.OLTPConnectionImpl.connect(str(tmp_path / "acc"), dict(OPTIONS))
    make_table(existing)
    for name in ("acc", "new"):
        path = str(tmp_path / name) + tail
        with pytest.raises(cv.DataError) as info:
            cv.OLTPConnectionImpl.connect(given(path), dict(OPTIONS))
        shown = path.replace("\0", "\\x00")
        assert str(info.value) == (f"The database path '{shown}' holds a NUL character: a path ends at it, and would "
                                   f"be read as {tmp_path / name}.")
    assert sorted(os.listdir(tmp_path)) == ["acc"]
    assert existing.list_table() == ["t"]


def test_connections_to_one_path_share_its_tables(db_path, tmp_path):
    a = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    make_table(a)
    b = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    assert b.list_table() == ["t"]
    assert cv.OLTPConnectionImpl.connect(str(tmp_path / "other"), dict(OPTIONS)).list_table() == []


def test_read_only_connection_refuses_changes(db_path, conn):
    make_table(conn)
    insert(conn, "t", "1, 1.0")
    reader = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=True))
    with pytest.raises(RuntimeError, match="is opened read-only"):
        make_table(reader, "u")
    with pytest.raises(RuntimeError, match="is opened read-only"):
        reader.drop_table("t")
    assert column(reader, "t", "id") == [1]
    assert column(conn, "t", "id") == [1]


@pytest.mark.parametrize("change", ["insert into r values (2, 2.0)", "update r set v = 9.0 where id = 1",
                                    "delete from r where id = 1", "delete from r"])
def test_read_only_connection_refuses_every_change_of_rows(db_path, conn, change):
    make_table(conn)
    insert(conn, "t", "1, 1.0")
    reader = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=True))
    with pytest.raises(RuntimeError, match=f"Can't change the table t: the database \\[{db_path}\\] is opened read-only."):
        reader.sql(f"r = objByName(`t); {change}")
    assert list(zip(column(conn, "t", "id"), column(conn, "t", "v"))) == [(1, 1.0)]


# ---- classes ----

@pytest.mark.parametrize("name", ["OLTPConnectionImpl", "CatalogConnectionImpl", "SchemaImpl"])
def test_no_constructor_from_python(name):
    with pytest.raises(TypeError):
        getattr(cv, name)()


def test_connection_is_a_base_connection(conn):
    assert isinstance(conn, cv.BaseConnectionImpl)
    assert isinstance(conn, cv.ConnectionImpl)


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.drop_table(name="t"),
        lambda c: c.exists_table(name="t"),
        lambda c: c.get_table(name="t"),
        lambda c: c.list_table(1),
        lambda c: c.begin_transaction(True),
        lambda c: c.create_table(),
        lambda c: c.exists_table(1),
    ],
)
def test_keywords_and_arguments_only_where_declared(conn, call):
    with pytest.raises(TypeError):
        call(conn)


# ---- create_table ----

def test_create_table_returns_the_table_with_columns_in_order(conn):
    table = conn.create_table("t", types={"id": "INT", "v": "DOUBLE"}, primary="id", secondary=[])
    assert isinstance(table, cv.Table)
    assert conn.sql("columnNames(objByName(`t))").to_list() == ["id", "v"]
    assert conn.list_table() == ["t"]
    assert conn.sql("size(objByName(`t))") == 0


@pytest.mark.parametrize(
    "types",
    [
        [("id", "INT"), ("v", "DOUBLE")],
        (("id", "INT"), ("v", "DOUBLE")),
        {"id": "INT", "v": ["DECIMAL64", 2]},
        {b"id": "INT", "v": "DOUBLE"},
        {"id": cv.create_type_enum(4, 0), "v": 16},
    ],
)
def test_types_given_as_anything_dict_accepts(conn, types):
    conn.create_table("t", types=types, primary="id", secondary=[])
    assert conn.sql("columnNames(objByName(`t))").to_list() == ["id", "v"]


@pytest.mark.parametrize("value, shown", [(None, "None (NoneType)"), (4.5, "4.5 (float)"), (True, "True (bool)"),
                                          (-1, "-1 (int), which is no type"), (9999, "9999 (int), which is no type"),
                                          (63, "63 (int), which is no type")])
def test_a_column_type_that_names_no_type_is_refused_naming_the_column(conn, value, shown):
    with pytest.raises(TypeError, match=r"^create_table: the type of column id must be a type name, a DataType or an "
                                        r"integer type code; got " + re.escape(shown) + r"\.$"):
        conn.create_table("t", types={"v": "DOUBLE", "id": value}, primary="v", secondary=[])
    assert conn.list_table() == []


def test_type_scale_reaches_the_column(conn):
    conn.create_table("t", types={"id": "INT", "px": ["DECIMAL64", 3]}, primary="id", secondary=[])
    insert(conn, "t", "1, 1.23456")
    assert str(conn.sql("exec px from objByName(`t)")[0]) == "1.235"


@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        ({}, KeyError, "types"),
        ({"types": {"id": "INT"}}, KeyError, "primary"),
        ({"types": {"id": "INT"}, "primary": "id"}, KeyError, "secondary"),
        ({"types": {"id": "NOTATYPE"}, "primary": "id", "secondary": []}, cv.DataError,
         r'Invalid type string\. "NOTATYPE" names no type\.'),
        ({"types": {"id": ["INT", "x"]}, "primary": "id", "secondary": []}, cv.DataError, None),
        ({"types": {"id": "INT"}, "primary": ("id",), "secondary": []},
         cv.ProgrammingError, "^Param primary must be a str or a list of str$"),
        ({"types": {"id": "INT"}, "primary": b"id", "secondary": []},
         cv.ProgrammingError, "^Param primary must be a str or a list of str$"),
        ({"types": {"id": "INT"}, "primary": ["id", 1], "secondary": []},
         RuntimeError, r"^create_table: a column of primary must be a str; got 1 \(int\)\.$"),
        ({"types": {1: "INT"}, "primary": "id", "secondary": []},
         RuntimeError, r"^create_table: a column name of types must be a str; got 1 \(int\)\.$"),
        ({"types": 5, "primary": "id", "secondary": []},
         TypeError, r"^create_table: types must be a dict of column name to type, or \(name, type\) pairs; got 5 \(int\)\.$"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": 5}, TypeError, "^create_table: secondary must be a list"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": None},
         TypeError, r"^create_table: secondary must be a list of \(flag, column or list of columns\) pairs, \[\] for none; "
                    r"got None \(NoneType\)\.$"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": [], "secondry": []},
         TypeError, r"^create_table: unknown keyword 'secondry' \(the keywords are types, primary and secondary\)\.$"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": [("x", "id")]},
         RuntimeError, r"^create_table: the flag of a secondary key must be a bool; got 'x' \(str\)\.$"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": "ab"}, cv.ProgrammingError, "secondary must be like"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": [(True,)]}, cv.ProgrammingError, "secondary must be like"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": [(True, "id", "id")]},
         cv.ProgrammingError, "secondary must be like"),
        ({"types": {"id": "INT"}, "primary": "id", "secondary": [(True, ("id",))]},
         cv.ProgrammingError, r"^secondary must be like \[\(True, 'a'\), \(False, \['b', 'c'\]\)\]\.$"),
        ({"types": {"id": "INT"}, "primary": "nope", "secondary": []},
         RuntimeError, r"The primary key column \[nope\] is not a column of the table."),
        ({"types": {}, "primary": "id", "secondary": []}, RuntimeError, "needs at least one column"),
        ({"types": {b"i\xff": "INT", "id": "INT"}, "primary": "id", "secondary": []},
         RuntimeError, r"^The column name b'i\\xff' is not UTF-8 text; a name holds UTF-8 text only\.$"),
    ],
)
def test_create_table_refusals_create_nothing(conn, kwargs, error, match):
    with pytest.raises(error, match=match):
        conn.create_table("t", **kwargs)
    assert conn.list_table() == []


def test_secondary_keys_in_both_shapes(conn):
    types = {"a": "INT", "b": "INT", "c": "STRING"}
    conn.create_table("t1", types=types, primary="a", secondary=[(True, "a"), (False, ["b", "c"])])
    conn.create_table("t2", types=types, primary=["a", "b"], secondary=[[True, "a"], [False, ["b", "c"]]])
    conn.create_table("t3", types=types, primary=["a"], secondary=())
    assert conn.list_table() == ["t1", "t2", "t3"]


def test_bad_table_names_are_refused(conn):
    for name in ["", "1t", "a b", "t)+x("]:
        with pytest.raises(RuntimeError):
            make_table(conn, name)
    assert conn.list_table() == []


# ---- keys and transactions ----

def test_duplicate_primary_key_is_refused_and_nothing_changes(conn):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    with pytest.raises(RuntimeError, match=r"Duplicate primary key \[2\] in table t."):
        insert(conn, "t", "[3, 2], [3.0, 9.0]")
    with pytest.raises(RuntimeError, match=r"Duplicate primary key \[4\]"):
        insert(conn, "t", "[4, 4], [0.0, 0.0]")
    assert column(conn, "t", "id") == [1, 2]
    assert column(conn, "t", "v") == [1.0, 2.0]


def test_rolled_back_transaction_leaves_everything_as_before(conn):
    table = make_table(conn)
    make_table(conn, "keep")
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    conn.begin_transaction()
    assert conn.check_transaction() is True
    conn.sql("t = objByName(`t); insert into t values (3, 3.0); update t set v = 0.0 where id = 1; "
             "delete from t where id = 2")
    make_table(conn, "added")
    conn.drop_table("keep")
    conn.rollback()
    assert conn.check_transaction() is False
    assert conn.list_table() == ["t", "keep"]
    assert column(conn, "t", "id") == [1, 2]
    assert column(conn, "t", "v") == [1.0, 2.0]
    # The table object Python already holds shows the rows as they were too.
    assert table.to_pandas()["id"].tolist() == [1, 2]


def test_committed_transaction_keeps_the_changes(conn):
    make_table(conn)
    conn.begin_transaction()
    insert(conn, "t", "1, 1.0")
    conn.commit()
    conn.begin_transaction()
    conn.rollback()
    assert column(conn, "t", "id") == [1]


@pytest.mark.parametrize(
    "steps, match",
    [
        (["commit"], "There is no active transaction to commit."),
        (["rollback"], "There is no active transaction to roll back."),
        (["begin_transaction", "begin_transaction"], "A transaction is already active on this connection."),
        (["begin_transaction", "commit", "commit"], "There is no active transaction to commit."),
    ],
)
def test_transaction_calls_out_of_order_are_refused(conn, steps, match):
    with pytest.raises(RuntimeError, match=match):
        for step in steps:
            getattr(conn, step)()


# ---- lookups ----

def test_list_exists_get_and_drop(conn):
    assert conn.list_table() == []
    make_table(conn, "t")
    make_table(conn, "a")
    assert conn.list_table() == ["t", "a"]
    assert conn.exists_table("t") is True
    assert conn.exists_table("T") is False
    assert conn.exists_table(b"t") is True
    with pytest.raises(cv.OperationalError, match="^Table 'T' does not exist.$"):
        conn.get_table("T")
    assert isinstance(conn.get_table("t"), cv.Table)
    conn.drop_table("t")
    assert conn.list_table() == ["a"]
    with pytest.raises(RuntimeError, match=r"The table \[t\] does not exist."):
        conn.drop_table("t")


def test_sql_and_with_blocks_share_the_connection_session(conn):
    make_table(conn)
    with conn:
        cv._global_exec("target = objByName(`t); insert into target values (7, 7.0)")
    assert conn.session().exec("exec id from objByName(`t)").to_list() == [7]


def test_connections_on_several_threads_insert_into_one_table(db_path, conn):
    import threading

    make_table(conn)
    errors = []

    def work(w):
        mine = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
        try:
            for j in range(50):
                insert(mine, "t", f"{w * 1000 + j}, 1.0")
        except Exception as e:  # reported below
            errors.append(e)

    workers = [threading.Thread(target=work, args=(w,)) for w in range(4)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    assert errors == []
    assert sorted(column(conn, "t", "id")) == sorted(w * 1000 + j for w in range(4) for j in range(50))


def test_table_lookup_waits_for_another_script_without_the_interpreter_lock(db_path, conn):
    import threading

    make_table(conn)
    started, release = threading.Event(), threading.Event()

    def callback():
        started.set()
        release.wait(10)
        return 1

    worker = threading.Thread(target=lambda: conn.sql("f()", vars={"f": cv.FunctionDef(callback)}))
    worker.start()
    assert started.wait(10)
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    # Only a thread that can take the interpreter lock lets the running script finish.
    threading.Timer(0.2, release.set).start()
    assert isinstance(other.get_table("t"), cv.Table)
    worker.join(10)
    assert not worker.is_alive()


# ---- transactions of several connections ----

def test_rollbacks_keep_every_commit_of_other_connections(db_path, conn):
    import threading

    make_table(conn)
    errors = []

    def work(w):
        mine = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
        try:
            for k in range(40):
                mine.begin_transaction()
                for r in range(3):
                    insert(mine, "t", f"{(w * 40 + k) * 3 + r}, {w}.0")
                if k % 4 == 3:
                    mine.rollback()
                else:
                    mine.commit()
        except Exception as e:  # reported below
            errors.append(e)

    workers = [threading.Thread(target=work, args=(w,)) for w in range(4)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    assert errors == []
    committed = [(w * 40 + k) * 3 + r for w in range(4) for k in range(40) if k % 4 != 3 for r in range(3)]
    assert len(committed) == 360
    assert sorted(column(conn, "t", "id")) == committed


def test_rollback_beside_a_concurrent_commit_to_the_same_table(db_path, conn):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    insert(conn, "t", "3, 3.0")
    other.begin_transaction()
    insert(other, "t", "4, 4.0")
    other.sql("t = objByName(`t); update t set v = 20.0 where id = 2")
    other.commit()
    conn.sql("t = objByName(`t); delete from t where id = 1")
    conn.rollback()
    assert sorted(zip(column(conn, "t", "id"), column(conn, "t", "v"))) == [(1, 1.0), (2, 20.0), (4, 4.0)]


def test_readers_see_committed_rows_and_a_transaction_its_own(db_path, conn):
    make_table(conn)
    insert(conn, "t", "[1, 2, 3], [1.0, 2.0, 3.0]")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    mine, theirs = conn.get_table("t"), other.get_table("t")
    conn.begin_transaction()
    conn.sql("t = objByName(`t); insert into t values (4, 4.0); update t set v = 20.0 where id = 2; "
             "delete from t where id = 3")

    def rows(frame):
        return sorted(zip(frame["id"].tolist(), frame["v"].tolist()))

    committed, own = [(1, 1.0), (2, 2.0), (3, 3.0)], [(1, 1.0), (2, 20.0), (4, 4.0)]
    assert rows(theirs.to_pandas()) == committed
    assert rows(other.get_table("t").to_pandas()) == committed
    assert rows(other.sql("select id, v from objByName(`t)").to_pandas()) == committed
    assert rows(cv.loads(cv.dumps(theirs)).to_pandas()) == committed
    assert rows(mine.to_pandas()) == own
    assert rows(conn.sql("select id, v from objByName(`t)").to_pandas()) == own
    assert rows(cv.loads(cv.dumps(mine)).to_pandas()) == own
    conn.commit()
    assert rows(theirs.to_pandas()) == own


def test_readers_never_see_uncommitted_work_of_concurrent_transactions(db_path, conn):
    import threading
    import time

    make_table(conn)
    accounts = 6
    insert(conn, "t", f"{list(range(accounts))}, {[100.0] * accounts}")
    stop = time.monotonic() + 1.5
    wrong, errors = [], []

    def transfer(w):
        mine = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
        k = 0
        try:
            while time.monotonic() < stop:
                mine.begin_transaction()
                # Keys of their own per worker and transaction: scratch ones from 500,000 up.
                mine.sql(f"t = objByName(`t); update t set v = v - 10.0 where id = {2 * w}; "
                         f"insert into t values ({500000 + w * 1000000 + k}, 1.0)")
                mine.sql(f"update t set v = v + 10.0 where id = {2 * w + 1}; "
                         f"delete from t where id = {500000 + w * 1000000 + k}; "
                         f"insert into t values ({1000 + w * 1000000 + k}, 0.0)")
                mine.rollback() if k % 4 == 3 else mine.commit()
                k += 1
        except Exception as e:  # reported below
            errors.append(e)

    def check(frame):
        ids = frame["id"].tolist()
        rolled_back = [i for i in ids if 1000 <= i % 1000000 < 500000 and (i % 1000000 - 1000) % 4 == 3]
        scratch = [i for i in ids if i % 1000000 >= 500000]
        if frame["v"].sum() != 100.0 * accounts or len([i for i in ids if i < accounts]) != accounts or rolled_back or scratch:
            wrong.append(sorted(zip(ids, frame["v"].tolist())))

    def read():
        mine = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
        table = mine.get_table("t")
        while time.monotonic() < stop:
            check(table.to_pandas())
            check(mine.sql("select id, v from objByName(`t)").to_pandas())

    threads = [threading.Thread(target=transfer, args=(w,)) for w in range(3)] + [threading.Thread(target=read)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert wrong[:2] == []
    check(conn.get_table("t").to_pandas())
    assert wrong == []


READS_WHILE_INSERTING = """
import sys, threading, time
sys.path.insert(0, {tests!r})
import _corvanecpp as cv
from test_oltp import OPTIONS
cv.pyobjs_init()
cv.cv_init([])
path = {path!r}
conn = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
conn.create_table("t", types={{"id": "INT", "s": "STRING"}}, primary="id", secondary=[])
stop = time.monotonic() + 2
wrong = []

def write(w):
    mine = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    j = 0
    while time.monotonic() < stop:
        ids = [w * 10000000 + j * 10 + k for k in range(10)]
        mine.sql("insert into objByName(`t) values (ids, texts)",
                 vars={{"ids": ids, "texts": ["row %d, a text too long to be kept in place" % i for i in ids]}})
        j += 1

def read():
    mine = cv.OLTPConnectionImpl.connect(path, dict(OPTIONS))
    while time.monotonic() < stop:
        frame = mine.get_table("t").to_pandas()
        if len(frame) % 10:
            wrong.append("%d rows" % len(frame))
        bad = [(i, s) for i, s in zip(frame["id"], frame["s"]) if s != "row %d, a text too long to be kept in place" % i]
        if bad:
            wrong.append(repr(bad[:2]))

threads = [threading.Thread(target=write, args=(w,)) for w in range(3)] + [threading.Thread(target=read) for _ in range(2)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(wrong[:5])
"""


def test_readers_see_whole_rows_while_other_connections_insert(tmp_path):
    import os
    from fresh_process import run_fresh

    tests = os.path.dirname(os.path.abspath(__file__))
    proc = run_fresh(READS_WHILE_INSERTING.format(tests=tests, path=str(tmp_path / "reads")))
    assert proc.stdout.strip().splitlines()[-1] == "[]"


# ---- what other connections see of an open transaction ----

def test_write_conflict_refuses_the_later_writer_and_its_commit(db_path, conn):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    later = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    later.begin_transaction()
    conn.sql("t = objByName(`t); update t set v = 10.0 where id = 1")
    insert(later, "t", "3, 3.0")
    with pytest.raises(RuntimeError, match="Write conflict on table t: another open transaction changed the same rows"):
        later.sql("t = objByName(`t); update t set v = 20.0 where id = 1")
    conn.commit()
    with pytest.raises(RuntimeError, match="^Write conflict on table t with another open transaction: "
                                           "the transaction is rolled back.$"):
        later.commit()
    assert not later.check_transaction()
    assert sorted(zip(column(later, "t", "id"), column(later, "t", "v"))) == [(1, 10.0), (2, 2.0)]


@pytest.mark.parametrize("first, later", [
    ("update t set v = 0.0 where id = 1", "update t set v = 0.0 where id = 1"),  # the same value
    ("delete from t where id = 2", "update t set v = 5.0 where id = 2"),  # a row it removed
    ("delete from t where id = 2", "delete from t where id = 2"),
])
@pytest.mark.parametrize("later_in_transaction", [False, True])
def test_a_row_an_open_transaction_wrote_is_refused_to_others_whatever_they_write(
        db_path, conn, first, later, later_in_transaction):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    conn.sql("t = objByName(`t); " + first)
    if later_in_transaction:
        other.begin_transaction()
    with pytest.raises(RuntimeError, match="^Write conflict on table t: another open transaction changed the same rows"):
        other.sql("t = objByName(`t); " + later)
    conn.rollback()
    if later_in_transaction:
        with pytest.raises(RuntimeError, match="^Write conflict on table t with another open transaction"):
            other.commit()
    assert sorted(zip(column(other, "t", "id"), column(other, "t", "v"))) == [(1, 1.0), (2, 2.0)]


@pytest.mark.parametrize("holds, conflict", [
    (lambda c: c.sql("t = objByName(`t); update t set v = 9.0 where id = 1"), "changed the same rows"),
    (lambda c: c.drop_table("t"), "dropped the table"),
])
# What the script would have done after the conflicting statement changes nothing of it.
@pytest.mark.parametrize("later", ["", "; insert into t values (2, 1.0)", "; noSuchFunction(1)"])
@pytest.mark.parametrize("in_transaction", [False, True])
def test_a_script_refused_for_a_write_conflict_is_taken_back_on_every_table(db_path, conn, holds, conflict, later,
                                                                             in_transaction):
    make_table(conn)
    make_table(conn, "o")
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    holds(conn)
    if in_transaction:
        other.begin_transaction()
    ending = " and the transaction can only roll back." if in_transaction else "."
    with pytest.raises(RuntimeError, match=f"^Write conflict on table t: another open transaction {conflict}; "
                                           f"what this script changed is taken back{re.escape(ending)}$"):
        other.sql("o = objByName(`o); insert into o values (1, 1.0); t = objByName(`t); "
                  "update t set v = 22.0 where id = 2; update t set v = 0.0 where id = 1" + later)
    assert column(other, "o", "id") == []
    if in_transaction:
        with pytest.raises(RuntimeError, match="^Write conflict on table t with another open transaction"):
            other.commit()
    conn.rollback()
    assert column(other, "o", "id") == []
    assert sorted(zip(column(other, "t", "id"), column(other, "t", "v"))) == [(1, 1.0), (2, 2.0)]


def test_tables_created_or_dropped_in_a_transaction_are_seen_by_others_at_the_commit(db_path, conn):
    make_table(conn, "old")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    make_table(conn, "new")
    conn.drop_table("old")
    assert conn.list_table() == ["new"] and other.list_table() == ["old"]
    assert not other.exists_table("new")
    with pytest.raises(cv.OperationalError, match="^Table 'new' does not exist.$"):
        other.get_table("new")
    conn.commit()
    assert other.list_table() == ["new"]


def test_a_script_that_fails_in_a_transaction_changes_nothing(conn):
    make_table(conn)
    conn.begin_transaction()
    with pytest.raises(RuntimeError, match=r"Duplicate primary key \[1\]"):
        conn.sql("t = objByName(`t); insert into t values (1, 1.0); insert into t values (1, 2.0)")
    assert column(conn, "t", "id") == []
    conn.commit()
    with pytest.raises(RuntimeError, match=r"Duplicate primary key \[1\]"):
        conn.sql("t = objByName(`t); insert into t values (1, 1.0); insert into t values (1, 2.0)")
    assert column(conn, "t", "id") == [1]   # outside a transaction each statement stays


def test_a_connection_closed_with_its_transaction_open_rolls_it_back(db_path, conn):
    import gc

    make_table(conn)
    leaving = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    leaving.begin_transaction()
    insert(leaving, "t", "1, 1.0")
    make_table(leaving, "scratch")
    del leaving
    gc.collect()
    assert column(conn, "t", "id") == [] and conn.list_table() == ["t"]


# ---- every change of a store's table goes through its rules ----

@pytest.mark.parametrize("write", ["t.id[1] = 1", "t.id[0] = 9", "t.id[[0, 1]] = [7, 8]", "t[`id][1] = 1",
                                   "t[\"id\"][[0, 1]] = [7, 8]"])
def test_an_element_write_to_a_key_column_is_refused_as_an_update_is(conn, write):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    with pytest.raises(RuntimeError) as update:
        conn.sql("t = objByName(`t); update t set id = 1 where id = 2")
    with pytest.raises(RuntimeError) as element:
        conn.sql("t = objByName(`t); " + write)
    assert str(update.value).endswith("The key column id of a keyed table can't be updated.")
    assert str(element.value).endswith("The key column id of a keyed table can't be updated.")
    assert sorted(zip(column(conn, "t", "id"), column(conn, "t", "v"))) == [(1, 1.0), (2, 2.0)]
    insert(conn, "t", "9, 9.0")                     # the key index still holds the keys the rows have
    conn.sql("t = objByName(`t); update t set v = 5.0 where id = 1")
    assert sorted(column(conn, "t", "v")) == [2.0, 5.0, 9.0]


@pytest.mark.parametrize("write", ["t.v[[0, 1]] = [10.0, 20.0]", "t[`v][[0, 1]] = [10.0, 20.0]"])
def test_an_element_write_is_a_change_of_the_transaction(db_path, conn, write):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    conn.sql("t = objByName(`t); " + write)
    assert sorted(column(other, "t", "v")) == [1.0, 2.0]          # not committed yet
    with pytest.raises(RuntimeError, match="^Write conflict on table t: another open transaction changed the same rows"):
        other.sql("t = objByName(`t); t.v[0] = 0.0")
    conn.rollback()
    assert sorted(column(other, "t", "v")) == [1.0, 2.0]
    other.sql("t = objByName(`t); t.v[[0, 1]] = [3.0, 3.0]")        # outside a transaction: kept
    assert column(conn, "t", "v") == [3.0, 3.0]


@pytest.mark.parametrize("change", [
    "update v set v = 60.0 where id = 1",
    "delete from v where id = 1",
    "insert into v values (3, 3.0)",
    "v.v[0] = 60.0",
    "v[`v][0] = 60.0",
])
def test_a_change_from_a_session_of_no_connection_is_refused(db_path, conn, change):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    conn.begin_transaction()
    conn.sql("t = objByName(`t); update t set v = 50.0 where id = 1")
    with pytest.raises(RuntimeError, match="Can't change the table t: its rows change only through a script of a "
                                           "connection to its database."):
        cv._global_exec(change, {"v": conn.get_table("t")})
    conn.commit()
    assert sorted(zip(column(conn, "t", "id"), column(conn, "t", "v"))) == [(1, 50.0), (2, 2.0)]


@pytest.mark.parametrize("write", ["t.v[0] = 7.0", "t.v[[0, 1]] = [7.0, 7.0]", "t.v[0:1] = [7.0]", "t[`v][0] = 7.0"])
def test_a_read_only_connection_refuses_element_writes(db_path, conn, write):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    reader = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS, readOnly=True))
    with pytest.raises(RuntimeError, match=re.escape(f"Can't change the table t: the database [{db_path}] is opened "
                                                     "read-only.")):
        reader.sql("t = objByName(`t); " + write)
    assert sorted(column(conn, "t", "v")) == [1.0, 2.0]


def test_a_conflict_a_caller_caught_is_still_what_the_script_reports(db_path, conn):
    make_table(conn)
    insert(conn, "t", "[1, 2], [1.0, 2.0]")
    other = cv.OLTPConnectionImpl.connect(db_path, dict(OPTIONS))
    conn.begin_transaction()
    conn.sql("t = objByName(`t); update t set v = 10.0 where id = 1")

    def swallow():
        try:
            other.sql("update t set v = 0.0 where id = 1")
        except RuntimeError:
            pass
        return 1

    with pytest.raises(RuntimeError, match=r"^Write conflict on table t: another open transaction changed the same "
                                           r"rows; what this script changed is taken back\. The script then failed: "
                                           r".*Duplicate primary key \[2\] in table t\.$"):
        other.sql("t = objByName(`t); insert into t values (3, 3.0); f(); insert into t values (2, 1.0)",
                  vars={"f": cv.FunctionDef(swallow)})
    conn.rollback()
    assert sorted(column(other, "t", "id")) == [1, 2]          # the insert of 3 is taken back too


# A message put the name in raw and ended at its NUL ("Table 'prices"), hiding the rest and naming,
# cut, a table that exists.
NUL_NAME_REFUSALS = {
    "get_table": (lambda conn: conn.get_table("prices\x00x"), "Table 'prices\\x00x' does not exist."),
    "drop_table": (lambda conn: conn.drop_table("prices\x00x"), "The table [prices\\x00x] does not exist."),
    "create_table name": (lambda conn: conn.create_table("q\x00x", types={"id": "INT"}, primary="id", secondary=[]),
                          "The table name [q\\x00x] is invalid: use letters, digits and underscores, starting with a "
                          "letter or an underscore."),
    "create_table primary": (lambda conn: conn.create_table("q", types={"id": "INT"}, primary="id\x00x", secondary=[]),
                             "The primary key column [id\\x00x] is not a column of the table."),
}


@pytest.mark.parametrize("door, refusal", NUL_NAME_REFUSALS.values(), ids=NUL_NAME_REFUSALS)
def test_a_name_holding_a_nul_is_shown_whole_in_its_refusal(conn, door, refusal):
    make_table(conn, "prices")
    with pytest.raises(Exception) as info:
        door(conn)
    assert str(info.value) == refusal
    assert conn.get_table("prices") is not None
