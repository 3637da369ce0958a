"""Configuration keys checked against their declared domains, in every engine that reads them: the
simulator families and the backtest engines take what their key tables say and refuse the rest when
created, naming the key and the value given; keys no engine reads warn; a strategy context is any
dictionary of text keys. A fuzz run draws values inside and outside each domain (CORVANE_CONFIG_FUZZ
sets its number of rounds; a few seconds in CI)."""
import math
import os
import random
import re
import warnings

import numpy as np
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

    def create(family, **config):
        exchange, data_type, quotes, decimal = FAMILIES[family]
        orders = CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES
        details = empty(CRYPTO_DETAIL_TYPES if decimal else ORDER_DETAIL_TYPES)
        engine = cv.createMatchingEngineSimulator(f"domain_{family}", exchange, {"dataType": data_type, **config},
                                                  empty(quotes), {n: n for n in quotes}, empty(orders),
                                                  {n: n for n in orders}, details)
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
    ("outputRejectDetails", 2, "2"), ("outputSeqNum", 0.5, "0.5"), ("outputTimeInfo", math.nan, NULL),
]


@pytest.mark.parametrize("family", list(FAMILIES))
@pytest.mark.parametrize("key, value, shown", SIMULATOR_REFUSALS, ids=[f"{k}={v}" for k, v, _ in SIMULATOR_REFUSALS])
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
NOT_CRYPTO = [e for e in ENGINES if e != "crypto"]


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


def must_be(key, taken, given):
    return f"[PLUGIN::BACKTEST] Invalid config: {key} must be {taken}, not {given}."


RATE = "a finite number from 0 to 1"
# key, value, the refusal (None: the domain's own, built from taken and shown), engines that read the key
NUMBER_REFUSALS = [
    ("commission", -0.01, RATE, "-0.01", NOT_CRYPTO),
    ("commission", math.nan, RATE, NULL, NOT_CRYPTO),
    ("tax", 2.0, RATE, "2", NOT_CRYPTO),
    ("tax", math.inf, RATE, NULL, NOT_CRYPTO),
    ("orderBookMatchingRatio", 0.0, "a finite number above 0 and of at most 1", "0", ENGINES),
    ("orderBookMatchingRatio", 1.5, "a finite number above 0 and of at most 1", "1.5", ENGINES),
    ("orderBookMatchingRatio", math.nan, "a finite number above 0 and of at most 1", NULL, ENGINES),
    ("matchingRatio", math.nan, RATE, NULL, ENGINES),
    ("latency", np.int32(-2), "a whole number from -1 to 2147483647", "-2", ENGINES),
    ("depth", np.int32(1025), "a whole number from 0 to 1024", "1025", ENGINES),
    ("frequency", np.int32(-1), "a whole number from 0 to 2147483647", "-1", NOT_CRYPTO),
    ("lineOfCredit", -1.0, "a finite number of at least 0", "-1", ["credit"]),
    ("marginTradingInterestRate", -0.05, "a finite number of at least 0", "-0.05", ["credit"]),
    ("maintenanceMargin", -0.1, "a finite number of at least 0", "-0.1", ["futures", "option"]),
    ("maintenanceMargin", [1.5, 1.3, -1.0], "a vector of three finite numbers of at least 0",
     "a vector holding -1", ["credit"]),
    ("longConcentration", [0.5, 0.4, -0.3], "a vector of three finite numbers of at least 0",
     "a vector holding -0.3", ["credit"]),
    ("shortConcentration", [0.5, 0.4, math.nan], "a vector of three finite numbers of at least 0",
     "a vector holding " + NULL, ["credit"]),
    ("futuresType", "", 'one of "commodity", "equity", "universal"', '""', ["futures", "option", "multi"]),
]
NUMBER_CASES = [(engine, key, value, taken, shown) for key, value, taken, shown, engines in NUMBER_REFUSALS
                for engine in engines]


@pytest.mark.parametrize("engine, key, value, taken, shown", NUMBER_CASES,
                         ids=[f"{e}-{k}={s}" for e, k, _, _, s in NUMBER_CASES])
def test_backtest_engines_refuse_values_outside_a_keys_domain(backtest, engine, key, value, taken, shown):
    assert refused(backtest, engine, **{key: value}) == must_be(key, taken, shown)


# On bars a latency of -1 (which the matching engine lets through) and any frequency but 0 would do
# nothing: refused in every group, naming the value. A Python int is the crypto engine's frequency.
BAR_ONLY_CASES = [(engine, key, value, shown) for engine in ENGINES
                  for key, value, shown in [("latency", np.int32(-1), "-1"), ("frequency", np.int32(60000), "60000")]]
BAR_ONLY_CASES.append(("crypto", "frequency", -1, "-1"))


@pytest.mark.parametrize("engine, key, value, shown", BAR_ONLY_CASES,
                         ids=[f"{e}-{k}={s}" for e, k, _, s in BAR_ONLY_CASES])
def test_bars_refuse_a_delay_or_a_period(backtest, engine, key, value, shown):
    assert refused(backtest, engine, **{key: value}) == (
        f"[PLUGIN::BACKTEST] Invalid config: {key} must be 0 on bars (dataType 3 or 4), not {shown}.")


def test_the_bond_lot_rule_warns_where_nothing_uses_it(backtest):
    # Bars take matchingMode 3 only, where any quantity fills: the lot rule has nothing to hold.
    with pytest.warns(UserWarning) as caught:
        backtest("bond", tradeInLots=False)
    assert [str(w.message) for w in caught] == [
        "config key 'tradeInLots' is ignored: under matchingMode 3 any quantity above 0 fills."]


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


def nearest_named(caught):
    return [re.search(r"the nearest known key is '(\w+)'", str(w.message)).group(1) for w in caught]


def test_only_keys_a_guide_lists_are_suggested(simulator, backtest):
    """A key an engine reads but no guide's key table lists (the backtest's isBacktestMode) is read,
    so it does not warn, but it is never offered in place of an unknown key: what the warning names
    can be looked up. The simulator lists every key it takes, detectionInList included, which acts
    in no engine and is said to be ignored."""
    listed = cv._config_key_tables()
    simulator_keys = {row["key"] for row in listed["simulator"]}
    backtest_keys = {row["key"] for row in listed["backtest"]["keys"]}
    with pytest.warns(UserWarning) as caught:
        simulator("stock_snapshot", detectionInList=0.0).drop()
    assert [str(w.message) for w in caught] == [
        "config key 'detectionInList' is ignored: it is not read by the stock snapshot engine (data type 1)."]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        backtest("stock", isBacktestMode=False)
        cv.plugin_backtest_dropBacktestEngine("domain_stock")
    with pytest.warns(UserWarning) as caught:
        simulator("stock_snapshot", detectionInLst=0.0).drop()
    assert nearest_named(caught)[0] == "detectionInList"
    with pytest.warns(UserWarning) as caught:
        backtest("stock", isBacktestMod=False)
    assert nearest_named(caught)[0] in backtest_keys - {"isBacktestMode"}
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
                   lambda r: r.choice([-r.random() - 1e-9, 1.0 + r.random() + 1e-9, math.nan, math.inf]), NOT_CRYPTO),
    "tax": (lambda r: r.random(), lambda r: r.choice([-1e-6, 2.0, math.nan]), NOT_CRYPTO),
    "orderBookMatchingRatio": (lambda r: r.uniform(1e-6, 1.0), lambda r: r.choice([0.0, 1.5, math.nan]), ENGINES),
    # The engines here are on bars, which take no delay: only 0 is inside.
    "latency": (lambda r: np.int32(0), lambda r: np.int32(-r.randint(2, 1000)),
                ["stock", "credit", "futures", "option", "crypto"]),
    "depth": (lambda r: np.int32(r.randint(0, 1024)), lambda r: np.int32(r.choice([-1, 1025, 10**6])), ENGINES),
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
