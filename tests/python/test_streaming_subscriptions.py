"""Subscriptions from Python: the entry points' checks, the SubscriptionHelper settings, what
submit hands the engine, Topic operations, and delivery to Python handlers."""
import datetime as dt
import re
import threading
import time
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import _corvanecpp as cv
from streaming_support import append_rows, eventually, shared_table


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


@pytest.fixture
def source():
    table, name = shared_table()
    yield table, name
    for row in _worker_topics():
        if f"/{name}/" in row:
            _, table_name, action = row.split("/")
            cv.Topic.get_with_detail(table_name, action).unsubscribe()


def _worker_topics():
    workers = cv._global_call("getStreamingStat")["subWorkers"]
    return list(workers.topic.to_list()) if len(workers) else []


class Recorder:
    """A Python handler that keeps what it is given."""

    def __init__(self):
        self.lock = threading.Lock()
        self.ids = []
        self.batches = []
        self.threads = set()

    def __call__(self, msg, msg_id=None):
        column = msg.id if isinstance(msg, cv.Table) else msg[0]
        values = column.to_list()
        with self.lock:
            self.ids.extend(values)
            self.batches.append(len(values))
            self.threads.add(threading.get_ident())

    def count(self):
        with self.lock:
            return len(self.ids)


# ---- entry points and the helper ----

def test_unshared_table_is_refused_before_the_handler_is_looked_at():
    table = cv.create_stream_table({"a": "INT"}, 0, 0)
    with pytest.raises(cv.ProgrammingError, match="^Must subscribe shared streaming table.$"):
        table.subscribe("a", 42)
    with pytest.raises(cv.ProgrammingError, match="Must subscribe shared streaming table."):
        cv.subscribe_impl_with_table(table, "a", 42)


@pytest.mark.parametrize("entry", ["method", "table", "conn"])
def test_handler_none_names_nonetype(source, entry):
    table, name = source
    with pytest.raises(TypeError, match="Object of type 'NoneType' is not an instance of 'function'"):
        if entry == "method":
            table.subscribe("a", None)
        elif entry == "table":
            cv.subscribe_impl_with_table(table, "a", None)
        else:
            cv.subscribe_impl_with_conn(None, name, "a", None)


def test_conn_entry_refuses_an_empty_table_name():
    with pytest.raises(cv.ProgrammingError, match="table name"):
        cv.subscribe_impl_with_conn(None, "", "a", print)


# A table or action name of bytes that are not UTF-8 is refused on every door before anything is made:
# the topic would show it without those bytes, and no unsubscribe could name it.
@pytest.mark.parametrize("subscribe, what", [
    (lambda table, name: table.subscribe(b"x\xff", print).submit(), "action"),
    (lambda table, name: cv.subscribe_impl_with_conn(None, name, b"x\xff", print).submit(), "action"),
    (lambda table, name: cv.subscribe_impl_with_conn(None, name.encode() + b"\xff", "x", print).submit(), "table"),
    (lambda table, name: cv._global_exec(f'def h(m) {{}}; subscribeTable("", "{name}", bs, -1, h)',
                                         {"bs": cv.convert_scalar(b"x\xff", "BLOB")}), "action"),
], ids=["method", "conn", "conn table name", "script"])
def test_a_name_that_is_not_utf8_subscribes_nothing(source, subscribe, what):
    table, name = source
    with pytest.raises(RuntimeError) as info:
        subscribe(table, name)
    shown = r"b'x\xff'" if what == "action" else repr(name.encode() + b"\xff")
    assert f"subscribeTable: the {what} name {shown} is not UTF-8 text; a name holds UTF-8 text only." in str(info.value)
    assert _worker_topics() == []


@pytest.mark.parametrize("value", [5, 1.5, [1], object()])
def test_invalid_filters(source, value):
    table, _ = source
    helper = table.subscribe("a", print)
    with pytest.raises(cv.ProgrammingError, match="^Invalid filter.$"):
        helper.filter(value)
    with pytest.raises(cv.ProgrammingError, match="^Invalid filter.$"):
        table.subscribe("a", print, filter=value)


# A value of another kind is refused naming its keyword and what it takes.
@pytest.mark.parametrize("kwargs, text", [
    ({"offset": 1.5}, "offset takes a whole number, not float"),
    ({"batch_size": "3"}, "batch_size takes a whole number, not str"),
    ({"handler_need_msg_id": 1.0}, "handler_need_msg_id takes a whole number, not float"),
    ({"hash": None}, "hash takes a whole number, not NoneType"),
    ({"msg_as_table": "yes"}, "msg_as_table takes True or False \\(or 0 or 1\\), not str"),
    ({"throttle": "0.5"}, "throttle takes a number of seconds, not str"),
    ({"msg_as_table": 2}, "msg_as_table takes True or False \\(or 0 or 1\\), not a whole number other than 0 or 1"),
    ({"persist_offset": 0.5}, "persist_offset takes True or False \\(or 0 or 1\\), not a number other than 0 or 1"),
    ({"reconnect": None}, "reconnect takes True or False \\(or 0 or 1\\), not NoneType"),
    ({"offset": 2**64}, "offset takes a whole number, not one past 64 bits"),
    ({"offset": 10**5000}, "offset takes a whole number, not one past 64 bits"),
    # a throttle is a double: past 64 bits it is taken, past a double's range it is no number of seconds
    ({"throttle": 10**309}, "throttle takes a number of seconds, not one past a double's range"),
    ({"batch_size": Decimal("2.5")}, "batch_size takes a whole number, not Decimal"),
    ({"offset": Fraction(1, 1)}, "offset takes a whole number, not Fraction"),
    # NumPy counts a duration among its integers; it is no count nor a truth value.
    ({"offset": np.timedelta64(5, "ns")}, "offset takes a whole number, not timedelta64"),
    ({"batch_size": np.timedelta64(5, "s")}, "batch_size takes a whole number, not timedelta64"),
    ({"msg_as_table": np.timedelta64(1, "h")}, "msg_as_table takes True or False \\(or 0 or 1\\), not timedelta64"),
    ({"throttle": np.timedelta64(1, "s")}, "throttle takes a number of seconds, not timedelta64"),
    ({"throttle": np.timedelta64(5, "ns")}, "throttle takes a number of seconds, not timedelta64"),
    ({"throttle": np.datetime64(5, "ns")}, "throttle takes a number of seconds, not datetime64"),
    ({"throttle": np.array(1)}, "throttle takes a number of seconds, not ndarray"),
    ({"throttle": Decimal("0.5")}, "throttle takes a number of seconds, not Decimal"),
    ({"throttle": True}, "throttle takes a number of seconds, not bool"),
    ({"throttle": np.float32(0.5)}, None),
    ({"throttle": 2}, None),
    ({"batch_size": np.True_}, None),
    ({"handler_need_msg_id": np.False_}, None),
    ({"reconnect": np.True_}, None),
    ({"msg_as_table": np.int64(1)}, None),
])
def test_keyword_values_that_do_not_convert(source, kwargs, text):
    """The keyword and the helper's method of its name take and refuse alike (None: taken)."""
    table, _ = source
    (key, value), = kwargs.items()
    for give in (lambda: table.subscribe("a", print, **kwargs), lambda: getattr(table.subscribe("a", print), key)(value)):
        if text is None:
            give()
            continue
        with pytest.raises(TypeError, match=f"^subscribe: {text}\\.$"):
            give()


# A misspelt keyword (the script's spelling, a typo) or one set only by a method would lose its
# setting without a word: a replay from offset 0, a batch size.
@pytest.mark.parametrize("keyword", ["ofset", "msgAsTable", "batchsize", "bogus", "udp", "user_id", "password"])
@pytest.mark.parametrize("entry", ["method", "table", "conn"])
def test_unknown_keywords_are_refused_naming_them(source, entry, keyword):
    table, name = source
    with pytest.raises(TypeError, match=f"^subscribe: unknown keyword '{keyword}' \\(the keywords are offset, "):
        if entry == "method":
            table.subscribe("a", print, offset=0, **{keyword: 0})
        elif entry == "table":
            cv.subscribe_impl_with_table(table, "a", print, **{keyword: 0})
        else:
            cv.subscribe_impl_with_conn(None, name, "a", print, **{keyword: 0})
    assert not any(f"/{name}/" in row for row in _worker_topics())


def test_setters_chain(source):
    table, _ = source
    helper = table.subscribe("a", print)
    assert helper.offset(0).msg_as_table(True).batch_size(5).throttle(1.9).hash(2) is helper
    assert helper.reconnect().filter(None).persist_offset().time_trigger().handler_need_msg_id() is helper
    assert helper.user_id("u").password("p").udp() is helper
    with pytest.raises(TypeError):
        helper.offset(1.5)


def _submitted(table, action, **kwargs):
    """Subscribes and returns the worker's statistics row as a dict."""
    helper = table.subscribe(action, lambda msg: None, **kwargs)
    topic = helper.submit()
    stat = topic.stat
    return topic, stat


@pytest.mark.parametrize("kwargs, expected", [
    ({}, {"batch_size": 0, "throttle": 1, "hash": -1, "msg_as_table": False, "handler_need_msg_id": False}),
    ({"throttle": 2.7, "batch_size": 10}, {"throttle": 2.7, "batch_size": 10}),
    ({"throttle": 0.5}, {"throttle": 0.5}),
    ({"handler_need_msg_id": 2, "msg_as_table": 1.0}, {"handler_need_msg_id": True, "msg_as_table": True}),
    ({"handler_need_msg_id": 0}, {"handler_need_msg_id": False}),
    ({"persist_offset": True, "time_trigger": True, "hash": 7}, {"persist_offset": True, "time_trigger": True, "hash": 7}),
])
def test_keywords_reach_the_engine(source, kwargs, expected):
    table, _ = source
    topic, stat = _submitted(table, "kw", **kwargs)
    try:
        for key, value in expected.items():
            assert getattr(stat, key) == value, key
    finally:
        topic.unsubscribe()


def test_submit_returns_a_topic_and_can_be_repeated(source):
    table, name = source
    helper = table.subscribe("once", print)
    topic = helper.submit()
    assert str(topic) == f"<local>/{name}/once"
    assert (topic.info.node_alias, topic.info.table_name, topic.info.action_name) == ("<local>", name, "once")
    with pytest.raises(RuntimeError, match="already exists"):
        helper.submit()
    topic.unsubscribe()
    assert str(helper.submit()) == str(topic)


def test_topic_texts_and_parts():
    cases = [
        (cv.Topic.get_with_detail("t", "a"), "<local>/t/a", ("", "t", "a")),
        (cv.Topic.get_with_detail("t", "", "n2"), "n2/t", ("n2", "t", "")),
        (cv.Topic.get_with_topic("n1/t/a/extra"), "n1/t/a", ("n1", "t", "a")),
        (cv.Topic.get_with_topic("only"), "only/", ("only", "", "")),
        (cv.Topic.get_with_topic(""), "<local>/", ("", "", "")),
    ]
    for topic, text, parts in cases:
        info = topic.info
        assert (info.node_alias, info.table_name, info.action_name) == parts
        assert str(topic) == text


def test_stat_of_an_unknown_topic():
    topic = cv.Topic.get_with_detail("nothing", "here")
    with pytest.raises(cv.ProgrammingError, match="Subscription topic: '<local>/nothing/here' does not exist."):
        topic.stat


def test_offsets_of_unknown_topics_are_engine_errors():
    topic = cv.Topic.get_with_detail("nothing", "here")
    for operation in (lambda: topic.processed_offset, topic.remove_offset, topic.unsubscribe):
        with pytest.raises(RuntimeError, match="doesn't exist"):
            operation()


# A name holding a NUL is shown whole, the message complete: a message ends at a raw NUL. A table or
# action name holding one is refused: it would end inside the topic every later call names.
NUL_NAME = "holds a NUL character: a name ends at it, and would be read as"


@pytest.mark.parametrize("script, refusal", [
    ('getTopicProcessedOffset("e\\0x")', "The subscription topic e\\x00x doesn't exist."),
    ('removeTopicOffset("e\\0x")', "The subscription topic e\\x00x doesn't exist."),
    ('unsubscribeTable("", "e\\0x", "a")', "The subscription topic <local>/e\\x00x/a doesn't exist."),
    ('objByName("e\\0x")', "Can't find the object with name e\\x00x."),
    ('subscribeTable("", "e\\0x", "a", 0, o)', f"subscribeTable: the table name 'e\\x00x' {NUL_NAME} e."),
    ('subscribeTable("", NAME, "e\\0x", 0, o)', f"subscribeTable: the action name 'e\\x00x' {NUL_NAME} e."),
    ('subscribeTable("", NAME, "\\0", 0, o)', f"subscribeTable: the action name '\\x00' {NUL_NAME} an empty name."),
], ids=["processed offset", "remove offset", "unsubscribe", "objByName", "table name", "action name", "action name only NUL"])
def test_a_name_holding_a_nul_is_shown_whole(source, script, refusal):
    _, name = source
    handler = cv._global_exec("streamTable(1:0, `id`sym`px, [4, 17, 16])")
    before = _worker_topics()
    with pytest.raises(RuntimeError) as info:
        cv._global_exec(script.replace("NAME", f'"{name}"'), {"o": handler})
    assert str(info.value).endswith(refusal)
    assert _worker_topics() == before


def test_unsubscribe_through_a_topic_with_a_node_alias_cancels_the_local_subscription(source):
    # The server argument is empty whatever the alias: the subscription made here is cancelled
    # by its table and action name.
    table, name = source
    recorder = Recorder()
    table.subscribe("act", recorder).submit()
    cv.Topic.get_with_detail(name, "act", "n9").unsubscribe()
    assert not any(f"/{name}/act" in row for row in _worker_topics())
    append_rows(table, 0, 3)
    assert not eventually(lambda: recorder.count() > 0, timeout=0.2)


def test_default_node_alias_is_taken_once():
    from fresh_process import run_fresh
    run_fresh("""
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        t = cv.Topic.get_with_detail("t", "a")
        assert str(cv.Topic.get_with_detail("t", "a")) == "<local>/t/a"
        cv.cv_info("", 0, "n1")
        assert str(t) == "n1/t/a"
        cv.cv_info("", 0, "n2")
        assert str(t) == "n1/t/a" and t.info.node_alias == "n1"
        assert str(cv.Topic.get_with_detail("t", "a")) == "n2/t/a"
        cv.cv_uninit()
    """)


# ---- delivery ----

def test_python_handler_receives_every_row_in_order(source):
    table, name = source
    recorder = Recorder()
    topic = table.subscribe("py", recorder).submit()
    for first in range(0, 300, 30):
        append_rows(table, first, 30)
    assert eventually(lambda: recorder.count() == 300)
    assert recorder.ids == list(range(300))
    assert threading.get_ident() not in recorder.threads
    assert eventually(lambda: topic.processed_offset == 299)
    topic.unsubscribe()


def test_batch_size_and_msg_as_table(source):
    table, _ = source
    recorder = Recorder()
    topic = table.subscribe("batch", recorder, msg_as_table=True, batch_size=50, throttle=30).submit()
    # Appends of whole batches: a remainder below the batch size would wait for the throttle.
    for first in range(0, 200, 50):
        append_rows(table, first, 50)
    assert eventually(lambda: recorder.count() == 200)
    assert all(size >= 50 for size in recorder.batches)
    # Fewer rows than a batch wait for the throttle (30 s here): they stay queued.
    append_rows(table, 200, 5)
    assert not eventually(lambda: recorder.count() > 200, timeout=0.3)
    assert topic.stat.queue_depth == 5
    topic.unsubscribe()


@pytest.mark.parametrize("door", ["keyword", "method"])
@pytest.mark.parametrize("seconds", [1, 0.4])
def test_throttle_releases_a_short_batch(source, door, seconds):
    # A fraction of a second is waited as given, as a script's subscribeTable waits it.
    table, _ = source
    recorder = Recorder()
    if door == "keyword":
        helper = table.subscribe("thr", recorder, batch_size=1000, throttle=seconds)
    else:
        helper = table.subscribe("thr", recorder).batch_size(1000).throttle(seconds)
    topic = helper.submit()
    assert topic.stat.throttle == seconds
    started = time.monotonic()
    append_rows(table, 0, 3)
    assert eventually(lambda: recorder.count() == 3, timeout=5)
    assert time.monotonic() - started >= seconds * 0.5
    topic.unsubscribe()


def test_offset_zero_replays_and_minus_one_skips(source):
    table, _ = source
    append_rows(table, 0, 10)
    replay, fresh = Recorder(), Recorder()
    t1 = table.subscribe("replay", replay, offset=0).submit()
    t2 = table.subscribe("fresh", fresh).submit()
    append_rows(table, 10, 5)
    assert eventually(lambda: replay.count() == 15 and fresh.count() == 5)
    assert replay.ids == list(range(15)) and fresh.ids == list(range(10, 15))
    t1.unsubscribe(False)
    assert t1.processed_offset == 14
    t1.remove_offset()
    t2.unsubscribe()


def test_the_offset_of_an_active_subscription_is_not_removed(source):
    # It used to answer as if done while the offset stayed where it was.
    table, name = source
    recorder = Recorder()
    topic = table.subscribe("active", recorder, offset=0).submit()
    append_rows(table, 0, 5)
    assert eventually(lambda: recorder.count() == 5 and topic.processed_offset == 4)
    for remove in (topic.remove_offset, lambda: cv._global_exec(f'removeTopicOffset("{topic}")')):
        with pytest.raises(RuntimeError) as info:
            remove()
        assert str(info.value).endswith(f"removeTopicOffset: the subscription <local>/{name}/active is still active; "
                                        "only the offset of a cancelled subscription can be removed.")
    assert topic.processed_offset == 4
    append_rows(table, 5, 2)
    assert eventually(lambda: recorder.count() == 7)


def test_handler_errors_are_counted(source):
    table, _ = source

    def broken(msg):
        raise ValueError("bad row")

    topic = table.subscribe("err", broken).submit()
    append_rows(table, 0, 4)
    assert eventually(lambda: topic.stat.failed_msg_count == 4)
    stat = topic.stat
    assert "bad row" in stat.last_err_msg and stat.last_failed_msg_id == 3
    assert isinstance(stat.last_failed_timestamp, cv.Timestamp)
    topic.unsubscribe()


@pytest.mark.parametrize("subscribe", ["python", "script"])
def test_a_dropped_engine_handler_is_reported_and_its_rows_wait(source, subscribe):
    """Rows sent to an engine that was dropped are not taken: the failure shows as a failing
    handler's does, and the offset stays before them."""
    table, name = source
    schema = {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}
    dummy = cv.convert_table({c: [] for c in schema}, schema)
    out = cv.convert_table({"time": [], "n": []}, {"time": "TIMESTAMP", "n": "LONG"})
    engine = cv._create_engine(cv.EngineType.CrossSectionalEngine, "fed", cv._global_exec("<count(px)>"),
                               dummy, out, "sym", "perBatch")
    if subscribe == "python":
        topic = table.subscribe("fed", engine).submit()
    else:
        cv._global_vars({"fedEngine": engine})
        cv._global_exec(f'subscribeTable("", "{name}", "fed", -1, fedEngine, true); fedEngine = 0')
        topic = cv.Topic.get_with_detail(name, "fed")
    append_rows(table, 0, 3)
    assert eventually(lambda: cv._global_exec(f'getTopicProcessedOffset("{topic}")') == 2)
    cv._global_call("dropStreamEngine", "fed")
    append_rows(table, 3, 4)
    assert eventually(lambda: topic.stat.failed_msg_count == 4)
    append_rows(table, 7, 2)
    assert not eventually(lambda: topic.stat.failed_msg_count != 4, timeout=0.3)
    stat = topic.stat
    assert stat.last_err_msg == "The stream engine fed has been dropped."
    assert stat.last_failed_msg_id == 6
    assert cv._global_exec(f'getTopicProcessedOffset("{topic}")') == 2
    topic.unsubscribe()


# A text filter is a value of the filter column, even one that is also the name of a built-in
# ("last", "count"): taken as the function, every batch failed and its rows were lost.
@pytest.mark.parametrize("door", ["python", "script"])
@pytest.mark.parametrize("value, wanted", [
    (["s1"], [1, 4]),
    ("s1", [1, 4]),
    ("last", [2, 5]),
    ("count", [3]),
])
def test_table_handler_and_value_filter(source, door, value, wanted):
    table, name = source
    table.set_filter_column("sym")
    schema = {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}
    sink = cv.create_stream_table(schema, 0, 0)
    if door == "python":
        given = cv._global_exec(f"[{value[0]!r}]") if isinstance(value, list) else value
        topic = table.subscribe("tbl", sink, filter=given).submit()
    else:
        cv._global_vars({"sink": sink})
        given = f"[{value[0]!r}]" if isinstance(value, list) else repr(value)
        cv._global_exec(f'subscribeTable("", "{name}", "tbl", -1, sink, false, 0, 1, -1, false, {given})')
        topic = cv.Topic.get_with_detail(name, "tbl")
    syms = ["s0", "s1", "last", "count", "s1", "last"]
    cv._global_call("append!", table, cv.convert_table(
        {"id": list(range(len(syms))), "sym": syms, "px": [0.5] * len(syms)}, schema))
    assert eventually(lambda: len(sink) == len(wanted))
    assert eventually(lambda: topic.processed_offset == len(syms) - 1)
    assert sink.id.to_list() == wanted
    assert topic.stat.failed_msg_count == 0
    assert topic.stat.filter
    topic.unsubscribe()


def test_unsubscribe_sends_the_empty_server_and_stops_delivery(source):
    table, _ = source
    recorder = Recorder()
    topic = table.subscribe("stop", recorder).submit()
    append_rows(table, 0, 3)
    assert eventually(lambda: recorder.count() == 3)
    topic.unsubscribe()
    append_rows(table, 3, 3)
    assert not eventually(lambda: recorder.count() > 3, timeout=0.2)
    with pytest.raises(RuntimeError, match="doesn't exist"):
        topic.processed_offset


def test_shared_tables_resolve_by_name_in_every_session_and_in_script_handlers(source):
    table, name = source
    sink, sink_name = shared_table("sink")
    append_rows(table, 0, 2)
    for session in (cv.Session(), cv.Session()):
        assert session.exec(f"exec id from {name}").to_list() == [0, 1]
    # A session's own variable of that name comes first.
    mine = cv.Session()
    mine.exec(f"{name} = 7")
    assert mine.exec(name) == 7
    handler = cv._global_exec(f"def (msg) {{ append!({sink_name}, msg) }}")
    topic = table.subscribe("copy", handler, msg_as_table=True).submit()
    append_rows(table, 2, 5)
    assert eventually(lambda: len(sink) == 5)
    assert sink.id.to_list() == [2, 3, 4, 5, 6]
    assert topic.stat.failed_msg_count == 0
    topic.unsubscribe()



# ---- handler tables no delivery could write ----

OLTP_OPTIONS = {"readOnly": False, "enableWAL": False, "syncOnTxnCommit": False, "enableCheckpoint": False,
                "checkpointThreshold": 100, "checkpointInterval": 100}
SCHEMA = {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}


@pytest.fixture
def database(tmp_path):
    """A writing connection holding the table `out` (of the stream's columns), and a read-only one."""
    path = str(tmp_path / "db")
    writer = cv.OLTPConnectionImpl.connect(path, dict(OLTP_OPTIONS))
    writer.create_table("out", types=SCHEMA, primary="id", secondary=[])
    return writer, cv.OLTPConnectionImpl.connect(path, dict(OLTP_OPTIONS, readOnly=True))


def _shared_read_only():
    table = cv.convert_table({c: [] for c in SCHEMA}, SCHEMA)
    name = f"ro{next(_handler_names)}"
    cv._global_exec(f'share(t, "{name}", true)', {"t": table})
    return table, f"the handler table {name} is read-only."


def _dropped_engine():
    name = f"gone{next(_handler_names)}"
    dummy = cv.convert_table({c: [] for c in SCHEMA}, SCHEMA)
    out = cv.convert_table({"sym": [], "px": []}, {"sym": "SYMBOL", "px": "DOUBLE"})
    engine = cv._global_exec(f'createReactiveStateEngine("{name}", <px>, d, o, `sym)', {"d": dummy, "o": out})
    cv._global_call("dropStreamEngine", name)
    return engine, f"the handler is the engine {name}, which has been dropped."


_handler_names = iter(range(10 ** 6))
UNWRITABLE_HANDLERS = {
    "OLTP table": lambda db: (db[0].sql("objByName(`out)"), "the handler table out can't be written: its rows change "
                              "only through a script of a connection to its database, and a subscription delivers in a "
                              "session of its own."),
    "read-only connection's table": lambda db: (db[1].sql("objByName(`out)"), "the handler table out is read-only."),
    "shared read-only table": lambda db: _shared_read_only(),
    "dropped engine": lambda db: _dropped_engine(),
}
SUBSCRIBE_DOORS = {
    "method": lambda db, table, name, handler: table.subscribe("h", handler).submit(),
    "with table": lambda db, table, name, handler: cv.subscribe_impl_with_table(table, "h", handler).submit(),
    "with conn": lambda db, table, name, handler: cv.subscribe_impl_with_conn(None, name, "h", handler).submit(),
    "script": lambda db, table, name, handler: cv._global_exec(f'subscribeTable("", "{name}", "h", -1, x, true)',
                                                               {"x": handler}),
    "connection's script": lambda db, table, name, handler: db[0].sql(
        f'subscribeTable("", "{name}", "h", -1, x, true)', vars={"x": handler}),
}


# A table handler that no delivery can ever write (every message would fail, seen only in the
# statistics) is refused at subscription, naming it, on every door: a database's table changes only
# through its connections' scripts, while deliveries run in the subscription's own session.
@pytest.mark.parametrize("door", list(SUBSCRIBE_DOORS))
@pytest.mark.parametrize("kind", list(UNWRITABLE_HANDLERS))
def test_a_handler_table_no_delivery_can_write_is_refused(source, database, kind, door):
    table, name = source
    handler, refusal = UNWRITABLE_HANDLERS[kind](database)
    with pytest.raises(RuntimeError) as info:
        SUBSCRIBE_DOORS[door](database, table, name, handler)
    assert "subscribeTable: " + refusal in str(info.value)
    assert not [row for row in _worker_topics() if f"/{name}/" in row]


# What a delivery can write is kept: a table, an engine, and a function that writes the database's
# table through a connection's script.
def test_handlers_a_delivery_can_write_are_taken(source, database):
    table, name = source
    writer = database[0]
    sink = cv.create_stream_table(SCHEMA, 0, 0)
    into_db = cv.FunctionDef(lambda msg: writer.sql("t = objByName(`out); append!(t, rows)", vars={"rows": msg}))
    topics = [table.subscribe("sink", sink, msg_as_table=True).submit(),
              table.subscribe("db", into_db, msg_as_table=True).submit()]
    append_rows(table, 0, 3)
    assert eventually(lambda: len(sink) == 3 and len(writer.sql("select * from objByName(`out)")) == 3)
    assert [topic.stat.failed_msg_count for topic in topics] == [0, 0]
    for topic in topics:
        topic.unsubscribe()


# A table handler gets the stream table's rows (id INT, sym SYMBOL, px DOUBLE) as they are: one whose
# columns no such row fits is refused at subscription on every door, as an engine refuses such an output.
MISFIT_HANDLERS = {
    "a STRING column": ({"id": "INT", "sym": "SYMBOL", "px": "STRING"},
                        "'s column px (STRING) can't take the stream table {name}'s column px (DOUBLE)."),
    "a VOID column": ({"id": "INT", "sym": "SYMBOL", "px": None},
                      "'s column px (VOID) can't take the stream table {name}'s column px (DOUBLE)."),
    "two columns": ({"id": "INT", "sym": "SYMBOL"}, "'s 2 columns can't take the 3 columns of the stream table {name}."),
    "four columns": ({"id": "INT", "sym": "SYMBOL", "px": "DOUBLE", "q": "INT"},
                     "'s 4 columns can't take the 3 columns of the stream table {name}."),
}


def _empty_table(types):
    return cv.convert_table({c: [] for c in types}, {c: t for c, t in types.items() if t})


@pytest.mark.parametrize("door", list(SUBSCRIBE_DOORS))
@pytest.mark.parametrize("kind", list(MISFIT_HANDLERS))
def test_a_handler_table_no_message_fits_is_refused(source, database, kind, door):
    table, name = source
    types, refusal = MISFIT_HANDLERS[kind]
    handler = _empty_table(types)
    with pytest.raises(RuntimeError) as info:
        SUBSCRIBE_DOORS[door](database, table, name, handler)
    assert "subscribeTable: the handler table " in str(info.value)
    assert str(info.value).endswith(refusal.format(name=name))
    assert not [row for row in _worker_topics() if f"/{name}/" in row]


# Kept: columns of types an append casts the rows into, and any table where a filter function makes
# the rows it gets.
def test_handler_tables_the_rows_fit_are_taken(source):
    table, name = source
    cast = _empty_table({"id": "LONG", "sym": "STRING", "px": "FLOAT"})
    narrow = _empty_table({"id": "INT", "px": "DOUBLE"})
    cv._global_exec("def idAndPx(m) { return select id, px from m }")
    topics = [table.subscribe("cast", cast).submit(),
              cv._global_exec(f'subscribeTable("", "{name}", "narrow", -1, x, true, 0, 1, -1, false, idAndPx)', {"x": narrow})]
    append_rows(table, 0, 3)
    assert eventually(lambda: len(cast) == 3 and len(narrow) == 3)
    assert cast["px"].to_list() == [0.0, 0.5, 1.0] and narrow["id"].to_list() == [0, 1, 2]
    topics[0].unsubscribe()


# Stream tables that are each other's handlers, at any remove, would pass the rows round without
# end: the subscription that closes the cycle is refused, naming its tables; a chain is taken.
@pytest.mark.parametrize("length", [2, 3])
def test_a_subscription_closing_a_cycle_of_table_handlers_is_refused(length):
    tables = dict(reversed(shared_table()) for _ in range(length))
    names = list(tables)
    closing_doors = {
        "script": lambda src, to: cv._global_exec(f'subscribeTable("", "{src}", "round", -1, {to}, true)'),
        "method": lambda src, to: tables[src].subscribe("round", tables[to]).submit(),
    }
    try:
        for src, to in zip(names, names[1:]):
            cv._global_exec(f'subscribeTable("", "{src}", "round", -1, {to}, true)')
        for door in closing_doors.values():
            with pytest.raises(RuntimeError) as info:
                door(names[-1], names[0])
            assert str(info.value).endswith(
                f"subscribeTable: the handler table {names[0]} closes a cycle of subscriptions, so rows appended to "
                f"{names[-1]} would go round without end: {' -> '.join(names[-1:] + names)}.")
        append_rows(tables[names[0]], 0, 2)
        assert eventually(lambda: len(tables[names[-1]]) == 2)
        time.sleep(0.2)
        assert [len(table) for table in tables.values()] == [2] * length
    finally:
        for row in _worker_topics():
            _, table_name, action = row.split("/")
            if table_name in tables:
                cv.Topic.get_with_detail(table_name, action).unsubscribe()


# An engine on the way round is a step of the cycle too: its output, or its route's handler, is the
# table the rows reach next.
ENGINES_ON_THE_WAY = {
    "reactive engine": lambda name, out: cv._global_exec(
        f'createReactiveStateEngine("{name}", <[id, px]>, d, o, `sym)',
        {"d": _empty_table(SCHEMA), "o": out}),
    "broadcast engine": lambda name, out: cv._global_exec(
        f'createStreamBroadcastEngine("{name}", d, [o])', {"d": _empty_table(SCHEMA), "o": out}),
}


@pytest.mark.parametrize("kind", list(ENGINES_ON_THE_WAY))
def test_a_cycle_through_an_engine_is_refused(kind):
    (a, an), (b, bn) = shared_table(), shared_table()
    engine_name = f"round{next(_handler_names)}"
    if kind == "reactive engine":
        b = cv.create_stream_table({"sym": "SYMBOL", "id": "INT", "px": "DOUBLE"}, 0, 0)
        bn = f"rb{next(_handler_names)}"
        b.share(bn)
    engine = ENGINES_ON_THE_WAY[kind](engine_name, b)
    try:
        cv._global_exec(f'subscribeTable("", "{an}", "round", -1, e, true)', {"e": engine})
        if kind == "reactive engine":
            closing = lambda: cv._global_exec(f'subscribeTable("", "{bn}", "round", -1, {an}, true, 0, 1, -1, false, '
                                              f'def(m) {{ return select id, sym, px from m }})')
        else:
            closing = lambda: cv._global_exec(f'subscribeTable("", "{bn}", "round", -1, {an}, true)')
        with pytest.raises(RuntimeError) as info:
            closing()
        assert str(info.value).endswith(
            f"subscribeTable: the handler table {an} closes a cycle of subscriptions, so rows appended to {bn} would go "
            f"round without end: {bn} -> {an} -> {engine_name} -> {bn}.")
    finally:
        for row in _worker_topics():
            _, table_name, action = row.split("/")
            if table_name in (an, bn):
                cv.Topic.get_with_detail(table_name, action).unsubscribe()
        cv._global_call("dropStreamEngine", engine_name)


# ---- value filters compared as the stream filter compares its condition ----

DAY, MORNING = "2024-01-02T00:00:00", "2024-01-02T09:30:00.001"
UUIDS = ["5d212a78-cc48-e3b1-4235-b4d91473ee87", "00000000-0000-0000-0000-000000000002"]


def _script(text):
    return lambda: cv._global_exec(text)


def _subscribe_with_filter(door, table, name, sink, value):
    cv._global_vars({"filter_sink": sink, "filter_values": value})
    if door == "python":
        # the Python door takes the filter's values as one engine value (or a text)
        given = value if isinstance(value, (cv.Constant, str)) else cv._global_exec("filter_values")
        return table.subscribe("by_value", sink, filter=given).submit()
    cv._global_exec(f'subscribeTable("", "{name}", "by_value", -1, filter_sink, true, 0, 1, -1, false, filter_values)')
    return cv.Topic.get_with_detail(name, "by_value")


def _stream_filter_picks(schema, rows, value):
    empty = {column: [] for column in schema}
    picked = cv.convert_table(empty, schema)
    route = cv._create_engine(cv.EngineType.StreamFilterEngine, "as_subscription", cv.convert_table(empty, schema),
                              [{"handler": picked, "condition": value}], "k")
    try:
        cv._global_call("appendMsg", route, rows)
    finally:
        cv._global_call("dropStreamEngine", "as_subscription")
    return picked.v.to_list()


# A subscription's value filter delivers the rows the stream filter picks for the same values. Dates
# on a TIMESTAMP or NANOTIMESTAMP column (months on a DATE one) stand for their exact moments: the
# column's values were moved to the filter's type, so one row between them failed its whole batch,
# the matching rows with it. No values pick no row (an empty list failed every batch), and texts on
# a UUID, IPADDR or INT128 column are its values (they picked nothing).
@pytest.mark.parametrize("door", ["python", "script"])
@pytest.mark.parametrize("ktype, keys, value, wanted", [
    ("TIMESTAMP", [np.datetime64(MORNING, "ms"), np.datetime64(DAY, "ms"), np.datetime64("2024-01-03", "ms")],
     _script("[2024.01.02]"), [1]),
    ("TIMESTAMP", [np.datetime64(MORNING, "ms"), np.datetime64(DAY, "ms"), None], lambda: [dt.date(2024, 1, 2)], [1]),
    ("TIMESTAMP", [np.datetime64(MORNING, "ms"), np.datetime64(DAY, "ms")], lambda: {dt.date(2024, 1, 2)}, [1]),
    ("TIMESTAMP", [np.datetime64(MORNING, "ms"), np.datetime64(DAY, "ms")], _script("2024.01.02"), [1]),
    ("NANOTIMESTAMP", [np.datetime64("2024-01-02T09:30", "ns"), np.datetime64(DAY, "ns"), np.datetime64("2024-01-03", "ns")],
     _script("[2024.01.02]"), [1]),
    ("NANOTIMESTAMP", [np.datetime64(DAY, "ns") + 1, np.datetime64(DAY, "ns")], lambda: [np.datetime64(DAY, "ms")], [1]),
    ("DATE", [np.datetime64("2024-01-02"), np.datetime64("2024-01-01"), np.datetime64("2024-02-01")],
     _script("[2024.01M]"), [1]),
    ("DATE", [np.datetime64("2024-01-02"), np.datetime64("2024-01-01")], _script("2024.01M"), [1]),
    ("DATETIME", [np.datetime64(MORNING, "s"), np.datetime64(DAY, "s")], _script("[2024.01.02]"), [1]),
    ("TIME", [dt.time(9, 30, 0, 1000), dt.time(9, 30)], _script("[09:30:00]"), [1]),
    # a finer filter value on a coarser column: the column's values are its moments too
    ("DATE", [np.datetime64("2024-01-02"), np.datetime64("2024-01-03")], _script("[2024.01.02T00:00:00.000]"), [0]),
    ("DATE", [np.datetime64("2024-01-02"), np.datetime64("2024-01-03")], _script("[2024.01.02T09:30:00.000]"), []),
    ("DATE", [np.datetime64("2024-01-02"), np.datetime64("3000-01-01")], _script("[nanotimestamp(2024.01.02T00:00:00.000)]"),
     [0]),
    ("DOUBLE", [1.0, 1.5, 2.0], lambda: [1, 2], [0, 2]),
    ("INT", [1, 2, 3], lambda: [1.0, 3.0], [0, 2]),
    ("LONG", [2**53, 2**53 + 1], lambda: [float(2**53)], [0]),
    ("SYMBOL", ["a", "b", "c"], lambda: ["a", "c"], [0, 2]),
    ("SYMBOL", ["a", "b", "c"], lambda: "b", [1]),
    ("STRING", ["a", "b", None], lambda: ["b"], [1]),
    ("INT", [1, None, 3], lambda: [None], [1]),
    ("SYMBOL", ["a", None, "c"], lambda: [None], [1]),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), None], lambda: [None], [1]),
    ("INT", [1, None, 3], lambda: [], []),
    ("INT", [1, None, 3], _script("[]"), []),
    ("SYMBOL", ["a", None, "c"], lambda: [], []),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), None], lambda: [], []),
    ("UUID", [UUIDS[0], UUIDS[1], None], lambda: [UUIDS[1]], [1]),
    ("UUID", [UUIDS[0], UUIDS[1], None], lambda: UUIDS[0], [0]),
    ("IPADDR", ["10.0.0.1", "::1", None], lambda: ["::1"], [1]),
    ("INT128", ["0" * 31 + "1", "f" * 32, None], lambda: ["f" * 32], [1]),
    # the script's nulls are DOUBLE: a null of any type stands for the column's null
    ("INT", [1, None, 3], _script("[NULL]"), [1]),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), None], _script("[NULL]"), [1]),
    ("DATE", [np.datetime64("2024-01-02"), None], _script("[NULL]"), [1]),
    ("SYMBOL", ["a", None, "c"], _script("[NULL]"), [1]),
    ("SYMBOL", ["a", None, "c"], _script("[NULL, NULL]"), [1]),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), None], _script("int(NULL)"), [1]),
    ("DATE", [np.datetime64("2024-01-02"), None], _script("long(NULL)"), [1]),
    # a count is a value of a temporal column, as an append takes it
    ("TIMESTAMP", [np.datetime64(1, "ms"), np.datetime64(DAY, "ms")], _script("[1]"), [0]),
    # numbers within a decimal column's range are compared exactly, never rounded to it; on a FLOAT
    # column they are the FLOATs an append of them stores, so 0.1 finds the row 0.1 made
    ("DECIMAL64(2)", [Decimal("1.56"), Decimal("2.50")], lambda: [Decimal("1.5600")], [0]),
    ("DECIMAL64(2)", [Decimal("1.56"), Decimal("2.50")], lambda: [1.555], []),
    ("FLOAT", [1.5, 3e38], lambda: [1.5, -3e38], [0]),
    ("FLOAT", [0.1, 0.5, 0.2], lambda: [0.1, 0.2], [0, 2]),
    ("FLOAT", [0.1, 0.5], lambda: 0.1, [0]),
    ("FLOAT", [0.1, 0.5], _script("[0.1]"), [0]),
    ("FLOAT", [16777216.0, 1.0], lambda: [16777217], [0]),
], ids=["TIMESTAMP [DATE]", "TIMESTAMP [date]", "TIMESTAMP set of date", "TIMESTAMP DATE", "NANOTIMESTAMP [DATE]",
        "NANOTIMESTAMP [ms]", "DATE [MONTH]", "DATE MONTH", "DATETIME [DATE]", "TIME [SECOND]", "DATE [midnight]",
        "DATE [09:30]", "DATE past the filter's range", "DOUBLE [ints]", "INT [floats]", "LONG [2^53 float]", "SYMBOL [texts]", "SYMBOL text", "STRING [text]",
        "INT [None]", "SYMBOL [None]", "TIMESTAMP [None]", "INT []", "INT script []", "SYMBOL []", "TIMESTAMP []",
        "UUID [text]", "UUID text", "IPADDR [text]", "INT128 [text]", "INT script [NULL]", "TIMESTAMP script [NULL]",
        "DATE script [NULL]", "SYMBOL script [NULL]", "SYMBOL script [NULL, NULL]", "TIMESTAMP INT null",
        "DATE LONG null", "TIMESTAMP [count]", "DECIMAL64(2) [exact]", "DECIMAL64(2) [finer]", "FLOAT [1.5]", "FLOAT [0.1, 0.2]", "FLOAT 0.1",
        "FLOAT script [0.1]", "FLOAT [2^24 + 1]"])
def test_value_filter_delivers_what_the_stream_filter_picks(door, ktype, keys, value, wanted):
    schema = {"k": ktype, "v": "LONG"}
    table, name = shared_table("byvalue", schema)
    table.set_filter_column("k")
    sink = cv.create_stream_table(schema, 0, 0)
    rows = cv.convert_table({"k": keys, "v": list(range(len(keys)))}, schema)
    topic = _subscribe_with_filter(door, table, name, sink, value())
    try:
        # in two batches, the second one row: a row between the values fails neither
        cv._global_call("append!", table, rows)
        assert eventually(lambda: topic.processed_offset == len(keys) - 1)
        cv._global_call("append!", table, cv.convert_table({"k": keys[:1], "v": [len(keys)]}, schema))
        assert eventually(lambda: topic.processed_offset == len(keys))
        stat = topic.stat
        assert (stat.failed_msg_count, stat.last_err_msg) == (0, "")
        expected = wanted + ([len(keys)] if 0 in wanted else [])
        assert sink.v.to_list() == expected
        assert _stream_filter_picks(schema, rows, value()) == wanted
    finally:
        topic.unsubscribe()


# A `where ... in` picks the rows the stream filter picks for a list of nulls of any type: the null
# row, on every column type (the `where` found it on number columns only).
@pytest.mark.parametrize("ktype, keys", [
    ("INT", [1, None]), ("TIMESTAMP", [np.datetime64(DAY, "ms"), None]), ("DATE", [np.datetime64("2024-01-02"), None]),
    ("SECOND", [3600, None]), ("SYMBOL", ["a", None]), ("STRING", ["a", None]), ("UUID", [UUIDS[0], None]),
])
@pytest.mark.parametrize("nulls", ["[NULL]", "[NULL, NULL]", "[long(NULL)]", "[string(NULL)]", "[timestamp(NULL)]"])
def test_where_in_picks_the_null_rows_the_stream_filter_picks(ktype, keys, nulls):
    schema = {"k": ktype, "v": "LONG"}
    rows = cv.convert_table({"k": keys, "v": [0, 1]}, schema)
    where = cv._global_exec(f"exec v from t where k in {nulls}", {"t": rows}).to_list()
    assert where == _stream_filter_picks(schema, rows, cv._global_exec(nulls)) == [1]


def _taken_by_no_append(ktype, script, vtype, shown=None):
    """A refusal case: the script's values, of a type the column k takes by no append."""
    shown = shown or script
    why = f"The column k expects type {ktype} but the value has type {vtype}."
    return (ktype, _script(script),
            f"subscribeTable: the filter {shown} can't be compared with the filter column k ({ktype}): {why}",
            f"the condition {shown} can't select rows: {why}")


def _bytes_not_text(ktype):
    """A refusal case: BLOB bytes that are not UTF-8 on a text column k, which no append of them makes."""
    why = f"The value b'a\\xffb' (at index 1) is not UTF-8 text; {ktype} holds UTF-8 text only."
    return (ktype, lambda: cv.Vector.from_list([b"ok", b"a\xffb"], type="BLOB"),
            f"subscribeTable: the filter [ok,a\\xFFb] can't be compared with the filter column k ({ktype}): {why}",
            f"the condition [ok,a\\xFFb] can't select rows: {why}")


# A filter no value of the column could be compared with is refused when subscribing, naming the
# filter and the column, as the stream filter refuses it when made: it failed every batch instead.
@pytest.mark.parametrize("door", ["python", "script"])
@pytest.mark.parametrize("ktype, value, shown, stream_filter_shown", [
    ("DATE", _script("[09:30:00]"),
     "subscribeTable: the filter [09:30:00] can't be compared with the filter column k (DATE): ",
     "the condition [09:30:00] can't select rows: "),
    ("UUID", lambda: [UUIDS[0], "nope"],
     'subscribeTable: the filter\'s text "nope" is not a UUID, the filter column k\'s type.',
     'the condition\'s text "nope" is not a UUID, the filter column\'s type.'),
    ("IPADDR", lambda: "10.0.0.256",
     'subscribeTable: the filter\'s text "10.0.0.256" is not an IPADDR, the filter column k\'s type.',
     'the condition\'s text "10.0.0.256" is not an IPADDR, the filter column\'s type.'),
    # a value the column takes by no append, which could never match
    _taken_by_no_append("SYMBOL", "[1]", "INT"),
    _taken_by_no_append("TIMESTAMP", "[09:30:00.001]", "TIME"),
    _taken_by_no_append("DATE", "[1.5]", "DOUBLE"),
    _taken_by_no_append("INT", '["A"]', "STRING", shown="[A]"),
    _taken_by_no_append("DATE", "[NULL, 1.5]", "DOUBLE", shown="[,1.5]"),
    # a number a column of whole numbers never holds
    ("INT", _script("[1.0, 2.5]"),
     "subscribeTable: the filter [1,2.5] can't be compared with the filter column k (INT): The value 2.5 (at index 1) "
     "is not a whole number, as INT needs",
     "the condition [1,2.5] can't select rows: The value 2.5 (at index 1) is not a whole number, as INT needs"),
    ("SHORT", _script("[65537]"),
     "subscribeTable: the filter [65537] can't be compared with the filter column k (SHORT): The value 65537 (at index 0) "
     "is outside the range of SHORT",
     "the condition [65537] can't select rows: The value 65537 (at index 0) is outside the range of SHORT"),
    # a number past a decimal or FLOAT column's range
    ("DECIMAL64(2)", _script("[1.5, 1e30]"),
     "subscribeTable: the filter [1.5,1e+30] can't be compared with the filter column k (DECIMAL64(2)): The value 1e+30 "
     "(at index 1) is outside the range of DECIMAL64(2)",
     "the condition [1.5,1e+30] can't select rows: The value 1e+30 (at index 1) is outside the range of DECIMAL64(2)"),
    ("FLOAT", _script("[1e39]"),
     "subscribeTable: the filter [1e+39] can't be compared with the filter column k (FLOAT): The value 1e+39 (at index 0) "
     "is outside the range of FLOAT",
     "the condition [1e+39] can't select rows: The value 1e+39 (at index 0) is outside the range of FLOAT"),
    # bytes a text column never holds
    _bytes_not_text("SYMBOL"),
    _bytes_not_text("STRING"),
    # a count past a time column's range
    ("SECOND", _script("[90000]"),
     "subscribeTable: the filter [90000] can't be compared with the filter column k (SECOND): The value 90000 (at index 0) "
     "is outside the range of SECOND; it holds a time of day, 0 to 86399.",
     "the condition [90000] can't select rows: The value 90000 (at index 0) is outside the range of SECOND"),
    ("DATE", _script("[1099511627776]"),
     "subscribeTable: the filter [1099511627776] can't be compared with the filter column k (DATE): The value "
     "1099511627776 (at index 0) is outside the range of DATE",
     "the condition [1099511627776] can't select rows: The value 1099511627776 (at index 0) is outside the range of DATE"),
    # an array column, whose rows hold several values each
    ("INT[]", _script("[2]"),
     "subscribeTable: the filter [2] can't be compared with the filter column k (INT[]): in can't look up the rows of an "
     "array vector (INT[]): each row holds several values.",
     "the condition [2] can't select rows: in can't look up the rows of an array vector (INT[])"),
], ids=["DATE [SECOND]", "UUID [text, nope]", "IPADDR bad text", "SYMBOL [1]", "TIMESTAMP [TIME]", "DATE [1.5]",
        "INT [text]", "DATE [NULL, 1.5]", "INT [1.0, 2.5]", "SHORT [65537]", "DECIMAL64(2) [1e30]", "FLOAT [1e39]",
        "SYMBOL [bytes]", "STRING [bytes]", "SECOND [90000]", "DATE [2**40]", "INT[] [2]"])
def test_value_filter_that_cannot_select_is_refused_when_subscribing(door, ktype, value, shown, stream_filter_shown):
    schema = {"k": ktype, "v": "LONG"}
    table, name = shared_table("unfit", schema)
    table.set_filter_column("k")
    sink = cv.create_stream_table(schema, 0, 0)
    with pytest.raises(Exception) as info:
        _subscribe_with_filter(door, table, name, sink, value())
    assert shown in str(info.value)
    assert not [row for row in _worker_topics() if f"/{name}/" in row]
    with pytest.raises(Exception, match="streamFilter: " + re.escape(stream_filter_shown)):
        _stream_filter_picks(schema, cv.convert_table({"k": [], "v": []}, schema), value())


# (keyword, value, message): a batch size or hash outside its domain is refused, from Python and script alike.
@pytest.mark.parametrize("keyword, value, message", [
    ("batch_size", -5, "the batch size can't be negative"),
    ("hash", -99, "the hash must be -1 \\(none\\) or a thread number from 0"),
])
def test_a_negative_batch_size_or_hash_is_refused(source, keyword, value, message):
    table, name = source
    with pytest.raises(Exception, match=f"subscribeTable: {message}\\."):
        table.subscribe("neg", print, **{keyword: value}).submit()
    args = {"batch_size": f"false, {value}", "hash": f"false, 0, 1, {value}"}[keyword]
    with pytest.raises(Exception, match=f"subscribeTable: {message}\\."):
        cv._global_exec(f'subscribeTable("", "{name}", "neg", -1, def(m){{}}, {args})')
    assert not any(t.endswith("/neg") for t in _worker_topics())


@pytest.mark.parametrize("door", ["python", "script"])
def test_a_throttle_longer_than_the_clock_holds_still_waits(source, door):
    # Past about 9.2e9 seconds the wait had wrapped round to none: the short batch went at once.
    table, name = source
    recorder = Recorder()
    if door == "python":
        topic = table.subscribe("long", recorder, batch_size=10, throttle=1e16).submit()
    else:
        cv._global_exec("def long_throttle_handler(msg) { }")
        cv._global_exec(f'subscribeTable("", "{name}", "long", -1, long_throttle_handler, false, 10, 1e16)')
        topic = cv.Topic.get_with_detail(name, "long")
    assert topic.stat.throttle == 1e16
    append_rows(table, 0, 3)
    assert not eventually(lambda: recorder.count() > 0 or topic.processed_offset >= 0, timeout=0.5)
    assert topic.stat.queue_depth == 3
    topic.unsubscribe()
