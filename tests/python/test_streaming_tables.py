"""Stream tables from Python: creation and conversion, persistence settings and what the engine
reports about a stream table."""
import pandas as pd
import pytest

import _corvanecpp as cv
from streaming_support import shared_table


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def test_create_stream_table_passes_size_and_capacity_as_a_pair():
    table = cv.create_stream_table({"a": "INT", "b": "STRING"}, 3, 100)
    assert type(table) is cv.StreamTable and isinstance(table, cv.Table)
    # The second argument is the initial size: its rows are null.
    assert table.a.to_list() == [None, None, None]
    assert repr(table) == str(table)


@pytest.mark.parametrize("first, second", [(2**31, 0), (0, 2**31), (2**40, 5)])
def test_create_stream_table_refuses_values_above_int_max(first, second):
    with pytest.raises(cv.DataError, match="within 0 to 2147483647"):
        cv.create_stream_table({"a": "INT"}, first, second)


@pytest.mark.parametrize("first, second", [(-1, 0), (1.0, 0), (0, "1")])
def test_create_stream_table_argument_types(first, second):
    with pytest.raises(TypeError):
        cv.create_stream_table({"a": "INT"}, first, second)


def test_create_stream_table_names_its_arguments_for_help():
    assert cv.create_stream_table.__doc__.startswith("create_stream_table(schema: dict, size: int, capacity: int, /)")
    with pytest.raises(TypeError):                 # the names are for reading: the arguments stay positional
        cv.create_stream_table(schema={"a": "INT"}, size=0, capacity=0)


# A text that names no type used to give a VOID column that holds nothing, without a word.
@pytest.mark.parametrize("create", [lambda schema: cv.create_stream_table(schema, 1, 0),
                                    lambda schema: cv.convert_stream_table({c: [] for c in schema}, schema)],
                         ids=["create", "convert"])
@pytest.mark.parametrize("name", ["NOPE", "", "DECIMAL32(x)", "NOPE[]"])
def test_a_type_name_that_names_no_type_is_refused(create, name):
    with pytest.raises(cv.DataError) as info:
        create({"a": "INT", "b": name})
    assert str(info.value).endswith(f"stream_table: the type of column b must be a type name, a DataType or an integer "
                                    f"type code; got {name!r} (str), which is no type.")


# A code that is no column type: VOID holds nothing, and the others used to make a VOID column or
# be named by thousands of "[]".
@pytest.mark.parametrize("code, named", [(0, "VOID (code 0)"), (-1, "code -1, which names no type"),
                                         (4096, "code 4096, which names no type"), (33, "code 33, which names no type"),
                                         (132, "code 132, which names no type"), (22, "CODE (code 22)")])
@pytest.mark.parametrize("create", [lambda code: cv._global_exec(f'streamTable(0:0, ["c"], [{code}])'),
                                    lambda code: cv.create_stream_table({"c": code}, 0, 0)],
                         ids=["script", "python"])
def test_a_type_code_that_is_no_column_type_is_refused(code, named, create):
    with pytest.raises(RuntimeError) as info:
        create(code)
    assert str(info.value).endswith(f"The column c can't be of type {named}.")


@pytest.mark.parametrize("code, shown", [(4, "INT"), (68, "INT[]"), (99, "POINT[]"), (-2147352539, "DECIMAL32")])
def test_column_type_codes_that_are_types(code, shown):
    assert cv._global_exec(f'typestr(streamTable(0:0, ["c"], [{code}]).c)').to_python() == f"{shown} VECTOR"


def test_decimal_columns_carry_their_scale_in_the_type_code():
    table = cv.create_stream_table({"d": ["DECIMAL128", 8], "v": "DOUBLE[]"}, 0, 0)
    # The engine got the packed code 0x80080027 (as a signed 32-bit INT) and kept the scale.
    assert f"val={0x80080027 - 2**32}" in repr(table.types["d"]) and "DECIMAL128(8)" in repr(table.types["d"])
    assert str(cv._global_exec("typestr(t.v)", {"t": table})) == "DOUBLE[] VECTOR"


def test_convert_stream_table_copies_the_data():
    table = cv.convert_stream_table(pd.DataFrame({"a": [1, 2, 3]}), {"a": "LONG"})
    assert type(table) is cv.StreamTable
    assert table.a.to_list() == [1, 2, 3]


def test_an_empty_schema_is_refused_by_the_engine():
    with pytest.raises(Exception, match="at least one column"):
        cv.create_stream_table({}, 0, 0)


def test_settings_read_back_fresh_and_methods_chain():
    table = cv.create_stream_table({"ts": "TIMESTAMP", "sym": "SYMBOL", "px": "DOUBLE"}, 0, 0)
    assert table.timestamp_column is None and table.filter_column is None
    assert table.is_persisted is False and table.is_cache_purge is False
    before = table.info
    assert table.set_timestamp_column("ts").set_filter_column("sym") is table
    assert table.timestamp_column == "ts" and table.filter_column == "sym"
    assert table.enable_persistence() is table
    assert table.is_persisted is True
    # A record is a snapshot of its moment.
    assert before.cache_size == 0 and before.cache_purge_time_column is None
    meta = table.persistence_meta
    assert (meta.asyn_write, meta.compress, meta.retention_minutes, meta.persistence_dir) == (True, True, 1440, "")
    assert table.disable_persistence() is table and table.is_persisted is False
    assert table.enable_cache_purge(100) is table
    info = table.info
    assert table.is_cache_purge is True and info.cache_size == 100
    assert info is not table.info
    assert table.clear_persistence() is table and table.is_cache_purge is False


def test_enable_persistence_with_purge_settings():
    table = cv.create_stream_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    table.enable_persistence(
        asyn_write=False, compress=False, retention_minutes=60, flush_mode="sync", pre_cache=True,
        cache_purge_time_column="ts", cache_purge_interval=cv.Duration("7H"), cache_retention_time=cv.Duration("2d"))
    info = table.info
    assert info.cache_purge_time_column == "ts"
    assert str(info.cache_purge_interval) == "7H" and str(info.cache_retention_time) == "2d"
    meta = table.persistence_meta
    assert (meta.asyn_write, meta.compress, meta.retention_minutes) == (False, False, 60)
    table.enable_persistence(cache_size=1000)
    assert table.info.cache_size == 1000


# A cache size and purge settings are one or the other: given both, Python is refused as the script is,
# never left with one of them dropped.
@pytest.mark.parametrize("call, fn", [
    (lambda t: t.enable_cache_purge(5, "ts", cv.Duration("1H"), cv.Duration("1H")), "enableTableCachePurge"),
    (lambda t: t.enable_cache_purge(5, "ts"), "enableTableCachePurge"),
    (lambda t: t.enable_persistence(cache_size=5, cache_purge_time_column="ts", cache_purge_interval=cv.Duration("1H"),
                                    cache_retention_time=cv.Duration("1H")), "enableTablePersistence"),
    (lambda t: t.enable_persistence(cache_size=5, cache_purge_time_column="ts"), "enableTablePersistence"),
], ids=["purge all", "purge column", "persistence all", "persistence column"])
def test_a_cache_size_with_purge_settings_is_refused(call, fn):
    table = cv.create_stream_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    with pytest.raises(Exception, match=f"{fn}: give either a cache size or the cache purge settings, not both."):
        call(table)
    assert table.info.cache_size == 0


# One call after another: the later setting replaces the other kind, so the table never holds both.
@pytest.mark.parametrize("first, second, size, column", [
    (lambda t: t.enable_cache_purge(5), lambda t: t.enable_cache_purge(0, "ts", cv.Duration("1H"), cv.Duration("1H")),
     0, "ts"),
    (lambda t: t.enable_cache_purge(0, "ts", cv.Duration("1H"), cv.Duration("1H")), lambda t: t.enable_cache_purge(5),
     5, None),
    (lambda t: t.enable_persistence(cache_purge_time_column="ts", cache_purge_interval=cv.Duration("1H"),
                                    cache_retention_time=cv.Duration("1H")),
     lambda t: t.enable_persistence(cache_size=5), 5, None),
], ids=["size then purge", "purge then size", "persistence purge then size"])
def test_a_later_cache_setting_replaces_the_other_kind(first, second, size, column):
    table = cv.create_stream_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    first(table)
    second(table)
    info = table.info
    assert (info.cache_size, info.cache_purge_time_column) == (size, column)


@pytest.mark.parametrize("call", ["enableTableCachePurge(t, 5, '')", "enableTableCachePurge(t, 5, string(NULL))",
                                  "enableTableCachePurge(t, 5, '', NULL)"])
def test_a_script_cache_size_with_empty_purge_arguments_is_the_size(call):
    table = cv.create_stream_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    cv._global_exec(call, {"t": table})
    assert table.info.cache_size == 5


@pytest.mark.parametrize("kwargs, error, message", [
    ({"flush_mode": "SYNC"}, cv.ProgrammingError, "The flush mode must be 'async' or 'sync'."),
    ({"flush_mode": "later", "cache_purge_time_column": "ts"}, cv.ProgrammingError, "The flush mode must be"),
    ({"cache_purge_time_column": "ts"}, cv.DataError,
     "cache_purge_time_column, cache_purge_interval, cache_retention_time must be specified at the same time."),
    ({"cache_purge_interval": cv.Duration("1H"), "cache_retention_time": cv.Duration("1H")}, cv.DataError, "at the same time"),
    ({"pre_cache": "10"}, cv.DataError, "pre_cache must be None or an int."),
    ({"pre_cache": 1.5}, cv.DataError, "pre_cache must be None or an int."),
    ({"cache_size": -5}, Exception, "cache size can't be negative"),
    ({"cache_purge_time_column": "nope", "cache_purge_interval": cv.Duration("1H"),
      "cache_retention_time": cv.Duration("1H")}, Exception, "nope doesn't exist"),
])
def test_enable_persistence_refusals(kwargs, error, message):
    table = cv.create_stream_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        table.enable_persistence(**kwargs)
    assert table.is_persisted is False


def test_enable_cache_purge_needs_a_size_or_the_three_settings():
    table = cv.create_stream_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    with pytest.raises(Exception, match="must be given together"):
        table.enable_cache_purge()
    table.enable_cache_purge(0, "ts", cv.Duration("1H"), cv.Duration("2H"))
    assert table.is_cache_purge is True and table.info.cache_purge_time_column == "ts"


@pytest.mark.parametrize("method", ["set_timestamp_column", "set_filter_column"])
def test_key_columns_must_exist(method):
    table = cv.create_stream_table({"px": "DOUBLE"}, 0, 0)
    with pytest.raises(Exception, match="the column qty doesn't exist"):
        getattr(table, method)("qty")


def test_info_of_a_shared_table_counts_its_rows():
    table, name = shared_table()
    cv._global_call("append!", table, cv.convert_table({"id": [1, 2], "sym": ["a", "b"], "px": [1.0, 2.0]},
                                                         {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}))
    info = table.info
    assert (info.rows_in_memory, info.total_rows) == (2, 2)
    assert info.memory_used > 0
    assert table.name == name and table.is_shared
    cv._global_call("undef", name, 2)


# The kinds of table a session shares by name (id INT, px DOUBLE).
SHAREABLE = [
    pytest.param(lambda: cv.create_stream_table({"id": "INT", "px": "DOUBLE"}, 0, 0), id="stream table"),
    pytest.param(lambda: cv.convert_table({"id": [1], "px": [1.0]}, {"id": "INT", "px": "DOUBLE"}), id="table"),
]


# A table shared already was renamed by a second share and published under both names, its first
# name then leading to a table that called itself by the second. Refused on both doors, the table
# keeps its name; once its name is given up (undef) it may be shared anew.
@pytest.mark.parametrize("make", SHAREABLE)
@pytest.mark.parametrize("door", ["python", "script"])
def test_a_shared_table_is_not_shared_under_a_second_name(make, door):
    table = make()
    table.share("sharedOnce")
    try:
        share = (lambda name: table.share(name)) if door == "python" else (
            lambda name: cv._global_exec(f'share(objByName("sharedOnce"), "{name}")'))
        for again in ("sharedTwice", "sharedOnce"):
            with pytest.raises(Exception, match="share: the table is already shared as sharedOnce; a table is shared under one name."):
                share(again)
        assert table.name == "sharedOnce"
        assert cv._global_exec('objByName("sharedOnce")').name == "sharedOnce"
        with pytest.raises(Exception):
            cv._global_exec('objByName("sharedTwice")')
    finally:
        cv._global_call("undef", "sharedOnce", 2)
    table.share("sharedAnew")
    assert table.name == "sharedAnew"
    cv._global_call("undef", "sharedAnew", 2)


# The read-only mark and the shared flag a share sets are the share's: undef gives them up with the
# name, and the table's owner writes it again. They stayed, a table nothing shared refusing its
# owner's writes ("Can't change the read-only table sharedReadOnly.") and saying it was shared.
@pytest.mark.parametrize("make", SHAREABLE)
@pytest.mark.parametrize("door", ["python", "script"])
def test_undef_of_a_read_only_share_gives_the_table_back_to_its_owner(make, door):
    table = make()
    if door == "python":
        table.share("sharedReadOnly", readonly=True)
    else:
        cv._global_exec('share(owned, "sharedReadOnly", true)', {"owned": table})
    row = cv.convert_table({"id": [2], "px": [2.0]}, {"id": "INT", "px": "DOUBLE"})
    before = len(table)
    with pytest.raises(Exception, match="Can't change the read-only table sharedReadOnly."):
        cv._global_call("append!", table, row)
    assert table.is_shared
    cv._global_call("undef", "sharedReadOnly", 2)
    assert not table.is_shared
    cv._global_call("append!", table, row)
    cv._global_exec("insert into owned values (3, 3.0)", {"owned": table})
    assert len(table) == before + 2
    # Shared anew without the mark, it is written; shared read-only again, it refuses writes again.
    table.share("sharedAnew")
    cv._global_call("append!", table, row)
    cv._global_call("undef", "sharedAnew", 2)
    table.share("sharedReadOnlyAgain", readonly=True)
    try:
        with pytest.raises(Exception, match="Can't change the read-only table sharedReadOnlyAgain."):
            cv._global_call("append!", table, row)
    finally:
        cv._global_call("undef", "sharedReadOnlyAgain", 2)


def test_records_have_no_constructor():
    for cls in (cv.StreamTable, cv.StreamTableInfo, cv.PersistenceMetaInfo):
        with pytest.raises(TypeError):
            cls()


# (column type, taken): only a column of times, or of counts of a time unit, can be the timestamp column.
@pytest.mark.parametrize("ctype, taken", [("TIMESTAMP", True), ("NANOTIMESTAMP", True), ("TIME", True), ("LONG", True),
                                          ("DOUBLE", False), ("SYMBOL", False), ("STRING", False), ("BOOL", False)])
def test_the_timestamp_column_holds_times(ctype, taken):
    table = cv.create_stream_table({"c": ctype, "px": "DOUBLE"}, 0, 0)
    if taken:
        assert table.set_timestamp_column("c").timestamp_column == "c"
        return
    with pytest.raises(Exception, match=f"setStreamTableTimestamp: the column c \\({ctype}\\) holds no time: the timestamp column "
                                        "must be temporal or integral."):
        table.set_timestamp_column("c")
    assert table.timestamp_column is None


# The cache purge time column, like the timestamp column, holds times, through either door.
@pytest.mark.parametrize("door", ["enable_cache_purge", "enable_persistence"])
@pytest.mark.parametrize("ctype, taken", [("TIMESTAMP", True), ("LONG", True), ("DOUBLE", False), ("SYMBOL", False), ("BOOL", False)])
def test_the_cache_purge_time_column_holds_times(door, ctype, taken):
    table = cv.create_stream_table({"c": ctype, "px": "DOUBLE"}, 0, 0)
    purge = dict(cache_purge_time_column="c", cache_purge_interval=cv.Duration("1H"), cache_retention_time=cv.Duration("1H"))
    enable = (lambda: table.enable_cache_purge(0, "c", cv.Duration("1H"), cv.Duration("1H"))) if door == "enable_cache_purge" \
        else (lambda: table.enable_persistence(**purge))
    if taken:
        enable()
        assert table.info.cache_purge_time_column == "c"
        return
    with pytest.raises(Exception, match=f"the column c \\({ctype}\\) holds no time: the cache purge time column "
                                        "must be temporal or integral."):
        enable()
    assert table.is_cache_purge is False


# A name holding a NUL is refused naming it, from script and Python alike: a table shared under it
# would be found by no lookup, and a column named up to the NUL would be read in its place.
NUL_NAME = "holds a NUL character: a name ends at it, and would be read as"


@pytest.mark.parametrize("give, refusal", [
    (lambda t: cv._global_exec('share(t, "q\\0x")', {"t": t}), f"share: the name 'q\\x00x' {NUL_NAME} q."),
    (lambda t: t.share("q\x00x"), f"share: the name 'q\\x00x' {NUL_NAME} q."),
    (lambda t: cv._global_exec('setStreamTableTimestamp(t, "c\\0x")', {"t": t}),
     f"setStreamTableTimestamp: the column name 'c\\x00x' {NUL_NAME} c."),
    (lambda t: cv._global_exec('setStreamTableFilterColumn(t, "\\0c")', {"t": t}),
     f"setStreamTableFilterColumn: the column name '\\x00c' {NUL_NAME} an empty name."),
    # the cache purge time column from Python was recorded cut at the NUL
    (lambda t: t.enable_cache_purge(0, "c\x00x", cv.Duration("1H"), cv.Duration("1H")),
     f"enableTableCachePurge: the column name 'c\\x00x' {NUL_NAME} c."),
    (lambda t: t.enable_persistence(cache_purge_time_column="c\x00x", cache_purge_interval=cv.Duration("1H"),
                                    cache_retention_time=cv.Duration("1H")),
     f"enableTablePersistence: the column name 'c\\x00x' {NUL_NAME} c."),
], ids=["share script", "share python", "timestamp", "filter column", "cache purge", "persistence purge"])
def test_a_name_holding_a_nul_is_refused(give, refusal):
    table = cv.create_stream_table({"c": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    with pytest.raises(Exception) as info:
        give(table)
    assert str(info.value).endswith(refusal)
    assert not table.is_shared
    properties = cv._global_exec("getStreamTableProperty(t)", {"t": table}).to_dict()
    assert properties["timeStampColumn"].to_python() in ("", None)
    assert properties["filterColumn"].to_python() in ("", None)
    assert table.info.cache_purge_time_column in ("", None)
