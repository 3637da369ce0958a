"""What the multi-asset engine's appendQuotationMsg takes under its keys: an account given under both its
names is refused before any row runs, and the "indicator" table is held to the quotation table's order,
its rows that reach no bar said, not dropped in silence."""
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = "2024-03-04"
STOCK = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
         "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
UNIFIED = dict(STOCK, symbolSource="STRING", tradingDay="DATE", assetType="INT", underlyingPrice="DOUBLE")
OPTION = dict(STOCK, symbolSource="STRING", tradingDay="DATE", underlyingPrice="DOUBLE")
INDICATOR = {"symbol": "STRING", "timestamp": "TIMESTAMP", "x": "DOUBLE"}
REFERENCE = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE", "multiplier": "DOUBLE",
             "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE", "priceTick": "DOUBLE",
             "commission": "DOUBLE", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE", "exerciseDate": "DATE",
             "exerciseSettlementDate": "DATE"}


def at(minute):
    return np.datetime64(f"{DAY}T{minute}", "ms")


def bars(symbol, minutes, form="stock"):
    frame = pd.DataFrame({"symbol": symbol, "tradeTime": [at(m) for m in minutes], "open": 10.0, "low": 10.0,
                          "high": 10.0, "close": 10.0, "volume": 100, "upLimitPrice": 20.0, "downLimitPrice": 0.2})
    if form == "stock":
        return cv.convert_table(frame, STOCK)
    frame["symbolSource"] = "XSHG" if form == "unified" else "CFFEX"
    frame["tradingDay"] = np.datetime64(DAY)
    frame["underlyingPrice"] = 3400.0
    if form == "option":
        return cv.convert_table(frame, OPTION)
    frame["assetType"] = np.int32(0)
    return cv.convert_table(frame, UNIFIED)


def indicator(rows):
    return cv.convert_table(pd.DataFrame({"symbol": "600000.XSHG", "timestamp": [at(m) for m, _ in rows],
                                          "x": [x for _, x in rows]}), INDICATOR)


def options_reference():
    day = np.datetime64("2024-03-29")
    return cv.convert_table(pd.DataFrame({
        "symbol": ["IO-C", "IO-P"], "assetType": [2, 2], "optType": [1, 2], "strikePrice": 3400.0, "multiplier": 100.0,
        "marginRatio": 0.1, "tradeUnit": 1.0, "priceUnit": 1.0, "priceTick": 0.2, "commission": 2.0,
        "deliveryCommissionMode": 1, "lastTradingDay": day, "exerciseDate": day, "exerciseSettlementDate": day}),
        REFERENCE)


def engine(engines, unified, seen):
    def on_bar(context, msg, indicators):
        given = indicators.to_dict() if hasattr(indicators, "to_dict") else {}
        seen.append((str(context["tradeTime"])[11:16], sorted(str(s) for s in msg.to_dict()),
                     {str(s): row["x"].to_python() for s, row in given.items()}))
    config = {"startDate": np.datetime64(DAY), "endDate": np.datetime64(DAY), "strategyGroup": "multiAsset",
              "dataType": np.int32(3), "cash": {"stock": 1e6, "option": 1e6}, "multiAssetQuoteUnifiedInput": unified}
    engines.append("append_keys")
    return cv.plugin_backtest_createBacktester("append_keys", config, {"onBar": cv.FunctionDef(on_bar)}, False,
                                               options_reference())


# Before: no word, and the strategy saw only the table given last (600000.XSHG's or IO-C's bars never ran).
@pytest.mark.parametrize("names, first, second", [
    (("stock", "stocks"), ("600000.XSHG", ["09:31", "09:32"]), ("000001.XSHE", ["09:31", "09:33"])),
    (("stocks", "stock"), ("600000.XSHG", ["09:31", "09:32"]), ("000001.XSHE", ["09:31", "09:33"])),
    (("option", "options"), ("IO-C", ["09:31"], "option"), ("IO-P", ["09:32"], "option")),
    (("options", "option"), ("IO-C", ["09:31"], "option"), ("IO-P", ["09:32"], "option")),
])
def test_an_account_given_under_both_its_names_is_refused_before_any_row_runs(engines, names, first, second):
    seen = []
    handle = engine(engines, False, seen)
    account, alias = sorted(names)
    with pytest.raises(RuntimeError, match=re.escape(f"the multiAsset engine's {account} account is given twice, "
                                                     f"as {account} and {alias}.")):
        cv.plugin_backtest_appendQuotationMsg(handle, {names[0]: bars(*first), names[1]: bars(*second)})
    assert seen == []


# Before: the unified form ran without its indicators, in silence, where the per-account form refused.
@pytest.mark.parametrize("unified", [True, False], ids=["unified", "per account"])
@pytest.mark.parametrize("value", [5, None, "indicator", [1.0]])
def test_an_indicator_that_is_not_a_table_is_refused_in_both_forms(engines, unified, value):
    seen = []
    handle = engine(engines, unified, seen)
    message = {"multiAsset" if unified else "stock": bars("600000.XSHG", ["09:31"], "unified" if unified else "stock"),
               "indicator": value}
    with pytest.raises(RuntimeError, match=re.escape("The value for key indicator should be a table.")):
        cv.plugin_backtest_appendQuotationMsg(handle, message)
    assert seen == []


# Before: a per-account value that is not a table was "The value form of msg should be table.", naming no key.
@pytest.mark.parametrize("unified, key", [(False, "stock"), (False, "option"), (True, "multiAsset")])
@pytest.mark.parametrize("value", [5, "stock", [1.0]])
def test_a_quotation_value_that_is_not_a_table_is_refused_naming_its_key(engines, unified, key, value):
    seen = []
    handle = engine(engines, unified, seen)
    with pytest.raises(RuntimeError, match=re.escape(f"The value for key {key} should be a table.")):
        cv.plugin_backtest_appendQuotationMsg(handle, {key: value})
    assert seen == []


# Before: "Can't get quotation column: symbol." named no table, so it read as the quotation table's fault.
@pytest.mark.parametrize("unified", [True, False], ids=["unified", "per account"])
def test_an_indicator_table_without_its_columns_is_named(engines, unified):
    seen = []
    handle = engine(engines, unified, seen)
    wrong = cv.convert_table(pd.DataFrame({"sym": ["600000.XSHG"], "timestamp": [at("09:31")], "x": [1.0]}),
                             {"sym": "STRING", "timestamp": "TIMESTAMP", "x": "DOUBLE"})
    message = {"multiAsset" if unified else "stock": bars("600000.XSHG", ["09:31"], "unified" if unified else "stock"),
               "indicator": wrong}
    with pytest.raises(RuntimeError, match=re.escape("Can't get quotation column: symbol. In the table given as "
                                                     "\"indicator\".")):
        cv.plugin_backtest_appendQuotationMsg(handle, message)
    assert seen == []


def run(engines, unified, calls):
    seen = []
    handle = engine(engines, unified, seen)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for minutes, rows in calls:
            message = {"multiAsset" if unified else "stock": bars("600000.XSHG", minutes,
                                                                   "unified" if unified else "stock")}
            if rows is not None:
                message["indicator"] = indicator(rows)
            cv.plugin_backtest_appendQuotationMsg(handle, message)
        cv.plugin_backtest_appendEndMarker(handle)
    return seen, [str(w.message) for w in caught]


# Before: the refused rows were lost (a row behind a later one) or replaced the first (a time given twice).
@pytest.mark.parametrize("unified", [True, False], ids=["unified", "per account"])
@pytest.mark.parametrize("rows, refusal", [
    ([("09:32", 2.0), ("09:31", 1.0)],
     "The times of quotation must be increasive. Row 1 (600000.XSHG) is at 2024.03.04T09:31:00.000, before row 0 "
     "(600000.XSHG) at 2024.03.04T09:32:00.000. In the table given as \"indicator\"."),
    ([("09:31", 1.0), ("09:31", 5.0), ("09:32", 2.0)],
     "The times of quotation must be increasive for each symbol: row 1 (600000.XSHG) repeats the time "
     "2024.03.04T09:31:00.000 of an earlier row of its symbol. In the table given as \"indicator\"."),
])
def test_indicator_rows_out_of_order_are_refused_before_any_row_runs(engines, unified, rows, refusal):
    seen = []
    handle = engine(engines, unified, seen)
    message = {"multiAsset" if unified else "stock": bars("600000.XSHG", ["09:31", "09:32"],
                                                           "unified" if unified else "stock"),
               "indicator": indicator(rows)}
    with pytest.raises(RuntimeError, match=re.escape(refusal)):
        cv.plugin_backtest_appendQuotationMsg(handle, message)
    assert seen == []


# Before: the same runs without a word. A bar gets the rows of its own time given with its call; the
# others are dropped and said, the first of them named.
@pytest.mark.parametrize("unified", [True, False], ids=["unified", "per account"])
@pytest.mark.parametrize("calls, got, said", [
    ([(["09:31", "09:32"], [("09:31", 1.0), ("09:32", 2.0)])],
     [{"600000.XSHG": 1.0}, {"600000.XSHG": 2.0}], []),
    # a row ahead of its bar's call
    ([(["09:31"], [("09:31", 1.0), ("09:32", 2.0)]), (["09:32"], None)],
     [{"600000.XSHG": 1.0}, {}],
     ["1 row of the table given as \"indicator\" reached no bar and is dropped, the first row 1 (600000.XSHG) at "
      "2024.03.04T09:32:00.000: a bar gets the rows of its own time given with its call."]),
    # a time with no bar, and rows after the last bar
    ([(["09:31", "09:32"], [("09:31:30", 7.0), ("09:32", 2.0), ("09:33", 3.0), ("09:34", 4.0)])],
     [{}, {"600000.XSHG": 2.0}],
     ["3 rows of the table given as \"indicator\" reached no bar and are dropped, the first row 0 (600000.XSHG) at "
      "2024.03.04T09:31:30.000: a bar gets the rows of its own time given with its call."]),
])
def test_indicator_rows_no_bar_gets_are_said(engines, unified, calls, got, said):
    seen, warned = run(engines, unified, calls)
    assert [indicators for _, _, indicators in seen] == got
    assert warned == said


# The accounts of the quotation dictionary and the names of createBacktester's callbacks are read
# as the config's keys are: a bytes or cv.String key by its text, one name in two spellings refused.
@pytest.mark.parametrize("spelling", [b"stock", cv.String("stock")], ids=["bytes", "String"])
def test_an_account_of_the_quotation_dictionary_is_read_by_its_text(engines, spelling):
    seen = []
    handle = engine(engines, False, seen)
    cv.plugin_backtest_appendQuotationMsg(handle, {spelling: bars("600000.XSHG", ["09:31", "09:32"])})
    assert [minute for minute, _, _ in seen] == ["09:31"]
    with pytest.raises(RuntimeError, match=re.escape("In the quotation dictionary, the account stock is given twice "
                                                     "(as str and as bytes).")):
        cv.plugin_backtest_appendQuotationMsg(handle, {"stock": bars("600000.XSHG", ["09:33"]),
                                                       b"stock": bars("600000.XSHG", ["09:34"])})


def test_a_callback_named_by_bytes_is_read_by_its_text(engines):
    seen = []
    config = {"startDate": np.datetime64(DAY), "endDate": np.datetime64(DAY), "strategyGroup": "stock",
              "dataType": np.int32(3), "cash": 1e6}
    on_bar = cv.FunctionDef(lambda context, msg, indicators: seen.append(1))
    handle = cv.plugin_backtest_createBacktester("callback_bytes", config, {b"onBar": on_bar})
    engines.append("callback_bytes")
    cv.plugin_backtest_appendQuotationMsg(handle, bars("600000.XSHG", ["09:31", "09:32"]))
    assert seen
    with pytest.raises(RuntimeError, match=re.escape("The callback onBar is given twice (as str and as bytes).")):
        cv.plugin_backtest_createBacktester("callback_twice", config, {"onBar": on_bar, b"onBar": on_bar})
    assert "callback_twice" not in cv.plugin_backtest_getBacktestEngineList().to_dict()
