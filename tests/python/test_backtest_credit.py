"""The credit-account engine through the plugin entries: creation with its margin reference table,
what this build refuses, minute bars over the weekday calendar, a drop that leaves nothing, initial
positions and dividends, and one run through the simulator with all of them, interpreted and compiled."""
import decimal
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

WEDNESDAY, THURSDAY = np.datetime64("2024-01-03", "D"), np.datetime64("2024-01-04", "D")
FRIDAY, MONDAY = np.datetime64("2024-01-05", "D"), np.datetime64("2024-01-08", "D")
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


REF_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
             "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE",
             "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}


def reference(days=(FRIDAY, MONDAY), drop=()):
    n = len(days)
    frame = pd.DataFrame({
        "symbol": ["600000.XSHG"] * n, "tradeDate": list(days), "symbolSource": ["XSHG"] * n,
        "securityRating": ["A"] * n, "marginable": [True] * n,
        "conversionRatio": [0.7] * (n - 1) + [0.6] if n > 1 else [0.7],
        "tradingMargin": [0.5] * n, "lendingMargin": [0.5] * n, "eligibleForMarginTrading": [True] * n,
        "eligibleForLending": [True] * n}).drop(columns=list(drop))
    return cv.convert_table(frame, {k: v for k, v in REF_TYPES.items() if k not in drop})


def config(**changes):
    settings = {"startDate": FRIDAY, "endDate": MONDAY, "dataType": np.int32(3),
                "strategyGroup": "securityCreditAccount", "cash": 100000.0, "commission": 0.0003, "tax": 0.001,
                "lineOfCredit": 1e6, "marginTradingInterestRate": 0.0864, "secuLendingInterestRate": 0.108,
                "maintenanceMargin": [1.5, 1.3, 1.1], "matchingMode": np.int32(3)}
    settings.update(changes)
    return settings


def at(day, minute):
    return day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + minute) * 60000, "ms")


def bars(rows=None):
    """rows: (day, minute, close[, low, high]); by default two minutes of Friday at 10 and of Monday at 11."""
    if rows is None:
        rows = [(day, minute, close) for day, close in ((FRIDAY, 10.0), (MONDAY, 11.0)) for minute in (31, 32)]
    records = []
    for day, minute, close, *range_ in rows:
        low, high = range_ if range_ else (close, close)
        records.append({"symbol": "600000.XSHG", "tradeTime": at(day, minute), "open": close, "low": low,
                        "high": high, "close": close, "volume": 100000, "upLimitPrice": 20.0, "downLimitPrice": 1.0})
    frame = pd.DataFrame(records)
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    return cv.convert_table(frame, BAR_TYPES), cv.convert_table(end, BAR_TYPES)


def test_minute_bars_reach_the_strategy_over_the_calendar(engines):
    seen = []

    def before_trading(context):
        seen.append(("day", str(context["tradeDate"])))

    def on_bar(context, msg, indicators):
        seen.append(("bar", msg["600000.XSHG"]["close"].to_python()))

    callbacks = {"beforeTrading": cv.FunctionDef(before_trading), "onBar": cv.FunctionDef(on_bar)}
    engines.append("credit_run")
    engine = cv.plugin_backtest_createBacktester("credit_run", config(), callbacks, False, reference())
    assert "credit_run" in cv.plugin_backtest_getBacktestEngineList()
    table, end = bars()
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_appendQuotationMsg(engine, end)
    assert [s for s in seen if s[0] == "bar"] == [("bar", 10.0), ("bar", 10.0), ("bar", 11.0), ("bar", 11.0)]
    assert [s[1] for s in seen if s[0] == "day"] == ["2024.01.05", "2024.01.08"]
    # A credit account answers its own three position queries, not the stock engine's.
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_getPosition(engine)
    assert str(info.value) == "[PLUGIN::BACKTEST] Not implement function getPosition in current strategy."
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert len(daily) == 2 and list(daily["totalEquity"]) == [100000.0, 100000.0]
    cv.plugin_backtest_dropBacktestEngine(engine)
    assert "credit_run" not in cv.plugin_backtest_getBacktestEngineList()


CALLBACKS = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}


# (config changes, jit, reference columns left out, message)
@pytest.mark.parametrize("changes, jit, drop, message", [
    ({"dataType": np.int32(2)}, False, (),
     "[PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4."),
    ({"maintenanceMargin": [1.3, 1.5, 1.1]}, False, (),
     "[PLUGIN::BACKTEST] The caution line of marginCallRatio can't less than the margin line."),
    ({}, False, ("eligibleForLending",),
     "[PLUGIN::BACKTEST] Invalid security info: can't get column eligibleForLending."),
])
def test_creation_refusals(engines, changes, jit, drop, message):
    engines.append("credit_refused")
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktester("credit_refused", config(**changes), CALLBACKS, jit, reference(drop=drop))
    assert str(info.value).endswith(message)
    assert "credit_refused" not in cv.plugin_backtest_getBacktestEngineList()


# (what row 1 holds, the refusal): a row is found by its symbol and date, and a symbol no order can
# trade, or a row without its keys, would be kept and never read.
@pytest.mark.parametrize("symbol, day, refusal", [
    ("600000.SH", MONDAY, "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'. At row 1 (600000.SH): "
                          "no order on it can trade."),
    ("600000", MONDAY, "Invalid symbol format, it should be like 'xxxxxx.XSHG'. At row 1 (600000): no order on it "
                       "can trade."),
    ("", MONDAY, "the symbol is empty at row 1: a reference row needs its symbol."),
    ("600000.XSHG", None, "tradeDate is empty at row 1 (600000.XSHG): a reference row needs its date."),
], ids=["another exchange", "no exchange", "no symbol", "no date"])
def test_reference_rows_need_a_tradable_symbol_and_a_date(engines, symbol, day, refusal):
    frame = reference().to_pandas()
    frame["tradeDate"] = frame["tradeDate"].astype(object)
    frame.loc[1, ["symbol", "tradeDate"]] = [symbol, day]
    table = cv.convert_table(frame, REF_TYPES)
    engines.append("credit_keys")
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktester("credit_keys", config(), CALLBACKS, False, table)
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid security info: " + refusal
    assert "credit_keys" not in cv.plugin_backtest_getBacktestEngineList()
    engine = cv.plugin_backtest_createBacktester("credit_keys", config(), CALLBACKS, False, reference())
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_setSecurityReferenceData(engine, table)
    assert str(info.value).endswith(refusal)


def refusal_of_reference(engines, table, during_the_run):
    """What creation with `table`, or setSecurityReferenceData with it on an engine made with the
    reference, raises (None: taken), and the warnings said."""
    engines.append("credit_by_name")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            if during_the_run:
                engine = cv.plugin_backtest_createBacktester("credit_by_name", config(), CALLBACKS, False, reference())
                caught.clear()
                cv.plugin_backtest_setSecurityReferenceData(engine, table)
            else:
                cv.plugin_backtest_createBacktester("credit_by_name", config(), CALLBACKS, False, table)
            refused = None
        except RuntimeError as error:
            refused = str(error)
        finally:
            if "credit_by_name" in cv.plugin_backtest_getBacktestEngineList():
                cv.plugin_backtest_dropBacktestEngine("credit_by_name")
    return refused, [str(w.message) for w in caught]


# Before: read by position during the run, where creation reads by name: a table creation takes (its
# columns in another order, one column more) was refused ("column 0 is invalid, should be symbol
# (STRING type).", "the num of margin trading table columns should be 10."). Now both read it alike; a
# text column under another name is missing, typed STRING or SYMBOL (SYMBOL stands for STRING only
# under the STRING column's own name). (how the table differs, the refusal, the warnings)
UNREAD = "column '{}' of the credit reference is not read by the securityCreditAccount engine and is ignored."
BY_NAME_CASES = [
    ("columns reversed", lambda f, t: (f[list(reversed(f.columns))], t), None, []),
    ("a column more", lambda f, t: (f.assign(extra=1.0), {**t, "extra": "DOUBLE"}), None, [UNREAD.format("extra")]),
    ("reversed, a ratio out of range", lambda f, t: (f[list(reversed(f.columns))].assign(tradingMargin=-0.1), t),
     "Invalid security info: tradingMargin of 600000.XSHG is -0.1, should be 0 or above and at most 1e+15.", []),
] + [(f"{column} renamed, {kind}",
      lambda f, t, column=column, kind=kind: (f.rename(columns={column: "renamed"}),
                                              {("renamed" if n == column else n): (kind if n == column else k)
                                               for n, k in t.items()}),
      f"Invalid security info: can't get column {column}.", [UNREAD.format("renamed")])
     for column in ("symbol", "symbolSource", "securityRating") for kind in ("STRING", "SYMBOL")]


@pytest.mark.parametrize("during_the_run", [False, True], ids=["creation", "setSecurityReferenceData"])
@pytest.mark.parametrize("change, refusal, said", [c[1:] for c in BY_NAME_CASES], ids=[c[0] for c in BY_NAME_CASES])
def test_the_reference_is_read_by_name_at_creation_and_during_the_run(engines, during_the_run, change, refusal, said):
    frame, types = change(reference().to_pandas(), dict(REF_TYPES))
    refused, warned = refusal_of_reference(engines, cv.convert_table(frame, types), during_the_run)
    assert refused == (None if refusal is None else "[PLUGIN::BACKTEST] " + refusal)
    assert warned == said


# A second row of a symbol and day in one table would leave the outcome to the row order: refused,
# at creation and through setSecurityReferenceData, naming both rows. (what the second row changes,
# whether it comes first)
@pytest.mark.parametrize("changes, first", [
    ({}, False),
    ({"eligibleForMarginTrading": False}, False),
    ({"eligibleForMarginTrading": False}, True),
    ({"tradingMargin": 5.0}, True),
])
def test_a_second_row_of_a_symbol_and_day_in_one_table_is_refused_naming_both(engines, changes, first):
    frame = reference().to_pandas()
    second = frame.iloc[[0]].assign(**changes)
    frame = pd.concat([second, frame] if first else [frame, second], ignore_index=True)
    rows = "rows 0 and 1" if first else "rows 0 and 2"
    refusal = (f"[PLUGIN::BACKTEST] Invalid security info: {rows} are both of 600000.XSHG on 2024.01.05: a table "
               "holds one row per symbol and trading day.")
    engines.append("credit_same_day")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("credit_same_day", config(), CALLBACKS, False,
                                            cv.convert_table(frame, REF_TYPES))
    assert str(info.value) == refusal
    engine = cv.plugin_backtest_createBacktester("credit_same_day", config(), CALLBACKS, False, reference())
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setSecurityReferenceData(engine, cv.convert_table(frame, REF_TYPES))
    assert str(info.value) == refusal
    # A row replacing one of an earlier table is taken.
    cv.plugin_backtest_setSecurityReferenceData(engine, cv.convert_table(second, REF_TYPES))


@pytest.mark.parametrize("column, value, shown, expected", [
    ("lendingMargin", np.nan, "null", "0 or above and at most 1e+15"),
    ("lendingMargin", np.inf, "null", "0 or above and at most 1e+15"),
    ("tradingMargin", np.nan, "null", "0 or above and at most 1e+15"),
    ("conversionRatio", np.nan, "null", "from 0 to 1"),
    ("marginable", None, "null", "true or false"),
    ("eligibleForMarginTrading", None, "null", "true or false"),
    ("eligibleForLending", None, "null", "true or false"),
])
def test_reference_values_are_refused_naming_symbol_and_column(engines, column, value, shown, expected):
    """Every position of a symbol reads its ratios and flags on the row's date: a missing one is
    refused when the table is given, not when a fill or a later day first needs it."""
    frame = reference().to_pandas()
    frame[column] = frame[column].astype(object)
    frame.loc[1, column] = value
    table = cv.convert_table(frame, REF_TYPES)
    engines.append("credit_reference")
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktester("credit_reference", config(), CALLBACKS, False, table)
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Invalid security info: {column} of 600000.XSHG is {shown}, "
                               f"should be {expected}.")
    assert "credit_reference" not in cv.plugin_backtest_getBacktestEngineList()
    # Rows added during a run are checked alike, and refused whole.
    engine = cv.plugin_backtest_createBacktester("credit_reference", config(), CALLBACKS, False, reference())
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_setSecurityReferenceData(engine, table)
    assert str(info.value).endswith(f"{column} of 600000.XSHG is {shown}, should be {expected}.")


def order(context, direction, price, qty, order_type=5, sent_at=None):
    sent_at = context["tradeTime"] if sent_at is None else sent_at
    return cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", sent_at, np.int32(order_type), price,
                                                              np.int64(qty), np.int32(direction)))


def run(name, engines, settings, callbacks, rows=None, realtime=None, jit=False, days=(FRIDAY, MONDAY)):
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference(days))
    if realtime is not None:
        cv.plugin_backtest_setRealTimeOutputTable(engine, realtime)
    table, end = bars(rows)
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_appendQuotationMsg(engine, end)
    return engine


SATURDAY = np.datetime64("2024-01-06", "D")


# (how the rows come: the tables, each a list of (day, minute); the refused row of the last table)
WEEKEND_ROWS = [
    ("in the table of Friday", [[(FRIDAY, 31), (FRIDAY, 32), (SATURDAY, 31), (MONDAY, 31)]], 2),
    ("in a later table", [[(FRIDAY, 31), (FRIDAY, 32)], [(SATURDAY, 31), (MONDAY, 31)]], 0),
    ("the first row of the run", [[(SATURDAY, 31), (MONDAY, 31)]], 0),
]


@pytest.mark.parametrize("tables, refused_row", [case[1:] for case in WEEKEND_ROWS],
                         ids=[case[0] for case in WEEKEND_ROWS])
def test_a_row_off_the_calendar_is_refused_with_its_table(engines, tables, refused_row):
    """The engine's days are the weekdays of its calendar: a Saturday row is refused, naming it,
    before any row of its table runs (no callback, no day settled or opened by it), and the run ends."""
    seen = []
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: seen.append(("bar", str(context["tradeTime"])))),
                 "beforeTrading": cv.FunctionDef(lambda context: seen.append(("open", str(context["tradeDate"])))),
                 "afterTrading": cv.FunctionDef(lambda context: seen.append(("settle", str(context["tradeDate"]))))}
    name = "credit_saturday"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, config(), callbacks, False, reference())
    for table in tables[:-1]:
        cv.plugin_backtest_appendQuotationMsg(engine, bars([(day, minute, 10.0) for day, minute in table])[0])
    before = list(seen)
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_appendQuotationMsg(engine, bars([(day, minute, 10.0) for day, minute in tables[-1]])[0])
    assert str(refusal.value) == (
        f"[PLUGIN::BACKTEST] Invalid trade date: row {refused_row} (600000.XSHG) at 2024.01.06T09:31:00.000 is of "
        "2024.01.06, not a trading day of the credit engine (the weekdays from startDate to endDate).")
    assert seen == before
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 0
    with pytest.raises(RuntimeError, match="The engine was terminated due to receiving an error"):
        cv.plugin_backtest_appendEndMarker(engine)


def test_a_margin_buy_over_a_weekend(engines):
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, 3, 10.0, 1000))

    engine = run("credit_margin_buy", engines, config(), {"onBar": cv.FunctionDef(on_bar)})
    # 1,000 shares bought on margin at 10: a debt of 10,000, the cash pays only the commission
    # 10,000 * 0.0003 = 3. Interest is 10,000 * 0.0864 / 360 = 2.4 a day. Friday closes at 10,
    # Monday at 11.
    assert cv.plugin_backtest_getAvailableCash(engine) == pytest.approx(99997)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    expected = {
        # 1 day; 4 days (Saturday and Sunday accrue with Monday): 4 * 2.4
        "financialFee": [2.4, 9.6],
        # cash 99,997 + shares 10,000 - debt 10,000 - interest 2.4; 99,997 + 11,000 - 10,000 - 9.6
        "totalEquity": [99994.6, 100987.4],
        # 99,994.6 - 100,000; 100,987.4 - 99,994.6
        "pnl": [-5.4, 992.8],
        # cash less interest, less the margin 10,000 * 0.5 = 5,000: 99,997 - 2.4 - 5,000; Monday adds
        # the gain 1,000 at Monday's conversion ratio 0.6, which values Friday's lot too:
        # 99,997 - 9.6 - 5,000 + 600
        "availableMarginBalance": [94994.6, 95587.4],
        # (cash + shares) / (debt + interest): 109,997 / 10,002.4; 110,997 / 10,009.6
        "maintenanceMargin": [10.997060705, 11.089054508],
        "marginDebt": [10000, 10000],
        "availableCash": [99997, 99997],
    }
    for column, values in expected.items():
        assert list(daily[column]) == pytest.approx(values, abs=1e-8), column
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    # The gain (0; 1,000) less the commission 3 and the interest (2.4; 9.6).
    assert list(positions["marginBuyProfit"]) == pytest.approx([-5.4, 987.4])
    # The shares' 10,000 over the assets, cash 99,997 and shares 10,000.
    assert positions["longConcentration"][0] == pytest.approx(10000 / 109997)
    assert list(positions["marginBuyPosition"]) == [1000, 1000]
    summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    assert len(summary.columns) == 17
    assert list(summary.columns[-3:]) == ["totalFee", "financialFee", "secuLendingFee"]
    assert summary["financialFee"][0] == pytest.approx(9.6)


@pytest.mark.parametrize("matching_mode, direction, price, reason", [
    # A sale of the collateral bought at 10 would fill at once at its own price in mode 3.
    (3, 2, 1e308, "Order price, value and fee must be finite numbers."),
    (3, 2, 1e16, "Order price is out of range."),
    (1, 2, 1e16, "Order price is out of range."),
    (1, 3, 1e16, "Order price is out of range."),
])
def test_a_limit_price_beyond_the_simulators_range_is_rejected(engines, matching_mode, direction, price, reason):
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, 1, 10.0, 1000))
        elif len(sent) == 1:
            sent.append(order(context, direction, price, 1000, sent_at=at(FRIDAY, 32)))

    engine = run(f"credit_range_{matching_mode}_{direction}_{price}", engines,
                 config(matchingMode=np.int32(matching_mode), outputOrderInfo=True), {"onBar": cv.FunctionDef(on_bar)})
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    refused = details[details["direction"] == direction]
    assert refused["orderStatus"].tolist() == [-1]
    assert refused["orderInfo"].tolist() == [reason]
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert daily["totalEquity"].tolist() == pytest.approx([99997.0, 100997.0])


@pytest.mark.parametrize("direction, price, reason", [
    (1, 20.0, "The order price is greater than or equal to the limit up price."),
    (3, 25.0, "The order price is greater than or equal to the limit up price."),
    (1, 0.5, "The order price is less than or equal to the limit down price."),
])
def test_a_limit_rejection_under_mode_3_keeps_the_stock_engines_prefix(engines, direction, price, reason):
    """As the credit page says: the one rejection reason with the prefix, the stock engine's own."""
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, direction, price, 1000))

    engine = run(f"credit_limit_prefix_{direction}_{price}", engines,
                 config(matchingMode=np.int32(3), outputOrderInfo=True), {"onBar": cv.FunctionDef(on_bar)})
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details["orderStatus"].tolist() == [-1]
    assert details["orderInfo"].tolist() == ["[PLUGIN::BACKTEST] " + reason]


STOP = ("[PLUGIN::BACKTEST] maintenanceMargin is 1.149700, which is less than margin call line 1.300000 at "
        "2024.01.05.")


@pytest.mark.parametrize("from_day_end", [False, True])
def test_the_maintenance_stop_ends_the_batch(engines, from_day_end):
    calls = []

    def on_bar(context, msg, indicators):
        calls.append("bar")
        if len(calls) == 1:
            order(context, 3, 10.0, 1000)
        else:
            order(context, 1, 1.5, 1)

    def at_day_end(name):
        def callback(context):
            calls.append(name)
            order(context, 1, 1.5, 1)
        return cv.FunctionDef(callback)

    callbacks = {"onBar": cv.FunctionDef(on_bar)}
    if from_day_end:
        callbacks.update(afterTrading=at_day_end("afterTrading"), finalize=at_day_end("finalize"))
    name = f"credit_stop{int(from_day_end)}"
    with pytest.raises(RuntimeError) as info:
        run(name, engines, config(cash=10000.0), callbacks, [(FRIDAY, 31, 10.0), (FRIDAY, 32, 1.5),
                                                             (FRIDAY, 33, 1.5)])
    assert STOP in str(info.value)
    assert calls == (["bar", "bar", "afterTrading", "finalize"] if from_day_end else ["bar", "bar"])
    # The run has ended: a later batch is refused with the error.
    engine = cv.plugin_backtest_getBacktestEngineList()[name]
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, bars()[0])
    refusal = str(info.value)
    assert refusal.startswith("[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: ")
    assert STOP in refusal


def test_a_short_sale_waits_for_its_limit_price(engines):
    seen = []

    def on_bar(context, msg, indicators):
        seen.append("bar")
        if len(seen) == 1:
            order(context, 4, 10.5, 1000)

    def on_order(context, orders):
        seen.append(("order", orders["status"].to_python()))

    def on_trade(context, trades):
        trade = trades[0] if isinstance(trades, (list, tuple)) else trades
        seen.append(("trade", trade["tradePrice"].to_python()))

    callbacks = {"onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order),
                 "onTrade": cv.FunctionDef(on_trade)}
    run("credit_short", engines, config(matchingMode=np.int32(1)), callbacks,
        [(FRIDAY, 31, 10.0), (FRIDAY, 32, 10.1, 9.95, 10.2), (FRIDAY, 33, 10.5, 10.3, 10.6)])
    assert seen == ["bar", ("order", 4), "bar", ("order", 1), ("trade", 10.5), "bar"]


def test_closing_over_a_weekend(engines):
    """Friday opens at 10, Monday closes at 11 (margin buy then sell to repay, short sale then buy to return)."""
    def strategy(open_direction, close_direction, close_price):
        sent = []

        def on_bar(context, msg, indicators):
            close = msg["600000.XSHG"]["close"].to_python()
            if close == 10.0 and not sent:
                sent.append(order(context, open_direction, 10.0, 1000))
            elif close == 11.0 and len(sent) == 1:
                sent.append(order(context, close_direction, close_price, 1000))
        return {"onBar": cv.FunctionDef(on_bar)}

    engine = run("credit_sell_to_repay", engines, config(), strategy(3, 6, 11.0))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    # The sale pays Friday to Sunday's 7.2 of interest from its proceeds.
    assert daily["availableCash"][1] == pytest.approx(100975.5)
    assert daily["financialFee"][1] == pytest.approx(0)
    assert daily["marginDebt"][1] == pytest.approx(0)
    # Closed today, so still listed: 985.7 from the sale, less the 3.0 buy commission and 7.2 of interest.
    position = cv.plugin_backtest_getMarginTradingPosition(engine, ["600000.XSHG"])
    assert position["marginBuyProfit"].to_python() == pytest.approx(975.5)
    assert position["longPosition"].to_python() == 0 and position["lastDayLongPosition"].to_python() == 1000

    engine = run("credit_buy_to_return", engines, config(), strategy(4, 8, 9.0))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    # The surplus after the 9.0 of lending fee stays out of equity.
    assert daily["frozenFunds"][1] == pytest.approx(979.3)
    assert daily["secuLendingDebt"][1] == pytest.approx(0)
    assert daily["totalEquity"][1] == pytest.approx(99997)
    # 988.3 from the cover, less the 3.0 short-sale commission and 9.0 of lending fee.
    position = cv.plugin_backtest_getSecuLendingPosition(engine, ["600000.XSHG"])
    assert position["secuLendingProfit"].to_python() == pytest.approx(976.3)
    assert cv.plugin_backtest_getSecuLendingPosition(engine).to_pandas()["symbol"].tolist() == ["600000.XSHG"]


def test_repaying_more_than_the_debt(engines):
    sent = []
    seen = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, 3, 10.0, 100))
            sent.append(order(context, 5, 2000.0, 0))

    def on_trade(context, trades):
        seen.extend((t["direction"].to_python(), t["tradePrice"].to_python(), t["tradeQty"].to_python())
                    for t in (trades if isinstance(trades, list) else [trades]))

    engine = run("credit_repay", engines, config(), {"onBar": cv.FunctionDef(on_bar),
                                                      "onTrade": cv.FunctionDef(on_trade)})
    assert seen[-1] == (5, 1000.0, 0)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert daily["marginDebt"][0] == pytest.approx(0)
    assert daily["availableCash"][0] == pytest.approx(100000 - 1000 * 0.0003 - 1000)


# (stamp from Monday's 09:31 bar, refusal or None): a repayment and a return are done within the
# call in every matching mode, at the time the quotes show; a stamp ahead of it, or in a day already
# settled, is refused alike in each mode: up to Monday's first bar, which opens at 09:30, Friday's
# rows are written, its evening and the weekend included.
SETTLED = "falls in a day the engine settled at 2024.01.05T09:32:00.000."
AT_ONCE_STAMPS = [
    (at(MONDAY, 31), None),
    (at(MONDAY, 30), None),
    (at(MONDAY, 5 * 60), "is ahead of the engine's time 2024.01.08T09:31:00.000."),
    (np.datetime64("1970-01-01T00:00:00", "ms"), SETTLED),
    (at(FRIDAY, 32) + np.timedelta64(1, "ms"), SETTLED),
    (at(FRIDAY, 6 * 60), SETTLED),
    (at(SATURDAY, 60), SETTLED),
    (MONDAY.astype("datetime64[ms]"), SETTLED),
    (at(MONDAY, 29), SETTLED),
]


@pytest.mark.parametrize("mode", [1, 3])
def test_repayments_and_returns_keep_to_the_quotes_clock(engines, mode):
    def on_bar(context, msg, indicators):
        now = context["tradeTime"].to_python()
        if now == at(FRIDAY, 31):
            order(context, 3, 10.0, 1000)
            order(context, 4, 10.0, 1000)
        if now == at(MONDAY, 31):
            for stamp, _ in AT_ONCE_STAMPS:
                order(context, 5, 10.0, 0, sent_at=stamp)
                order(context, 7, 11.0, 100, sent_at=stamp)

    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        engine = run(f"credit_at_once_{mode}", engines, config(matchingMode=np.int32(mode), outputOrderInfo=True),
                     {"onBar": cv.FunctionDef(on_bar)})
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    done = details[details["direction"].isin([5, 7])]
    assert len(done) == 2 * len(AT_ONCE_STAMPS)
    for (stamp, refusal), pair in zip(AT_ONCE_STAMPS, [done.iloc[i:i + 2] for i in range(0, len(done), 2)]):
        for (_, row), direction in zip(pair.iterrows(), (5, 7)):
            assert row["direction"] == direction
            if refusal is None:
                assert row["orderStatus"] == 1
                shown = pd.Timestamp(at(MONDAY, 31)) if mode == 1 else pd.Timestamp(stamp)
                assert row["tradeTime"] == shown
            else:
                assert row["orderStatus"] == -1, (stamp, direction)
                assert row["tradeTime"] == pd.Timestamp(at(MONDAY, 31))
                assert row["orderInfo"].endswith(refusal), (stamp, row["orderInfo"])
    texts = [str(w.message) for w in said]
    # Neither direction reads its order type; a repayment reads no quantity and a return no price.
    assert any("'orderType' of submitOrder's orders of direction 5 or 7 is not read" in t for t in texts)
    assert any("'price' of submitOrder's orders of direction 7 is not read" in t for t in texts)


# An orderType of 0 on a repayment or a return is one left as it is, as a timeInForce of 0 is: not
# said, so that a caller who turns warnings into errors can still send them; another type is said,
# once, and the order it came with is not sent.
def test_a_repayment_or_return_of_order_type_0_is_sent_under_an_error_filter(engines):
    answers = []

    def on_bar(context, msg, indicators):
        now = context["tradeTime"].to_python()
        if now == at(FRIDAY, 31):
            order(context, 3, 10.0, 1000)
            order(context, 4, 10.0, 1000)
        if now != at(MONDAY, 31):
            return
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for direction, price, qty, order_type in ((5, 10.0, 0, 0), (7, 0.0, 100, 0), (5, 10.0, 0, 5)):
                try:
                    answers.append(len(order(context, direction, price, qty, order_type=order_type)))
                except UserWarning as warned:
                    answers.append(str(warned))

    engine = run("credit_repay_type_0", engines, config(), {"onBar": cv.FunctionDef(on_bar)})
    assert answers == [1, 1, "field 'orderType' of submitOrder's orders of direction 5 or 7 is not read by the "
                             "securityCreditAccount engine on minute bars (dataType 3) and is ignored."]
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details[details["direction"].isin([5, 7])]["orderStatus"].tolist() == [1, 1]


POSITION_TYPES = {"symbol": "STRING", "marginSecuPosition": "LONG", "marginSecuAvgPrice": "DOUBLE",
                  "marginPosition": "LONG", "marginBuyValue": "DOUBLE", "secuLendingPosition": "LONG",
                  "secuLendingSellValue": "DOUBLE", "closePrice": "DOUBLE", "conversionRatio": "DOUBLE",
                  "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE"}


def initial_positions(**values):
    row = {"symbol": "600000.XSHG", "marginSecuPosition": 0, "marginSecuAvgPrice": 0.0, "marginPosition": 0,
           "marginBuyValue": 0.0, "secuLendingPosition": 0, "secuLendingSellValue": 0.0, "closePrice": 10.0,
           "conversionRatio": 0.7, "tradingMargin": 0.5, "lendingMargin": 0.5}
    row.update(values)
    return cv.convert_table(pd.DataFrame([row]), POSITION_TYPES)


@pytest.mark.parametrize("values, column, shown, takes", [
    ({"marginSecuPosition": 1000, "marginSecuAvgPrice": 10.0, "conversionRatio": -1.0}, "conversionRatio", "-1",
     "from 0 to 1"),
    # a share of the stock's value, as the credit reference's: more would count a guarantee above the stock
    ({"marginSecuPosition": 1000, "marginSecuAvgPrice": 10.0, "conversionRatio": 1.5}, "conversionRatio", "1.5",
     "from 0 to 1"),
    ({"marginPosition": 1000, "marginBuyValue": 10000.0, "tradingMargin": -0.5}, "tradingMargin", "-0.5",
     "0 or above and at most 1e+15"),
    ({"secuLendingPosition": 1000, "secuLendingSellValue": 10000.0, "lendingMargin": -0.5}, "lendingMargin", "-0.5",
     "0 or above and at most 1e+15"),
    ({"marginSecuPosition": -1000, "marginSecuAvgPrice": 10.0}, "marginSecuPosition", "-1000",
     "0 or above and at most 1e+15"),
    ({"marginSecuPosition": 1000, "marginSecuAvgPrice": 10.0, "closePrice": None}, "closePrice", "null",
     "above 0 and at most 1e+15"),
])
def test_an_initial_position_row_outside_its_columns_is_refused_at_creation_naming_it(engines, values, column, shown,
                                                                                     takes):
    """A negative ratio would count a guarantee or a margin as a debt, as no reference row may."""
    settings = config(setLastDayPosition=initial_positions(**values))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("credit_initial_row", settings, CALLBACKS, False, reference())
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Invalid credit initial positions: column [{column}] holds {shown} "
                               f"at row 0 (600000.XSHG), should be {takes}.")


# symbols the reference holds no row of: another stock, one without its exchange, one with a space
@pytest.mark.parametrize("symbol", ["600001.XSHG", "600000", " 600000.XSHG"])
@pytest.mark.parametrize("held", [{"marginSecuPosition": 100, "marginSecuAvgPrice": 10.0},
                                  {"marginPosition": 100, "marginBuyValue": 1000.0},
                                  {"secuLendingPosition": 100, "secuLendingSellValue": 1000.0}],
                         ids=["collateral", "margin buy", "short"])
def test_an_initial_position_the_reference_cannot_value_is_refused_at_creation(engines, symbol, held):
    """Both tables are given at creation: a position no reference row values would end the run at its
    first quote, so it is refused before any row runs, naming the table, the row and the symbol."""
    settings = config(setLastDayPosition=initial_positions(symbol=symbol, **held))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("credit_unreferenced", settings, CALLBACKS, False, reference())
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Invalid credit initial positions: column [symbol] holds {symbol} "
                               "at row 0, should be a symbol the credit reference holds a row of.")


def test_an_initial_row_holding_nothing_needs_no_reference_row(engines):
    """A row of no quantity opens no position: its symbol is only given a last price."""
    engines.append("credit_unreferenced")
    settings = config(setLastDayPosition=initial_positions(symbol="600001.XSHG"))
    engine = cv.plugin_backtest_createBacktester("credit_unreferenced", settings, CALLBACKS, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, bars()[0])
    engines.append("credit_without_table")
    without = cv.plugin_backtest_createBacktester("credit_without_table", config(), CALLBACKS, False, reference())
    cv.plugin_backtest_appendQuotationMsg(without, bars()[0])
    def portfolio(of):
        return {key: value.to_python() for key, value in cv.plugin_backtest_getTotalPortfolios(of).to_dict().items()}
    held = portfolio(engine)
    assert held.pop("bottomNetValue") == 1.0  # the table's shadow net value: nothing held
    assert held == portfolio(without)
    assert cv.plugin_backtest_getAvailableCash(engine) == cv.plugin_backtest_getAvailableCash(without)


@pytest.mark.parametrize("values, reason", [
    ({"marginSecuPosition": 1000, "marginSecuAvgPrice": None}, "marginSecuAvgPrice is null"),
    ({"marginPosition": 1000, "marginBuyValue": 10000.0, "tradingMargin": None}, "tradingMargin is null"),
])
def test_an_amount_a_held_position_needs_left_empty_is_refused_on_the_first_day_naming_its_symbol(engines, values,
                                                                                                 reason):
    engines.append("credit_initial_row")
    settings = config(setLastDayPosition=initial_positions(**values))
    engine = cv.plugin_backtest_createBacktester("credit_initial_row", settings, CALLBACKS, False, reference())
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, bars()[0])
    assert str(info.value) == f"[PLUGIN::BACKTEST] Invalid initial position of symbol 600000.XSHG: {reason}."


def test_an_initial_margin_position_and_its_shadow_net_value(engines):
    settings = config(setLastDayPosition=initial_positions(marginPosition=1000, marginBuyValue=10000.0))
    engine = run("credit_initial", engines, settings, CALLBACKS, [(FRIDAY, 31, 11.0), (FRIDAY, 32, 11.0)])
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    # One day of interest accrues at set-up, one at the settlement.
    assert daily["financialFee"][0] == pytest.approx(4.8)
    assert daily["netValue"][0] == pytest.approx(1.009952)
    assert daily["bottomNetValue"][0] == pytest.approx(1.009952)
    summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    assert list(summary.columns[-2:]) == ["bottomRet", "bottomExcessRet"] and len(summary.columns) == 19
    assert summary["bottomRet"][0] == pytest.approx(0.009952)


QUERY_TYPES = {
    "secuPosition": ["symbol:STRING", "lastDayLongPosition:LONG", "lastDayBuyValue:DOUBLE", "longPosition:LONG",
                     "buyValue:DOUBLE", "todayBuyVolume:LONG", "todayBuyValue:DOUBLE"],
    "tradingPosition": ["symbol:STRING", "lastDayLongPosition:LONG", "lastDayBuyValue:DOUBLE",
                        "lastDayMarginDebt:DOUBLE", "longPosition:LONG", "buyValue:DOUBLE", "todayBuyVolume:LONG",
                        "todayBuyValue:DOUBLE", "marginBuyProfit:DOUBLE", "financialFee:DOUBLE"],
    "secuLendingPosition": ["symbol:STRING", "lastDayShortPosition:LONG", "lastDayShortValue:DOUBLE",
                            "lastDaySecuLendingDebt:DOUBLE", "shortPosition:LONG", "shortValue:DOUBLE",
                            "todayShortVolume:LONG", "todayShortValue:DOUBLE", "secuLendingProfit:DOUBLE",
                            "secuLendingFee:DOUBLE"],
}
DTYPES = {"STRING": object, "LONG": "int64", "DOUBLE": float}


def empty_table(key):
    types = dict(item.split(":") for item in QUERY_TYPES[key])
    frame = pd.DataFrame({name: pd.Series([], dtype=DTYPES[kind]) for name, kind in types.items()})
    return cv.convert_table(frame, types)


QUERIES = (cv.plugin_backtest_getMarginSecuPosition, cv.plugin_backtest_getMarginTradingPosition,
           cv.plugin_backtest_getSecuLendingPosition)
# (query: 0 collateral, 1 margin-buy, 2 lending; its column; the daily position column)
QUERY_COLUMNS = [(0, "longPosition", "marginSecuPosition"), (1, "longPosition", "marginBuyPosition"),
                 (1, "buyValue", "marginBuyValue"), (1, "lastDayMarginDebt", "lastDayMarginDebt"),
                 (1, "marginBuyProfit", "marginBuyProfit"), (1, "financialFee", "financialFee"),
                 (2, "shortPosition", "secuLendingPosition"), (2, "shortValue", "secuLendingSellValue"),
                 (2, "lastDaySecuLendingDebt", "lastDaySecuLendingDebt"),
                 (2, "secuLendingProfit", "secuLendingProfit"), (2, "secuLendingFee", "secuLendingFee")]


def query_all(context, queried):
    queried.append([query(context["engine"]).to_pandas() for query in QUERIES])


def assert_queries_match_daily(queried, daily, absent=()):
    """queried: the three query tables of each day; absent: the (day, query) pairs that list nothing, a
    position flat since an earlier day."""
    assert len(queried) == len(daily)
    for day, tables in enumerate(queried):
        for kind, column, daily_column in QUERY_COLUMNS:
            if (day, kind) in absent:
                assert tables[kind].empty, (day, kind)
            else:
                assert tables[kind][column].tolist() == pytest.approx([daily[daily_column][day]]), (day, column)


def test_queries_agree_with_the_daily_positions_and_follow_each_fill(engines):
    """Friday: 500 bought with cash, 1,000 on margin, 300 sold short; Monday: the margin shares sold to
    repay, the short bought back."""
    plan = {10.0: [(1, 500), (3, 1000), (4, 300)], 11.0: [(6, 1000), (8, 300)]}
    sent = set()
    queried = []

    def on_bar(context, msg, indicators):
        close = msg["600000.XSHG"]["close"].to_python()
        if close not in sent:
            sent.add(close)
            for direction, qty in plan[close]:
                order(context, direction, close, qty)

    # Margin-buy and lending rows share one layout: one table shows their order.
    credit, collateral = empty_table("tradingPosition"), empty_table("secuPosition")
    realtime = {"tradingPosition": credit, "secuLendingPosition": credit, "secuPosition": collateral}
    engine = run("credit_queries", engines, config(),
                 {"onBar": cv.FunctionDef(on_bar), "afterTrading": cv.FunctionDef(lambda c: query_all(c, queried))},
                 realtime=realtime)
    daily = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert len(daily) == 2
    assert_queries_match_daily(queried, daily)
    # After each fill: the margin-buy row, then the lending row (rows only for kinds held).
    rows = credit.to_pandas()
    assert rows["lastDayLongPosition"].tolist() == [0, 0, 0, 1000, 300, 1000, 300]
    assert rows["longPosition"].tolist() == [1000, 1000, 300, 0, 300, 0, 0]
    assert collateral.to_pandas()["longPosition"].tolist() == [500] * 5


JIT_STRATEGY = {
    "onBar": """def (ctx, msg, ind) {
  ctx.n = ctx.n + 1
  if (ctx.n == 1 || ctx.n == 3) {
    submit(ctx.engine, ["600000.XSHG", ctx.tradeTime, 5, msg["600000.XSHG"].close, 1000, iif(ctx.n == 1, 3, 6)])
  }
}""",
    "afterTrading": """def (ctx) {
  ctx.profit = position(ctx.engine, ["600000.XSHG"]).marginBuyProfit
}""",
}


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_a_compiled_strategy_gives_the_rows_of_the_interpreted_one(engines, matching_mode):
    """Through the simulator and filled at once."""
    results = []
    for jit in (False, True):
        if jit:
            functions = {"submit": cv.plugin_backtest_submitOrder, "position": cv.plugin_backtest_getMarginTradingPosition}
            callbacks = {name: cv._global_exec(code, functions) for name, code in JIT_STRATEGY.items()}
            # Mixed value types make the dictionary the STRING -> ANY one a context must be.
            settings = config(matchingMode=np.int32(matching_mode), context={"n": np.int64(0), "profit": 0.0,
                                                                              "unused": ""})
        else:
            def on_bar(context, msg, indicators):
                context["n"] = context["n"] + 1
                if context["n"] in (1, 3):
                    order(context, 3 if context["n"] == 1 else 6, msg["600000.XSHG"]["close"].to_python(), 1000)

            def after_trading(context):
                position = cv.plugin_backtest_getMarginTradingPosition(context["engine"], ["600000.XSHG"])
                context["profit"] = position["marginBuyProfit"]

            callbacks = {"initialize": cv.FunctionDef(lambda context: context.__setitem__("n", 0)),
                         "onBar": cv.FunctionDef(on_bar), "afterTrading": cv.FunctionDef(after_trading)}
            settings = config(matchingMode=np.int32(matching_mode))
        engine = run(f"credit_jit_{matching_mode}_{jit}", engines, settings, callbacks, jit=jit)
        context = cv.plugin_backtest_getContextDict(engine)
        profit = cv._global_exec("def (c) { return c.profit }")(context) if jit else context["profit"]
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        assert (details["orderStatus"] == 1).sum() == 2
        results.append((cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas(),
                        cv.plugin_backtest_getDailyPosition(engine).to_pandas(), float(str(profit))))
    (python_daily, python_positions, python_profit), (jit_daily, jit_positions, jit_profit) = results
    pd.testing.assert_frame_equal(python_daily, jit_daily)
    pd.testing.assert_frame_equal(python_positions, jit_positions)
    assert jit_profit == pytest.approx(python_profit)
    if matching_mode == 3:
        assert python_profit == pytest.approx(975.5)


DIVIDEND_TYPES = {"symbol": "STRING", "endDate": "DATE", "annDate": "DATE", "recordDate": "DATE", "exDate": "DATE",
                  "payDate": "DATE", "divListDate": "DATE", "bonusRatio": "DOUBLE", "capitalConversion": "DOUBLE",
                  "afterTaxCashDiv": "DOUBLE", "allotPrice": "DOUBLE", "allotRatio": "DOUBLE"}


def cash_dividend(record, ex, per_share=0.5):
    """One row of 600000.XSHG paying `per_share` at `ex`, its payment and listing dates."""
    return cv.convert_table(pd.DataFrame([{
        "symbol": "600000.XSHG", "endDate": WEDNESDAY, "annDate": WEDNESDAY, "recordDate": record, "exDate": ex,
        "payDate": ex, "divListDate": ex, "bonusRatio": 0.0, "capitalConversion": 0.0, "afterTaxCashDiv": per_share,
        "allotPrice": 0.0, "allotRatio": 0.0}]), DIVIDEND_TYPES)


def test_a_record_date_on_a_weekday_without_data_still_pays(engines):
    """Data on Wednesday and Monday: Thursday's record date and Friday's ex and pay dates fall on
    weekdays the calendar opens without quotations."""
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, 1, 10.0, 1000, sent_at=at(WEDNESDAY, 31)))

    name = "credit_dividend"
    engines.append(name)
    settings = config(startDate=WEDNESDAY, stockDividend=cash_dividend(THURSDAY, FRIDAY))
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 reference(days=(WEDNESDAY, THURSDAY, FRIDAY, MONDAY)))
    table, end = bars([(WEDNESDAY, 31, 10.0), (WEDNESDAY, 32, 10.0), (MONDAY, 31, 10.0)])
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_appendQuotationMsg(engine, end)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert list(daily["tradeDate"].astype(str)) == ["2024-01-03", "2024-01-04", "2024-01-05", "2024-01-08"]
    # 1,000 shares for 10,000 and 3 of commission, then 500 of dividend paid with Monday's step.
    assert list(daily["availableCash"]) == pytest.approx([89997, 89997, 89997, 90497])


# 1,000 collateral shares held from before the start (Friday) were held on any earlier record date:
# (record date, ex and pay date, available cash by day). An event paid before the first day changes
# nothing.
@pytest.mark.parametrize("record, ex, cash", [
    (THURSDAY, MONDAY, [100000, 100500]),
    (WEDNESDAY, MONDAY, [100000, 100500]),
    (WEDNESDAY, FRIDAY, [100500, 100500]),
    (np.datetime64("2024-01-01", "D"), THURSDAY, [100000, 100000]),
], ids=["the eve of the first day", "before the eve", "paid on the first day", "paid before the run"])
def test_shares_held_from_before_the_start_take_an_earlier_record_date(engines, record, ex, cash):
    held = initial_positions(marginSecuPosition=1000, marginSecuAvgPrice=10.0)
    engine = run("credit_early_record", engines, config(setLastDayPosition=held, stockDividend=cash_dividend(record, ex)),
                 CALLBACKS)
    assert list(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()["availableCash"]) == pytest.approx(cash)


def partial_dividend(ex, pay, listed, bonus=0.1, per_share=0.5):
    """One event of 600000.XSHG recorded on 2024-01-02, before the start (Friday), with its own dates."""
    day = np.datetime64("2024-01-02", "D")
    return cv.convert_table(pd.DataFrame([{
        "symbol": "600000.XSHG", "endDate": day, "annDate": day, "recordDate": day, "exDate": ex, "payDate": pay,
        "divListDate": listed, "bonusRatio": bonus, "capitalConversion": 0.0, "afterTaxCashDiv": per_share,
        "allotPrice": 0.0, "allotRatio": 0.0}]), DIVIDEND_TYPES)


# An event recorded and gone ex before the start (Friday) with a step left in the run: its steps before
# the start are in the positions and cash given, on every kind, whatever its later step.
# (position kind, ex, pay, listing)
# (position kind, ex, pay, listing, cash paid in the run, shares by day)
@pytest.mark.parametrize("held, column", [
    ({"marginSecuPosition": 1000, "marginSecuAvgPrice": 10.0}, "marginSecuPosition"),
    ({"marginPosition": 1000, "marginBuyValue": 10000.0}, "marginBuyPosition"),
    ({"secuLendingPosition": 1000, "secuLendingSellValue": 10000.0}, "secuLendingPosition"),
], ids=["collateral", "margin buy", "lending short"])
@pytest.mark.parametrize("ex, pay, listed, paid, shares", [
    (WEDNESDAY, THURSDAY, MONDAY, 0.0, [1100, 1100]),  # the shares to come count from the ex date
    (THURSDAY, MONDAY, THURSDAY, 500.0, [1000, 1000]),
], ids=["paid before the start, listed in the run", "listed before the start, paid in the run"])
def test_dividend_steps_before_the_start_are_in_the_positions_given(engines, held, column, ex, pay, listed, paid,
                                                                    shares):
    def cash_and_shares(name, **changes):
        engine = run(name, engines, config(setLastDayPosition=initial_positions(**held), **changes), CALLBACKS)
        return (list(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()["availableCash"]),
                cv.plugin_backtest_getDailyPosition(engine).to_pandas()[column].tolist())

    baseline, _ = cash_and_shares("credit_partial_none")
    cash, got = cash_and_shares("credit_partial_event", stockDividend=partial_dividend(ex, pay, listed))
    if column == "secuLendingPosition":
        # a short seller pays what a holder is paid and owes the new shares from the ex date: before the start
        paid, shares = 0.0, [1000, 1000]
    assert cash == pytest.approx([baseline[0], baseline[1] + paid])
    assert got == shares


@pytest.mark.parametrize("held", [{"marginSecuPosition": 1000, "marginSecuAvgPrice": 10.0},
                                  {"marginPosition": 1000, "marginBuyValue": 10000.0}], ids=["collateral", "margin buy"])
def test_an_allotment_before_the_start_that_lists_on_no_day_adds_no_shares(engines, held):
    """Allotted shares without a listing date never come: with the event's cash paid in the run, the
    figures are those of the cash alone, the positions' values and the initial records' alike."""
    day = lambda text: np.datetime64(text, "D")  # noqa: E731

    def figures(name, allot):
        event = cv.convert_table(pd.DataFrame([{
            "symbol": "600000.XSHG", "endDate": day("2024-01-02"), "annDate": day("2024-01-02"),
            "recordDate": day("2024-01-02"), "exDate": day("2024-01-03"), "payDate": day("2024-01-08"),
            "divListDate": None, "bonusRatio": 0.0, "capitalConversion": 0.0, "afterTaxCashDiv": 0.5,
            "allotPrice": 8.0, "allotRatio": allot}]).astype(object), DIVIDEND_TYPES)
        engine = run(name, engines, config(setLastDayPosition=initial_positions(**held), stockDividend=event), CALLBACKS)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        return daily["netValue"].round(6).tolist(), daily["bottomNetValue"].round(6).tolist()

    assert figures("credit_allotted_unlisted", 0.3) == figures("credit_cash_alone", 0.0)


def share_event(bonus=0.0, allot=0.0, allot_price=8.0, conversion=0.0, ratio_type="DOUBLE"):
    """One row of 600000.XSHG recorded on Friday (the first day), ex, paid and listed on Monday, its
    ratio columns of `ratio_type`."""
    ratios = ("bonusRatio", "capitalConversion", "allotRatio")
    return cv.convert_table(pd.DataFrame([{
        "symbol": "600000.XSHG", "endDate": WEDNESDAY, "annDate": WEDNESDAY, "recordDate": FRIDAY, "exDate": MONDAY,
        "payDate": MONDAY, "divListDate": MONDAY, "bonusRatio": bonus, "capitalConversion": conversion,
        "afterTaxCashDiv": 0.0, "allotPrice": allot_price, "allotRatio": allot}]),
        {**DIVIDEND_TYPES, **dict.fromkeys(ratios, ratio_type)})


# (initial position, allotRatio, whole shares allotted): the shares not given are not paid for either.
# On Monday's close of 11 each share allotted at 8 adds 3 to the initial positions' equity.
# A FLOAT column's 0.29 is that ratio: 2,000 held take 580, not the 579 of the float below it.
@pytest.mark.parametrize("held, allot, shares, ratio_type", [
    ({"marginSecuPosition": 2000, "marginSecuAvgPrice": 10.0}, 0.1234, 246, "DOUBLE"),
    ({"marginSecuPosition": 1, "marginSecuAvgPrice": 10.0}, 0.5, 0, "DOUBLE"),
    ({"marginPosition": 2000, "marginBuyValue": 20000.0}, 0.1234, 246, "DOUBLE"),
    ({"marginSecuPosition": 2000, "marginSecuAvgPrice": 10.0}, 0.29, 580, "FLOAT"),
    ({"marginPosition": 2000, "marginBuyValue": 20000.0}, 0.29, 580, "FLOAT"),
], ids=["collateral, a fraction left", "collateral, less than a share", "margin buy", "collateral, FLOAT",
        "margin buy, FLOAT"])
def test_initial_positions_take_and_pay_for_whole_allotted_shares(engines, held, allot, shares, ratio_type):
    def bottom_equity(name, event):
        engine = run(name, engines, config(setLastDayPosition=initial_positions(**held), stockDividend=event), CALLBACKS)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        # the first day's equity is the base of the shadow net value: nothing traded, nothing else held
        return daily["bottomNetValue"][1] * daily["totalEquity"][0] / daily["bottomNetValue"][0]

    gain = (bottom_equity("credit_allotted", share_event(allot=allot, ratio_type=ratio_type)) -
            bottom_equity("credit_none", share_event()))
    assert gain == pytest.approx(shares * (11 - 8), abs=1e-6)


SHARES_PAST_LONG = ("[PLUGIN::BACKTEST] stockDividend: the row of 600000.XSHG with exDate 2024.01.08 would carry its "
                    "position past the range of LONG ({}).")


# (direction bought on Friday or initial position, the event, the columns named): 10,000 shares given
# 1e15 each, or 5,000 given 1e15 by two columns, pass the range of LONG. Refused before any position
# of any kind takes its shares, whichever kind would pass it.
@pytest.mark.parametrize("bought, held, event, columns", [
    (1, {}, {"bonus": 1e15}, "capitalConversion, bonusRatio"),
    (3, {}, {"bonus": 1e15}, "capitalConversion, bonusRatio"),
    (4, {}, {"bonus": 1e15}, "capitalConversion, bonusRatio"),
    (None, {"marginSecuPosition": 10000, "marginSecuAvgPrice": 10.0}, {"bonus": 1e15}, "capitalConversion, bonusRatio"),
    (None, {"marginSecuPosition": 5000, "marginSecuAvgPrice": 10.0}, {"bonus": 1e15, "conversion": 1e15},
     "capitalConversion, bonusRatio"),
    (None, {"marginPosition": 10000, "marginBuyValue": 100000.0}, {"bonus": 1e15}, "capitalConversion, bonusRatio"),
    # the collateral share alone would fit: it is not given its shares before the short is refused
    (None, {"marginSecuPosition": 1, "marginSecuAvgPrice": 10.0, "secuLendingPosition": 10000,
            "secuLendingSellValue": 100000.0}, {"bonus": 1e15}, "capitalConversion, bonusRatio"),
    (None, {"secuLendingPosition": 10000, "secuLendingSellValue": 100000.0}, {"bonus": 1e15},
     "capitalConversion, bonusRatio"),
    (None, {"marginSecuPosition": 10000, "marginSecuAvgPrice": 10.0}, {"allot": 1e15, "allot_price": 1.0}, "allotRatio"),
], ids=["collateral bought", "margin bought", "sold short", "initial collateral", "initial, two columns",
        "initial margin buy", "one share held, a short", "initial short", "initial allotment"])
def test_shares_past_the_range_of_long_are_refused_before_any_position_takes_them(engines, bought, held, event,
                                                                                 columns):
    sent = []

    def on_bar(context, msg, indicators):
        if bought is not None and not sent:
            sent.append(order(context, bought, 10.0, 10000))

    engines.append("credit_past_long")
    settings = config(cash=1e6, stockDividend=share_event(**event),
                      **({"setLastDayPosition": initial_positions(**held)} if held else {}))
    engine = cv.plugin_backtest_createBacktester("credit_past_long", settings, {"onBar": cv.FunctionDef(on_bar)},
                                                 False, reference())
    table, _ = bars()
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
    assert str(info.value) == SHARES_PAST_LONG.format(columns)
    # Friday's positions, each as it was: no kind took its shares before the refusal.
    held_now = [cv.plugin_backtest_getMarginSecuPosition(engine).to_pandas()["longPosition"].sum(),
                cv.plugin_backtest_getMarginTradingPosition(engine).to_pandas()["longPosition"].sum(),
                cv.plugin_backtest_getSecuLendingPosition(engine).to_pandas()["shortPosition"].sum()]
    kinds = ("marginSecuPosition", "marginPosition", "secuLendingPosition")
    given = {kinds[{1: 0, 3: 1, 4: 2}[bought]]: 10000} if bought else held
    assert held_now == [given.get(kind, 0) for kind in kinds]


@pytest.mark.parametrize("changes, message", [
    ({"cash": 100.0}, "[PLUGIN::BACKTEST] maintenanceMargin is 1.009758, which is less than margin call line "
                      "1.300000 at 2024.01.05."),
    ({"lineOfCredit": 9000.0}, "[PLUGIN::BACKTEST] Bottom position exceeds the line of credit limit."),
])
def test_refused_initial_positions_end_the_run(engines, changes, message):
    engines.append("credit_initial_refused")
    settings = config(setLastDayPosition=initial_positions(marginPosition=1000, marginBuyValue=10000.0), **changes)
    engine = cv.plugin_backtest_createBacktester("credit_initial_refused", settings, CALLBACKS, False, reference())
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, bars()[0])
    assert str(info.value) == message
    # The run has ended: a later batch is refused with the error.
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, bars()[0])
    assert str(info.value) == ("[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: "
                               + message + ")")


# Wednesday, Friday and Monday have bars, Thursday none. The buy to return waits through the bar of
# low 9.80 and fills at its limit on the bar of low 9.40; Monday's sale to repay fills on the second bar.
RUN_BARS = [(WEDNESDAY, 31, 10.0), (WEDNESDAY, 32, 9.9, 9.8, 10.0), (WEDNESDAY, 33, 9.5, 9.4, 9.6), (FRIDAY, 31, 10.0),
            (MONDAY, 31, 10.2, 10.1, 10.3), (MONDAY, 32, 10.5, 10.4, 10.6)]
RUN_DAYS = (WEDNESDAY, THURSDAY, FRIDAY, MONDAY)
# The bar count at which each order goes out: (direction, limit price, quantity).
RUN_ORDERS = {1: (8, 9.5, 1000), 5: (6, 10.5, 1000)}
JIT_RUN_STRATEGY = """def (ctx, msg, ind) {
  ctx.n = ctx.n + 1
  if (ctx.n == 1) { submit(ctx.engine, ["600000.XSHG", ctx.tradeTime, 5, 9.5, 1000, 8]) }
  if (ctx.n == 5) { submit(ctx.engine, ["600000.XSHG", ctx.tradeTime, 5, 10.5, 1000, 6]) }
}"""


def run_settings(**changes):
    """Through the simulator, 1,000 shares of each kind held before the run, and 0.5 a share recorded on
    Thursday, paid on Friday."""
    held = initial_positions(marginSecuPosition=1000, marginSecuAvgPrice=10.0, marginPosition=1000,
                             marginBuyValue=10000.0, secuLendingPosition=1000, secuLendingSellValue=10000.0)
    return config(startDate=WEDNESDAY, matchingMode=np.int32(1), setLastDayPosition=held,
                  stockDividend=cash_dividend(THURSDAY, FRIDAY), **changes)


def test_a_run_with_initial_positions_and_dividends_through_the_simulator(engines):
    seen = []
    queried = []

    def on_bar(context, msg, indicators):
        context["n"] = context["n"] + 1
        seen.append(("bar", msg["600000.XSHG"]["close"].to_python()))
        if context["n"].to_python() in RUN_ORDERS:
            order(context, *RUN_ORDERS[context["n"].to_python()], sent_at=context["tradeTime"])

    def on_order(context, orders):
        seen.extend(("order", o["direction"].to_python(), o["status"].to_python())
                    for o in (orders if isinstance(orders, list) else [orders]))

    def on_trade(context, trades):
        seen.extend(("trade", t["direction"].to_python(), t["tradePrice"].to_python(), t["tradeQty"].to_python())
                    for t in (trades if isinstance(trades, list) else [trades]))

    callbacks = {"initialize": cv.FunctionDef(lambda context: context.__setitem__("n", 0)),
                 "onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order),
                 "onTrade": cv.FunctionDef(on_trade),
                 "afterTrading": cv.FunctionDef(lambda context: query_all(context, queried))}
    credit, collateral = empty_table("tradingPosition"), empty_table("secuPosition")
    realtime = {"tradingPosition": credit, "secuLendingPosition": credit, "secuPosition": collateral}
    engine = run("credit_full_run", engines, run_settings(), callbacks, RUN_BARS, realtime, days=RUN_DAYS)

    # A buy to return reaches the simulator as a buy: a sell at 9.50 would have filled on the first bar.
    assert seen == [("bar", 10.0), ("order", 8, 4), ("bar", 9.9), ("order", 8, 1), ("trade", 8, 9.5, 1000),
                    ("bar", 9.5), ("bar", 10.0), ("bar", 10.2), ("order", 6, 4), ("order", 6, 1),
                    ("trade", 6, 10.5, 1000), ("bar", 10.5)]
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert list(daily["tradeDate"]) == list(pd.to_datetime(RUN_DAYS))
    # The return is paid from the short sale's proceeds, its surplus kept apart; Thursday's record date
    # pays 2,000 shares (collateral and margin-bought) with Friday's step; Monday's sale repays the debt
    # less its fees, its interest taken from that surplus.
    surplus = 10000 - 9500 * 1.0013 - 3.0
    interest = 6 * 10000 * 0.0864 / 360
    assert list(daily["availableCash"]) == pytest.approx([100000, 100000, 101000, 101000 + 10500 * 0.9987 - 10000])
    assert list(daily["frozenFunds"]) == pytest.approx([surplus] * 3 + [surplus - interest])
    assert list(daily["marginDebt"]) == pytest.approx([10000, 10000, 10000, 0])
    assert "bottomNetValue" in daily.columns

    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    # The lending position, returned on Wednesday, is left out of its query from Thursday on.
    assert_queries_match_daily(queried, positions, absent={(1, 2), (2, 2), (3, 2)})
    # After each fill: the margin-buy row, then the lending row (none once flat since an earlier day);
    # the collateral table a row each time.
    rows = credit.to_pandas()
    assert rows["lastDayLongPosition"].tolist() == [1000, 1000, 1000]
    assert rows["longPosition"].tolist() == [1000, 0, 0]
    assert rows["marginBuyProfit"].tolist() == pytest.approx([-502.4, surplus, 471.95])
    assert collateral.to_pandas()["longPosition"].tolist() == [1000, 1000]

    # The same run compiled, the plugin functions called through the bridge.
    jit_callbacks = {"onBar": cv._global_exec(JIT_RUN_STRATEGY, {"submit": cv.plugin_backtest_submitOrder})}
    jit_engine = run("credit_full_run_jit", engines, run_settings(context={"n": np.int64(0), "unused": ""}),
                     jit_callbacks, RUN_BARS, jit=True, days=RUN_DAYS)
    pd.testing.assert_frame_equal(cv.plugin_backtest_getDailyTotalPortfolios(jit_engine).to_pandas(), daily)
    pd.testing.assert_frame_equal(cv.plugin_backtest_getDailyPosition(jit_engine).to_pandas(), positions)


@pytest.mark.parametrize("direction", [1, 3])
def test_an_order_from_initialize_is_judged_on_the_first_trading_day(engines, direction):
    """Sent before the first quotation, a collateral or margin buy is judged on the first trading
    day, whose reference row allows it, and is matched against the first bars: the run is the one
    where the first onBar sends it."""
    def from_initialize(context):
        context["n"] = 0
        order(context, direction, 10.0, 1000, sent_at=at(FRIDAY, 31))

    sent = []

    def from_first_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, direction, 10.0, 1000))

    runs = []
    for name, callbacks in (("init", {"initialize": cv.FunctionDef(from_initialize),
                                      "onBar": cv.FunctionDef(lambda context, msg, indicators: None)}),
                            ("bar", {"onBar": cv.FunctionDef(from_first_bar)})):
        engine = run(f"credit_first_{name}{direction}", engines, config(matchingMode=np.int32(1)), callbacks)
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        runs.append((details[["orderId", "direction", "orderStatus", "tradePrice", "tradeQty"]],
                     daily[["totalEquity", "marginDebt", "availableCash"]]))
    init_details, init_daily = runs[0]
    assert init_details["orderStatus"].tolist()[-1] == 1
    assert init_details["tradeQty"].sum() == 1000
    pd.testing.assert_frame_equal(init_details, runs[1][0])
    pd.testing.assert_frame_equal(init_daily, runs[1][1])


# Without debt the maintenance ratio is 1000: the first value of a concentration key is the limit.
# A collateral buy of 5,000 at 10 out of 100,000 cash holds a third of the long exposure; a short sale
# without other debt is the whole short exposure.
@pytest.mark.parametrize("key, limits, direction, qty, reason", [
    ("longConcentration", [0.9, 0.9, 0.3], 1, 5000, ""),
    ("longConcentration", [0.34, 0.3, 0.3], 1, 5000, ""),
    ("longConcentration", [0.33, 0.33, 0.33], 1, 5000,
     "Long position concentration exceeds the limit. (before: 0.000000, after: 0.333333)"),
    ("shortConcentration", [1.0, 0.5, 0.4], 4, 1000, ""),
    ("shortConcentration", [0.9, 0.9, 0.9], 4, 1000,
     "Short position concentration exceeds the limit. (before: 0.000000, after: 1.000000)"),
])
def test_a_healthy_account_takes_the_first_concentration_limit(engines, key, limits, direction, qty, reason):
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, direction, 10.0, qty))

    engine = run(f"credit_{key}_{len(engines)}", engines, config(**{key: limits, "outputOrderInfo": True}),
                 {"onBar": cv.FunctionDef(on_bar)})
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details["orderStatus"].tolist()[-1] == (-1 if reason else 1)
    assert details["orderInfo"].tolist()[-1] == reason


def to_frame(result):
    return result.to_pandas() if isinstance(result, cv.Table) else pd.DataFrame([result.to_dict()])


@pytest.mark.parametrize("maker", ["createBacktestEngine", "createBacktester"])
def test_a_total_portfolios_result_keeps_the_figures_of_its_call(engines, maker):
    """The row taken on Friday's first bar, before a margin buy, still shows Friday's figures after
    later queries and Monday's settlement."""
    held = []

    def on_bar(context, msg, indicators):
        result = cv.plugin_backtest_getTotalPortfolios(context["engine"])
        if not held:
            held.append((result, to_frame(result)))
            order(context, 3, 10.0, 1000)

    name = f"credit_snapshot_{maker}"
    engines.append(name)
    if maker == "createBacktester":
        engine = cv.plugin_backtest_createBacktester(name, config(), {"onBar": cv.FunctionDef(on_bar)}, False,
                                                     reference())
    else:
        engine = cv.plugin_backtest_createBacktestEngine(name, config(), reference(), None, None,
                                                         cv.FunctionDef(on_bar), None, None, None, None, None)
    table, end = bars()
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_appendQuotationMsg(engine, end)
    result, at_call = held[0]
    assert at_call["financialFee"][0] == 0 and at_call["marginDebt"][0] == 0
    pd.testing.assert_frame_equal(to_frame(result), at_call)
    # The engine's own figures went on: Monday's row owes four days of interest.
    assert to_frame(cv.plugin_backtest_getTotalPortfolios(engine))["financialFee"][0] == pytest.approx(9.6)


def test_position_queries_of_create_backtester_answer_all_one_or_refuse(engines):
    """Without symbols a table of every symbol, with one symbol its dictionary, with two a refusal."""
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(order(context, 3, 10.0, 1000))

    engine = run("credit_position_forms", engines, config(), {"onBar": cv.FunctionDef(on_bar)})
    for query in QUERIES:
        every = query(engine)
        assert isinstance(every, cv.Table), query
        one = query(engine, ["600000.XSHG"]).to_dict()
        assert one["symbol"] == "600000.XSHG"
        with pytest.raises(RuntimeError) as info:
            query(engine, ["600000.XSHG", "000001.XSHE"])
        assert str(info.value) == ("[PLUGIN::BACKTEST] SymbolList size should be 1 when engine is created by "
                                   "createBacktester.")
    assert cv.plugin_backtest_getMarginTradingPosition(engine).to_pandas()["longPosition"].tolist() == [1000]


# The three-line keys take any numbers, as a number key does, kept as DOUBLE; what no number
# is stays refused, and a value outside the domain is refused as a float one is.
@pytest.mark.parametrize("key, given, taken", [
    ("maintenanceMargin", [2, 2, 1], [2.0, 2.0, 1.0]),
    ("maintenanceMargin", np.array([1.5, 1.25, 1.125], np.float32), [1.5, 1.25, 1.125]),
    ("maintenanceMargin", [decimal.Decimal("1.5"), decimal.Decimal("1.3"), decimal.Decimal("1.1")], [1.5, 1.3, 1.1]),
    ("maintenanceMargin", [decimal.Decimal("2"), decimal.Decimal("1.5"), decimal.Decimal("1")], [2.0, 1.5, 1.0]),
    ("shortConcentration", [decimal.Decimal("0.5"), 0.25, 0], [0.5, 0.25, 0.0]),
    ("maintenanceMargin", [decimal.Decimal("2"), None, decimal.Decimal("1.5")],
     "Invalid config: maintenanceMargin must be a finite number of at least 0, not a vector holding "
     "null (NaN, None or an infinity)."),
    ("maintenanceMargin", [decimal.Decimal("2"), "1.5", decimal.Decimal("1")],
     "Invalid config: maintenanceMargin must be a double vector."),
    ("longConcentration", [3, 2, 1], [3.0, 2.0, 1.0]),
    ("shortConcentration", np.array([1, 1, 1], np.int32), [1.0, 1.0, 1.0]),
    ("maintenanceMargin", ["1.5", "1.3", "1.1"], "Invalid config: maintenanceMargin must be a double vector."),
    ("maintenanceMargin", [True, True, True], "Invalid config: maintenanceMargin must be a double vector."),
    ("longConcentration", [1, -2, 3], "Invalid config: longConcentration must be a vector of three finite numbers of "
                                      "at least 0, not a vector holding -2."),
])
def test_three_line_keys_take_any_numbers(engines, key, given, taken):
    engines.append("credit_lines")
    create = lambda: cv.plugin_backtest_createBacktester(  # noqa: E731
        "credit_lines", config(**{key: given}), {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, reference())
    if isinstance(taken, str):
        with pytest.raises(Exception) as info:
            create()
        assert str(info.value) == "[PLUGIN::BACKTEST] " + taken
        return
    engine = create()
    assert list(cv.plugin_backtest_getConfig(engine).to_dict()[key]) == pytest.approx(taken)
