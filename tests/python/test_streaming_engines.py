"""Stream engines from Python: EngineType, _create_engine, the engine classes, their statistics,
and the reactive state engine fed by a subscription."""
import datetime as dt
import re
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from streaming_support import append_rows, eventually, shared_table

ENGINE_CLASSES = [
    (cv.StreamBroadcastEngine, "StreamBroadcastEngine", 0),
    (cv.TimeSeriesEngine, "TimeSeriesEngine", 1),
    (cv.CrossSectionalEngine, "CrossSectionalEngine", 2),
    (cv.ReactiveStateEngine, "ReactiveStateEngine", 3),
    (cv.StreamFilterEngine, "StreamFilterEngine", 4),
]


@pytest.fixture(autouse=True)
def _runtime(runtime):
    yield runtime
    for name in _engine_names():
        cv._global_call("dropStreamEngine", name)


def _engine_names():
    stats = cv._global_call("getStreamEngineStat")
    return [name for key in cv._global_call("keys", stats).to_list() for name in stats[key]["name"].to_list()]


def dummy():
    return cv.convert_table({"id": [], "sym": [], "px": []}, {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"})


def output(**columns):
    return cv.convert_table({k: [] for k in columns}, columns)


# The engine is refused with exactly this text, and nothing is registered under its name.
def assert_refused_when_made(make, message, name):
    with pytest.raises(Exception) as info:
        make()
    assert str(info.value) == message
    assert name not in _engine_names()


@pytest.mark.parametrize("text, member", [
    ("StreamFilter", "StreamFilterEngine"), ("StreamFilterEngine", "ExtensionEngine"),
    ("ReactiveStreamEngine", "ReactiveStateEngine"), ("ReactiveStateEngine", "ReactiveStateEngine"),
    ("StreamBroadcastEngine", "StreamBroadcastEngine"), ("TimeSeriesEngine", "TimeSeriesEngine"),
    ("CrossSectionalEngine", "CrossSectionalEngine"), ("ExtensionEngine", "ExtensionEngine"),
    ("", "ExtensionEngine"), ("timeseriesengine", "ExtensionEngine"), ("anything", "ExtensionEngine"),
])
def test_get_from_str(text, member):
    assert cv.EngineType.get_from_str(text) == getattr(cv.EngineType, member)


def test_engine_type_values_and_construction():
    assert [int(m) for m in (cv.EngineType.StreamBroadcastEngine, cv.EngineType.ExtensionEngine)] == [0, 5]
    assert cv.EngineType(3) == cv.EngineType.ReactiveStateEngine
    assert cv.EngineType(2**31 - 1).value == 2**31 - 1 and cv.EngineType(-2**31).value == -2**31
    for bad in (2**31, 1.0, "3"):
        with pytest.raises(TypeError):
            cv.EngineType(bad)
    assert not hasattr(cv, "ExtensionEngine")


@pytest.mark.parametrize("value", [6, -1, 1000])
def test_unknown_engine_type_is_refused_after_conversion(value):
    with pytest.raises(cv.ProgrammingError, match="^Unrecongnized engine type.$"):
        cv._create_engine(cv.EngineType(value), "x")


def test_arguments_are_converted_before_the_type_is_checked():
    with pytest.raises(Exception) as caught:
        cv._create_engine(cv.EngineType(9), object())
    assert not isinstance(caught.value, cv.ProgrammingError) or "Unrecongnized" not in str(caught.value)


def test_extension_engine_has_no_creation_function():
    with pytest.raises(cv.ProgrammingError, match="createExtensionEngine"):
        cv._create_engine(cv.EngineType.ExtensionEngine)


@pytest.mark.parametrize("cls, name, value", ENGINE_CLASSES)
def test_engine_classes(cls, name, value):
    assert issubclass(cls, cv.StreamEngine) and issubclass(cls, cv.Table)
    assert cls.engine_type == getattr(cv.EngineType, name) and cls.engine_type.value == value
    with pytest.raises(TypeError):
        cls()


def _create_all():
    out = output(sym="SYMBOL", v="DOUBLE")
    spec = cv.convert_dictionary({"handler": dummy()}, "STRING", "ANY", True)
    return {
        cv.EngineType.StreamBroadcastEngine: cv._create_engine(cv.EngineType.StreamBroadcastEngine, "b1", dummy(), [dummy(), dummy()]),
        cv.EngineType.TimeSeriesEngine: cv._create_engine(cv.EngineType.TimeSeriesEngine, "t1", 60000, 60000,
                                                           cv._global_exec("<sum(px)>"), dummy(), output(t="TIMESTAMP", v="DOUBLE")),
        cv.EngineType.CrossSectionalEngine: cv._create_engine(cv.EngineType.CrossSectionalEngine, "c1",
                                                               cv._global_exec("<avg(px)>"), dummy(), output(t="TIMESTAMP", v="DOUBLE"),
                                                               "sym", "keyCount", 3),
        cv.EngineType.ReactiveStateEngine: cv._create_engine(cv.EngineType.ReactiveStateEngine, "r1",
                                                              cv._global_exec("<mavg(px, 2)>"), dummy(), out, "sym"),
        cv.EngineType.StreamFilterEngine: cv._create_engine(cv.EngineType.StreamFilterEngine, "f1", dummy(), spec),
    }


def test_created_engines_have_their_class_text_and_stat():
    engines = _create_all()
    expected_keys = {
        cv.EngineType.StreamFilterEngine: ["user", "status", "last_err_msg", "num_rows", "filters"],
        cv.EngineType.ReactiveStateEngine: ["user", "status", "last_err_msg", "num_groups", "num_rows", "num_metrics", "snapshot_dir",
                                            "snapshot_interval", "snapshot_msg_id", "snapshot_timestamp", "memory_used"],
        cv.EngineType.TimeSeriesEngine: ["user", "status", "last_err_msg", "window_time", "step", "use_system_time", "num_groups",
                                         "num_rows", "num_metrics", "metrics", "snapshot_dir", "snapshot_interval", "snapshot_msg_id",
                                         "snapshot_timestamp", "garbage_size", "memory_used"],
        cv.EngineType.StreamBroadcastEngine: ["user", "status", "last_err_msg", "num_groups", "num_rows", "num_metrics", "metrics",
                                              "snapshot_dir", "snapshot_interval", "snapshot_msg_id", "snapshot_timestamp",
                                              "garbage_size", "memory_used"],
        cv.EngineType.CrossSectionalEngine: ["user", "status", "last_err_msg", "num_rows", "num_metrics", "metrics",
                                             "triggering_pattern", "triggering_interval", "snapshot_dir", "snapshot_interval",
                                             "snapshot_msg_id", "snapshot_timestamp", "memory_used"],
    }
    counts = {}
    for engine_type, engine in engines.items():
        cls = next(c for c, n, v in ENGINE_CLASSES if v == engine_type.value)
        assert type(engine) is cls
        assert engine.engine_type == engine_type
        assert str(engine) == repr(engine) and str(engine).startswith(engine_type.name + "(name=")
        stat = engine.stat
        assert list(stat) == expected_keys[engine_type]
        assert stat is not engine.stat
        counts[engine_type.name] = len(stat)
    assert [counts[n] for n in ("StreamFilterEngine", "ReactiveStateEngine", "TimeSeriesEngine", "StreamBroadcastEngine",
                                "CrossSectionalEngine")] == [5, 11, 16, 13, 13]
    cross = engines[cv.EngineType.CrossSectionalEngine].stat
    assert cross["triggering_pattern"] == "key_count" and cross["triggering_interval"] == 3
    reactive = engines[cv.EngineType.ReactiveStateEngine].stat
    assert reactive["snapshot_interval"] is None and reactive["num_rows"] == 0
    assert isinstance(reactive["snapshot_timestamp"], cv.Timestamp)
    assert engines[cv.EngineType.TimeSeriesEngine].stat["use_system_time"] is False


def test_engine_names_in_text_forms():
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "named", cv._global_exec("<px>"), dummy(),
                               output(sym="SYMBOL", v="DOUBLE"), "sym")
    assert str(engine) == "ReactiveStateEngine(name=named)"


def test_stat_of_a_dropped_engine():
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "gone", cv._global_exec("<px>"), dummy(),
                               output(sym="SYMBOL", v="DOUBLE"), "sym")
    cv._global_call("dropStreamEngine", "gone")
    with pytest.raises(cv.ProgrammingError, match="^Engine (is invalid|has no stat).$"):
        engine.stat


def test_creation_errors_reach_python():
    with pytest.raises(Exception, match="the dummy table must be a table"):
        cv._create_engine(cv.EngineType.ReactiveStateEngine, "bad", cv._global_exec("<px>"), 3, dummy(), "sym")
    with pytest.raises(Exception, match="already exists"):
        for _ in range(2):
            cv._create_engine(cv.EngineType.ReactiveStateEngine, "twice", cv._global_exec("<px>"), dummy(),
                              output(sym="SYMBOL", v="DOUBLE"), "sym")



# The reactive engine's settings after the filter: the ones it does not implement are refused when
# given (a snapshot directory was taken unread, and nothing was saved), and nothing is registered;
# a null stands for one not given, and keepOrder is met by the input order the output always keeps.
@pytest.mark.parametrize("extra, refused", [
    ('"/tmp/reactive_snapshots"', "a snapshot directory"),
    ("NULL, 1000", "a snapshot interval"),
    ("NULL, NULL, true, <px>", "the 10th argument"),
    ("NULL, NULL, NULL, NULL, 10", "the 11th argument"),
    ('NULL, NULL, NULL, NULL, NULL, "g1"', "the 12th argument"),
    ('NULL, NULL, "yes"', "createReactiveStateEngine: keepOrder must be true or false."),
        ("NULL, NULL, 0.5", "createReactiveStateEngine: keepOrder must be true or false."),
    ("NULL, NULL, NULL, NULL, NULL, NULL", None),
    ("NULL, NULL, true", None),
    ("NULL, NULL, false", None),
])
def test_reactive_state_engine_settings_after_the_filter(extra, refused):
    cv._global_vars({"rseDummy": dummy(), "rseOut": output(sym="SYMBOL", v="DOUBLE")})
    create = f'createReactiveStateEngine("settings", <cumsum(px)>, rseDummy, rseOut, "sym", NULL, {extra})'
    if refused is None:
        engine = cv._global_exec(create)
        cv._global_call("appendMsg", engine, quotes((1, "a", 1.0), (2, "a", 2.0)))
        assert cv._global_exec("rseOut").v.to_list() == [1.0, 3.0]
        return
    with pytest.raises(Exception) as info:
        cv._global_exec(create)
    wanted = refused if refused.endswith(".") else f"createReactiveStateEngine: {refused} is not supported."
    assert str(info.value).endswith(wanted)
    assert "settings" not in _engine_names()


# A filter's keys are "handler" and "condition"; a misspelt one would let every row through.
@pytest.mark.parametrize("wrong", ["filter", "Condition", "filterColumn"])
def test_stream_filter_refuses_a_key_it_does_not_know(wrong):
    spec = cv.convert_dictionary({"handler": dummy(), wrong: cv._global_call("parseExpr", "px > 1")}, "STRING", "ANY", True)
    with pytest.raises(Exception, match=f'unknown key "{wrong}".*"handler" and "condition"'):
        cv._create_engine(cv.EngineType.StreamFilterEngine, "misspelt", dummy(), spec, "sym")
    assert "misspelt" not in _engine_names()


# A filter key the engine would end at a NUL is refused naming it, in every form the filters take:
# read as "handler" or "condition" it would replace the real one given beside it.
@pytest.mark.parametrize("filters, shown", [
    (lambda: [{"handler\x00": dummy()}], "'handler\\x00' given, which would be read as handler"),
    (lambda: {"handler": dummy(), "condition\x00x": ["A"]}, "'condition\\x00x' given, which would be read as condition"),
    (lambda: ({"handler": dummy(), np.str_("condition\x00"): ["A"]},), "'condition\\x00' given, which would be read as condition"),
    (lambda: [{"handler": dummy(), "condition": ["A"], b"condition\x00": ["B"]}],
     "b'condition\\x00' given, which would be read as condition"),
    (lambda: np.array([{"handler": dummy(), "condition\x00": ["B"]}], dtype=object),
     "'condition\\x00' given, which would be read as condition"),
    (lambda: pd.Series([{"handler\x00": dummy()}]), "'handler\\x00' given, which would be read as handler"),
    (lambda: [{"handler": dummy(), "\x00condition": ["A"]}], "'\\x00condition' given, which would be read as an empty key"),
], ids=["handler", "one dict", "np.str_ in a tuple", "beside the real condition", "object array", "Series", "nul first"])
def test_stream_filter_refuses_a_key_holding_a_nul(filters, shown):
    with pytest.raises(cv.DataError) as info:
        cv._create_engine(cv.EngineType.StreamFilterEngine, "nul_key", dummy(), filters(), "sym")
    assert str(info.value) == f"streamFilter: a filter key must not hold a NUL character: {shown}."
    assert "nul_key" not in _engine_names()


# A condition's text holding a NUL is refused on every form it comes in: read up to the NUL it
# would route the rows of another value, read whole none.
@pytest.mark.parametrize("condition", [
    "A\x00B", ["A\x00B"], ("A", "A\x00B"), np.array(["A\x00B"]),
    lambda: cv.Vector.from_numpy(np.array(["A", "A\x00B"]), type="SYMBOL"),
    np.array(["A", "A\x00B"], dtype=object), lambda: pd.Series(["A", "A\x00B"], dtype=object),
    np.array("A\x00B", dtype=object), np.array([["A\x00B"]], dtype=object), np.array([["X", "A\x00B"]], dtype=object),
    [["A\x00B"]], lambda: pd.Series([["A\x00B"]]), [np.array(["A\x00B"])], (np.array(["X"]), np.array(["A", "A\x00B"])),
], ids=["text", "list", "tuple", "numpy", "engine vector", "numpy objects", "pandas objects", "0-d objects",
        "2-d objects", "2-d objects, second", "nested list", "pandas list", "list of numpy", "tuple of numpy, second"])
def test_stream_filter_refuses_a_condition_text_holding_a_nul(condition):
    condition = condition() if callable(condition) else condition
    with pytest.raises(Exception) as info:    # a typed text array reaches the engine whole, refused there
        cv._create_engine(cv.EngineType.StreamFilterEngine, "nul_condition", dummy(),
                          [{"handler": dummy(), "condition": condition}], "sym")
    assert str(info.value).endswith("streamFilter: the condition's text 'A\\x00B' holds a NUL character: "
                                    "a text ends at it, and would be read as A.")
    assert "nul_condition" not in _engine_names()


# Rows are routed on one column: a second name was dropped without a word, and an empty vector
# failed with a C++ library text.
@pytest.mark.parametrize("columns", ['["sym", "px"]', '["sym", "sym"]', 'c = ["sym"]; c[c == "none"]'],
                         ids=["two", "repeated", "empty"])
def test_stream_filter_takes_one_filter_column(columns):
    spec = {"handler": dummy(), "condition": ["A"]}
    with pytest.raises(Exception) as info:
        cv._create_engine(cv.EngineType.StreamFilterEngine, "columns", dummy(), spec, cv._global_exec(columns))
    assert str(info.value) == 'streamFilter: the filter column ("filterColumn") must be one column.'
    assert "columns" not in _engine_names()


def quotes(*rows):
    return cv.convert_table({"id": [r[0] for r in rows], "sym": [r[1] for r in rows], "px": [r[2] for r in rows]},
                            {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"})


def code(text):
    return cv._global_call("parseExpr", text)


# A route that could never take an append is refused when the filter is created, so an append
# never reaches the routes before it and then fails (a retry would deliver those rows twice).
@pytest.mark.parametrize("route, message", [
    (lambda: {"handler": output(sym="SYMBOL", px="DOUBLE")}, "must have the dummy table's 3 columns, not 2"),
    (lambda: {"handler": output(id="INT", sym="DATE", px="DOUBLE")}, "column sym \\(DATE\\) can't take the dummy table's column sym"),
    (lambda: {"handler": dummy(), "condition": code("nope < 3")}, "can't select rows: .*Undefined variable: nope"),
    (lambda: {"handler": dummy(), "condition": code("med(px) < 3")}, "can't select rows: .*Can't recognize function: med"),
    (lambda: {"handler": dummy(), "condition": code("px + 1")}, "can't select rows: A filter must give one BOOL per row."),
    (lambda: {"handler": cv.FunctionDef(lambda rows, more: None)}, "a handler function must take the rows as its one argument"),
    (lambda: {"handler": cv.FunctionDef(lambda: None)}, "a handler function must take the rows as its one argument"),
])
def test_stream_filter_checks_every_route_when_created(route, message):
    first = dummy()
    with pytest.raises(Exception, match=message):
        cv._create_engine(cv.EngineType.StreamFilterEngine, "unworkable", dummy(), [{"handler": first}, route()], "sym")
    assert "unworkable" not in _engine_names()


def _script(text):
    return lambda: cv._global_exec(text)


DAY = "2024-01-02T00:00:00"
MORNING = "2024-01-02T09:30:00"


UUIDS = ["5d212a78-cc48-e3b1-4235-b4d91473ee87", "00000000-0000-0000-0000-000000000002"]


# A condition of values picks the rows whose filter value is one of them, compared by value: a list
# of nulls picks the null rows (it was read as no condition and passed every row), and dates on a
# finer time column pick the rows at midnight (a time between them failed every append, for every
# route). No values pick no row, in every form (an empty list picked the null rows, or was refused).
# Texts on a UUID, IPADDR or INT128 column are read as its values, as the column reads them (they
# picked nothing). The route without a condition beside it gets every row.
@pytest.mark.parametrize("ktype, keys, condition, wanted", [
    ("STRING", ["a", None, "b"], lambda: [None], [1]),
    ("SYMBOL", ["a", None, "b"], lambda: [None], [1]),
    ("INT", [1, None, 2], lambda: [None], [1]),
    ("INT", [1, None, 2], lambda: [None, None], [1]),
    ("INT", [1, None, 2], lambda: np.array([None], dtype=object), [1]),
    ("INT", [1, None, 2], lambda: np.array([np.nan]), [1]),
    ("INT", [1, None, 2], _script("[int(NULL)]"), [1]),
    ("INT", [1, None, 2], lambda: [2, None], [1, 2]),
    ("INT", [1, None, 2], lambda: None, [0, 1, 2]),
    ("DOUBLE", [1.5, None, 2.5], lambda: [None], [1]),
    ("DATE", [np.datetime64("2024-01-02"), None], lambda: [None], [1]),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), np.datetime64(MORNING, "ms"), None], lambda: [dt.date(2024, 1, 2)], [0]),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), np.datetime64(MORNING, "ms")], lambda: {dt.date(2024, 1, 2)}, [0]),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), np.datetime64(MORNING, "ms"), None], lambda: [None], [2]),
    ("NANOTIMESTAMP", [np.datetime64(DAY, "ns"), np.datetime64(MORNING, "ns") + 1],
     lambda: [np.datetime64(DAY, "ms")], [0]),
    ("DATETIME", [np.datetime64(DAY, "s"), np.datetime64(MORNING, "s")], _script("[2024.01.02]"), [0]),
    ("DATE", [np.datetime64("2024-01-01"), np.datetime64("2024-01-02")], _script("[2024.01M]"), [0]),
    ("TIME", [dt.time(9, 30), dt.time(9, 30, 0, 1000)], _script("[09:30:00]"), [0]),
    ("INT", [1, None, 2], lambda: [], []),
    ("INT", [1, None, 2], lambda: (), []),
    ("INT", [1, None, 2], _script("[]"), []),
    ("INT", [1, None, 2], lambda: np.array([], dtype=np.int32), []),
    ("SYMBOL", ["a", None, "b"], lambda: [], []),
    ("TIMESTAMP", [np.datetime64(DAY, "ms"), None], lambda: [], []),
    ("UUID", [UUIDS[0], UUIDS[1], None], lambda: [UUIDS[1]], [1]),
    ("UUID", [UUIDS[0], UUIDS[1], None], lambda: UUIDS[0], [0]),
    ("UUID", [UUIDS[0], UUIDS[1], None], lambda: {UUIDS[1], ""}, [1, 2]),
    ("IPADDR", ["10.0.0.1", "::1", None], lambda: ["::1"], [1]),
    ("INT128", ["0" * 31 + "1", "f" * 32, None], lambda: ["f" * 32], [1]),
    # numbers of another type on a column of whole numbers compare exactly, in the column's type
    ("LONG", [2**53, 2**53 + 1], lambda: [float(2**53)], [0]),
    ("LONG", [2**53, 2**53 + 1], lambda: {float(2**53)}, [0]),
    ("INT", [1, 2, 3], lambda: [1.0, 3.0], [0, 2]),
    ("SHORT", [1, 2, 3], lambda: [2], [1]),
    # a pair selects its two values
    ("SHORT", [1, 2, 3], _script("1:3"), [0, 2]),
    ("INT", [1, 2, 3], _script("1.0:3.0"), [0, 2]),
    # numbers on a FLOAT column are the FLOATs an append of them stores
    ("FLOAT", [0.1, 0.5, 0.2], lambda: [0.1, 0.2], [0, 2]),
    ("FLOAT", [0.1, 0.5], lambda: {0.1}, [0]),
    ("FLOAT", [0.1, 0.5], _script("[0.1]"), [0]),
    ("FLOAT", [0.1, 0.5], _script("0.1:0.5"), [0, 1]),
], ids=["STRING [None]", "SYMBOL [None]", "INT [None]", "INT [None, None]", "INT object array of None",
        "INT DOUBLE nulls", "INT typed null vector", "INT [2, None]", "None: no condition", "DOUBLE [None]", "DATE [None]",
        "TIMESTAMP [date]", "TIMESTAMP set of DATE", "TIMESTAMP [None]", "NANOTIMESTAMP [ms]", "DATETIME [DATE]",
        "DATE [MONTH]", "TIME [SECOND]", "INT []", "INT ()", "INT script []", "INT empty INT array", "SYMBOL []",
        "TIMESTAMP []", "UUID [text]", "UUID text", "UUID set of texts", "IPADDR [text]", "INT128 [text]",
        "LONG [2^53 as a float]", "LONG set of a float", "INT [whole floats]", "SHORT [LONG]", "SHORT pair",
        "INT pair of whole floats", "FLOAT [0.1, 0.2]", "FLOAT set of 0.1", "FLOAT script [0.1]", "FLOAT pair"])
def test_stream_filter_routes_the_rows_whose_value_is_in_the_condition(ktype, keys, condition, wanted):
    schema = {"k": ktype, "v": "LONG"}
    empty = {"k": [], "v": []}
    got, every = cv.convert_table(empty, schema), cv.convert_table(empty, schema)
    route = cv._create_engine(cv.EngineType.StreamFilterEngine, "by_value", cv.convert_table(empty, schema),
                              [{"handler": every}, {"handler": got, "condition": condition()}], "k")
    cv._global_call("appendMsg", route, cv.convert_table({"k": keys, "v": list(range(len(keys)))}, schema))
    assert got.v.to_list() == wanted
    assert every.v.to_list() == list(range(len(keys)))


# A text that is no value of a UUID, IPADDR or INT128 filter column is refused when the filter is
# made, naming it, rather than picking nothing for ever.
@pytest.mark.parametrize("ktype, condition, shown", [
    ("UUID", ["00000000-0000-0000-0000-000000000002", "nope"], 'text "nope" is not a UUID'),
    ("UUID", "5d212a78cc48e3b14235b4d91473ee87", 'text "5d212a78cc48e3b14235b4d91473ee87" is not a UUID'),
    ("IPADDR", {"10.0.0.256"}, 'text "10.0.0.256" is not an IPADDR'),
    ("INT128", ["12"], 'text "12" is not an INT128'),
    # a long text is named by its ends, a NUL shown as \x00
    ("UUID", ["x" * 100_000], 'text "' + "x" * 64 + "..." + "x" * 64 + '" is not a UUID'),
    ("IPADDR", [b"\x00" + b"1" * 300 + b"\x00"], 'text "\\x00' + "1" * 63 + "..." + "1" * 63 + '\\x00" is not an IPADDR'),
])
def test_stream_filter_refuses_a_text_that_is_no_value_of_the_filter_column(ktype, condition, shown):
    schema = {"k": ktype, "v": "LONG"}
    empty = {"k": [], "v": []}
    assert_refused_when_made(lambda: cv._create_engine(cv.EngineType.StreamFilterEngine, "no_value", cv.convert_table(empty, schema),
                                                       [{"handler": cv.convert_table(empty, schema), "condition": condition}], "k"),
                             f"streamFilter: the condition's {shown}, the filter column's type.", "no_value")


# A number the whole-number filter column holds by no append (it could never match) is refused
# when the filter is made, in the append's words; a pair's two values too (they were cast into the
# column's type, 70000 wrapping to 4464 on SHORT and 1.5 cut to 1, routing rows of other values).
@pytest.mark.parametrize("ktype, condition, shown", [
    ("INT", [1.5], "[1.5] can't select rows: The value 1.5 (at index 0) is not a whole number, as INT needs"),
    ("INT", [1, 2**40], "can't select rows: The value 1099511627776 (at index 1) is outside the range of INT"),
    ("SHORT", [65537], "[65537] can't select rows: The value 65537 (at index 0) is outside the range of SHORT"),
    ("LONG", [0.5], "[0.5] can't select rows: The value 0.5 (at index 0) is not a whole number, as LONG needs"),
    ("SHORT", _script("70000:70001"), "can't select rows: The value 70000 (at index 0) is outside the range of SHORT"),
    ("INT", _script("1.5:2.5"), "can't select rows: The value 1.5 (at index 0) is not a whole number, as INT needs"),
    ("INT", _script("2.0:2.5"), "can't select rows: The value 2.5 (at index 1) is not a whole number, as INT needs"),
    # past a decimal or FLOAT column's range (a value within it is compared exactly, never refused)
    ("DECIMAL64(2)", [1.5, 1e30], "can't select rows: The value 1e+30 (at index 1) is outside the range of DECIMAL64(2)"),
    ("DECIMAL32(2)", [1e10], "can't select rows: The value 1e+10 (at index 0) is outside the range of DECIMAL32(2)"),
    ("DECIMAL32(2)", [Decimal("1" + "0" * 20)], "is outside the range of DECIMAL32(2)"),
    ("FLOAT", [1e39], "[1e+39] can't select rows: The value 1e+39 (at index 0) is outside the range of FLOAT"),
    ("FLOAT", _script("[-1e39, 1.0]"), "can't select rows: The value -1e+39 (at index 0) is outside the range of FLOAT"),
    # a count past a time column's range, as its append refuses it
    ("SECOND", [3600, 90000], "can't select rows: The value 90000 (at index 1) is outside the range of SECOND; it holds "
                              "a time of day, 0 to 86399."),
    ("SECOND", [-1], "can't select rows: The value -1 (at index 0) is outside the range of SECOND"),
    ("MINUTE", [1440], "can't select rows: The value 1440 (at index 0) is outside the range of MINUTE"),
    ("TIME", [86400000], "can't select rows: The value 86400000 (at index 0) is outside the range of TIME"),
    ("NANOTIME", [86400000000000], "can't select rows: The value 86400000000000 (at index 0) is outside the range of "
                                   "NANOTIME"),
    ("DATE", [2**40], "can't select rows: The value 1099511627776 (at index 0) is outside the range of DATE"),
    ("LONG", [Decimal("1E+30")], "can't select rows: The value 1000000000000000000000000000000 (at index 0) is outside "
                                 "the range of LONG"),
    ("DECIMAL64(2)", [Decimal("1E+30")], "is outside the range of DECIMAL64(2)"),
])
def test_stream_filter_refuses_a_number_the_filter_column_never_holds(ktype, condition, shown):
    schema = {"k": ktype, "v": "LONG"}
    empty = {"k": [], "v": []}
    condition = condition() if callable(condition) else condition
    with pytest.raises(Exception) as info:
        cv._create_engine(cv.EngineType.StreamFilterEngine, "no_number", cv.convert_table(empty, schema),
                          [{"handler": cv.convert_table(empty, schema), "condition": condition}], "k")
    assert str(info.value).startswith("streamFilter: the condition ") and shown in str(info.value)
    assert "no_number" not in _engine_names()


# Filter values the plain reading takes no type for, or writes as another number, are read for the
# filter column: an int past LONG on a column that holds it, a Decimal of a positive exponent as the
# whole number it writes; a count within a time column's range picks its rows.
@pytest.mark.parametrize("ktype, keys, condition, picked", [
    ("DECIMAL128(0)", [Decimal(2**70), Decimal(1), None], [2**70], [0]),
    ("DOUBLE", [float(2**70), 1.0, None], [2**70], [0]),
    ("DECIMAL64(2)", [Decimal("100"), Decimal(1), None], [Decimal("1E+2")], [0]),
    ("LONG", [100, 1, None], [Decimal("1E+2")], [0]),
    ("DOUBLE", [100.0, 1.0, None], Decimal("1E+2"), [0]),
    ("SECOND", [dt.time(1), dt.time(2), None], [3600], [0]),
    ("DATE", [dt.date(2024, 1, 2), dt.date(2024, 1, 3), None], [19724], [0]),
])
def test_stream_filter_reads_its_values_for_the_filter_column(ktype, keys, condition, picked):
    schema = {"k": ktype, "v": "LONG"}
    empty = {"k": [], "v": []}
    got = cv.convert_table(empty, schema)
    route = cv._create_engine(cv.EngineType.StreamFilterEngine, "for_column", cv.convert_table(empty, schema),
                              [{"handler": got, "condition": condition}], "k")
    try:
        cv._global_call("appendMsg", route, cv.convert_table({"k": keys, "v": list(range(len(keys)))}, schema))
        assert got.v.to_list() == picked
    finally:
        cv._global_call("dropStreamEngine", "for_column")


# A route whose condition fails only when rows come (a shared table it reads was dropped) leaves
# every route without the rows: the selections are all made before any route gets its rows.
def test_a_stream_filter_append_reaches_every_route_or_none():
    cv._global_exec('share(streamTable(1:0, `limit, [16]), "limits"); insert into limits values (3.0)')
    first, second = dummy(), dummy()
    route = cv._create_engine(cv.EngineType.StreamFilterEngine, "atomic", dummy(), [
        {"handler": first}, {"handler": second, "condition": code("px < first(limits.limit)")}], "sym")
    cv._global_call("appendMsg", route, quotes((1, "a", 1.0), (2, "b", 5.0)))
    assert (len(first), len(second)) == (2, 1)
    cv._global_call("undef", "limits", 2)
    with pytest.raises(Exception, match="Undefined variable: limits"):
        cv._global_call("appendMsg", route, quotes((3, "a", 1.0)))
    assert (len(first), len(second)) == (2, 1)


def test_reactive_state_engine_fed_by_a_subscription():
    table, name = shared_table("rse")
    out = cv.create_stream_table({"sym": "SYMBOL", "ma": "DOUBLE", "n": "LONG"}, 0, 0)
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "ma", cv._global_exec("[<mavg(px, 3)>, <count(px)>]"), dummy(),
                               out, "sym")
    topic = table.subscribe("rse", engine).submit()
    append_rows(table, 0, 12)
    assert eventually(lambda: len(out) == 12)
    topic.unsubscribe()
    rows = list(zip(out.sym.to_list(), out.ma.to_list(), out.n.to_list()))
    # s0 gets ids 0, 3, 6, 9 with prices 0, 1.5, 3, 4.5.
    assert [r for r in rows if r[0] == "s0"] == [("s0", None, 1), ("s0", None, 2), ("s0", 1.5, 3), ("s0", 3.0, 4)]
    assert engine.stat["num_rows"] == 12 and engine.stat["num_groups"] == 3


def keyed_values(rows):
    return cv.convert_table({"k": [r[0] for r in rows], "v": [r[1] for r in rows]}, {"k": "SYMBOL", "v": "LONG"})


def running_metrics(appends):
    """cumsum(v), cummax(v) and msum(v, 2) of each row over its key's rows so far, in input order."""
    seen, expected = {}, []
    for rows in appends:
        for key, value in rows:
            values = seen.setdefault(key, [])
            values.append(value)
            expected.append((key, sum(values), max(values), None if len(values) < 2 else float(sum(values[-2:]))))
    return expected


# Each input row gives its own output row, the key's running state carried from row to row, however
# the rows of a key are spread over appends; one block of code or a tuple of codes alike.
@pytest.mark.parametrize("appends", [
    [[("a", 1), ("a", 4), ("a", 2)]],
    [[("a", 1), ("b", 10), ("a", 4), ("b", 5), ("a", 2)]],
    [[("a", 1), ("b", 10)], [("a", 4), ("a", 2), ("b", 5)], [("b", 20)], [("a", 3), ("b", 1), ("b", 7)]],
], ids=["one key several rows", "keys interleaved", "several appends"])
@pytest.mark.parametrize("metrics", ["<[cumsum(v), cummax(v), msum(v, 2)]>", "[<cumsum(v)>, <cummax(v)>, <msum(v, 2)>]"])
@pytest.mark.parametrize("shared", [False, True])
def test_reactive_state_engine_gives_a_row_per_input_row(appends, metrics, shared):
    out = cv.create_stream_table({"k": "SYMBOL", "s": "LONG", "m": "LONG", "w": "DOUBLE"}, 0, 0)
    if shared:
        shared_name = f"rse_rows_{len(appends)}_{len(metrics)}"
        out.share(shared_name)
    engine = cv._global_call("createReactiveStateEngine", "rows", cv._global_exec(metrics), keyed_values([]), out, "k")
    for rows in appends:
        cv._global_call("appendMsg", engine, keyed_values(rows))
    got = list(zip(out.k.to_list(), out.s.to_list(), out.m.to_list(), out.w.to_list()))
    assert got == running_metrics(appends)
    if shared:
        cv._global_call("undef", shared_name, 2)


# An append whose rows the output table refuses part way (a null first, then a number the STRING
# column can't take) writes none of them; the rows of earlier appends stay.
@pytest.mark.parametrize("rows", [[("q", 5)], [("q", None), ("q", 5)], [("a", None), ("b", None), ("a", 5)]])
def test_reactive_state_engine_refused_output_keeps_the_output_as_it_was(rows):
    out = cv.create_stream_table({"k": "SYMBOL", "c": "STRING"}, 0, 0)
    engine = cv._global_call("createReactiveStateEngine", "refused", cv._global_exec("<cummax(v)>"), keyed_values([]), out, "k")
    cv._global_call("appendMsg", engine, keyed_values([("z", None)]))
    with pytest.raises(Exception, match="Can't append to the output table: The column c expects type STRING"):
        cv._global_call("appendMsg", engine, keyed_values(rows))
    assert out.k.to_list() == ["z"]


# A metric that can't be computed as written is refused when the engine is made, rather than by
# every append: one reading a later row of its key (a row's output is written when the row arrives,
# and one that read the later rows of its own append changed with how rows were cut), and a call
# that fails whatever the rows, in the function's words. A name not defined yet is left to appends.
LATER = "reads a later row of its key ({}); a row's output is written when the row arrives."


@pytest.mark.parametrize("metric, refused", [
    ("<next(v)>", LATER.format("next")),
    ("<v - move(v, -1)>", LATER.format("move")),
    ("<move(v, - 2)>", LATER.format("move")),
    ("<cumsum(next(v))>", LATER.format("next")),
    # a constant step is judged by its value, however it is written
    ("<move(v, 0-1)>", LATER.format("move")),
    ("<move(v, 1 - 2)>", LATER.format("move")),
    ("<move(v, int(-1))>", LATER.format("move")),
    ("<move(v, -1 * 1)>", LATER.format("move")),
    ("<move(v, v)>", LATER.format("move, whose step is known only from the rows and may be below zero")),
    ("<move(v, -1.0)>", "can't be computed: move: the number of steps must be an integer scalar."),
    ("<[cumsum(v), next(v)]>", LATER.format("next")),
    ("<mavg(v, 0)>", "can't be computed: mavg: the window must be a positive integer."),
    ("<v - msum(v, -2)>", "can't be computed: msum: the window must be a positive integer."),
    ("<ema(v, 1.5)>", "can't be computed: ema: the window must be an integer scalar."),
    ("<cumsum(v, 2)>", "can't be computed: The function [cumsum] expects 1 argument(s), but the actual number of arguments is: 2"),
    ("<mavg(v)>", "can't be computed: The function [mavg] expects 2 argument(s), but the actual number of arguments is: 1"),
    ("<move(v, 1)>", None),
    ("<v - prev(v)>", None),
    ("<mavg(v, 1 + 1)>", None),
    ("<move(v, 2 - 1)>", None),
    ("<move(v, int(1))>", None),
    # a function nothing defines when the engine is made: every append would fail
    ("<undefinedYet(v)>", "can't be computed: Can't recognize function: undefinedYet."),
    # A window or step written as a decimal is judged as the same value written as a DOUBLE is, and a
    # negative step of any integer type reads a later row.
    ("<mavg(v, decimal32(2, 0))>", "can't be computed: mavg: the window must be an integer scalar."),
    ("<ema(v, decimal64(2, 0))>", "can't be computed: ema: the window must be an integer scalar."),
    ("<msum(v, decimal128(2, 0))>", "can't be computed: msum: the window must be an integer scalar."),
    ("<move(v, decimal32(1, 0))>", "can't be computed: move: the number of steps must be an integer scalar."),
    ("<move(v, short(-1))>", LATER.format("move")),
    ("<move(v, char(-1))>", LATER.format("move")),
    ("<move(v, short(1))>", None),
    # A column its function can't take, or a name that is no column, fails whatever the rows.
    ("<cumsum(k)>", "can't be computed: Error at line 1, column 2: cumsum: expects numbers, not SYMBOL."),
    ("<v + `a>", "can't be computed: Error at line 1, column 4: Incompatible type. Expected: LONG, Actual: STRING"),
    ("<sum(nope)>", "can't be computed: nope is no column of the dummy table and no function."),
    # A failure only some rows give, or a table shared later, is left to the appends.
    ("<mavg(v, int(first(v)))>", None),
    ("<v * first(sharedLater.f)>", None),
])
def test_reactive_state_engine_refuses_a_metric_it_cant_compute_as_written(metric, refused):
    metrics = 2 if metric.startswith("<[") else 1
    out = output(k="SYMBOL", **{f"x{i}": "DOUBLE" for i in range(metrics)})
    make = lambda: cv._global_call("createReactiveStateEngine", "unfit", cv._global_exec(metric), keyed_values([]), out, "k")
    if refused is None:
        make()
        return
    with pytest.raises(Exception) as info:
        make()
    assert str(info.value).startswith("createReactiveStateEngine: the metric ")
    assert str(info.value).endswith(" " + refused)
    assert "unfit" not in _engine_names()


# A refused append leaves every key's running state as it was, whatever the order of the keys in
# it: a key before the failing one kept its rows, one after it lost them; and the failing key, its
# bad row never kept, takes its next good row. numRows counts the appends taken.
@pytest.mark.parametrize("order", [["a", "b"], ["b", "a"]])
@pytest.mark.parametrize("failure", ["metric", "output"])
def test_reactive_state_engine_refused_append_leaves_every_key_as_it_was(order, failure):
    schema = {"k": "SYMBOL", "v": "DOUBLE", "s": "STRING"}
    rows = lambda keys, v, s: cv.convert_table({"k": keys, "v": v, "s": s}, schema)
    if failure == "metric":
        metrics, out = "[<cumsum(v)>, <cumcount(v)>, <date(s)>]", output(k="SYMBOL", c="DOUBLE", n="LONG", d="DATE")
        bad = rows(order, [10.0, 10.0], ["junk" if k == "a" else "2024.01.03" for k in order])
        message = 'Can\'t convert "junk" to DATE'
    else:
        metrics, out = "[<cumsum(v)>, <cumcount(v)>, <mavg(v, 2)>]", output(k="SYMBOL", c="INT", n="LONG", d="DOUBLE")
        bad = rows(order, [0.5 if k == "a" else 10.0 for k in order], ["", ""])
        message = "Can't append to the output table: The value 1.5"
    engine = cv._global_call("createReactiveStateEngine", "atomic", cv._global_exec(metrics),
                             cv.convert_table({c: [] for c in schema}, schema), out, "k")
    cv._global_call("appendMsg", engine, rows(["a", "b"], [1.0, 1.0], ["2024.01.02"] * 2))
    with pytest.raises(Exception, match=message):
        cv._global_call("appendMsg", engine, bad)
    assert engine.stat["num_rows"] == 2
    cv._global_call("appendMsg", engine, rows(["b", "a"], [3.0, 3.0], ["2024.01.04"] * 2))
    got = list(zip(out.k.to_list(), out.c.to_list(), out.n.to_list()))
    assert got == [("a", 1, 1), ("b", 1, 1), ("b", 4, 2), ("a", 4, 2)]
    assert engine.stat["num_rows"] == 4
    if failure == "output":
        assert out.d.to_list() == [None, None, 2.0, 2.0]


# A refused append leaves the windows of the keys before the failing one exactly as they were, part
# way round a long window, after pushing fewer or more rows than the window holds: the engine then
# gives what an engine that never saw the append gives, to the bit, on every kind of running state.
# The failing key's own metrics before the failing one are taken back too, and a key new in the
# refused append is not kept. (Every metric here looks back a bounded number of rows, so each keeps
# a running state; a decimal product too large fails the last metric of the last key.)
ROLLED_SCHEMA = {"k": "SYMBOL", "v": "DOUBLE", "i": "LONG", "d": "DECIMAL128(3)", "e": "DECIMAL64(3)", "x": "DOUBLE"}
ROLLED_METRICS = [
    ("<mavg(v, 50)>", "DOUBLE"), ("<mstd(v, 50)>", "DOUBLE"), ("<mmax(v, 50)>", "DOUBLE"), ("<mcount(v, 50)>", "INT"),
    ("<msum(i, 50)>", "LONG"), ("<mmin(i, 50)>", "LONG"), ("<mmax(d, 50)>", "DECIMAL128(3)"), ("<cumsum(v)>", "DOUBLE"),
    ("<cummax(i)>", "LONG"), ("<ema(v, 20)>", "DOUBLE"), ("<mavg(cumsum(v), 50)>", "DOUBLE"), ("<x>", "INT"),
    ("<e * 1000000>", "DECIMAL64(3)"),
]


def rolled_rows(counts, start, bad=None):
    """counts[key] rows per key, in the order given; values from row number `start` on, nulls among
    them; `bad` the failing row's column and value, given to the last key's one row."""
    rng = np.random.default_rng(start)
    keys = [k for k, n in counts.items() for _ in range(n)]
    n = len(keys)
    v = rng.normal(100, 5, n).round(3)
    i = rng.integers(-10**12, 10**12, n)
    columns = {
        "k": keys,
        "v": [None if (start + r) % 11 == 0 else float(v[r]) for r in range(n)],
        "i": [None if (start + r) % 13 == 0 else int(i[r]) for r in range(n)],
        "d": [None if (start + r) % 7 == 0 else Decimal(int(i[r])).scaleb(-3) for r in range(n)],
        "e": [Decimal("1.5")] * n,
        "x": [float(r % 5) for r in range(n)],
    }
    if bad is not None:
        columns[bad[0]][-1] = bad[1]
    return cv.convert_table(columns, ROLLED_SCHEMA)


@pytest.mark.parametrize("failure, message", [
    (("e", Decimal("999999999999999.123")), "Decimal math overflow"),
    (("x", 0.5), "Can't append to the output table: The value 0.5"),
], ids=["metric", "output"])
@pytest.mark.parametrize("pushed", [1, 49, 120], ids=["one row", "under a window", "over two windows"])
def test_reactive_state_engine_refused_append_leaves_earlier_keys_windows_as_they_were(failure, message, pushed):
    metrics = cv._global_exec("[" + ", ".join(m for m, _ in ROLLED_METRICS) + "]")
    outs = [output(k="SYMBOL", **{f"m{n}": t for n, (_, t) in enumerate(ROLLED_METRICS)}) for _ in range(2)]
    engine, never = (cv._global_call("createReactiveStateEngine", name, metrics,
                                     cv.convert_table({c: [] for c in ROLLED_SCHEMA}, ROLLED_SCHEMA), out, "k")
                     for name, out in zip(("rolled", "neverSawIt"), outs))
    good = [rolled_rows({"a": 40, "b": 40, "c": 40}, 0), rolled_rows({"c": 33, "a": 33, "b": 33}, 200)]
    later = [rolled_rows({"b": 30, "d": 30, "a": 30, "c": 30}, 500), rolled_rows({"a": 1, "b": 1, "c": 1, "d": 1}, 700)]
    for rows in good:
        for e in (engine, never):
            cv._global_call("appendMsg", e, rows)
    with pytest.raises(Exception, match=re.escape(message)):
        cv._global_call("appendMsg", engine, rolled_rows({"a": pushed, "c": pushed, "d": 2, "b": 1}, 300, bad=failure))
    assert engine.stat["num_rows"] == never.stat["num_rows"] == 219
    assert engine.stat["num_groups"] == 3
    for rows in later:
        for e in (engine, never):
            cv._global_call("appendMsg", e, rows)
    assert engine.stat["num_rows"] == never.stat["num_rows"] == 343
    got, expected = (out.to_pandas() for out in outs)
    assert len(got) == 343
    pd.testing.assert_frame_equal(got, expected, check_exact=True)


# The keys a refused append brought are forgotten, not kept for the engine's life: the keys that
# come next take their places, each with a state of its own, whether it is one of them come back
# or one never seen; and the engine then gives what one that never saw the refused appends gives.
@pytest.mark.parametrize("key_schema", [
    {"k": "STRING"}, {"k": "SYMBOL", "n": "INT"}, {"k": "DOUBLE"},
], ids=["text", "pair", "floating"])
def test_reactive_state_engine_forgets_the_keys_a_refused_append_brought(key_schema):
    schema = {**key_schema, "v": "LONG", "x": "DOUBLE"}
    names = list(key_schema)

    def rows(keys, bad=False):
        columns = {c: [None if key is None else (f"key{key}" if t in ("STRING", "SYMBOL") else key + (0.5 if t == "DOUBLE" else 0))
                       for key in keys] for c, t in key_schema.items()}
        x = [1.0] * len(keys)
        if bad:
            x[-1] = 0.5
        return cv.convert_table({**columns, "v": [10 * key if key is not None else 7 for key in keys], "x": x}, schema)

    metrics = cv._global_exec("[<cumsum(v)>, <cumcount(v)>, <mmax(v, 3)>, <x>]")
    outs = [output(**key_schema, s="LONG", c="INT", m="LONG", x="INT") for _ in range(2)]
    engine, never = (cv._global_call("createReactiveStateEngine", name, metrics, cv.convert_table({c: [] for c in schema}, schema),
                                     out, names) for name, out in zip(("forgets", "neverSawThem"), outs))
    for e in (engine, never):
        cv._global_call("appendMsg", e, rows([1, 2, 1]))
    for refused in ([3, 4, 1, None, 5], [6, 3, 2, 7], [8]):
        with pytest.raises(Exception, match="The value 0.5"):
            cv._global_call("appendMsg", engine, rows(refused, bad=True))
        assert engine.stat["num_groups"] == 2
    for taken in ([9, 4, 1, 3, None], [3, 6, 9, 2, 8, 4]):
        for e in (engine, never):
            cv._global_call("appendMsg", e, rows(taken))
    assert engine.stat["num_groups"] == never.stat["num_groups"] == 8
    pd.testing.assert_frame_equal(outs[0].to_pandas(), outs[1].to_pandas(), check_exact=True)


# A batch one broadcast output refuses (1.5 for an INT column) reaches no output, so a sender that
# sends it again (a time-series engine whose output failed) writes no row twice.
def test_broadcast_writes_every_output_or_none():
    schema = {"k": "SYMBOL", "x": "DOUBLE"}
    first, second = output(**schema), output(k="SYMBOL", x="INT")
    engine = cv._create_engine(cv.EngineType.StreamBroadcastEngine, "both", output(**schema), [first, second])
    for x in ([1.0, 1.5], [1.0, 1.5]):
        with pytest.raises(Exception, match="The value 1.5 .* is not a whole number"):
            cv._global_call("appendMsg", engine, cv.convert_table({"k": ["a", "b"], "x": x}, schema))
    cv._global_call("appendMsg", engine, cv.convert_table({"k": ["a", "b"], "x": [1.0, 2.0]}, schema))
    assert first.x.to_list() == [1.0, 2.0] and second.x.to_list() == [1, 2]


# A time-series engine keeps nothing of an append its downstream refused, and the sender sends it
# again; the reactive state engine downstream kept none of it either, so each window counts once.
def test_windows_sent_again_after_a_downstream_failure_count_once():
    windowed = {"t": "TIMESTAMP", "k": "SYMBOL", "x": "DOUBLE"}
    cv._global_exec('factors = streamTable(1:0, `f, [16]); insert into factors values (1.0); share(factors, "fac")')
    totals = output(k="SYMBOL", total="DOUBLE", n="INT")
    running = cv._create_engine(cv.EngineType.ReactiveStateEngine, "totals", cv._global_exec("[<cumsum(x) * first(fac.f)>, <cumcount(x)>]"),
                                output(**windowed), totals, "k")
    schema = {"t": "TIMESTAMP", "k": "SYMBOL", "v": "DOUBLE"}
    windows = cv._create_engine(cv.EngineType.TimeSeriesEngine, "windows", 10, 10, cv._global_exec("<sum(v)>"), output(**schema),
                                running, "t", False, "k")
    send = lambda t, v: cv._global_call("appendMsg", windows, cv.convert_table(
        {"t": np.array([t], dtype="datetime64[ms]"), "k": ["a"], "v": [v]}, schema))
    send(1, 1.0)
    cv._global_exec('undef("fac", 2)')
    with pytest.raises(Exception, match="Undefined variable: fac"):
        send(11, 2.0)
    cv._global_exec('share(factors, "fac")')
    send(11, 2.0)
    send(21, 4.0)
    assert (totals.total.to_list(), totals.n.to_list()) == ([1.0, 3.0], [1, 2])
    cv._global_call("undef", "fac", 2)


# A time-series or cross-sectional engine downstream kept the rows of an append it refused: the
# window sent again was counted twice ([100, 200) summed 4 twice). Now the refusal keeps nothing on
# either side, and the sender sends its append again.
@pytest.mark.parametrize("downstream", ["TimeSeriesEngine", "CrossSectionalEngine"])
def test_a_window_engine_downstream_keeps_nothing_of_an_append_it_refused(downstream):
    cv._global_exec('zfactors = streamTable(1:0, `f, [16]); insert into zfactors values (1.0); share(zfactors, "zf")')
    windowed = {"t": "TIMESTAMP", "k": "SYMBOL", "x": "DOUBLE"}
    metrics = cv._global_exec("[<sum(x) * first(zf.f)>, <count(x)>]")
    if downstream == "TimeSeriesEngine":
        totals = output(t="TIMESTAMP", k="SYMBOL", total="DOUBLE", n="INT")
        down = cv._create_engine(cv.EngineType.TimeSeriesEngine, "down", 100, 100, metrics, output(**windowed), totals, "t", False, "k")
    else:
        totals = output(t="TIMESTAMP", total="DOUBLE", n="INT")
        down = cv._create_engine(cv.EngineType.CrossSectionalEngine, "down", metrics, output(**windowed), totals, "k", "perBatch",
                                 None, False, "t")
    schema = {"t": "TIMESTAMP", "k": "SYMBOL", "v": "DOUBLE"}
    up = cv._create_engine(cv.EngineType.TimeSeriesEngine, "up", 10, 10, cv._global_exec("<sum(v)>"), output(**schema), down,
                           "t", False, "k")
    send = lambda t, k, v: cv._global_call("appendMsg", up, cv.convert_table(
        {"t": np.array([t], dtype="datetime64[ms]"), "k": [k], "v": [v]}, schema))
    try:
        for t, k, v in [(1, "A", 1.0), (11, "A", 2.0), (105, "A", 4.0)]:
            send(t, k, v)
        cv._global_exec('undef("zf", 2)')
        with pytest.raises(Exception, match="Undefined variable: zf"):
            send(115, "A", 8.0)                      # [100, 110) reaches down, which can't compute
        assert (up.stat["num_rows"], down.stat["num_rows"]) == (3, 2)
        cv._global_exec('share(zfactors, "zf")')
        for t, k, v in [(115, "A", 8.0), (125, "A", 16.0), (305, "A", 32.0), (405, "A", 64.0)]:
            send(t, k, v)
        frame = totals.to_pandas()
        if downstream == "TimeSeriesEngine":          # [0, 100): 1 + 2; [100, 200): 4 + 8 + 16
            assert (frame["total"].tolist(), frame["n"].tolist()) == ([3.0, 28.0], [2, 3])
        else:                                         # one key: each window alone
            assert frame["total"].tolist() == [1.0, 2.0, 4.0, 8.0, 16.0, 32.0] and frame["n"].tolist() == [1] * 6
    finally:
        for name in ("up", "down"):
            cv._global_call("dropStreamEngine", name)
        cv._global_call("undef", "zf", 2)


# An output table shared read-only is refused when the engine is made, as every write to it would be.
@pytest.mark.parametrize("kind, make", [
    ("createTimeSeriesEngine", lambda o: cv._create_engine(cv.EngineType.TimeSeriesEngine, "ro", 10, 10, cv._global_exec("<sum(px)>"),
                                                           dummy(), o, "id", False, "sym")),
    ("createCrossSectionalEngine", lambda o: cv._create_engine(cv.EngineType.CrossSectionalEngine, "ro", cv._global_exec("<sum(px)>"),
                                                               dummy(), o, "sym", "perBatch")),
    ("createReactiveStateEngine", lambda o: cv._create_engine(cv.EngineType.ReactiveStateEngine, "ro", cv._global_exec("<cumsum(px)>"),
                                                              dummy(), o, "sym")),
], ids=["time series", "cross-sectional", "reactive"])
def test_an_output_table_shared_read_only_is_refused_when_made(kind, make):
    cv._global_vars({"roOut": output(a="INT", sym="SYMBOL", x="DOUBLE") if "Time" in kind else output(sym="SYMBOL", x="DOUBLE")})
    cv._global_exec('share(roOut, "readOnlyOut", true)')
    try:
        assert_refused_when_made(lambda: make(cv._global_exec("readOnlyOut")), f"{kind}: the output table is read-only.", "ro")
    finally:
        cv._global_call("undef", "readOnlyOut", 2)


# A dropped engine's handle given as an output or a handler is refused when the engine is made, by
# every kind of engine: taken, every append failed, the broadcast after writing the outputs before it.
@pytest.mark.parametrize("make, message", [
    (lambda gone: cv._create_engine(cv.EngineType.TimeSeriesEngine, "late", 10, 10, cv._global_exec("<sum(x)>"),
                                    output(t="TIMESTAMP", k="SYMBOL", x="DOUBLE"), gone, "t", False, "k"),
     "createTimeSeriesEngine: the output table is the engine gone, which has been dropped."),
    (lambda gone: cv._create_engine(cv.EngineType.CrossSectionalEngine, "late", cv._global_exec("<sum(x)>"),
                                    output(k="SYMBOL", x="DOUBLE"), gone, "k", "perBatch"),
     "createCrossSectionalEngine: the output table is the engine gone, which has been dropped."),
    (lambda gone: cv._create_engine(cv.EngineType.ReactiveStateEngine, "late", cv._global_exec("[<x>]"),
                                    output(k="SYMBOL", x="DOUBLE"), gone, "k"),
     "createReactiveStateEngine: the output table is the engine gone, which has been dropped."),
    (lambda gone: cv._create_engine(cv.EngineType.StreamBroadcastEngine, "late", output(k="SYMBOL", x="DOUBLE"),
                                    [output(k="SYMBOL", x="DOUBLE"), gone]),
     "createStreamBroadcastEngine: output 2 is the engine gone, which has been dropped."),
    (lambda gone: cv._create_engine(cv.EngineType.StreamFilterEngine, "late", output(k="SYMBOL", x="DOUBLE"), [{"handler": gone}]),
     "streamFilter: the handler table is the engine gone, which has been dropped."),
], ids=["time series", "cross-sectional", "reactive", "broadcast", "filter"])
def test_a_dropped_engine_is_refused_as_an_output_when_made(make, message):
    gone = cv._create_engine(cv.EngineType.ReactiveStateEngine, "gone", cv._global_exec("[<cumsum(x)>]"),
                             output(k="SYMBOL", x="DOUBLE"), output(k="SYMBOL", x="DOUBLE"), "k")
    cv._global_call("dropStreamEngine", "gone")
    assert_refused_when_made(lambda: make(gone), message, "late")


# An output shared read-only, or an output engine dropped, after the broadcast was made refuses the
# batch before any output is written: the outputs before it took the rows, and a resend wrote them twice.
@pytest.mark.parametrize("spoil, message", [
    (lambda second: cv._global_exec('share(second, "roSecond", true)', {"second": second}), "Can't change the read-only table roSecond."),
    (lambda second: cv._global_call("dropStreamEngine", "downstream"), "The stream engine downstream has been dropped."),
], ids=["read-only", "dropped"])
def test_broadcast_refuses_an_output_spoilt_after_it_was_made(spoil, message):
    schema = {"k": "SYMBOL", "x": "DOUBLE"}
    first, sink = output(**schema), output(**schema)
    second = cv._create_engine(cv.EngineType.ReactiveStateEngine, "downstream", cv._global_exec("[<x>]"), output(**schema), sink, "k") \
        if "dropped" in message else output(**schema)
    engine = cv._create_engine(cv.EngineType.StreamBroadcastEngine, "spoilt", output(**schema), [first, second])
    spoil(second)
    try:
        for _ in range(2):
            with pytest.raises(Exception, match=re.escape(message)):
                cv._global_call("appendMsg", engine, cv.convert_table({"k": ["a"], "x": [1.0]}, schema))
        assert len(first) == 0 and len(sink) == 0
    finally:
        if "read-only" in message:
            cv._global_call("undef", "roSecond", 2)


# A dropped engine's handle reads no statistics, not those of a newer engine of its name.
def test_a_dropped_engines_handle_reads_no_statistics():
    make = lambda: cv._create_engine(cv.EngineType.ReactiveStateEngine, "again", cv._global_exec("<cumsum(px)>"), dummy(),
                                     output(sym="SYMBOL", x="DOUBLE"), "sym")
    old = make()
    cv._global_call("dropStreamEngine", "again")
    new = make()
    cv._global_call("appendMsg", new, quotes((1, "a", 1.0), (2, "a", 2.0)))
    assert new.stat["num_rows"] == 2
    with pytest.raises(cv.ProgrammingError, match="^Engine is invalid.$"):
        old.stat


# A refused output row is named by its row among the append's output rows.
def test_reactive_state_engine_refusal_names_the_output_row():
    out = output(k="SYMBOL", x="INT")
    engine = cv._global_call("createReactiveStateEngine", "named", cv._global_exec("<v>"),
                             cv.convert_table({"k": [], "v": []}, {"k": "SYMBOL", "v": "DOUBLE"}), out, "k")
    rows = cv.convert_table({"k": ["A", "B", "A", "B"], "v": [1.0, 2.0, 2.5, 4.0]}, {"k": "SYMBOL", "v": "DOUBLE"})
    with pytest.raises(Exception, match=r"The value 2\.5 \(column x, row 2\) is not a whole number"):
        cv._global_call("appendMsg", engine, rows)


def timed():
    return cv.convert_table({"id": [], "px": [], "d": [], "ts": []}, TIMED)


TIMED = {"id": "INT", "px": "DOUBLE", "d": "DATE", "ts": "TIMESTAMP"}


# An output the rows can never reach is refused when the engine is made, through either door: the
# broadcast wrote its outputs one after another, so an append wrote the first, failed at the second,
# and a retry wrote the first again. A type the append takes for some values stays taken (a DATE
# into a TIMESTAMP column was refused by the filter though the append takes it).
@pytest.mark.parametrize("door", ["broadcast", "filter"])
@pytest.mark.parametrize("changed, refused", [
    ({"px": "STRING"}, "column px (STRING) can't take the dummy table's column px (DOUBLE)."),
    ({"px": "SYMBOL"}, "column px (SYMBOL) can't take the dummy table's column px (DOUBLE)."),
    ({"id": "STRING"}, "column id (STRING) can't take the dummy table's column id (INT)."),
    ({"d": "TIME"}, "column d (TIME) can't take the dummy table's column d (DATE)."),
    ({"d": "TIMESTAMP"}, None),
    ({"ts": "DATE"}, None),
    ({"id": "LONG", "px": "FLOAT"}, None),
])
def test_an_output_that_can_never_take_the_rows_is_refused_when_made(door, changed, refused):
    first, second = timed(), cv.convert_table({c: [] for c in TIMED}, {**TIMED, **changed})
    if door == "broadcast":
        make = lambda: cv._create_engine(cv.EngineType.StreamBroadcastEngine, "layouts", timed(), [first, second])
        whose = "createStreamBroadcastEngine: output 2's"
    else:
        make = lambda: cv._create_engine(cv.EngineType.StreamFilterEngine, "layouts", timed(),
                                         [{"handler": first}, {"handler": second}])
        whose = "streamFilter: the handler table's"
    if refused is not None:
        assert_refused_when_made(make, f"{whose} {refused}", "layouts")
        return
    engine = make()
    rows = cv.convert_table({"id": [1], "px": [2.5], "d": [np.datetime64("2024-01-02")],
                             "ts": [np.datetime64("2024-01-02T00:00:00", "ms")]}, TIMED)
    cv._global_call("appendMsg", engine, rows)
    assert (len(first), len(second)) == (1, 1)
    assert second.px.to_list() == [2.5]


# A key or context column whose type the output's column can never take is refused when the engine
# is made: its type is known then, unlike a metric's, and every append failed with it. A type the
# append takes stays taken.
@pytest.mark.parametrize("kind", ["reactive", "time series", "cross-sectional"])
@pytest.mark.parametrize("column, refused", [
    ("INT", "the output table's column sym (INT) can't take the dummy table's column sym (SYMBOL)."),
    ("DOUBLE", "the output table's column sym (DOUBLE) can't take the dummy table's column sym (SYMBOL)."),
    ("DATE", "the output table's column sym (DATE) can't take the dummy table's column sym (SYMBOL)."),
    ("STRING", None),
    ("SYMBOL", None),
])
def test_an_output_key_column_that_can_never_take_the_key_is_refused_when_made(kind, column, refused):
    metric = cv._global_exec("<sum(px)>")
    if kind == "reactive":
        out = output(sym=column, v="DOUBLE")
        make = lambda: cv._create_engine(cv.EngineType.ReactiveStateEngine, "keyed", metric, dummy(), out, "sym")
        function = "createReactiveStateEngine"
    elif kind == "time series":
        out = output(t="INT", sym=column, v="DOUBLE")
        make = lambda: cv._create_engine(cv.EngineType.TimeSeriesEngine, "keyed", 10, 10, metric, dummy(), out, "id", False, "sym")
        function = "createTimeSeriesEngine"
    else:
        out = output(t="TIMESTAMP", sym=column, v="DOUBLE")
        make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "keyed", metric, dummy(), out, "id", "perBatch",
                                         None, True, None, False, "sym")
        function = "createCrossSectionalEngine"
    if refused is not None:
        assert_refused_when_made(make, f"{function}: {refused}", "keyed")
        return
    engine = make()
    cv._global_call("appendMsg", engine, quotes((1, "a", 1.0), (25, "a", 2.0)))
    assert "a" in out.sym.to_list()


# The times a time-series or cross-sectional engine writes are of its time column's type: an output
# time column that can never take them is refused when the engine is made (every append failed),
# one that takes some of them (DATE the midnights, SECOND the small counts) stays taken.
@pytest.mark.parametrize("kind, function, times", [
    ("time series", "createTimeSeriesEngine", "the window times"),
    ("cross-sectional", "createCrossSectionalEngine", "the output times"),
])
@pytest.mark.parametrize("time_column, column, refused", [
    ("ts", "SECOND", True), ("ts", "STRING", True), ("ts", "TIME", True), ("id", "STRING", True),
    ("ts", "TIMESTAMP", False), ("ts", "DATE", False), ("ts", "LONG", False), ("id", "SECOND", False),
])
def test_an_output_time_column_that_can_never_take_the_times_is_refused_when_made(kind, function, times, time_column, column,
                                                                                 refused):
    metric, out = cv._global_exec("<sum(px)>"), output(t=column, v="DOUBLE")
    day = 86_400_000 if time_column == "ts" else 10
    if kind == "time series":
        make = lambda: cv._create_engine(cv.EngineType.TimeSeriesEngine, "timed", day, day, metric, timed(), out, time_column)
    else:
        make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "timed", metric, timed(), out, "px", "perBatch",
                                         None, False, time_column)
    time_type = TIMED[time_column]
    if refused:
        assert_refused_when_made(make, f"{function}: the output table's column t ({column}) can't take {times} ({time_type}).",
                                 "timed")
        return
    engine = make()
    try:
        rows = cv.convert_table({"id": [1, 25], "px": [1.0, 2.0], "d": [np.datetime64("2024-01-02")] * 2,
                                 "ts": [np.datetime64("2024-01-02", "ms"), np.datetime64("2024-01-03", "ms")]}, TIMED)
        cv._global_call("appendMsg", engine, rows)
        assert len(out) >= 1
    finally:
        cv._global_call("dropStreamEngine", "timed")


# An array column can't tell rows apart as a key or a context: it is refused when the engine is
# made, naming it (it was taken, then every append failed with an internal text).
ARRAY_KEYED = {"id": "INT", "k": "INT[]", "px": "DOUBLE"}


@pytest.mark.parametrize("kind, function, what", [
    ("reactive", "createReactiveStateEngine", "the key column"),
    ("time series", "createTimeSeriesEngine", "the key column"),
    ("cross-sectional", "createCrossSectionalEngine", "the key column"),
    ("cross-sectional context", "createCrossSectionalEngine", "the context column"),
])
def test_an_array_key_or_context_column_is_refused_when_made(kind, function, what):
    metric, keyed = cv._global_exec("<sum(px)>"), cv.convert_table({c: [] for c in ARRAY_KEYED}, ARRAY_KEYED)
    if kind == "reactive":
        make = lambda: cv._create_engine(cv.EngineType.ReactiveStateEngine, "array_key", metric, keyed, output(k="INT[]", v="DOUBLE"), "k")
    elif kind == "time series":
        make = lambda: cv._create_engine(cv.EngineType.TimeSeriesEngine, "array_key", 10, 10, metric, keyed,
                                         output(t="INT", k="INT[]", v="DOUBLE"), "id", False, "k")
    elif kind == "cross-sectional":
        make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "array_key", metric, keyed,
                                         output(t="TIMESTAMP", v="DOUBLE"), "k", "perBatch", None, True)
    else:
        make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "array_key", metric, keyed,
                                         output(t="TIMESTAMP", k="INT[]", v="DOUBLE"), "id", "perBatch", None, True, None, False, "k")
    assert_refused_when_made(make, f"{function}: {what} k (INT[]) holds arrays, not one value per row.", "array_key")


# A plain column into an array column is taken as one one-element row per value, when the engine
# is made and by every append alike: the broadcast refused it though the append took it, and the
# append merged a table's rows into one array row (or refused more than one row beside another
# column). An element type the append can never take is refused when made, naming the column.
@pytest.mark.parametrize("dummy_types, output_types, values, wanted", [
    ({"x": "DOUBLE"}, {"x": "DOUBLE[]"}, {"x": [1.5, 2.5]}, [[1.5], [2.5]]),
    ({"id": "INT", "x": "INT"}, {"id": "INT", "x": "DOUBLE[]"}, {"id": [1, 2, 3], "x": [4, 5, 6]}, [[4.0], [5.0], [6.0]]),
    ({"id": "INT", "x": "DATE"}, {"id": "INT", "x": "TIMESTAMP[]"}, {"id": [1, 2], "x": [np.datetime64("2024-01-02")] * 2},
     [[pd.Timestamp("2024-01-02")]] * 2),
    ({"id": "INT", "x": "STRING"}, {"id": "INT", "x": "INT[]"}, {"id": [1], "x": ["a"]},
     "output 1's column x (INT[]) can't take the dummy table's column x (STRING)."),
    ({"id": "INT", "x": "INT[]"}, {"id": "INT", "x": "INT"}, {"id": [1], "x": [[1]]},
     "output 1's column x (INT) can't take the dummy table's column x (INT[])."),
])
def test_a_plain_column_into_an_array_column_keeps_its_rows(dummy_types, output_types, values, wanted):
    empty = lambda types: cv.convert_table({c: [] for c in types}, types)
    out = empty(output_types)
    make = lambda: cv._create_engine(cv.EngineType.StreamBroadcastEngine, "to_arrays", empty(dummy_types), [out])
    if isinstance(wanted, str):
        assert_refused_when_made(make, f"createStreamBroadcastEngine: {wanted}", "to_arrays")
        return
    rows = cv.convert_table(values, dummy_types)
    cv._global_call("appendMsg", make(), rows)
    appended = empty(output_types)
    cv._global_call("append!", appended, rows)
    for table in (out, appended):
        assert [list(row) for row in table.x.to_list()] == wanted


# The reactive engine's filter must give one BOOL per row, as streamFilter's condition must: a
# longer mask was read by its first values, a shorter one failed every append with an index text,
# and a number or a date was read by its truth. Tried over the dummy when made, and at each append.
# What fails over no rows only for want of them (`px[0]` reads a first row) is left to the appends;
# an unknown name or function fails with any rows and is refused when made.
ONE_BOOL = "A filter must give one BOOL per row."


@pytest.mark.parametrize("filter, refused_when_made, wanted", [
    ("[false, true, true, true]", ONE_BOOL, None),
    ("[true, false]", ONE_BOOL, None),
    ("px - 1", ONE_BOOL, None),
    ("2024.01.01", ONE_BOOL, None),
    ("nope > 1", "nope is no column of the dummy table and no function.", None),
    ("med(px) > 1", "med is no column of the dummy table and no function.", None),
    ("px > px[0] and nope", "nope is no column of the dummy table and no function.", None),
    # run over an append's rows, a function of several rows would judge a row by other keys' rows
    ("cumsum(px) > px[0]", "cumsum reads other rows than the row's own; a filter judges each row alone.", None),
    ("deltas(px) != 0", "deltas reads other rows than the row's own; a filter judges each row alone.", None),
    ("prev(px) > 1", "prev reads other rows than the row's own; a filter judges each row alone.", None),
    ("px > avg(px)", "avg reads other rows than the row's own; a filter judges each row alone.", None),
    ("mavg(px, 2) > 1", "mavg reads other rows than the row's own; a filter judges each row alone.", None),
    # the append's row count changes with how rows are cut; as an index's position it indexes them
    ("px > 1 and size(px) == 3", "size reads other rows than the row's own; a filter judges each row alone.", None),
    ("px * rows(px) > 6", "rows reads other rows than the row's own; a filter judges each row alone.", None),
    ("iif(size(px) == 3, true, false)", "size reads other rows than the row's own; a filter judges each row alone.", None),
    ("abs(px - 1) > 0 and px > 1", None, [2.0, 5.0]),
    ("px[px > 1] > 0", None, ONE_BOOL),
    ("px > px[5]", None, "Index 5 is out of range"),
    ("px > 1", None, [2.0, 5.0]),
    ("true", None, [1.0, 3.0, 6.0]),
    ("px > px[0]", None, [2.0, 5.0]),
    ("px >= px[size(px) - 1]", None, [3.0]),
])
def test_reactive_state_engine_filter_gives_one_bool_per_row(filter, refused_when_made, wanted):
    cv._global_vars({"rseDummy": dummy(), "rseOut": output(sym="SYMBOL", v="DOUBLE"), "rseFilter": code(filter)})
    create = 'createReactiveStateEngine("masked", <cumsum(px)>, rseDummy, rseOut, "sym", rseFilter)'
    if refused_when_made is not None:
        with pytest.raises(Exception) as info:
            cv._global_exec(create)
        assert "createReactiveStateEngine: the filter " in str(info.value)
        assert str(info.value).endswith(f" can't select rows: {refused_when_made}")
        assert "masked" not in _engine_names()
        return
    engine = cv._global_exec(create)
    rows = quotes((1, "a", 1.0), (2, "a", 2.0), (3, "a", 3.0))
    if isinstance(wanted, str):
        with pytest.raises(Exception, match=wanted):
            cv._global_call("appendMsg", engine, rows)
        assert len(cv._global_exec("rseOut")) == 0
        return
    cv._global_call("appendMsg", engine, rows)
    assert cv._global_exec("rseOut").v.to_list() == wanted


# (column type, values, metric): the engine's running state gives what the script's own function
# gives over the same column, exactly: decimals summed, not cut to whole numbers; the extremes of
# integers, times and decimals are one of the values, in their type, not rounded through doubles;
# window sums of integers are exact LONGs.
BIG_DECIMALS = [Decimal("12345678901234567.889"), Decimal("12345678901234567.893"), Decimal("12345678901234567.891")]
PAST_DOUBLES = [Decimal(2**53 + 1), Decimal(2**53 + 3), Decimal(2**53 + 2)]  # whole numbers a double would round
NS = np.array(["2024-01-02T09:30:00.000000001", "2024-01-02T09:29:00", "2024-01-02T09:28:00.000000123"], dtype="datetime64[ns]")


@pytest.mark.parametrize("vtype, values, metric, mtype", [
    ("DECIMAL64(2)", [1.25, 2.5, 0.01], "cumsum(v)", "DOUBLE"),
    ("DECIMAL32(3)", [-1.999, 0.5, 0.75], "cumsum(v)", "DOUBLE"),
    ("DECIMAL64(2)", [1.25, 2.5, 0.01], "cumsum(v) * 1.0", "DOUBLE"),
    ("LONG", [2**53 + 1, 1, 2**53 + 3], "mmax(v, 3)", "LONG"),
    ("LONG", [2**53 + 1, None, 2**53 + 3], "mmin(v, 2)", "LONG"),
    ("NANOTIMESTAMP", NS, "mmin(v, 1)", "NANOTIMESTAMP"),
    ("NANOTIMESTAMP", NS, "mmax(v, 2)", "NANOTIMESTAMP"),
    ("LONG", [2**62 + 1, 2**62 + 3, 2**62 - 1], "cummax(v)", "LONG"),
    ("LONG", [2**62 + 1, None, 2**62 + 3, 2**62 - 1], "cummin(v)", "LONG"),
    ("NANOTIMESTAMP", NS[::-1], "cummax(v)", "NANOTIMESTAMP"),
    ("NANOTIMESTAMP", NS, "cummin(v)", "NANOTIMESTAMP"),
    ("NANOTIMESTAMP", NS, "v - cummin(v)", "LONG"),
    ("DECIMAL128(3)", BIG_DECIMALS, "cummax(v)", "DECIMAL128(3)"),
    ("DECIMAL128(3)", BIG_DECIMALS[::-1], "cummin(v)", "DECIMAL128(3)"),
    ("DECIMAL128(3)", BIG_DECIMALS, "mmax(v, 2)", "DECIMAL128(3)"),
    ("DECIMAL128(3)", [BIG_DECIMALS[0], None, BIG_DECIMALS[2]], "mmin(v, 2)", "DECIMAL128(3)"),
    ("LONG", [2**60 + 1, 2**60 + 3, 1], "msum(v, 2)", "LONG"),
    # Nested in a larger metric, the running extreme of decimals is read by the rest of it exact.
    ("DECIMAL64(0)", PAST_DOUBLES, "deltas(cummax(v))", "DECIMAL64(0)"),
    ("DECIMAL64(0)", PAST_DOUBLES, "mmax(cummax(v), 2)", "DECIMAL64(0)"),
    ("DECIMAL64(0)", PAST_DOUBLES, "cummin(v) + 0", "DECIMAL64(0)"),
    ("DECIMAL128(18)", [Decimal("9.000000000000000003"), None, Decimal("9.000000000000000001")], "deltas(cummin(v))",
     "DECIMAL128(18)"),
    ("DECIMAL128(3)", BIG_DECIMALS, "deltas(cummax(v))", "DECIMAL128(3)"),
    ("DECIMAL32(2)", [Decimal("1.25"), Decimal("-3.5"), None], "2 * cummin(v)", "DECIMAL32(2)"),
])
@pytest.mark.parametrize("appends", [1, 2], ids=["one append", "two appends"])
def test_reactive_state_running_metrics_agree_with_the_scripts_functions(vtype, values, metric, mtype, appends):
    schema = {"k": "SYMBOL", "v": vtype}
    rows = cv.convert_table({"k": ["A"] * len(values), "v": values}, schema)
    cv._global_vars({"exactRows": rows})
    out = cv.convert_table({"k": [], "m": []}, {"k": "SYMBOL", "m": mtype})
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "exact", cv._global_exec(f"<{metric}>"),
                               cv.convert_table({c: [] for c in schema}, schema), out, "k")
    # Two appends carry the running state over: the second one's rows meet the first one's state.
    for part in (["exactRows"] if appends == 1 else ["exactRows[0:1]", "exactRows[1:rows(exactRows)]"]):
        cv._global_call("appendMsg", engine, cv._global_exec(part))
    script = cv._global_exec(f"select {metric} as m from exactRows").to_pandas()["m"]
    got = out.to_pandas()["m"]
    pd.testing.assert_series_equal(got, script)
    if metric.startswith(("mm", "cummax", "cummin")):
        cv._global_vars({"exactOut": out})  # compared in the engine: pandas would read the LONGs with nulls as floats
        assert cv._global_exec("min(isNull(exactOut.m) or exactOut.m in exactRows.v)")
    if metric.startswith("msum"):
        cv._global_vars({"exactOut": out})
        assert [cv._global_exec(f"exactOut.m[{i}]") for i in (1, 2)] == [2**61 + 4, 2**60 + 4]


# A key whose first rows give a recurrence nested in a metric no value had its column made DOUBLE:
# once another key's values typed the column LONG or decimal, this key's values went through
# doubles (2**60 + 1 read 2**60), and with its own later values the window reading the column
# started again (mmax(cummax(v), 2) lost a row). Each key now gives what the script's function
# gives over its own rows, however they were cut into appends.
NESTED_LONGS = [None, 2**60 + 1, 2**60 + 3, 2**60 - 1]
NESTED_DECIMALS = [None, Decimal("123456789012345678.123"), Decimal("123456789012345679.123"), Decimal("-0.001")]


@pytest.mark.parametrize("vtype, values, metric, mtype", [
    ("LONG", NESTED_LONGS, "cummax(v) + 0", "LONG"),
    ("LONG", NESTED_LONGS, "cummin(v) - 0", "LONG"),
    ("LONG", NESTED_LONGS, "mmax(cummax(v), 2)", "LONG"),
    ("LONG", NESTED_LONGS, "msum(cummin(v), 2)", "LONG"),
    ("LONG", NESTED_LONGS, "cummax(mmax(v, 2))", "LONG"),
    ("LONG", NESTED_LONGS, "deltas(cumsum(v))", "LONG"),
    ("DECIMAL128(3)", NESTED_DECIMALS, "cummax(v) + 0", "DECIMAL128(3)"),
    ("DECIMAL128(3)", NESTED_DECIMALS, "mmax(cummax(v), 2)", "DECIMAL128(3)"),
    ("DECIMAL128(3)", NESTED_DECIMALS, "deltas(cummin(v))", "DECIMAL128(3)"),
    ("NANOTIMESTAMP", [None, *NS], "v - cummin(v)", "LONG"),
])
@pytest.mark.parametrize("typed_by", ["another key", "its own later append"])
def test_a_nested_recurrence_keeps_a_keys_values_exact_when_its_first_rows_give_none(vtype, values, metric, mtype, typed_by):
    schema = {"k": "SYMBOL", "v": vtype}
    out = cv.convert_table({"k": [], "m": []}, {"k": "SYMBOL", "m": mtype})
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "nestedExact", cv._global_exec(f"<{metric}>"),
                               cv.convert_table({c: [] for c in schema}, schema), out, "k")
    appends = [("a", values[:1])] + ([("b", values[1:2])] if typed_by == "another key" else []) + [("a", values[1:])]
    for key, part in appends:
        cv._global_call("appendMsg", engine, cv.convert_table({"k": [key] * len(part), "v": part}, schema))
    expected = {}
    for key in ("a", "b"):
        cv._global_vars({"keyRows": cv.convert_table({"v": values if key == "a" else values[1:2]}, {"v": vtype})})
        expected[key] = cv._global_exec(f"select {metric} as m from keyRows").m.to_list()
    got = {key: [m for k, m in zip(out.k.to_list(), out.m.to_list()) if k == key] for key in ("a", "b")}
    assert got["a"] == expected["a"]
    assert got["b"] == (expected["b"] if typed_by == "another key" else [])


# A count of decimals went down the path of the decimal extremes: mcount(x, 3) gave the window's
# largest value (5.25, 7.5) where the script's mcount gives 2 and 3, and nested it was cut to INT.
@pytest.mark.parametrize("vtype", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)"])
@pytest.mark.parametrize("metric", ["mcount(x, 3)", "mcount(x, 8) + 0"])
def test_a_moving_count_of_decimals_counts_them(vtype, metric):
    schema = {"k": "SYMBOL", "x": vtype}
    out = cv.convert_table({"k": [], "m": []}, {"k": "SYMBOL", "m": "DOUBLE"})
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "decimalCount", cv._global_exec(f"<{metric}>"),
                               cv.convert_table({c: [] for c in schema}, schema), out, "k")
    rows = cv.convert_table({"k": ["a"] * 9, "x": [Decimal("5.25"), None] + [Decimal("7.50")] * 7}, schema)
    cv._global_call("appendMsg", engine, rows)
    cv._global_vars({"countRows": rows})
    expected = cv._global_exec(f"select {metric} as m from countRows context by k").to_pandas().m
    pd.testing.assert_series_equal(out.to_pandas().m, expected)


def test_a_stream_filters_python_handler_runs_in_a_session():
    """A Python function routed rows by a stream filter can run script and call functions by name,
    as it can as a subscription's handler."""
    got = []

    def handler(rows):
        got.append((cv._global_exec("1 + 1"), cv._global_call("size", rows)))

    engine = cv._create_engine(cv.EngineType.StreamFilterEngine, "withSession", dummy(), [{"handler": cv.FunctionDef(handler)}])
    cv._global_call("appendMsg", engine, cv.convert_table({"id": [1, 2], "sym": ["a", "b"], "px": [1.0, 2.0]},
                                                          {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}))
    assert got == [(2, 2)]


def test_a_stream_engine_is_not_shared_under_another_name(runtime):
    """An engine is found by the name it was created with: shared under another engine's name, two
    engines would hold one name and its own would be free for a second engine."""
    source = cv.create_stream_table({"k": "SYMBOL", "v": "LONG"}, 0, 0)
    outputs = [cv.create_stream_table({"k": "SYMBOL", "s": "LONG"}, 0, 0) for _ in range(2)]
    first, second = (cv._global_call("createReactiveStateEngine", name, cv._global_exec("<cumsum(v)>"), source, out, "k")
                     for name, out in zip(["share_first", "share_second"], outputs))
    for name in ["share_second", "other_name"]:
        with pytest.raises(RuntimeError) as refused:
            first.share(name)
        assert str(refused.value) == "share: the stream engine share_first can't be shared: it is registered by its own name."
        assert first.name == "share_first" and second.name == "share_second"
    assert sorted(_engine_names()) == ["share_first", "share_second"]


def _metric_engine(kind, metric):
    """An engine of `kind` ("TimeSeriesEngine", ...) over dummy() computing `metric`."""
    code = cv._global_exec(metric)
    if kind == "TimeSeriesEngine":
        return cv._create_engine(cv.EngineType.TimeSeriesEngine, "m1", 60000, 60000, code, dummy(),
                                 output(t="TIMESTAMP", v="DOUBLE"))
    if kind == "CrossSectionalEngine":
        return cv._create_engine(cv.EngineType.CrossSectionalEngine, "m1", code, dummy(), output(t="TIMESTAMP", v="DOUBLE"),
                                 "sym", "keyCount", 3)
    return cv._create_engine(cv.EngineType.ReactiveStateEngine, "m1", code, dummy(), output(sym="SYMBOL", v="DOUBLE"), "sym")


# A call of a function nothing defines fails at every append whatever the rows: refused when the
# engine is made, naming the function, nested or not; a function the session defines is taken.
UNKNOWN_FUNCTION_CASES = [(kind, metric, unknown) for kind in ("TimeSeriesEngine", "CrossSectionalEngine", "ReactiveStateEngine")
                          for metric, unknown in [("<nosuchfn(px)>", "nosuchfn"), ("<sum(px) + nosuchfn(1)>", "nosuchfn"),
                                                  ("<[sum(px), max(nosuchfn(px))]>", "nosuchfn"),
                                                  ("<sum(twiceOfPx(px))>", None)]]


@pytest.mark.parametrize("kind, metric, unknown", UNKNOWN_FUNCTION_CASES)
def test_a_metric_calling_a_function_nothing_defines_is_refused_when_made(kind, metric, unknown):
    if unknown is None:
        cv._global_exec("def twiceOfPx(x) { return 2 * x }")
        _metric_engine(kind, metric)
        assert "m1" in _engine_names()
        return
    shown = "create" + kind
    with pytest.raises(RuntimeError) as info:
        _metric_engine(kind, metric)
    assert str(info.value).startswith(shown + ": the metric <")
    assert str(info.value).endswith(f"can't be computed: Can't recognize function: {unknown}.")
    assert "m1" not in _engine_names()


# The reactive state engine computes a session's function as the window engines do, in a metric
# alone, nested in a running state (`cumsum`, `cummax`) and in the filter, for every append.
@pytest.mark.parametrize("metric, filter_code, expected", [
    ("<twiceOfPx(px)>", None, [2.0, 4.0, 6.0]),
    ("<cumsum(twiceOfPx(px))>", None, [2.0, 6.0, 12.0]),
    ("<cummax(twiceOfPx(px)) + 1>", None, [3.0, 5.0, 7.0]),
    ("<px>", "<isAbove(px, 1.5)>", [2.0, 3.0]),
])
def test_the_reactive_state_engine_computes_a_session_function(metric, filter_code, expected):
    cv._global_exec("def twiceOfPx(x) { return 2 * x }")
    cv._global_exec("def isAbove(x, bound) { return x > bound }")
    out = output(sym="SYMBOL", v="DOUBLE")
    args = [cv._global_exec(metric), dummy(), out, "sym"]
    if filter_code is not None:
        args.append(cv._global_exec(filter_code))
    engine = cv._global_call("createReactiveStateEngine", "session_fn", *args)
    for px in (1.0, 2.0, 3.0):
        cv._global_call("appendMsg", engine, cv.convert_table({"id": [1], "sym": ["a"], "px": [px]},
                                                                {"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}))
    assert out.to_pandas()["v"].tolist() == expected
