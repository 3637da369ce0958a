"""Generated runs of the stock (minute bars, day bars, snapshots), credit, futures and multi-asset
backtests keep their invariants; the faults the generated runs found stay as plain cases below."""
import itertools

import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given, settings

import _corvanecpp as cv
import invariants_backtest_support as inv

NAMES = itertools.count()


@pytest.fixture(scope="module", autouse=True)
def started(runtime):
    return runtime


def run_and_check(run):
    name = f"btinv_{next(NAMES)}"
    try:
        recorder = inv.run_engine(run, name)
        inv.check_run(run, recorder)
    finally:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


@settings(inv.PROFILE)
@given(inv.stock_bar_runs(3))
def test_stock_minute_bars(run):
    run_and_check(run)


@settings(inv.PROFILE)
@given(inv.stock_bar_runs(4))
def test_stock_day_bars(run):
    run_and_check(run)


@settings(inv.PROFILE)
@given(inv.stock_snapshot_runs())
def test_stock_snapshots(run):
    run_and_check(run)


@settings(inv.PROFILE)
@given(inv.futures_bar_runs())
def test_futures_bars(run):
    run_and_check(run)


@settings(inv.PROFILE)
@given(inv.stock_bar_runs(3, credit=True))
def test_credit_bars(run):
    run_and_check(run)


@settings(inv.PROFILE)
@given(inv.multi_bar_runs())
def test_multi_asset_bars(run):
    run_and_check(run)


@pytest.mark.parametrize("kind_name", list(inv.KINDS))
def test_orders_from_every_callback(kind_name):
    """Every engine kind, orders sent from every callback (odd lots, prices beyond the limits)."""
    @settings(inv.PROFILE, max_examples=max(inv.PROFILE.max_examples, 40))
    @given(inv.callback_order_runs(kind_name))
    # An order stamped ahead, then one stamped with the callback's time that the next quote fills.
    @example(run={"kind": kind_name, "days": inv.WEEKDAYS[:1], "ending": "END row", "raise_in": None,
                  "plan": [("quote", 1, -3, 1, False, True), ("quote", 1, 2, 1, False, False)]})
    def check(run):
        name = f"btcb_{next(NAMES)}"
        try:
            kind, recorder, engine = inv.run_callback_orders(run, name)
            inv.check_callback_orders(kind, recorder, engine)
            inv.check_ahead_holds_back_nothing(run, recorder, engine, f"btcb_{next(NAMES)}")
        finally:
            if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
                cv.plugin_backtest_dropBacktestEngine(name)
    check()


# ---- cases the generated runs found, kept as plain tests ----

MONDAY, TUESDAY = np.datetime64("2024-03-04"), np.datetime64("2024-03-05")


def stock_bars(days=(MONDAY,), minutes=("09:31", "09:32", "09:33"), symbol="600000.XSHG", close=10.0):
    times = [inv.at(day, minute) for day in days for minute in minutes]
    return pd.DataFrame({"symbol": symbol, "tradeTime": times, "open": close, "low": close, "high": close,
                         "close": close, "volume": 100_000, "upLimitPrice": 11.0, "downLimitPrice": 9.0})


def with_end(frame):
    return pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]).reset_index(drop=True)


@pytest.mark.parametrize("form", ["engine", "backtester"])
@pytest.mark.parametrize("kind", ["stock", "futures"])
def test_an_order_open_at_the_day_end_reaches_on_order_with_minus_3(engines, form, kind):
    """A limit order that never fills is dropped at the day end: onOrder hears -3 with the quantity
    dropped, as the trade details' row says."""
    heard = []
    if kind == "stock":
        bars = stock_bars(days=(MONDAY, TUESDAY))
        types, reference = inv.BAR_TYPES, None
        order = lambda time: ("600000.XSHG", time, np.int32(5), 9.5, np.int64(500), np.int32(1))
        config = {"strategyGroup": "stock", "cash": 1e6}
    else:
        bars = stock_bars(days=(MONDAY, TUESDAY), symbol="IF2404", close=3500.0).assign(
            symbolSource="CFFEX", tradingDay=lambda f: f["tradeTime"].values.astype("datetime64[D]"),
            upLimitPrice=3850.0, downLimitPrice=3150.0)[list(inv.CONTRACT_BAR_TYPES)]
        types = inv.CONTRACT_BAR_TYPES
        reference = inv.reference_of({"kind": "futures", "symbols": ["IF2404"]})
        order = lambda time: ("IF2404", "CFFEX", time, np.int32(5), 3400.0, 0.0, np.int32(5), np.int32(1), np.int32(0))
        config = {"strategyGroup": "futures", "cash": 1e7}
    config |= {"startDate": MONDAY, "endDate": TUESDAY, "dataType": np.int32(3)}

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            cv.plugin_backtest_submitOrder(context["engine"], order(context["tradeTime"]), "left open")

    def on_order(context, orders):
        for o in inv.as_list(orders):
            heard.append((o["status"].to_python(), o["tradeQty"].to_python(), str(context["tradeDate"])))

    f = cv.FunctionDef
    name = f"minus3_{kind}_{form}"
    engines.append(name)
    if form == "engine":
        engine = cv.plugin_backtest_createBacktestEngine(name, config, reference, None, None, f(on_bar), None,
                                                         f(on_order), None, None, None)
    else:
        engine = cv.plugin_backtest_createBacktester(name, config, {"onBar": f(on_bar), "onOrder": f(on_order)},
                                                     False, reference)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(with_end(bars), types))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades["orderStatus"].tolist() == [4, -3]
    dropped = trades["tradeQty"].iloc[-1]
    assert heard == [(4, 0, "2024.03.04"), (-3, dropped, "2024.03.04")]


def no_day_engine(kind, name, start=MONDAY):
    """An engine of `kind` over Monday and Tuesday, and the table layout of its quotations."""
    config = {"startDate": start, "endDate": TUESDAY, "dataType": np.int32(3), "cash": 1e6}
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    reference = None
    bars = stock_bars(days=(MONDAY,))
    types = inv.BAR_TYPES
    if kind == "stock":
        config["strategyGroup"] = "stock"
    elif kind == "credit":
        config |= {"strategyGroup": "securityCreditAccount", "lineOfCredit": 1e5,
                   "marginTradingInterestRate": 0.0, "secuLendingInterestRate": 0.0,
                   "maintenanceMargin": [1.5, 1.3, 1.1]}
        reference = inv.reference_of({"kind": "credit", "symbols": ["600000.XSHG"], "days": [MONDAY, TUESDAY],
                                      "ratios": [0.5, 0.5]})
    elif kind in ("futures", "multi"):
        bars = bars.assign(symbol="IF2404", symbolSource="CFFEX", tradingDay=MONDAY, close=3500.0)
        types = inv.CONTRACT_BAR_TYPES
        reference = inv.reference_of({"kind": "futures", "symbols": ["IF2404"], "futures": ["IF2404"]})
        config["strategyGroup"] = "futures"
        if kind == "multi":
            config |= {"strategyGroup": "multiAsset", "cash": {"stock": 1e6, "futures": 1e6}}
            bars = bars.assign(assetType=1)
            types = dict(types, assetType="INT")
        bars = bars[list(types)]
    elif kind == "crypto":
        types = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                 "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "DOUBLE",
                 "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "amount": "DOUBLE"}
        bars = bars.assign(contractType=0, symbol="BTCUSDT", tradingDay=MONDAY, volume=1.0, amount=0.0,
                           upLimitPrice=0.0, downLimitPrice=0.0)[list(types)]
        reference = cv.convert_table(pd.DataFrame({
            "symbol": ["BTCUSDT"], "contractType": [0], "contractSize": [1.0], "marginRatio": [0.0],
            "tradeUnit": [1.0], "takerRate": [0.001], "makerRate": [0.001], "deliveryCommissionMode": [2]}),
            {"contractType": "INT", "deliveryCommissionMode": "INT"})
        funding = cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                                   {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})
        config |= {"strategyGroup": "cryptocurrency", "cash": {"spot": 1e6, "futures": 0.0, "option": 0.0},
                   "fundingRate": funding}
    elif kind == "bond":
        config |= {"strategyGroup": "CFETSBond", "dataType": np.int32(2)}
        callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}
        types = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
                 "bidSettlType": "INT[]", "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]",
                 "askSettlType": "INT[]", "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]",
                 "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
        bars = pd.DataFrame([{"symbol": "B1", "symbolSource": "X_BOND", "timestamp": inv.at(MONDAY, "09:31"),
                              "bidSettlType": [1], "bidQty": [1_000_000], "bidPrice": [99.98], "bidYield": [2.61],
                              "askSettlType": [1], "askQty": [1_000_000], "askPrice": [100.02],
                              "askYield": [2.59], "tradePrice": [], "tradeQty": [], "settlType": [], "yield": []}])
        reference = cv.convert_table({"symbol": ["B1"], "couponRate": [2.5], "frequency": [1],
                                      "valueDate": np.array(["2020-01-02"], dtype="datetime64[D]"),
                                      "maturityDate": np.array(["2030-01-02"], dtype="datetime64[D]")},
                                     {"symbol": "STRING", "frequency": "INT"})
    engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    return engine, bars, types


@pytest.mark.parametrize("kind", ["stock", "credit", "futures", "multi", "crypto", "bond"])
@pytest.mark.parametrize("how", ["end marker only", "END row only", "empty table", "rows before startDate"])
def test_a_run_without_a_trading_day_has_no_daily_row(engines, kind, how):
    name = f"no_day_{kind}_{how.replace(' ', '_')}"
    engines.append(name)
    engine, bars, types = no_day_engine(kind, name, start=TUESDAY if how == "rows before startDate" else MONDAY)
    if how == "END row only":
        bars = bars.iloc[:1].assign(symbol="END")
    elif how == "empty table":
        bars = bars.iloc[:0]
    if how != "end marker only":
        table = cv.convert_table(bars.reset_index(drop=True), types)
        message = {"multiAsset": table} if kind == "multi" else table
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    if how != "END row only":
        cv.plugin_backtest_appendEndMarker(engine)
    if kind == "crypto":
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "spot").to_pandas()
    else:
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert daily.empty, daily["tradeDate"].tolist()


def credit_reference(days=(MONDAY, TUESDAY), **changes):
    """A reference row per day of 600000.XSHG; `changes` maps a column to its value per day."""
    rows = []
    for k, day in enumerate(days):
        row = {"symbol": "600000.XSHG", "tradeDate": day, "symbolSource": "XSHG", "securityRating": "A",
               "marginable": True, "conversionRatio": 0.7, "tradingMargin": 0.5, "lendingMargin": 0.5,
               "eligibleForMarginTrading": True, "eligibleForLending": True}
        row.update({column: values[k] for column, values in changes.items()})
        rows.append(row)
    return cv.convert_table(pd.DataFrame(rows), inv.REFERENCE_TYPES)


CREDIT = {"startDate": MONDAY, "endDate": TUESDAY, "strategyGroup": "securityCreditAccount",
          "dataType": np.int32(3), "cash": 100_000.0, "commission": 0.0, "tax": 0.0, "lineOfCredit": 200_000.0,
          "marginTradingInterestRate": 0.0, "secuLendingInterestRate": 0.0, "maintenanceMargin": [1.5, 1.3, 1.1]}


@pytest.mark.parametrize("direction, column, monday, tuesday, sign", [
    (1, "conversionRatio", 0.74, 0.60, 1),       # collateral: 87,000 on Monday, 80,000 on Tuesday
    (3, "tradingMargin", 0.5, 0.8, -1),          # a margin purchase
    (4, "lendingMargin", 0.5, 0.3, -1),          # a short sale
])
def test_a_later_days_ratios_value_the_positions_held_that_day(engines, direction, column, monday, tuesday, sign):
    """A position opened on Monday is valued on Tuesday with Tuesday's ratio."""
    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", context["tradeTime"], np.int32(5),
                                                               10.0, np.int64(5000), np.int32(direction)), "")

    name = f"credit_ratio_{direction}"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, CREDIT, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 credit_reference(**{column: [monday, tuesday]}))
    bars = stock_bars(days=(MONDAY, TUESDAY))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(with_end(bars), inv.BAR_TYPES))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades["orderStatus"].tolist() == [4, 1]
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    balance = daily["availableMarginBalance"].tolist()
    value = 5000 * 10.0
    if direction == 1:
        assert balance[0] == pytest.approx(50_000 + value * monday)           # 87,000
    assert balance[1] - balance[0] == pytest.approx(sign * value * (tuesday - monday))


@pytest.mark.parametrize("flag, direction, refusal", [
    ("marginable", 1, "The security is not marginable on the current date."),
    ("eligibleForMarginTrading", 3, "This security is not eligible for margin trading on the current date."),
    ("eligibleForLending", 4, "This security is not eligible for security lending on the current date."),
])
def test_a_reference_row_can_withdraw_a_flag(engines, flag, direction, refusal):
    """Tuesday's row, replaced during Monday by one that sets the flag false, withdraws it: Tuesday's
    order is refused, and the new row's ratio holds."""
    sent = []

    def on_bar(context, msg, indicators):
        now = str(context["tradeTime"])
        if now == "2024.03.04T09:31:00.000":
            update = credit_reference(days=(TUESDAY,), **{flag: [False], "conversionRatio": [0.2]})
            cv.plugin_backtest_setSecurityReferenceData(context["engine"], update)
        if now == "2024.03.05T09:31:00.000":
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], (
                "600000.XSHG", context["tradeTime"], np.int32(5), 10.0, np.int64(1000), np.int32(direction)), ""))

    name = f"credit_flag_{flag}"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, CREDIT | {"outputOrderInfo": True},
                                                 {"onBar": cv.FunctionDef(on_bar)}, False, credit_reference())
    bars = stock_bars(days=(MONDAY, TUESDAY))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(with_end(bars), inv.BAR_TYPES))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades["orderStatus"].tolist() == [-1]
    assert trades["orderInfo"].iloc[0] == refusal


def test_per_account_tables_are_merged_by_time(engines):
    """Stock rows every minute, futures rows with a gap, in two calls: onBar gets each time's rows
    together, at that time, in time order."""
    seen = []

    def on_bar(context, msg, indicators):
        seen.append((str(context["tradeTime"])[11:16],
                     sorted((str(s), str(row["tradeTime"])[11:16]) for s, row in msg.to_dict().items())))

    name = "merge_by_time"
    engines.append(name)
    reference = inv.reference_of({"kind": "multi", "futures": ["IF2404"]})
    config = {"startDate": MONDAY, "endDate": MONDAY, "strategyGroup": "multiAsset", "dataType": np.int32(3),
              "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": False}
    engine = cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(on_bar)}, False, reference)
    stocks = stock_bars(minutes=("09:31", "09:32", "09:33", "09:40", "09:41"))
    futures = stock_bars(minutes=("09:31", "09:34", "09:40"), symbol="IF2404", close=3500.0).assign(
        symbolSource="CFFEX", tradingDay=MONDAY, upLimitPrice=3850.0, downLimitPrice=3150.0)
    futures = futures[list(inv.CONTRACT_BAR_TYPES)]

    def table(frame, types):
        return cv.convert_table(frame.reset_index(drop=True), types)

    # The 09:40 time comes in two calls: the futures row first, the stock row with the next call.
    cv.plugin_backtest_appendQuotationMsg(engine, {"stock": table(stocks.iloc[:3], inv.BAR_TYPES),
                                                   "futures": table(futures.iloc[:2], inv.CONTRACT_BAR_TYPES)})
    cv.plugin_backtest_appendQuotationMsg(engine, {"futures": table(futures.iloc[2:], inv.CONTRACT_BAR_TYPES)})
    cv.plugin_backtest_appendQuotationMsg(engine, {"stock": table(with_end(stocks.iloc[3:]), inv.BAR_TYPES)})
    assert seen == [("09:31", [("600000.XSHG", "09:31"), ("IF2404", "09:31")]),
                    ("09:32", [("600000.XSHG", "09:32")]),
                    ("09:33", [("600000.XSHG", "09:33")]),
                    ("09:34", [("IF2404", "09:34")]),
                    ("09:40", [("600000.XSHG", "09:40"), ("IF2404", "09:40")]),
                    ("09:41", [("600000.XSHG", "09:41")])]


def test_an_end_row_in_one_accounts_table_waits_for_its_time(engines):
    """Found by the generated runs: the stock table holds only the END row, at 09:32; the futures
    rows of 09:31 and 09:32 both reach the strategy before the run ends."""
    seen = []

    def on_bar(context, msg, indicators):
        seen.append((str(context["tradeTime"])[11:16], sorted(str(s) for s in msg.to_dict())))

    name = "end_waits"
    engines.append(name)
    config = {"startDate": MONDAY, "endDate": MONDAY, "strategyGroup": "multiAsset", "dataType": np.int32(3),
              "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": False}
    engine = cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 inv.reference_of({"kind": "multi", "futures": ["IF2404"]}))
    futures = stock_bars(minutes=("09:31", "09:32"), symbol="IF2404", close=3500.0).assign(
        symbolSource="CFFEX", tradingDay=MONDAY, upLimitPrice=3850.0, downLimitPrice=3150.0)
    end = stock_bars(minutes=("09:32",), symbol="END")
    cv.plugin_backtest_appendQuotationMsg(engine, {
        "stock": cv.convert_table(end, inv.BAR_TYPES),
        "futures": cv.convert_table(futures[list(inv.CONTRACT_BAR_TYPES)], inv.CONTRACT_BAR_TYPES)})
    assert seen == [("09:31", ["IF2404"]), ("09:32", ["IF2404"])]
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine, "strategy").to_pandas()) == 1


@pytest.mark.parametrize("kind_name", ["stock_tick", "stock_snapshot", "stock"])
def test_an_order_open_at_the_day_end_is_dropped_that_day(engines, kind_name):
    """Found by the generated runs: on tick data the -3 of an order left open on Monday was stamped
    with Tuesday's first quote time."""
    run = {"kind": kind_name, "days": inv.WEEKDAYS[:2], "plan": [("quote", 1, -3, 1, False, False)],
           "ending": "END row", "raise_in": None}
    name = f"dropped_{kind_name}"
    engines.append(name)
    kind, recorder, engine = inv.run_callback_orders(run, name)
    trades = kind.query("getTradeDetails", engine).to_pandas()
    assert trades["orderStatus"].tolist() == [4, -3]
    assert trades["tradeTime"].iloc[-1] == pd.Timestamp("2024-03-04 14:59:00")
    assert recorder.statuses[recorder.ids[0]] == [4, -3]


def shared_cash_multi_kind():
    kind = inv.multi_kind()
    kind.config = dict(kind.config, cash={"stock,futures": 6e6})
    kind.account = None
    return kind


SUMMARY_KINDS = dict({name: make for name, make in inv.KINDS.items() if name != "stock_tick"},
                     multi_shared=shared_cash_multi_kind)


@pytest.mark.parametrize("kind_name", list(SUMMARY_KINDS))
def test_after_trading_return_summary_counts_the_day_it_closes(engines, kind_name):
    """Every kind, one buy on Monday: afterTrading's return summary counts the day it closes, as the
    day's last quote's does and, on the last day, finalize's (it had dropped the day, giving Monday no
    day at all); the open day adds no benchmark day to a run without a benchmark."""
    kind = SUMMARY_KINDS[kind_name]()
    days = inv.WEEKDAYS[:2]
    seen = {}

    def record(tag, context):
        seen[tag, str(context["tradeDate"])] = kind.query("getReturnSummary", context["engine"]).to_pandas()

    def quote(context, msg, indicators=None):
        if "sent" not in context:
            context["sent"] = 1
            kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "")
        if str(context["tradeTime"]).endswith("14:59:00.000"):
            record("quote", context)

    name = f"summary_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(quote), "afterTrading": cv.FunctionDef(lambda c: record("after", c)),
        "finalize": cv.FunctionDef(lambda c: record("final", c))})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    monday, tuesday = (str(np.datetime64(day, "D")).replace("-", ".") for day in days)
    for day in (monday, tuesday):
        pd.testing.assert_frame_equal(seen["after", day], seen["quote", day])
    pd.testing.assert_frame_equal(seen["final", tuesday], seen["after", tuesday])
    first = seen["after", monday].iloc[0]
    assert first["totalReturn"] < 0          # the buy's fee, on Monday itself
    for column in ("benchmarkReturn", "annualExcessReturn", "beta", "alpha"):
        if column in first.index:
            assert first[column] == 0, column
