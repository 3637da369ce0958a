"""Every configuration key the simulator reads, as its key table declares it: generated over each
declared key x each engine family x values inside its domain, at the ends the table prints and just
outside them. The printed ends are taken and the values just past them refused, naming the key;
a key given to an engine it does not act in is taken and said to be ignored."""
import math
import re
import warnings

import numpy as np
import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES, SNAPSHOT_OUTPUT_TYPES, TICK_QUOTE_TYPES, USER_ORDER_TYPES, empty
from test_config_domains import FAMILIES, simulator  # noqa: F401 (the fixture)

KEYS = cv._config_key_tables()["simulator"]
NUMBER = r"(-?[0-9.e+]+)"


def ends_of(takes):
    """(low, high, low taken, whole) of a domain as the key table prints it."""
    if takes == "0 or 1":
        return 0.0, 1.0, True, True
    found = re.fullmatch(rf"a (whole|finite) number from {NUMBER} to {NUMBER}", takes)
    if found:
        return float(found.group(2)), float(found.group(3)), True, found.group(1) == "whole"
    found = re.fullmatch(rf"a (whole|finite) number above {NUMBER} and at most {NUMBER}", takes)
    assert found, "a domain text this test does not read: " + takes
    return float(found.group(2)), float(found.group(3)), False, found.group(1) == "whole"


def just_past(value, direction):
    """The next value the domain's kind holds past `value`: a whole one for whole domains."""
    step = math.nextafter(value, direction)
    return value + math.copysign(1.0, direction) if abs(value) < 2**53 and abs(step - value) < 1 else step


def values_of(row):
    """(taken, refused) values of a key's domain: inside, at its printed ends, and just outside."""
    low, high, low_taken, whole = ends_of(row["takes"])
    taken = [high, low if low_taken else math.nextafter(low, math.inf)]
    refused = [just_past(high, math.inf) if whole else math.nextafter(high, math.inf), math.nan, math.inf]
    refused.append(just_past(low, -math.inf) if low_taken and whole else
                   math.nextafter(low, -math.inf) if low_taken else low)
    if whole:
        taken.append(math.floor((low + high) / 2))
        refused.append(low + 0.5 if high - low >= 1 else 0.5)
    else:
        taken.append((low + high) / 2)
    return taken, refused


CASES = [(row["key"], value, kind) for row in KEYS for kind, values in zip(("taken", "refused"), values_of(row))
         for value in values]


def test_every_key_the_simulator_reads_is_listed_with_its_engines():
    keys = {row["key"]: row for row in KEYS}
    assert keys["detectionInList"]["takes"] == "0 or 1"
    assert keys["detectionInList"]["engines"] == "none"
    assert keys["depth"]["engines"] == "0"
    assert all(row["engines"] for row in KEYS)


def test_printed_bounds_are_the_bounds_checked():
    takes = {row["key"]: row["takes"] for row in KEYS}
    assert takes["outputInterval"] == "a whole number from 1 to 4611686018427387904"
    assert takes["depth"] == "a whole number from 0 to 1024"


@pytest.mark.parametrize("family", list(FAMILIES))
@pytest.mark.parametrize("key, value, kind", CASES, ids=[f"{k}-{v!r}-{t}" for k, v, t in CASES])
def test_each_key_takes_its_domain_and_refuses_just_past_it(simulator, family, key, value, kind):
    row = next(r for r in KEYS if r["key"] == key)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            simulator(family, **{key: value}).drop()
            error = None
        except RuntimeError as raised:
            error = str(raised)
    if kind == "taken":
        # Another rule of the engine may refuse it (a data type not built, a latency on bars), never the domain.
        assert error is None or "is out of range" not in error, (key, value, error)
    else:
        assert error is not None, (key, value)
        shown = "null (NaN, None or an infinity)" if not math.isfinite(value) else None
        assert error.startswith(f"The value of config {key} is out of range: "), error
        assert error.endswith(f" given, {row['takes']} taken."), error
        if shown:
            assert shown in error
        else:
            given = float(error.split(": ", 1)[1].split(" given")[0])
            assert given == value, (error, value)


def acts_in(row, data_type):
    engines = row["engines"]
    if engines == "all":
        return True
    return engines != "none" and str(data_type) in re.split(r", | and ", engines)


def default_of(row):
    return float(row["default"])


NOT_ACTING = [(row["key"], family) for row in KEYS for family, spec in FAMILIES.items()
              if row["key"] != "dataType" and not acts_in(row, spec[1])]


@pytest.mark.parametrize("key, family", NOT_ACTING, ids=[f"{k}-{f}" for k, f in NOT_ACTING])
def test_a_key_given_to_an_engine_it_does_not_act_in_is_taken_and_said(simulator, key, family):
    row = next(r for r in KEYS if r["key"] == key)
    data_type = FAMILIES[family][1]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            simulator(family, **{key: default_of(row)}).drop()
        except RuntimeError as raised:
            # Refused outright where the engine says it cannot take the key at all.
            assert "only support" in str(raised), raised
            return
    said = [str(w.message) for w in caught if f"'{key}'" in str(w.message)]
    assert len(said) == 1 and said[0].startswith(f"config key '{key}' is not read by the "), said
    assert said[0].endswith(f" engine (data type {data_type}) and is ignored.")


@pytest.mark.parametrize("family", list(FAMILIES))
def test_keys_an_engine_acts_on_are_not_said(simulator, family):
    data_type = FAMILIES[family][1]
    config = {row["key"]: default_of(row) for row in KEYS if row["key"] != "dataType" and acts_in(row, data_type)}
    config.pop("immediateOrderConfirmation", None)  # refused by the engines without it, its own rule
    config.pop("outputOrderBook", None)             # needs a book table this fixture does not give
    config.pop("depth", None)                       # the book keys act only with it (said otherwise: below)
    config.pop("outputInterval", None)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        simulator(family, **config).drop()


ENGINE_NAMES = {0: "stock tick-by-tick engine (data type 0)", 1: "stock snapshot engine (data type 1)"}
# Keys that act only under another key's value: said as ignored where that value leaves them unread,
# and silent where they act. (family, the other keys, the key, what leaves it unread or None)
ACTING_UNDER = [
    ("stock_snapshot", {}, "matchingRatio", None),
    ("stock_snapshot", {"matchingMode": 1}, "matchingRatio", None),
    ("stock_snapshot", {"matchingMode": 3}, "matchingRatio", "with matchingMode 3"),
    ("futures_snapshot", {}, "matchingRatio", None),
    ("tick", {}, "depth", "without outputOrderBook"),
    ("tick", {"outputOrderBook": 0}, "outputInterval", "without outputOrderBook"),
]


@pytest.mark.parametrize("family, others, key, unread", ACTING_UNDER,
                         ids=[f"{f}-{k}-{u or 'acts'}" for f, _, k, u in ACTING_UNDER])
def test_a_key_left_unread_by_another_keys_value_is_said(simulator, family, others, key, unread):
    row = next(r for r in KEYS if r["key"] == key)
    data_type = FAMILIES[family][1]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        simulator(family, **others, **{key: default_of(row)}).drop()
    said = [str(w.message) for w in caught if f"'{key}'" in str(w.message)]
    if unread is None:
        assert said == []
    else:
        engine = ENGINE_NAMES[data_type]
        assert said == [f"config key '{key}' is not read by the {engine} {unread} and is ignored."], said


def test_the_book_keys_are_not_said_with_book_snapshots(runtime):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        engine = cv.createMatchingEngineSimulator(
            "keys_book", "XSHE", {"dataType": 0, "outputOrderBook": 1, "depth": 5, "outputInterval": 500},
            empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
            {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES), None, empty(SNAPSHOT_OUTPUT_TYPES))
    engine.drop()


def test_a_backtest_says_nothing_of_the_keys_it_sends_its_simulator(runtime):
    """The backtest engines send every simulator engine detectionInList and the book keys: their
    own choice, so their creation warns of none of them."""
    import test_config_domains as domains
    config, reference = domains.engine_setups()["crypto"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
        cv.plugin_backtest_createBacktester("keys_crypto", config, callbacks, False, reference)
        cv.plugin_backtest_dropBacktestEngine("keys_crypto")
        config, reference = domains.engine_setups()["stock"]
        cv.plugin_backtest_createBacktester("keys_stock", config, callbacks, False, reference)
        cv.plugin_backtest_dropBacktestEngine("keys_stock")


# What a key given None sits beside decides the type of the dictionary's values (ints, floats, any):
# the refusal is the key's own whatever its siblings.
SIBLINGS = {"int dataType": {}, "float dataType": {"dataType": 1.0}, "int sibling": {"latency": 0},
            "float sibling": {"latency": 0.0}, "text sibling": {"note": "x"}}
NONE_CASES = [(row["key"], sibling) for row in KEYS if row["key"] != "dataType" for sibling in SIBLINGS]


@pytest.mark.parametrize("key, sibling", NONE_CASES, ids=[f"{k}-{s}" for k, s in NONE_CASES])
def test_none_is_refused_with_the_keys_domain_whatever_its_siblings(simulator, key, sibling):
    row = next(r for r in KEYS if r["key"] == key)
    config = {**SIBLINGS[sibling], key: None}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(RuntimeError) as refused:
            simulator("stock_snapshot", **config)
    assert str(refused.value) == (f"The value of config {key} is out of range: null (NaN, None or an infinity) "
                                  f"given, {row['takes']} taken.")


# A key the simulator does not know takes None as it takes NaN, whatever its siblings' number type:
# the engine is made and the key said to be ignored.
@pytest.mark.parametrize("sibling", ["int dataType", "float dataType", "int sibling", "float sibling"])
@pytest.mark.parametrize("value", [None, math.nan], ids=["None", "NaN"])
def test_an_unknown_key_given_none_is_said_as_nan_is(simulator, sibling, value):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        simulator("stock_snapshot", **{**SIBLINGS[sibling], "zzzUnknown": value}).drop()
    said = [str(w.message) for w in caught if "'zzzUnknown'" in str(w.message)]
    assert len(said) == 1, [str(w.message) for w in caught]


# Every NumPy number is a number here, as a Python one is: the dictionary holds doubles.
@pytest.mark.parametrize("value", [np.uint8(5), np.uint64(5), np.float16(5), np.longdouble(5), np.int8(5)],
                         ids=lambda v: type(v).__name__)
def test_a_numpy_number_of_any_width_is_taken_as_its_double(simulator, value):
    simulator("stock_snapshot", latency=value).drop()
    with pytest.raises(RuntimeError, match="The value of config latency is out of range: -5 given"):
        simulator("stock_snapshot", latency=-value if value.dtype.kind != "u" else np.float16(-5))


# A 0-dimensional array is its one value here as on every door, whatever its siblings' number type
# (the masked constant a None).
@pytest.mark.parametrize("sibling", ["int dataType", "float dataType", "int sibling"])
@pytest.mark.parametrize("key, wrapped, plain", [
    ("latency", np.array(5), 5), ("latency", np.ma.array(5), 5), ("depth", np.array(10, dtype=np.int8), 10),
    ("latency", np.array(True), True), ("outputOrderBook", np.ma.array(False), False),
    ("latency", np.ma.masked, None), ("latency", np.array(-5), -5),
], ids=lambda v: repr(v).replace("\n", ""))
def test_a_zero_dimensional_array_is_judged_as_its_value(simulator, sibling, key, wrapped, plain):
    def outcome(value):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                simulator("stock_snapshot", **{**SIBLINGS[sibling], key: value}).drop()
                return "made"
            except RuntimeError as refused:
                return str(refused)
    assert outcome(wrapped) == outcome(plain)
