"""The reference, account and funding tables the backtest engines read, as their declaration states
them: each column's domain generated at its ends and just past them, the faults of a value the
engine took and valued as another (a bond's coupon frequency 0), a funding row that could never
settle (a symbol no perpetual of the reference), the engines reading only declared columns, and the
guides' column lists written from the declaration."""
import importlib.util
import math
import warnings
import os
import re
import time
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_bond as bond
import test_backtest_credit as credit
import test_backtest_crypto as crypto
import test_backtest_futures_options as contracts
import test_backtest_multi_asset as multi
import test_config_domains as domains

DECLARED = cv._reference_column_tables()
MAX_REFERENCE = 1e15
PREFIX = "[PLUGIN::BACKTEST] "


def create(name, config, reference):
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    return cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)


def setup(engine):
    """(configuration, reference) of the engine; "multi" with futures and options reads the combined table."""
    if engine == "multi":
        config, _ = domains.engine_setups()["multi"]
        config = {**config, "cash": {"stock": 1e6, "futures": 1e6, "option": 1e6}}
        return config, multi.reference(((multi.FUTURE, 1), ("10000001", 2)))
    return domains.engine_setups()[engine]


@pytest.fixture
def made(runtime):
    """created(engine, reference=None, **config changes) -> None, or the refusal's text."""
    names = []

    def created(engine, reference=None, **changes):
        config, given = setup(engine)
        name = f"reference_{engine}"
        names.append(name)
        try:
            create(name, {**config, **changes}, given if reference is None else reference)
        except RuntimeError as error:
            assert name not in cv.plugin_backtest_getBacktestEngineList().to_dict()
            return str(error)
        cv.plugin_backtest_dropBacktestEngine(name)
        return None

    yield created
    for name in set(names) & set(cv.plugin_backtest_getBacktestEngineList().to_dict()):
        cv.plugin_backtest_dropBacktestEngine(name)


# declared table: the engine of test_config_domains.engine_setups() that reads it
ENGINE_OF = {"bond reference": "bond", "futures reference": "futures", "option reference": "option",
             "credit reference": "credit", "crypto reference": "crypto", "multi-asset reference": "multi"}
# the row changed, where not the first: one the change can reach (the crypto perpetual, whose spot
# rules do not apply, but for the columns a spot row takes more of)
ROW_OF = {("crypto reference", "contractSize"): 1, ("crypto reference", "tradeUnit"): 1,
          ("crypto reference", "takerRate"): 1, ("crypto reference", "makerRate"): 1,
          ("crypto reference", "deliveryCommissionMode"): 1,
          # a future's optType is any value: the option row's is held to its codes
          ("multi-asset reference", "optType"): 1}


def frame_of(engine):
    reference = setup(engine)[1]
    return reference.copy() if isinstance(reference, pd.DataFrame) else reference.to_pandas()


def table_with(table, row, column, value):
    frame = frame_of(ENGINE_OF[table])
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    frame[column] = frame[column].astype(object)
    frame.at[row, column] = value
    return cv.convert_table(frame, types)


def domain_values(column):
    """(taken, refused) values of a column's domain: its ends, and just past them."""
    domain = column["takes"]
    if column["listed"]:
        low, high = min(column["listed"]), max(column["listed"])
        return [low, high], [low - 1, high + 1]
    if domain.startswith("from 1e-08 (the engine keeps 8 decimal places)"):
        return [1e-8, MAX_REFERENCE], [0.0, 6e-9, MAX_REFERENCE + 1]
    if domain.startswith("above 0 and at most"):
        return [1e-8, MAX_REFERENCE], [0.0, -1.0, MAX_REFERENCE + 1]
    if domain.startswith("0 or above and at most"):
        return [0.0, MAX_REFERENCE], [-1e-8, MAX_REFERENCE + 1]
    if domain == "from 0 to 1":
        return [0.0, 1.0], [-1e-8, 1.0 + 1e-8]
    if domain.startswith("from -"):
        return [-MAX_REFERENCE, MAX_REFERENCE], [-MAX_REFERENCE - 1, MAX_REFERENCE + 1]
    if domain == "a non-blank text":
        return [], ["", " ", "\t"]  # a row without its symbol never matches a quotation
    return [], []


CASES = [(table, column["column"], value, kind)
         for table in ENGINE_OF for column in DECLARED[table]["columns"] if column["required"]
         for kind, values in zip(("taken", "refused"), domain_values(column)) for value in values]


@pytest.mark.parametrize("table, column, value, kind", CASES, ids=[f"{t}-{c}-{v}-{k}" for t, c, v, k in CASES])
def test_each_reference_column_takes_its_domain_and_refuses_just_past_it(made, table, column, value, kind):
    row = ROW_OF.get((table, column), 0)
    error = made(ENGINE_OF[table], table_with(table, row, column, value))
    if kind == "taken":
        # Another rule may refuse the row (a spot contract's size), never this column's domain.
        assert error is None or column not in error, error
    else:
        assert error is not None and column in error, (column, value, error)


def refused_range(column):
    """The range a null (NaN or an infinity) in the column is refused with, as its declaration words it,
    and the row of the engine's table that holds the value; None for a column of no number range."""
    takes = column["takes"].split("; only 1 on a spot row")[0]  # the spot rule is checked apart
    if " on a spot row (contractType 0); " in takes:
        return takes.split(" on a spot row")[0], 0  # row 0: the spot
    if takes.startswith(("above 0 and at most", "0 or above and at most", "from 0 to 1", "from -")):
        return takes, 0
    if takes.startswith("on an option row, while there is an option account: "):
        return takes.split(": ", 1)[1].split(" (another is refused)")[0], 1  # row 1: the option
    return None


NULL_CASES = [(table, column["column"], value, *refused_range(column))
              for table in ENGINE_OF for column in DECLARED[table]["columns"]
              if column["required"] and column["type"] == "DOUBLE" and refused_range(column)
              for value in (math.nan, math.inf, -math.inf)]


@pytest.mark.parametrize("table, column, value, takes, row", NULL_CASES,
                         ids=[f"{t}-{c}-{v}" for t, c, v, _, _ in NULL_CASES])
def test_a_null_in_a_number_column_is_refused_with_the_declared_range(made, table, column, value, takes, row):
    """NaN and the infinities are held as null: the refusal names the range the declaration gives."""
    row = ROW_OF.get((table, column), row)
    symbol = frame_of(ENGINE_OF[table])["symbol"][row]
    assert made(ENGINE_OF[table], table_with(table, row, column, value)) == (
        PREFIX + f"Invalid security info: {column} of {symbol} is null, should be {takes}.")


def crypto_reference_with(column, value, declared_type=None):
    """The crypto reference with `value` in row 1 (the perpetual) of `column`, given as `declared_type`."""
    frame = frame_of("crypto")
    frame[column] = frame[column].astype(object)
    frame.at[1, column] = value
    types = {c["column"]: c["type"] for c in DECLARED["crypto reference"]["columns"]}
    return cv.convert_table(frame, {**types, **({column: declared_type} if declared_type else {})})


CRYPTO_CASES = [
    # a number the engine would truncate to an INT or round to its 8 places, named as given
    ("contractType", 2.5, "DOUBLE", "column [contractType] holds 2.5 at row 1 (BTCUSDT-PERP), should be 0, 1, 2 or 3."),
    ("contractType", 2 ** 33 + 2, "LONG",
     "column [contractType] holds 8589934594 at row 1 (BTCUSDT-PERP), should be 0, 1, 2 or 3."),
    ("deliveryCommissionMode", 1.5, "DOUBLE",
     "column [deliveryCommissionMode] holds 1.5 at row 1 (BTCUSDT-PERP), should be 1 or 2."),
    ("contractSize", 4e-9, None, "column [contractSize] holds 4e-09 at row 1 (BTCUSDT-PERP), should be from 1e-08 "
     "(the engine keeps 8 decimal places) to 1e+15."),
    ("contractSize", 6e-9, None, "column [contractSize] holds 6e-09 at row 1 (BTCUSDT-PERP), should be from 1e-08 "
     "(the engine keeps 8 decimal places) to 1e+15."),
]


@pytest.mark.parametrize("column, value, given, text", CRYPTO_CASES, ids=[f"{c[0]}={c[1]}" for c in CRYPTO_CASES])
def test_a_crypto_reference_value_the_engine_would_change_is_refused_as_given(made, column, value, given, text):
    assert made("crypto", crypto_reference_with(column, value, given)) == PREFIX + "Invalid crypto reference: " + text


def test_a_crypto_rate_given_as_text_is_refused_naming_its_declared_type(made):
    assert made("crypto", crypto_reference_with("takerRate", "x", "STRING")) == (
        PREFIX + "Invalid table for SecurityInfo: column [takerRate] has invalid type, should be DOUBLE.")


# The symbol is declared STRING (SYMBOL serves too): another type is refused naming STRING, not the
# SYMBOL the engine holds it as.
@pytest.mark.parametrize("given, text", [("SYMBOL", None), ("BLOB", "Invalid table for SecurityInfo: column [symbol] "
                                                                    "has invalid type, should be STRING.")])
def test_a_crypto_symbol_column_of_another_type_is_refused_naming_its_declared_type(made, given, text):
    assert made("crypto", crypto_reference_with("symbol", "BTCUSDT-PERP", given)) == (
        None if text is None else PREFIX + text)


@pytest.mark.parametrize("row, taken", [(0, True), (1, False)])
def test_a_crypto_margin_ratio_of_0_is_taken_on_spot_alone_as_declared(made, row, taken):
    declared = next(c for c in DECLARED["crypto reference"]["columns"] if c["column"] == "marginRatio")
    assert declared["takes"] == ("0 or above and at most 1e+15 on a spot row (contractType 0); above 0 and at most "
                                 "1e+15 on another")
    error = made("crypto", table_with("crypto reference", row, "marginRatio", 0.0))
    assert (error is None) == taken, error


def test_a_crypto_commission_mode_refusal_names_its_row_and_value_in_its_note(runtime):
    config, _ = setup("crypto")
    with pytest.raises(RuntimeError) as info:
        create("noted_crypto", config, crypto_reference_with("deliveryCommissionMode", 3))
    assert str(info.value) == PREFIX + "Invalid security info: deliveryCommissionMode must be 1 or 2."
    assert info.value.__notes__ == [
        "Invalid crypto reference: column [deliveryCommissionMode] holds 3 at row 1 (BTCUSDT-PERP), should be 1 or 2."]
    assert "noted_crypto" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


# A spot row holds one unit per contract and per lot: the declared domains say so, and the refusal
# keeps its text, naming the row and value in its note.
@pytest.mark.parametrize("column, takes", [
    ("contractSize", "from 1e-08 (the engine keeps 8 decimal places) to 1e+15; only 1 on a spot row (contractType 0: "
                     "another is refused)"),
    ("tradeUnit", "above 0 and at most 1e+15; only 1 on a spot row (contractType 0: another is refused)")])
def test_a_crypto_spot_row_holds_1_as_declared_and_its_refusal_names_the_cell(runtime, column, takes):
    declared = next(c for c in DECLARED["crypto reference"]["columns"] if c["column"] == column)
    assert declared["takes"] == takes
    config, _ = setup("crypto")
    with pytest.raises(RuntimeError) as info:
        create("spot_one", config, table_with("crypto reference", 0, column, 2.0))
    assert str(info.value) == PREFIX + "For spot account type, both contractSize and tradeUnit must be set to 1."
    assert info.value.__notes__ == [
        f"Invalid crypto reference: column [{column}] holds 2 at row 0 (BTCUSDT), should be {takes}."]
    assert "spot_one" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


FUNDING_CASES = [("markPrice", -1.0, "The quote column markPrice holds -1 at row 0 (BTCUSDT-PERP): a price is empty or "
                  "a number from 0 and below 1.7e+30."),
                 ("lastFundingRate", 1e35, "Invalid table for fundingRate: column [lastFundingRate] holds 1e+35 at row 0 "
                  "(BTCUSDT-PERP): a rate is empty or a number of magnitude below 1.7e+30.")]


@pytest.mark.parametrize("column, value, text", FUNDING_CASES, ids=[c[0] for c in FUNDING_CASES])
def test_a_funding_column_declares_the_domain_it_is_held_to(made, column, value, text):
    declared = {c["column"]: c["takes"] for c in DECLARED["crypto funding"]["columns"]}
    assert declared["markPrice"] == "empty (NaN or an infinity too), or from 0 and below 1.7e+30"
    assert declared["lastFundingRate"] == "of magnitude below 1.7e+30, never empty (nor NaN or an infinity)"
    values = {"lastFundingRate": [0.0001], "markPrice": [100.0], column: [value]}
    table = crypto.funding_table(values["lastFundingRate"], [crypto.at(480)], values["markPrice"])
    assert made("crypto", fundingRate=table) == PREFIX + text


def typed_funding_table(column, value, given):
    """One funding row, `column` holding `value` as type `given`, the other number columns DOUBLE."""
    frame = {"symbol": ["BTCUSDT-PERP"], "settlementTime": np.array([crypto.at(480)]),
             "lastFundingRate": [0.0001], "markPrice": [100.0], column: pd.Series([value], dtype=object)}
    types = {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE", "markPrice": "DOUBLE"}
    return cv.convert_table(frame, {**types, column: given})


NEGATIVE_MARK = ("The quote column markPrice holds -1 at row 0 (BTCUSDT-PERP): a price is empty or a number from 0 "
                 "and below 1.7e+30.")
# A funding column of another type: any number is read at its value; a BOOL, a CHAR or a text is no
# number (a BOOL would be read as 1, a rate of 100 %); an integer mark below 0 is no price, as a DOUBLE one.
TYPED_FUNDING_CASES = [
    ("lastFundingRate", True, "BOOL",
     "Invalid table for fundingRate: column [lastFundingRate] has invalid type, should be DOUBLE."),
    ("markPrice", True, "BOOL", "Invalid table for fundingRate: column [markPrice] has invalid type, should be DOUBLE."),
    ("lastFundingRate", "0.0001", "STRING",
     "Invalid table for fundingRate: column [lastFundingRate] has invalid type, should be DOUBLE."),
    ("markPrice", "100", "SYMBOL", "Invalid table for fundingRate: column [markPrice] has invalid type, should be DOUBLE."),
    ("markPrice", -1, "INT", NEGATIVE_MARK),
    ("markPrice", -1, "LONG", NEGATIVE_MARK),
    ("markPrice", -1, "SHORT", NEGATIVE_MARK),
    ("markPrice", -1, "CHAR", "Invalid table for fundingRate: column [markPrice] has invalid type, should be DOUBLE."),
    ("lastFundingRate", 1, "CHAR",
     "Invalid table for fundingRate: column [lastFundingRate] has invalid type, should be DOUBLE."),
    ("symbol", "BTCUSDT-PERP", "BLOB",
     "Invalid table for fundingRate: column [symbol] has invalid type, should be STRING."),
    ("symbol", "BTCUSDT-PERP", "SYMBOL", None),
    ("markPrice", None, "INT", None),
    ("markPrice", 101, "INT", None),
    ("lastFundingRate", Decimal("1E+31"), "DECIMAL128(0)",
     "Invalid table for fundingRate: column [lastFundingRate] holds 1e+31 at row 0 (BTCUSDT-PERP): a rate is empty "
     "or a number of magnitude below 1.7e+30."),
]


@pytest.mark.parametrize("column, value, given, text", TYPED_FUNDING_CASES,
                         ids=[f"{c[0]}-{c[2]}-{c[1]}" for c in TYPED_FUNDING_CASES])
def test_a_funding_column_of_another_type_is_read_as_a_number_or_refused(made, column, value, given, text):
    error = made("crypto", fundingRate=typed_funding_table(column, value, given))
    assert error == (None if text is None else PREFIX + text)


# A number no decimal of eight places holds is refused by its value, with the column's range, as 1e+30 is.
PAST_REACH_CASES = [
    ("takerRate", 1e30, None, "takerRate of BTCUSDT-PERP is 1e+30, should be from -1e+15 to 1e+15."),
    ("takerRate", 1e31, None, "takerRate of BTCUSDT-PERP is 1e+31, should be from -1e+15 to 1e+15."),
    ("makerRate", -1e31, None, "makerRate of BTCUSDT-PERP is -1e+31, should be from -1e+15 to 1e+15."),
    ("takerRate", Decimal("1E+31"), "DECIMAL128(0)",
     "takerRate of BTCUSDT-PERP is 1e+31, should be from -1e+15 to 1e+15."),
    ("marginRatio", 1e31, None, "marginRatio of BTCUSDT-PERP is 1e+31, should be above 0 and at most 1e+15."),
    ("contractSize", 1e31, None, "contractSize of BTCUSDT-PERP is 1e+31, should be above 0 and at most 1e+15."),
    ("tradeUnit", Decimal("1E+31"), "DECIMAL128(0)",
     "tradeUnit of BTCUSDT-PERP is 1e+31, should be above 0 and at most 1e+15."),
]


@pytest.mark.parametrize("column, value, given, text", PAST_REACH_CASES,
                         ids=[f"{c[0]}-{c[2]}-{c[1]}" for c in PAST_REACH_CASES])
def test_a_crypto_reference_value_past_the_decimal_reach_is_refused_by_value(made, column, value, given, text):
    assert made("crypto", crypto_reference_with(column, value, given)) == PREFIX + "Invalid security info: " + text


def test_a_crypto_spot_margin_past_the_decimal_reach_names_the_spot_range(made):
    assert made("crypto", table_with("crypto reference", 0, "marginRatio", 1e31)) == (
        PREFIX + "Invalid security info: marginRatio of BTCUSDT is 1e+31, should be 0 or above and at most 1e+15.")


JUST_PAST = np.nextafter(1.0, 2.0)
# a value just past a bound is shown with the digits that tell it from the bound
SHOWN_CASES = [
    ("futures", "reference", ("futures reference", "multiplier", np.nextafter(MAX_REFERENCE, 2e15)),
     "Invalid security info: multiplier of IF2401 is 1000000000000000.1, should be above 0 and at most 1e+15."),
    ("credit", "reference", ("credit reference", "conversionRatio", JUST_PAST),
     "Invalid credit reference: column [conversionRatio] holds 1.0000000000000002 at row 0 (600000.XSHG), "
     "should be from 0 to 1."),
    ("stock", "commission", JUST_PAST, "Invalid config: commission must be a finite number from 0 to 1, "
     "not 1.0000000000000002."),
    ("stock", "matchingRatio", JUST_PAST, "Invalid config: matchingRatio must not larger than 1 or less than 0, "
     "not 1.0000000000000002."),
    ("crypto", "fundingRate", lambda: crypto.funding_table([1.7000001e30], [crypto.at(480)]),
     "Invalid table for fundingRate: column [lastFundingRate] holds 1.7000001e+30 at row 0 (BTCUSDT-PERP): a rate "
     "is empty or a number of magnitude below 1.7e+30."),
]


@pytest.mark.parametrize("engine, key, value, text", SHOWN_CASES, ids=[c[1] for c in SHOWN_CASES])
def test_a_value_just_past_its_bound_is_not_shown_as_the_bound(made, engine, key, value, text):
    if key == "reference":
        table, column, cell = value
        error = made(engine, table_with(table, 0, column, cell))
    else:
        error = made(engine, **{key: value() if callable(value) else value})
    assert error == PREFIX + text


def test_the_declared_domains_are_the_ones_the_pages_name():
    for engine, table in POSITION_TABLES.items():
        assert {c["column"]: c["type"] for c in DECLARED[table]["columns"]} == POSITION_TYPES[engine]
    frequency = next(c for c in DECLARED["bond reference"]["columns"] if c["column"] == "frequency")
    assert frequency["listed"] == [1, 2, 3, 4, 6, 12]
    assert frequency["takes"] == "1, 2, 3, 4, 6 or 12"
    assert set(DECLARED) == set(ENGINE_OF) | {"crypto funding", "stockDividend", "prevClosePrice"} | set(
        POSITION_TABLES.values())


@pytest.mark.parametrize("frequency", [0, -1, 5, 24, None])
def test_a_bond_coupon_frequency_the_valuation_cannot_use_is_refused_naming_it(made, frequency):
    reference = table_with("bond reference", 1, "frequency", frequency)
    shown = "null" if frequency is None else str(frequency)
    assert made("bond", reference) == (PREFIX + f"Invalid bond reference: column [frequency] holds {shown} at row 1 "
                                       "(B2), should be 1, 2, 3, 4, 6 or 12.")


@pytest.mark.parametrize("engine, table", [("futures", "futures reference"), ("option", "option reference")])
@pytest.mark.parametrize("mode", [0, 3])
def test_a_commission_mode_but_1_or_2_is_refused_not_charged_as_a_rate(made, engine, table, mode):
    assert made(engine, table_with(table, 0, "deliveryCommissionMode", mode)) == (
        PREFIX + f"Invalid {table}: column [deliveryCommissionMode] holds {mode} at row 0 "
        f"({frame_of(engine)['symbol'][0]}), should be 1 or 2.")


@pytest.mark.parametrize("engine, table", [("futures", "futures reference"), ("option", "option reference"),
                                           ("multi", "multi-asset reference")])
@pytest.mark.parametrize("commission", [None, math.nan])
def test_an_empty_commission_is_refused_when_the_table_is_taken_not_at_the_first_fill(made, engine, table, commission):
    symbol = frame_of(engine)["symbol"][0]
    # the combined table names the row, as its other refusals do
    expected = (f"Invalid multi-asset reference: column [commission] holds null at row 0 ({symbol}), should be "
                if engine == "multi" else f"Invalid security info: commission of {symbol} is null, should be ")
    assert made(engine, table_with(table, 0, "commission", commission)) == (
        PREFIX + expected + "from -1e+15 to 1e+15.")


def contract_margin_and_fee(group, reference, symbol):
    """The margin and the fee of one contract set as held: 1 lot bought at 100, marked at 100 (with
    cash enough for the premium of twice the multiplier)."""
    name = f"duplicate_{group}"
    engine = cv.plugin_backtest_createBacktester(name, contracts.config(group, cash=1e8), contracts.callbacks(), False,
                                                 reference)
    try:
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), 100.0, 100.0)
        query = (cv.plugin_backtest_getFuturesTotalPortfolios if group == "futures"
                 else cv.plugin_backtest_getOptionTotalPortfolios)
        row = query(engine).to_dict()
        return row["totalMarketValue" if group == "option" else "margin"], row["totalFee"]
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


@pytest.mark.parametrize("group, table", [("futures", "futures reference"), ("option", "option reference")])
def test_the_row_of_a_symbol_that_wins_is_the_one_its_declaration_names(runtime, group, table):
    """Two rows of one contract, the second of twice the multiplier: the declared meaning (and so the
    guide) says which one the contract is valued with."""
    frame = frame_of(group)
    frame = pd.concat([frame, frame], ignore_index=True)
    frame.loc[1, "multiplier"] = frame.loc[0, "multiplier"] * 2
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    single = contract_margin_and_fee(group, cv.convert_table(frame.iloc[[0]], types), frame["symbol"][0])
    doubled = contract_margin_and_fee(group, cv.convert_table(frame.iloc[[1]], types), frame["symbol"][0])
    both = contract_margin_and_fee(group, cv.convert_table(frame, types), frame["symbol"][0])
    meaning = next(c["meaning"] for c in DECLARED[table]["columns"] if c["column"] == "symbol")
    assert "the last row of a symbol wins" in meaning and both == doubled != single


FUTURES_AND_STOCKS = {"stock": 1e6, "futures": 1e6}


def multi_settings(cash):
    config, _ = domains.engine_setups()["multi"]
    return {**config, "cash": cash}


@pytest.mark.parametrize("cash", [{"futures": 1e6}, FUTURES_AND_STOCKS])
def test_a_combined_table_given_to_a_futures_account_alone_is_read_by_its_asset_types(made, cash):
    """Beside no option account the combined table's futures rows are the contracts: a stock row and an
    option row are none, and an assetType outside its codes is refused as in the combined reading."""
    assert made("multi", multi.reference(((multi.FUTURE, 1), ("X", 9))), cash=cash) == (
        PREFIX + "Invalid contract type, should be 0, 1, 2, 3, 4. At row 1 (X) of the multi-asset reference, "
        "assetType holds 9.")
    name = "combined_futures_alone"
    engine = cv.plugin_backtest_createBacktester(
        name, multi_settings(cash), {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, False,
        multi.reference(((multi.FUTURE, 1), (multi.STOCKS[0], 0), (multi.OPTION, 2))))
    try:
        for symbol in (multi.STOCKS[0], multi.OPTION):
            with pytest.raises(RuntimeError, match=f"Can't get security reference data of symbol {symbol}\\."):
                cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), 10.0, 10.0, "futures")
        cv.plugin_backtest_setPosition(engine, multi.FUTURE, np.int64(1), 10.0, 10.0, "futures")
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


# (column, value past its range) of the contract terms the multi-asset reference holds on every
# futures and option row
CONTRACT_TERMS = [("marginRatio", 0.0, "above 0 and at most 1e+15"), ("tradeUnit", -1.0, "above 0 and at most 1e+15"),
                  ("commission", 2e15, "from -1e+15 to 1e+15"), ("multiplier", 0.0, "above 0 and at most 1e+15")]


def combined_with(rows, changed_row, column, value):
    frame = multi.reference(rows).to_pandas()
    frame.at[changed_row, column] = value
    types = {c["column"]: c["type"] for c in DECLARED["multi-asset reference"]["columns"] if c["column"] in frame.columns}
    return cv.convert_table(frame, types)


@pytest.mark.parametrize("column, value, takes", CONTRACT_TERMS, ids=[c[0] for c in CONTRACT_TERMS])
@pytest.mark.parametrize("cash, row, symbol", [({"futures": 1e6}, 1, multi.OPTION), ({"option": 1e6}, 0, multi.FUTURE),
                                               (FUTURES_AND_STOCKS, 1, multi.OPTION)],
                         ids=["option row beside a futures account", "futures row beside an option account",
                              "option row beside stock and futures accounts"])
def test_a_contract_term_is_held_on_every_contract_row_whatever_the_accounts(made, column, value, takes, cash, row,
                                                                             symbol):
    """A futures or option row no account of the run trades is held to the same terms as one that
    is traded; a stock row is no contract, and takes any value."""
    contracts = ((multi.FUTURE, 1), (multi.OPTION, 2), (multi.STOCKS[0], 0))
    refusal = made("multi", combined_with(contracts, row, column, value), cash=cash)
    assert refusal == (f"{PREFIX}Invalid multi-asset reference: column [{column}] holds {value:g} at row {row} "
                       f"({symbol}), should be {takes}.")
    assert made("multi", combined_with(contracts, 2, column, value), cash=cash) is None


def test_a_combined_table_replacing_the_futures_reference_is_read_by_column_name_and_asset_type(runtime):
    """The replacement's columns in another order than the declaration's (commission before
    priceTick), with a stock row: the fee is the commission's, and the stock row is no contract."""
    name = "combined_replaced"
    engine = cv.plugin_backtest_createBacktester(
        name, multi_settings(FUTURES_AND_STOCKS), {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, multi.reference())
    try:
        frame = multi.reference((("IH2401", 1), (multi.STOCKS[0], 0))).to_pandas()
        order = list(frame.columns)
        tick, fee = order.index("priceTick"), order.index("commission")
        order[tick], order[fee] = order[fee], order[tick]
        types = {c["column"]: c["type"] for c in DECLARED["multi-asset reference"]["columns"] if c["column"] in order}
        cv.plugin_backtest_setSecurityReferenceData(engine, cv.convert_table(frame[order], types), "futures")
        cv.plugin_backtest_setPosition(engine, "IH2401", np.int64(1), 10.0, 10.0, "futures")
        assert cv.plugin_backtest_getTotalPortfolios(engine, "futures").to_dict()["totalFee"] == pytest.approx(2.0)
        with pytest.raises(RuntimeError, match="Can't get security reference data of symbol 600000.XSHG\\."):
            cv.plugin_backtest_setPosition(engine, multi.STOCKS[0], np.int64(1), 10.0, 10.0, "futures")
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def dividend(**changes):
    """One event of 600000.XSHG: 0.5 a share, its rights offered at 8."""
    day = np.datetime64("2024-01-03", "D")
    row = {"symbol": "600000.XSHG", "endDate": day, "annDate": day, "recordDate": day, "exDate": day + 1,
           "payDate": day + 1, "divListDate": day + 1, "bonusRatio": 0.0, "capitalConversion": 0.0,
           "afterTaxCashDiv": 0.5, "allotPrice": 8.0, "allotRatio": 0.0, **changes}
    types = {c["column"]: c["type"] for c in DECLARED["stockDividend"]["columns"]}
    return cv.convert_table(pd.DataFrame([row]).astype(object), types)


RATIOS = [c["column"] for c in DECLARED["stockDividend"]["columns"] if c["type"] == "DOUBLE"]
DIVIDEND_CASES = [(column, value, kind) for column in RATIOS
                  for kind, values in zip(("taken", "refused"), ([0.0, MAX_REFERENCE, None], [-1e-8, MAX_REFERENCE + 1]))
                  for value in values]


@pytest.mark.parametrize("column, value, kind", DIVIDEND_CASES,
                         ids=[f"{c}-{v}-{k}" for c, v, k in DIVIDEND_CASES])
def test_each_dividend_column_takes_its_domain_and_refuses_just_past_it(made, column, value, kind):
    """A negative amount would take shares or cash away; an empty one is 0. Read through the declaration."""
    cv._take_asked_reference_columns()
    error = made("stock", stockDividend=dividend(**{column: value}))
    if kind == "taken":
        assert error is None or column not in error, error
        assert {f"stockDividend.{c['column']}" for c in DECLARED["stockDividend"]["columns"]} <= set(
            cv._take_asked_reference_columns())
    else:
        shown = "-1e-08" if value < 0 else "1000000000000001"
        assert error == (PREFIX + f"Invalid stockDividend: column [{column}] holds {shown} at row 0 (600000.XSHG), "
                         "should be 0 or above and at most 1e+15."), error


@pytest.mark.parametrize("engine", ["stock", "credit", "multi"])
def test_a_dividend_without_a_record_date_is_refused_not_left_unpaid(made, engine):
    assert made(engine, stockDividend=dividend(recordDate=None)) == (
        PREFIX + "Invalid stockDividend: column [recordDate] holds null at row 0 (600000.XSHG), should be a date.")


# a date the row's amounts need, the date every row needs, and the symbol, refused naming the column
DIVIDEND_REFUSED = [
    ({"exDate": None}, "column [exDate] holds null at row 0 (600000.XSHG), should be a date."),
    ({"payDate": None}, "column [payDate] holds null at row 0 (600000.XSHG), should be a date when afterTaxCashDiv "
     "is above 0."),
    ({"divListDate": None, "bonusRatio": 0.1}, "column [divListDate] holds null at row 0 (600000.XSHG), should be a "
     "date when bonusRatio and capitalConversion add up above 0."),
    ({"symbol": ""}, 'column [symbol] holds null (an empty text) at row 0, should be a non-blank text.'),
    ({"symbol": " "}, 'column [symbol] holds " " at row 0, should be a non-blank text.'),
]


@pytest.mark.parametrize("changes, text", DIVIDEND_REFUSED, ids=[",".join(c[0]) for c in DIVIDEND_REFUSED])
def test_a_dividend_cell_the_event_needs_is_refused_naming_its_column(made, changes, text):
    assert made("stock", stockDividend=dividend(**changes)) == PREFIX + "Invalid stockDividend: " + text


@pytest.mark.parametrize("column", ["endDate", "annDate", "divListDate", "payDate"])
def test_a_dividend_date_the_row_does_not_use_may_be_empty_as_declared(made, column):
    declared = next(c for c in DECLARED["stockDividend"]["columns"] if c["column"] == column)
    assert declared["takes"] == "a date, or empty"
    # no cash and no new shares: neither the pay date nor the listing date is read
    assert made("stock", stockDividend=dividend(afterTaxCashDiv=0.0, **{column: None})) is None


def test_a_credit_refusal_naming_a_symbol_notes_the_row_of_its_date(runtime):
    frame = credit.reference().to_pandas()
    frame.loc[1, "tradingMargin"] = -1.0
    config, _ = setup("credit")
    with pytest.raises(RuntimeError) as info:
        create("noted_credit", config, cv.convert_table(frame, credit.REF_TYPES))
    assert str(info.value) == (PREFIX + "Invalid security info: tradingMargin of 600000.XSHG is -1, should be 0 or "
                               "above and at most 1e+15.")
    assert info.value.__notes__ == ["Invalid credit reference: row 1 (600000.XSHG on 2024.01.08)."]


def funding(symbols):
    frame = pd.DataFrame({"symbol": symbols, "settlementTime": np.array(
        [crypto.at(60 * 8 * (k + 1)) for k in range(len(symbols))]), "lastFundingRate": [0.0001] * len(symbols)})
    return cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})


@pytest.mark.parametrize("symbols, row, named", [
    (["BTCUSDT-PERP", "BTCUSDT_PERP"], 1, "BTCUSDT_PERP"),   # misspelt: never settled
    (["BTCUSDT"], 0, "BTCUSDT"),                             # a spot contract has no funding
    (["ETHUSDT-PERP", "BTCUSDT-PERP"], 0, "ETHUSDT-PERP"),   # no row of the reference
])
def test_a_funding_row_of_no_perpetual_of_the_reference_is_refused_naming_its_row(made, symbols, row, named):
    assert made("crypto", fundingRate=funding(symbols)) == (
        PREFIX + f"Invalid table for fundingRate: column [symbol] holds {named} at row {row}, which is no perpetual "
        "(contractType 2) of the security reference: its funding would never be settled.")


def test_the_funding_of_the_perpetual_is_taken(made):
    assert made("crypto", fundingRate=funding(["BTCUSDT-PERP", "BTCUSDT-PERP"])) is None


def test_a_settlement_given_twice_is_refused_not_charged_twice(made):
    table = funding(["BTCUSDT-PERP", "BTCUSDT-PERP", "BTCUSDT-PERP"]).to_pandas()
    table.loc[2, "settlementTime"] = table.loc[0, "settlementTime"]
    table.loc[2, "lastFundingRate"] = 0.0005
    given = cv.convert_table(table, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})
    assert made("crypto", fundingRate=given) == (
        PREFIX + f"Invalid table for fundingRate: rows 0 and 2 both settle BTCUSDT-PERP at "
        f"{pd.Timestamp(table.loc[0, 'settlementTime']).strftime('%Y.%m.%dT%H:%M:%S.000')}: a settlement is given once.")


@pytest.mark.parametrize("engine, tables", [
    ("bond", ["bond reference"]), ("futures", ["futures reference"]), ("option", ["option reference"]),
    ("credit", ["credit reference"]), ("crypto", ["crypto reference", "crypto funding"]),
    ("multi", ["multi-asset reference"])])
def test_engines_read_their_reference_columns_through_the_declaration(made, engine, tables):
    """Every column the engine reads is asked of the declaration (which refuses a column it lacks),
    and every required column of its tables is read so."""
    cv._take_asked_reference_columns()
    assert made(engine) is None
    asked = set(cv._take_asked_reference_columns())
    declared = {f"{t}.{c['column']}" for t in DECLARED for c in DECLARED[t]["columns"]}
    assert asked <= declared
    for table in tables:
        required = {f"{table}.{c['column']}" for c in DECLARED[table]["columns"] if c["required"]}
        assert required <= asked, (table, required - asked)


def test_reference_column_lists_on_the_pages_are_the_declaration():
    """The guides' lists of the reference and funding columns are written from the declaration. After
    a change of it, run `.venv/bin/python scripts/reference_column_tables.py` and commit the pages."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "reference_column_tables.py")
    spec = importlib.util.spec_from_file_location("reference_column_tables", path)
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    differing = [os.path.basename(path) for path, _ in script.differing_pages(DECLARED)]
    assert not differing, "run .venv/bin/python scripts/reference_column_tables.py: " + ", ".join(differing)
    listed = set()
    for page in script.pages():
        with open(page, encoding="utf-8") as f:
            listed |= {m.group(1) for m in script.MARKER.finditer(f.read()) if m.group(1) in DECLARED}
    assert listed == set(DECLARED)


# Every reference read with a symbol refuses an empty one, naming the table and its row, before any
# row is taken: a row without its symbol never matches a quotation.
EMPTY_SYMBOL_CASES = [("bond", "bond reference", 1), ("futures", "futures reference", 0),
                      ("option", "option reference", 0),
                      ("multi", "multi-asset reference", 1), ("crypto", "crypto reference", 1)]


# A missing symbol and an empty one are one cell of a text column, named as both.
@pytest.mark.parametrize("symbol, shown", [("", "null (an empty text)"), (None, "null (an empty text)"),
                                           (" ", '" "'), ("\t", '"\t"')], ids=["empty", "missing", "space", "tab"])
@pytest.mark.parametrize("engine, table, row", EMPTY_SYMBOL_CASES, ids=[c[0] for c in EMPTY_SYMBOL_CASES])
def test_an_empty_symbol_is_refused_naming_the_table_and_the_row(made, engine, table, row, symbol, shown):
    """A blank symbol is as empty as a missing one: no quotation ever names it."""
    assert made(engine, table_with(table, row, "symbol", symbol)) == (
        PREFIX + f'Invalid {table}: column [symbol] holds {shown} at row {row}, should be a non-blank text.')


# Read up to the NUL, a symbol beginning with one was judged blank, and the refusal quoting it ended at
# the NUL: its row and its reason were lost.
@pytest.mark.parametrize("symbol", ["\0IF2404", "\0"], ids=["leading", "alone"])
@pytest.mark.parametrize("engine, table, row", EMPTY_SYMBOL_CASES, ids=[c[0] for c in EMPTY_SYMBOL_CASES])
def test_a_symbol_beginning_with_a_nul_is_refused_as_one_holding_it(made, engine, table, row, symbol):
    shown = symbol.replace("\0", "\\x00")
    assert made(engine, table_with(table, row, "symbol", symbol)) == (
        PREFIX + f"Invalid {table}: column [symbol] at row {row}: The symbol '{shown}' holds a NUL character: a symbol "
        "ends at it, and would be read as an empty symbol.")


def combined(rows):
    """A combined table of (symbol, assetType, optType, deliveryCommissionMode) rows."""
    frame = multi.reference(tuple((symbol, asset) for symbol, asset, _, _ in rows)).to_pandas()
    frame["optType"] = np.array([r[2] for r in rows], dtype="int32")
    frame["deliveryCommissionMode"] = np.array([r[3] for r in rows], dtype="int32")
    types = {c["column"]: c["type"] for c in DECLARED["multi-asset reference"]["columns"] if c["column"] in frame.columns}
    return cv.convert_table(frame, types)


# The user's combined table is split by asset for the accounts: each refusal names the row as the
# user's table has it, not as the account's share of it does.
COMBINED_CASES = [
    # rows, cash of the accounts, the row refused, its symbol, the column, the value, what it takes
    ([("600000.XSHG", 0, 1, 1), ("10000001", 2, 1, 1), (multi.FUTURE, 1, 1, 3)], None, 2, multi.FUTURE,
     "deliveryCommissionMode", 3, "1 or 2"),
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 1, 0)], None, 1, "10000001", "deliveryCommissionMode", 0, "1 or 2"),
    ([(multi.FUTURE, 1, 9, 1), ("10000001", 2, 3, 1)], None, 1, "10000001", "optType", 3, "1 or 2"),
    # a futures account alone reads the futures rows of the combined table
    ([("600000.XSHG", 0, 1, 1), (multi.FUTURE, 1, 1, 5)], {"futures": 1e6}, 1, multi.FUTURE,
     "deliveryCommissionMode", 5, "1 or 2"),
    # and holds its option rows to their domains as well, whichever accounts there are
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 7, 1)], {"futures": 1e6}, 1, "10000001", "optType", 7, "1 or 2"),
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 7, 1)], FUTURES_AND_STOCKS, 1, "10000001", "optType", 7, "1 or 2"),
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 1, 5)], FUTURES_AND_STOCKS, 1, "10000001", "deliveryCommissionMode",
     5, "1 or 2"),
    # one symbol is one asset: a later row of another assetType would not replace the earlier one in
    # its account, and the symbol would be held in two accounts at once
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 1, 1), ("10000001", 1, 1, 1)], None, 2, "10000001", "assetType", 1,
     "2 as at row 1: a symbol is of one asset type"),
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 1, 1), (multi.FUTURE, 2, 1, 1)], None, 2, multi.FUTURE, "assetType", 2,
     "1 as at row 0: a symbol is of one asset type"),
    ([(multi.FUTURE, 1, 1, 1), ("10000001", 2, 1, 1), ("10000001", 3, 1, 1)], None, 2, "10000001", "assetType", 3,
     "2 as at row 1: a symbol is of one asset type"),
    ([(multi.FUTURE, 1, 1, 1), (multi.FUTURE, 1, 1, 1), (multi.FUTURE, 0, 1, 1)], {"futures": 1e6}, 2, multi.FUTURE,
     "assetType", 0, "1 as at row 1: a symbol is of one asset type"),
    ([("10000001", 2, 1, 1), ("10000001", 1, 1, 1)], FUTURES_AND_STOCKS, 1, "10000001", "assetType", 1,
     "2 as at row 0: a symbol is of one asset type"),
]


@pytest.mark.parametrize("rows, cash, row, symbol, column, value, takes", COMBINED_CASES,
                         ids=[f"{c[4]}-row{c[2]}" + ("-futures-alone" if c[1] else "") for c in COMBINED_CASES])
def test_a_combined_reference_refusal_names_the_row_of_the_users_table(made, rows, cash, row, symbol, column, value,
                                                                      takes):
    changes = {"cash": cash} if cash else {}
    assert made("multi", combined(rows), **changes) == (
        PREFIX + f"Invalid multi-asset reference: column [{column}] holds {value} at row {row} ({symbol}), "
        f"should be {takes}.")


REPLACED_CASES = [
    ([("600000.XSHG", 0, 1, 1), ("IH2401", 1, 1, 1), ("IC2401", 1, 1, 4)],
     "column [deliveryCommissionMode] holds 4 at row 2 (IC2401), should be 1 or 2."),
    ([("IH2401", 1, 1, 1), ("IH2401", 2, 1, 1)],
     "column [assetType] holds 2 at row 1 (IH2401), should be 1 as at row 0: a symbol is of one asset type."),
]


@pytest.mark.parametrize("rows, refusal", REPLACED_CASES, ids=["deliveryCommissionMode", "assetType"])
def test_a_replaced_futures_reference_names_the_row_of_the_users_table(runtime, rows, refusal):
    name = "combined_replaced_row"
    engine = cv.plugin_backtest_createBacktester(
        name, multi_settings(FUTURES_AND_STOCKS), {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, multi.reference())
    try:
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_setSecurityReferenceData(engine, combined(rows), "futures")
        assert str(info.value) == PREFIX + "Invalid multi-asset reference: " + refusal
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def futures_layout(rows):
    """The futures layout of combined(rows): no assetType and no option columns."""
    frame = combined(rows).to_pandas().drop(columns=["assetType", "optType", "strikePrice", "lastTradingDay",
                                                     "exerciseDate", "exerciseSettlementDate"])
    types = {c["column"]: c["type"] for c in DECLARED["futures reference"]["columns"] if c["column"] in frame.columns}
    return cv.convert_table(frame, types)


HELD_REFUSAL = "{symbol}), should be {held} as held: a symbol is of one asset type."
# A replacing table giving a symbol another asset type than the engine's reference holds it as: the
# symbol would stand in the futures and the option account at once.
HELD_CASES = [
    (combined, [("10000001", 1, 1, 1)], "Invalid multi-asset reference: column [assetType] holds 1 at row 0 ("
     + HELD_REFUSAL.format(symbol="10000001", held=2)),
    (combined, [("IH2401", 1, 1, 1), (multi.FUTURE, 2, 1, 1)],
     "Invalid multi-asset reference: column [assetType] holds 2 at row 1 (" + HELD_REFUSAL.format(symbol=multi.FUTURE,
                                                                                                 held=1)),
    (futures_layout, [("IH2401", 1, 1, 1), ("10000001", 1, 1, 1)],
     "Invalid futures reference: row 1 (10000001) is given to the futures account as assetType 1, should be 2 as "
     "held: a symbol is of one asset type."),
    # a stock the stock account holds a position in is held as a stock
    (combined, [("IH2401", 1, 1, 1), ("600000.XSHG", 1, 1, 1)], "Invalid multi-asset reference: column [assetType] "
     "holds 1 at row 1 (" + HELD_REFUSAL.format(symbol="600000.XSHG", held=0)),
    (combined, [("600000.XSHG", 2, 1, 1)], "Invalid multi-asset reference: column [assetType] holds 2 at row 0 ("
     + HELD_REFUSAL.format(symbol="600000.XSHG", held=0)),
    (futures_layout, [("IH2401", 1, 1, 1), ("600000.XSHG", 1, 1, 1)],
     "Invalid futures reference: row 1 (600000.XSHG) is given to the futures account as assetType 1, should be 0 as "
     "held: a symbol is of one asset type."),
]
HELD_IDS = ["option-as-future", "future-as-option", "futures-layout", "stock-as-future", "stock-as-option",
            "stock-futures-layout"]


@pytest.mark.parametrize("layout, rows, refusal", HELD_CASES, ids=HELD_IDS)
def test_a_replaced_reference_keeps_each_held_symbol_of_its_asset_type(runtime, layout, rows, refusal):
    name = "combined_replaced_held"
    engine = cv.plugin_backtest_createBacktester(
        name, multi_settings(multi.THREE_ACCOUNTS), {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, multi.reference(((multi.FUTURE, 1), ("10000001", 2))))
    try:
        cv.plugin_backtest_setPosition(engine, "600000.XSHG", np.int64(100), 10.0, 10.0, "stock")
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_setSecurityReferenceData(engine, layout(rows), "futures")
        assert str(info.value) == PREFIX + refusal
        # nothing of the refused table was taken
        for symbol in ("IH2401", "10000001", "600000.XSHG"):
            with pytest.raises(RuntimeError, match=f"Can't get security reference data of symbol {symbol}\\."):
                cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), 10.0, 10.0, "futures")
        # the held symbols given as they are held are taken
        cv.plugin_backtest_setSecurityReferenceData(engine, layout([("IH2401", 1, 1, 1), (multi.FUTURE, 1, 1, 1)]),
                                                    "futures")
        cv.plugin_backtest_setPosition(engine, "IH2401", np.int64(1), 10.0, 10.0, "futures")
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def combined_frame_with(row, column, value):
    """The multi engine's combined reference with a new future (IH2401) and a new option (10000002), one
    cell changed: a column of None is dropped."""
    frame = multi.reference(((multi.FUTURE, 1), ("10000001", 2), ("IH2401", 1), ("10000002", 2))).to_pandas()
    if column in ("exDate", "adjStrikePrice", "adjMultiplier"):
        frame["exDate"], frame["adjStrikePrice"], frame["adjMultiplier"] = frame["lastTradingDay"], 3000.0, 300.0
    if column == "underlyingCode":
        frame["underlyingCode"] = ""
    if row is None:
        frame = frame.drop(columns=[column])
    else:
        frame[column] = frame[column].astype(object)
        frame.at[row, column] = value
    types = {c["column"]: c["type"] for c in DECLARED["multi-asset reference"]["columns"] if c["column"] in frame.columns}
    return cv.convert_table(frame, types)


# A combined table given after creation is refused as the same table at creation: the same columns,
# every row's domains, the same text (rows 1 and 3 are options, row 1 held).
AFTER_CREATION_CASES = [
    (3, "multiplier", -1.0, None), (1, "multiplier", -1.0, None), (3, "marginRatio", 0.0, None),
    (3, "tradeUnit", 0.0, None), (3, "optType", 9, None), (3, "strikePrice", 0.0, None),
    (3, "deliveryCommissionMode", 3, None), (3, "lastTradingDay", None, None), (3, "exerciseDate", None, None),
    (3, "adjMultiplier", -1.0, None), (None, "optType", None, None), (None, "strikePrice", None, None),
    (None, "lastTradingDay", None, None),
    # the engine's futures stand beside the table's own
    (3, "underlyingCode", "IF9999", ("a future of the table.", "a future of the table or of the engine.")),
]


@pytest.mark.parametrize("row, column, value, after", AFTER_CREATION_CASES,
                         ids=[f"{c[1]}-" + ("missing" if c[0] is None else f"row{c[0]}") for c in AFTER_CREATION_CASES])
def test_a_combined_table_given_after_creation_is_refused_as_at_creation(made, row, column, value, after):
    at_creation = made("multi", combined_frame_with(row, column, value))
    assert at_creation is not None
    config, reference = setup("multi")
    name = "combined_after_creation"
    engine = create(name, config, reference)
    try:
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_setSecurityReferenceData(engine, combined_frame_with(row, column, value), "futures")
        assert str(info.value) == (at_creation if after is None else at_creation.replace(*after))
        with pytest.raises(RuntimeError, match="Can't get security reference data of symbol IH2401\\."):
            cv.plugin_backtest_setPosition(engine, "IH2401", np.int64(1), 10.0, 10.0, "futures")
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


OPTION_ROWS_UNREAD = ("option rows of the multi-asset reference given to setSecurityReferenceData are not read: an "
                      "option's terms stay those given at creation.")
# The option account keeps the terms it was built with: a table whose option rows it would not read says so.
UNREAD_OPTION_CASES = [(multi.THREE_ACCOUNTS, (("IH2401", 1), ("10000001", 2)), True),
                       (multi.THREE_ACCOUNTS, (("IH2401", 1), ("600000.XSHG", 0)), False),
                       (FUTURES_AND_STOCKS, (("IH2401", 1), ("10000001", 2)), False)]


@pytest.mark.parametrize("cash, rows, said", UNREAD_OPTION_CASES, ids=["option-rows", "no-option-rows", "no-option-account"])
def test_option_rows_given_after_creation_are_said_to_be_unread(runtime, cash, rows, said):
    name = "combined_option_rows_unread"
    engine = cv.plugin_backtest_createBacktester(
        name, multi_settings(cash), {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, False,
        multi.reference(((multi.FUTURE, 1), ("10000001", 2))))
    try:
        with warnings.catch_warnings(record=True) as warned:
            warnings.simplefilter("always")
            cv.plugin_backtest_setSecurityReferenceData(engine, multi.reference(rows), "futures")
        assert [str(w.message) for w in warned].count(OPTION_ROWS_UNREAD) == (1 if said else 0)
        # the futures rows are taken all the same
        cv.plugin_backtest_setPosition(engine, "IH2401", np.int64(1), 10.0, 10.0, "futures")
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


# The option reference's established texts name no row: the note under them does.
NOTED_CASES = [("underlyingAssetType", 4, "Invalid security info: underlyingAssetType should be 1, 2 or 3.", "1, 2 or 3"),
               ("underlyingAssetType", None, "Invalid security info: underlyingAssetType should be 1, 2 or 3.",
                "1, 2 or 3"),
               ("type", 0, "Invalid security info: option type should be 1(call) or 2(put).", "1 or 2")]


@pytest.mark.parametrize("column, value, text, takes", NOTED_CASES, ids=[f"{c[0]}={c[1]}" for c in NOTED_CASES])
def test_a_fixed_option_refusal_names_the_table_row_and_value_in_its_note(runtime, column, value, text, takes):
    frame = frame_of("option")
    frame = pd.concat([frame, frame], ignore_index=True)
    frame.loc[1, "symbol"] = "10000002"
    frame[column] = frame[column].astype(object)
    frame.at[1, column] = value
    types = {c["column"]: c["type"] for c in DECLARED["option reference"]["columns"] if c["column"] in frame.columns}
    config, _ = setup("option")
    with pytest.raises(RuntimeError) as info:
        create("noted_option", config, cv.convert_table(frame, types))
    assert str(info.value) == PREFIX + text
    shown = "null" if value is None else value
    assert info.value.__notes__ == [
        f"Invalid option reference: column [{column}] holds {shown} at row 1 (10000002), should be {takes}."]
    assert "noted_option" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


OPTION_DATE_CASES = [(table, row, column) for table, row, symbol in (("option reference", 0, "10006000"),
                                                                     ("multi-asset reference", 1, "10000001"))
                     for column in ("lastTradingDay", "exerciseDate", "exerciseSettlementDate")]


@pytest.mark.parametrize("table, row, column", OPTION_DATE_CASES, ids=[f"{c[0]}-{c[2]}" for c in OPTION_DATE_CASES])
def test_an_empty_option_date_is_refused_naming_its_row(made, table, row, column):
    symbol = frame_of(ENGINE_OF[table]).at[row, "symbol"]
    assert made(ENGINE_OF[table], table_with(table, row, column, None)) == (
        PREFIX + f"Invalid {table}: column [{column}] holds null at row {row} ({symbol}), should be a date.")


@pytest.mark.parametrize("engine, table", [("option", "option reference"), ("multi", "multi-asset reference")])
def test_an_adjusted_term_without_its_ex_date_is_said_to_be_unread(runtime, engine, table):
    frame = frame_of(engine)
    frame["adjStrikePrice"] = 1.0
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    config, _ = setup(engine)
    name = f"unread_adjusted_{engine}"
    with pytest.warns(UserWarning) as warned:
        create(name, config, cv.convert_table(frame, types))
    cv.plugin_backtest_dropBacktestEngine(name)
    engine_name = "option engine" if engine == "option" else "multiAsset engine"
    assert f"column 'adjStrikePrice' of the {table} is not read by the {engine_name} and is ignored." in [
        str(w.message) for w in warned]


def stock_positions(symbols):
    n = len(symbols)
    return cv.convert_table(pd.DataFrame({"symbol": symbols, "longPosition": np.array([100] * n, dtype="int64"),
                                          "costPrice": [10.0] * n, "closePrice": [10.0] * n}),
                            {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE", "closePrice": "DOUBLE"})


def bond_positions(symbols):
    n = len(symbols)
    return cv.convert_table(pd.DataFrame({"symbol": symbols, "longPosition": np.array([100] * n, dtype="int64"),
                                          "longPositionAvgPrice": [100.0] * n}),
                            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})


def credit_positions(symbols):
    frame = pd.concat([credit.initial_positions(symbol=s, marginSecuPosition=100, marginSecuAvgPrice=10.0).to_pandas()
                       for s in symbols], ignore_index=True)
    return cv.convert_table(frame, credit.POSITION_TYPES)


# Every engine that takes initial positions refuses a symbol given twice, naming it and both rows,
# before any row is applied: its rows would otherwise be added up on one engine and refused on another.
DUPLICATE_POSITION_CASES = [
    ("stock", stock_positions, ["600000.XSHG", "000001.XSHE", "600000.XSHG"], "600000.XSHG", 0, 2),
    ("stock", stock_positions, ["600000.XSHG", "000001.XSHE", "000001.XSHE"], "000001.XSHE", 1, 2),
    ("bond", bond_positions, ["B1", "B2", "B1"], "B1", 0, 2),
    ("credit", credit_positions, ["600000.XSHG", "600000.XSHG"], "600000.XSHG", 0, 1),
]


@pytest.mark.parametrize("engine, positions, symbols, symbol, first, second", DUPLICATE_POSITION_CASES,
                         ids=[f"{c[0]}-{c[3]}" for c in DUPLICATE_POSITION_CASES])
def test_a_symbol_given_twice_in_the_initial_positions_is_refused_on_every_engine(made, engine, positions, symbols,
                                                                                 symbol, first, second):
    assert made(engine, setLastDayPosition=positions(symbols)) == (
        PREFIX + f"Invalid initial position of symbol {symbol}: the symbol appears twice (rows {first} and {second}).")
    assert made(engine, setLastDayPosition=positions(sorted(set(symbols)))) is None


ENGINE_NAMES = {"bond": "CFETSBond", "futures": "futures", "option": "option", "credit": "securityCreditAccount",
                "crypto": "cryptocurrency", "multi": "multiAsset"}


def with_extra_column(table, name="closePriceYesterday"):
    frame = frame_of(ENGINE_OF[table])
    frame[name] = 1.0
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    return cv.convert_table(frame, {**types, name: "DOUBLE"})


@pytest.mark.parametrize("nul", [False, True], ids=["plain", "NUL"])
@pytest.mark.parametrize("table", list(ENGINE_OF))
def test_a_reference_column_the_engine_does_not_read_is_taken_and_said(runtime, made, table, nul):
    """A name holding a NUL (a declared column's name and more) is never read as the declared column:
    no table takes it, the refusal showing it whole, the NUL as \\x00."""
    engine = ENGINE_OF[table]
    name = DECLARED[table]["columns"][0]["column"] + "\0x" if nul else "closePriceYesterday"
    if nul:
        shown = re.escape(name.replace("\0", "\\x00"))
        with pytest.raises(cv.DataError, match=f"^The column name '{shown}' holds a NUL character: a name ends at it"):
            with_extra_column(table, name)
        return
    with pytest.warns(UserWarning) as caught:
        assert made(engine, with_extra_column(table, name)) is None
    shown = name.replace("\0", "\\x00")
    assert [str(w.message) for w in caught] == [
        f"column '{shown}' of the {table} is not read by the {ENGINE_NAMES[engine]} engine and is ignored."]


def test_a_funding_column_the_engine_does_not_read_is_no_mark_price(made):
    """Read by name: a fourth column of another name is said, and the last price settles."""
    frame = funding(["BTCUSDT-PERP"]).to_pandas()
    frame["note"] = "x"
    table = cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE",
                                     "note": "STRING"})
    with pytest.warns(UserWarning) as caught:
        assert made("crypto", fundingRate=table) is None
    assert [str(w.message) for w in caught] == [
        "column 'note' of the crypto funding is not read by the cryptocurrency engine and is ignored."]


POSITION_TABLES = {"stock": "stock initial positions", "bond": "bond initial positions",
                   "credit": "credit initial positions"}
POSITIONS_OF = {"stock": (stock_positions, ["600000.XSHG", "000001.XSHE"]), "bond": (bond_positions, ["B1", "B2"]),
                "credit": (credit_positions, ["600000.XSHG", "000001.XSHE"])}
POSITION_TYPES = {"stock": {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE", "closePrice": "DOUBLE"},
                  "bond": {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"},
                  "credit": credit.POSITION_TYPES}


def positions_with(engine, changes, renamed=None):
    """The engine's two-row initial positions with row 1 changed ({column: value}) and columns renamed
    ({given name: declared name}); a column changed that the table lacks is added."""
    make, symbols = POSITIONS_OF[engine]
    frame = make(symbols).to_pandas()
    types = dict(POSITION_TYPES[engine])
    for column, value in changes.items():
        if column not in frame.columns:
            frame[column] = 1.0
            types[column] = "DOUBLE"
        frame[column] = frame[column].astype(object)
        frame.at[1, column] = value
    back = {declared: given for given, declared in (renamed or {}).items()}
    return cv.convert_table(frame.rename(columns=back), {back.get(c, c): t for c, t in types.items()})


def refusal(engine, **changes):
    """(message, notes) of the engine's refusal at creation with the configuration changes; None when created."""
    config, reference = setup(engine)
    name = f"positions_{engine}"
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None),
                 "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}
    try:
        cv.plugin_backtest_createBacktester(name, {**config, **changes}, callbacks, False, reference)
    except RuntimeError as error:
        assert name not in cv.plugin_backtest_getBacktestEngineList().to_dict()
        return str(error), getattr(error, "__notes__", [])
    cv.plugin_backtest_dropBacktestEngine(name)
    return None


QTY = "OrderQty in initial position should greater than zero."
PRICE = "OrderPrice in initial position should greater than zero."
LAST = "LastPrice in initial position should greater than zero."
ABOVE_0 = "above 0 and at most 1e+15"
NOT_NEGATIVE = "0 or above and at most 1e+15"
# (engine, column, value, shown, the fixed text kept (None: the note's text is the message), takes).
# Refused when the engine is created, naming the table, the row and the value, before the first row
# runs: a price of 0, NaN or inf would enter every figure, a negative quantity turn a holding into a debt.
POSITION_CASES = [
    ("stock", "longPosition", -1000, "-1000", QTY, ABOVE_0),
    ("stock", "longPosition", 0, "0", QTY, ABOVE_0),
    ("stock", "costPrice", -1.0, "-1", PRICE, ABOVE_0),
    ("stock", "costPrice", 0.0, "0", PRICE, ABOVE_0),
    ("stock", "costPrice", None, "null", "OrderPrice in initial position is empty.", ABOVE_0),
    ("stock", "longPosition", None, "null", "OrderQty in initial position is empty.", ABOVE_0),
    ("stock", "closePrice", None, "null", "LastPrice in initial position is empty.", ABOVE_0),
    ("bond", "longPosition", None, "null", "OrderQty in initial position is empty.", ABOVE_0),
    ("stock", "closePrice", 0.0, "0", LAST, ABOVE_0),
    # past the largest value the engine's "should greater than zero" would be wrong: the range is said
    ("stock", "closePrice", 1e16, "1e+16", "The value 1e+16 of closePrice is outside its range, " + ABOVE_0 + ".", ABOVE_0),
    ("stock", "longPosition", 2**53 + 1, "9007199254740993",
     "The value 9007199254740993 of longPosition is outside its range, " + ABOVE_0 + ".", ABOVE_0),
    ("stock", "symbol", "", "null (an empty text)", None, "a non-blank text"),
    ("stock", "symbol", None, "null (an empty text)", None, "a non-blank text"),
    ("stock", "symbol", " ", '" "', None, "a non-blank text"),
    ("stock", "symbol", "\t", '"\t"', None, "a non-blank text"),
    ("bond", "longPosition", -5, "-5", QTY, ABOVE_0),
    ("bond", "longPositionAvgPrice", 0.0, "0", PRICE, ABOVE_0),
    ("bond", "symbol", "", "null (an empty text)", None, "a non-blank text"),
    ("bond", "symbol", None, "null (an empty text)", None, "a non-blank text"),
    ("bond", "symbol", " ", '" "', None, "a non-blank text"),
    ("credit", "marginSecuPosition", -1, "-1", None, NOT_NEGATIVE),
    ("credit", "marginBuyValue", -1.0, "-1", None, NOT_NEGATIVE),
    ("credit", "closePrice", None, "null", None, ABOVE_0),
    ("credit", "closePrice", 1e16, "1e+16", None, ABOVE_0),
    ("credit", "conversionRatio", 1.5, "1.5", None, "from 0 to 1"),
    ("credit", "symbol", "", "null (an empty text)", None, "a non-blank text"),
    ("credit", "symbol", None, "null (an empty text)", None, "a non-blank text"),
    ("credit", "symbol", " ", '" "', None, "a non-blank text"),
]


@pytest.mark.parametrize("engine, column, value, shown, text, takes", POSITION_CASES,
                         ids=[f"{c[0]}-{c[1]}={c[2]}" for c in POSITION_CASES])
def test_an_initial_position_outside_its_domain_is_refused_at_creation_naming_table_row_and_value(
        runtime, engine, column, value, shown, text, takes):
    table = POSITION_TABLES[engine]
    symbol = "" if column == "symbol" else f" ({POSITIONS_OF[engine][1][1]})"
    note = f"Invalid {table}: column [{column}] holds {shown} at row 1{symbol}, should be {takes}."
    expected = (PREFIX + note, []) if text is None else (PREFIX + text, [note])
    assert refusal(engine, setLastDayPosition=positions_with(engine, {column: value})) == expected


# A BLOB symbol column stands where STRING is declared, read as its UTF-8 text: bytes that are not
# UTF-8 would be held under a symbol that reads back without them (b"6000\xff0.XSHG" as 60000.XSHG).
@pytest.mark.parametrize("engine", sorted(POSITION_TABLES))
def test_an_initial_positions_blob_symbol_is_taken_as_utf8_text_only(runtime, engine):
    make, symbols = POSITIONS_OF[engine]
    frame = make(symbols).to_pandas()
    types = {**POSITION_TYPES[engine], "symbol": "BLOB"}
    frame["symbol"] = [symbol.encode() for symbol in symbols]
    assert refusal(engine, setLastDayPosition=cv.convert_table(frame.iloc[:1], types)) is None
    frame["symbol"] = [symbols[0].encode(), b"6000\xff0.XSHG"]
    assert refusal(engine, setLastDayPosition=cv.convert_table(frame, types)) == (
        PREFIX + f"Invalid {POSITION_TABLES[engine]}: the value b'6000\\xff0.XSHG' (column symbol, row 1) is not "
                 "UTF-8 text; STRING holds UTF-8 text only.", [])


# setPosition before the first quote holds a position to the bounds of the table that gives the same
# position at creation, with the same texts, its note naming the call for the row.
# (engine, quantity, price, last price, the text kept, the column, the value shown)
# Past the bound the text names the value and the range (the engine's own speaks of zero).
PAST_BOUND = None
SET_POSITION_BOUND_CASES = [
    ("stock", 2 * 10**15, 1.0, 1.0, PAST_BOUND, "longPosition", "2000000000000000"),
    ("stock", 100, 2e15, 1.0, PAST_BOUND, "costPrice", "2e+15"),
    ("stock", 100, 1.0, 1e16, PAST_BOUND, "closePrice", "1e+16"),
    ("bond", 2 * 10**15, 1.0, 1.0, PAST_BOUND, "longPosition", "2000000000000000"),
    ("bond", 100, 2e15, 1.0, PAST_BOUND, "longPositionAvgPrice", "2e+15"),
    ("multi", 2 * 10**15, 1.0, 1.0, PAST_BOUND, "longPosition", "2000000000000000"),
    # Below 0: the engine's text and its note.
    ("stock", -5, 1.0, 1.0, QTY, "longPosition", "-5"),
    ("stock", 100, -1.0, 1.0, PRICE, "costPrice", "-1"),
    ("stock", 100, 0.0, 1.0, PRICE, "costPrice", "0"),
    ("stock", 100, 1.0, -1.0, LAST, "closePrice", "-1"),
    ("bond", 100, -1.0, 1.0, PRICE, "longPositionAvgPrice", "-1"),
    ("multi", 100, 1.0, -1.0, LAST, "closePrice", "-1"),
]


@pytest.mark.parametrize("engine, qty, price, last, text, column, shown", SET_POSITION_BOUND_CASES,
                         ids=[f"{c[0]}-{c[5]}" for c in SET_POSITION_BOUND_CASES])
def test_set_position_holds_a_position_to_the_bounds_of_the_initial_positions_table(
        runtime, engine, qty, price, last, text, column, shown):
    config, reference = setup(engine)
    # cash enough for a position at the bound
    config = {**config, "cash": {**config["cash"], "stock": 1e31} if engine == "multi" else 1e31}
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    handle = cv.plugin_backtest_createBacktester("bounded", config, callbacks, False, reference)
    try:
        symbol = POSITIONS_OF["stock" if engine == "multi" else engine][1][0]
        account = ("stock",) if engine == "multi" else ()
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_setPosition(handle, symbol, np.int64(qty), price, last, *account)
        table = POSITION_TABLES["stock" if engine == "multi" else engine]
        if text is PAST_BOUND:
            text = f"The value {shown} of {column} is outside its range, {ABOVE_0}."
        assert (str(info.value), info.value.__notes__) == (
            PREFIX + text, [f"Invalid {table}: column [{column}] holds {shown} for {symbol} given to setPosition, "
                            f"should be {ABOVE_0}."])
        # at the bound the position is taken
        cv.plugin_backtest_setPosition(handle, symbol, np.int64(min(max(qty, 1), 10**15)),
                                       min(max(price, 1.0), 1e15), min(max(last, 1.0), 1e15), *account)
    finally:
        cv.plugin_backtest_dropBacktestEngine("bounded")


# An empty quantity or price, NaN or infinite (which the conversion empties) or LONG's null, is
# refused by setPosition with the text the initial-positions table gives an empty cell.
# (column, the value in the table, setPosition's (quantity, price, last price))
EMPTY_POSITION_CASES = [
    ("longPosition", None, (np.int64(-2**63), 10.0, 10.0)),
    ("costPrice", float("nan"), (np.int64(100), float("nan"), 10.0)),
    ("costPrice", float("inf"), (np.int64(100), float("inf"), 10.0)),
    ("closePrice", float("nan"), (np.int64(100), 10.0, float("nan"))),
    ("closePrice", -float("inf"), (np.int64(100), 10.0, -float("inf"))),
]


@pytest.mark.parametrize("column, cell, call", EMPTY_POSITION_CASES,
                         ids=[f"{c[0]}={c[1]}" for c in EMPTY_POSITION_CASES])
def test_set_position_and_the_table_say_the_same_of_an_empty_value(runtime, column, cell, call):
    by_table, _ = refusal("stock", setLastDayPosition=positions_with("stock", {column: cell}))
    assert set_position_refusal(call) == by_table
    assert by_table.endswith(" in initial position is empty.")


# setPosition checks its fields in the table's order, the quantity, the price, then the last price,
# each named empty (None, pd.NA and a NaT too) before it is held to its range: a row with two faults
# gets the text the table gives it. (the table's row 1 changed, setPosition's (quantity, price, last price))
FIELD_ORDER_CASES = [
    ({"longPosition": None}, (None, 10.0, 10.0)),
    ({"longPosition": None}, (pd.NA, 10.0, 10.0)),
    ({"costPrice": None}, (np.int64(100), None, 10.0)),
    ({"costPrice": None}, (np.int64(100), pd.NaT, 10.0)),
    ({"costPrice": 0.0, "closePrice": float("nan")}, (np.int64(100), 0.0, float("nan"))),
    ({"longPosition": 0, "costPrice": float("nan")}, (np.int64(0), float("nan"), 10.0)),
    ({"longPosition": 0, "costPrice": None}, (np.int64(0), None, 10.0)),
    ({"longPosition": 0, "costPrice": 0.0}, (np.int64(0), 0.0, 10.0)),
    ({"longPosition": 2 * 10**15, "costPrice": float("nan")}, (np.int64(2 * 10**15), float("nan"), 10.0)),
]


@pytest.mark.parametrize("cells, call", FIELD_ORDER_CASES, ids=[str(c[1]) for c in FIELD_ORDER_CASES])
def test_set_position_and_the_table_name_the_same_fault_of_a_row(runtime, cells, call):
    by_table, _ = refusal("stock", setLastDayPosition=positions_with("stock", cells))
    assert set_position_refusal(call) == by_table


# A price reads as the number it is, whatever number type gives it: a whole NumPy long double
# arrives as an integer, which an integer price is too. (price, last price)
NUMBER_PRICE_CASES = [
    (np.longdouble(10.0), 10.0), (np.longdouble(10.5), np.longdouble(10.0)), (10, 10), (np.float32(10.0), 0.0),
    (np.int32(10), np.longdouble(10.25)),
]


@pytest.mark.parametrize("price, last", NUMBER_PRICE_CASES, ids=[repr(c) for c in NUMBER_PRICE_CASES])
def test_set_position_takes_a_price_of_any_number_type_as_its_value(runtime, price, last):
    config, reference = setup("stock")
    handle = cv.plugin_backtest_createBacktester("number_prices", config,
                                                 {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                                                 False, reference)
    try:
        symbol = POSITIONS_OF["stock"][1][0]
        cv.plugin_backtest_setPosition(handle, symbol, np.int64(100), price, last)
        position = cv.plugin_backtest_getPosition(handle, symbol).to_dict()
        assert position["lastDayLongPosition"] == 100
        assert cv.plugin_backtest_getAvailableCash(handle) == config["cash"] - 100 * float(last or price)
    finally:
        cv.plugin_backtest_dropBacktestEngine("number_prices")


def positions_typed(engine, column, given_type, value):
    """The engine's two-row initial positions with `column` given as `given_type`, row 1 holding `value`
    and row 0 its own value in that type."""
    make, symbols = POSITIONS_OF[engine]
    frame = make(symbols).to_pandas()
    whole = given_type in ("CHAR", "SHORT", "INT", "LONG")
    first = frame.at[0, column]
    cells = [int(first) if whole else Decimal(str(first)), value]
    frame[column] = pd.Series(cells, dtype=object)
    return cv.convert_table(frame, dict(POSITION_TYPES[engine], **{column: given_type}))


# A price or amount column of the initial positions is read by its value in any number type, as
# setPosition reads a price: a row the DOUBLE column takes is taken, and one it refuses is refused
# with the same text and note. (engine, column, the type given, a value taken, a value refused)
NUMBER_COLUMN_CASES = [
    ("stock", "costPrice", "INT", 12, 0),
    ("stock", "closePrice", "LONG", 12, -1),
    ("stock", "costPrice", "SHORT", 12, 0),
    ("stock", "closePrice", "DECIMAL64(2)", Decimal("10.25"), Decimal("-1.50")),
    ("bond", "longPositionAvgPrice", "LONG", 99, 0),
    ("bond", "longPositionAvgPrice", "DECIMAL32(3)", Decimal("99.125"), Decimal("0")),
    # (the credit fixture's second symbol has no reference row: only the refusal is compared)
    ("credit", "closePrice", "INT", None, -1),
    ("credit", "conversionRatio", "DECIMAL64(2)", None, Decimal("-0.50")),
]


@pytest.mark.parametrize("engine, column, given_type, taken, refused", NUMBER_COLUMN_CASES,
                         ids=[f"{c[0]} {c[1]} {c[2]}" for c in NUMBER_COLUMN_CASES])
def test_the_initial_positions_read_a_price_column_of_any_number_type(runtime, engine, column, given_type, taken,
                                                                       refused):
    if taken is not None:
        assert refusal(engine, setLastDayPosition=positions_typed(engine, column, given_type, taken)) is None
    assert refusal(engine, setLastDayPosition=positions_typed(engine, column, given_type, refused)) == \
        refusal(engine, setLastDayPosition=positions_with(engine, {column: float(refused)}))


def set_position_refusal(call):
    """The text setPosition refuses (quantity, price, last price) of a stock position with."""
    config, reference = setup("stock")
    handle = cv.plugin_backtest_createBacktester("empty_position", config,
                                                 {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                                                 False, reference)
    try:
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_setPosition(handle, POSITIONS_OF["stock"][1][0], *call)
        return str(info.value)
    finally:
        cv.plugin_backtest_dropBacktestEngine("empty_position")


# (engine, the table's columns renamed {given name: declared name}, the declared column named in the refusal)
MISNAMED_POSITION_CASES = [
    ("stock", {"closePrise": "closePrice"}, "closePrice(DOUBLE)"),
    ("stock", {"qty": "longPosition"}, "longPosition(LONG)"),
    ("bond", {"avgPrice": "longPositionAvgPrice"}, "longPositionAvgPrice(DOUBLE)"),
    ("credit", {"lendMargin": "lendingMargin"}, "lendingMargin(DOUBLE)"),
]


@pytest.mark.parametrize("engine, renamed, named", MISNAMED_POSITION_CASES, ids=[c[2] for c in MISNAMED_POSITION_CASES])
def test_an_initial_position_table_missing_a_column_by_name_is_refused_naming_it(runtime, engine, renamed, named):
    assert refusal(engine, setLastDayPosition=positions_with(engine, {}, renamed)) == (
        PREFIX + f"Invalid config: invalid column of setPositions table, should be {named}.", [])


@pytest.mark.parametrize("engine", list(POSITION_TABLES))
def test_an_empty_initial_position_frame_is_no_positions_as_the_empty_typed_table_is(runtime, engine):
    """pandas gives an empty frame's text column no type of its own: the engine reads it as the declared
    one, as the references do, given as a frame or converted with its number columns typed."""
    make, symbols = POSITIONS_OF[engine]
    frame = make(symbols).to_pandas().iloc[:0]
    numbers = {column: kind for column, kind in POSITION_TYPES[engine].items() if kind != "STRING"}
    assert refusal(engine, setLastDayPosition=cv.convert_table(frame, POSITION_TYPES[engine])) is None
    assert refusal(engine, setLastDayPosition=cv.convert_table(frame, numbers)) is None
    assert refusal(engine, setLastDayPosition=frame) is None


# CHAR is a character, not a number: a DOUBLE column of it is refused, as on the references.
@pytest.mark.parametrize("engine, column", [("stock", "costPrice"), ("bond", "longPositionAvgPrice"),
                                            ("credit", "marginSecuAvgPrice")])
def test_an_initial_position_price_column_of_char_is_refused_naming_the_listed_type(runtime, engine, column):
    assert refusal(engine, setLastDayPosition=positions_typed(engine, column, "CHAR", 9)) == (
        PREFIX + f"Invalid config: invalid column of setPositions table, should be {column}(DOUBLE).", [])


@pytest.mark.parametrize("engine", list(POSITION_TABLES))
def test_an_initial_position_column_the_engine_does_not_read_is_refused_naming_the_columns_taken(runtime, engine):
    names = list(POSITION_TYPES[engine])
    assert refusal(engine, setLastDayPosition=positions_with(engine, {"note": 1.0})) == (
        PREFIX + "Invalid config: invalid num of setPositions table.",
        [f"The columns of the {POSITION_TABLES[engine]}: {', '.join(names)} ({len(names)}); {len(names) + 1} given."])


def stock_run_with_positions(positions):
    """(average price, floatingPnl) of a stock engine holding `positions` through two bars of 600000.XSHG."""
    config = {"startDate": credit.FRIDAY, "endDate": credit.MONDAY, "dataType": np.int32(3), "strategyGroup": "stock",
              "cash": 100000.0, "setLastDayPosition": positions}
    engine = create("positions_order", config, None)
    try:
        quotes, end = credit.bars(None)
        cv.plugin_backtest_appendQuotationMsg(engine, quotes)
        cv.plugin_backtest_appendQuotationMsg(engine, end)
        held = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
        held = held[held["symbol"] == "600000.XSHG"]
        pnl = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()["floatingPnl"].tolist()
        return held["longPositionAvgPrice"].tolist(), pnl
    finally:
        cv.plugin_backtest_dropBacktestEngine("positions_order")


@pytest.mark.parametrize("order", [["symbol", "longPosition", "closePrice", "costPrice"],
                                   ["closePrice", "costPrice", "longPosition", "symbol"]])
def test_initial_positions_are_read_by_column_name_not_position(runtime, order):
    """A costPrice of 9 and a closePrice of 9.5, in any order of the columns: the position costs 9."""
    types = {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE", "closePrice": "DOUBLE"}
    frame = pd.DataFrame({"symbol": ["600000.XSHG"], "longPosition": np.array([1000], dtype="int64"),
                          "costPrice": [9.0], "closePrice": [9.5]})
    declared = stock_run_with_positions(cv.convert_table(frame, types))
    assert declared[0] == [9.0] * len(declared[0])
    assert stock_run_with_positions(cv.convert_table(frame[order], {c: types[c] for c in order})) == declared


def prev_closes(changes=None, order=("symbol", "tradeDate", "prevClose"), extra=False):
    """Two previous closes; row 1 changed ({column: value})."""
    frame = pd.DataFrame({"symbol": ["600000.XSHG", "000001.XSHE"],
                          "tradeDate": [np.datetime64("2024-01-02", "D")] * 2, "prevClose": [10.0, 20.0]})
    types = {"symbol": "STRING", "tradeDate": "DATE", "prevClose": "DOUBLE"}
    for column, value in (changes or {}).items():
        frame[column] = frame[column].astype(object)
        frame.at[1, column] = value
    if extra:
        frame["note"], types["note"] = 1.0, "DOUBLE"
    order = list(order) + (["note"] if extra else [])
    return cv.convert_table(frame[order], {c: types[c] for c in order})


SCHEMA = "Invalid prevClosePrice table schema."
HALF_STEP = "at least half the price step, 0.0005, or it would be no price"
LAYOUT = (SCHEMA + " The schema should only include three columns in the following order: symbol (string/symbol "
          "type), tradeDate (date type), and prevClose (double type).")
# (row 1 changed, the fixed text kept (None: the note's text is the message), the note's cell and domain)
PREV_CLOSE_CASES = [
    ({"prevClose": -5.0}, None, "[prevClose] holds -5 at row 1 (000001.XSHE)", ABOVE_0),
    ({"prevClose": 0.0}, None, "[prevClose] holds 0 at row 1 (000001.XSHE)", ABOVE_0),
    ({"prevClose": 1e16}, None, "[prevClose] holds 1e+16 at row 1 (000001.XSHE)", ABOVE_0),
    ({"prevClose": None}, None, "[prevClose] holds null at row 1 (000001.XSHE)", ABOVE_0),
    # taken at creation, these were refused only at the first quotation, by the matching that holds the closes
    ({"prevClose": 1e-9}, None, "[prevClose] holds 1e-09 at row 1 (000001.XSHE)", HALF_STEP),
    ({"prevClose": 0.0004}, None, "[prevClose] holds 0.0004 at row 1 (000001.XSHE)", HALF_STEP),
    ({"symbol": ""}, SCHEMA, '[symbol] holds null (an empty text) at row 1', "a non-blank text"),
    ({"symbol": " "}, SCHEMA, '[symbol] holds " " at row 1', "a non-blank text"),
    ({"tradeDate": None}, SCHEMA, "[tradeDate] holds null at row 1 (000001.XSHE)", "a date"),
]


@pytest.mark.parametrize("changes, text, cell, takes", PREV_CLOSE_CASES, ids=[str(c[0]) for c in PREV_CLOSE_CASES])
def test_a_previous_close_outside_its_domain_is_refused_naming_its_row_and_value(runtime, changes, text, cell, takes):
    note = f"Invalid prevClosePrice: column {cell}, should be {takes}."
    expected = (PREFIX + note, []) if text is None else (PREFIX + text, [note])
    assert refusal("stock", dataType=np.int32(0), prevClosePrice=prev_closes(changes)) == expected


def test_a_previous_close_of_half_the_price_step_is_taken(runtime):
    assert refusal("stock", dataType=np.int32(0), prevClosePrice=prev_closes({"prevClose": 0.0005})) is None


def test_previous_closes_are_read_by_column_name(runtime):
    assert refusal("stock", dataType=np.int32(0), prevClosePrice=prev_closes(order=("prevClose", "symbol", "tradeDate"))) is None
    assert refusal("stock", dataType=np.int32(0), prevClosePrice=prev_closes(extra=True)) == (
        PREFIX + LAYOUT, ["The columns of the prevClosePrice: symbol, tradeDate, prevClose (3); 4 given."])


def test_previous_closes_on_bars_are_refused_naming_the_data_types_that_take_them(runtime):
    assert refusal("stock", prevClosePrice=prev_closes()) == (
        PREFIX + "Invalid config: prevClosePrice must be set in dataType 0.",
        ["prevClosePrice is read on tick data, dataType 0, 5 or 6; dataType 3 given."])


def with_note_column(frame, table):
    frame["note"] = 1.0
    return cv.convert_table(frame, {**{c["column"]: c["type"] for c in DECLARED[table]["columns"]}, "note": "DOUBLE"})


# A table of one column too many where the engine's established text refuses it (the count of columns
# is the table's schema there): the text is kept, and the note says the columns taken.
WRONG_COUNT_CASES = [
    ("stockDividend", "Invalid config: invalid schema of stockDividend, the num of columns should be 12.",
     lambda: refusal("stock", stockDividend=with_note_column(dividend().to_pandas(), "stockDividend"))),
]


@pytest.mark.parametrize("table, text, refused", WRONG_COUNT_CASES, ids=[c[0] for c in WRONG_COUNT_CASES])
def test_a_table_of_one_column_too_many_keeps_its_refusal_and_names_the_columns_taken(runtime, table, text, refused):
    names = [c["column"] for c in DECLARED[table]["columns"]]
    assert refused() == (PREFIX + text,
                         [f"The columns of the {table}: {', '.join(names)} ({len(names)}); {len(names) + 1} given."])


# The multi-asset optType and multiplier are held row by row: an option row's optType to its codes, a
# contract row's multiplier above 0 by the account trading it; the declared domains say which rows.
MULTI_ROW_CASES = [("optType", 0, 7, None), ("optType", 0, -1, None), ("optType", 0, 0, None),
                   ("optType", 1, 7, "column [optType] holds 7 at row 1 (10000001), should be 1 or 2."),
                   ("multiplier", 0, 0.0, "should be above 0 and at most 1e+15"),
                   ("multiplier", 1, 0.0, "should be above 0 and at most 1e+15")]


@pytest.mark.parametrize("column, row, value, refusal", MULTI_ROW_CASES,
                         ids=[f"{c}-row{r}={v}" for c, r, v, _ in MULTI_ROW_CASES])
def test_a_multi_asset_column_held_per_row_declares_its_rows(made, column, row, value, refusal):
    takes = {"optType": "on an option row (assetType 2, 3 or 4): 1 or 2 (another is refused); any value on a stock "
                        "or futures row",
             "multiplier": "on a futures or option row: above 0 and at most 1e+15 (another is refused, whichever "
                           "accounts there are); any value on a stock row"}
    declared = next(c for c in DECLARED["multi-asset reference"]["columns"] if c["column"] == column)
    assert declared["takes"] == takes[column]
    error = made("multi", table_with("multi-asset reference", row, column, value))
    assert (error is None) if refusal is None else (error is not None and refusal in error), error


# Columns whose cells only the contract rows carry meaning in: a stock row (and, for the dates, a
# futures row) takes any value, empty too, as the declaration says; an option row is held to them.
# (column, row: 0 stock, 1 future, 2 option, value, refused)
CONTRACT_ROW_CASES = [("deliveryCommissionMode", 0, 9, False), ("deliveryCommissionMode", 1, 9, True),
                      ("deliveryCommissionMode", 2, 9, True)] + [
    (column, row, None, row == 2) for column in ("lastTradingDay", "exerciseDate", "exerciseSettlementDate")
    for row in (0, 1, 2)]


@pytest.mark.parametrize("column, row, value, refused", CONTRACT_ROW_CASES,
                         ids=[f"{c}-row{r}={v}" for c, r, v, _ in CONTRACT_ROW_CASES])
def test_a_multi_asset_contract_column_takes_on_each_row_what_its_declaration_says(made, column, row, value, refused):
    declared = next(c for c in DECLARED["multi-asset reference"]["columns"] if c["column"] == column)
    frame = multi.reference(((multi.STOCKS[0], 0), (multi.FUTURE, 1), ("10000001", 2))).to_pandas()
    frame[column] = frame[column].astype(object)
    frame.at[row, column] = value
    types = {c["column"]: c["type"] for c in DECLARED["multi-asset reference"]["columns"] if c["column"] in frame.columns}
    error = made("multi", cv.convert_table(frame, types))
    if not refused:
        assert error is None and "any value" in declared["takes"], error
        return
    shown = "null" if value is None else value
    expected = "a date" if value is None else "1 or 2"
    assert error == (PREFIX + f"Invalid multi-asset reference: column [{column}] holds {shown} at row {row} "
                     f"({frame['symbol'][row]}), should be {expected}.")


def adjusted_table(table, strike, multiplier):
    """The table of `table` with an adjustment on its last row (the multi-asset option row)."""
    engine = ENGINE_OF[table]
    frame = frame_of(engine) if engine == "multi" else contracts.option_reference().to_pandas()
    last = len(frame) - 1
    frame["exDate"] = np.array([np.datetime64("NaT")] * last + [np.datetime64("2024-01-10")], "datetime64[D]")
    frame["adjStrikePrice"] = [1.0] * last + [strike]
    frame["adjMultiplier"] = [1.0] * last + [multiplier]
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    return cv.convert_table(frame, types), last, frame["symbol"][last]


ADJUSTED_CASES = [(table, strike, multiplier, column, shown)
                  for table in ("option reference", "multi-asset reference")
                  for strike, multiplier, column, shown in [(-1.0, 1.0, "adjStrikePrice", "-1"),
                                                            (2.0, 0.0, "adjMultiplier", "0"),
                                                            (math.nan, 1.0, "adjStrikePrice", "null")]]


@pytest.mark.parametrize("table, strike, multiplier, column, shown", ADJUSTED_CASES,
                         ids=[f"{t}-{c}={s}" for t, _, _, c, s in ADJUSTED_CASES])
def test_an_adjustment_refusal_names_its_cell_in_its_note(runtime, table, strike, multiplier, column, shown):
    given, row, symbol = adjusted_table(table, strike, multiplier)
    config, _ = setup(ENGINE_OF[table])
    with pytest.raises(RuntimeError) as info:
        create("adjusted", config, given)
    assert str(info.value) == PREFIX + "adjStrikePrice and adjMultiplier must be positive."
    assert info.value.__notes__ == [f"Invalid {table}: column [{column}] holds {shown} at row {row} ({symbol}), "
                                    "should be above 0 and at most 1e+15."]
    assert "adjusted" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


# Terms on a row without an exDate are not read: a value outside their domain is refused all the
# same, and ones inside it are said to be unread, naming the first such row; empty ones say nothing.
UNDATED_CASES = [(table, strike, multiplier, outcome)
                 for table in ("option reference", "multi-asset reference")
                 for strike, multiplier, outcome in [(-5.0, 2.0, "adjStrikePrice holds -5"),
                                                     (2.0, 2e15, "adjMultiplier holds 2e+15"),
                                                     (2.0, 12000.0, "said"),
                                                     (math.nan, math.nan, None)]]


@pytest.mark.parametrize("table, strike, multiplier, outcome", UNDATED_CASES,
                         ids=[f"{t}-{s}-{m}" for t, s, m, _ in UNDATED_CASES])
def test_adjusted_terms_without_an_exdate_are_held_to_their_domain_and_said_unread(runtime, table, strike, multiplier,
                                                                                   outcome):
    given, row, symbol = adjusted_table(table, strike, multiplier)
    frame = given.to_pandas()
    frame["exDate"] = np.array([np.datetime64("NaT")] * len(frame), "datetime64[D]")
    frame.loc[:row - 1, ["adjStrikePrice", "adjMultiplier"]] = math.nan
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    config, _ = setup(ENGINE_OF[table])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            create("undated", config, cv.convert_table(frame, types))
            cv.plugin_backtest_dropBacktestEngine("undated")
            refusal_ = None
        except RuntimeError as error:
            refusal_ = (str(error), error.__notes__)
    said = [str(w.message) for w in caught if "exDate" in str(w.message)]
    if outcome is None or outcome == "said":
        assert refusal_ is None
        assert said == ([f"the {table} gives adjusted terms without an exDate at row {row} ({symbol}): they are not "
                         "read."] if outcome else [])
    else:
        column, shown = outcome.split(" holds ")
        assert refusal_ == (PREFIX + "adjStrikePrice and adjMultiplier must be positive.",
                            [f"Invalid {table}: column [{column}] holds {shown} at row {row} ({symbol}), should be "
                             "above 0 and at most 1e+15."])


@pytest.mark.parametrize("with_underlying", [False, True], ids=["no underlyingCode", "underlyingCode"])
def test_an_option_account_alone_reads_the_adjustment_of_its_reference(runtime, with_underlying):
    given, row, symbol = adjusted_table("option reference", -1.0, 1.0)
    frame = given.to_pandas()
    if with_underlying and "underlyingCode" not in frame:
        frame["underlyingCode"] = ""
    if not with_underlying:
        frame = frame.drop(columns=["underlyingCode"], errors="ignore")
    types = {c["column"]: c["type"] for c in DECLARED["option reference"]["columns"] if c["column"] in frame.columns}
    config, _ = setup("multi")
    with pytest.raises(RuntimeError) as info:
        create("adjusted_alone", {**config, "cash": {"option": 1e6}}, cv.convert_table(frame, types))
    assert str(info.value) == PREFIX + "adjStrikePrice and adjMultiplier must be positive."


# A later dividend row of a symbol that shares a date with an earlier one replaces it whole: left
# under its own ex and pay dates, the earlier row would pay half of each event.
EVENT_DAYS = [np.datetime64(d, "D") for d in ("2024-01-05", "2024-01-08", "2024-01-09", "2024-01-10")]
EVENT_A = ("2024-01-05", "2024-01-08", 0.1, 0.5)  # record Fri, ex, pay and listing Mon: bonus 0.1, cash 0.5
EVENT_B = ("2024-01-05", "2024-01-09", 0.2, 0.8)  # the same record date, the rest on Tue


def events(rows):
    day = lambda text: np.datetime64(text, "D")  # noqa: E731
    frame = pd.DataFrame([{"symbol": "600000.XSHG", "endDate": day(record), "annDate": day(record),
                           "recordDate": day(record), "exDate": day(ex), "payDate": day(ex), "divListDate": day(ex),
                           "bonusRatio": bonus, "capitalConversion": 0.0, "afterTaxCashDiv": cash, "allotPrice": 0.0,
                           "allotRatio": 0.0} for record, ex, bonus, cash in rows])
    return cv.convert_table(frame, {c["column"]: c["type"] for c in DECLARED["stockDividend"]["columns"]})


def cash_and_shares(dividends, start=EVENT_DAYS[0]):
    bar_types = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
                 "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
    bars = [{"symbol": "600000.XSHG", "tradeTime": day.astype("datetime64[ms]") + np.timedelta64(571, "m"),
             "open": 10.0, "low": 10.0, "high": 10.0, "close": 10.0, "volume": 100000, "upLimitPrice": 20.0,
             "downLimitPrice": 1.0} for day in EVENT_DAYS]
    bars = pd.DataFrame(bars + [dict(bars[-1], symbol="END")])
    held = cv.convert_table(pd.DataFrame({"symbol": ["600000.XSHG"], "longPosition": np.array([1000], dtype="int64"),
                                          "costPrice": [10.0], "closePrice": [10.0]}),
                            {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE", "closePrice": "DOUBLE"})
    config = {"startDate": start, "endDate": EVENT_DAYS[-1], "dataType": np.int32(3), "strategyGroup": "stock",
              "cash": 100000.0, "setLastDayPosition": held, "stockDividend": dividends}
    engine = create("dividend_rows", config, None)
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, bar_types))
        cash = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()["cash"].round(4).tolist()
        shares = cv.plugin_backtest_getDailyPosition(engine).to_pandas()["longPosition"].tolist()
        return cash, shares
    finally:
        cv.plugin_backtest_dropBacktestEngine("dividend_rows")


def test_a_later_dividend_row_sharing_a_date_replaces_the_earlier_row_whole(runtime):
    assert cash_and_shares(events([EVENT_A, EVENT_B])) == cash_and_shares(events([EVENT_B])) == (
        [100000.0, 100000.0, 100800.0, 100800.0], [1000, 1000, 1200, 1200])
    # events of other dates both pay
    assert cash_and_shares(events([EVENT_A, ("2024-01-08", "2024-01-09", 0.0, 0.8)]))[0] == [
        100000.0, 100500.0, 101380.0, 101380.0]


# A dividend row a later row of its symbol replaces (sharing a date) is said to be unread, once, naming
# the row that replaces it; rows of other dates both pay, unsaid.
@pytest.mark.parametrize("rows, said", [
    ([EVENT_A, EVENT_B], ["row 0 of the stockDividend (600000.XSHG, replaced by row 1) is not read by the stock "
                          "engine and is ignored."]),
    ([EVENT_A, ("2024-01-08", "2024-01-09", 0.0, 0.8)], []),
], ids=["same dates", "other dates"])
def test_a_dividend_row_a_later_one_replaces_is_said_unread(runtime, rows, said):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cash_and_shares(events(rows))
    assert [str(w.message) for w in caught if "stockDividend" in str(w.message)] == said


def previous_closes(rows):
    frame = pd.DataFrame({"symbol": [r[0] for r in rows], "tradeDate": [np.datetime64(r[1], "D") for r in rows],
                          "prevClose": [r[2] for r in rows]})
    return cv.convert_table(frame, {"symbol": "STRING", "tradeDate": "DATE", "prevClose": "DOUBLE"})


# Of a symbol's previous closes of one date the last is read; each earlier one is said to be unread.
@pytest.mark.parametrize("rows, said", [
    ([("600000.XSHG", "2024-01-02", 10.0), ("600000.XSHG", "2024-01-02", 20.0)],
     ["row 0 of the prevClosePrice (600000.XSHG, read from row 1) is not read by the stock engine and is ignored."]),
    ([("600000.XSHG", "2024-01-02", 10.0), ("600000.XSHG", "2024-01-03", 20.0), ("600001.XSHG", "2024-01-02", 5.0)],
     []),
], ids=["one date twice", "other dates and symbols"])
def test_a_previous_close_a_later_row_replaces_is_said_unread(runtime, rows, said):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert refusal("stock", dataType=np.int32(0), prevClosePrice=previous_closes(rows)) is None
    assert [str(w.message) for w in caught if "prevClosePrice" in str(w.message)] == said


# The 1,000 shares held from before the start (the first bars are on Friday 01-05) were held on any
# earlier record date: (record, ex = pay = listing, bonus, cash per share, startDate, cash and shares
# by day). An event that paid and listed everything before the first day changes nothing.
@pytest.mark.parametrize("record, ex, bonus, cash, start, expected", [
    ("2024-01-04", "2024-01-08", 0.1, 0.5, "2024-01-05", ([100000.0, 100500.0, 100500.0, 100500.0],
                                                          [1000, 1100, 1100, 1100])),
    ("2024-01-03", "2024-01-08", 0.1, 0.5, "2024-01-05", ([100000.0, 100500.0, 100500.0, 100500.0],
                                                          [1000, 1100, 1100, 1100])),
    ("2024-01-02", "2024-01-05", 0.0, 0.5, "2024-01-05", ([100500.0] * 4, [1000] * 4)),
    ("2024-01-03", "2024-01-08", 0.0, 0.5, "2024-01-03", ([100000.0, 100500.0, 100500.0, 100500.0], [1000] * 4)),
    ("2024-01-02", "2024-01-04", 0.1, 0.5, "2024-01-05", ([100000.0] * 4, [1000] * 4)),
], ids=["the eve of the first day", "before the eve", "ex on the first day", "a startDate without bars",
        "paid before the run"])
def test_shares_held_from_before_the_start_take_an_earlier_record_date(runtime, record, ex, bonus, cash, start,
                                                                       expected):
    assert cash_and_shares(events([(record, ex, bonus, cash)]), np.datetime64(start, "D")) == expected


# An event recorded (01-02) and gone ex (01-03) before the first day (Friday 01-05) with a step left in
# the run: its steps before the first day are in the holdings and cash given, whatever its later step.
# (payDate, divListDate, bonusRatio, afterTaxCashDiv, allotRatio at 8, cash and shares by day)
@pytest.mark.parametrize("pay, listed, bonus, cash, allot, expected", [
    ("2024-01-08", "2024-01-03", 0.1, 0.5, 0.0, ([100000.0, 100500.0, 100500.0, 100500.0], [1000] * 4)),
    ("2024-01-03", "2024-01-08", 0.1, 0.5, 0.0, ([100000.0] * 4, [1100] * 4)),
    ("2024-01-08", "2024-01-08", 0.0, 0.5, 0.3, ([100000.0, 100500.0, 100500.0, 100500.0], [1300] * 4)),
    ("2024-01-08", "2024-01-03", 0.0, 0.5, 0.3, ([100000.0, 100500.0, 100500.0, 100500.0], [1000] * 4)),
    ("2024-01-03", "2024-01-03", 0.1, 0.5, 0.3, ([100000.0] * 4, [1000] * 4)),
    # an allotment listing on no day: its shares never come, whatever the pay date that follows
    ("2024-01-08", "NaT", 0.0, 0.0, 0.3, ([100000.0] * 4, [1000] * 4)),
    ("2024-01-08", "NaT", 0.0, 0.5, 0.3, ([100000.0, 100500.0, 100500.0, 100500.0], [1000] * 4)),
], ids=["listed before, paid in the run", "paid before, listed in the run", "allotted before, listed in the run",
        "allotted and listed before, paid in the run", "everything before", "allotted, never listed, nothing paid",
        "allotted, never listed, paid in the run"])
def test_a_dividend_events_steps_before_the_first_day_are_in_the_holdings_given(runtime, pay, listed, bonus, cash,
                                                                                allot, expected):
    day = lambda text: np.datetime64(text, "D")  # noqa: E731
    event = dividend(recordDate=day("2024-01-02"), exDate=day("2024-01-03"), payDate=day(pay),
                     divListDate=day(listed), bonusRatio=bonus, afterTaxCashDiv=cash, allotRatio=allot)
    assert cash_and_shares(event) == expected


@pytest.mark.parametrize("record", ["0001-01-01", "-1000000-01-01"])
def test_a_record_date_long_before_the_first_day_is_taken_at_once(runtime, record):
    """The first day steps only the days that carry rows, not every calendar day since the record date."""
    early = np.datetime64(record, "D")
    event = dividend(endDate=early, annDate=early, recordDate=early, exDate=np.datetime64("2024-01-08", "D"),
                     payDate=np.datetime64("2024-01-08", "D"), divListDate=np.datetime64("2024-01-08", "D"))
    began = time.monotonic()
    assert cash_and_shares(event) == ([100000.0, 100500.0, 100500.0, 100500.0], [1000] * 4)
    assert time.monotonic() - began < 5


def test_a_dividend_event_recorded_before_the_last_one_ends_is_refused_not_lost(runtime):
    # B is recorded on 01-08, before A pays on 01-09: the position would hold B's cash in place of A's
    a, b = ("2024-01-05", "2024-01-09", 0.0, 0.7), ("2024-01-08", "2024-01-10", 0.0, 0.3)
    for rows in ([a, b], [b, a]):
        with pytest.raises(RuntimeError) as refused:
            cash_and_shares(events(rows))
        assert "Invalid stockDividend: the event of row 1 (600000.XSHG, recorded on " in str(refused.value)
        assert str(refused.value).endswith("a symbol's next event is recorded after the last one has paid and "
                                           "listed what it gives.")


# Only a multi-asset option account beside a futures account exercises into the underlying future; the
# option engine, and an option account without a futures account, close an option's positions at
# their last price, so they read no underlyingCode and say so. A column no engine reads ("foo") is
# said unread whatever the accounts.
@pytest.mark.parametrize("engine, cash, said", [
    ("option", None, ["column 'underlyingCode' of the option reference is not read by the option engine and is "
                      "ignored.",
                      "column 'foo' of the option reference is not read by the option engine and is ignored."]),
    ("multi", {"option": 1e6}, ["column 'underlyingCode' of the option reference is not read by the multiAsset "
                                "engine without a futures account and is ignored.",
                                "column 'foo' of the option reference is not read by the multiAsset engine and is "
                                "ignored."]),
])
def test_the_underlying_code_is_said_unread_where_nothing_is_exercised(runtime, engine, cash, said):
    frame = contracts.option_reference().to_pandas().assign(underlyingCode="IF2404", foo=1.0)
    types = {c["column"]: c["type"] for c in DECLARED["option reference"]["columns"] if c["column"] in frame.columns}
    types["foo"] = "DOUBLE"
    config, _ = setup(engine)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        create("underlying_read", {**config, **({"cash": cash} if cash else {})}, cv.convert_table(frame, types))
    cv.plugin_backtest_dropBacktestEngine("underlying_read")
    assert [str(w.message) for w in caught if "underlyingCode" in str(w.message) or "'foo'" in str(w.message)] == said


# Not read there, the code column is not held to its type either: one of another type is said
# unread, as the text one is, and the creation goes on.
@pytest.mark.parametrize("code_type, code", [("INT", 5), ("BLOB", b"\xff"), ("DOUBLE", 1.5)])
@pytest.mark.parametrize("engine, cash, unread_by", [
    ("option", None, "option engine"), ("multi", {"option": 1e6}, "multiAsset engine without a futures account")])
def test_an_underlying_code_of_another_type_is_said_unread_not_refused(runtime, engine, cash, unread_by, code_type,
                                                                       code):
    frame = contracts.option_reference().to_pandas().assign(underlyingCode=code)
    types = {c["column"]: c["type"] for c in DECLARED["option reference"]["columns"] if c["column"] in frame.columns}
    config, _ = setup(engine)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        create("underlying_typed", {**config, **({"cash": cash} if cash else {})},
               cv.convert_table(frame, {**types, "underlyingCode": code_type}))
    cv.plugin_backtest_dropBacktestEngine("underlying_typed")
    assert [str(w.message) for w in caught if "underlyingCode" in str(w.message)] == [
        f"column 'underlyingCode' of the option reference is not read by the {unread_by} and is ignored."]


# A table's declaration names every group whose engine reads it: an engine that says a column of the
# table unread names the table and itself, and is one of those groups. (engine, cash, table, reference)
TABLE_READERS = [
    ("option", None, "option reference", contracts.option_reference),
    ("futures", None, "futures reference", contracts.futures_reference),
    ("multi", {"option": 1e6}, "option reference", contracts.option_reference),
    ("multi", {"stock": 1e6, "option": 1e6}, "option reference", contracts.option_reference),
    ("multi", {"futures": 1e6}, "futures reference", contracts.futures_reference),
]


@pytest.mark.parametrize("engine, cash, table, reference", TABLE_READERS,
                         ids=[f"{e}-{sorted(c or {})}-{t}" for e, c, t, _ in TABLE_READERS])
def test_the_groups_reading_a_table_are_those_its_declaration_names(runtime, engine, cash, table, reference):
    given = reference()
    frame = (given if isinstance(given, pd.DataFrame) else given.to_pandas()).assign(q=1.0)
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    config, _ = setup(engine)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        create("table_reader", {**config, **({"cash": cash} if cash else {})},
               cv.convert_table(frame, {**types, "q": "DOUBLE"}))
    cv.plugin_backtest_dropBacktestEngine("table_reader")
    group = domains.GROUPS[engine]
    assert [str(w.message) for w in caught if "'q'" in str(w.message)] == [
        f"column 'q' of the {table} is not read by the {group} engine and is ignored."]
    assert group in DECLARED[table]["readBy"].split(", ")


# The first row of a bond wins, but a later row of it is still held to its columns' domains: a wrong
# table is refused whichever of its rows would be read.
@pytest.mark.parametrize("column, value", [("couponRate", -1.0), ("valueDate", None)])
def test_a_bond_row_shadowed_by_an_earlier_one_is_still_checked(made, column, value):
    frame = frame_of("bond")
    frame = pd.concat([frame, frame.iloc[[0]]], ignore_index=True)
    frame[column] = frame[column].astype(object)
    frame.at[len(frame) - 1, column] = value
    types = {c["column"]: c["type"] for c in DECLARED["bond reference"]["columns"] if c["column"] in frame.columns}
    error = made("bond", cv.convert_table(frame, types))
    assert error is not None and column in error, error


# The last row of a crypto symbol is the contract kept: a funding row of a symbol whose last row is no
# perpetual would never settle, though an earlier row of it is one.
def test_funding_is_held_to_the_kept_row_of_its_symbol(made):
    frame = frame_of("crypto")
    perpetual = frame.index[frame["contractType"] == 2][0]
    frame = pd.concat([frame, frame.loc[[perpetual]].assign(contractType=np.int32(1))], ignore_index=True)
    types = {c["column"]: c["type"] for c in DECLARED["crypto reference"]["columns"] if c["column"] in frame.columns}
    symbol = frame.at[perpetual, "symbol"]
    assert made("crypto", cv.convert_table(frame, types), fundingRate=funding([symbol])) == (
        PREFIX + f"Invalid table for fundingRate: column [symbol] holds {symbol} at row 0, which is no perpetual "
        "(contractType 2) of the security reference: its funding would never be settled.")


# A held bond without its reference row cannot be valued: refused with the table, at creation.
def test_a_held_bond_without_its_reference_row_is_refused_at_creation(made):
    held = cv.convert_table(pd.DataFrame({"symbol": ["B9"], "longPosition": np.array([100000], dtype="int64"),
                                          "longPositionAvgPrice": [100.0]}),
                            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})
    assert made("bond", setLastDayPosition=held) == (
        PREFIX + "Invalid bond initial positions: column [symbol] holds B9 at row 0, should be a bond of the bond "
        "reference.")


# The established dividend row texts name no row: their note does.
def test_a_dividend_row_rule_notes_its_row(runtime):
    with pytest.raises(RuntimeError) as refused:
        cash_and_shares(events([EVENT_A, ("2024-01-20", "2024-01-20", 0.0, 0.3)]))
    assert str(refused.value) == PREFIX + "recordDate should less than exDate."
    assert refused.value.__notes__ == ["Invalid stockDividend: row 1 (600000.XSHG)."]


@pytest.mark.parametrize("declared", list(ENGINE_OF))
def test_an_empty_frame_with_the_columns_is_taken_as_an_empty_typed_table_is(made, declared):
    """pandas gives an empty text column no type of its own (the other columns typed as declared): the
    reference is still an empty one, taken or refused with the same text as an empty table of the
    declared types."""
    engine = ENGINE_OF[declared]
    frame = frame_of(engine).iloc[:0]
    types = {c["column"]: c["type"] for c in DECLARED[declared]["columns"] if c["column"] in frame.columns}
    numbers = {column: kind for column, kind in types.items() if kind not in ("STRING", "SYMBOL")}
    assert made(engine, cv.convert_table(frame, numbers)) == made(engine, cv.convert_table(frame, types))


def number_typed(declared, given_type):
    """(the engine's reference with every DOUBLE column given as `given_type`, the same values as DOUBLE):
    whole types hold the values rounded, FLOAT the float32 nearest, a DECIMAL the values to its places."""
    frame = frame_of(ENGINE_OF[declared])
    types = {c["column"]: c["type"] for c in DECLARED[declared]["columns"] if c["column"] in frame.columns}
    doubles = frame.copy()
    for column in [c for c, kind in types.items() if kind == "DOUBLE"]:
        def held(value):
            if pd.isna(value):
                return None
            if given_type in ("SHORT", "INT", "LONG"):
                return int(round(value))
            if given_type == "FLOAT":
                return np.float32(value)
            return Decimal(repr(float(value))).quantize(Decimal("1e-8"))
        cells = [held(v) for v in frame[column]]
        frame[column] = pd.Series(cells, dtype=object)
        doubles[column] = pd.Series([None if v is None else float(v) for v in cells], dtype=object)
    return (cv.convert_table(frame, {c: (given_type if kind == "DOUBLE" else kind) for c, kind in types.items()}),
            cv.convert_table(doubles, types))


# A DOUBLE column of a reference reads any number type by its value, as the initial positions do:
# the engine is made, or refused with the same text, as with the same values given as DOUBLE.
@pytest.mark.parametrize("given_type", ["INT", "LONG", "SHORT", "FLOAT", "DECIMAL64(8)", "DECIMAL128(8)"])
@pytest.mark.parametrize("declared", list(ENGINE_OF))
def test_a_reference_reads_a_double_column_of_any_number_type(made, declared, given_type):
    typed, doubles = number_typed(declared, given_type)
    assert made(ENGINE_OF[declared], typed) == made(ENGINE_OF[declared], doubles)
    if given_type.startswith("DECIMAL"):
        assert made(ENGINE_OF[declared], typed) is None


# A CHAR or BOOL column holds no number: refused as of the wrong type, whichever reference.
@pytest.mark.parametrize("declared", list(ENGINE_OF))
def test_a_reference_refuses_a_double_column_of_chars(made, declared):
    frame = frame_of(ENGINE_OF[declared])
    types = {c["column"]: c["type"] for c in DECLARED[declared]["columns"] if c["column"] in frame.columns}
    column = next(c for c, kind in types.items() if kind == "DOUBLE")
    frame[column] = pd.Series([1] * len(frame), dtype="int8")
    refused = made(ENGINE_OF[declared], cv.convert_table(frame, dict(types, **{column: "CHAR"})))
    assert refused is not None and column in refused and "DOUBLE" in refused


def events_typed(rows, given_type):
    """events(rows) with the five ratio columns given as `given_type`."""
    frame = events(rows).to_pandas()
    ratios = ["bonusRatio", "capitalConversion", "afterTaxCashDiv", "allotPrice", "allotRatio"]
    whole = given_type in ("SHORT", "INT", "LONG")
    for column in ratios:
        frame[column] = pd.Series([int(v) if whole else Decimal(repr(v)) for v in frame[column]], dtype=object)
    types = {c["column"]: c["type"] for c in DECLARED["stockDividend"]["columns"]}
    return cv.convert_table(frame, dict(types, **{c: given_type for c in ratios}))


# The ratios and prices of a dividend row read any number type by their value: the holder gets the same
# cash and shares as from DOUBLE columns of the same values, and the previous closes take any too.
@pytest.mark.parametrize("given_type, rows", [
    ("INT", [("2024-01-05", "2024-01-08", 1.0, 2.0)]),
    ("LONG", [("2024-01-05", "2024-01-08", 0.0, 3.0)]),
    ("SHORT", [("2024-01-05", "2024-01-08", 1.0, 0.0)]),
    ("DECIMAL64(2)", [EVENT_A]),
    ("DECIMAL128(4)", [EVENT_A, ("2024-01-05", "2024-01-09", 0.2, 0.8)]),
])
def test_a_dividend_reads_its_ratios_of_any_number_type(runtime, given_type, rows):
    assert cash_and_shares(events_typed(rows, given_type)) == cash_and_shares(events(rows))


@pytest.mark.parametrize("given_type, value", [("INT", 20), ("LONG", 20), ("DECIMAL64(2)", Decimal("20.50")),
                                               ("FLOAT", np.float32(20.5))])
def test_the_previous_closes_read_a_price_of_any_number_type(runtime, given_type, value):
    frame = prev_closes().to_pandas()
    frame["prevClose"] = pd.Series([value, value], dtype=object)
    typed = cv.convert_table(frame, {"symbol": "STRING", "tradeDate": "DATE", "prevClose": given_type})
    assert refusal("stock", dataType=np.int32(0), prevClosePrice=typed) is None


# A reference given again after creation reads its number columns by the same rule.
@pytest.mark.parametrize("given_type", ["INT", "FLOAT", "DECIMAL64(8)"])
@pytest.mark.parametrize("declared", ["credit reference", "futures reference"])
def test_a_reference_given_again_reads_a_double_column_of_any_number_type(runtime, declared, given_type):
    config, reference = setup(ENGINE_OF[declared])
    engine = create("reference_again", config, reference)
    try:
        typed, _ = number_typed(declared, given_type)
        if given_type != "INT":
            cv.plugin_backtest_setSecurityReferenceData(engine, typed)
            return
        # whole values may leave a ratio at 0: refused by its value, never by the column's type
        try:
            cv.plugin_backtest_setSecurityReferenceData(engine, typed)
        except RuntimeError as error:
            assert "type" not in str(error)
    finally:
        cv.plugin_backtest_dropBacktestEngine("reference_again")


# A number or date refused on a row whose symbol another row holds too: the refusal (its text and
# notes) names the table and the row, as the listed columns' refusals do.
ROW_NAMED_TABLES = ("bond reference", "futures reference", "option reference", "crypto reference")
ROW_NAMED_CASES = [(table, column, value) for table, column, value, kind in CASES
                   if kind == "refused" and table in ROW_NAMED_TABLES and column != "symbol"]


@pytest.mark.parametrize("table, column, value", ROW_NAMED_CASES, ids=[f"{t}-{c}-{v}" for t, c, v in ROW_NAMED_CASES])
def test_a_refused_reference_value_names_its_table_and_row(runtime, table, column, value):
    engine = ENGINE_OF[table]
    frame = frame_of(engine)
    row = ROW_OF.get((table, column), 0)
    frame = pd.concat([frame, frame.iloc[[row]]], ignore_index=True)  # the symbol again, on the last row
    last = len(frame) - 1
    frame[column] = frame[column].astype(object)
    frame.at[last, column] = value
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    config, _ = setup(engine)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(RuntimeError) as info:
            create("row_named", config, cv.convert_table(frame, types))
    said = " ".join([str(info.value), *getattr(info.value, "__notes__", [])])
    assert table in said and f"row {last}" in said, said
    # a table refused has no row said to be ignored first (under an "error" filter that would be all seen)
    assert not [str(w.message) for w in caught if f" of the {table} (" in str(w.message)]
    assert "row_named" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


# Of a symbol's rows one is read, as each table's declaration says: every other is said to be unread,
# naming the table, the symbol and the row read instead.
REPEATED_ROW_CASES = [("bond", "bond reference", "CFETSBond engine", 0, True),
                      ("futures", "futures reference", "futures engine", 0, False),
                      ("option", "option reference", "option engine", 0, False),
                      ("crypto", "crypto reference", "cryptocurrency engine", 1, False),
                      # a future and an option of the combined table: each account reads its last row
                      ("multi", "multi-asset reference", "multiAsset engine", 0, False),
                      ("multi", "multi-asset reference", "multiAsset engine", 1, False)]


@pytest.mark.parametrize("engine, table, named, row, first_wins", REPEATED_ROW_CASES,
                         ids=[f"{c[0]}-{c[3]}" for c in REPEATED_ROW_CASES])
def test_a_row_another_row_of_its_symbol_replaces_is_said_unread(runtime, engine, table, named, row, first_wins):
    frame = frame_of(engine)
    frame = pd.concat([frame, frame.iloc[[row]]], ignore_index=True)
    last = len(frame) - 1
    symbol = frame["symbol"][row]
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    config, _ = setup(engine)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        create("repeated_rows", config, cv.convert_table(frame, types))
    cv.plugin_backtest_dropBacktestEngine("repeated_rows")
    dropped, read = (last, row) if first_wins else (row, last)
    said = [str(w.message) for w in caught if " of the " + table in str(w.message)]
    assert said == [f"row {dropped} of the {table} ({symbol}, read from row {read}) is not read by the {named} and is "
                    "ignored."]


UNREAD_QUOTE = re.compile(r"row (\d+) of the (.+?) \((.+?), read from row (\d+)\) is not read by the .+? and is ignored\.")
QUOTED_UNREAD = [(table, m) for table, d in DECLARED.items() for c in d["columns"] if c["column"] == "symbol"
                 for m in [UNREAD_QUOTE.search(c["meaning"])] if m and m.group(2) == table]


@pytest.mark.parametrize("table, quote", QUOTED_UNREAD, ids=[t for t, _ in QUOTED_UNREAD])
def test_the_unread_row_a_declaration_quotes_is_the_engines_own_numbering(runtime, table, quote):
    """The quote's rows, counted as the engine counts them (from 0), hold its symbol and the engine's
    own rows the others: the engine says what the declaration quotes."""
    dropped, symbol, read = int(quote.group(1)), quote.group(3), int(quote.group(4))
    frame = frame_of(ENGINE_OF[table])
    same = frame["symbol"] == symbol
    quoted = frame[same].iloc[[0]] if same.any() else frame.iloc[[0]].assign(symbol=symbol)
    others = [frame.iloc[[i]] for i in range(len(frame)) if not same.iloc[i]]
    rows = [quoted if i in (dropped, read) else others.pop(0) for i in range(max(dropped, read) + 1)] + others
    types = {c["column"]: c["type"] for c in DECLARED[table]["columns"] if c["column"] in frame.columns}
    config, _ = setup(ENGINE_OF[table])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        create("quoted_rows", config, cv.convert_table(pd.concat(rows, ignore_index=True), types))
    cv.plugin_backtest_dropBacktestEngine("quoted_rows")
    assert quote.group(0) in [str(w.message) for w in caught]
