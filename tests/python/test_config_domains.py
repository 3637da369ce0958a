"""Configuration keys checked against their declared domains, in every engine that reads them: the
simulator families and the backtest engines take what their key tables say and refuse the rest when
created, naming the key and the value given; keys no engine reads warn; a strategy context is any
dictionary of text keys. A fuzz run draws values inside and outside each domain (CORVANE_CONFIG_FUZZ
sets its number of rounds; a few seconds in CI)."""
import datetime
import decimal
import fractions
import enum
import math
import os
import random
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_credit as credit
import test_backtest_crypto as crypto
import test_backtest_futures_options as contracts
import test_backtest_multi_asset as multi
import test_backtest_bond as bond
from simulator_support import ORDER_DETAIL_TYPES, USER_ORDER_TYPES, empty

# ---------------------------------------------------------------------------------------------
# The simulator

SNAPSHOT_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                  "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
                  "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
TICK_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
              "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT", "seqNum": "LONG"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
DEC = "DECIMAL128(8)"


def decimals(types):
    return {n: t.replace("DOUBLE", DEC).replace("LONG", DEC) if n not in ("timestamp", "tradeTime", "orderId") else t
            for n, t in types.items()}


CRYPTO_ORDER_TYPES = {**decimals(USER_ORDER_TYPES), "direction": "INT", "timeInForce": "INT"}
CRYPTO_DETAIL_TYPES = {**decimals(ORDER_DETAIL_TYPES), "direction": "INT", "orderStatus": "INT"}
HIGH_LOW = {"highPrice": "DOUBLE", "lowPrice": "DOUBLE"}

# family: exchange, data type, quote columns, amounts in DECIMAL128
FAMILIES = {
    "tick": ("XSHE", 0, TICK_TYPES, False),
    "stock_snapshot": ("XSHE", 1, SNAPSHOT_TYPES, False),
    "stock_minute": ("XSHE", 4, BAR_TYPES, False),
    "stock_day": ("XSHE", 5, BAR_TYPES, False),
    "futures_snapshot": ("equity", 6, {**SNAPSHOT_TYPES, **HIGH_LOW}, False),
    "futures_minute": ("commodity", 7, BAR_TYPES, False),
    "futures_day": ("commodity", 8, BAR_TYPES, False),
    "crypto_snapshot": ("crypto", 13, decimals({**SNAPSHOT_TYPES, **HIGH_LOW}), True),
    "crypto_minute": ("crypto", 14, decimals(BAR_TYPES), True),
    "crypto_day": ("crypto", 15, decimals(BAR_TYPES), True),
}


@pytest.fixture
def simulator(runtime):
    """create(family, **config) -> the engine, or the refusal raised; every engine made is dropped."""
    made = []

    def create(family, keyed=None, roles=None, **config):
        # keyed: keys no keyword can spell (bytes); roles: {"quote" or "order": {role: column}} added
        # to the maps; an engine dictionary as keyed is the whole config, its dataType added
        exchange, data_type, quotes, decimal = FAMILIES[family]
        orders = CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES
        details = empty(CRYPTO_DETAIL_TYPES if decimal else ORDER_DETAIL_TYPES)
        if isinstance(keyed, cv.Dictionary):
            keyed["dataType"] = data_type
            config = keyed
        else:
            config = {"dataType": data_type, **(keyed or {}), **config}
        roles = roles or {}
        engine = cv.createMatchingEngineSimulator(f"domain_{family}", exchange, config,
                                                  empty(quotes), {**{n: n for n in quotes}, **roles.get("quote", {})},
                                                  empty(orders), {**{n: n for n in orders}, **roles.get("order", {})},
                                                  details)
        made.append(f"domain_{family}")
        return engine

    yield create
    for name in set(made) & {listed[0] for listed in cv.MatchingEngineSimulator.list()}:
        cv.MatchingEngineSimulator.get(name).drop()


NULL = "null (NaN, None or an infinity)"


def out_of_range(key, given):
    return f"The value of config {key} is out of range: {given} given,"


# key, value, how it is shown; each is refused by every family
SIMULATOR_REFUSALS = [
    ("latency", math.inf, NULL), ("latency", math.nan, NULL), ("latency", -2, "-2"), ("latency", 1.5, "1.5"),
    ("matchingMode", math.nan, NULL), ("matchingMode", math.inf, NULL), ("matchingMode", 1.5, "1.5"),
    ("dataType", math.nan, NULL), ("dataType", -math.inf, NULL),
    ("orderBookMatchingRatio", 0.0, "0"), ("orderBookMatchingRatio", 1.5, "1.5"),
    ("orderBookMatchingRatio", -0.1, "-0.1"), ("orderBookMatchingRatio", math.inf, NULL),
    ("matchingRatio", -0.1, "-0.1"), ("matchingRatio", 1.01, "1.01"), ("matchingRatio", math.nan, NULL),
    ("depth", -1, "-1"), ("depth", 1025, "1025"), ("depth", 2.5, "2.5"),
    ("outputInterval", 0, "0"), ("outputQueuePosition", math.nan, NULL),
    # 1 and 2 are the two ways to count a queue position; no other value names a third
    ("outputQueuePosition", 3, "3"), ("outputQueuePosition", -1, "-1"),
    ("outputRejectDetails", 2, "2"), ("outputSeqNum", 0.5, "0.5"), ("outputTimeInfo", math.nan, NULL),
    # a whole number a double would round is named by its own digits
    ("latency", 2**53 + 1, "9007199254740993"), ("depth", -2**53 - 1, "-9007199254740993"),
    ("outputInterval", 2**63 - 1, "9223372036854775807"),
    # a NumPy integer as a Python one, and an integer past 64 bits: by its own digits too
    ("latency", np.int64(2**53 + 1), "9007199254740993"), ("depth", np.int64(-2**53 - 1), "-9007199254740993"),
    ("latency", np.uint64(2**64 - 1), "18446744073709551615"), ("latency", -2**63 - 1, "-9223372036854775809"),
    ("latency", 2**64, "18446744073709551616"), ("depth", 10**30, "1" + "0" * 30),
    # judged as given, not as the double nearest it (which is the domain's high end)
    ("outputInterval", 2**62 + 1, "4611686018427387905"),
    ("latency", 10**5000, "an integer of 16610 bits"),
    # a bool is not a number here, whether or not its number is in the domain
    ("latency", True, "True"), ("latency", False, "False"), ("outputSeqNum", True, "True"),
    ("orderBookMatchingRatio", False, "False"), ("outputInterval", False, "False"),
    ("outputTimeInfo", np.True_, "True"),
]


@pytest.mark.parametrize("family", list(FAMILIES))
@pytest.mark.parametrize("key, value, shown", SIMULATOR_REFUSALS,
                         ids=[f"{k}={shown if isinstance(v, int) and v.bit_length() > 64 else v}"
                              for k, v, shown in SIMULATOR_REFUSALS])
def test_the_simulator_refuses_values_outside_a_keys_domain(simulator, family, key, value, shown):
    with pytest.raises(RuntimeError) as info:
        simulator(family, **{key: value})
    assert str(info.value).startswith(out_of_range(key, shown)), info.value
    assert cv.MatchingEngineSimulator.list() == []


def test_a_none_beside_floats_is_refused_not_read_as_the_default(simulator):
    with pytest.raises(RuntimeError) as info:
        simulator("stock_snapshot", dataType=1.0, latency=None)
    assert str(info.value).startswith(out_of_range("latency", NULL)), info.value


def test_of_several_values_out_of_range_the_first_key_of_the_guide_is_named(simulator):
    # Whatever order the dictionary gives them in: the refusal does not depend on how it was built.
    for config in ({"outputSeqNum": 2.0, "depth": -1.0, "latency": -5.0},
                   {"latency": -5.0, "depth": -1.0, "outputSeqNum": 2.0}):
        with pytest.raises(RuntimeError) as info:
            simulator("stock_snapshot", **config)
        assert str(info.value).startswith(out_of_range("latency", "-5")), info.value
    # The same whatever form the values have: an integer past 2^53, Python or NumPy, or a bool
    # is judged in the same walk as the others.
    for depth in (2**53 + 1, np.int64(2**53 + 1), True):
        for config in ({"depth": depth, "latency": -5}, {"latency": -5, "depth": depth}):
            with pytest.raises(RuntimeError) as info:
                simulator("stock_snapshot", **config)
            assert str(info.value).startswith(out_of_range("latency", "-5")), info.value
        with pytest.raises(RuntimeError) as info:
            simulator("stock_snapshot", depth=depth, outputSeqNum=2.0)
        assert str(info.value).startswith(out_of_range("depth", str(depth))), info.value


TYPE_REFUSAL = "The config dictionary must be <STRING, double>"
NUL_KEY = "A config key must not hold a NUL character: 'latency\\x00x' given, which would be read as latency."


# Keys are judged by the name the engine reads: a bytes key as its text; a key the engine would cut
# at a NUL, or one given twice in two spellings, is refused naming it. A value that is no number the
# page lists is refused by type whatever its value, and one no DOUBLE holds names its key.
@pytest.mark.parametrize("config, refusal", [
    ({b"latency": 2**53 + 1}, out_of_range("latency", "9007199254740993")),
    ({b"latency": 2**64}, out_of_range("latency", "18446744073709551616")),
    ({b"latency": True}, out_of_range("latency", "True")),
    ({b"latency": -5.0}, out_of_range("latency", "-5")),
    ({"latency\x00x": 5}, NUL_KEY), ({"latency\x00x": True}, NUL_KEY), ({"latency\x00x": -5}, NUL_KEY),
    ({np.str_("latency\x00"): 5}, "A config key must not hold a NUL character: 'latency\\x00' given, which would be read as latency."),
    ({np.bytes_(b"latency\x00"): 5}, "A config key must not hold a NUL character: b'latency\\x00' given, which would be read as latency."),
    ({"\x00latency": 5}, "A config key must not hold a NUL character: '\\x00latency' given, which would be read as an empty key."),
    ({"lat\ud800": 5}, "A config key must be UTF-8 text: 'lat\\ud800' given."),
    # a value of the engine's own type does not skip the walk of the keys
    (lambda: {"latencyy": cv.Double(1.0), "latency\x00x": 5}, NUL_KEY),
    (lambda: {"latency": 5, b"latency": cv.Double(6.0)}, "The config key latency is given twice (as str and as bytes)."),
    ({"latency": 5, b"latency": 6}, "The config key latency is given twice (as str and as bytes)."),
    ({b"latency": 5, "latency": 6}, "The config key latency is given twice (as str and as bytes)."),
    # the module's own String is read by its text, as a str is
    (lambda: {cv.String("latency"): 5, "latency": 6}, "The config key latency is given twice (as str and as String)."),
    (lambda: {cv.String("latency"): -5}, out_of_range("latency", "-5")),
    (lambda: {cv.String("latency\x00x"): 5}, NUL_KEY),
    ({"latencyy": 10**400}, f"The value of config latencyy is no DOUBLE: {10**400} given."),
    ({b"latencyy": -10**400}, f"The value of config latencyy is no DOUBLE: {-10**400} given."),
    # a Decimal is no number taken, whatever its value: named with its key, as other numbers are
    ({"latency": decimal.Decimal(-5)}, TYPE_REFUSAL + ": the value of config latency is a Decimal."),
    ({"latency": decimal.Decimal(5)}, TYPE_REFUSAL + ": the value of config latency is a Decimal."),
    ({"orderBookMatchingRatio": decimal.Decimal("1.5")}, TYPE_REFUSAL + ": the value of config orderBookMatchingRatio is a Decimal."),
    ({b"orderBookMatchingRatio": decimal.Decimal("0.5")}, TYPE_REFUSAL + ": the value of config orderBookMatchingRatio is a Decimal."),
    # other kinds of number name their key and type
    ({"latency": fractions.Fraction(5)}, TYPE_REFUSAL + ": the value of config latency is a Fraction."),
    ({"latencyy": fractions.Fraction(1, 3)}, TYPE_REFUSAL + ": the value of config latencyy is a Fraction."),
    ({b"latency": 5 + 0j}, TYPE_REFUSAL + ": the value of config latency is a complex."),
    ({"latency": np.complex128(5)}, TYPE_REFUSAL + ": the value of config latency is a complex128."),
    # so does a NumPy value that is no number
    ({"latency": np.datetime64("2024-01-01")}, TYPE_REFUSAL + ": the value of config latency is a datetime64."),
    ({"latency": np.array([5])}, TYPE_REFUSAL + ": the value of config latency is an array."),
    ({b"latencyy": np.array([5.0, 6.0])}, TYPE_REFUSAL + ": the value of config latencyy is an array."),
    ({"latencyy": np.void(b"\x01")}, TYPE_REFUSAL + ": the value of config latencyy is a void."),
    # a long double holds more digits than a double: a whole one is judged by its own digits
    ({"outputInterval": np.longdouble(2**62 + 1)}, out_of_range("outputInterval", str(2**62 + 1))),
    ({"latency": np.longdouble(2**31)}, out_of_range("latency", str(2**31))),
    # the engine's own numbers and truth values are judged as Python's, by value
    (lambda: {"latency": cv.Int(-5)}, out_of_range("latency", "-5")),
    (lambda: {"latency": cv.Long(2**31)}, out_of_range("latency", str(2**31))),
    (lambda: {"latency": cv.Float(1.5)}, out_of_range("latency", "1.5")),
    (lambda: {"latency": cv.Int()}, out_of_range("latency", NULL)),
    (lambda: {"latency": cv.Bool(True)}, out_of_range("latency", "True")),
    (lambda: {"unknownKey": cv.Bool(False)}, TYPE_REFUSAL),
    # and any other engine value names its key and type
    (lambda: {"latency": cv.Date(5)}, TYPE_REFUSAL + ": the value of config latency is a Date."),
    (lambda: {"latencyy": cv.String("5")}, TYPE_REFUSAL + ": the value of config latencyy is a String."),
    (lambda: {"latency": cv.convert_scalar(5, "DECIMAL32(0)")}, TYPE_REFUSAL + ": the value of config latency is a Decimal32."),
    (lambda: {"latencyy": cv.convert_scalar(decimal.Decimal("0.5"), "DECIMAL64(2)")},
     TYPE_REFUSAL + ": the value of config latencyy is a Decimal64."),
    (lambda: {"latency": cv.convert_scalar(None, "DECIMAL128(3)")}, TYPE_REFUSAL + ": the value of config latency is a Decimal128."),
    # a CHAR is one of the engine's numbers
    (lambda: {"latency": cv.Char(-5)}, out_of_range("latency", "-5")),
], ids=lambda v: repr(v)[:60] if isinstance(v, dict) else "built" if callable(v) else "")
def test_keys_and_values_are_judged_as_the_engine_reads_them(simulator, config, refusal):
    with pytest.raises(RuntimeError) as info:
        simulator("stock_snapshot", keyed=config() if callable(config) else config)
    assert str(info.value).startswith(refusal), info.value
    assert cv.MatchingEngineSimulator.list() == []


# NumPy counts its span among its integers: a span is no number, under a key of the table or not, and
# is refused as every span is, naming its type.
@pytest.mark.parametrize("key, value, refusal", [
    ("latency", np.timedelta64(5, "ms"), "Cannot convert timedelta64[ms] to Scalar as it is an unsupported numpy dtype."),
    ("latencyy", np.timedelta64(5, "ms"), "Cannot convert timedelta64[ms] to Scalar as it is an unsupported numpy dtype."),
    ("latency", np.timedelta64("NaT"), "Cannot convert timedelta64 to Scalar as it is an unsupported numpy dtype."),
    ("latency", datetime.timedelta(milliseconds=5),
     "Cannot convert <class 'datetime.timedelta'> to Scalar as it is an unsupported python type."),
], ids=lambda v: repr(v) if not isinstance(v, str) else v[:20])
def test_a_span_is_refused_as_no_number(simulator, key, value, refusal):
    with pytest.raises(cv.DataError) as info:
        simulator("stock_snapshot", **{key: value})
    assert str(info.value) == refusal
    assert cv.MatchingEngineSimulator.list() == []


def test_the_engines_own_numbers_are_taken_by_value(simulator):
    """cv.Int, cv.Long, cv.Short, cv.Float and cv.Double are numbers as Python's are: each key takes
    the value its domain holds, whatever engine type carries it."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        simulator("stock_snapshot", dataType=cv.Int(1), latency=cv.Short(5), matchingMode=cv.Long(1),
                  orderBookMatchingRatio=cv.Float(0.5), matchingRatio=cv.Double(0.5)).drop()


# A configuration written in a script, whose values are of any type (an ANY dictionary), is read as a
# Python dict is, whether the script creates the engine or hands the dictionary to Python. (the
# script's dictionary, after its dataType; the refusal's start, None when taken)
SCRIPT_CONFIGS = [
    ("", None), (", 'latency': 5", None), (", 'matchingMode': 1, 'matchingRatio': 0.5", None),
    (", 'latency': -5", out_of_range("latency", "-5")),
    (", 'latency': 5.5", out_of_range("latency", "5.5")),
    (", 'latency': 3000000000l", out_of_range("latency", "3000000000")),
    (", 'latency': true", out_of_range("latency", "true")),
    (", 'latency': NULL", out_of_range("latency", NULL)),
    (", 'unknownKey': true", TYPE_REFUSAL),
    (", 'latency': '5'", TYPE_REFUSAL),
    (", 'latency': decimal64(5, 2)", TYPE_REFUSAL),
    (", 'latency': 2024.01.01", TYPE_REFUSAL + ": the value of config latency is a DATE."),
    (", 'latency': [5]", TYPE_REFUSAL + ": the value of config latency is a VECTOR."),
]
SCRIPT_LINE = "Error at line 1, column 1: "


@pytest.mark.parametrize("door", ["script", "from Python"])
@pytest.mark.parametrize("rest, refusal", SCRIPT_CONFIGS, ids=[c[0] or "dataType only" for c in SCRIPT_CONFIGS])
def test_a_config_written_in_a_script_is_read_as_a_python_dict_is(runtime, door, rest, refusal):
    exchange, data_type, quotes, _ = FAMILIES["stock_snapshot"]
    literal = "{'dataType': " + str(float(data_type)) + rest + "}"
    args = ("script_config", exchange, empty(quotes), {n: n for n in quotes}, empty(USER_ORDER_TYPES),
            {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES))

    def create():
        if door == "script":
            return cv._global_exec(f"MatchingEngineSimulator::createMatchEngine(a0, a1, {literal}, a2, a3, a4, a5, a6)",
                                   {f"a{i}": arg for i, arg in enumerate(args)})
        return cv.createMatchingEngineSimulator(args[0], args[1], cv._global_exec(literal), *args[2:])

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if refusal is None:
            create()
            assert [listed[0] for listed in cv.MatchingEngineSimulator.list()] == ["script_config"]
            cv.MatchingEngineSimulator.get("script_config").drop()
            return
        with pytest.raises(RuntimeError) as info:
            create()
    said = str(info.value).removeprefix(SCRIPT_LINE) if door == "script" else str(info.value)
    assert said == refusal if refusal == TYPE_REFUSAL else said.startswith(refusal), said
    assert cv.MatchingEngineSimulator.list() == []


# A value is named alike whether a Python dict or an engine dictionary of any values holds it: a null
# truth value has no truth value, and an integer's least value is its null marker, as in every
# conversion (never "true", never its digits); any other integer is named by its digits.
@pytest.mark.parametrize("door", ["Python dict", "engine dictionary"])
@pytest.mark.parametrize("value, given", [
    (cv.Bool, NULL), (lambda: np.int8(-128), NULL), (lambda: np.int16(-2**15), NULL),
    (lambda: np.int32(-2**31), NULL), (lambda: np.int64(-2**63), NULL), (lambda: -2**63, NULL),
    (lambda: np.array(-128, dtype=np.int8), NULL),
    (lambda: -2**31, "-2147483648"), (lambda: np.int64(-2**31), "-2147483648"), (lambda: np.int8(-127), "-127"),
], ids=["cv.Bool()", "int8", "int16", "int32", "int64", "int", "0-dimensional int8", "int -2**31", "int64 -2**31",
        "int8 -127"])
def test_a_null_or_least_value_is_named_alike_in_both_dictionaries(simulator, door, value, given):
    config = {"latency": value()}
    with pytest.raises(RuntimeError) as info:
        simulator("stock_snapshot", keyed=config if door == "Python dict" else
                  cv.convert_dictionary(config, "STRING", "ANY", True))
    assert str(info.value).startswith(out_of_range("latency", given)), info.value
    assert cv.MatchingEngineSimulator.list() == []


def test_bytes_keys_are_read_as_their_text(simulator):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        simulator("stock_snapshot", keyed={b"latency": 5, b"matchingMode": 1}).drop()
    with pytest.warns(UserWarning) as caught:
        simulator("stock_snapshot", keyed={b"matchingmode": 2})
    assert [str(w.message) for w in caught] == [
        "config key 'matchingmode' is not read by any engine and is ignored; the nearest known key is 'matchingMode'."]


def test_a_bool_under_a_key_of_no_table_is_refused_as_the_dictionarys_type(simulator):
    for config in ({"unknownKey": True}, {"unknownKey": np.False_, "latency": 5}):
        with pytest.raises(RuntimeError) as info:
            simulator("stock_snapshot", **config)
        assert str(info.value) == "The config dictionary must be <STRING, double>", info.value


BAR_FAMILIES = {"stock_minute", "stock_day", "futures_minute", "futures_day", "crypto_minute", "crypto_day"}
LATENCY_ENDS = [-1, 0, 1, 2**31 - 2, 2**31 - 1]


# -1 (no latency) and 0 are taken by every family; a delay by the tick and snapshot families only, the
# largest too (it is a delay, not the no-latency -1), and by no bar family.
@pytest.mark.parametrize("family", list(FAMILIES))
@pytest.mark.parametrize("latency", LATENCY_ENDS)
def test_every_latency_of_the_domain_is_a_delay_where_one_is_taken(simulator, family, latency):
    if latency > 0 and family in BAR_FAMILIES:
        with pytest.raises(RuntimeError) as info:
            simulator(family, latency=latency)
        assert str(info.value) == (
            "latency only support tick, snapshot, x_bond, future snapshot, generic snapshot, crypto snapshot")
    else:
        simulator(family, latency=latency)


@pytest.mark.parametrize("family", list(FAMILIES))
def test_the_ends_of_each_domain_are_taken(simulator, family):
    simulator(family, latency=-1, orderBookMatchingRatio=1.0, matchingRatio=0.0, depth=0, outputInterval=1,
              outputRejectDetails=0, outputSeqNum=0)


# ---------------------------------------------------------------------------------------------
# The backtest engines

FIRST, LAST = np.datetime64("2024-01-02", "D"), np.datetime64("2024-01-05", "D")


def engine_setups():
    """engine: (configuration, security reference) of a minute-bar engine each group can create."""
    return {
        "stock": (contracts.config("stock", 3), None),
        "credit": (credit.config(startDate=FIRST, endDate=LAST), credit.reference()),
        "futures": (contracts.config("futures", 3), contracts.futures_reference()),
        "option": (contracts.config("option", 3), contracts.option_reference()),
        "bond": (contracts.config("CFETSBond", 3, matchingMode=np.int32(3)), bond.reference()),
        "crypto": (crypto.config(startDate=FIRST, endDate=LAST), crypto.reference()),
        "multi": ({"startDate": FIRST, "endDate": LAST, "dataType": np.int32(3), "strategyGroup": "multiAsset",
                   "cash": {"stock": 1e6, "futures": 1e6}}, multi.reference()),
    }


ENGINES = ["stock", "credit", "futures", "option", "bond", "crypto", "multi"]
GROUPS = {"stock": "stock", "credit": "securityCreditAccount", "futures": "futures", "option": "option",
          "bond": "bond", "crypto": "cryptocurrency", "multi": "multiAsset"}
# The engines' names in their texts: the bond engine made here is a CFETSBond one.
ENGINE_NAMES = dict(GROUPS, bond="CFETSBond")
NOT_CRYPTO = [e for e in ENGINES if e != "crypto"]
NOT_BOND = [e for e in ENGINES if e != "bond"]
WITH_FEE_RATES = ["stock", "credit", "bond", "multi"]  # contracts pay their reference rows' fees  # the bond simulator's book is fixed: six levels, whole


@pytest.fixture
def backtest(runtime):
    """create(engine, **changes): the engine created from its setup with the changes (None removes a key)."""
    made = []

    def create(engine, **changes):
        config, reference = engine_setups()[engine]
        config = {**config, **changes}
        name = f"domain_{engine}"
        callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
        handle = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
        made.append(name)
        return handle

    yield create
    for name in set(made) & set(cv.plugin_backtest_getBacktestEngineList().to_dict()):
        cv.plugin_backtest_dropBacktestEngine(name)


def refused(create, engine, **changes):
    with pytest.raises(RuntimeError) as info:
        create(engine, **changes)
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}
    return str(info.value)


# engine, cash given, the refusal, its note
CASH_REFUSALS = [
    ("stock", decimal.Decimal("1E+40"), "The value 1E+40 is outside the range of DECIMAL128(0); no engine decimal "
     "type holds it at that scale.", ["in the value of config key 'cash'"]),
    ("crypto", {"spot": decimal.Decimal("1E+40"), "futures": 1.0, "option": 1.0}, "The value 1E+40 is outside the "
     "range of DECIMAL128(0); no engine decimal type holds it at that scale.", ["in the value of config key 'cash'"]),
    ("multi", {"stock": "abc", "futures": 1e6}, "[PLUGIN::BACKTEST] The value of cash dictionary should be double.",
     ["Invalid config: the cash of account stock is given as STRING abc."]),
    ("multi", {"stock": 1e6, "futures": [1.0]}, "[PLUGIN::BACKTEST] The value of cash dictionary should be double.",
     ["Invalid config: the cash of account futures is given as a DOUBLE vector."]),
    # a value that is no scalar is named by its form, not by the type of what it holds
    ("multi", {"stock": {"a": 1}}, "[PLUGIN::BACKTEST] The value of cash dictionary should be double.",
     ["Invalid config: the cash of account stock is given as a dictionary."]),
    ("multi", {"stock": {"x": 1.5}}, "[PLUGIN::BACKTEST] The value of cash dictionary should be double.",
     ["Invalid config: the cash of account stock is given as a dictionary."]),
    ("multi", {"stock": np.array([1, 2], dtype="int64")}, "[PLUGIN::BACKTEST] The value of cash dictionary should "
     "be double.", ["Invalid config: the cash of account stock is given as a LONG vector."]),
    ("crypto", {"spot": 1e300, "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the cash of "
     "account spot is 1e+300, too large: at most 1e+20, so that the equity and position values at eight decimal "
     "places hold.", None),
    # the float just past the bound
    ("crypto", {"spot": 1.0000000000000002e20, "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: "
     "the cash of account spot is 1.0000000000000002e+20, too large: at most 1e+20, so that the equity and position "
     "values at eight decimal places hold.", None),
    # a decimal a hair above the bound, which a double would round onto it
    ("crypto", {"spot": decimal.Decimal("100000000000000000000.00000001"), "futures": decimal.Decimal("1"),
                "option": decimal.Decimal("1")},
     "[PLUGIN::BACKTEST] Invalid config: the cash of account spot is 100000000000000000000.00000001, too large: at "
     "most 1e+20, so that the equity and position values at eight decimal places hold.", None),
    # judged before the rounding to eight places: a debt below the last place is still a debt
    ("crypto", {"spot": -4e-9, "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the cash of "
     "account spot is -4e-09, should be 0 or above.", None),
    # the sign is refused first, however large the amount
    ("crypto", {"spot": -1e31, "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the cash of "
     "account spot is -1e+31, should be 0 or above.", None),
    ("crypto", {"spot": -1e300, "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the cash of "
     "account spot is -1e+300, should be 0 or above.", None),
    # a FLOAT is judged and named as the decimal it stands for, not its binary value
    ("crypto", {"spot": np.float32(1.0000001e20), "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid "
     "config: the cash of account spot is 1.0000001e+20, too large: at most 1e+20, so that the equity and position "
     "values at eight decimal places hold.", None),
    ("crypto", {"spot": np.float32(-5e-9), "futures": 1.0, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the "
     "cash of account spot is -5e-09, should be 0 or above.", None),
    # an amount given, but none the account can hold, is said as given, not as missing
    *[("crypto", {"spot": 1.0, "futures": given, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the cash of "
       f"account futures is {shown}.", None)
      for given, shown in [(None, "null, should be 0 or above"), (math.nan, "null, should be 0 or above"),
                           (math.inf, "null, should be 0 or above"),
                           ("1e4", "\"1e4\", a STRING, should be a number of 0 or above"),
                           (True, "true, a BOOL, should be a number of 0 or above")]],
    # a list or a dictionary is named as given, not by the type of what it holds
    *[("crypto", {"spot": 1.0, "futures": given, "option": 1.0}, "[PLUGIN::BACKTEST] Invalid config: the cash of "
       f"account futures is a {shown}, should be a number of 0 or above.", None)
      for given, shown in [([1e4], "DOUBLE vector"), ((1e4,), "DOUBLE vector"), (np.array([1e4]), "DOUBLE vector"),
                           ({"x": 1.5}, "dictionary"), ({"a": 1}, "dictionary")]],
]


@pytest.mark.parametrize("amount", [decimal.Decimal("99999999999999999999.99999999"), 1e20, np.float32(1e20)],
                         ids=["the largest Decimal below the bound", "the bound", "the bound as a FLOAT"])
def test_crypto_cash_up_to_its_bound_runs_a_trading_day(runtime, amount):
    """Taken at creation and through a day's end after a trade, whose equity ratio divides by it."""
    import test_backtest_crypto_cash as cc
    settings = {"startDate": np.datetime64(cc.DAY), "endDate": np.datetime64(cc.DAY), "strategyGroup": "cryptocurrency",
                "dataType": np.int32(1), "cash": {"spot": amount, "futures": 1.0, "option": 1.0},
                "fundingRate": cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                                                {"symbol": "STRING", "settlementTime": "TIMESTAMP",
                                                 "lastFundingRate": "DOUBLE"})}
    placed = []

    def on_snapshot(context, msg, indicators):
        if not placed:
            placed.append(cv.plugin_backtest_submitOrder(context["engine"], cc.market_buy(context["tradeTime"], 1,
                                                                                          "BTCUSDT"), "buy", np.int32(0), "spot"))

    engine = cv.plugin_backtest_createBacktester("crypto_cash_bound", settings,
                                                 {"onSnapshot": cv.FunctionDef(on_snapshot)}, False, cc.security(0))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, cc.snapshots(0))
        cv.plugin_backtest_appendEndMarker(engine)
        assert placed and len(cv.plugin_backtest_getTotalPortfolios(engine, "").to_pandas()) >= 1
    finally:
        cv.plugin_backtest_dropBacktestEngine("crypto_cash_bound")


@pytest.mark.parametrize("engine, cash, text, notes", CASH_REFUSALS)
def test_a_refused_cash_is_named_by_its_key_or_account(backtest, engine, cash, text, notes):
    """The conversion's and the engine's fixed texts name the value only: the note or the text names
    where it sits."""
    with pytest.raises(Exception) as info:
        backtest(engine, cash=cash)
    assert str(info.value) == text
    assert getattr(info.value, "__notes__", None) == notes


def must_be(key, taken, given):
    return f"[PLUGIN::BACKTEST] Invalid config: {key} must be {taken}, not {given}."


RATE = "a finite number from 0 to 1"
# key, value, the refusal (None: the domain's own, built from taken and shown), engines that read the key
NUMBER_REFUSALS = [
    ("commission", -0.01, RATE, "-0.01", WITH_FEE_RATES),
    ("commission", math.nan, RATE, NULL, WITH_FEE_RATES),
    ("tax", 2.0, RATE, "2", WITH_FEE_RATES),
    ("tax", math.inf, RATE, NULL, WITH_FEE_RATES),
    ("orderBookMatchingRatio", 0.0, "a finite number above 0 and of at most 1", "0", NOT_BOND),
    ("orderBookMatchingRatio", 1.5, "a finite number above 0 and of at most 1", "1.5", NOT_BOND),
    ("orderBookMatchingRatio", math.nan, "a finite number above 0 and of at most 1", NULL, NOT_BOND),
    ("matchingRatio", math.nan, RATE, NULL, NOT_BOND),
    # these engines run on bars, which take no delay (the bond engine reads none there)
    ("latency", np.int32(-2), "0 on bars (dataType 3 or 4)", "-2", [e for e in ENGINES if e != "bond"]),
    ("latency", np.int32(-2), "a whole number from -1 to 2147483647", "-2", ["bond"]),
    ("depth", np.int32(1025), "a whole number from 0 to 1024", "1025", ["stock"]),
    ("frequency", np.int32(-1), "0 on bars (dataType 3 or 4)", "-1", NOT_CRYPTO),
    ("lineOfCredit", -1.0, "a finite number of at least 0", "-1", ["credit"]),
    ("marginTradingInterestRate", -0.05, "a finite number of at least 0", "-0.05", ["credit"]),
    ("maintenanceMargin", -0.1, "a finite number of at least 0", "-0.1", ["futures"]),
    ("maintenanceMargin", [1.5, 1.3, -1.0], "a vector of three finite numbers of at least 0",
     "a vector holding -1", ["credit"]),
    ("longConcentration", [0.5, 0.4, -0.3], "a vector of three finite numbers of at least 0",
     "a vector holding -0.3", ["credit"]),
    # refused for its sign, even where the three also rise
    ("shortConcentration", [-0.1, 0.2, 0.3], "a vector of three finite numbers of at least 0",
     "a vector holding -0.1", ["credit"]),
    ("shortConcentration", [0.5, 0.4, math.nan], "a vector of three finite numbers of at least 0",
     "a vector holding " + NULL, ["credit"]),
    ("futuresType", "", 'one of "commodity", "equity", "universal"', '""', ["futures", "multi"]),
    # 1 and 2 are the two ways to count a queue position; no other value names a third
    ("outputQueuePosition", np.int32(3), "a whole number from 0 to 2", "3", ["stock", "futures", "option", "multi"]),
    ("outputQueuePosition", np.int32(-1), "a whole number from 0 to 2", "-1", ["stock", "futures", "option", "multi"]),
]
NUMBER_CASES = [(engine, key, value, taken, shown) for key, value, taken, shown, engines in NUMBER_REFUSALS
                for engine in engines]


@pytest.mark.parametrize("engine, key, value, taken, shown", NUMBER_CASES,
                         ids=[f"{e}-{k}={s}" for e, k, _, _, s in NUMBER_CASES])
def test_backtest_engines_refuse_values_outside_a_keys_domain(backtest, engine, key, value, taken, shown):
    assert refused(backtest, engine, **{key: value}) == must_be(key, taken, shown)


# On bars any frequency but 0 and any callbackForSnapshot but 0 (read and checked on snapshots only)
# would do nothing: refused in every group that reads the key, naming the value (the multi-asset
# engine refuses callbackForSnapshot itself).
BAR_ONLY_CASES = [(engine, key, value, shown) for engine in NOT_CRYPTO
                  for key, value, shown in [("frequency", np.int32(60000), "60000"),
                                            ("callbackForSnapshot", np.int32(7), "7"),
                                            ("callbackForSnapshot", np.int64(1), "1")]
                  if key != "callbackForSnapshot" or engine != "multi"]


@pytest.mark.parametrize("engine, key, value, shown", BAR_ONLY_CASES,
                         ids=[f"{e}-{k}={s}" for e, k, _, s in BAR_ONLY_CASES])
def test_bars_refuse_a_delay_or_a_period(backtest, engine, key, value, shown):
    # a LONG is refused for its type before its value is judged, as on snapshots
    expected = (f"{key} {'should' if key == 'callbackForSnapshot' else 'must'} be an INT scalar." if isinstance(value, np.int64) else
                f"{key} must be 0 on bars (dataType 3 or 4), not {shown}.")
    assert refused(backtest, engine, **{key: value}) == f"[PLUGIN::BACKTEST] Invalid config: {expected}"


# Every latency, on bars in every group: 0 is taken; any other, a delay or -1 (which the matching
# engine lets through), is refused naming the one value bars take, also one the key's row refuses
# everywhere (-2); but on the bond engine, whose bars run without a delay: there any value of the
# row is taken and said not read.
BAR_LATENCY_CASES = [(engine, latency) for engine in ENGINES for latency in [-2] + LATENCY_ENDS]


@pytest.mark.parametrize("engine, latency", BAR_LATENCY_CASES, ids=[f"{e}-{v}" for e, v in BAR_LATENCY_CASES])
def test_bars_take_no_latency_but_0_at_any_value_of_the_domain(backtest, engine, latency):
    if latency != 0 and engine != "bond":
        assert refused(backtest, engine, latency=np.int32(latency)) == (
            f"[PLUGIN::BACKTEST] Invalid config: latency must be 0 on bars (dataType 3 or 4), not {latency}.")
    elif latency == -2:
        assert refused(backtest, engine, latency=np.int32(latency)) == must_be(
            "latency", "a whole number from -1 to 2147483647", "-2")
    else:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            backtest(engine, latency=np.int32(latency))
        said = {"bond": ["config key 'latency' is not read by the CFETSBond engine on minute bars (dataType 3) and is "
                         "ignored."],
                # this credit engine fills under matchingMode 3, without the simulator
                "credit": ["config key 'latency' is not read by the securityCreditAccount engine under matchingMode 3 "
                           "and is ignored."]}.get(engine, [])
        assert [str(w.message) for w in caught] == said


# The queue positions are a snapshot matter: on bars each engine refuses them in its own text, the
# multi-asset engine in the stock engine's with a stock account, in the futures engine's without one.
STOCK_QUEUE_TEXT = "Invalid config: not support the outputQueuePosition config in minute or day frequency mode."
FUTURES_QUEUE_TEXT = "Invalid config: not support the outputQueuePosition in minute or day frequency mode."
QUEUE_ON_BARS = [("stock", {}, STOCK_QUEUE_TEXT), ("futures", {}, FUTURES_QUEUE_TEXT),
                 ("futures", {"strategyGroup": "universal"}, FUTURES_QUEUE_TEXT), ("option", {}, FUTURES_QUEUE_TEXT),
                 ("multi", {}, STOCK_QUEUE_TEXT), ("multi", {"cash": {"futures": 1e6}}, FUTURES_QUEUE_TEXT),
                 ("multi", {"cash": {"stock": 1e6, "option": 1e6}}, STOCK_QUEUE_TEXT)]


@pytest.mark.parametrize("engine, changes, text", QUEUE_ON_BARS, ids=[f"{e}-{c}" for e, c, _ in QUEUE_ON_BARS])
def test_bars_refuse_queue_positions_in_the_engines_text(backtest, engine, changes, text):
    assert refused(backtest, engine, outputQueuePosition=np.int32(2), **changes) == "[PLUGIN::BACKTEST] " + text


# Tick data (dataType 0, 5 or 6) build no bars from snapshots either: callbackForSnapshot is never read there.
TICK_CASES = [(data_type, value, shown) for data_type in (0, 5, 6)
              for value, shown in [(np.int32(1), "1"), (np.int32(7), "7"), (np.int64(2), "2")]]


@pytest.mark.parametrize("data_type, value, shown", TICK_CASES, ids=[f"{d}-{s}" for d, _, s in TICK_CASES])
def test_tick_data_refuse_bars_built_from_snapshots(backtest, data_type, value, shown):
    # a LONG is refused for its type before its value is judged
    expected = ("callbackForSnapshot should be an INT scalar." if isinstance(value, np.int64) else
                f"callbackForSnapshot must be 0 on tick data (dataType 0, 5 or 6), not {shown}.")
    assert refused(backtest, "stock", dataType=np.int32(data_type), callbackForSnapshot=value) == (
        f"[PLUGIN::BACKTEST] Invalid config: {expected}")


# Keys a group acts on with some data only (only tick data have tick quotes, and only the stock tick
# engine keeps a book whose depth shapes the snapshots), and a key a group fixes whatever is given:
# taken, and said in the one wording of a key not read, naming the data.
UNREAD_ON_DATA = [
    ("stock", {"dataType": np.int32(3)}, "enableSubscriptionToTickQuotes", True, "stock engine on minute bars (dataType 3)"),
    ("stock", {"dataType": np.int32(4)}, "enableSubscriptionToTickQuotes", True, "stock engine on day bars (dataType 4)"),
    ("stock", {"dataType": np.int32(3)}, "depth", np.int32(5), "stock engine on minute bars (dataType 3)"),
    ("stock", {"dataType": np.int32(4)}, "depth", np.int32(0), "stock engine on day bars (dataType 4)"),
    ("bond", {}, "latency", np.int32(500), "CFETSBond engine on minute bars (dataType 3)"),
    ("bond", {}, "immediateOrderConfirmation", True, "CFETSBond engine on minute bars (dataType 3)"),
    ("option", {}, "msgAsPiecesOnSnapshot", True, "option engine on minute bars (dataType 3)"),
    ("crypto", {}, "msgAsPiecesOnSnapshot", True, "cryptocurrency engine on minute bars (dataType 3)"),
    # the simulators take matchingRatio on snapshots only
    ("stock", {}, "matchingRatio", 0.5, "stock engine on minute bars (dataType 3)"),
    ("credit", {}, "matchingRatio", 0.5, "securityCreditAccount engine on minute bars (dataType 3)"),
    ("futures", {}, "matchingRatio", 0.5, "futures engine on minute bars (dataType 3)"),
    ("crypto", {}, "matchingRatio", 0.5, "cryptocurrency engine on minute bars (dataType 3)"),
    ("multi", {}, "matchingRatio", 0.5, "multiAsset engine on minute bars (dataType 3)"),
    ("futures", {"strategyGroup": "universal"}, "futuresType", "commodity", "universal engine"),
    ("futures", {"strategyGroup": "universal"}, "futuresType", "universal", "universal engine"),
]


@pytest.mark.parametrize("engine, changes, key, value, unread_by", UNREAD_ON_DATA,
                         ids=[f"{e}-{k}-{u}" for e, _, k, _, u in UNREAD_ON_DATA])
def test_a_key_taken_where_its_data_or_group_leave_it_unused_warns_in_one_wording(backtest, engine, changes, key,
                                                                                 value, unread_by):
    with pytest.warns(UserWarning) as caught:
        backtest(engine, **changes, **{key: value})
    assert [str(w.message) for w in caught] == [f"config key '{key}' is not read by the {unread_by} and is ignored."]
    cv.plugin_backtest_dropBacktestEngine(f"domain_{engine}")
    # a flag given false asks for nothing; without the key nothing is said
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        backtest(engine, **changes, **({key: False} if isinstance(value, bool) else {}))


# The stock engine reads no security reference: anything given there (a table meant for another
# group, a number, a text) is said unread, on both creation forms; None asks for nothing.
STOCK_REFERENCES = {"futures table": lambda: contracts.futures_reference(), "frame": lambda: pd.DataFrame({"a": [1]}),
                    "number": lambda: 5, "text": lambda: "not a table"}


@pytest.mark.parametrize("form", ["createBacktester", "createBacktestEngine"])
@pytest.mark.parametrize("given", list(STOCK_REFERENCES))
def test_a_security_reference_given_to_the_stock_engine_is_said_unread(runtime, form, given):
    config, _ = engine_setups()["stock"]

    def create(reference):
        if form == "createBacktester":
            cv.plugin_backtest_createBacktester("stock_reference", config,
                                                {"onBar": cv.FunctionDef(lambda c, m, i: None)}, False, reference)
        else:
            create_engine_form("stock_reference", config, reference, lambda context: None)
        cv.plugin_backtest_dropBacktestEngine("stock_reference")

    with pytest.warns(UserWarning) as caught:
        create(STOCK_REFERENCES[given]())
    assert [str(w.message) for w in caught] == [
        "argument securityReference is not read by the stock engine and is ignored."]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        create(None)


# Callbacks the engine's data never call (the dictionary form reads onTick on tick data in place of
# onBar, and bars come through onBar alone), and names no engine reads: said as keys are, before the
# strategy's initialize runs. (engine, changes, callbacks given beside the one the data need, said)
QUOTE = cv.FunctionDef(lambda context, msg, indicators: None)
CALLBACKS_NEVER_CALLED = [
    ("stock", {}, {"onTick": QUOTE}, ["callback 'onTick' is not read by the stock engine on minute bars (dataType 3) "
                                      "and is ignored."]),
    ("stock", {"dataType": np.int32(4)}, {"onSnapshot": QUOTE, "onTick": None},
     ["callback 'onSnapshot' is not read by the stock engine on day bars (dataType 4) and is ignored."]),
    ("stock", {"dataType": np.int32(1)}, {"onSnapshot": QUOTE, "onTick": QUOTE},
     ["callback 'onTick' is not read by the stock engine on snapshots (dataType 1) and is ignored."]),
    ("stock", {"dataType": np.int32(5), "frequency": np.int32(3000)}, {"onBar": QUOTE},
     ["callback 'onBar' is not read by the stock engine on tick data (dataType 5) and is ignored."]),
    ("futures", {}, {"onTick": QUOTE, "onSnapshot": QUOTE},
     ["callback 'onTick' is not read by the futures engine on minute bars (dataType 3) and is ignored.",
      "callback 'onSnapshot' is not read by the futures engine on minute bars (dataType 3) and is ignored."]),
    ("crypto", {}, {"onSnapshot": QUOTE},
     ["callback 'onSnapshot' is not read by the cryptocurrency engine on minute bars (dataType 3) and is ignored."]),
    ("multi", {}, {"onTick": QUOTE},
     ["callback 'onTick' is not read by the multiAsset engine on minute bars (dataType 3) and is ignored."]),
    ("bond", {}, {"onbar": QUOTE}, ["callback 'onbar' is not read by any engine and is ignored; the nearest known "
                                    "callback is 'onBar'."]),
]


@pytest.mark.parametrize("engine, changes, callbacks, said", CALLBACKS_NEVER_CALLED,
                         ids=[f"{e}-{sorted(c)}" for e, _, c, _ in CALLBACKS_NEVER_CALLED])
def test_a_callback_the_data_never_call_is_said_unread_before_initialize(runtime, engine, changes, callbacks, said):
    config, reference = engine_setups()[engine]
    config = {**config, **changes}
    ran = []
    quote = "onBar" if "onBar" not in callbacks and config["dataType"] in (3, 4) else "onSnapshot"
    given = {quote: QUOTE, **callbacks, "initialize": cv.FunctionDef(lambda context: ran.append(True))}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_createBacktester("never_called", config, given, False, reference)
    cv.plugin_backtest_dropBacktestEngine("never_called")
    assert [str(w.message) for w in caught] == said
    # raised as an error, the warning leaves no engine and runs none of the strategy's code
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            cv.plugin_backtest_createBacktester("never_called", config, given, False, reference)
    assert ran == [True]
    assert "never_called" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


# Keys that act only beside another key's value: taken, and said in the one wording, naming what
# leaves them unused. (engine, changes, key, value, what does not read it)
UNREAD_UNDER_OTHER_KEYS = [
    ("stock", {}, "dataRetentionWindow", "20", "stock engine without enableIndicatorOptimize"),
    ("futures", {}, "dataRetentionWindow", "5d", "futures engine without enableIndicatorOptimize"),
    ("futures", {"strategyGroup": "universal"}, "dataRetentionWindow", "5d",
     "universal engine without enableIndicatorOptimize"),
    ("bond", {}, "dataRetentionWindow", "ALL", "CFETSBond engine without enableIndicatorOptimize"),
    ("credit", {}, "dataRetentionWindow", "20", "securityCreditAccount engine without enableIndicatorOptimize"),
    ("option", {}, "dataRetentionWindow", "20", "option engine without enableIndicatorOptimize"),
    # the multi-asset engine refuses enableIndicatorOptimize: the key never acts there
    ("multi", {}, "dataRetentionWindow", "20", "multiAsset engine without enableIndicatorOptimize"),
    ("stock", {"dataType": np.int32(0)}, "depth", np.int32(5),
     "stock engine on text messages (dataType 0) without a frequency"),
]


@pytest.mark.parametrize("engine, changes, key, value, unread_by", UNREAD_UNDER_OTHER_KEYS,
                         ids=[f"{e}-{k}" for e, _, k, _, _ in UNREAD_UNDER_OTHER_KEYS])
def test_a_key_acting_only_beside_another_warns_where_that_one_leaves_it_unused(runtime, engine, changes, key, value,
                                                                                unread_by):
    config, reference = engine_setups()[engine]
    # the callback the data come through, and no other: one the data never call would be said too
    quote = "onBar" if {**config, **changes}["dataType"] in (3, 4) else "onSnapshot"
    callbacks = {quote: cv.FunctionDef(lambda c, m, i: None)}

    def said(**more):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            cv.plugin_backtest_createBacktester("beside", {**config, **changes, **more}, callbacks, False, reference)
        cv.plugin_backtest_dropBacktestEngine("beside")
        return [str(w.message) for w in caught]

    assert said(**{key: value}) == [f"config key '{key}' is not read by the {unread_by} and is ignored."]
    # the group's guide names the engine its warning names
    meaning = declared_keys()[GROUPS[engine]][key]["meanings"][GROUPS[engine]]
    named = unread_by.split()[0]
    assert f"is not read by the {unread_by}" in meaning or f'"{named}" on the {named} engine' in meaning, meaning
    # where the other key lets it act, or given as the default that asks for nothing, nothing is said
    acting = {"dataRetentionWindow": {"enableIndicatorOptimize": True}, "depth": {"frequency": np.int32(3000)}}[key]
    if engine != "multi":
        assert said(**{key: value}, **acting) == []
    if key == "dataRetentionWindow":
        assert said(dataRetentionWindow="None") == []


@pytest.mark.parametrize("door", ["python", "_global_exec", "Session.call"])
def test_a_strategy_calling_the_module_from_initialize_keeps_the_creations_warnings(runtime, door):
    """initialize runs inside the creation: a call it makes into the module (an indicator built
    from a script) must not swallow the warnings the creation gathered, whichever door the creation
    came through."""
    def initialize(context):
        cv._global_exec("1 + 1")

    callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(lambda c, m, i: None)}
    config = {**engine_setups()["stock"][0], "msgAsTable": True}
    with pytest.warns(UserWarning) as caught:
        if door == "python":
            cv.plugin_backtest_createBacktester("warned", config, callbacks)
        else:
            through_script_door(door, "BacktestPlugin::createBacktester", "warned", config, callbacks)
    cv.plugin_backtest_dropBacktestEngine("warned")
    assert [str(w.message) for w in caught] == [
        "config key 'msgAsTable' is ignored: createBacktester hands the quotation callbacks dictionaries; "
        "createBacktestEngine takes it."]


def test_the_bond_lot_rule_warns_where_nothing_uses_it(backtest):
    # Bars take matchingMode 3 only, where any quantity fills: the lot rule has nothing to hold.
    with pytest.warns(UserWarning) as caught:
        backtest("bond", tradeInLots=False)
    assert [str(w.message) for w in caught] == [
        "config key 'tradeInLots' is not read by the CFETSBond engine under matchingMode 3 and is ignored."]


# a required number given as null is refused as missing, naming the key and what was given
REQUIRED_CASES = [("stock", "cash"), ("futures", "cash"), ("credit", "cash"), ("credit", "lineOfCredit"),
                  ("credit", "secuLendingInterestRate")]


@pytest.mark.parametrize("engine, key", REQUIRED_CASES)
@pytest.mark.parametrize("value", [None, math.nan, math.inf])
def test_a_required_number_given_as_null_is_refused(backtest, engine, key, value):
    assert refused(backtest, engine, **{key: value}) == (
        f"[PLUGIN::BACKTEST] Invalid config: {key} must be a DOUBLE scalar, not an empty value (NaN, None or an "
        "infinity).")


@pytest.mark.parametrize("engine", ENGINES)
def test_an_end_date_before_the_start_date_is_refused(backtest, engine):
    assert refused(backtest, engine, endDate=FIRST - 1) == (
        "[PLUGIN::BACKTEST] Invalid config: endDate must be startDate (2024.01.02) or later, not 2024.01.01.")


# the engines count days from the epoch: a run can't start or end on 1970.01.01 or earlier
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("key, day, shown", [
    ("startDate", "1970-01-01", "1970.01.01"), ("startDate", "1969-12-31", "1969.12.31"),
    ("endDate", "1970-01-01", "1970.01.01"), ("endDate", "1960-06-15", "1960.06.15")])
def test_a_run_day_on_or_before_1970_01_01_is_refused(backtest, engine, key, day, shown):
    # The other key keeps its sound day: the day itself is refused, before the pair's order.
    other = "endDate" if key == "startDate" else "startDate"
    given = {key: np.datetime64(day, "D"), other: FIRST}
    assert refused(backtest, engine, **given) == (
        f"[PLUGIN::BACKTEST] Invalid config: {key} must be 1970.01.02 or later, not {shown}.")


# the same wrong dataType gives one text whatever the value
DATA_TYPE_TEXTS = {
    "stock": "Invalid config: dataType must from 0 to 6.",
    "credit": "Invalid dataType for margin engine, only support 1, 3, 4.",
    "futures": "Invalid data type for futures or option engine.",
    "option": "Invalid data type for futures or option engine.",
    "bond": "bond backtest engine only support data type 2, 3 and 4.",
    "crypto": "Invalid config: dataType must be 1, 2, 3 or 4 in cryptocurrency backtest.",
    "multi": "Only support dataType 1, 3 and 4 in multiAsset backtest.",
}
TAKEN_DATA_TYPES = {"stock": range(7), "credit": (1, 3, 4), "futures": (1, 3, 4), "option": (1, 3, 4),
                    "bond": (2, 3, 4), "crypto": (1, 2, 3, 4), "multi": (1, 3, 4)}
DATA_TYPE_CASES = [(engine, value) for engine in ENGINES for value in (-1, 0, 2, 5, 6, 7, 9)
                   if value not in TAKEN_DATA_TYPES[engine]]


@pytest.mark.parametrize("engine, value", DATA_TYPE_CASES)
def test_a_wrong_data_type_gives_the_engines_one_text(backtest, engine, value):
    assert refused(backtest, engine, dataType=np.int32(value)) == "[PLUGIN::BACKTEST] " + DATA_TYPE_TEXTS[engine]


# a number key takes integers as it takes floats
INTEGER_CASES = [("stock", {"commission": 0, "tax": 0}), ("credit", {"cash": 100_000, "lineOfCredit": 1_000_000,
                                                                      "marginTradingInterestRate": 0}),
                 ("futures", {"maintenanceMargin": 1, "orderBookMatchingRatio": 1}),
                 ("multi", {"cash": {"stock": 1_000_000, "futures": 500_000}})]


@pytest.mark.parametrize("engine, changes", INTEGER_CASES, ids=[c[0] for c in INTEGER_CASES])
def test_number_keys_take_integers(backtest, engine, changes):
    handle = backtest(engine, **changes)
    config = cv.plugin_backtest_getConfig(handle).to_dict()
    for key in changes:
        assert key in config


def last_day_positions():
    return cv.convert_table({"symbol": ["600000.XSHG"], "longPosition": [1000], "costPrice": [10.0],
                             "closePrice": [10.0]},
                            {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE", "closePrice": "DOUBLE"})


# A table given in the configuration is shown by getConfig as the engine checked and took it: rows
# the caller appends to its own table afterwards are not shown. (engine, key, the table given)
TABLES_TAKEN = [("stock", "setLastDayPosition", last_day_positions),
                ("crypto", "fundingRate", lambda: crypto.config()["fundingRate"])]


@pytest.mark.parametrize("engine, key, given", TABLES_TAKEN, ids=[f"{e}-{k}" for e, k, _ in TABLES_TAKEN])
def test_get_config_shows_a_table_as_taken_not_as_changed_later(backtest, engine, key, given):
    table = given()
    taken = table.to_pandas()
    handle = backtest(engine, **{key: table})
    cv._global_call("append!", table, table)  # every row again: positions and settlements the engine never took
    assert len(table.to_pandas()) == 2 * len(taken)
    shown = cv.plugin_backtest_getConfig(handle).to_dict()[key].to_pandas()
    pd.testing.assert_frame_equal(shown, taken)


# ---------------------------------------------------------------------------------------------
# The strategy context and the keys no engine reads

CONTEXTS = [{"lots": 2, "threshold": 0.5}, {"lots": 2, "limit": None}, {}, {"lots": 2}, {"name": "x", "n": 1.5}]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("context", CONTEXTS, ids=[str(c) for c in CONTEXTS])
def test_any_dictionary_of_text_keys_is_a_context(backtest, engine, context):
    seen = []

    config, reference = engine_setups()[engine]
    name = f"context_{engine}"

    def initialize(ctx):
        seen.append({key: ctx[key].to_python() if hasattr(ctx[key], "to_python") else ctx[key] for key in context})

    cv.plugin_backtest_createBacktester(name, {**config, "context": context},
                                        {"initialize": cv.FunctionDef(initialize),
                                         "onBar": cv.FunctionDef(lambda c, m, i: None)}, False, reference)
    try:
        assert seen and seen[0] == context
        assert all(type(seen[0][k]) is type(v) for k, v in context.items())
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def test_a_context_with_keys_other_than_text_is_refused(backtest):
    assert refused(backtest, "stock", context={1: "a"}) == (
        "[PLUGIN::BACKTEST] Invalid context type, must be a dictionary with string -> any type.")


def create_engine_form(name, config, reference, initialize):
    f = cv.FunctionDef
    return cv.plugin_backtest_createBacktestEngine(
        name, config, reference, f(initialize), f(lambda c: None), f(lambda c, m, i: None), None,
        f(lambda c, m: None), f(lambda c, m: None), f(lambda c: None), f(lambda c: None))


@pytest.mark.parametrize("engine", ["stock", "crypto"])
def test_both_creation_forms_read_the_context_by_one_rule(backtest, engine):
    config, reference = engine_setups()[engine]
    seen = []
    name = f"context_form_{engine}"
    create_engine_form(name, {**config, "context": {"lots": 2}}, reference,
                       lambda ctx: seen.append(ctx["lots"].to_python()))
    try:
        assert seen == [2]
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    for context in [{1: 1.0}, [1, 2]]:
        with pytest.raises(RuntimeError) as info:
            create_engine_form(name, {**config, "context": context}, reference, lambda ctx: None)
        assert str(info.value) == "[PLUGIN::BACKTEST] Invalid context type, must be a dictionary with string -> any type."
        assert refused(backtest, engine, context=context) == str(info.value)


# The engine fills these entries of the context for every callback: one given would never be seen.
@pytest.mark.parametrize("engine", ["stock", "crypto", "multi"])
@pytest.mark.parametrize("reserved", ["tradeTime", "tradeDate", "barTime", "engine"])
def test_a_context_entry_the_engine_fills_itself_is_refused_by_both_forms(backtest, engine, reserved):
    config, reference = engine_setups()[engine]
    context = {"lots": 2, reserved: "mine"}
    text = ("[PLUGIN::BACKTEST] Invalid config: config context dictionary should't have these keys: tradeTime, "
            "tradeDate, barTime, engine.")
    with pytest.raises(RuntimeError, match=re.escape(text)):
        create_engine_form(f"context_reserved_{engine}", {**config, "context": context}, reference, lambda ctx: None)
    assert refused(backtest, engine, context=context) == text


@pytest.mark.parametrize("engine", ENGINES)
def test_a_key_no_backtest_engine_reads_warns_with_the_nearest_key(backtest, engine):
    with pytest.warns(UserWarning) as caught:
        backtest(engine, matchingmode=np.int32(2))
    assert [str(w.message) for w in caught] == [
        "config key 'matchingmode' is not read by any engine and is ignored; the nearest known key is 'matchingMode'."]


@pytest.mark.parametrize("family", list(FAMILIES))
def test_a_key_no_simulator_engine_reads_warns_with_the_nearest_key(simulator, family):
    with pytest.warns(UserWarning) as caught:
        simulator(family, matchingmode=2.0)
    assert [str(w.message) for w in caught] == [
        "config key 'matchingmode' is not read by any engine and is ignored; the nearest known key is 'matchingMode'."]


# (family, map, role, column, the nearest known role or the engine that does not read it): a role of a
# column map the engine reads under no configuration is taken and said, as a configuration key is
# (a role an engine reads only under another setting: test_simulator_column_roles.py)
UNREAD_ROLES = [
    ("stock_snapshot", "order", "StopPrice", "price", "stopPrice"),
    ("futures_snapshot", "quote", "LastPrice", "lastPrice", "lastPrice"),
    ("crypto_minute", "order", "timeinforce", "timeInForce", "timeInForce"),
    ("stock_minute", "quote", "lastPrice", "close", "stock minute bar engine (data type 4)"),
    ("futures_snapshot", "quote", "orderBookBidPrice", "bidPrice", "futures snapshot engine (data type 6)"),
    ("tick", "order", "symbolSource", "symbol", "stock tick-by-tick engine (data type 0)"),
]


@pytest.mark.parametrize("family, map_, role, column, known", UNREAD_ROLES, ids=[f"{f}-{r}" for f, _, r, _, _ in UNREAD_ROLES])
def test_a_map_role_the_engine_does_not_read_is_said_like_a_key(simulator, family, map_, role, column, known):
    """Said once at creation, which it leaves working; under an "error" filter the creation leaves no
    engine, as an unknown configuration key does."""
    subject = f"role '{role}' of {'quoteColMap' if map_ == 'quote' else 'userOrderColMap'}"
    said = (f"{subject} is not read by the {known} and is ignored." if "engine" in known else
            f"{subject} is not read by any engine and is ignored; the nearest known role is '{known}'.")
    with pytest.warns(UserWarning) as caught:
        simulator(family, roles={map_: {role: column}}).drop()
    assert [str(w.message) for w in caught] == [said]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=re.escape(said)):
            simulator(family, roles={map_: {role: column}})
        assert cv.MatchingEngineSimulator.list() == []


def nearest_named(caught):
    return [re.search(r"the nearest known key is '(\w+)'", str(w.message)).group(1) for w in caught]


@pytest.mark.parametrize("given, nearest", [("COMMISSION", "commission"), ("MATCHINGMODE", "matchingMode"),
                                            ("BENCHMARK", "benchmark"), ("OutputOrderInfo", "outputOrderInfo")])
def test_a_key_in_other_letter_case_is_pointed_at_its_own_key(backtest, given, nearest):
    """Letter case is no part of a typo's distance: the key spelt in capitals is named, not a key
    that merely shares letters."""
    with pytest.warns(UserWarning) as caught:
        backtest("stock", **{given: 1})
    assert nearest_named(caught) == [nearest]


def test_a_simulator_key_in_capitals_is_pointed_at_its_own_key(simulator):
    with pytest.warns(UserWarning) as caught:
        simulator("stock_snapshot", LATENCY=1.0).drop()
    assert nearest_named(caught) == ["latency"]


def test_only_keys_a_guide_lists_are_suggested(simulator, backtest):
    """A key an engine reads but no guide's key table lists is read, so it does not warn, but it is
    never offered in place of an unknown key: what the warning names can be looked up. Every key a
    backtest engine reads is listed, and the simulator lists every key it takes, detectionInList
    included, which acts in no engine and is said to be ignored."""
    listed = cv._config_key_tables()
    simulator_keys = {row["key"] for row in listed["simulator"]}
    backtest_keys = {row["key"] for row in listed["backtest"]["keys"]}
    with pytest.warns(UserWarning) as caught:
        simulator("stock_snapshot", detectionInList=0.0).drop()
    assert [str(w.message) for w in caught] == [
        "config key 'detectionInList' is not read by the stock snapshot engine (data type 1) and is ignored."]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        backtest("stock", isBacktestMode=False)
        cv.plugin_backtest_dropBacktestEngine("domain_stock")
    with pytest.warns(UserWarning) as caught:
        simulator("stock_snapshot", detectionInLst=0.0).drop()
    assert nearest_named(caught)[0] == "detectionInList"
    with pytest.warns(UserWarning) as caught:
        backtest("stock", isBacktestMod=False)
    assert nearest_named(caught)[0] == "isBacktestMode" and "isBacktestMode" in backtest_keys
    # the keys the last round's warning offered though no page listed them are listed now
    assert {"tradeInLots", "bondPriceQuote", "registerByName", "detectionInList"} <= simulator_keys


def test_known_keys_do_not_warn(simulator, backtest):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        simulator("stock_snapshot", latency=1.0)
        backtest("stock", commission=0.001)


# ---------------------------------------------------------------------------------------------
# Fuzz: values drawn inside each domain create an engine, values outside are refused naming the key

ROUNDS = int(os.environ.get("CORVANE_CONFIG_FUZZ", "300"))

# simulator key: (inside, outside), each a function of the random source
SIMULATOR_DOMAINS = {
    "latency": (lambda r: r.choice([-1, 0, r.randint(0, 2**31 - 1)]),
                lambda r: r.choice([-2 - r.randint(0, 99), r.randint(0, 99) + 0.5, math.inf, math.nan, 2.0**31])),
    "orderBookMatchingRatio": (lambda r: r.choice([1.0, r.uniform(1e-9, 1.0)]),
                               lambda r: r.choice([0.0, -r.random(), 1.0 + r.random() + 1e-9, math.nan, -math.inf])),
    "matchingRatio": (lambda r: r.choice([0.0, 1.0, r.random()]),
                      lambda r: r.choice([-r.random() - 1e-9, 1.0 + r.random() + 1e-9, math.nan, math.inf])),
    "depth": (lambda r: r.randint(0, 1024), lambda r: r.choice([-r.randint(1, 99), 1025 + r.randint(0, 9), 0.5])),
    "outputInterval": (lambda r: r.randint(1, 10**9), lambda r: r.choice([0, -r.randint(1, 99), 1.25, math.nan])),
    # flags (the ones that add output columns are kept off inside their domain: the tables here have none)
    "registerByName": (lambda r: r.choice([0, 1]), lambda r: r.choice([2, -1, 0.5, math.nan])),
    "outputRejectDetails": (lambda r: 0, lambda r: r.choice([3, 0.1, math.inf])),
}
# backtest key: (inside, outside, engines)
BACKTEST_DOMAINS = {
    "commission": (lambda r: r.choice([0.0, 1.0, r.random()]),
                   lambda r: r.choice([-r.random() - 1e-9, 1.0 + r.random() + 1e-9, math.nan, math.inf]), WITH_FEE_RATES),
    "tax": (lambda r: r.random(), lambda r: r.choice([-1e-6, 2.0, math.nan]), WITH_FEE_RATES),
    "orderBookMatchingRatio": (lambda r: r.uniform(1e-6, 1.0), lambda r: r.choice([0.0, 1.5, math.nan]), NOT_BOND),
    # The engines here are on bars, which take no delay: only 0 is inside.
    "latency": (lambda r: np.int32(0), lambda r: np.int32(-r.randint(2, 1000)),
                ["stock", "credit", "futures", "option", "crypto"]),
    "depth": (lambda r: np.int32(r.randint(0, 1024)), lambda r: np.int32(r.choice([-1, 1025, 10**6])), ["stock"]),
    "lineOfCredit": (lambda r: r.uniform(0, 1e9), lambda r: r.choice([-r.uniform(1e-6, 1e9), math.inf]), ["credit"]),
}


def test_fuzz_simulator_domains(simulator):
    source = random.Random(84)
    for _ in range(ROUNDS):
        key = source.choice(list(SIMULATOR_DOMAINS))
        inside, outside = SIMULATOR_DOMAINS[key]
        family = source.choice(list(FAMILIES))
        value = inside(source)
        if key == "latency" and FAMILIES[family][1] not in (0, 1, 6, 13):
            value = source.choice([-1, 0])  # the bar engines take no delay
        simulator(family, **{key: value}).drop()
        bad = outside(source)
        with pytest.raises(RuntimeError) as info:
            simulator(family, **{key: bad})
        assert str(info.value).startswith(f"The value of config {key} is out of range:"), (key, bad, info.value)


def test_fuzz_backtest_domains(backtest):
    source = random.Random(86)
    for _ in range(max(ROUNDS // 4, 1)):
        key = source.choice(list(BACKTEST_DOMAINS))
        inside, outside, engines = BACKTEST_DOMAINS[key]
        engine = source.choice(engines)
        value = inside(source)
        backtest(engine, **{key: value})
        cv.plugin_backtest_dropBacktestEngine(f"domain_{engine}")
        bad = outside(source)
        text = refused(backtest, engine, **{key: bad})
        assert text.startswith(f"[PLUGIN::BACKTEST] Invalid config: {key} must be "), (engine, key, bad, text)


# ---------------------------------------------------------------------------------------------
# Every key a group's engine reads is declared for that group, and so listed on its guide; a key
# given to a group whose engine does not read it warns, naming the engine.

def declared_keys():
    """group -> {key: row} of the declaration, as the guides' tables are written from it."""
    keys = {}
    for row in cv._config_key_tables()["backtest"]["keys"]:
        for group in row["groups"]:
            keys.setdefault(group, {})[row["key"]] = row
    return keys


# keys each group's engine reads and acts on, once read but left out of the declaration and guide
READ_AND_ACTED_ON = {
    "stock": ["outputQueuePosition", "outputSeqNum", "outputTradeSeqNum", "mutualTrigger",
              "immediateOrderConfirmation", "addTimeColumnInIndicator", "msgAsPiecesOnSnapshot"],
    "credit": ["orderBookMatchingRatio", "latency", "matchingRatio", "frequency"],
    "crypto": ["latency"],
    "bond": ["latency", "frequency"],
    "futures": ["callbackForSnapshot", "frequency"],
    "option": ["callbackForSnapshot", "frequency"],
    "multi": ["orderBookMatchingRatio", "futuresType", "matchingRatio", "latency", "frequency", "context"],
}
LISTED_CASES = [(engine, key) for engine, keys in READ_AND_ACTED_ON.items() for key in keys]


@pytest.mark.parametrize("engine, key", LISTED_CASES, ids=[f"{e}-{k}" for e, k in LISTED_CASES])
def test_a_key_a_group_acts_on_is_declared_and_listed_for_it(engine, key):
    assert key in declared_keys()[GROUPS[engine]]


def keys_asked_by(create, engine, **changes):
    cv._backtest_config_keys_asked()
    try:
        create(engine, **changes)
    except RuntimeError:
        pass
    for name in set(cv.plugin_backtest_getBacktestEngineList().to_dict()):
        cv.plugin_backtest_dropBacktestEngine(name)
    return set(cv._backtest_config_keys_asked().get(GROUPS[engine], ()))


SNAPSHOT_TYPES_OF = {"stock": 1, "credit": 1, "futures": 1, "option": 1, "bond": 2, "crypto": 1, "multi": 1}


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("data", ["bars", "snapshots"])
def test_an_engine_asks_only_for_keys_its_group_declares(backtest, engine, data):
    """The reader records every key an engine asks for (the autouse check holds every test to it
    too); here each group's example configuration, on bars and on snapshots, with every key its
    group declares given, so that the reads a given key leads to are asked as well."""
    changes = {} if data == "bars" else {"dataType": np.int32(SNAPSHOT_TYPES_OF[engine])}
    if engine == "bond" and data == "snapshots":
        changes["matchingMode"] = None
    asked = keys_asked_by(backtest, engine, **changes)
    declared = set(declared_keys()[GROUPS[engine]])
    assert asked and asked <= declared, sorted(asked - declared)
    # the reads the keys a group takes lead to, each key given at its default where it has one
    for key, row in declared_keys()[GROUPS[engine]].items():
        value = inside_values(row)[:1]
        if value:
            asked = keys_asked_by(backtest, engine, **{**changes, key: value[0]})
            assert asked <= declared, (key, sorted(asked - declared))


def unread_by(engine, key):
    return f"config key '{key}' is not read by the {ENGINE_NAMES[engine]} engine and is ignored."


# keys the groups' Parts give them though their engines do nothing with them: taken, and said
TAKEN_UNREAD = [("crypto", "commission", 0.001), ("crypto", "tax", 0.001), ("crypto", "outputOrderInfo", True),
                ("crypto", "frequency", np.int32(60000)), ("crypto", "callbackForSnapshot", np.int32(1)),
                ("multi", "maintenanceMargin", 0.1), ("multi", "maintenanceMargin", -1.0),
                # only futures check a maintenance margin
                ("option", "maintenanceMargin", 0.5), ("option", "maintenanceMargin", -1.0),
                ("multi", "msgAsTable", True), ("futures", "stockDividend", None),
                ("stock", "maintenanceMargin", 0.5), ("credit", "futuresType", "equity"),
                ("bond", "enableSubscriptionToTickQuotes", True), ("stock", "tradeInLots", False),
                ("futures", "multiAssetQuoteUnifiedInput", False), ("crypto", "isBacktestMode", False),
                ("bond", "depth", np.int32(3)), ("bond", "orderBookMatchingRatio", 0.5),
                ("futures", "commission", 0.001), ("option", "tax", 0.001), ("stock", "immediateCancel", True),
                ("crypto", "immediateCancel", True), ("crypto", "outputQueuePosition", np.int32(1)),
                # options match on the "commodity" exchange whatever is given; only the stock tick engine
                # keeps a book of its own whose depth it takes levels of
                ("option", "futuresType", "equity"), ("credit", "depth", np.int32(5)),
                ("futures", "depth", np.int32(5)), ("option", "depth", np.int32(5)), ("crypto", "depth", np.int32(5)),
                ("multi", "depth", np.int32(5)),
                # the bond simulator matches quotes whole (the simulator's own declaration of its keys)
                ("bond", "matchingRatio", 0.5)]


@pytest.mark.parametrize("engine, key, value", TAKEN_UNREAD, ids=[f"{e}-{k}={v}" for e, k, v in TAKEN_UNREAD])
def test_a_key_given_to_a_group_that_does_not_read_it_warns_naming_the_engine(backtest, engine, key, value):
    if value is None:
        value = multi.reference()  # any table
    with pytest.warns(UserWarning) as caught:
        handle = backtest(engine, **{key: value})
    assert [str(w.message) for w in caught] == [unread_by(engine, key)]
    assert key in cv.plugin_backtest_getConfig(handle).to_dict()  # kept, as given


@pytest.mark.parametrize("engine", ["stock", "credit", "futures", "option", "crypto"])
def test_create_backtester_says_it_hands_dictionaries_when_tables_are_asked_for(backtest, engine):
    with pytest.warns(UserWarning) as caught:
        backtest(engine, msgAsTable=True)
    assert [str(w.message) for w in caught] == [
        "config key 'msgAsTable' is ignored: createBacktester hands the quotation callbacks dictionaries; "
        "createBacktestEngine takes it."]
    cv.plugin_backtest_dropBacktestEngine(f"domain_{engine}")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        backtest(engine, msgAsTable=False)


def test_the_bond_engine_still_refuses_tables_under_either_form(backtest):
    assert refused(backtest, "bond", msgAsTable=True) == (
        "[PLUGIN::BACKTEST] StrategyGroup CCFX_bond only support msgAsTable is false.")


# ---------------------------------------------------------------------------------------------
# Generated from the declaration: every key with a domain, in every group that declares it, given a
# value inside it, at each end, and just outside it.

INT_MIN = -2**31


def as_given(row, number):
    return np.int32(number) if row["type"] == "INT" else float(number)


def inside_values(row):
    if row["type"] == "BOOL":
        return [False] if row["texts"] else [False, True]
    if row["type"] == "STRING":
        return list(row["texts"])
    if row["type"] not in ("INT", "number"):
        return []
    low, high = row["low"], row["high"]
    values = []
    if low is not None:
        values.append(low + (1 if row["type"] == "INT" else 1e-9) if row["lowOpen"] else low)
    if high is not None:
        values.append(high - 1e-9 if row["highOpen"] else high)
    if low is not None and high is not None:
        values.append((low + high) / 2 if row["type"] == "number" else int((low + high) // 2))
    elif low is not None:
        values.append(low + 10)
    return [as_given(row, v) for v in values]


def outside_values(row):
    if row["type"] == "BOOL":
        return [True] if row["texts"] else []
    if row["type"] == "STRING":
        return ["", row["texts"][0] + "x"] if row["texts"] else []
    if row["type"] not in ("INT", "number") or (row["low"] is None and row["high"] is None):
        return []
    step = 1 if row["type"] == "INT" else 1e-9
    values = []
    if row["low"] is not None:
        values.append(row["low"] if row["lowOpen"] else row["low"] - step)
    if row["high"] is not None and (row["type"] != "INT" or row["high"] < 2**31 - 1):
        values.append(row["high"] if row["highOpen"] else row["high"] + step)
    return [as_given(row, v) for v in values if row["type"] != "INT" or v >= INT_MIN]


ENGINE_OF = {group: engine for engine, group in GROUPS.items()}
DOMAIN_ROWS = [(ENGINE_OF[group], row) for row in cv._config_key_tables()["backtest"]["keys"]
               for group in row["groups"]] if hasattr(cv, "_config_key_tables") else []
DOMAIN_CASES = [(engine, row["key"], value, True) for engine, row in DOMAIN_ROWS for value in inside_values(row)] + [
    (engine, row["key"], value, False) for engine, row in DOMAIN_ROWS for value in outside_values(row)]
# On bars a delay or a period is refused whatever its domain says (above); bars take no queue position.
BAR_RULES = {"latency", "frequency", "outputQueuePosition", "callbackForSnapshot"}


def takes_of(engine, key):
    return declared_keys()[GROUPS[engine]][key]["takes"]


@pytest.mark.parametrize("engine, key, value, inside", DOMAIN_CASES,
                         ids=[f"{e}-{k}={v}-{'in' if i else 'out'}" for e, k, v, i in DOMAIN_CASES])
def test_every_declared_key_takes_its_domain_in_every_group(backtest, engine, key, value, inside):
    domain_refusal = f"[PLUGIN::BACKTEST] Invalid config: {key} must be {takes_of(engine, key)}, not "
    try:
        backtest(engine, **{key: value})
        created = True
    except RuntimeError as error:
        created, text = False, str(error)
    if inside:
        # taken by the domain: any refusal is another rule's (bars take no delay, say), never the domain's
        assert created or not text.startswith(domain_refusal), text
    else:
        assert not created, (engine, key, value)
        assert key in text or "cash" in text, text
        if key not in BAR_RULES:
            assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "plugins", "Backtest", "src")
# The checker that holds a configuration to the declaration reads the declared keys itself.
DECLARATION_CHECKER = os.path.join("Config", "ConfigDomains.cpp")


def test_no_engine_reads_a_declared_key_past_the_reader():
    """A key read straight from the dictionary would escape both the declaration and the record of
    what was asked: every engine reads through BacktestConfig::given (or the typed readers on it)."""
    keys = {row["key"] for row in cv._config_key_tables()["backtest"]["keys"]}
    direct = re.compile(r'getMember\(\s*(?:std::string\()?"(\w+)"')
    found = []
    for folder, _, names in os.walk(SOURCES):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.relpath(path, SOURCES) == DECLARATION_CHECKER or not name.endswith((".cpp", ".h")):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    found += [f"{os.path.relpath(path, SOURCES)}:{number}" for m in direct.finditer(line)
                              if m.group(1) in keys]
    assert found == []


# ---------------------------------------------------------------------------------------------
# Values no declared domain names as such, tried on both creation forms: each is refused with its
# key, or taken as what it says; none is read as a default it does not say.

@pytest.fixture
def created_by(runtime):
    """created_by(form, engine, **changes) -> the name of the engine made by that creation form."""
    yield create_by_form
    for name in cv.plugin_backtest_getBacktestEngineList().to_dict():
        if name.startswith("form_"):
            cv.plugin_backtest_dropBacktestEngine(name)


def create_by_form(form, engine, **changes):
    return create_by_form_with(form, engine, changes)


def create_by_form_with(form, engine, changes, initialize=None):
    """The same, from changes keyed by any key object, with an initialize callback if given."""
    config, reference = engine_setups()[engine]
    config = {**config, **changes}
    name = f"form_{engine}"
    if form == "createBacktester":
        callbacks = {"onBar": cv.FunctionDef(lambda c, m, i: None)}
        if initialize is not None:
            callbacks["initialize"] = cv.FunctionDef(initialize)
        cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    else:
        create_engine_form(name, config, reference, initialize or (lambda context: None))
    return name


NONE_TAKEN_TEXTS = {"table": "a table, or None for none", "dictionary": "a dictionary, or None for none",
                    "text": "a text, or None for none",
                    "vector": "a vector of three finite numbers of at least 0"}
RETENTION_WINDOWS = '"None", "ALL", or a whole number of rows ("20") or of days ("5d") up to 2147483647'
ODD_VALUE_REFUSALS = [
    # a flag given null would be read as its default (true for isBacktestMode)
    ("stock", "outputSeqNum", None, must_be("outputSeqNum", "true or false", NULL)),
    ("futures", "isBacktestMode", math.nan, must_be("isBacktestMode", "true or false", NULL)),
    ("bond", "tradeInLots", None, must_be("tradeInLots", "true or false", NULL)),
    ("crypto", "mutualTrigger", math.nan, must_be("mutualTrigger", "true or false", NULL)),
    ("multi", "multiAssetQuoteUnifiedInput", None, must_be("multiAssetQuoteUnifiedInput", "true or false", NULL)),
    # None says none; NaN is no table, dictionary, text or vector, and would be read as none
    ("stock", "setLastDayPosition", math.nan, must_be("setLastDayPosition", NONE_TAKEN_TEXTS["table"],
                                                       "NaN or an infinity")),
    ("credit", "stockDividend", math.inf, must_be("stockDividend", NONE_TAKEN_TEXTS["table"], "NaN or an infinity")),
    ("multi", "context", math.nan, must_be("context", NONE_TAKEN_TEXTS["dictionary"], "NaN or an infinity")),
    ("option", "benchmark", math.nan, must_be("benchmark", NONE_TAKEN_TEXTS["text"], "NaN or an infinity")),
    # a value of another kind named by the key given, and by what is taken
    *[(engine, "setLastDayPosition", value, "[PLUGIN::BACKTEST] Invalid config: setLastDayPosition must be a table (an "
       "engine table or a pandas DataFrame).") for engine, value in [("stock", {"symbol": ["600000.XSHG"]}),
                                                                       ("bond", 5)]],
    # an engine that takes no initial positions says so whatever form is given, not asking for a table first
    *[(engine, "setLastDayPosition", value, "[PLUGIN::BACKTEST] Invalid config: initialPosition only support bond, "
       "stock and margin.") for engine, value in [("futures", {"symbol": ["IF2401"]}), ("multi", {"symbol": ["x"]})]],
    ("credit", "longConcentration", math.nan, must_be("longConcentration", NONE_TAKEN_TEXTS["vector"],
                                                      "NaN or an infinity")),
    # read on snapshots only, and held to its type on every data
    ("stock", "callbackForSnapshot", "1", "[PLUGIN::BACKTEST] Invalid config: callbackForSnapshot should be an INT scalar."),
    ("futures", "callbackForSnapshot", 0.5, "[PLUGIN::BACKTEST] Invalid config: callbackForSnapshot should be an INT scalar."),
    ("credit", "callbackForSnapshot", True, "[PLUGIN::BACKTEST] Invalid config: callbackForSnapshot should be an INT scalar."),
    ("bond", "callbackForSnapshot", [1.0, 2.0],
     "[PLUGIN::BACKTEST] Invalid config: callbackForSnapshot should be an INT scalar."),
    # a window no indicator could keep, refused at creation rather than at the first subscription;
    # read as the digits it starts with, "5m" (minutes?) or "1.5" would keep rows nobody asked for
    *[(engine, "dataRetentionWindow", text, must_be("dataRetentionWindow", RETENTION_WINDOWS, f'"{text}"'))
      for engine, text in [("stock", "abc"), ("futures", "-5d"), ("stock", "5m"), ("option", "1.5"),
                           ("credit", "20abc"), ("bond", "all"), ("stock", "d"), ("stock", ""), ("stock", " 20"),
                           ("multi", "+20"), ("stock", "20D"), ("futures", "2147483648"), ("stock", "2147483648d")]],
    # a window given as no text is refused naming the key given, in the wording of every typed key
    *[(engine, "dataRetentionWindow", value, "[PLUGIN::BACKTEST] Invalid config: dataRetentionWindow must be a STRING "
       "scalar.") for engine, value in [("stock", 20), ("futures", np.int32(20)), ("option", 20.0), ("credit", ["20"]),
                                        ("bond", True), ("multi", 20)]],
    # a null run day is empty, not a value of another type
    *[(engine, key, np.datetime64("NaT", "D"), f"[PLUGIN::BACKTEST] Invalid config: {key} must be a DATE scalar, not "
       "an empty value.") for engine, key in [("stock", "startDate"), ("futures", "endDate"), ("crypto", "startDate"),
                                              ("multi", "endDate")]],
]
FORMS = ["createBacktester", "createBacktestEngine"]
ODD_CASES = [(form, *case) for form in FORMS for case in ODD_VALUE_REFUSALS]


@pytest.mark.parametrize("form, engine, key, value, text", ODD_CASES,
                         ids=[f"{f}-{e}-{k}={v!r}" for f, e, k, v, _ in ODD_CASES])
def test_a_value_no_domain_takes_is_refused_naming_its_key_on_both_forms(created_by, form, engine, key, value, text):
    with pytest.raises(RuntimeError) as info:
        created_by(form, engine, **{key: value})
    assert str(info.value) == text
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


def nul_key(given, would_be, within=""):
    inside = f" in the value of config key '{within}'" if within else ""
    return (f"[PLUGIN::BACKTEST] A config key must not hold a NUL character: {given!r} given{inside}, which would be "
            f"read as {would_be}.")


# The engine ends a text key at a NUL: such a key would be read as the key before it, beside that
# key one of the two values would be lost, so it is refused naming it, at the top and within.
NUL_KEYS = [
    ("stock", {"commission\0": 0.5}, nul_key("commission\0", "commission")),
    ("stock", {"commission": 0.001, "commission\0xyz": 0.5}, nul_key("commission\0xyz", "commission")),
    ("stock", {"startDate\0": np.datetime64("2024-01-05")}, nul_key("startDate\0", "startDate")),
    ("stock", {"cash\0": -5.0}, nul_key("cash\0", "cash")),
    ("stock", {"\0commission": 0.5}, nul_key("\0commission", "an empty key")),
    ("crypto", {"cash": {"spot\0": 1.0, "futures": 1e6, "option": 1e6}}, nul_key("spot\0", "spot", "cash")),
    ("multi", {"cash": {"stock": 1e6, "futures\0": 1e6}}, nul_key("futures\0", "futures", "cash")),
    ("stock", {"context": {"lots\0": 2}}, nul_key("lots\0", "lots", "context")),
    ("stock", {"context": {"levels": [{"a\0b": 1}]}}, nul_key("a\0b", "a", "context")),
    ("stock", {"context": {"x": [[{"a\0": 1, "a": 2}]]}}, nul_key("a\0", "a", "context")),
    ("stock", {"context": {"x": ([{"lots\0": 5}],)}}, nul_key("lots\0", "lots", "context")),
    ("stock", {np.str_("commission\0"): 0.5}, nul_key("commission\0", "commission")),
    ("stock", {"context": {"x": np.array([{"a\0": 1}], dtype=object)}}, nul_key("a\0", "a", "context")),
    ("stock", {"context": {"x": [[[[[[[[[[[[[[[[[[[[{"deep\0": 1}]]]]]]]]]]]]]]]]]]]]}}, nul_key("deep\0", "deep", "context")),
    ("stock", {"comm\ud800": 0.5}, "[PLUGIN::BACKTEST] A config key must be UTF-8 text: 'comm\\ud800' given."),
    ("stock", {"context": {"lots\ud800": 2}},
     "[PLUGIN::BACKTEST] A config key must be UTF-8 text: 'lots\\ud800' given in the value of config key 'context'."),
    ("stock", {"context": {"x": [{b"a\0": 1}]}}, nul_key(b"a\0", "a", "context")),
]
NUL_CASES = [(form, *case) for form in FORMS for case in NUL_KEYS]


@pytest.mark.parametrize("form, engine, changes, text", NUL_CASES,
                         ids=[f"{f}-{e}-{list(c)[-1]!r}" for f, e, c, _ in NUL_CASES])
def test_a_config_key_holding_a_nul_is_refused_on_both_forms(created_by, form, engine, changes, text):
    with pytest.raises(RuntimeError) as info:
        created_by(form, engine, **changes)
    assert str(info.value) == text
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


# The context's keys are checked as deep as the conversion goes (an object array one level, as the
# conversion counts it); deeper than that the value is refused, never passed unchecked.
def test_a_context_is_held_to_the_key_rule_as_deep_as_it_converts(created_by):
    nested = {"a\0": 1}
    for _ in range(600):
        nested = np.array([nested, None], dtype=object)
    with pytest.raises(RuntimeError, match=re.escape(nul_key("a\0", "a", "context"))):
        created_by("createBacktester", "stock", context={"x": nested})
    deep = {"a": 1}
    for _ in range(1100):
        deep = [deep]
    with pytest.raises(RuntimeError, match="nested more than 1000 levels deep in the value of config key 'context'"):
        created_by("createBacktester", "stock", context={"x": deep})
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


def test_a_nul_inside_a_context_value_is_kept(created_by):
    seen = []
    cv.plugin_backtest_createBacktester(
        "form_stock", {**engine_setups()["stock"][0], "context": {"note": "a\0b"}},
        {"initialize": cv.FunctionDef(lambda ctx: seen.append(ctx["note"])),
         "onBar": cv.FunctionDef(lambda c, m, i: None)})
    assert len(seen) == 1


class ConfigKey(str, enum.Enum):
    context = "context"
    benchmark = "benchmark"


class Shown(str):
    """A text key whose own str() differs from its content."""

    def __str__(self):
        return "shown"


# A key is the context when its content is "context", however it shows itself: read as the engine
# reads it, each value keeps its type, and a whole number past 2**53 its value.
@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("key", ["context", ConfigKey.context, Shown("context")], ids=["str", "enum", "str-subclass"])
def test_the_context_is_picked_out_by_its_key_content(created_by, form, key):
    seen = []
    context = {"lots": 2, "id": 2**53 + 1, "threshold": 0.5}
    create_by_form_with(form, "stock", {key: context},
                        lambda ctx: seen.append({k: ctx[k].to_python() for k in context}))
    assert seen and seen[0] == context
    assert all(type(seen[0][k]) is type(v) for k, v in context.items())


# Bytes keys below the context's own keys are the strategy's data: taken as the conversion takes them,
# with a NUL still refused as at every depth.
def test_bytes_keys_within_a_context_value_are_taken_as_the_conversion_takes_them(created_by):
    seen = []
    for ids in ({b"\xff\x01": 1}, {b"ab": 1}, {b"\xff\x00": 1}):
        create_by_form_with("createBacktester", "stock", {"context": {"ids": ids, "within": [ids]}},
                            lambda ctx: seen.append((ctx["ids"].to_dict(), ctx["within"][0].to_dict())))
        cv.plugin_backtest_dropBacktestEngine("form_stock")
        assert seen.pop() == (ids, ids)


# A value refused within the config is named by the key it sits under, read by its content: in the
# context's own conversion too. (key, value, refusal)
VALUE_NOTES = [
    ("benchmark", np.float16(1), "Cannot convert float16 to Scalar as it is an unsupported numpy dtype."),
    (ConfigKey.benchmark, np.float16(1), "Cannot convert float16 to Scalar as it is an unsupported numpy dtype."),
    ("context", {1: np.float16(1)}, "Cannot convert float16 to Scalar as it is an unsupported numpy dtype."),
    ("context", {"x": np.float16(1)}, "Cannot convert float16 to Scalar as it is an unsupported numpy dtype."),
    (ConfigKey.context, {"x": np.float16(1)}, "Cannot convert float16 to Scalar as it is an unsupported numpy dtype."),
    ("context", {"x": {}}, "Empty Dictionary creation requires a specific type."),
    ("context", {"x": set()}, "Cannot create a Set containing only null elements."),
    ("context", {"x": {None}}, "Cannot create a Set containing only null elements."),
    ("context", {"x": pd.array([1, 2])},
     f"Cannot convert {type(pd.array([1, 2]))} to Scalar as it is an unsupported python type."),
    # a refusal with a note of its own keeps it, the key's below
    ("context", {"x": 2**70}, "int cannot be converted because it exceeds the range of LONG.",
     "The value 1180591620717411303424 is outside the range of LONG; no engine number type holds it exactly.\n"),
]
VALUE_NOTES = [row if len(row) == 4 else (*row, "") for row in VALUE_NOTES]   # (key, value, text, its own note)


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("key, value, text, own_note", VALUE_NOTES,
                         ids=[f"{k!r}={type(v).__name__}" for k, v, *_ in VALUE_NOTES])
def test_a_refused_value_is_named_by_its_key_content(created_by, form, key, value, text, own_note):
    with pytest.raises(cv.DataError) as info:
        create_by_form_with(form, "stock", {key: value})
    assert str(info.value) == text
    assert getattr(info.value, "__notes__", None) == [own_note + f"in the value of config key '{str.__str__(key)}'"]
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


@pytest.mark.parametrize("text", ["None", "ALL", "0", "20", "5d", "0d", "2147483647", "2147483647d"])
def test_every_retention_window_the_declaration_names_is_taken(created_by, text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        created_by("createBacktester", "stock", dataRetentionWindow=text, enableIndicatorOptimize=True)


# None given where the default is none is that default, taken without a word.
NONE_TAKEN = [("stock", "setLastDayPosition"), ("credit", "stockDividend"), ("multi", "context"),
              ("option", "benchmark"), ("credit", "longConcentration"), ("stock", "dataRetentionWindow")]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("engine, key", NONE_TAKEN, ids=[f"{e}-{k}" for e, k in NONE_TAKEN])
def test_none_given_where_the_default_is_none_is_taken(created_by, form, engine, key):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        created_by(form, engine, **{key: None})


# createBacktestEngine hands every snapshot callback the whole snapshot time: the pieces are
# createBacktester's, and asked of the other form they are said to be unread.
PIECES_UNREAD_BY = {"createBacktester": None, "createBacktester with JIT": "with JIT callbacks",
                    "createBacktestEngine": "under createBacktestEngine"}


@pytest.mark.parametrize("engine, group", [("stock", "stock"), ("futures", "futures")])
@pytest.mark.parametrize("form", list(PIECES_UNREAD_BY))
def test_snapshot_pieces_asked_of_create_backtest_engine_are_said_unread(backtest, form, engine, group):
    config, reference = engine_setups()[engine]
    config = {**config, "dataType": np.int32(1), "msgAsPiecesOnSnapshot": True}
    f, name = cv.FunctionDef, f"pieces_{engine}"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if form.startswith("createBacktester"):
            jit = form.endswith("JIT")
            on_snapshot = cv._global_exec("def (ctx, msg, ind) { }") if jit else f(lambda c, m, i: None)
            cv.plugin_backtest_createBacktester(name, config, {"onSnapshot": on_snapshot}, jit, reference)
        else:
            cv.plugin_backtest_createBacktestEngine(
                name, config, reference, f(lambda c: None), f(lambda c: None), None, f(lambda c, m, i: None),
                f(lambda c, m: None), f(lambda c, m: None), f(lambda c: None), f(lambda c: None))
    cv.plugin_backtest_dropBacktestEngine(name)
    said = [str(w.message) for w in caught if "msgAsPiecesOnSnapshot" in str(w.message)]
    unread_by = PIECES_UNREAD_BY[form]
    assert said == ([] if unread_by is None else [
        f"config key 'msgAsPiecesOnSnapshot' is not read by the {group} engine {unread_by} and is ignored."])


@pytest.mark.parametrize("mode, said", [
    (2, ["config key 'msgAsPiecesOnSnapshot' is ignored: callbackForSnapshot 2 calls only onBar, never onSnapshot."]),
    (1, []),     # 1 calls onSnapshot too, in pieces
])
def test_snapshot_pieces_under_bars_only_are_said_unread(backtest, mode, said):
    config, reference = engine_setups()["stock"]
    config = {**config, "dataType": np.int32(1), "msgAsPiecesOnSnapshot": True, "callbackForSnapshot": np.int32(mode),
              "frequency": np.int32(60000)}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        callbacks = {name: cv.FunctionDef(lambda c, m, i: None) for name in ("onBar", "onSnapshot")}
        cv.plugin_backtest_createBacktester("pieces_bars", config, callbacks, False, reference)
    cv.plugin_backtest_dropBacktestEngine("pieces_bars")
    assert [str(w.message) for w in caught if "msgAsPiecesOnSnapshot" in str(w.message)] == said


# A key only one multi-asset account reads is said to be unread when that account is not built.
@pytest.mark.parametrize("cash, key, value, account", [
    ({"futures": 1e6}, "commission", 0.001, "stock"),
    ({"futures": 1e6}, "tax", 0.001, "stock"),
    ({"stock": 0.0, "futures": 1e6}, "commission", 0.001, "stock"),
    ({"stock": 1e6}, "futuresType", "equity", "futures"),
])
def test_a_multi_asset_key_of_an_account_not_built_is_said_unread(backtest, cash, key, value, account):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        backtest("multi", cash=cash, **{key: value})
    said = [str(w.message) for w in caught if f"'{key}'" in str(w.message)]
    assert said == [f"config key '{key}' is not read by the multiAsset engine without a {account} account and is "
                    "ignored."]


# A creation whose warning an "error" filter turns into an exception leaves nothing behind: no
# engine (nor a backtest's own simulator engines) holds the name, and the corrected call is taken.
# (form, engine or simulator family, the unread key and its value, the warning)
WARNING_ERROR_CREATIONS = [
    *[(form, engine, "lineOfCredit", 5.0, f"config key 'lineOfCredit' is not read by the {unread_by} and is ignored.")
      for form in FORMS for engine, unread_by in [("stock", "stock engine"), ("crypto", "cryptocurrency engine")]],
    ("simulator", "stock_snapshot", "depth", 10.0,
     "config key 'depth' is not read by the stock snapshot engine (data type 1) and is ignored."),
    ("simulator", "crypto_snapshot", "noSuchKey", 1.0, "config key 'noSuchKey' is not read by any engine"),
]


@pytest.mark.parametrize("form, engine, key, value, warning", WARNING_ERROR_CREATIONS,
                         ids=[f"{f}-{e}-{k}" for f, e, k, _, _ in WARNING_ERROR_CREATIONS])
def test_a_creation_whose_warning_is_raised_as_an_error_leaves_no_engine(created_by, simulator, form, engine, key,
                                                                         value, warning):
    def create(**changes):
        if form == "simulator":
            return simulator(engine, **changes)
        return created_by(form, engine, **changes)

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning) as raised:
            create(**{key: value})
        assert str(raised.value).startswith(warning)
        assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}
        assert cv.MatchingEngineSimulator.list() == []
        create()  # the name is free


# The doors that run a script or call a function by name from Python, and the function handles a
# script hands back (the plugin function itself, a script function calling it) called from Python: a
# plugin function reached through them shows the keys it kept as warnings of that Python call, as its
# own Python door does.
SCRIPT_DOORS = ["_global_exec", "_global_call", "Session.exec", "Session.call", "connection.sql",
                "plugin handle", "script function handle", "FunctionDef of script code"]


def through_script_door(door, function, *args):
    names = {f"a{i}": arg for i, arg in enumerate(args)}
    script = f"{function}({', '.join(names)})"
    if door == "plugin handle":
        return cv._global_exec(function)(*args)
    if door == "script function handle":
        return cv._global_exec(f"def ({', '.join(names)}) {{ return {script} }}")(*args)
    if door == "FunctionDef of script code":
        return cv.FunctionDef(f"def ({', '.join(names)}) {{ return {script} }}")(*args)
    if door == "_global_exec":
        return cv._global_exec(script, names)
    if door == "Session.exec":
        return cv.Session().exec(script, names)
    if door == "connection.sql":
        return cv.DefaultSessionConnectionImpl.create().sql(script, vars=names)
    if door == "_global_call":
        return cv._global_call(function, *args)
    return cv.Session().call(function, *args)


def script_door_creation(what):
    """(plugin function, its arguments, the warning) of a creation given a key its engine does not read."""
    if what == "backtest":
        config, reference = engine_setups()["stock"]
        return ("BacktestPlugin::createBacktester",
                ("door_stock", {**config, "lineOfCredit": 5.0}, {"onBar": cv.FunctionDef(lambda c, m, i: None)},
                 False, reference),
                "config key 'lineOfCredit' is not read by the stock engine and is ignored.")
    if what == "backtest day timer":
        # said while the callbacks are read, after the configuration's own warnings were shown
        config, reference = engine_setups()["stock"]
        day = np.array(["2024-03-04"], dtype="datetime64[D]")
        timer = {"dateList": day, "datelist": day, "onTimeCallback": cv.FunctionDef(lambda c, m, i: None)}
        return ("BacktestPlugin::createBacktester",
                ("door_stock", {**config, "dataType": np.int32(4)},
                 {"onBar": cv.FunctionDef(lambda c, m, i: None), "onTimer": timer}, False, reference),
                "key 'datelist' of the onTimer dictionary is not read by any engine and is ignored; "
                "the nearest known key is 'dateList'.")
    exchange, data_type, quotes, _ = FAMILIES["stock_snapshot"]
    return ("MatchingEngineSimulator::createMatchEngine",
            ("door_sim", exchange, {"dataType": data_type, "depth": 10.0}, empty(quotes), {n: n for n in quotes},
             empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES)),
            "config key 'depth' is not read by the stock snapshot engine (data type 1) and is ignored.")


def engines_made():
    return (sorted(cv.plugin_backtest_getBacktestEngineList().to_dict()),
            [listed[0] for listed in cv.MatchingEngineSimulator.list()])


@pytest.mark.parametrize("what", ["backtest", "backtest day timer", "simulator"])
@pytest.mark.parametrize("door", SCRIPT_DOORS)
def test_a_creation_through_a_script_door_warns_and_an_error_filter_leaves_no_engine(runtime, door, what):
    function, args, warning = script_door_creation(what)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning) as raised:
                through_script_door(door, function, *args)
            assert str(raised.value) == warning
            assert engines_made() == ([], [])
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            through_script_door(door, function, *args)  # the name is free
        assert [str(w.message) for w in caught] == [warning]
        # a backtest engine holds a simulator engine of its own
        assert engines_made() == ((["door_stock"], ["door_stock_backtest"]) if what.startswith("backtest")
                                  else ([], ["door_sim"]))
        # nothing the script kept is left for a later clean creation through the Python door
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            cv.plugin_backtest_createBacktester("door_clean", engine_setups()["stock"][0],
                                                {"onBar": cv.FunctionDef(lambda c, m, i: None)})
    finally:
        for name in engines_made()[0]:
            cv.plugin_backtest_dropBacktestEngine(name)
        for name in engines_made()[1]:
            cv.MatchingEngineSimulator.get(name).drop()


# A backtest engine's own simulator engines take names in the engine name space every engine shares
# (a crypto engine one per account): a backtest refused for such a name names itself and the name it
# needs; the simulator's own creation of a taken name keeps its refusal. (engine, the name taken)
INNER_NAME_CLASHES = [("stock", "clash_backtest"), ("futures", "clash_backtest"), ("bond", "clash_backtest"),
                      ("crypto", "clash_spot_backtest"), ("crypto", "clash_option_backtest")]


@pytest.mark.parametrize("engine, inner", INNER_NAME_CLASHES, ids=[f"{e}-{i}" for e, i in INNER_NAME_CLASHES])
def test_a_backtest_refused_for_a_taken_inner_name_names_itself_and_that_name(runtime, engine, inner):
    from test_matching_engine_simulator import create_any
    config, reference = engine_setups()[engine]
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    taken = create_any(inner)
    try:
        with pytest.raises(RuntimeError) as refusal:
            cv.plugin_backtest_createBacktester("clash", config, callbacks, False, reference)
        assert str(refusal.value).splitlines()[0] == (
            f"backtest engine clash needs the engine name {inner} for its own simulator engine, and that name is taken")
        assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}
        assert [listed[0] for listed in cv.MatchingEngineSimulator.list()] == [inner]
    finally:
        taken.drop()
    cv.plugin_backtest_createBacktester("clash", config, callbacks, False, reference)
    try:
        with pytest.raises(RuntimeError) as refusal:
            create_any(inner)
        assert str(refusal.value).splitlines()[0] == f"name {inner} already exists"
    finally:
        cv.plugin_backtest_dropBacktestEngine("clash")


# A setPosition naming an account the engine of one account lacks is refused before the call sets
# anything: the refused call changes nothing, the caller's retry is taken once, and the names of the
# one account are taken without a warning even under an "error" filter. (engine, symbol, qty, price)
REFUSED_POSITIONS = [("stock", "600000.XSHG", 100, 10.0), ("futures", "IF2401", 1, 100.0),
                     ("option", "10006000", 1, 0.1), ("bond", "B1", 1000, 100.0)]


@pytest.mark.parametrize("engine, symbol, qty, price", REFUSED_POSITIONS, ids=[case[0] for case in REFUSED_POSITIONS])
def test_a_set_position_whose_account_is_refused_sets_nothing(backtest, engine, symbol, qty, price):
    handle = backtest(engine)
    before = cv.plugin_backtest_getTotalPortfolios(handle).to_dict()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for _ in range(2):
            with pytest.raises(RuntimeError) as raised:
                cv.plugin_backtest_setPosition(handle, symbol, np.int64(qty), price, price, "nosuch")
            assert str(raised.value).startswith(
                f"[PLUGIN::BACKTEST] The {ENGINE_NAMES[engine]} engine has one account: the account of setPosition "
                "must be empty")
            assert str(raised.value).endswith(", not nosuch.")
        assert cv.plugin_backtest_getTotalPortfolios(handle).to_dict() == before
        cv.plugin_backtest_setPosition(handle, symbol, np.int64(qty), price, price, "stock")
    assert cv.plugin_backtest_getTotalPortfolios(handle).to_dict()["cash"] != before["cash"]


# (what the update carries that the futures engine does not take, the error it raises, its text; a
# refusal's class depends on the door)
REFUSED_REFERENCES = [
    ("column", UserWarning,
     "column 'note' of the futures reference is not read by the futures engine and is ignored."),
    ("account", Exception,
     'The futures engine has one account: the account of setSecurityReferenceData must be empty, "stock" or '
     '"futures", not option.'),
]


@pytest.mark.parametrize("door", ["python", "_global_exec", "Session.call", "plugin handle"])
@pytest.mark.parametrize("unread, error, text", REFUSED_REFERENCES, ids=[case[0] for case in REFUSED_REFERENCES])
def test_a_reference_update_whose_warning_is_raised_or_account_refused_keeps_the_terms_in_force(
        backtest, unread, error, text, door):
    handle = backtest("futures")
    update = engine_setups()["futures"][1]
    update["multiplier"] = update["multiplier"] * 10
    extra = ()
    if unread == "column":
        update["note"] = "x"
    else:
        extra = ("option",)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(error) as raised:
            if door == "python":
                cv.plugin_backtest_setSecurityReferenceData(handle, update, *extra)
            else:
                through_script_door(door, "BacktestPlugin::setSecurityReferenceData", handle, update, *extra)
        assert text in str(raised.value)
    # the margin of one lot at 100 is still priced at the multiplier of 300 (ratio 0.12)
    cv.plugin_backtest_setPosition(handle, "IF2401", np.int64(1), 100.0, 100.0)
    assert cv.plugin_backtest_getTotalPortfolios(handle).to_dict()["margin"].to_python() == pytest.approx(3600.0)


@pytest.mark.parametrize("form", FORMS)
def test_a_creation_whose_warning_is_raised_runs_no_initialize(runtime, form):
    """The creation's warnings are shown before the strategy's initialize runs: one raised as an
    error drops the engine before any of the strategy's code ran."""
    config, reference = engine_setups()["stock"]
    config = {**config, "lineOfCredit": 5.0}
    ran = []
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="config key 'lineOfCredit' is not read by the stock engine"):
            if form == "createBacktester":
                callbacks = {"initialize": cv.FunctionDef(lambda context: ran.append(1)),
                             "onBar": cv.FunctionDef(lambda c, m, i: None)}
                cv.plugin_backtest_createBacktester("form_stock", config, callbacks, False, reference)
            else:
                create_engine_form("form_stock", config, reference, lambda context: ran.append(1))
    assert ran == []
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


def test_the_universal_engine_names_itself_universal_in_every_warning(runtime):
    """One engine, one name: a filter on it catches every warning the engine gives."""
    import test_backtest_futures_options as contracts
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = cv.plugin_backtest_createBacktester(
            "domain_universal_names", contracts.config("universal", tax=0.001, depth=np.int32(5)),
            contracts.callbacks(), False, contracts.futures_reference().assign(foo=1.0))
        try:
            cv.plugin_backtest_setPosition(engine, "IF2401", 1, 100.0, 100.0, "futures")
            with pytest.raises(RuntimeError, match="The universal engine has one account: the account of setPosition "
                                                   'must be empty, "stock" or "futures", not option.'):
                cv.plugin_backtest_setPosition(engine, "IF2401", 1, 100.0, 100.0, "option")
        finally:
            cv.plugin_backtest_dropBacktestEngine("domain_universal_names")
    assert [str(w.message) for w in caught] == [
        "config key 'depth' is not read by the universal engine and is ignored.",
        "config key 'tax' is not read by the universal engine and is ignored.",
        "column 'foo' of the futures reference is not read by the universal engine and is ignored."]


# A NumPy long double is a number as any other: the conversion has no type for it, so it is read as
# the Python number it is, a whole one by its own digits. (engine, key, value, as read)
LONG_DOUBLES = [("futures", "maintenanceMargin", np.longdouble("0.001"), 0.001),
                ("stock", "cash", np.longdouble(10**6), 10**6),
                ("stock", "latency", np.longdouble(2**31), None)]


@pytest.mark.parametrize("engine, key, value, read", LONG_DOUBLES, ids=[f"{e}-{k}" for e, k, *_ in LONG_DOUBLES])
def test_a_long_double_config_value_is_read_as_the_number_it_is(backtest, engine, key, value, read):
    if read is None:
        assert "latency" in refused(backtest, engine, **{key: value})
        return
    handle = backtest(engine, **{key: value})
    assert cv.plugin_backtest_getConfig(handle).to_dict()[key] == pytest.approx(read)


# Inside a dictionary, a list or a 0-d array, in the context and in setPosition, a long double reads
# as it does as a config value; a whole one past LONG as the double a float64 of it is.
NESTED_LONG_DOUBLES = [
    ("multi", {"cash": {"stock": np.longdouble(1e6), "futures": np.longdouble("5000000.25")}},
     lambda c: c["cash"].to_dict() == {"stock": 1e6, "futures": 5000000.25}),
    ("stock", {"commission": np.array(0.0003, dtype=np.longdouble)}, lambda c: c["commission"].to_python() == 0.0003),
    ("stock", {"context": {"x": np.longdouble("0.5")}}, lambda c: c["context"].to_dict() == {"x": 0.5}),
    ("stock", {"cash": np.longdouble(2**70)}, lambda c: c["cash"].to_python() == float(2**70)),
]


@pytest.mark.parametrize("engine, extra, check", NESTED_LONG_DOUBLES,
                         ids=["cash dictionary", "0-d array", "context", "whole past LONG"])
def test_a_long_double_anywhere_in_the_config_is_read_as_the_number_it_is(backtest, engine, extra, check):
    handle = backtest(engine, **extra)
    assert check(cv.plugin_backtest_getConfig(handle))


# Config keys, and the account names of a cash dictionary, are read by the text they hold, as the
# simulator reads its keys: given as bytes or cv.String, alone or beside str keys, on both forms; a
# name given in two spellings is refused naming it. (engine, rewrite of the config, the key read)
def as_bytes(mapping):
    return {k.encode(): v for k, v in mapping.items()}


TEXT_KEY_CASES = [
    ("stock", as_bytes, "cash"),
    ("stock", lambda c: {**c, b"commission": 0.01}, "commission"),
    ("stock", lambda c: {**{k: v for k, v in c.items() if k != "cash"}, cv.String("cash"): c["cash"]}, "cash"),
    ("multi", lambda c: {**c, "cash": as_bytes(c["cash"])}, "cash"),
    ("crypto", lambda c: {**as_bytes(c), b"cash": {b"spot": 1e4, "futures": 1e4, "option": 0.0}}, "cash"),
]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("engine, rewrite, key", TEXT_KEY_CASES,
                         ids=["all-bytes", "one-bytes", "cv.String", "multi-cash-bytes", "crypto-cash-mixed"])
def test_config_keys_given_as_bytes_are_read_as_their_text(created_by, form, engine, rewrite, key):
    config, reference = engine_setups()[engine]
    given = rewrite(dict(config))
    name = f"form_{engine}"
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no key said unknown
        if form == "createBacktester":
            engine = cv.plugin_backtest_createBacktester(name, given, {"onBar": cv.FunctionDef(lambda c, m, i: None)},
                                                         False, reference)
        else:
            engine = create_engine_form(name, given, reference, lambda context: None)
    held = cv.plugin_backtest_getConfig(engine).to_dict()
    plain = {(k.decode() if isinstance(k, bytes) else str(k)): v for k, v in given.items()}
    shown = held[key].to_dict() if hasattr(held[key], "to_dict") else held[key]
    expected = plain[key]
    if isinstance(expected, dict):
        expected = {(k.decode() if isinstance(k, bytes) else k): v for k, v in expected.items()}
    assert shown == expected


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("changes, text", [
    ({b"commission": 0.01, "commission": 0.02}, "The config key commission is given twice (as str and as bytes)."),
    ({"cash": {b"stock": 1e6, "stock": 2e6}},
     "In config key 'cash', the account stock is given twice (as str and as bytes)."),
], ids=["config", "cash"])
def test_a_config_key_given_in_two_spellings_is_refused_naming_it(created_by, form, changes, text):
    engine = "multi" if "cash" in changes else "stock"
    with pytest.raises(RuntimeError) as info:
        create_by_form_with(form, engine, changes)
    assert str(info.value) == "[PLUGIN::BACKTEST] " + text
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}


# Each bond engine takes its own matching modes on quotes: the interbank one 1 or 3, the exchange-traded
# one 1 alone, as its simulator runs it; a value refused names only what that engine takes.
BOND_MODE_CASES = [("CFETSBond", 1, None), ("CFETSBond", 3, None),
                   ("CFETSBond", 2, "1 or 3 on CFETSBond quotes (dataType 2), not 2."),
                   ("XSHGBond", 1, None),
                   ("XSHGBond", 2, "1 on XSHGBond quotes (dataType 2), not 2."),
                   ("XSHGBond", 3, "1 on XSHGBond quotes (dataType 2), not 3.")]


@pytest.mark.parametrize("group, mode, refusal", BOND_MODE_CASES, ids=[f"{g}-{m}" for g, m, _ in BOND_MODE_CASES])
def test_each_bond_engine_takes_its_own_matching_modes_on_quotes(runtime, group, mode, refusal):
    settings = contracts.config(group, 2, matchingMode=np.int32(mode), cash=1e8)
    callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}
    try:
        if refusal is None:
            cv.plugin_backtest_createBacktester("bond_modes", settings, callbacks, False, bond.reference())
            return
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_createBacktester("bond_modes", settings, callbacks, False, bond.reference())
        assert str(info.value) == "[PLUGIN::BACKTEST] Invalid config: matchingMode must be " + refusal
    finally:
        if "bond_modes" in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine("bond_modes")


# An INT key given another integer type is refused for its type whatever its value, before the value
# is judged: one outside the domain too (else a Python-int user sending 3 is told the domain, then
# refused for the type when sending 1). Every INT key of every group, each at a value it refuses.
INT_ROWS = [(row["key"], group) for row in cv._config_key_tables()["backtest"]["keys"] if row["type"] == "INT"
            for group in row["groups"] if group in GROUPS.values()
            # refused there at any value, of any type
            and (row["key"], group) != ("callbackForSnapshot", "multiAsset")]


@pytest.mark.parametrize("key, group", INT_ROWS, ids=[f"{g}-{k}" for k, g in INT_ROWS])
def test_an_int_key_of_another_integer_type_is_refused_for_its_type_at_any_value(backtest, key, group):
    engine = next(e for e, g in GROUPS.items() if g == group)
    for value in (np.int64(3), np.int64(-7), np.int64(2**40)):
        with pytest.raises(RuntimeError) as info:
            backtest(engine, **{key: value})
        text = str(info.value)
        assert f"{key} must be an INT scalar." in text or f"{key} should be an INT scalar." in text, (value, text)


# The script door takes the config as the conversion makes it: a key given as str and as cv.String
# would be made one key there, with one value lost; the conversion refuses the pair naming both.
@pytest.mark.parametrize("spellings", [(cv.String("commission"), "commission"), ("commission", cv.String("commission"))],
                         ids=["String first", "str first"])
def test_a_config_key_in_two_spellings_is_refused_on_the_script_door_too(runtime, spellings):
    config, _ = engine_setups()["stock"]
    given = {**config, spellings[0]: 0.01, spellings[1]: 0.02}
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    with pytest.raises(Exception) as info:
        cv._global_exec("BacktestPlugin::createBacktester('two_spellings', cfg, cb)", {"cfg": given, "cb": callbacks})
    assert "are both the dictionary's key commission: one of their values would be lost." in str(info.value)
    assert cv.plugin_backtest_getBacktestEngineList().to_dict() == {}
