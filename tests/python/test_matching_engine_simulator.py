"""The matching-engine simulator from Python: the MatchingEngineSimulator class and
createMatchingEngineSimulator, with real output tables."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES as ORDER_DETAILS
from simulator_support import SNAPSHOT_OUTPUT_TYPES as SNAPSHOT_OUTPUT
from simulator_support import TICK_QUOTE_TYPES
from simulator_support import USER_ORDER_TYPES as USER_ORDERS

# Quote layouts of the data types an engine family may bring, tried in this order.
QUOTES = [
    (0, "XSHE", TICK_QUOTE_TYPES),
    (4, "XSHE", {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
                 "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}),
    (1, "XSHE", {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                 "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
                 "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}),
    (6, "commodity", {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                      "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
                      "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}),
]


def table(schema):
    return cv.create_table(schema, 0, 1)


def identity(schema):
    return {name: name for name in schema}


def creation_args(name, config, data_type=0, exchange="XSHE", quotes=None, details=None):
    quotes = quotes or QUOTES[0][2]
    config = {"dataType": float(data_type), **{k: float(v) for k, v in config.items()}}
    return [name, exchange, config, table(quotes), identity(quotes), table(USER_ORDERS), identity(USER_ORDERS),
            details if details is not None else table(ORDER_DETAILS)]


def create_any(name, config=None):
    """An engine of the first data type whose family is built, or None when no family is."""
    for data_type, exchange, quotes in QUOTES:
        try:
            return cv.createMatchingEngineSimulator(*creation_args(name, config or {}, data_type, exchange, quotes))
        except RuntimeError as e:
            if "not available in this build" not in str(e):
                raise
    return None


def test_class_surface(runtime):
    engine_type = cv.MatchingEngineSimulator.engine_type
    if hasattr(cv, "EngineType"):
        assert isinstance(engine_type, cv.EngineType)
    assert int(engine_type) == 5
    assert issubclass(cv.MatchingEngineSimulator, cv.StreamEngine)
    assert cv.MatchingEngineSimulator.list() == []


@pytest.mark.parametrize("args, message", [
    (lambda: [3, "XSHE", {"dataType": 0.0}, None, None, None, None, None], "name must be a scalar string"),
    (lambda: ["e", 1, {"dataType": 0.0}, None, None, None, None, None], "exchange must be a scalar string"),
    (lambda: creation_args("e", {})[:7], "createMatchEngine needs name, exchange, config"),
    (lambda: ["e", "XSHE", {"dataType": "0"}] + creation_args("e", {})[3:],
     "The config dictionary must be <STRING, double>"),
    # a bool is no number: refused naming its key and itself
    (lambda: ["e", "XSHE", {"dataType": 0, "latency": True}] + creation_args("e", {})[3:],
     "The value of config latency is out of range: True given, a whole number from -1 to 2147483647 taken."),
    # None is refused by the key's domain, whatever the type of the other values
    (lambda: ["e", "XSHE", {"dataType": None}] + creation_args("e", {})[3:],
     "The value of config dataType is out of range: null (NaN, None or an infinity) given, a whole number from "
     "-2147483647 to 2147483647 taken."),
    (lambda: creation_args("e", {}, data_type=7), "exchange must be commodity, equity or universal for future data type"),
    (lambda: creation_args("e", {"latency": 5}, data_type=4),
     "latency only support tick, snapshot, x_bond, future snapshot, generic snapshot, crypto snapshot"),
    (lambda: creation_args("e", {}, details={"a": 1}), "orderDetailsOutput must be a table object."),
    (lambda: creation_args("e", {}, details=table(ORDER_DETAILS).to_pandas()),
     "orderDetailsOutput must be an engine table that you keep"),
    (lambda: creation_args("e", {}) + [table({"kind": "INT", "record": "BLOB"}).to_pandas()],
     "orderDetailsAndSnapshotOutput must be an engine table that you keep"),
    (lambda: creation_args("e", {}) + [None, table(SNAPSHOT_OUTPUT).to_pandas()],
     "snapshotOutput must be an engine table that you keep"),
    (lambda: creation_args("e", {"depth": 1025}),
     "The value of config depth is out of range: 1025 given, a whole number from 0 to 1024 taken."),
    (lambda: creation_args("e", {"depth": 1e8}), "The value of config depth is out of range: 100000000 given,"),
    (lambda: creation_args("e", {"orderBookMatchingRatio": float("nan")}),
     "The value of config orderBookMatchingRatio is out of range: null (NaN, None or an infinity) given, a finite "
     "number above 0 and at most 1 taken."),
    (lambda: creation_args("e", {"matchingRatio": float("nan")}),
     "The value of config matchingRatio is out of range: null (NaN, None or an infinity) given,"),
    (lambda: creation_args("e", {"dataType": 0.5}), "The value of config dataType is out of range: 0.5 given,"),
    (lambda: creation_args("e", {"latency": 1.5}),
     "The value of config latency is out of range: 1.5 given, a whole number from -1 to 2147483647 taken."),
    (lambda: creation_args("e", {}, data_type=2, details=table({"a": "INT"})), "The column types of orderDetailsOutput"),
    (lambda: creation_args("e", {}, data_type=2), "unsupported data type 2"),
    (lambda: creation_args("e", {"outputOrderBook": 1}), "snapshotOutput is not set up. "),
    (lambda: creation_args("e", {"mutualTrigger": 1, "latency": -1}),
     "mutualTrigger cannot be set to true when latency is -1."),
])
def test_creation_refusals(runtime, args, message):
    with pytest.raises(RuntimeError) as info:
        cv.createMatchingEngineSimulator(*args())
    assert str(info.value).startswith(message)
    assert cv.MatchingEngineSimulator.list() == []


SNAPSHOT_QUOTES = QUOTES[2][2]


@pytest.mark.parametrize("config", [{}, {"latency": 0.0}, {"dataType": 0.0}], ids=["empty", "other keys", "explicit"])
def test_a_configuration_without_data_type_makes_a_tick_engine(runtime, config):
    """Every configuration that leaves dataType out gets its one default, 0: stock ticks."""
    args = creation_args("e", {}, quotes=TICK_QUOTE_TYPES)
    args[2] = config
    cv.createMatchingEngineSimulator(*args).drop()
    args[3:5] = [table(SNAPSHOT_QUOTES), identity(SNAPSHOT_QUOTES)]
    with pytest.raises(RuntimeError, match="Can't find column sourceType in tick quote table"):
        cv.createMatchingEngineSimulator(*args)
    assert cv.MatchingEngineSimulator.list() == []


@pytest.mark.parametrize("config", [{"dataType": 4}, {"dataType": np.int32(4), "latency": np.int64(0)},
                                    {"dataType": 4, "orderBookMatchingRatio": 0.5}],
                         ids=["ints", "numpy ints", "ints and floats"])
def test_a_configuration_of_ints_is_read_as_floats(runtime, config):
    """{"dataType": 4} is the bar engine it says, as {"dataType": 4.0} is."""
    bars = QUOTES[1][2]
    args = creation_args("e", {}, quotes=bars)
    args[2] = config
    cv.createMatchingEngineSimulator(*args).drop()
    args[3:5] = [table(TICK_QUOTE_TYPES), identity(TICK_QUOTE_TYPES)]
    with pytest.raises(RuntimeError):
        cv.createMatchingEngineSimulator(*args)
    assert cv.MatchingEngineSimulator.list() == []


ARGUMENT_NAMES = ["name", "exchange", "config", "quoteSchema", "quoteColMap", "userOrderSchema", "userOrderColMap",
                  "orderDetailsOutput", "compositeOutput", "snapshotOutput"]


def by_keyword(args, first_keyword):
    """The first arguments by position, the others by the names help() shows."""
    return args[:first_keyword], dict(zip(ARGUMENT_NAMES[first_keyword:], args[first_keyword:]))


@pytest.mark.parametrize("first_keyword", [0, 3, 8])
def test_creation_takes_the_arguments_by_keyword(runtime, first_keyword):
    snapshots = table(SNAPSHOT_OUTPUT)
    args = creation_args("keywords", {"outputOrderBook": 1}) + [None, snapshots]
    positional, keywords = by_keyword(args, first_keyword)
    engine = cv.createMatchingEngineSimulator(*positional, **keywords)
    try:
        assert [name for name, _, _ in cv.MatchingEngineSimulator.list()] == ["keywords"]
    finally:
        engine.drop()


def test_snapshot_output_alone_by_keyword(runtime):
    """compositeOutput left out while snapshotOutput is named: the composite output is not set up."""
    args = creation_args("keywords", {"outputOrderBook": 1})
    cv.createMatchingEngineSimulator(*args, snapshotOutput=table(SNAPSHOT_OUTPUT)).drop()
    assert cv.MatchingEngineSimulator.list() == []


@pytest.mark.parametrize("call, message", [
    (lambda args: cv.createMatchingEngineSimulator(*args, outputs=None), "unexpected keyword argument 'outputs'"),
    (lambda args: cv.createMatchingEngineSimulator(*args, name="again"), "multiple values for argument 'name'"),
    (lambda args: cv.createMatchingEngineSimulator(*args[:3], quoteColMap=args[4], userOrderSchema=args[5],
                                                   userOrderColMap=args[6], orderDetailsOutput=args[7]),
     "missing required argument 'quoteSchema'"),
    (lambda args: cv.createMatchingEngineSimulator(*args, None, None, None),
     "takes from 8 to 10 positional arguments but 11 were given"),
    (lambda args: cv.createMatchingEngineSimulator(*args, None, None, None, None, name="again"),
     "takes from 8 to 10 positional arguments but 12 were given"),
])
def test_creation_refuses_wrong_keywords(runtime, call, message):
    with pytest.raises(TypeError, match=message):
        call(creation_args("keywords", {}))
    assert cv.MatchingEngineSimulator.list() == []


def test_output_tables_are_checked_before_the_data_type(runtime):
    args = creation_args("e", {}, data_type=9) + [table({"kind": "INT", "record": "BLOB"}), table(SNAPSHOT_OUTPUT)]
    with pytest.raises(RuntimeError, match="unsupported data type 9"):
        cv.createMatchingEngineSimulator(*args)
    args[8] = {"not": "a table"}
    with pytest.raises(RuntimeError, match="orderDetailsAndSnapshotOutput must be a table object."):
        cv.createMatchingEngineSimulator(*args)


def test_plugin_functions_are_reachable_from_scripts(runtime):
    info = cv._global_exec("MatchingEngineSimulator::pluginInfo()", {})
    assert list(info.to_dict()) == ["pluginName", "repositoryUrl", "pluginVersion", "serverVersion", "architecture",
                                 "platform", "feature"]
    with pytest.raises(RuntimeError, match="must pass a engine to dropMatchEngine"):
        cv._global_exec("MatchingEngineSimulator::dropMatchEngine(1)", {})


def test_engine_life_cycle(runtime):
    engine = create_any("py_engine")
    if engine is None:
        pytest.skip("no engine family is part of this build")
    try:
        assert isinstance(engine, cv.MatchingEngineSimulator)
        assert engine.stat == {}
        listed = cv.MatchingEngineSimulator.list()
        assert [(name, int(kind)) for name, kind, _ in listed] == [("py_engine", 5)]
        assert isinstance(listed[0][2], str)
        assert isinstance(cv.MatchingEngineSimulator.get("py_engine"), cv.MatchingEngineSimulator)
        assert list(engine.symbol_list) == []
        engine.reset()
        engine.reset(True)
        with pytest.raises(RuntimeError, match="already exists"):
            create_any("py_engine")
    finally:
        engine.drop()
    assert cv.MatchingEngineSimulator.list() == []
    with pytest.raises(RuntimeError, match="must pass a engine to dropMatchEngine"):
        engine.drop()


@pytest.mark.parametrize("readonly", [False, True])
@pytest.mark.parametrize("share_name", ["other_name", "py_second"])
def test_a_simulator_is_not_shared_under_another_name(runtime, share_name, readonly):
    """A simulator is found by its own name: shared under another one it would leave that name free
    for a second engine, or give one name to two engines."""
    first, second = create_any("py_first"), create_any("py_second")
    if first is None:
        pytest.skip("no engine family is part of this build")
    try:
        with pytest.raises(RuntimeError) as refused:
            first.share(share_name, readonly=readonly)
        assert str(refused.value) == ("share: the matching-engine simulator py_first can't be shared: it is "
                                      "registered by its own name.")
        assert first.name == "py_first" and not first.is_shared
        assert sorted(name for name, _, _ in cv.MatchingEngineSimulator.list()) == ["py_first", "py_second"]
        assert cv.MatchingEngineSimulator.get("py_first").name == "py_first"
    finally:
        first.drop()
        second.drop()


def test_uninit_leaves_no_engine_behind():
    script = textwrap.dedent("""
        import _corvanecpp as cv
        import test_matching_engine_simulator as t
        cv.pyobjs_init(); cv.cv_init([])
        engine = t.create_any("left_behind")
        cv.cv_uninit()
        cv.pyobjs_init(); cv.cv_init([])
        print(engine is not None, cv.MatchingEngineSimulator.list())
        cv.cv_uninit()
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                         cwd=os.path.dirname(__file__))
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip().endswith("[]")


def test_exit_with_engines_and_a_running_runtime():
    """The runtime's finalization at exit drops the engines still registered, cleanly."""
    script = textwrap.dedent("""
        import _corvanecpp as cv
        import test_matching_engine_simulator as t
        cv.pyobjs_init(); cv.cv_init([])
        engine = t.create_any("at_exit")
        other = t.create_any("at_exit_2", {"registerByName": 0})
        print("created", engine is not None)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                         cwd=os.path.dirname(__file__))
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("created")


def limits(symbols):
    return cv.convert_table({"symbol": symbols, "upLimitPrice": [11.0] * len(symbols),
                             "downLimitPrice": [9.0] * len(symbols)},
                            {"symbol": "STRING", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"})


@pytest.mark.parametrize("call, error, message", [
    (lambda e: e.get_open_orders(5), RuntimeError, "symbol must be a string scalar."),
    (lambda e: e.get_snapshot(1.5), RuntimeError, "symbols must be a string scalar or a string vector."),
    (lambda e: e.insert_order({"a": 1}), RuntimeError, "[PLUGIN::MatchingEngineSimulator]: "),
    (lambda e: e.insert_market(None), RuntimeError, "[PLUGIN::MatchingEngineSimulator]: "),
    # a truth value is a bool or 0 or 1: 2, None or a text read for its truth would cancel or not by chance
    (lambda e: e.reset(2), TypeError, "reset: cancel_order takes True or False (or 0 or 1), not a number other than 0 or 1."),
    (lambda e: e.reset(cancel_order=None), TypeError, "reset: cancel_order takes True or False (or 0 or 1), not NoneType."),
    (lambda e: e.reset("yes"), TypeError, "reset: cancel_order takes True or False (or 0 or 1), not str."),
    (lambda e: cv._global_exec("MatchingEngineSimulator::resetMatchEngine(e, 2)", {"e": e}), RuntimeError,
     "Error at line 1, column 1: cancelOrder must be a bool scalar."),
    (lambda e: e.set_limit_price({"a": 1.0}), RuntimeError, "data must be a table."),
    (lambda e: e.set_prev_close({"a": "x"}), cv.DataError, ""),
    # a previous close is a price: one that is not would keep every bid out of the book, or stop the
    # run at its first record
    (lambda e: e.set_prev_close({"a": 10.0, "b": 0.0}), RuntimeError,
     "The previous close of b is 0: a previous close is a price above 0."),
    (lambda e: e.set_prev_close({"a": float("nan")}), RuntimeError,
     "The previous close of a is null (NaN, None or an infinity): a previous close is a price above 0."),
    # a symbol is read before the conversion, which would end it at a NUL or merge its bytes twin:
    # one close would be lost, or a refused one escape
    (lambda e: e.set_prev_close({"a": 0.0, "a\x00": 10.0}), RuntimeError,
     "The symbol of a previous close must not hold a NUL character: 'a\\x00' given, which would be read as a."),
    (lambda e: e.set_prev_close({np.str_("a\x00"): 0.0, "a": 10.0}), RuntimeError,
     "The symbol of a previous close must not hold a NUL character: 'a\\x00' given, which would be read as a."),
    (lambda e: e.set_prev_close({"a\x00x": 10.0}), RuntimeError,
     "The symbol of a previous close must not hold a NUL character: 'a\\x00x' given, which would be read as a."),
    (lambda e: e.set_prev_close({"\x00a": 10.0}), RuntimeError,
     "The symbol of a previous close must not hold a NUL character: '\\x00a' given, which would be read as an empty "
     "symbol."),
    (lambda e: e.set_prev_close({b"a": 0.0, "a": 10.0}), RuntimeError,
     "The previous close of a is given twice (as str and as bytes)."),
    (lambda e: e.set_prev_close({"": 10.0}), RuntimeError,
     "The previous close of an empty symbol is given: a previous close names its symbol."),
    # a symbol's limits are given once, by its name
    (lambda e: e.set_limit_price(limits(["a", "b", "a"])), RuntimeError,
     "the limit prices of a are given at rows 0 and 2: a symbol is given once."),
    (lambda e: e.set_limit_price(limits(["a", ""])), RuntimeError,
     "the symbol of row 1 is empty: a limit names its symbol."),
    # a blank symbol, or one read up to a NUL, is refused in every quote and order: a limit or a
    # close kept under it would bind nothing
    *[(lambda e, blank=blank: e.set_limit_price(limits(["a", blank])), RuntimeError,
       "the symbol of row 1 is blank: a limit names its symbol.") for blank in [" ", "\u3000", "\u200b"]],
    (lambda e: e.set_limit_price(limits(np.array(["a", "a\x00x"]))), RuntimeError,
     "the symbol of row 1, 'a\\x00x' holds a NUL character: a symbol ends at it, and would be read as a."),
    # a DataFrame's object column reaches the engine whole, as a quote's does: cut, it set the limits of a
    (lambda e: e.set_limit_price(pd.DataFrame({"symbol": ["b", "a\x00x"], "upLimitPrice": [11.0, 11.0],
                                               "downLimitPrice": [9.0, 9.0]})), RuntimeError,
     "the symbol of row 1, 'a\\x00x' holds a NUL character: a symbol ends at it, and would be read as a."),
    *[(lambda e, blank=blank: e.set_prev_close({"a": 10.0, blank: 10.0}), RuntimeError,
       "The previous close of a blank symbol (white space only) is given: a previous close names its symbol.")
      for blank in [" ", "\u3000"]],
])
def test_engine_methods_refuse_bad_arguments(runtime, call, error, message):
    engine = create_any("py_refusals")
    if engine is None:
        pytest.skip("no engine family is part of this build")
    try:
        with pytest.raises(error) as info:
            call(engine)
        assert str(info.value).startswith(message)
    finally:
        engine.drop()


@pytest.mark.parametrize("value, cancelled", [("1.0", True), ("0.0", False), ("1", True), ("true", True)])
def test_the_script_reset_takes_the_truth_values_reset_takes(runtime, value, cancelled):
    """Both doors take a number equal to 0 or 1, 1.0 as 1: one of them refusing it would make the
    script a different engine."""
    engine = create_any("script_reset")
    if engine is None:
        pytest.skip("no engine family is part of this build")
    try:
        cv._global_exec(f"MatchingEngineSimulator::resetMatchEngine(e, {value})", {"e": engine})
        assert len(engine.get_open_orders()) == 0
    finally:
        engine.drop()



def cancelled_by_reset(door, value):
    """Whether the reset cancelled an order waiting for its first quote (a row of status 2)."""
    details = table(ORDER_DETAILS)
    try:
        engine = cv.createMatchingEngineSimulator(*creation_args("reset_doors", {}, details=details))
    except RuntimeError as e:
        if "not available in this build" in str(e):
            pytest.skip("the stock tick engine is not part of this build")
        raise
    try:
        engine.insert_order(cv.convert_table({
            "symbol": ["000001"], "timestamp": [np.datetime64("2024-03-04T09:30:03.000", "ms")], "orderType": [5],
            "price": [10.0], "orderQty": [100], "direction": [1], "orderId": [1]}, USER_ORDERS))
        door(engine, value)
        return 2 in details.to_pandas()["orderStatus"].tolist()
    finally:
        engine.drop()


RESET_DOORS = {
    "reset": lambda engine, value: engine.reset(value),
    "resetMatchEngine": lambda engine, value: cv._global_exec("MatchingEngineSimulator::resetMatchEngine(e, v)",
                                                              {"e": engine, "v": value}),
}


@pytest.mark.parametrize("value, cancelled", [
    (np.array(True), True), (np.array(1.0), True), (np.array(1, dtype=np.int8), True),
    (np.array(False), False), (np.array(0), False), (np.float64(1.0), True), (1, True), (0.0, False),
], ids=repr)
@pytest.mark.parametrize("door", list(RESET_DOORS))
def test_both_reset_doors_read_a_truth_value_alike(runtime, door, value, cancelled):
    """A 0-dimensional array is its one value wherever one is read: the script's door read it so,
    while reset refused it as an array."""
    assert cancelled_by_reset(RESET_DOORS[door], value) is cancelled


# The module's own truth values and numbers, made when the test runs.
OWN_TRUTH_VALUES = [("Bool(True)", lambda: cv.Bool(True), True), ("Bool(False)", lambda: cv.Bool(False), False),
                    ("Int(1)", lambda: cv.Int(1), True), ("Long(0)", lambda: cv.Long(0), False),
                    ("Double(1.0)", lambda: cv.Double(1.0), True)]


@pytest.mark.parametrize("_, made, cancelled", OWN_TRUTH_VALUES, ids=[v[0] for v in OWN_TRUTH_VALUES])
@pytest.mark.parametrize("door", list(RESET_DOORS))
def test_both_reset_doors_read_the_modules_own_truth_values_as_pythons(runtime, door, _, made, cancelled):
    assert cancelled_by_reset(RESET_DOORS[door], made()) is cancelled


@pytest.mark.parametrize("value", [np.array(2), np.array(0.5), np.array("1"), 2], ids=repr)
@pytest.mark.parametrize("door", list(RESET_DOORS))
def test_both_reset_doors_refuse_what_is_no_truth_value(runtime, door, value):
    with pytest.raises((TypeError, RuntimeError), match="cancel_order takes True or False|cancelOrder must be a bool"):
        cancelled_by_reset(RESET_DOORS[door], value)
