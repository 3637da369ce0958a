"""Interbank bond backtests: snapshot quotes in the current and the old column order, and bars, reach
the strategy with the prices they set."""
import re
import warnings
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import bond_maturity_support as maturing
import bond_valuation_support as valued
import invariants_backtest_support as inv

DAY = np.datetime64("2024-01-02", "D")
SNAPSHOT_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
    "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]", "askQty": "LONG[]",
    "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]",
    "settlType": "INT[]", "yield": "DOUBLE[]"}
OLD_ORDER = ["timestamp", "symbol", "symbolSource", "bidYield", "askYield", "bidPrice", "askPrice", "bidQty", "askQty",
             "bidSettlType", "askSettlType", "settlType", "tradePrice", "yield", "tradeQty"]
BAR_TYPES = {"symbol": "STRING", "symbolName": "STRING", "tradeDate": "TIMESTAMP", "tradeClean": "DOUBLE",
             "tradeDirty": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "yield": "DOUBLE", "tradeVolume": "DOUBLE"}


def at(hour, minute):
    return DAY.astype("datetime64[ms]") + np.timedelta64((hour * 60 + minute) * 60000, "ms")


def reference():
    return cv.convert_table(
        {"symbol": ["B1", "B2"], "couponRate": [2.5, 3.0], "frequency": np.array([1, 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", "2031-06-30"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


def quote(symbol, time, bid=(), ask=(), trades=(), trade_yields=None):
    """One snapshot row: (price, yield) levels a side, trade prices with their yields."""
    trades = list(trades)
    return {"symbol": symbol, "symbolSource": "X_BOND", "timestamp": time,
            "bidSettlType": [1] * len(bid), "bidQty": [100] * len(bid), "bidPrice": [p for p, _ in bid],
            "bidYield": [y for _, y in bid], "askSettlType": [1] * len(ask), "askQty": [100] * len(ask),
            "askPrice": [p for p, _ in ask], "askYield": [y for _, y in ask], "tradePrice": trades,
            "tradeQty": [10] * len(trades), "settlType": [1] * len(trades),
            "yield": trade_yields if trade_yields is not None else [3.5] * len(trades)}


# An untraded bond is priced from its best quotes (one side alone when the other is empty), a traded
# one by its last trade; a row whose first trade price is null has no trades.
ROWS = [
    quote("B1", at(9, 30), bid=[(99.0, 3.1)], ask=[(101.0, 2.9)]),
    quote("B2", at(9, 30), bid=[(98.0, 3.2)], trades=[98.25, 98.5]),
    quote("B1", at(9, 31), bid=[(99.5, 3.0)], trades=[None]),
    quote("B2", at(9, 31), bid=[(97.0, 3.3)], ask=[(97.5, 3.2)]),
    quote("B1", at(9, 32), bid=[(99.0, 3.1)]),
]
PRICES = [{"B1": 100.0, "B2": 98.5}, {"B1": 99.5, "B2": 98.5}, {"B1": 99.0, "B2": 98.5}]


def settings(**changes):
    result = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "CFETSBond", "cash": 1e6}
    result.update(changes)
    return result


def nothing(context):
    pass


def test_snapshots_in_the_current_order_price_each_bond_before_the_strategy_sees_them(engines):
    seen = []

    def on_snapshot(context, msg, indicators):
        seen.append((str(msg["symbol"]), cv.plugin_backtest_getLastestPrices(context["engine"]).to_dict()))

    engine = cv.plugin_backtest_createBacktester("bond_a", settings(), {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("bond_a")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS), SNAPSHOT_TYPES))
    # Every quote of a group is in before its first message; the last group's messages wait for a
    # later time.
    assert seen == [("B1", PRICES[0]), ("B2", PRICES[0]), ("B1", PRICES[1]), ("B2", PRICES[1])]
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == PRICES[2]


@pytest.mark.parametrize("bid", [float("nan"), 0.0], ids=["nan", "zero"])
def test_a_quote_with_no_side_priced_keeps_the_last_valuation(engines, bid):
    """An untraded bond priced at 100 from its quotes meets a quote whose only bid is NaN or 0: that is
    no price, and the bond keeps 100."""
    rows = [quote("B1", at(9, 30), bid=[(99.0, 3.1)], ask=[(101.0, 2.9)]), quote("B1", at(9, 31), bid=[(bid, 3.0)])]
    engine = cv.plugin_backtest_createBacktester("bond_unpriced", settings(), {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, reference())
    engines.append("bond_unpriced")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == {"B1": 100.0}


# (bid levels, ask levels, the price and yield a held bond is valued at): each side at its first priced
# level, with the yield quoted there (a yield of 0 or below too); a level of no price hides none after it.
MIDDLE_CASES = [
    ([(99.2, 2.8)], [(100.0, 2.6)], 99.6, 2.7),
    ([(0.0, 9.0), (99.2, 2.8)], [(100.0, 2.6)], 99.6, 2.7),
    ([(float("nan"), 9.0), (99.2, 2.8)], [(100.0, 2.6)], 99.6, 2.7),
    ([(99.2, 2.8)], [(0.0, 9.0), (100.0, 2.6)], 99.6, 2.7),
    ([(99.2, 2.8)], [(100.0, -0.2)], 99.6, 1.3),
    ([(99.2, 2.8)], [(100.0, 0.0)], 99.6, 1.4),
    ([(0.0, 9.0)], [(100.0, 2.6)], 100.0, 2.6),
    ([(99.2, float("nan"))], [(100.0, float("nan"))], 99.6, None),
    ([(0.0, 2.5)], [(float("nan"), 2.5)], 98.5, 3.0),
]


@pytest.mark.parametrize("bid, ask, price, yield_", MIDDLE_CASES,
                         ids=["plain", "bid 0 first", "bid NaN first", "ask 0 first", "negative yield", "zero yield",
                              "one side", "no yield quoted", "no side priced"])
def test_an_untraded_bond_is_valued_at_the_middle_of_its_best_priced_levels(engines, bid, ask, price, yield_):
    held = cv.convert_table({"symbol": ["B1"], "longPosition": [200000], "longPositionAvgPrice": [100.0]},
                            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})
    seen = []

    def on_snapshot(context, msg, indicators):
        position = cv.plugin_backtest_getPosition(context["engine"], "B1").to_dict()
        seen.append((position["lastPrice"].to_python(), position["yield"].to_python()))

    rows = [quote("B1", at(9, 30), bid=[(98.0, 3.0)], ask=[(99.0, 3.0)]), quote("B1", at(9, 31), bid=bid, ask=ask),
            quote("B1", at(9, 32), bid=[(98.0, 3.0)])]
    engine = cv.plugin_backtest_createBacktester("bond_middle", settings(setLastDayPosition=held), {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("bond_middle")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    assert seen[1][0] == pytest.approx(price)
    assert seen[1][1] == (None if yield_ is None else pytest.approx(yield_))


# (the row's trades, the price a held bond is valued at): the last trade with a price values it; trades
# without one leave the row's quotes (99.2 / 100.0) to value it.
TRADE_CASES = [([99.9], 99.9), ([99.9, 0.0], 99.9), ([0.0], 99.6), ([99.9, float("nan")], 99.9)]


@pytest.mark.parametrize("trades, price", TRADE_CASES, ids=["priced", "priced then 0", "at 0", "priced then NaN"])
def test_the_last_priced_trade_of_a_row_values_the_bond(engines, trades, price):
    prices = []

    def on_snapshot(context, msg, indicators):
        prices.append(cv.plugin_backtest_getLastestPrices(context["engine"]).to_dict()["B1"])

    rows = [quote("B1", at(9, 30), bid=[(98.0, 3.0)], ask=[(99.0, 3.0)]),
            quote("B1", at(9, 31), bid=[(99.2, 2.8)], ask=[(100.0, 2.6)], trades=trades),
            quote("B1", at(9, 32), bid=[(98.0, 3.0)])]
    engine = cv.plugin_backtest_createBacktester("bond_trades", settings(), {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("bond_trades")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    assert prices[1] == pytest.approx(price)


def test_snapshots_in_the_old_order_take_long_settlement_types(engines):
    seen = []

    def on_snapshot(context, msg, indicators):
        # Engines made by createBacktestEngine give one dictionary per group, keyed by symbol.
        seen.extend((str(symbol), list(msg[symbol]["bidSettlType"]), list(msg[symbol]["bidPrice"])) for symbol in msg)

    engine = old_form_engine("bond_b", on_snapshot)
    engines.append("bond_b")
    old_types = dict(SNAPSHOT_TYPES, bidSettlType="LONG[]", askSettlType="LONG[]", settlType="LONG[]")
    frame = pd.DataFrame(ROWS)[OLD_ORDER]
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, {c: old_types[c] for c in OLD_ORDER}))
    assert seen[:2] == [("B1", [1], [99.0]), ("B2", [1], [98.0])]
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == PRICES[2]



def old_form_engine(name, on_snapshot):
    one = cv._global_exec("def (context) {}")
    two = cv._global_exec("def (context, event) {}")
    three = cv._global_exec("def (context, msg, indicator) {}")
    return cv.plugin_backtest_createBacktestEngine(name, settings(), reference(), one, one, three,
                                                   cv.FunctionDef(on_snapshot), two, two, one, one)


@pytest.mark.parametrize("columns", [OLD_ORDER[:14], OLD_ORDER + ["extra"]])
def test_an_old_order_table_needs_fifteen_columns(engines, columns):
    engine = old_form_engine("bond_old_columns", lambda context, msg, indicators: None)
    engines.append("bond_old_columns")
    frame = pd.DataFrame(ROWS).assign(extra=1.0)[columns]
    types = dict(SNAPSHOT_TYPES, extra="DOUBLE")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, {c: types[c] for c in columns}))
    assert str(info.value) == ("[PLUGIN::BACKTEST] Old schema of bond backtest not support no order quotation and "
                               "should has 15 columns.")


def test_bars_price_bonds_by_their_clean_price(engines):
    seen = []

    def on_bar(context, msg, indicators):
        seen.append((sorted(msg), cv.plugin_backtest_getLastestPrices(context["engine"]).to_dict()))

    engine = cv.plugin_backtest_createBacktester("bond_bars", settings(dataType=np.int32(3), matchingMode=np.int32(3)), {
        "initialize": cv.FunctionDef(nothing), "onBar": cv.FunctionDef(on_bar)}, False, reference())
    engines.append("bond_bars")
    frame = pd.DataFrame({
        "symbol": ["B1", "B2", "B1", "B2"], "symbolName": "bond",
        "tradeDate": [at(9, 31), at(9, 31), at(9, 32), at(9, 32)],
        "tradeClean": [100.5, 98.0, np.nan, 98.25], "tradeDirty": [101.0, 99.0, 101.0, 99.25],
        "tradeAccruedInterest": 0.5, "yield": 3.5, "tradeVolume": 1000.0})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    assert seen == [(["B1", "B2"], {"B1": 100.5, "B2": 98.0})]
    # A bar without a clean price keeps the bond's last one.
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == {"B1": 100.5, "B2": 98.25}


@pytest.mark.parametrize("data_type", [3, 4])
def test_indicators_on_bars_carry_the_bars_trade_date_as_their_time(engines, data_type):
    """Interbank bars carry their time in tradeDate: the time column the indicators get is that one."""
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"ma": cv._global_exec("<mavg(tradeClean, 2)>")})

    def on_bar(context, msg, indicators):
        seen.append({symbol: dict(row.to_dict()) for symbol, row in indicators.to_dict().items()})

    engine = cv.plugin_backtest_createBacktester("bond_bar_indicators", settings(
        dataType=np.int32(data_type), matchingMode=np.int32(3), addTimeColumnInIndicator=True), {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}, False, reference())
    engines.append("bond_bar_indicators")
    frame = pd.DataFrame({
        "symbol": ["B1", "B1", "END"], "symbolName": "bond", "tradeDate": [at(9, 31), at(9, 32), at(9, 32)],
        "tradeClean": [100.0, 101.0, 101.0], "tradeDirty": 101.0, "tradeAccruedInterest": 0.5, "yield": 3.5,
        "tradeVolume": 1000.0})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    assert [(row["B1"]["tradeDate"], inv.plain(row["B1"]["ma"])) for row in seen] == [
        (at(9, 31), None), (at(9, 32), 100.5)]


# ---- a three-day run with orders ----

DAYS = [np.datetime64(d, "D") for d in ("2024-01-02", "2024-01-03", "2024-01-04")]
LOT = 100000
COMMISSION = 0.0002


def day_at(day, hour, minute):
    return DAYS[day].astype("datetime64[ms]") + np.timedelta64((hour * 60 + minute) * 60000, "ms")


def deep_quote(symbol, time, bid, ask, trade):
    """One snapshot row with one level a side of 1,000,000 and one trade (its yield 3.0)."""
    return {"symbol": symbol, "symbolSource": "X_BOND", "timestamp": time, "bidSettlType": [1], "bidQty": [1000000],
            "bidPrice": [bid], "bidYield": [3.1], "askSettlType": [1], "askQty": [1000000], "askPrice": [ask],
            "askYield": [2.9], "tradePrice": [trade], "tradeQty": [LOT], "settlType": [1], "yield": [3.0]}


def three_days():
    rows = []
    for day in range(3):
        for minute in (30, 31):
            rows.append(deep_quote("B1", day_at(day, 9, minute), 99.0 + day, 100.0 + day, 99.5 + day))
            rows.append(deep_quote("B2", day_at(day, 9, minute), 98.0, 99.0, 98.5))
    return pd.DataFrame(rows)


def bond_order(symbol, time, direction, bid_price=0.0, bid_qty=0, ask_price=0.0, ask_qty=0):
    return (symbol, time, np.int32(1), np.int32(1), bid_price, np.int64(bid_qty), ask_price, np.int64(ask_qty),
            np.int32(direction), np.int64(0), "X_BOND")


class BondStrategy:
    """Day 1: a bid at B1's best offer (filled) and a bid below B2's offer (left open, its cash reserved);
    day 2: half of B1 sold at the best bid."""

    def __init__(self, sell_price=100.0):
        self.events = []
        self.live = []
        self.sent = set()
        self.sell_price = sell_price

    def on_quote(self, context, msg):
        rows = [msg] if "symbol" in msg else [msg[symbol] for symbol in msg]
        for row in rows:
            self.react(context, str(row["symbol"]), row["timestamp"])

    def react(self, context, symbol, time):
        engine = context["engine"]
        day = str(context["tradeDate"])
        key = (day, symbol)
        if key in self.sent:
            return
        self.sent.add(key)
        if day == "2024.01.02" and symbol == "B1":
            cv.plugin_backtest_submitOrder(engine, bond_order("B1", time, 1, 100.0, 2 * LOT), "buy")
        elif day == "2024.01.02" and symbol == "B2":
            cv.plugin_backtest_submitOrder(engine, bond_order("B2", time, 1, 97.0, LOT), "rest")
            # Read at once: a later call refills the result's columns.
            self.live.append(as_dict(cv.plugin_backtest_getTotalPortfolios(engine)))
        elif day == "2024.01.03" and symbol == "B1":
            cv.plugin_backtest_submitOrder(engine, bond_order("B1", time, 2, ask_price=self.sell_price, ask_qty=LOT),
                                           "sell")

    def on_order(self, context, orders):
        for order in messages(orders):
            self.events.append(("order", int(order["orderId"]), int(order["status"])))

    def on_trade(self, context, trades):
        for trade in messages(trades):
            self.events.append(("trade", int(trade["orderId"]), trade["tradeValue"].to_python(),
                                trade["totalFee"].to_python()))


def messages(value):
    """A message dictionary, or (engines made by createBacktestEngine) a vector of them."""
    if isinstance(value, cv.Dictionary):
        return [value]
    return [value[i] for i in range(len(value))]


def as_dict(value):
    """A dictionary result, or the one row of a table result, as a Python dictionary."""
    return value.to_dict() if isinstance(value, cv.Dictionary) else value.to_pandas().iloc[0].to_dict()


def check_three_days(engine, strategy):
    # The bid at the best offer: accepted, filled, one trade whose fee is the commission on its value.
    assert strategy.events[:3] == [("order", 1, 4), ("order", 1, 1),
                                  ("trade", 1, 200.0 * LOT, COMMISSION * 200.0 * LOT)]
    assert ("order", 2, 4) in strategy.events
    sale = [e for e in strategy.events if e[0] == "trade" and e[1] == 3]
    assert sale == [("trade", 3, 100.0 * LOT, pytest.approx((COMMISSION + 0.0005) * 100.0 * LOT))]
    # Mid-day, the open bid's reserve still counts in the equity.
    live = strategy.live[0]
    reserve = 97.0 * LOT * (1 + COMMISSION)
    assert live["cash"] == pytest.approx(1e8 - 200.0 * LOT * (1 + COMMISSION) - reserve)
    assert live["totalEquity"] == pytest.approx(live["cash"] + live["totalMarketValue"] + reserve)

    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert list(positions.columns) == [
        "symbol", "tradeDate", "lastDayLongPosition", "longPosition", "longPositionAvgPrice", "todayBuyVolume",
        "todayBuyValue", "totalValue", "accruedInterest", "fullBondPrice", "lastPrice", "yield", "interestIncome",
        "floatingProfit", "realizedProfit", "duration", "convexity", "DV01"]
    assert list(positions["symbol"]) == ["B1", "B1", "B1"]
    assert list(positions["longPosition"]) == [2 * LOT, LOT, LOT]
    assert list(positions["lastPrice"]) == [99.5, 100.5, 101.5]
    assert list(positions["yield"]) == pytest.approx([3.0] * 3)
    assert (positions["DV01"] > 0).all() and (positions["duration"] > 0).all()

    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert list(daily.columns) == ["tradeDate", "cash", "totalMarketValue", "totalEquity", "netValue", "totalReturn",
                                   "ratio", "pnl", "totalProfit", "benchmarkClosePrice", "benchmarkNetValue"]
    assert len(daily) == 3
    # Every reservation is back at the day end: the equity is the cash and the bonds.
    assert list(daily["totalEquity"]) == pytest.approx(list(daily["cash"] + daily["totalMarketValue"]))
    assert list(daily["totalMarketValue"]) == pytest.approx([99.5 * 2 * LOT, 100.5 * LOT, 101.5 * LOT])
    assert list(daily["benchmarkClosePrice"]) == [98.5] * 3

    summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    assert list(summary.columns) == ["totalReturn", "annualReturn", "annualVolatility", "annualSkew", "annualKur",
                                     "sharpeRatio", "maxDrawdown", "drawdownRatio", "beta", "alpha",
                                     "annualExcessReturn", "benchmarkReturn", "turnoverRate", "dailyWinningRate"]
    assert summary["totalReturn"][0] == pytest.approx(daily["totalReturn"].iloc[-1])


def run_settings(**changes):
    return settings(**dict(dict(endDate=DAYS[-1], cash=1e8, commission=COMMISSION, tax=0.0005, benchmark="B2"),
                           **changes))


def test_three_days_of_snapshots_with_orders_through_create_backtester(engines):
    strategy = BondStrategy()
    callbacks = {"initialize": cv.FunctionDef(nothing),
                 "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: strategy.on_quote(context, msg)),
                 "onOrder": cv.FunctionDef(strategy.on_order), "onTrade": cv.FunctionDef(strategy.on_trade)}
    engine = cv.plugin_backtest_createBacktester("bond_run_a", run_settings(), callbacks, False, reference())
    engines.append("bond_run_a")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(three_days(), SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    check_three_days(engine, strategy)
    assert as_dict(cv.plugin_backtest_getPosition(engine, "B1"))["longPosition"] == LOT


def run_three_days(engines, name, frame, strategy, **changes):
    callbacks = {"initialize": cv.FunctionDef(nothing),
                 "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: strategy.on_quote(context, msg)),
                 "onOrder": cv.FunctionDef(strategy.on_order), "onTrade": cv.FunctionDef(strategy.on_trade)}
    engine = cv.plugin_backtest_createBacktester(name, run_settings(**changes), callbacks, False, reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    return engine


@pytest.mark.parametrize("odd_price", [1e308, 1e20, 1e14])
def test_a_quoted_bond_price_beyond_the_simulators_range_is_refused(engines, odd_price):
    """B1's second quote of day 2 has a price beyond what the simulator holds: the whole table is
    refused, naming the column, the row and the value, before any row runs."""
    frame = three_days()
    frame.at[6, "askPrice"] = [odd_price]
    with pytest.raises(RuntimeError) as info:
        run_three_days(engines, "bond_range_odd", frame, BondStrategy())
    assert str(info.value).startswith("[PLUGIN::BACKTEST] The quote column askPrice holds ")
    assert " at row 6 (B1): a price is empty or a number from 0 and below 92000000000000." in str(info.value)


def test_a_bond_order_priced_beyond_the_simulators_range_is_rejected(engines):
    engine = run_three_days(engines, "bond_range_order", three_days(), BondStrategy(sell_price=1e14),
                            outputOrderInfo=True)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    sale = details[details["label"] == "sell"]
    assert sale["orderStatus"].tolist() == [-1]
    assert sale["orderInfo"].tolist() == ["Order price is out of range."]


def test_three_days_of_old_order_snapshots_through_create_backtest_engine(engines):
    strategy = BondStrategy()
    one = cv._global_exec("def (context) {}")
    three = cv._global_exec("def (context, msg, indicator) {}")
    engine = cv.plugin_backtest_createBacktestEngine(
        "bond_run_b", run_settings(), reference(), one, one, three,
        cv.FunctionDef(lambda context, msg, indicators: strategy.on_quote(context, msg)),
        cv.FunctionDef(strategy.on_order), cv.FunctionDef(strategy.on_trade), one, one)
    engines.append("bond_run_b")
    frame = three_days()[OLD_ORDER]
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, {c: SNAPSHOT_TYPES[c] for c in OLD_ORDER}))
    cv.plugin_backtest_appendEndMarker(engine)
    check_three_days(engine, strategy)
    position = cv.plugin_backtest_getPosition(engine, "B1").to_pandas()
    assert list(position["longPosition"]) == [LOT]


def test_minute_bars_in_matching_mode_3_fill_at_once_from_on_bar(engines):
    events = []

    def on_bar(context, msg, indicators):
        if not events:
            bar = msg["B1"]
            cv.plugin_backtest_submitOrder(context["engine"], bond_order("B1", bar["tradeDate"], 1, 100.0, LOT))

    def on_order(context, order):
        events.append(("order", int(order["status"])))

    def on_trade(context, trade):
        events.append(("trade", trade["tradePrice"].to_python(), int(trade["tradeQty"])))

    engine = cv.plugin_backtest_createBacktester(
        "bond_run_bars", run_settings(dataType=np.int32(3), matchingMode=np.int32(3), benchmark="B2"),
        {"initialize": cv.FunctionDef(nothing), "onBar": cv.FunctionDef(on_bar),
         "onOrder": cv.FunctionDef(on_order), "onTrade": cv.FunctionDef(on_trade)}, False, reference())
    engines.append("bond_run_bars")
    frame = pd.DataFrame({
        "symbol": ["B1", "B2", "B1", "B2"], "symbolName": "bond",
        "tradeDate": [at(9, 31), at(9, 31), at(9, 32), at(9, 32)],
        "tradeClean": [100.5, 98.0, 100.75, 98.25], "tradeDirty": [101.0, 99.0, 101.25, 99.25],
        "tradeAccruedInterest": 0.5, "yield": 3.5, "tradeVolume": 1000.0})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    assert events == [("order", 4), ("order", 1), ("trade", 100.0, LOT)]
    cv.plugin_backtest_appendEndMarker(engine)
    assert cv.plugin_backtest_getDailyPosition(engine).to_pandas()["longPosition"].tolist() == [LOT]


def test_bonds_are_valued_as_of_each_trade_date(engines):
    bond = valued.reference()
    rows = []
    for day in valued.DAYS:
        for minute in (0, 1):
            time = day.astype("datetime64[ms]") + np.timedelta64((10 * 60 + minute) * 60000, "ms")
            rows.append(dict(deep_quote(valued.SYMBOL, time, 99.95, 100.05, 100.0), **{"yield": [valued.YIELD]}))

    bought = []

    def on_snapshot(context, msg, indicators):
        if not bought:
            bought.append(True)
            order = bond_order(valued.SYMBOL, msg["timestamp"], 1, 100.05, LOT)
            cv.plugin_backtest_submitOrder(context["engine"], order)

    engine = cv.plugin_backtest_createBacktester(
        "bond_valued", settings(startDate=valued.DAYS[0], endDate=valued.DAYS[1], cash=1e8),
        {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, bond)
    engines.append("bond_valued")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert list(positions["longPosition"]) == [LOT, LOT]
    for column, figures in (("fullBondPrice", valued.FULL_PRICES), ("duration", valued.DURATIONS),
                            ("convexity", valued.CONVEXITIES)):
        assert list(positions[column]) == pytest.approx(figures, abs=1e-6), column


def test_cv_uninit_leaves_no_bond_simulator_engine(engines_across_uninit):
    before, after = engines_across_uninit("test_backtest_bond", """
        quiet = cv.FunctionDef(lambda context, msg, indicators: None)
        cv.plugin_backtest_createBacktester("bond_u", t.settings(), {"initialize": cv.FunctionDef(t.nothing),
                                                                     "onSnapshot": quiet}, False, t.reference())
    """)
    assert before == {"backtest": ["bond_u"], "simulator": ["bond_u_backtest"]}
    assert after == {"backtest": [], "simulator": []}


def zero_price_run(engines, name, rows, order):
    """Runs one day of B1 quotes; the strategy sends `order` (price, qty) as a buy at the first quote.
    Answers the (price, qty) of each trade."""
    trades, sent = [], []

    def on_snapshot(context, msg, indicators):
        if not sent:
            sent.append(True)
            cv.plugin_backtest_submitOrder(context["engine"], bond_order("B1", msg["timestamp"], 1, *order), "buy")

    def on_trade(context, done):
        trades.extend((m["tradePrice"].to_python(), int(m["tradeQty"])) for m in messages(done))

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot),
                 "onTrade": cv.FunctionDef(on_trade)}
    engine = cv.plugin_backtest_createBacktester(name, settings(cash=1e8), callbacks, False, reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    return trades


def leveled_quote(time, asks, trades=()):
    """One B1 row: a bid of 1,000,000 at 90 and ask levels of one lot each."""
    return dict(deep_quote("B1", time, 90.0, 0.0, 0.0), askSettlType=[1] * len(asks), askQty=[LOT] * len(asks),
                askPrice=list(asks), askYield=[2.9] * len(asks), tradePrice=list(trades),
                tradeQty=[LOT] * len(trades), settlType=[1] * len(trades), **{"yield": [3.0] * len(trades)})


@pytest.mark.parametrize("asks", [[0.0, 99.0, 99.5], [99.0, 99.5, 0.0, 99.8], [99.0, 99.5, 0.0],
                                  [float("nan"), 99.0, 99.5]], ids=["first", "third", "last", "empty first"])
def test_an_ask_level_at_0_is_no_price_and_hides_none_after_it(engines, asks):
    """A quoted price of 0 is no price, as an empty one is: a bid at 100 for every priced level takes them
    all, those after the one of no price too, and never buys at 0."""
    rows = [leveled_quote(at(9, 30), asks), leveled_quote(at(9, 31), asks)]
    priced = [a for a in asks if a > 0]
    assert zero_price_run(engines, "bond_zero_level", rows, (100.0, LOT * len(priced))) == [(a, LOT) for a in priced]


def test_a_trade_at_0_fills_no_resting_bid(engines):
    rows = [leveled_quote(at(9, 30), [99.5]), leveled_quote(at(9, 31), [99.5], trades=[0.0])]
    assert zero_price_run(engines, "bond_zero_trade", rows, (99.0, LOT)) == []


# (matching mode, direction, the refusal's noun): filled at once (mode 3), a two-sided quote is refused too.
REFUSED_DIRECTIONS = [(1, 0, "UserOrder"), (1, 4, "UserOrder"), (1, 9, "UserOrder"), (1, -1, "UserOrder"),
                      (3, 3, "order"), (3, 9, "order")]


@pytest.mark.parametrize("mode, direction, kind", REFUSED_DIRECTIONS)
def test_an_order_refused_for_its_direction_takes_no_id(engines, mode, direction, kind):
    """An order that raises takes no id, as on the other engines: the next good order is order 1, and
    no other id shows in the trade details."""
    seen = {}

    def on_snapshot(context, msg, indicators):
        if seen:
            return
        time = msg["timestamp"]
        try:
            cv.plugin_backtest_submitOrder(context["engine"], bond_order("B1", time, direction, 101.0, LOT), "bad")
            seen["refusal"] = None
        except RuntimeError as refusal:
            seen["refusal"] = str(refusal)
        seen["ids"] = list(cv.plugin_backtest_submitOrder(context["engine"], bond_order("B1", time, 1, 101.0, LOT),
                                                          "good"))

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}
    engine = cv.plugin_backtest_createBacktester("bond_direction", settings(cash=1e8, matchingMode=np.int32(mode)),
                                                 callbacks, False, reference())
    engines.append("bond_direction")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS), SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    assert seen["refusal"] == f"[PLUGIN::BACKTEST] Invalid {kind} direction {direction}"
    assert seen["ids"] == [1]
    assert set(cv.plugin_backtest_getTradeDetails(engine).to_pandas()["orderId"]) == {1}


def held_from_the_start(how, symbol, price):
    """The setLastDayPosition setting holding one lot of `symbol` at `price`; none for setPosition."""
    if how != "setLastDayPosition":
        return {}
    return {"setLastDayPosition": cv.convert_table(
        {"symbol": [symbol], "longPosition": np.array([LOT], dtype=np.int64), "longPositionAvgPrice": [price]},
        {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})}


def updated(how):
    """The setting an updatePosition needs; none for the other doors."""
    return {"isBacktestMode": False} if how.startswith("updatePosition") else {}


# (how it is held, the bond, its price in the first callback, at the end): only B1 is quoted. An
# update is bought at 97 before the quotes, or from the first callback (after B1's first quote).
HELD_UNTIL_QUOTED = [("setPosition", "B1", 100.0, 99.0), ("setPosition", "B2", 97.0, 97.0),
                     ("setLastDayPosition", "B1", 100.0, 99.0), ("setLastDayPosition", "B2", 97.0, 97.0),
                     ("updatePosition", "B1", 100.0, 99.0), ("updatePosition", "B2", 97.0, 97.0),
                     ("updatePosition in the run", "B1", 100.0, 99.0),
                     ("updatePosition in the run", "B2", 97.0, 97.0)]


@pytest.mark.parametrize("how, symbol, in_run, at_end", HELD_UNTIL_QUOTED)
def test_a_held_bond_is_valued_at_the_price_it_was_set_at_until_its_first_quote(engines, how, symbol, in_run,
                                                                                at_end):
    """A bond held from the start answers getPosition before its first quote, and one never quoted in
    the run settles its day, valued at the price it was set at with no yield to value it by."""
    seen = []

    def on_snapshot(context, msg, indicators):
        if not seen:
            if how == "updatePosition in the run":
                cv.plugin_backtest_updatePosition(context["engine"], symbol, np.int64(LOT), 97.0)
            seen.append(cv.plugin_backtest_getPosition(context["engine"], symbol).to_dict())

    engine = cv.plugin_backtest_createBacktester(
        "bond_held", settings(cash=1e8, **held_from_the_start(how, symbol, 97.0), **updated(how)),
        {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("bond_held")
    if how in ("setPosition", "updatePosition"):
        if how == "setPosition":
            cv.plugin_backtest_setPosition(engine, symbol, np.int64(LOT), 97.0, 97.0)
        else:
            cv.plugin_backtest_updatePosition(engine, symbol, np.int64(LOT), 97.0)
        before = cv.plugin_backtest_getPosition(engine, symbol).to_dict()
        assert (before["longPosition"], before["lastPrice"], before["totalValue"]) == (LOT, 97.0, 97.0 * LOT)
        assert all(before[column].is_null() for column in ("yield", "fullBondPrice", "duration", "DV01"))
    rows = [row for row in ROWS if row["symbol"] == "B1"]
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    assert seen[0]["lastPrice"] == in_run
    cv.plugin_backtest_appendEndMarker(engine)
    daily = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert (daily["symbol"].tolist(), daily["lastPrice"].tolist()) == ([symbol], [at_end])
    portfolio = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert portfolio["totalMarketValue"].tolist() == [at_end * LOT]


@pytest.mark.parametrize("how, quoted, last_prices", maturing.HOLDINGS)
def test_a_held_bond_past_its_maturity_settles_every_day_at_its_last_price(engines, how, quoted, last_prices):
    rows = []
    for day in range(3):
        rows.append(deep_quote("B1", day_at(day, 9, 30), 99.0, 100.0, 99.5))
        if day in quoted:
            price = maturing.trade_price(day)
            rows.append(deep_quote("B3", day_at(day, 9, 31), price - 0.5, price + 0.5, price))

    def on_snapshot(context, msg, indicators):
        if how == "bought" and str(msg["symbol"]) == "B3" and str(context["tradeDate"]) == "2024.01.02":
            cv.plugin_backtest_submitOrder(context["engine"], bond_order("B3", msg["timestamp"], 1, 100.0, LOT))

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}
    engine = maturing.run(engines, "bond_matures", how, "CFETSBond", callbacks,
                          cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    maturing.check(engine, quoted, last_prices)


def test_orders_on_a_bond_past_its_maturity_are_matched_as_on_any_other(engines):
    """A bond past its maturity still trades at its quotes: a buy and a sell on the day after are
    filled, and the day settles."""
    rows = [deep_quote("B3", day_at(day, 9, 31), 99.0 + day, 100.0 + day, 99.5 + day) for day in range(3)]

    def on_snapshot(context, msg, indicators):
        if str(context["tradeDate"]) == "2024.01.04":
            engine = context["engine"]
            cv.plugin_backtest_submitOrder(engine, bond_order("B3", msg["timestamp"], 1, 102.0, LOT), "buy")
            cv.plugin_backtest_submitOrder(engine, bond_order("B3", msg["timestamp"], 2, ask_price=101.0,
                                                              ask_qty=LOT), "sell")

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}
    engine = maturing.run(engines, "bond_matured_orders", "setPosition", "CFETSBond", callbacks,
                          cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas().query("orderStatus == 1")
    assert trades[["label", "tradePrice", "tradeQty"]].values.tolist() == [["buy", 102.0, LOT], ["sell", 101.0, LOT]]
    last = cv.plugin_backtest_getDailyPosition(engine).to_pandas().iloc[-1]
    assert (str(last["tradeDate"].date()), last["longPosition"], last["lastPrice"]) == ("2024-01-04", LOT, 101.5)


@pytest.mark.parametrize("channel, named", [
    ("", "channel is ''."),
    ("XBOND", "channel is 'XBOND'."),
    ("X_BOND\0junk", "channel 'X_BOND\\x00junk' holds a NUL character: a channel ends at it, and would be read as "
                     "X_BOND."),
])
def test_an_order_table_with_an_unknown_channel_places_none_of_its_rows(engines, channel, named):
    """The simulator sees each order alone; the call is judged whole first, so the row before the bad
    channel is neither numbered nor filled, and the refusal names the row of the table."""
    seen = {}

    def on_snapshot(context, msg, indicators):
        if seen:
            return
        time = msg["timestamp"]
        rows = [bond_order("B1", time, 1, 101.0, LOT), bond_order("B1", time, 1, 101.0, LOT)[:-1] + (channel,)]
        table = pd.DataFrame(rows, columns=["symbol", "time", "orderType", "settlType", "bidPrice", "bidQty",
                                            "askPrice", "askQty", "direction", "orderId", "channel"])
        try:
            cv.plugin_backtest_submitOrder(context["engine"], cv.convert_table(table, {"time": "TIMESTAMP"}), "bad")
        except RuntimeError as refusal:
            seen["refusal"] = str(refusal)
        seen["ids"] = list(cv.plugin_backtest_submitOrder(context["engine"], bond_order("B1", time, 1, 101.0, LOT),
                                                          "good"))

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}
    engine = cv.plugin_backtest_createBacktester("bond_channel_table", settings(cash=1e8), callbacks, False,
                                                 reference())
    engines.append("bond_channel_table")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS), SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    assert seen["refusal"] == "channel must be X_BOND, ESP, CFFEX_BOND. At row 1 (B1) " + named
    assert seen["ids"] == [1]
    assert set(cv.plugin_backtest_getTradeDetails(engine).to_pandas()["label"]) == {"good"}


# A position update is held to the bound a position set before the quotes is: 1e+15 each, and the
# position it leaves; past it the 64-bit sums would wrap (a sell of -2**63 has no negation).
# (updates taken first, the refused one, its refusal)
BOUNDED_UPDATES = [
    ([], 2**62, "qty holds 4611686018427387904 for B1, should be not 0 and of magnitude at most 1e+15 (a negative "
                "one sells)."),
    ([], -2**63, "qty holds -9223372036854775808 for B1, should be not 0 and of magnitude at most 1e+15 (a negative "
                 "one sells)."),
    ([10**15], 1, "qty 1 added to the 1000000000000000 held of B1 makes 1000000000000001, should be of magnitude "
                  "at most 1e+15."),
]


@pytest.mark.parametrize("taken, refused, refusal", BOUNDED_UPDATES, ids=["buy past the bound", "sell of -2**63",
                                                                         "position left past the bound"])
def test_a_position_update_past_the_position_bound_is_refused_and_books_nothing(engines, taken, refused, refusal):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    engine = cv.plugin_backtest_createBacktester("bond_update_bound", settings(cash=1e18, isBacktestMode=False),
                                                 callbacks, False, reference())
    engines.append("bond_update_bound")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS[:2]), SNAPSHOT_TYPES))
    ids = [cv.plugin_backtest_updatePosition(engine, "B1", np.int64(qty), 1e-5) for qty in taken]
    before = (inv.plain(cv.plugin_backtest_getPosition(engine, "B1").to_dict().get("longPosition")),
              cv.plugin_backtest_getAvailableCash(engine))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_updatePosition(engine, "B1", np.int64(refused), 1e-5)
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid bond position given to updatePosition: " + refusal
    after = (inv.plain(cv.plugin_backtest_getPosition(engine, "B1").to_dict().get("longPosition")),
             cv.plugin_backtest_getAvailableCash(engine))
    assert after == before
    # The refused update took no id: the next one follows the last taken.
    assert cv.plugin_backtest_updatePosition(engine, "B1", np.int64(-1), 1e-5) == (ids[-1] + 1 if ids else 1)


# A position update's price is a number above 0 within the simulator's range, or 0 for the last
# price: one below 0 would book a buy that pays the buyer. A refused price takes no id and moves no
# cash, on either bond engine. (price, refusal; None: taken)
UPDATE_PRICES = [
    (-5.0, "Order price can't less than zero."),
    (-1, "Order price can't less than zero."),
    (float("nan"), "Order price can't be NaN."),
    (float("inf"), "Order price can't be infinite."),
    (np.float64("-inf"), "Order price can't be infinite."),
    (1e16, "Order price is out of range."),
    (1e300, "Order price is out of range."),
    (Decimal("Infinity"), "Order price can't be infinite."),
    # between two points of the grid submitOrder's prices are held to; between 0 and its first, no price
    (99.000001, "The order price 99.000001 is not on the price grid 0.00001 of B1."),
    (Decimal("99.000001"), "The order price 99.000001 is not on the price grid 0.00001 of B1."),
    (1e-300, "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."),
    (4e-6, "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."),
    (99, None),
    (np.int32(99), None),
    (np.float32(99.5), None),
    (Decimal("99.00001"), None),
    (1e-5, None),
]


@pytest.mark.parametrize("group", ["CFETSBond", "XSHGBond"])
@pytest.mark.parametrize("price, refusal", UPDATE_PRICES)
def test_a_position_update_price_outside_its_domain_is_refused_before_an_id(engines, group, price, refusal):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    engine = cv.plugin_backtest_createBacktester("bond_update_price", settings(strategyGroup=group, cash=1e8,
                                                                               isBacktestMode=False),
                                                 callbacks, False, reference())
    engines.append("bond_update_price")
    cash = cv.plugin_backtest_getAvailableCash(engine).to_python()
    if refusal is None:
        assert cv.plugin_backtest_updatePosition(engine, "B1", np.int64(1000), price) == 1
        assert cv.plugin_backtest_getAvailableCash(engine).to_python() < cash
        return
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_updatePosition(engine, "B1", np.int64(1000), price)
    assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal
    assert cv.plugin_backtest_getAvailableCash(engine).to_python() == cash
    assert cv.plugin_backtest_updatePosition(engine, "B1", np.int64(1000), 99.0) == 1


# Whether the engine and its mode book an update at all is answered before the price is looked at:
# every price gets that answer, an infinite one as a NaN one.
NO_UPDATE_PRICES = [float("inf"), np.float64("-inf"), Decimal("-Infinity"), -5.0, float("nan"), 1e16, 99.000001,
                    1e-300, "abc", True, np.array([1.0]), None]


def _stock_engine(name):
    kind = inv.KINDS["stock"]()
    return inv.create_kind(kind, name, inv.WEEKDAYS[:1], {kind.quote_callback: cv.FunctionDef(lambda c, m, i=None: None)})


def _bond_in_backtest_mode(name):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    return cv.plugin_backtest_createBacktester(name, settings(cash=1e8), callbacks, False, reference())


@pytest.mark.parametrize("price", NO_UPDATE_PRICES)
@pytest.mark.parametrize("make, symbol, refusal", [
    (_stock_engine, "600000.XSHG", "only bond backtest support updatePosition."),
    (_bond_in_backtest_mode, "B1", "updatePosition can only be called when isBacktestMode is false"),
], ids=["stock engine", "bond engine in backtest mode"])
def test_an_engine_or_mode_booking_no_update_is_answered_whatever_the_price(engines, make, symbol, refusal, price):
    engine = make("update_nowhere")
    engines.append("update_nowhere")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_updatePosition(engine, symbol, np.int64(100), price)
    assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal


# A price of 0, None, or none given is the bond's last price; a price of another type is refused as
# no number, once the engine and its mode book updates.
@pytest.mark.parametrize("price", [(), (None,), (0,), (0.0,), ("abc",), ([1.0],)],
                         ids=["left out", "None", "0", "0.0", "a text", "a list"])
def test_an_update_without_a_price_books_at_the_last_price(engines, price):
    booked = []

    def on_snapshot(context, msg, indicators):
        if not booked:
            try:
                booked.append(cv.plugin_backtest_updatePosition(context["engine"], "B1", np.int64(LOT), *price))
            except RuntimeError as error:
                booked.append(str(error))

    engine = cv.plugin_backtest_createBacktester(
        "bond_update_last", settings(cash=1e8, isBacktestMode=False),
        {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("bond_update_last")
    rows = [row for row in ROWS if row["symbol"] == "B1"]
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES))
    if price and isinstance(price[0], (str, list)):
        assert booked == ["[PLUGIN::BACKTEST] The 4th arg price must be a number scalar."]
        return
    assert booked == [1]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades.loc[trades["orderStatus"] == 1, "tradePrice"].tolist() == [100.0]


# Before its first quote a bond is valued at the latest update's price, not the first one's; once
# quoted, an update leaves its quoted price alone. An update without a price books at that price too.
@pytest.mark.parametrize("group", ["CFETSBond", "XSHGBond"])
def test_updates_before_the_first_quote_value_the_bond_at_the_latest_price(engines, group):
    engine = cv.plugin_backtest_createBacktester(
        "bond_updates", settings(cash=1e8, isBacktestMode=False, strategyGroup=group),
        {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}, False,
        reference())
    engines.append("bond_updates")
    cv.plugin_backtest_setPosition(engine, "B1", np.int64(LOT), 97.0, 97.0)
    last_prices = []
    for price in ((100.5,), (100.0,), ()):
        cv.plugin_backtest_updatePosition(engine, "B1", np.int64(LOT), *price)
        last_prices.append(cv.plugin_backtest_getPosition(engine, "B1").to_dict()["lastPrice"])
    assert last_prices == [100.5, 100.0, 100.0]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades.loc[trades["orderStatus"] == 1, "tradePrice"].tolist() == [100.5, 100.0, 100.0]


# A symbol given as bytes is its text, as setUniverse and the initial positions read it.
def test_an_update_takes_a_symbol_of_bytes_as_its_text(engines):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    engine = cv.plugin_backtest_createBacktester("bond_update_bytes", settings(cash=1e8, isBacktestMode=False),
                                                 callbacks, False, reference())
    engines.append("bond_update_bytes")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_updatePosition(engine, b"B\xff", np.int64(1000), 99.0)
    assert str(info.value) == ("[PLUGIN::BACKTEST] The 2nd arg symbol holds the value b'B\\xff', which is not UTF-8 "
                               "text; STRING holds UTF-8 text only.")
    assert cv.plugin_backtest_updatePosition(engine, b"B1", np.int64(1000), 99.0) == 1
    assert cv.plugin_backtest_getPosition(engine, "B1").to_dict()["longPosition"] == 1000


def _held(qty):
    return cv.convert_table({"symbol": ["B1"], "longPosition": np.array([qty], dtype=np.int64),
                             "longPositionAvgPrice": [1e-6]}, {"symbol": "STRING", "longPosition": "LONG"})


# Before the first quote the position is the initial-positions table's row (added at that quote),
# the setPosition calls and the updates so far: each call is held to the bound on that whole sum.
# (config extra, calls before the quotes, the refused call's operation, its refusal)
UPDATES_BEFORE_QUOTES = [
    ({"setLastDayPosition": 10**15}, [], ("updatePosition", 1),
     "qty 1 added to the 1000000000000000 held of B1 makes 1000000000000001, should be of magnitude at most 1e+15."),
    ({}, [("updatePosition", 1)], ("setPosition", 10**15),
     "qty 1000000000000000 added to the 1 already set for B1 makes 1000000000000001, should be of magnitude at "
     "most 1e+15."),
]


def _call(engine, operation, qty):
    if operation == "setPosition":
        return cv.plugin_backtest_setPosition(engine, "B1", np.int64(qty), 1e-6, 1e-6)
    return cv.plugin_backtest_updatePosition(engine, "B1", np.int64(qty), 1e-5)


@pytest.mark.parametrize("extra, taken, refused, refusal", UPDATES_BEFORE_QUOTES,
                         ids=["table row then update", "update then setPosition"])
def test_a_position_before_the_quotes_counts_every_door_in_its_bound(engines, extra, taken, refused, refusal):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    extra = {key: _held(qty) for key, qty in extra.items()}
    engine = cv.plugin_backtest_createBacktester("bond_update_early", settings(cash=1e18, isBacktestMode=False,
                                                                               **extra), callbacks, False, reference())
    engines.append("bond_update_early")
    for operation, qty in taken:
        _call(engine, operation, qty)
    with pytest.raises(RuntimeError) as info:
        _call(engine, *refused)
    assert str(info.value) == f"[PLUGIN::BACKTEST] Invalid bond position given to {refused[0]}: " + refusal


def test_an_update_before_any_quote_has_no_time(engines):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    engine = cv.plugin_backtest_createBacktester("bond_update_untimed", settings(cash=1e18, isBacktestMode=False),
                                                 callbacks, False, reference())
    engines.append("bond_update_untimed")
    cv.plugin_backtest_updatePosition(engine, "B1", np.int64(1), 1e-5)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS[:2]), SNAPSHOT_TYPES))
    row = cv.plugin_backtest_getTradeDetails(engine).to_pandas().iloc[0]
    assert row["label"] == "__update_position"
    assert pd.isna(row["sendTime"]) and pd.isna(row["tradeTime"])


# A position held from the start is held whichever door gave it: an update before the first quote
# trades against the initial-positions table's row as against a setPosition call, and the row is
# not added a second time at that quote.
# (the table's row, calls before the quotes in order, the update's status, the position after the quote)
SELLS_BEFORE_QUOTES = [
    (1000, [("updatePosition", -1000)], 1, 0),
    (None, [("setPosition", 1000), ("updatePosition", -1000)], 1, 0),
    (1000, [("updatePosition", -1001)], -1, 1000),
    (None, [("setPosition", 1000), ("updatePosition", -1001)], -1, 1000),
    (1000, [("updatePosition", -400), ("setPosition", 200)], 1, 800),
    (1000, [("updatePosition", 300)], 1, 1300),
]


@pytest.mark.parametrize("table_row, calls, status, after", SELLS_BEFORE_QUOTES,
                         ids=["table row sold", "setPosition sold", "table row oversold", "setPosition oversold",
                              "table row sold then setPosition", "table row then a buy"])
def test_an_update_before_the_quotes_trades_against_every_held_position(engines, table_row, calls, status, after):
    extra = {} if table_row is None else {"setLastDayPosition": _held(table_row)}
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    engine = cv.plugin_backtest_createBacktester("bond_update_held", settings(cash=1e8, isBacktestMode=False, **extra),
                                                 callbacks, False, reference())
    engines.append("bond_update_held")
    for operation, qty in calls:
        if operation == "setPosition":
            cv.plugin_backtest_setPosition(engine, "B1", np.int64(qty), 99.0, 99.0)
        else:
            cv.plugin_backtest_updatePosition(engine, "B1", np.int64(qty), 99.0)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS[:3]), SNAPSHOT_TYPES))
    update = cv.plugin_backtest_getTradeDetails(engine).to_pandas().query("label == '__update_position'").iloc[0]
    assert update["orderStatus"] == status
    assert cv.plugin_backtest_getPosition(engine, "B1").to_dict()["longPosition"] == after


def order_then_cancel_stamps(engines, name, **changes):
    """B1: a bid resting below the offer sent at its first quote, cancelled at its next; (status, stamp) rows."""
    sent = []

    def on_snapshot(context, msg, indicators):
        for row in messages(msg) if "symbol" not in msg else [msg]:
            if str(row["symbol"]) != "B1":
                continue
            if not sent:
                sent.append(cv.plugin_backtest_submitOrder(context["engine"],
                                                           bond_order("B1", row["timestamp"], 1, 97.0, LOT), "rest"))
            elif len(sent) == 1:
                sent.append(cv.plugin_backtest_cancelOrder(context["engine"], "B1",
                                                           np.asarray(sent[0], dtype=np.int64), ""))

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, run_settings(**changes), callbacks, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(three_days().iloc[:4], SNAPSHOT_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    return list(zip(details["orderStatus"], details["tradeTime"]))


@pytest.mark.parametrize("immediate_cancel", [False, True])
@pytest.mark.parametrize("immediate_confirmation", [False, True])
def test_latency_minus_one_stamps_orders_and_cancels_at_the_quotes_read(engines, immediate_cancel,
                                                                        immediate_confirmation):
    """No latency: the order is acknowledged at the quote it is sent from and its cancel takes effect
    at the next, as with latency 0; no stamp leaves the quotes' clock."""
    flags = {"immediateCancel": immediate_cancel, "immediateOrderConfirmation": immediate_confirmation}
    stamps = order_then_cancel_stamps(engines, f"bond_latency_none_{immediate_cancel}_{immediate_confirmation}",
                                      latency=np.int32(-1), **flags)
    assert stamps == [(4, pd.Timestamp(day_at(0, 9, 30))), (2, pd.Timestamp(day_at(0, 9, 31)))]
    assert stamps == order_then_cancel_stamps(
        engines, f"bond_latency_zero_{immediate_cancel}_{immediate_confirmation}", latency=np.int32(0), **flags)


def test_a_coupon_rate_of_minus_0_is_a_zero_coupon_whose_figures_show_no_sign(engines):
    """-0.0 passes "0 or above" as 0 does; the daily positions must then read exactly as for 0."""
    shown = []
    for rate in (0.0, -0.0):
        frame = reference().to_pandas()
        frame["couponRate"] = rate
        strategy = BondStrategy()
        callbacks = {"initialize": cv.FunctionDef(nothing),
                     "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: strategy.on_quote(context, msg)),
                     "onOrder": cv.FunctionDef(strategy.on_order), "onTrade": cv.FunctionDef(strategy.on_trade)}
        name = f"bond_coupon_{rate}"
        engines.append(name)
        engine = cv.plugin_backtest_createBacktester(name, run_settings(), callbacks, False, cv.convert_table(
            frame, {"symbol": "STRING", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"}))
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(three_days(), SNAPSHOT_TYPES))
        cv.plugin_backtest_appendEndMarker(engine)
        positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
        shown.append([str(value) for value in positions[["accruedInterest", "interestIncome"]].to_numpy().ravel()])
    assert len(shown[0]) > 0 and "0.0" in shown[0]
    assert shown[1] == shown[0]


UNREAD_ORDER_ID = ("field 'orderId' of submitOrder's orders is not read by the {} engine on snapshots with trades "
                   "(dataType 2) and is ignored.")
BOND_CHANNELS = [("CFETSBond", "X_BOND"), ("XSHGBond", "CFFEX_BOND")]
# The ids the orders of each submitOrder call carry, in turn (a list of several is sent as a table),
# and whether the engine says it does not read them.
BOND_ORDER_IDS = [
    ([[0], [0, 0]], False),
    ([[0], [0, 7], [9], [7, 9]], True),
    ([[None]], True),
    ([[-1], [2**63 - 1]], True),
]


def own_id_orders(ids, channel):
    rows = [("B1", at(9, 31), np.int32(1), np.int32(1), 100.0, np.int64(LOT), 0.0, np.int64(0), np.int32(1),
             None if given is None else np.int64(given), channel) for given in ids]
    if len(rows) == 1:
        return rows[0]
    table = pd.DataFrame(rows, columns=["symbol", "time", "orderType", "settlType", "bidPrice", "bidQty", "askPrice",
                                        "askQty", "direction", "orderId", "channel"])
    return cv.convert_table(table.astype({"orderId": "int64"}), {"time": "TIMESTAMP"})


def live_bond_engine(engines, group):
    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}
    engines.append("bond_own_ids")
    return cv.plugin_backtest_createBacktester("bond_own_ids", settings(strategyGroup=group, cash=1e12,
                                                                        isBacktestMode=False),
                                               callbacks, False, reference())


@pytest.mark.parametrize("calls, said", BOND_ORDER_IDS)
@pytest.mark.parametrize("group, channel", BOND_CHANNELS)
def test_an_id_a_bond_order_carries_is_said_once_an_engine_to_be_unread(engines, group, channel, calls, said):
    """The engine numbers every bond order itself: an id other than 0 that an order carries (None too)
    is never read, and the strategy hears so once, not at every order; every order is numbered."""
    engine = live_bond_engine(engines, group)
    numbered = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for ids in calls:
            numbered += list(cv.plugin_backtest_submitOrder(engine, own_id_orders(ids, channel), "own id"))
    assert [str(w.message) for w in caught] == ([UNREAD_ORDER_ID.format(group)] if said else [])
    assert numbered == list(range(1, sum(len(ids) for ids in calls) + 1))


@pytest.mark.parametrize("group, channel", BOND_CHANNELS)
def test_orders_whose_unread_id_warning_is_raised_take_no_id(engines, group, channel):
    """Said before any order of the call is numbered: a warning an "error" filter raises leaves the
    ids as they were, and is raised again at the next such call."""
    engine = live_bond_engine(engines, group)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for _ in range(2):
            with pytest.raises(UserWarning, match=re.escape(UNREAD_ORDER_ID.format(group))):
                cv.plugin_backtest_submitOrder(engine, own_id_orders([0, 7], channel), "own id")
        assert list(cv.plugin_backtest_submitOrder(engine, own_id_orders([0], channel), "plain")) == [1]
