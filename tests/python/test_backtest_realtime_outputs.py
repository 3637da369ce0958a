"""setRealTimeOutputTable: the tables a strategy gives the engine to append to as the run goes. A key
the engine never writes to (a typo, another engine's key, an indicator kind nothing subscribed) is
said rather than taken in silence; a later call changes only the keys it gives; a table of the wrong
columns is refused naming the columns expected."""
import re
import warnings
from decimal import Decimal

import numpy as np
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv
import test_backtest_options_run as options
from intake_engines import ENGINE_KINDS, at

DAYS = inv.WEEKDAYS[:2]


def engine_of(engines, kind_name, on_quote=None):
    kind = inv.KINDS[kind_name]()
    name = f"outputs_{kind_name}"
    engines.append(name)

    def quote(context, msg, indicators=None):
        if on_quote is not None:
            on_quote(kind, context)
    return kind, inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(quote)})


def said(engine, outputs):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_setRealTimeOutputTable(engine, outputs)
    return [str(w.message) for w in caught]


def details_of(engine):
    return cv.plugin_backtest_getTradeDetails(engine)


@pytest.mark.parametrize("kind_name, outputs, expected", [
    ("stock", lambda t: {"tradeDetail": t},
     ["output 'tradeDetail' of setRealTimeOutputTable on the stock engine is not read by any engine and is "
      "ignored; the nearest known output is 'tradeDetails'."]),
    ("stock", lambda t: {"secuPosition": t},
     ["output 'secuPosition' of setRealTimeOutputTable is not written by the stock engine and is ignored."]),
    ("stock", lambda t: {"kline": t},
     ["output 'kline' of setRealTimeOutputTable is taken unchecked: the stock engine has no kline indicator "
      "subscribed to write to it."]),
    ("credit", lambda t: {"position": t},
     ["output 'position' of setRealTimeOutputTable is not written by the securityCreditAccount engine and is "
      "ignored."]),
    # "stocks" names the stock account here as at every other call
    ("multi", lambda t: {"futures": {"tradeDetails": t}, "stocks": {"tradeDetails": t}}, []),
    ("multi", lambda t: {"futures": {"tradeDetails": t}, "stockz": {"tradeDetails": t}},
     ["account 'stockz' of setRealTimeOutputTable on the multiAsset engine is not read by any engine and is "
      "ignored; the nearest known account is 'stock'."]),
    # an account the engine did not build writes nothing: its tables are ignored, even when of the wrong form
    ("multi", lambda t: {"option": {"tradeDetails": t}, "futures": {"tradeDetails": t}},
     ["account 'option' of setRealTimeOutputTable is not read by the multiAsset engine, which has no option "
      "account, and is ignored."]),
    ("multi", lambda t: {"option": "no dictionary", "futures": {}},
     ["account 'option' of setRealTimeOutputTable is not read by the multiAsset engine, which has no option "
      "account, and is ignored."]),
    ("multi", lambda t: {"option": None}, []),
    ("crypto_spot", lambda t: {"spot": {"tradeDetail": None}},
     ["output 'tradeDetail' of setRealTimeOutputTable on the cryptocurrency engine's spot account is not read "
      "by any engine and is ignored; the nearest known output is 'tradeDetails'."]),
    ("stock", lambda t: {"stock": {"tradeDetails": t}},
     ["output 'stock' of setRealTimeOutputTable names an account of the multiAsset or cryptocurrency engine; the "
      "stock engine takes its tables without one, and ignores it."]),
    ("stock", lambda t: {"tradeDetails": t}, []),
    ("crypto_spot", lambda t: {"spot": {"tradeDetails": t}}, []),
    # each engine's keys: the indicator kinds of ticks are not the cryptocurrency engine's, the credit
    # account's positions are its own
    ("crypto_spot", lambda t: {"spot": {"tick": None, "position": None}},
     ["output 'tick' of setRealTimeOutputTable is not written by the cryptocurrency engine's spot account and is "
      "ignored."]),
    ("credit", lambda t: {"secuPosition": None, "tradingPosition": None, "secuLendingPosition": None, "tick": None},
     []),
    # a table under a key the account does not write is ignored, not then said to be taken unchecked
    ("crypto_spot", lambda t: {"spot": {"tick": t, "entrust": t}},
     ["output 'tick' of setRealTimeOutputTable is not written by the cryptocurrency engine's spot account and is "
      "ignored.",
      "output 'entrust' of setRealTimeOutputTable is not written by the cryptocurrency engine's spot account and "
      "is ignored."]),
    ("multi", lambda t: {"stock": {"secuPosition": None, "trade": None}},
     ["output 'secuPosition' of setRealTimeOutputTable is not written by the multiAsset engine's stock account and "
      "is ignored."]),
    ("stock", lambda t: {"spot": {"tradeDetails": t}},
     ["output 'spot' of setRealTimeOutputTable names an account of the multiAsset or cryptocurrency engine; the "
      "stock engine takes its tables without one, and ignores it."]),
    # an account's other name is an account's name too
    ("stock", lambda t: {"stocks": {"kline": t}, "perp": {"kline": t}},
     ["output 'stocks' of setRealTimeOutputTable names an account of the multiAsset or cryptocurrency engine; the "
      "stock engine takes its tables without one, and ignores it.",
      "output 'perp' of setRealTimeOutputTable names an account of the multiAsset or cryptocurrency engine; the "
      "stock engine takes its tables without one, and ignores it."]),
    ("crypto_spot", lambda t: {"spot": {"perp": {"kline": t}}},
     ["output 'perp' of setRealTimeOutputTable names an account of the multiAsset or cryptocurrency engine; the "
      "cryptocurrency engine's spot account takes its tables without one, and ignores it."]),
    ("multi", lambda t: {"stock": {"options": {"kline": t}}},
     ["output 'options' of setRealTimeOutputTable names an account of the multiAsset or cryptocurrency engine; the "
      "multiAsset engine's stock account takes its tables without one, and ignores it."]),
])
def test_a_key_the_engine_does_not_write_is_said(engines, kind_name, outputs, expected):
    kind, engine = engine_of(engines, kind_name)
    table = kind.query("getTradeDetails", engine) if kind.account else details_of(engine)
    assert said(engine, outputs(table)) == expected


# The refusal names the call the user made.
@pytest.mark.parametrize("kind_name, outputs", [
    ("stock", lambda t: {"kline": {"ohlc": t}}),
    ("multi", lambda t: {"stock": {"kline": [t, t]}}),
    ("crypto_spot", lambda t: {"spot": {"kline": 5}}),
])
def test_a_value_that_is_not_a_table_is_refused_naming_the_call(engines, kind_name, outputs):
    kind, engine = engine_of(engines, kind_name)
    table = kind.query("getTradeDetails", engine) if kind.account else details_of(engine)
    with pytest.raises(Exception, match=r"^\[PLUGIN::BACKTEST\] kline must be a Table for setRealTimeOutputTable$"):
        cv.plugin_backtest_setRealTimeOutputTable(engine, outputs(table))


# A kept indicator table was said unchecked again at every later call, one giving no key too.
@pytest.mark.parametrize("kind_name, given, unchecked", [
    ("stock", lambda t: {"kline": t},
     "output 'kline' of setRealTimeOutputTable is taken unchecked: the stock engine has no kline indicator "
     "subscribed to write to it."),
    ("crypto_spot", lambda t: {"spot": {"kline": t}},
     "output 'kline' of setRealTimeOutputTable is taken unchecked: the cryptocurrency engine's spot account has "
     "no kline indicator subscribed to write to it."),
])
def test_an_unchecked_indicator_table_is_said_when_given_not_at_later_calls(engines, kind_name, given, unchecked):
    kind, engine = engine_of(engines, kind_name)
    table = kind.query("getTradeDetails", engine) if kind.account else details_of(engine)
    assert said(engine, given(table)) == [unchecked]
    assert said(engine, {}) == []
    later = {"spot": {"tradeDetails": table}} if kind.account else {"tradeDetails": table}
    assert said(engine, later) == []
    # another table under the key is said again
    other = kind.query("getTradeDetails", engine) if kind.account else details_of(engine)
    assert said(engine, given(other)) == [unchecked]


def test_a_later_call_keeps_the_tables_of_keys_it_does_not_give(engines):
    def buy_once(kind, context):
        if "sent" not in context:
            context["sent"] = 1
            kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "")
    kind, engine = engine_of(engines, "stock", buy_once)
    details, daily = details_of(engine), cv.plugin_backtest_getDailyTotalPortfolios(engine)
    dropped = details_of(engine)
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"tradeDetails": details, "totalPortfolios": None})
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"dailyTotalPortfolios": daily, "position": None})
    # A refused call changes nothing: its tradeDetails table is not taken either.
    with pytest.raises(RuntimeError, match="wrong table structure for dailyPosition"):
        cv.plugin_backtest_setRealTimeOutputTable(engine, {"tradeDetails": dropped, "dailyPosition": daily})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert details.to_pandas()["orderStatus"].tolist() == [4, 1]
    assert len(daily.to_pandas()) == len(DAYS)
    assert len(dropped.to_pandas()) == 0


def test_none_stops_a_table(engines):
    kind, engine = engine_of(engines, "stock", lambda kind, context: kind.submit(
        context["engine"], context["tradeTime"], kind.price, kind.lot, 1, ""))
    details = details_of(engine)
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"tradeDetails": details})
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"tradeDetails": None})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(details.to_pandas()) == 0
    assert len(details_of(engine).to_pandas()) > 0


@pytest.mark.parametrize("drop, difference", [
    ("orderInfo", "the table has 11 columns"),    # the engine writes orderInfo (outputOrderInfo)
    (None, "its column 2 (symbol) is INT where symbol is STRING"),
])
def test_a_table_of_other_columns_is_refused_naming_the_expected_ones(engines, drop, difference):
    kind, engine = engine_of(engines, "stock")
    frame = details_of(engine).to_pandas()
    types = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
             "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
             "tradeQty": "LONG", "orderStatus": "INT", "label": "STRING", "orderInfo": "STRING"}
    if drop is None:
        types["symbol"] = "INT"
    else:
        frame = frame.drop(columns=[drop])
        types.pop(drop)
    given = cv.convert_table(frame[list(types)], types)
    with pytest.raises(RuntimeError) as raised:
        cv.plugin_backtest_setRealTimeOutputTable(engine, {"tradeDetails": given})
    text = str(raised.value)
    assert text.startswith("[PLUGIN::BACKTEST] wrong table structure for tradeDetails: " + difference + "; ")
    assert "expected the columns orderId LONG, symbol STRING," in text


def test_a_table_of_the_right_types_under_other_names_is_refused(engines):
    # Rows are appended by position: swapped names of one type would put cash under totalEquity.
    kind, engine = engine_of(engines, "stock")
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine)
    columns = list(daily.to_pandas().columns)
    swap = {"cash": "cash as totalEquity", "totalEquity": "totalEquity as cash"}
    given = cv._global_exec("select " + ", ".join(swap.get(c, c) for c in columns) + " from d", {"d": daily})
    with pytest.raises(RuntimeError) as raised:
        cv.plugin_backtest_setRealTimeOutputTable(engine, {"dailyTotalPortfolios": given})
    assert str(raised.value).startswith("[PLUGIN::BACKTEST] wrong table structure for dailyTotalPortfolios: its "
                                        "column 5 is totalEquity where cash is written; ")


@pytest.mark.parametrize("kind_name, engine_name", [("bond", "CFETSBond"), ("xshg_bond", "XSHGBond")])
def test_output_warnings_name_the_bond_engine_as_it_names_itself(engines, kind_name, engine_name):
    kind, engine = engine_of(engines, kind_name)
    table = details_of(engine)
    assert said(engine, {"secuPosition": table, "kline": table}) == [
        f"output 'secuPosition' of setRealTimeOutputTable is not written by the {engine_name} engine and is ignored.",
        f"output 'kline' of setRealTimeOutputTable is taken unchecked: the {engine_name} engine has no kline "
        "indicator subscribed to write to it."]


@pytest.mark.parametrize("outputs", [lambda t: {"tradeDetails": t}, lambda t: {"futures": {"tradeDetails": t}}])
def test_a_multi_asset_engine_sharing_its_cash_refuses_outputs_before_reading_them(engines, outputs):
    kind = inv.multi_kind()
    kind.config = dict(kind.config, cash={"stock,futures": 6e6})
    engines.append("outputs_shared")
    engine = inv.create_kind(kind, "outputs_shared", DAYS,
                             {kind.quote_callback: cv.FunctionDef(lambda c, m, i=None: None)})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(RuntimeError, match="^\\[PLUGIN::BACKTEST\\] Not support setRealTimeOutputTable interface "
                                               "when share the same account\\.$"):
            cv.plugin_backtest_setRealTimeOutputTable(engine, outputs(cv.plugin_backtest_getTradeDetails(engine)))
    assert [str(w.message) for w in caught] == []


@pytest.mark.parametrize("kind_name, outputs", [("stock", {}), ("multi", {}), ("multi", {"futures": {}})])
def test_an_empty_dictionary_changes_nothing(engines, kind_name, outputs):
    kind, engine = engine_of(engines, kind_name, lambda kind, context: kind.submit(
        context["engine"], context["tradeTime"], kind.price, kind.lot, 1, ""))
    table = kind.query("getTradeDetails", engine) if kind.account else details_of(engine)
    given = {"futures": {"tradeDetails": table}} if kind_name == "multi" else {"tradeDetails": table}
    cv.plugin_backtest_setRealTimeOutputTable(engine, given)
    assert said(engine, outputs) == []
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(table.to_pandas()) > 0


def portfolio_table(portfolio):
    """An empty table of the columns of a getTotalPortfolios answer, in its order: tradeDate a DATE,
    every figure a DOUBLE; the crypto engine's answer, a one-row table, emptied."""
    if hasattr(portfolio, "to_pandas"):
        return cv._global_exec("def (t) { return select * from t where 1 == 0 }")(portfolio)
    keys = [str(key) for key in portfolio.to_dict()]
    return cv.convert_table({key: [] for key in keys},
                            {key: "DATE" if key == "tradeDate" else "DOUBLE" for key in keys})


# (kind, the account whose table is given, the rows one filled buy writes): a multi-asset account's
# totalPortfolios table has the columns of that account's getTotalPortfolios, not of the engine's
# daily portfolios; a crypto account's those of its one-row table, written after each order event
# (the buy accepted, then filled). Only the traded account has a row to write.
PORTFOLIO_OUTPUTS = [("stock", None, 1), ("futures", None, 1), ("multi", "futures", 1), ("multi", "stock", 0),
                     ("crypto_spot", "spot", 2), ("crypto_futures", "futures", 2)]


@pytest.mark.parametrize("kind_name, account, rows", PORTFOLIO_OUTPUTS)
def test_a_total_portfolios_table_takes_the_columns_of_get_total_portfolios(engines, kind_name, account, rows):
    def buy_once(kind, context):
        if "sent" not in context:
            context["sent"] = 1
            kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "")
    kind, engine = engine_of(engines, kind_name, buy_once)
    if account is None:
        table = portfolio_table(cv.plugin_backtest_getTotalPortfolios(engine))
        outputs = {"totalPortfolios": table}
    else:
        table = portfolio_table(cv.plugin_backtest_getTotalPortfolios(engine, account))
        outputs = {account: {"totalPortfolios": table}}
    cv.plugin_backtest_setRealTimeOutputTable(engine, outputs)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(table.to_pandas()) == rows


# Before: a multi-asset account's refusal said "totalPortfolios" alone, where its indicator tables' say
# the account ("stock.kline").
@pytest.mark.parametrize("account, other, key", [("stock", "futures", "totalPortfolios"),
                                                 ("futures", "stock", "totalPortfolios"),
                                                 ("stock", "futures", "tradeDetails")])
def test_a_multi_asset_account_table_of_other_columns_is_refused_naming_the_account(engines, account, other, key):
    kind, engine = engine_of(engines, "multi")
    if key == "totalPortfolios":
        table = portfolio_table(cv.plugin_backtest_getTotalPortfolios(engine, other))
    else:
        table = indicator_table(["symbol", "zz"])
    with pytest.raises(RuntimeError, match=rf"^\[PLUGIN::BACKTEST\] wrong table structure for {account}\.{key}: "):
        cv.plugin_backtest_setRealTimeOutputTable(engine, {account: {key: table}})


# The option engine, each multi-asset account and the credit engine (but for its snapshot and kline
# tables) took an indicator table nothing subscribed without a word, and no engine said "transaction".
@pytest.mark.parametrize("key", ["snapshot", "snapshot_kline", "kline", "tick", "entrust", "trade", "transaction"])
@pytest.mark.parametrize("kind_name, outputs, engine_name", [
    ("stock", lambda key, t: {key: t}, "stock engine"),
    ("option", lambda key, t: {key: t}, "option engine"),
    ("credit", lambda key, t: {key: t}, "securityCreditAccount engine"),
    ("multi", lambda key, t: {"stock": {key: t}}, "multiAsset engine's stock account"),
    ("multi", lambda key, t: {"futures": {key: t}}, "multiAsset engine's futures account"),
], ids=["stock", "option", "credit", "multi stock", "multi futures"])
def test_an_indicator_table_nothing_subscribed_is_said_once_by_every_engine(engines, kind_name, outputs, engine_name, key):
    kind, engine = engine_of(engines, kind_name)
    table = kind.query("getTradeDetails", engine) if kind.account else details_of(engine)
    assert said(engine, outputs(key, table)) == [
        f"output '{key}' of setRealTimeOutputTable is taken unchecked: the {engine_name} has no {key} indicator "
        "subscribed to write to it."]
    assert said(engine, outputs(key, table)) == []    # kept, said when given
    assert said(engine, {}) == []


# A subscription refused outside initialize was recorded all the same: a kline table was then
# checked against it (one of other columns refused), and genIndicatorColumns answered its columns.
@pytest.mark.parametrize("kind_name, engine_name", [
    ("stock", "stock engine"), ("option", "option engine"), ("credit", "securityCreditAccount engine"),
    ("bond", "CFETSBond engine"),
])
def test_a_refused_subscription_leaves_nothing_behind(engines, kind_name, engine_name):
    kind, engine = engine_of(engines, kind_name)
    with pytest.raises(RuntimeError, match="Invoke subscribeIndicator should in initialize function"):
        cv.plugin_backtest_subscribeIndicator(engine, "kline", {"fast": cv._global_exec("<mavg(close, 2)>")})
    assert said(engine, {"kline": details_of(engine)}) == [
        f"output 'kline' of setRealTimeOutputTable is taken unchecked: the {engine_name} has no kline indicator "
        "subscribed to write to it."]
    assert cv.plugin_backtest_genIndicatorColumns(engine, "kline").to_pandas().columns.tolist() == ["symbol"]


def kline_engine(kind_name, account, columns):
    """An engine of intake_engines' `kind_name` subscribing one kline indicator per column of
    `columns` for `account`; onBar keeps the value of the first."""
    kind = ENGINE_KINDS[kind_name]
    seen = []
    metrics = {column: cv._global_exec("<close>") for column in columns}
    callbacks = {"initialize": cv.FunctionDef(lambda context: cv.plugin_backtest_subscribeIndicator(
                     context["engine"], "kline", metrics, account)),
                 "onBar": cv.FunctionDef(lambda context, msg, ind: seen.append(ind[kind.symbol][columns[0]]))}
    engine = (cv.plugin_backtest_createBacktester("kline_outputs", kind.config(), callbacks, False,
                                                  kind.reference(kind.symbol)) if kind.reference
              else cv.plugin_backtest_createBacktester("kline_outputs", kind.config(), callbacks))
    return kind, engine, seen


def indicator_table(columns, types=None):
    return cv.convert_table({name: [] for name in columns},
                            types or {name: "STRING" if name == "symbol" else "DOUBLE" for name in columns})


# Before: after the first append the crypto engine said a new kline table had no kline indicator
# subscribed, never wrote to it, and kept writing to the table given before, None or not.
@pytest.mark.parametrize("replace_with_new", [True, False], ids=["a new table", "None"])
def test_a_crypto_indicator_table_given_after_the_first_append_takes_the_later_rows(replace_with_new):
    kind, engine, seen = kline_engine("crypto bars", "spot", ["c"])
    try:
        before, after = indicator_table(["symbol", "c"]), indicator_table(["symbol", "c"])
        cv.plugin_backtest_setRealTimeOutputTable(engine, {"spot": {"kline": before}})
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0),
                                                                   (kind.symbol, at("09:32"), 10.0)]))
        written_before = len(before.to_pandas())
        assert said(engine, {"spot": {"kline": after if replace_with_new else None}}) == []
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:33"), 11.0),
                                                                   (kind.symbol, at("09:34"), 11.0)]))
        assert len(before.to_pandas()) == written_before
        assert len(after.to_pandas()) == (len(seen) - written_before if replace_with_new else 0)
        with pytest.raises(RuntimeError, match=r"wrong table structure for spot\.kline"):
            cv.plugin_backtest_setRealTimeOutputTable(engine, {"spot": {"kline": indicator_table(["symbol", "x"])}})
    finally:
        cv.plugin_backtest_dropBacktestEngine("kline_outputs")


# Before: the multi-asset engine took an account's indicator table of any columns, wrote other names
# by position and died at the first append on other types or another count of columns.
@pytest.mark.parametrize("appended_first", [False, True], ids=["before the first append", "after it"])
@pytest.mark.parametrize("columns, types, difference", [
    (["symbol", "x", "y"], None, "its column 2 is x where c is written"),
    (["sym", "x", "y"], {"sym": "INT", "x": "STRING", "y": "DATE"}, "its column 1"),
    (["symbol"], None, "the table has 1 columns"),
])
def test_a_multi_asset_account_indicator_table_is_checked_against_its_subscription(columns, types, difference,
                                                                                    appended_first):
    kind, engine, seen = kline_engine("multi-asset bars", "stock", ["c", "d"])
    try:
        if appended_first:
            cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
        with pytest.raises(RuntimeError, match=r"wrong table structure for stock\.kline: " + difference):
            cv.plugin_backtest_setRealTimeOutputTable(engine, {"stock": {"kline": indicator_table(columns, types)}})
        right = indicator_table(["symbol", "c", "d"])
        cv.plugin_backtest_setRealTimeOutputTable(engine, {"stock": {"kline": right}})
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:32"), 10.0),
                                                                   (kind.symbol, at("09:33"), 10.0)]))
        assert len(right.to_pandas()) > 0
    finally:
        cv.plugin_backtest_dropBacktestEngine("kline_outputs")


# (engine, the account given by another of its names, the name the queries take): the tables are
# that account's, as every other call reads the name.
@pytest.mark.parametrize("kind_name, alias, account", [("multi", "stocks", "stock"), ("crypto_futures", "perp", "futures")])
def test_an_account_named_by_its_other_name_gets_its_rows(engines, kind_name, alias, account):
    kind, engine = engine_of(engines, kind_name)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, account)
    assert said(engine, {alias: {"dailyTotalPortfolios": daily}}) == []
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(daily.to_pandas()) == len(DAYS)


# The two names are said in one order whichever the caller gave first, as the cash and quotation doors say them.
@pytest.mark.parametrize("given_order", [1, -1])
@pytest.mark.parametrize("kind_name, names", [("multi", ("stock", "stocks")), ("crypto_futures", ("futures", "perp"))])
def test_an_account_given_under_two_names_is_refused(engines, kind_name, names, given_order):
    kind, engine = engine_of(engines, kind_name)
    outputs = {name: {"tradeDetails": kind.query("getTradeDetails", engine)} for name in names[::given_order]}
    with pytest.raises(RuntimeError, match=f"account is given twice, as {names[0]} and {names[1]}"):
        cv.plugin_backtest_setRealTimeOutputTable(engine, outputs)


# Before: both taken without a word, and the table under "kline" ("snapshot_kline") never written.
@pytest.mark.parametrize("given", [("kline", "ohlc"), ("ohlc", "kline"), ("snapshot_kline", "snapshot_ohlc")])
@pytest.mark.parametrize("kind_name, wrap, engine_name", [
    ("stock", lambda d: d, "stock engine"),
    ("multi", lambda d: {"stock": d}, "multiAsset engine's stock account"),
    ("crypto_spot", lambda d: {"spot": d}, "cryptocurrency engine's spot account"),
])
def test_an_output_given_under_both_its_names_is_refused(engines, kind_name, wrap, engine_name, given):
    kind, engine = engine_of(engines, kind_name)
    table = kind.query("getTradeDetails", engine)
    # None under one name is refused too: it would say both stop and write
    for values in ((table, table), (None, table)):
        first, second = sorted(given, key=lambda key: "ohlc" in key)
        with pytest.raises(RuntimeError, match=re.escape(f"the {engine_name}'s {first} output is given twice, as "
                                                         f"{first} and {second}.")):
            cv.plugin_backtest_setRealTimeOutputTable(engine, wrap(dict(zip(given, values))))


# Before: the accounts checked before the refused one kept the tables the refused call gave them.
@pytest.mark.parametrize("kind_name, good, bad", [("multi", "stock", "futures"), ("crypto_spot", "spot", "futures"),
                                                  ("crypto_spot", "futures", "spot")])
def test_a_refused_call_of_several_accounts_gives_no_account_its_tables(engines, kind_name, good, bad):
    kind, engine = engine_of(engines, kind_name)
    taken = cv.plugin_backtest_getDailyTotalPortfolios(engine, good)
    refused = cv.plugin_backtest_getDailyTotalPortfolios(engine, good)
    cv.plugin_backtest_setRealTimeOutputTable(engine, {good: {"dailyTotalPortfolios": taken}})
    # a daily portfolios table is no trade details table
    wrong = cv.plugin_backtest_getDailyTotalPortfolios(engine, bad)
    with pytest.raises(RuntimeError, match="wrong table structure for"):
        cv.plugin_backtest_setRealTimeOutputTable(engine, {good: {"dailyTotalPortfolios": refused},
                                                           bad: {"tradeDetails": wrong}})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(refused.to_pandas()) == 0
    assert len(taken.to_pandas()) == len(DAYS)


# The crypto engine's account names, one reading at the three indicator doors: (name, the account the
# calls of one account take it for, the account it names as a key of setRealTimeOutputTable; None for
# none). No account ("") is the spot account, as submitOrder and getTotalPortfolios read it; as a key
# it names no account's tables.
CRYPTO_ACCOUNT_NAMES = [("spot", "spot", "spot"), ("futures", "futures", "futures"), ("perp", "futures", "futures"),
                        ("option", "option", "option"), ("stock", None, None), ("Spot", None, None),
                        ("", "spot", None)]


@pytest.mark.parametrize("name, account, table_account", CRYPTO_ACCOUNT_NAMES)
def test_the_crypto_indicator_doors_read_an_account_name_alike(name, account, table_account):
    answers = []

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"c": cv._global_exec("<close>")}, name)
            answers.append("taken")
        except RuntimeError as error:
            answers.append(str(error))

    kind = ENGINE_KINDS["crypto bars"]
    engine = cv.plugin_backtest_createBacktester("crypto_names", kind.config(), {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(lambda context, msg, ind: None)},
        False, kind.reference(kind.symbol))
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            cv.plugin_backtest_setRealTimeOutputTable(engine, {name: {"kline": indicator_table(["symbol", "c"])}})
        warned = [str(w.message) for w in caught]
        if table_account is None:
            assert len(warned) == 1 and warned[0].startswith(f"account '{name}' of setRealTimeOutputTable")
        else:
            assert warned == []
        if account is None:
            assert answers == [f"[PLUGIN::BACKTEST] unknown contractType: {name}"]
            with pytest.raises(RuntimeError, match=f"Invalid accountType: {name}$"):
                cv.plugin_backtest_genIndicatorColumns(engine, "kline", name)
        else:
            assert answers == ["taken"]
            assert cv.plugin_backtest_genIndicatorColumns(engine, "kline", name).to_pandas().columns.tolist() == \
                ["symbol", "c"]
            # called without an account it answers the spot account's
            spot = cv.plugin_backtest_genIndicatorColumns(engine, "kline").to_pandas().columns.tolist()
            assert spot == (["symbol", "c"] if account == "spot" else ["symbol"])
    finally:
        cv.plugin_backtest_dropBacktestEngine("crypto_names")


def crypto_door_answers(name):
    """What each door of the crypto engine answers for the account `name`: the refusal's text, or what
    the answer is (the order ids' count, a table's row count, a dictionary's keys)."""
    kind = ENGINE_KINDS["crypto bars"]
    sent = {}

    def on_bar(context, msg, indicators):
        if sent:
            return
        order = ("BTCUSDT", "", context["tradeTime"], 5, Decimal("100"), 0, 0, Decimal("1"), 1, 0, 0,
                 context["tradeTime"])
        try:
            sent["submitOrder"] = len(cv.plugin_backtest_submitOrder(context["engine"], order, "x", np.int32(0), name))
        except RuntimeError as error:
            sent["submitOrder"] = str(error)

    engine = cv.plugin_backtest_createBacktester("crypto_doors", kind.config(), {"onBar": cv.FunctionDef(on_bar)},
                                                 False, kind.reference(kind.symbol))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 100.0),
                                                                  (kind.symbol, at("09:32"), 100.0)]))
        doors = {
            "getAvailableCash": lambda: cv.plugin_backtest_getAvailableCash(engine, name),
            "getPosition": lambda: sorted(cv.plugin_backtest_getPosition(engine, "BTCUSDT", name).to_dict()),
            "getTotalPortfolios": lambda: len(cv.plugin_backtest_getTotalPortfolios(engine, name).to_pandas()),
            "getTradeDetails": lambda: len(cv.plugin_backtest_getTradeDetails(engine, name).to_pandas()),
            "getDailyPosition": lambda: len(cv.plugin_backtest_getDailyPosition(engine, name).to_pandas()),
            "getOpenOrders": lambda: len(cv.plugin_backtest_backtestGetOpenOrders(engine, "BTCUSDT", None, None,
                                                                                  name).to_pandas()),
            "genIndicatorColumns": lambda: cv.plugin_backtest_genIndicatorColumns(engine, "kline", name)
            .to_pandas().columns.tolist(),
        }
        answers = dict(sent)
        for door, call in doors.items():
            try:
                answers[door] = call()
            except RuntimeError as error:
                answers[door] = str(error)
        answers["getAvailableCash"] = str(answers["getAvailableCash"])
        return answers
    finally:
        cv.plugin_backtest_dropBacktestEngine("crypto_doors")


# Before: "perp" was taken by the indicator doors alone; submitOrder, every query and the cash key
# refused it ("unknown accountType: perp"), and genIndicatorColumns refused the "" every call of one
# account reads as spot. (name, the name every door must read it as)
@pytest.mark.parametrize("name, same_as", [("perp", "futures"), ("", "spot")])
def test_every_crypto_door_reads_an_account_name_alike(name, same_as):
    answers, expected = crypto_door_answers(name), crypto_door_answers(same_as)
    if name == "":
        # the queries of several accounts answer all three for ""
        for door in ("getTradeDetails", "getDailyPosition", "getOpenOrders"):
            del answers[door], expected[door]
    assert answers == expected
    assert not any("unknown accountType" in str(answer) for answer in answers.values())


# Before: genIndicatorColumns answered a one-column table for an account the engine never built,
# where subscribeIndicator and the queries refused it.
@pytest.mark.parametrize("account, answer", [
    ("futures", "[PLUGIN::BACKTEST] genIndicatorColumns: account futures is not exist."),
    ("option", "[PLUGIN::BACKTEST] genIndicatorColumns: account option is not exist."),
    ("options", "[PLUGIN::BACKTEST] genIndicatorColumns: account option is not exist."),
    ("stock", ["symbol"]),
    ("stocks", ["symbol"]),
])
def test_multi_asset_gen_indicator_columns_refuses_an_account_not_built(engines, account, answer):
    kind = ENGINE_KINDS["multi-asset bars"]
    engines.append("multi_gen")
    engine = cv.plugin_backtest_createBacktester("multi_gen", kind.config(), {
        "onBar": cv.FunctionDef(lambda context, msg, ind: None)}, False, kind.reference(kind.symbol))
    try:
        got = cv.plugin_backtest_genIndicatorColumns(engine, "kline", account).to_pandas().columns.tolist()
    except RuntimeError as error:
        got = str(error)
    assert got == answer


SNAPSHOT_BARS = {"callbackForSnapshot": np.int32(2), "frequency": np.int32(60000)}


def stock_snapshot_bars_kind():
    """Stock snapshots also built into one-minute bars (onBar), each snapshot's bar columns its last price."""
    kind = inv.stock_snapshot_kind()
    snapshots = kind.quotes

    def quotes(days):
        frame = snapshots(days).to_pandas()
        frame = frame.assign(open=frame["lastPrice"], high=frame["lastPrice"], low=frame["lastPrice"],
                             close=frame["lastPrice"], volume=np.int64(100))
        return cv.convert_table(frame, dict(inv.SNAPSHOT_TYPES, open="DOUBLE", high="DOUBLE", low="DOUBLE",
                                            close="DOUBLE", volume="LONG"))
    kind.quotes, kind.quote_callback = quotes, "onBar"
    kind.config = dict(kind.config, **SNAPSHOT_BARS)
    return kind


def option_snapshot_kind():
    """Option snapshots (the option engine calls through its strategy caller), also built into one-minute bars."""
    config = dict({"strategyGroup": "option", "dataType": np.int32(1), "cash": options.CASH}, **SNAPSHOT_BARS)
    return inv.Kind("option_snapshot", "option", config,
                    lambda days: options.reference(days[-1] + np.timedelta64(30, "D")), 0.1, 0.0001, 1.0, 0.0001, 1,
                    lambda days: inv.ended(options.snapshots(days, per_day=6), options.SNAPSHOT_TYPES), None)


INDICATOR_KINDS = dict(inv.KINDS, stock_snapshot_bars=stock_snapshot_bars_kind, option_snapshot=option_snapshot_kind)

# (engine kind, the quotation kind subscribed, its account, the column its metric reads, whether the
# indicators are computed over each table at once): one indicator on every engine, read from the
# quotations each kind appends, of every kind an engine takes.
SUBSCRIBED_KINDS = [
    ("stock", "kline", None, "close", False), ("stock", "kline", None, "close", True),
    ("stock_snapshot", "snapshot", None, "lastPrice", False), ("stock_snapshot", "snapshot", None, "lastPrice", True),
    ("stock_snapshot_bars", "snapshot_kline", None, "lastPrice", False),
    ("stock_tick", "tick", None, "price", False), ("stock_tick", "entrust", None, "price", False),
    ("stock_tick", "entrust", None, "price", True), ("stock_tick", "trade", None, "price", False),
    ("credit", "kline", None, "close", False),
    ("futures", "kline", None, "close", False), ("option", "kline", None, "close", False),
    ("option", "kline", None, "close", True), ("option_snapshot", "snapshot", None, "lastPrice", False),
    ("option_snapshot", "snapshot", None, "lastPrice", True),
    ("option_snapshot", "snapshot_kline", None, "lastPrice", False), ("bond", "snapshot", None, "bidPrice", False),
    ("xshg_bond", "snapshot", None, "bidYield", False), ("multi", "kline", "futures", "close", False),
    ("crypto_spot", "kline", "spot", "close", False), ("crypto_futures", "kline", "futures", "close", False),
    ("crypto_option", "kline", "option", "close", False),
]


# (engine kind, an array column of its books, whether the indicators are computed over each table at
# once; the exchange-bond engine refuses that)
BOOK_LEVELS = [("stock_snapshot", "bidPrice", False), ("stock_snapshot", "bidPrice", True), ("bond", "bidPrice", False),
               ("bond", "bidPrice", True), ("xshg_bond", "bidYield", False)]


@pytest.mark.parametrize("kind_name, column, optimize", BOOK_LEVELS,
                         ids=[f"{k[0]}" + ("-optimized" if k[2] else "") for k in BOOK_LEVELS])
def test_a_snapshot_indicator_reads_the_levels_of_the_book_its_call_is_handed(engines, kind_name, column, optimize):
    """A level read by position is that level of the book the same call's message holds, null where the
    book holds fewer, whether computed row by row or over each table at once; a second level is taken at
    subscription whatever the books to come; the bare array gives its last level row by row, the book's
    levels in their own type over each table."""
    kind = INDICATOR_KINDS[kind_name]()
    kind.config = dict(kind.config, enableIndicatorOptimize=optimize)
    # A position however written, worked out once, is that level too.
    metrics = {"first": f"{column}[0]", "second": f"{column}[1]", "bare": column, "written": f"{column}[1 + int(0)]"}
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                              {key: cv._global_exec(f"<{metric}>") for key, metric in metrics.items()})

    def value(indicator):
        return indicator.to_python() if hasattr(indicator, "to_python") else indicator.to_numpy().tolist()

    def on_quote(context, msg, indicators):
        levels = [level.to_python() for level in msg[column]]
        bare = levels if optimize else levels[-1] if levels else None
        second = levels[1] if len(levels) > 1 else None
        book = [levels[0] if levels else None, second, bare, second]
        seen.append(([value(indicators[key]) for key in metrics], book))

    name = f"levels_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                kind.quote_callback: cv.FunctionDef(on_quote)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert seen and [got for got, _ in seen] == [book for _, book in seen]


@pytest.mark.parametrize("kind_name, column, optimize", BOOK_LEVELS,
                         ids=[f"{k[0]}" + ("-optimized" if k[2] else "") for k in BOOK_LEVELS])
def test_a_metric_reading_a_book_column_by_row_position_is_refused_at_subscription(engines, kind_name, column,
                                                                                   optimize):
    """Only a level read by one constant position in the metric itself, or the column alone, reads the
    book of each call. Any other read of the column (an index of a level, a slice, a position that is
    negative, a function handed the whole column, which reads the first book kept, none, or every
    book at once) is refused when subscribed, naming the metric and the read, on both paths alike:
    computed over each table at once it would otherwise end the run at the first append."""
    cv._global_exec("def firstOfRows(x){ return x[0] }")
    cv._global_exec("def same(x){ return x }")
    reads = [(f"{column}[0][0]", f"{column}[0][0]"), (f"firstOfRows({column})", f"firstOfRows({column})"),
             (f"first({column})", f"first({column})"), (f"at({column}, 0)", f"at({column}, 0)"),
             (f"same({column})[0]", f"same({column})"), (f"move({column}, 1)[0]", f"move({column}, 1)"),
             (f"{column}[0:2]", f"{column}[0:2]"), (f"{column}[-1]", f"{column}[-1]"),
             (f"{column} * 2", f"{column} * 2")]
    for metric, read in reads:
        kind = INDICATOR_KINDS[kind_name]()
        kind.config = dict(kind.config, enableIndicatorOptimize=optimize)

        def initialize(context):
            cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot", {"x": cv._global_exec(f"<{metric}>")})

        name = f"row_position_{kind_name}"
        engines.append(name)
        expected = re.escape(f"subscribeIndicator: the metric x < {metric} > reads {read}, a book's levels by row "
                             "position")
        with pytest.raises(RuntimeError, match=expected):
            engine = inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                        kind.quote_callback: cv.FunctionDef(lambda *a: None)})
            cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
        try:
            cv.plugin_backtest_dropBacktestEngine(name)
        except RuntimeError:
            pass


@pytest.mark.parametrize("kind_name, quote, account, column, optimize", SUBSCRIBED_KINDS,
                         ids=[f"{k[0]}-{k[1]}" + ("-optimized" if k[4] else "") for k in SUBSCRIBED_KINDS])
def test_gen_indicator_columns_answers_the_subscription_through_and_after_the_run(engines, kind_name, quote, account,
                                                                                  column, optimize):
    """Before the first quotation, from the quote callback and after the end: an empty table of the
    subscribed columns. After the end a table of other columns is still refused as the indicator's
    output, and one of its columns taken without a word. The cryptocurrency accounts that subscribed
    nothing, and every kind not subscribed, answer the symbol alone throughout."""
    kind = INDICATOR_KINDS[kind_name]()
    if optimize:
        kind.config = dict(kind.config, enableIndicatorOptimize=True)
    extra = () if account is None else (account,)
    others = [a for a in ("spot", "futures", "option") if a != account] if kind.group == "cryptocurrency" else []
    unsubscribed = [k for k in ("kline", "snapshot", "snapshot_kline") if k != quote]
    answers = []

    def columns(engine, asked, *account_given):
        return cv.plugin_backtest_genIndicatorColumns(engine, asked, *account_given).to_pandas().columns.tolist()

    def ask(engine):
        own = cv.plugin_backtest_genIndicatorColumns(engine, quote, *extra).to_pandas()
        return (own.columns.tolist(), len(own), [columns(engine, quote, a) for a in others],
                [columns(engine, k, *extra) for k in unsubscribed])

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], quote, {"ma": cv._global_exec(f"<{column}>")}, *extra)

    def on_quote(context, msg, indicators):
        if len(answers) == 1:
            answers.append(ask(context["engine"]))

    name = f"columns_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                kind.quote_callback: cv.FunctionDef(on_quote)})
    answers.append(ask(engine))
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    answers.append(ask(engine))
    assert answers == [(["symbol", "ma"], 0, [["symbol"]] * len(others), [["symbol"]] * len(unsubscribed))] * 3

    def outputs(columns):
        table = indicator_table(columns)
        return {quote: table} if account is None else {account: {quote: table}}
    with pytest.raises(RuntimeError, match="wrong table structure for .*: its column 2 is zz where ma is written"):
        cv.plugin_backtest_setRealTimeOutputTable(engine, outputs(["symbol", "zz"]))
    assert said(engine, outputs(["symbol", "ma"])) == []


# Before: under enableIndicatorOptimize the indicators keep their own types, but genIndicatorColumns and
# the check held every metric to DOUBLE: a table of the true types was refused, a DOUBLE one ended the
# run at the first append, or took a LONG above 2**53 rounded.
@pytest.mark.parametrize("kind_name, quote, column, time", [
    ("stock", "kline", "close", None), ("stock_snapshot", "snapshot", "lastPrice", None),
    ("stock_tick", "snapshot", "lastPrice", None), ("credit", "kline", "close", None), ("futures", "kline", "close", None),
    ("option", "kline", "close", None), ("bond", "snapshot", "timestamp", None),
    # the time column joins as on every engine; the option engine's computed rows once lacked it
    ("option", "kline", "close", "tradeTime"), ("stock", "kline", "close", "tradeTime"),
])
def test_computed_at_once_indicators_are_written_in_their_own_types(engines, kind_name, quote, column, time):
    """The columns genIndicatorColumns answers before the first quotation and after the end are the
    metrics' own types; a table of them takes the rows exactly, one of DOUBLE columns is refused
    before any row runs, naming the columns."""
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, enableIndicatorOptimize=True, addTimeColumnInIndicator=time is not None)
    metrics = {"n": cv._global_exec(f"<long(cumcount({column})) + 9007199254740992>"),
               "up": cv._global_exec(f"<({column} > 0)>")}
    own = {"symbol": "STRING", "n": "LONG", "up": "BOOL"} | ({time: "TIMESTAMP"} if time else {})
    expected = ", ".join(f"{name} {type_}" for name, type_ in own.items())

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], quote, metrics)

    def create(name):
        engines.append(name)
        return inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                  kind.quote_callback: cv.FunctionDef(lambda *args: None)})

    def types_of(engine):
        columns = cv.plugin_backtest_genIndicatorColumns(engine, quote)
        return {name: str(columns[name].type) for name in columns.to_pandas().columns}

    refused = create(f"own_types_refused_{kind_name}")
    with pytest.raises(RuntimeError, match=r"wrong table structure for .*: its column 2 \(n\) is DOUBLE where n is "
                                           rf"LONG; expected the columns {expected}\."):
        cv.plugin_backtest_setRealTimeOutputTable(refused, {quote: indicator_table(own, own | {"n": "DOUBLE"})})
    engine = create(f"own_types_{kind_name}")
    assert types_of(engine) == own
    table = indicator_table(own, own)
    cv.plugin_backtest_setRealTimeOutputTable(engine, {quote: table})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert types_of(engine) == own
    rows = table.to_pandas()
    assert len(rows) > 1
    for _, counts in rows.groupby("symbol")["n"]:
        steps = [int(n) - 2**53 for n in counts]
        assert steps == list(range(steps[0], steps[0] + len(steps)))   # odd ones too: none rounded
    assert rows["up"].all()


def test_a_table_is_held_to_the_types_the_first_computation_gives(engines):
    """A metric whose type over rows differs from its type over none (a DOUBLE over none, a LONG over
    rows) is known only once computed: a table of the type answered before the first quotation is
    refused at that append, before any row runs, naming the computed columns."""
    kind = inv.KINDS["stock"]()
    kind.config = dict(kind.config, enableIndicatorOptimize=True)
    called = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline",
                                              {"s": cv._global_exec("<iif(size(close) > 0, 1l, 1.5)>")})

    engines.append("computed_types")
    engine = inv.create_kind(kind, "computed_types", DAYS, {"initialize": cv.FunctionDef(initialize),
                                                             "onBar": cv.FunctionDef(lambda *args: called.append(1))})
    before = cv.plugin_backtest_genIndicatorColumns(engine, "kline")
    assert str(before["s"].type) == "DOUBLE"
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"kline": indicator_table(["symbol", "s"])})
    with pytest.raises(RuntimeError, match=r"wrong table structure for kline: its column 2 \(s\) is DOUBLE where s is "
                                           r"LONG; expected the columns symbol STRING, s LONG\."):
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert called == []


# Before: the check took a decimal's type without its scale, and a DECIMAL64(2) table took a DECIMAL64(4)
# metric's 10.0049 as 10.00.
@pytest.mark.parametrize("kind_name, scale, table_type", [
    ("stock", 4, "DECIMAL64(2)"), ("stock", 2, "DECIMAL64(4)"), ("option", 4, "DECIMAL64(2)"),
])
def test_a_decimal_indicator_table_is_held_to_the_metrics_scale(engines, kind_name, scale, table_type):
    """A table whose decimal column has another scale than the metric's is refused, naming both scales;
    one of the metric's own scale takes the values exactly."""
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, enableIndicatorOptimize=True)
    metrics = {"d": cv._global_exec(f"<decimal64(close + 0.0049, {scale})>")}

    def create(name):
        engines.append(name)
        return inv.create_kind(kind, name, DAYS, {
            "initialize": cv.FunctionDef(lambda context: cv.plugin_backtest_subscribeIndicator(
                context["engine"], "kline", metrics)),
            kind.quote_callback: cv.FunctionDef(lambda *args: None)})

    own = f"DECIMAL64({scale})"
    refused = create(f"decimal_scale_refused_{kind_name}")
    with pytest.raises(RuntimeError, match=rf"wrong table structure for .*: its column 2 \(d\) is {table_type[:-3]}"
                                           rf"\({table_type[-2]}\) where d is DECIMAL64\({scale}\); expected the "
                                           rf"columns symbol STRING, d DECIMAL64\({scale}\)\."):
        cv.plugin_backtest_setRealTimeOutputTable(refused, {"kline": indicator_table(["symbol", "d"], {
            "symbol": "STRING", "d": table_type})})
    engine = create(f"decimal_scale_{kind_name}")
    table = indicator_table(["symbol", "d"], {"symbol": "STRING", "d": own})
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"kline": table})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    rows = table.to_pandas()
    assert len(rows) > 1
    assert all(d.as_tuple().exponent == -scale for d in rows["d"])
    if scale == 4:
        assert all(str(d).endswith("49") for d in rows["d"])


# The ways a metric dictionary names its metrics: text keys, bytes keys (the text they hold) and an
# engine dictionary of BLOB keys.
METRIC_KEYS = {
    "text": lambda metrics: metrics,
    "bytes": lambda metrics: {name.encode(): value for name, value in metrics.items()},
    "blob dictionary": lambda metrics: cv.convert_dictionary(
        {name.encode(): value for name, value in metrics.items()}, "BLOB", "ANY", True),
}


# Before: the time column replaced the metric's values without a word ("symbol" was refused), and
# still did for a metric named by bytes.
@pytest.mark.parametrize("keys", list(METRIC_KEYS))
@pytest.mark.parametrize("kind_name, quote, time, column, optimize", [
    ("stock", "kline", "tradeTime", "close", False), ("stock", "kline", "tradeTime", "close", True),
    ("stock_snapshot", "snapshot", "timestamp", "lastPrice", True), ("futures", "kline", "tradeTime", "close", False),
    ("multi", "kline", "tradeTime", "close", False),
])
def test_a_metric_named_as_the_added_time_column_is_refused_naming_it(engines, kind_name, quote, time, column,
                                                                      optimize, keys):
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, addTimeColumnInIndicator=True, enableIndicatorOptimize=optimize)
    refusals = []

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], quote, METRIC_KEYS[keys]({
                "c": cv._global_exec(f"<{column}>"), time: cv._global_exec(f"<{column} * 2>")}))
        except RuntimeError as error:
            refusals.append(str(error))

    name = f"time_named_{kind_name}_{optimize}_{keys.replace(' ', '_')}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                kind.quote_callback: cv.FunctionDef(lambda *args: None)})
    assert len(refusals) == 1
    assert (f"subscribeIndicator: the metric {time} is named as a column the indicator already has (symbol, and "
            f"the time column {time} that addTimeColumnInIndicator adds); give the metric another name.") in refusals[0]
    assert cv.plugin_backtest_genIndicatorColumns(engine, quote).to_pandas().columns.tolist() == ["symbol"]


# Before: "symbol" was refused by the table's own "Duplicate column name" (on the cryptocurrency engine
# only at the first append, ending the run), and a metric computing a number under the name of a
# quotation's time column was taken, its column a TIMESTAMP that refused every row.
@pytest.mark.parametrize("kind_name, quote, metric, time_added, value", [
    ("stock", "kline", "close * 2", False, 20.0), ("stock", "kline", "close * 2", True, 20.0),
    ("credit", "kline", "close * 2", False, 20.0), ("futures", "kline", "close * 2", True, 7000.0),
    ("option", "kline", "close * 2", False, 0.2), ("multi", "kline", "close * 2", True, 7000.0),
    ("stock_snapshot", "snapshot", "lastPrice * 2", False, 20.0), ("stock_tick", "snapshot", "lastPrice * 2", True, 20.0),
    # The crypto engine keeps its quotation columns to itself; the interbank quotes' levels are read
    # by position, which no empty table answers.
    ("crypto_spot", "kline", "close * 2", False, 200.0), ("crypto_futures", "kline", "close * 2", False, 200.0),
    ("bond", "snapshot", "askPrice[0] * 2", False, 200.04), ("bond", "snapshot", "askPrice[0] * 2", True, 200.04),
    # Exchange bond rows carry an offer of one side at a time: a number or none, whichever it is.
    ("xshg_bond", "snapshot", "askClean", False, None), ("xshg_bond", "snapshot", "askClean", True, None),
])
def test_indicator_metric_names_beside_the_columns_every_indicator_has(engines, kind_name, quote, metric,
                                                                      time_added, value):
    """"symbol" is refused at the call on every engine; a number named as a time column other than the
    added one stands beside the others as a DOUBLE, its rows reaching the callback; names are
    compared exactly, so "Symbol" is a metric like any other."""
    kind = inv.KINDS[kind_name]()
    if not kind_name.startswith("crypto"):
        kind.config = dict(kind.config, addTimeColumnInIndicator=time_added)
    added = ("timestamp" if quote == "snapshot" else "tradeTime") if time_added else None
    names = ["Symbol"] + [n for n in ("tradeTime", "timestamp", "tradeDate") if n != added]
    refusals, seen = [], []

    def initialize(context):
        account = (kind.account,) if kind.account else ()
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], quote, {"symbol": cv._global_exec(f"<{metric}>")},
                                                  *account)
        except RuntimeError as error:
            refusals.append(str(error))
        cv.plugin_backtest_subscribeIndicator(context["engine"], quote, {
            name: cv._global_exec(f"<{metric}>") for name in names}, *account)

    symbol = kind.order(None, 0.0, 1, 1)[0]

    def on_quote(context, msg, indicators):
        # Bars hand the rows by symbol, snapshots the row of the quote being read.
        row = indicators if quote == "snapshot" else indicators[symbol]
        seen.append({name: row[name] for name in names})

    name = f"beside_{kind_name}_{time_added}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                kind.quote_callback: cv.FunctionDef(on_quote)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    held = "symbol" + (f", and the time column {added} that addTimeColumnInIndicator adds" if added else "")
    assert refusals and all(
        f"subscribeIndicator: the metric symbol is named as a column the indicator already has ({held}); "
        "give the metric another name." in refusal for refusal in refusals)
    got = [inv.plain(number) for row in seen for number in row.values()]
    assert got and all(number == value for number in got) if value is not None else (
        any(got) and all(number is None or isinstance(number, float) for number in got))


def subscribed_in_initialize(engines, kind, name, metrics, account, on_bar=lambda *a: None):
    """An engine of `kind` whose initialize subscribes `metrics` to its bars; (the engine, the
    refusals initialize caught)."""
    refusals = []

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", metrics, account)
        except RuntimeError as error:
            refusals.append(str(error))

    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"initialize": cv.FunctionDef(initialize),
                                                "onBar": cv.FunctionDef(on_bar)})
    return engine, refusals


# Before: named by bytes, it was taken, and the first append ended the run ("Duplicate column name").
@pytest.mark.parametrize("keys", list(METRIC_KEYS))
def test_a_metric_named_symbol_is_refused_at_its_call_on_the_cryptocurrency_engine(engines, keys):
    kind = inv.KINDS["crypto_spot"]()
    engine, refusals = subscribed_in_initialize(engines, kind, f"symbol_metric_crypto_{keys.replace(' ', '_')}",
                                                METRIC_KEYS[keys]({"symbol": cv._global_exec("<close>")}),
                                                kind.account)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert refusals == ["[PLUGIN::BACKTEST] subscribeIndicator: the metric symbol is named as a column the indicator "
                        "already has (symbol); give the metric another name."]


# Before: the cryptocurrency engine, which runs initialize once, took a metric its indicator engine
# could never compute and ended the run at the first append. A metric reading a column the engine's
# quotations do not declare is left to the rows, which may carry it.
@pytest.mark.parametrize("kind_name, metric, refused, value", [
    ("crypto_spot", '<close + "a">', "the metric < close + \"a\" > can't be computed: ", None),
    ("crypto_spot", "<iif(close < 150, tradeTime, close * 2)>",
     "the metric < iif(close < 150, tradeTime, close * 2) > can't be computed: ", None),
    ("crypto_futures", "<move(close, -1)>", "the metric < move(close, -1) > reads a later row of its key", None),
    # A later row is out of reach whatever an undeclared column holds.
    ("crypto_spot", "<move(extra, -1)>", "the metric < move(extra, -1) > reads a later row of its key", None),
    ("crypto_futures", "<move(close + extra, -1)>",
     "the metric < move(close + extra, -1) > reads a later row of its key", None),
    ("crypto_spot", "<close * 2>", None, 200.0),
    ("crypto_spot", "<halfOfValue(close)>", None, 50.0),
    ("crypto_futures", "<extra * 2>", None, 3.0),
])
def test_a_crypto_metric_that_cannot_be_computed_is_refused_at_its_call(engines, kind_name, metric, refused, value):
    cv._global_exec("def halfOfValue(x) { return x / 2 }")
    kind = inv.KINDS[kind_name]()
    symbol, seen = kind.order(None, 0.0, 1, 1)[0], []
    engine, refusals = subscribed_in_initialize(
        engines, kind, "uncomputable", {"m": cv._global_exec(metric)}, kind.account,
        lambda context, msg, indicators: seen.append(
            None if isinstance(indicators, cv.Void) else inv.plain(indicators[symbol]["m"])))
    with_extra = cv._global_exec("def (t) { return select *, 1.5 as extra from t }")
    cv.plugin_backtest_appendQuotationMsg(engine, with_extra(kind.quotes(DAYS)))
    if refused is None:
        assert refusals == [] and seen and all(number == value for number in seen)
    else:
        assert len(refusals) == 1 and refusals[0].startswith("createReactiveStateEngine: " + refused)
        assert seen and all(number is None for number in seen)


# Before: the cryptocurrency engine took a metric name no column can take, and the first append
# ended the run with the name's refusal; every other engine refuses it at the call.
@pytest.mark.parametrize("kind_name", ["stock", "crypto_spot", "crypto_futures"])
@pytest.mark.parametrize("key, keys, refused", [
    (b"\xff", "bytes", "The column name b'\\xff' is not UTF-8 text"),
    ("", "text", "A column name can't be empty."),
    (b"", "blob dictionary", "A column name can't be empty."),
    (b"a\x00b", "bytes", "The column name 'a\\x00b' holds a NUL character"),
    (b"a\x00", "blob dictionary", "The column name 'a\\x00' holds a NUL character"),
])
def test_a_metric_name_no_column_can_take_is_refused_at_its_call_on_every_engine(engines, kind_name, key, keys,
                                                                                 refused):
    kind = inv.KINDS[kind_name]()
    metrics = {key: cv._global_exec("<close * 2>")}
    if keys == "blob dictionary":
        metrics = cv.convert_dictionary(metrics, "BLOB", "ANY", True)
    bars = []
    engine, refusals = subscribed_in_initialize(engines, kind, f"unnamed_{kind_name}", metrics, kind.account,
                                                lambda *a: bars.append(1))
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    # Stock runs initialize again at its first append, refused there again.
    assert refusals and all(refused in refusal for refusal in refusals)
    assert bars


# Before: None for the account was refused here ("account should be string scalar.", "accountType
# must be a string scalar."), though the queries took it as the account left out.
@pytest.mark.parametrize("kind_name", ["stock", "crypto_spot"])
def test_none_for_an_indicator_calls_account_is_the_account_left_out(engines, kind_name):
    engine, refusals = subscribed_in_initialize(engines, inv.KINDS[kind_name](), f"none_account_{kind_name}",
                                                {"m": cv._global_exec("<close>")}, None)
    assert refusals == []
    columns = cv.plugin_backtest_genIndicatorColumns(engine, "kline", None).to_pandas().columns.tolist()
    assert columns == cv.plugin_backtest_genIndicatorColumns(engine, "kline").to_pandas().columns.tolist()
    assert columns == ["symbol", "m"]


# Before: first() and last() over none of a column's rows answered DOUBLE, and a table built from the
# answer was refused at the first append, ending the run.
def test_first_and_last_are_answered_in_their_columns_types_before_the_first_quotation(engines):
    kind = inv.KINDS["stock"]()
    kind.config = dict(kind.config, enableIndicatorOptimize=True)
    metrics = {"fv": "<first(volume)>", "lv": "<last(volume)>", "ft": "<first(tradeTime)>",
               "ls": "<last(symbol)>", "fd": "<first(decimal64(close, 3))>", "mx": "<max(volume)>"}
    own = {"symbol": "STRING", "fv": "LONG", "lv": "LONG", "ft": "TIMESTAMP", "ls": "STRING", "fd": "DECIMAL64(3)",
           "mx": "LONG"}
    called = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline",
                                              {name: cv._global_exec(m) for name, m in metrics.items()})

    engines.append("first_last_types")
    engine = inv.create_kind(kind, "first_last_types", DAYS, {"initialize": cv.FunctionDef(initialize),
                                                               "onBar": cv.FunctionDef(lambda *a: called.append(1))})

    def types_of():
        columns = cv.plugin_backtest_genIndicatorColumns(engine, "kline")
        return {name: str(columns[name].type) for name in columns.to_pandas().columns}

    before = types_of()
    assert before == own
    table = indicator_table(list(before), before)
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"kline": table})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert types_of() == own
    assert called and len(table.to_pandas()) > 1


# Before: a metric reading a column beyond the declared ones was answered DOUBLE, a table of its true
# type was refused before the first quotation, and one of the answer ended the run at the first append.
def test_a_metric_known_only_from_the_first_table_is_refused_without_ending_the_run(engines):
    """The table's names are checked when it is given, its types at the first append over none of the
    appended table's rows, before anything runs: the refusal names the columns, and a table of them
    given then takes the append made again."""
    kind = inv.KINDS["stock"]()
    kind.config = dict(kind.config, enableIndicatorOptimize=True)
    called = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"x": cv._global_exec("<long(extra) * 2>")})

    engines.append("beyond_declared")
    engine = inv.create_kind(kind, "beyond_declared", DAYS, {"initialize": cv.FunctionDef(initialize),
                                                              "onBar": cv.FunctionDef(lambda *a: called.append(1))})
    assert str(cv.plugin_backtest_genIndicatorColumns(engine, "kline")["x"].type) == "DOUBLE"
    frame = kind.quotes(DAYS).to_pandas()
    quotes = cv.convert_table(frame.assign(extra=[float(i) for i in range(len(frame))]),
                              {"symbol": "STRING", "tradeTime": "TIMESTAMP", "volume": "LONG"} | {
                                  c: "DOUBLE" for c in frame.columns if c not in ("symbol", "tradeTime", "volume")} | {
                                  "extra": "DOUBLE"})
    with pytest.raises(RuntimeError, match="its column 2 is y where x is written"):
        cv.plugin_backtest_setRealTimeOutputTable(engine, {"kline": indicator_table(["symbol", "y"])})
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"kline": indicator_table(["symbol", "x"])})
    with pytest.raises(RuntimeError, match=r"its column 2 \(x\) is DOUBLE where x is LONG; expected the columns "
                                           r"symbol STRING, x LONG\."):
        cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    assert called == []
    table = indicator_table(["symbol", "x"], {"symbol": "STRING", "x": "LONG"})
    cv.plugin_backtest_setRealTimeOutputTable(engine, {"kline": table})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    assert called and table.to_pandas()["x"].tolist()[:3] == [0, 2, 4]
