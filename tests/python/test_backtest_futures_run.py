"""Futures backtests that run: minute bars reach the simulator before the strategy sees them, orders
from onBar fill through the simulator or at once (matching mode 3), and the account's daily rows,
positions and summary follow the fills."""
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

SYMBOLS = ["IC2401", "IF2401"]
DAYS = [np.datetime64("2024-01-02", "D"), np.datetime64("2024-01-03", "D"), np.datetime64("2024-01-04", "D")]
CASH = 1e6
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def reference():
    n = len(SYMBOLS)
    return pd.DataFrame({
        "symbol": SYMBOLS, "multiplier": [10.0] * n, "marginRatio": [0.1] * n, "tradeUnit": [1.0] * n,
        "priceUnit": [1.0] * n, "priceTick": [0.2] * n, "commission": [2.0] * n,
        "deliveryCommissionMode": np.array([1] * n, dtype="int32")})


def bars(minutes=30, seed=7):
    rng = np.random.default_rng(seed)
    price = {s: 100.0 for s in SYMBOLS}
    rows = []
    for day in DAYS:
        for m in range(minutes):
            t = day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 31 + m) * 60000, "ms")
            for s in SYMBOLS:
                o = price[s]
                c = round(o + rng.normal(0, 0.5), 1)
                price[s] = c
                rows.append({"symbol": s, "symbolSource": "CFFEX", "tradeTime": t, "tradingDay": day, "open": o,
                             "low": min(o, c) - 0.2, "high": max(o, c) + 0.2, "close": c, "volume": 1000,
                             "upLimitPrice": 1000.0, "downLimitPrice": 1.0})
    return pd.DataFrame(rows)


def end_marker(frame):
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    return end


def order(msg, symbol, direction, label):
    bar = msg[symbol]
    return (symbol, "CFFEX", bar["tradeTime"], np.int32(5), bar["close"], 0.0, np.int64(1), np.int32(direction),
            np.int32(0))


def run(runtime, name, matching_mode, frame):
    fills = []

    def initialize(context):
        context["n"] = 0

    def on_bar(context, msg, indicators):
        context["n"] += 1
        # Long every symbol for three bars out of seven, short IF2401 for two.
        step = context["n"] % 7
        if any(msg[symbol]["close"] is None or msg[symbol]["close"] != msg[symbol]["close"] for symbol in msg):
            return
        for symbol in msg:
            if step == 1:
                cv.plugin_backtest_submitOrder(context["engine"], order(msg, symbol, 1, "open"), "open")
            elif step == 4:
                cv.plugin_backtest_submitOrder(context["engine"], order(msg, symbol, 3, "close"), "close")
        if step == 5:
            cv.plugin_backtest_submitOrder(context["engine"], order(msg, "IF2401", 2, "short"), "short")
        elif step == 0:
            cv.plugin_backtest_submitOrder(context["engine"], order(msg, "IF2401", 4, "cover"), "cover")

    def on_trade(context, trades):
        fills.extend(trades if isinstance(trades, list) else [trades])

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "futures",
                "cash": CASH, "matchingMode": np.int32(matching_mode)}
    callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar),
                 "onTrade": cv.FunctionDef(on_trade)}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
    return engine, fills


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_daily_rows_follow_the_fills(engines, matching_mode):
    name = f"fut_run_{matching_mode}"
    engines.append(name)
    engine, fills = run(engines, name, matching_mode, bars())
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    filled = details[details["orderStatus"] == 1]
    assert len(filled) > 20
    assert set(filled["label"]) == {"open", "close", "short", "cover"}
    assert len(fills) == len(filled)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert len(daily) == len(DAYS)
    np.testing.assert_allclose(daily["totalEquity"], CASH + daily["totalPnl"], rtol=0, atol=1e-6)
    # Every fill pays 2 per lot.
    assert daily["totalFee"].iloc[-1] == pytest.approx(2.0 * filled["tradeQty"].sum())
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert set(positions["symbol"]) <= set(SYMBOLS)
    summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    assert summary["totalReturn"].iloc[0] == pytest.approx(daily["totalEquity"].iloc[-1] / CASH - 1)
    assert summary["maxMarginRatio"].iloc[0] >= daily["marginRatio"].max() - 1e-12
    assert summary["maxMarginRatio"].iloc[0] > 0


def test_matching_mode_3_fills_at_the_bar_close(engines):
    """In matching mode 3 a limit order at the bar's close fills at once at that price; through the
    simulator the same orders fill against later bars."""
    engines.extend(["fut_road_1", "fut_road_3"])
    frame = bars()
    simulator, _ = run(engines, "fut_road_1", 1, frame)
    immediate, _ = run(engines, "fut_road_3", 3, frame)
    direct = cv.plugin_backtest_getTradeDetails(immediate).to_pandas()
    direct = direct[direct["orderStatus"] == 1]
    closes = frame.set_index(["symbol", "tradeTime"])["close"]
    for _, row in direct.iterrows():
        assert row["tradePrice"] == closes[(row["symbol"], row["sendTime"])]
    matched = cv.plugin_backtest_getTradeDetails(simulator).to_pandas()
    orders = matched.drop_duplicates("orderId")
    # The strategy's schedule: per bar n, two orders at n % 7 == 1 and 4, one at 5 and 0.
    scheduled = sum({1: 2, 4: 2, 5: 1, 0: 1}.get(n % 7, 0) for n in range(1, len(frame) // len(SYMBOLS) + 1))
    sent = lambda details: sorted(details.drop_duplicates("orderId")[["symbol", "direction", "sendTime"]]
                                  .itertuples(index=False))
    assert len(orders) == scheduled
    assert sent(matched) == sent(cv.plugin_backtest_getTradeDetails(immediate).to_pandas())
    # An order rests until the first later bar of its day whose range reaches its limit, the bar's
    # close, and fills there at the limit; one that no later bar of its day reaches is cancelled.
    for order in orders.itertuples():
        assert order.orderPrice == closes[(order.symbol, order.sendTime)]
        bars_after = frame[(frame["symbol"] == order.symbol) & (frame["tradeTime"] > order.sendTime) &
                           (frame["tradingDay"] == order.sendTime.normalize())]
        if order.direction in (1, 4):  # a buy
            reaching = bars_after[bars_after["low"] <= order.orderPrice]
        else:
            reaching = bars_after[bars_after["high"] >= order.orderPrice]
        ends = matched[(matched["orderId"] == order.orderId) & (matched["orderStatus"] != 4)]
        ends = list(ends[["orderStatus", "tradeTime", "tradePrice", "tradeQty"]].itertuples(index=False, name=None))
        if len(reaching):
            assert ends == [(1, reaching["tradeTime"].iloc[0], order.orderPrice, 1)], order.orderId
        else:
            assert [end[0] for end in ends] == [-3], order.orderId


def test_a_null_close_is_never_a_latest_price(engines):
    """One lot of IF2401 bought at the first bar's close is held through a last bar whose close is
    null: the account marks it at the close before, in the bar and at the day's end."""
    engines.append("fut_null")
    frame = bars(minutes=5)
    held = frame.index[frame["symbol"] == "IF2401"]
    frame.loc[held[-1], "close"] = np.nan
    marks = frame.loc[held, "close"].ffill()
    bought = marks.iloc[0]
    seen = []

    def initialize(context):
        context["sent"] = False

    def on_bar(context, msg, indicators):
        if not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], order(msg, "IF2401", 1, "buy"), "buy")
        row = cv.plugin_backtest_getFuturesTotalPortfolios(context["engine"]).to_dict()
        seen.append((row["floatingPnl"].to_python(), row["margin"].to_python()))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "futures",
                "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester("fut_null", settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
    # A unit of 10 and a margin of 10 %: floating (mark - bought) * 10, margin mark * 10 * 0.1.
    np.testing.assert_allclose(seen, [((mark - bought) * 10, mark) for mark in marks], rtol=0, atol=1e-9)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert np.isfinite(daily["totalEquity"]).all()
    day_end = frame.loc[held].assign(mark=marks).groupby("tradingDay")["mark"].last()
    assert list(daily["floatingPnl"]) == pytest.approx(list((day_end - bought) * 10))
    assert list(daily["margin"]) == pytest.approx(list(day_end))


def test_account_figures_after_known_fills(engines):
    """Two lots bought at 100 in matching mode 3, marked at 105: unit 10, margin 10 %, 2 per lot."""
    engines.append("fut_known")
    day = DAYS[0]
    stamps = [day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 31 + m) * 60000, "ms") for m in range(2)]
    frame = pd.DataFrame({"symbol": ["IF2401"] * 2, "symbolSource": "CFFEX", "tradeTime": stamps, "tradingDay": day,
                          "open": [100.0, 100.0], "low": [99.0, 99.0], "high": [101.0, 106.0],
                          "close": [100.0, 105.0], "volume": 10, "upLimitPrice": 1000.0, "downLimitPrice": 1.0})

    def initialize(context):
        context["sent"] = False

    def on_bar(context, msg, indicators):
        if not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], ("IF2401", "CFFEX", msg["IF2401"]["tradeTime"],
                                                               np.int32(5), 100.0, 0.0, np.int64(2), np.int32(1),
                                                               np.int32(0)), "buy")

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "futures",
                "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester("fut_known", settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    live = cv.plugin_backtest_getFuturesTotalPortfolios(engine).to_dict()
    expected = {"margin": 210.0, "floatingPnl": 100.0, "realizedPnl": -4.0, "totalPnl": 96.0,
                "cash": CASH + 96 - 210, "totalEquity": CASH + 96, "netValue": (CASH + 96) / CASH, "totalFee": 4.0}
    for key, value in expected.items():
        assert live[key] == pytest.approx(value, rel=1e-12), key
    assert cv.plugin_backtest_getAvailableCash(engine) == pytest.approx(CASH + 96 - 210)
    position = cv.plugin_backtest_getPosition(engine, "IF2401").to_dict()
    assert position["longPosition"] == 2 and position["todayBuyVolume"] == 2
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert daily["pnl"].iloc[0] == pytest.approx(96.0)
    assert daily["marginRatio"].iloc[0] == pytest.approx(210 / (CASH + 96))


def terms(multiplier, margin_ratio):
    return cv.convert_table(pd.DataFrame({
        "symbol": ["IF2401"], "multiplier": [multiplier], "marginRatio": [margin_ratio], "tradeUnit": [1.0],
        "priceUnit": [1.0], "priceTick": [0.2], "commission": [0.0],
        "deliveryCommissionMode": np.array([1], dtype="int32")}), {})


@pytest.mark.parametrize("change_at", ["09:31", "09:32"], ids=["before any position", "with a long held"])
def test_new_terms_hold_at_once_for_every_position_of_the_contract(engines, change_at):
    """A long of one lot at 09:31 and a short of one at 09:33, both at 100, marked at 105: whether the
    terms change before the long or while it is held, both lots run under the new ones from the call
    on, so the hedged book neither gains nor loses and the long's average price stays 100."""
    day = DAYS[0]
    minutes = ["09:31", "09:32", "09:33", "09:34"]
    stamps = [np.datetime64(f"{day}T{m}", "ms") for m in minutes]
    close = [100.0, 100.0, 100.0, 105.0]
    frame = pd.DataFrame({"symbol": "IF2401", "symbolSource": "CFFEX", "tradeTime": stamps, "tradingDay": day,
                          "open": close, "low": close, "high": close, "close": close, "volume": 10,
                          "upLimitPrice": 1000.0, "downLimitPrice": 1.0})
    after_call = []

    def on_bar(context, msg, indicators):
        now = str(context["tradeTime"])[11:16]
        engine = context["engine"]
        if now == change_at:
            cv.plugin_backtest_setSecurityReferenceData(engine, terms(20.0, 0.5))
        lots = {"09:31": 1, "09:33": 2}     # direction 1 opens a long, 2 a short
        if now in lots:
            cv.plugin_backtest_submitOrder(engine, ("IF2401", "CFFEX", context["tradeTime"], np.int32(5), 100.0, 0.0,
                                                    np.int64(1), np.int32(lots[now]), np.int32(0)), "")
        if now == "09:32":
            after_call.append(cv.plugin_backtest_getFuturesTotalPortfolios(engine).to_dict()["margin"])

    name = "fut_new_terms"
    engines.append(name)
    settings = {"startDate": day, "endDate": day, "dataType": np.int32(3), "strategyGroup": "futures",
                "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 terms(10.0, 0.1))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
    assert after_call == [pytest.approx(100.0 * 20 * 0.5)]      # the long, under the new terms
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas().iloc[0]
    assert daily["floatingPnl"] == pytest.approx(0.0)
    assert daily["totalEquity"] == pytest.approx(CASH)
    assert daily["margin"] == pytest.approx(2 * 105.0 * 20 * 0.5)
    position = cv.plugin_backtest_getPosition(engine, "IF2401").to_dict()
    assert position["longPositionAvgPrice"] == pytest.approx(100.0)
    assert position["shortPositionAvgPrice"] == pytest.approx(100.0)


# (case, per minute: (close, new multiplier or None, lots opened or closed at the close as (qty,
# direction): 1 opens a long, 2 opens a short, 3 closes a long, 4 closes a short)).
DAY_FIGURE_CASES = [
    ("once, a long before and a short after", [(100.0, None, [(1, 1)]), (100.0, 20.0, [(1, 2)])]),
    ("twice, a long at each", [(100.0, None, [(1, 1)]), (110.0, 20.0, [(1, 1)]), (120.0, 30.0, [(1, 1)])]),
    ("three times, with closes between", [(100.0, None, [(2, 1)]), (105.0, 20.0, [(1, 3)]), (110.0, 30.0, [(1, 2)]),
                                          (115.0, 40.0, [(1, 4)])]),
]
# The day's figures of one kind of trade: getPosition's and getTodayTradingStatistics' names.
DAY_FIGURES = {1: ("todayBuyValue", "todayBuyOpenTradeValue"), 2: ("todaySellValue", "todaySellOpenTradeValue"),
               3: (None, "todaySellCloseTradeValue"), 4: (None, "todayBuyCloseTradeValue")}


@pytest.mark.parametrize("group", ["futures", "universal"])
@pytest.mark.parametrize("case, minutes", DAY_FIGURE_CASES, ids=[c[0] for c in DAY_FIGURE_CASES])
def test_the_days_trade_values_follow_terms_changed_during_the_day(engines, group, case, minutes):
    """Every lot of the day, traded before a change of terms or after it, is valued in the day's
    figures under the terms that hold at the end, as the average price and the margin are."""
    day = DAYS[0]
    stamps = [np.datetime64(f"{day}T09:{31 + m:02d}", "ms") for m in range(len(minutes) + 1)]
    close = [m[0] for m in minutes] + [minutes[-1][0]]
    frame = pd.DataFrame({"symbol": "IF2401", "symbolSource": "CFFEX", "tradeTime": stamps, "tradingDay": day,
                          "open": close, "low": close, "high": close, "close": close, "volume": 10,
                          "upLimitPrice": 1000.0, "downLimitPrice": 1.0})
    seen = {}

    def on_bar(context, msg, indicators):
        engine = context["engine"]
        m = int(str(context["tradeTime"])[14:16]) - 31
        if m == len(minutes):
            seen["position"] = cv.plugin_backtest_getPosition(engine, "IF2401").to_dict()
            statistics = cv._global_exec("BacktestPlugin::getTodayTradingStatistics")
            seen["statistics"] = statistics(engine, "IF2401").to_dict()
            return
        price, multiplier, lots = minutes[m]
        if multiplier is not None:
            cv.plugin_backtest_setSecurityReferenceData(engine, terms(multiplier, 0.1))
        for qty, direction in lots:
            cv.plugin_backtest_submitOrder(engine, ("IF2401", "CFFEX", context["tradeTime"], np.int32(5), price, 0.0,
                                                    np.int64(qty), np.int32(direction), np.int32(0)), "")

    name = "fut_day_figures"
    engines.append(name)
    settings = {"startDate": day, "endDate": day, "dataType": np.int32(3), "strategyGroup": group,
                "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 terms(10.0, 0.1))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
    unit = [m[1] for m in minutes if m[1] is not None][-1]
    traded = {direction: 0.0 for direction in DAY_FIGURES}
    for price, _, lots in minutes:
        for qty, direction in lots:
            traded[direction] += qty * price * unit
    daily = cv.plugin_backtest_getDailyPosition(engine).to_pandas().iloc[0]
    for direction, (position_name, statistics_name) in DAY_FIGURES.items():
        assert seen["statistics"][statistics_name] == pytest.approx(traded[direction]), statistics_name
        if position_name is not None:
            assert seen["position"][position_name] == pytest.approx(traded[direction]), position_name
            assert daily[position_name] == pytest.approx(traded[direction]), position_name
    assert seen["position"]["longPositionAvgPrice"] == pytest.approx(
        sum(q * p for p, _, lots in minutes for q, d in lots if d == 1) /
        sum(q for _, _, lots in minutes for q, d in lots if d == 1))


SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                  "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}


@pytest.mark.parametrize("levels, message", [
    (50, None), (51, None), (1024, None),
    (1025, "[PLUGIN::BACKTEST] the number of bidPrice, offerPrice, bidQty, offerQty must be less than 1025. "
           "At row 0 (IF2401) bidPrice holds 1025 levels.")])
def test_snapshot_sides_of_up_to_1024_levels_are_taken(engines, levels, message):
    """The simulator's book keeps the best 50 levels of a side; a side beyond what any engine takes
    is refused before any row runs, naming the row."""
    name = f"fut_levels_{levels}"
    engines.append(name)
    day = DAYS[0]
    stamps = [day.astype("datetime64[ms]") + np.timedelta64(9 * 3600 * 1000 + m * 60000, "ms") for m in (31, 32)]
    frame = pd.DataFrame({
        "symbol": ["IF2401"] * 2, "symbolSource": "CFFEX", "timestamp": stamps, "tradingDay": day,
        "lastPrice": 100.0, "upLimitPrice": 110.0, "downLimitPrice": 90.0, "totalBidQty": 10, "totalOfferQty": 10,
        "bidPrice": [list(100.0 - 0.01 * np.arange(1, levels + 1)), [99.8]], "bidQty": [[1] * levels, [1]],
        "offerPrice": [list(100.0 + 0.2 * np.arange(1, 6))] * 2, "offerQty": [[1] * 5] * 2,
        "highPrice": 101.0, "lowPrice": 99.0})
    seen = []

    def nothing(context):
        pass

    def on_snapshot(context, msg, indicators):
        seen.append(1)

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "futures",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    table = cv.convert_table(frame, SNAPSHOT_TYPES)
    if message is None:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
        assert cv.plugin_backtest_getAvailableCash(engine) == pytest.approx(CASH)
        assert len(seen) == 1   # the deep row's (the last waits for a later time)
    else:
        with pytest.raises(Exception) as refused:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        assert str(refused.value).endswith(message)
        assert seen == []


@pytest.mark.parametrize("column, levels, message", [
    ("bidQty", 2, "[PLUGIN::BACKTEST] the size of bid price and bid qty must be equal"),
    ("bidQty", 4, "[PLUGIN::BACKTEST] the size of bid price and bid qty must be equal"),
    ("bidPrice", 0, "[PLUGIN::BACKTEST] the size of bid price and bid qty must be equal"),
    ("offerQty", 2, "[PLUGIN::BACKTEST] the size of offer price and offer qty must be equal"),
    ("offerPrice", 4, "[PLUGIN::BACKTEST] the size of offer price and offer qty must be equal"),
])
def test_a_snapshot_side_whose_prices_and_quantities_differ_in_length_is_refused(engines, column, levels, message):
    """Three levels a side, one array of the second row changed to `levels` elements: the batch ends
    with the side's text instead of the side being cut to its shorter array."""
    name = f"fut_mismatch_{column}_{levels}"
    engines.append(name)
    stamps = [DAYS[0].astype("datetime64[ms]") + np.timedelta64(9 * 3600 * 1000 + 31 * 60000 + k * 3000, "ms")
              for k in range(3)]
    frame = pd.DataFrame({
        "symbol": "IF2401", "symbolSource": "CFFEX", "timestamp": stamps, "tradingDay": DAYS[0], "lastPrice": 100.0,
        "upLimitPrice": 110.0, "downLimitPrice": 90.0, "totalBidQty": 30, "totalOfferQty": 30,
        "bidPrice": [[99.8, 99.6, 99.4]] * 3, "bidQty": [[10, 10, 10]] * 3,
        "offerPrice": [[100.2, 100.4, 100.6]] * 3, "offerQty": [[10, 10, 10]] * 3,
        "highPrice": 101.0, "lowPrice": 99.0})
    values = frame[column].tolist()
    values[1] = values[1][:levels] if levels <= 3 else values[1] + values[1][:levels - 3]
    frame[column] = values
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "futures",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None),
        "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}, False, reference())
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, SNAPSHOT_TYPES))
    assert str(info.value).startswith(message + ". At row 1 (")  # the row and symbol named


JIT_ON_BAR = """def (ctx, msg, ind) {
  ctx.n = ctx.n + 1
  step = ctx.n % 7
  if (step == 1) {
    submit(ctx.engine, ["IF2401", "CFFEX", ctx.tradeTime, 5, msg["IF2401"].close, 0.0, 1, 1, 0], "open")
  }
  if (step == 4) {
    submit(ctx.engine, ["IF2401", "CFFEX", ctx.tradeTime, 5, msg["IF2401"].close, 0.0, 1, 3, 0], "close")
  }
}"""


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_compiled_callbacks_give_the_rows_python_ones_give(engines, matching_mode):
    """The same strategy as script callbacks compiled and as Python callbacks: the same fills, daily
    rows and positions, through the simulator and filled at once."""
    results = []
    frame = bars()
    for jit in (False, True):
        name = f"fut_jit_{matching_mode}_{jit}"
        engines.append(name)
        settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "futures",
                    "cash": CASH, "matchingMode": np.int32(matching_mode)}
        if jit:
            # Mixed value types make the dictionary the STRING -> ANY one a context must be.
            settings["context"] = {"n": np.int64(0), "unused": ""}
            callbacks = {"initialize": cv._global_exec("def (ctx) {}"),
                         "onBar": cv._global_exec(JIT_ON_BAR, {"submit": cv.plugin_backtest_submitOrder})}
        else:
            def initialize(context):
                context["n"] = 0

            def on_bar(context, msg, indicators):
                context["n"] = context["n"] + 1
                step = context["n"] % 7
                if step in (1, 4):
                    label = "open" if step == 1 else "close"
                    cv.plugin_backtest_submitOrder(context["engine"],
                                                   order(msg, "IF2401", 1 if step == 1 else 3, label), label)

            callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference())
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        results.append((details[["orderId", "symbol", "direction", "tradePrice", "tradeQty", "orderStatus", "label"]],
                        cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas(),
                        cv.plugin_backtest_getDailyPosition(engine).to_pandas()))
    python, compiled = results
    assert (python[0]["orderStatus"] == 1).sum() > 10
    for ours, theirs in zip(python, compiled):
        pd.testing.assert_frame_equal(ours, theirs)


def snapshots_with_bars(minutes=3):
    """Both symbols' snapshots every 20 seconds, with the bar columns bars are built from."""
    rows = []
    for day in DAYS[:2]:
        for k in range(3 * minutes):
            t = day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 30) * 60000 + (k + 1) * 20000, "ms")
            for n, s in enumerate(SYMBOLS):
                price = 100.0 + n + 0.2 * k
                rows.append({"symbol": s, "symbolSource": "CFFEX", "timestamp": t, "tradingDay": day,
                             "lastPrice": price, "upLimitPrice": 110.0 + n, "downLimitPrice": 90.0 + n,
                             "totalBidQty": 10, "totalOfferQty": 10, "bidPrice": [price - 0.2], "bidQty": [10],
                             "offerPrice": [price + 0.2], "offerQty": [10], "highPrice": price, "lowPrice": price,
                             "open": price, "close": price, "low": price, "high": price, "volume": 10 * (k + 1)})
    frame = pd.DataFrame(rows)
    return pd.concat([frame, end_marker(frame)])


SNAPSHOT_BAR_TYPES = dict(SNAPSHOT_TYPES, open="DOUBLE", close="DOUBLE", low="DOUBLE", high="DOUBLE", volume="LONG")
JIT_SNAPSHOT_BAR_INIT = """def (ctx) {
  subscribe(ctx.engine, "snapshot", {"n": <cumcount(lastPrice)>})
  subscribe(ctx.engine, "snapshot_kline", {"v": <cumsum(volume)>, "c": <close>})
}"""
JIT_SNAPSHOT_BAR_ON_BAR = """def (ctx, msg, ind) {
  for (s in keys(msg)) { note(ctx.barTime, s, msg[s].close, msg[s].volume, ind[s].v, ind[s].c) }
  if (ctx.barTime == ctx.first) {
    submit(ctx.engine, ["IF2401", "CFFEX", ctx.tradeTime, 5, msg["IF2401"].close + 0.2, 0.0, 1, 1, 0], "open")
  }
}"""


@pytest.mark.parametrize("mode", [1, 2])
def test_compiled_on_bar_over_snapshot_bars_sees_what_the_python_one_sees(engines, mode):
    """Bars built from snapshots (callbackForSnapshot 1, 2) reach a compiled onBar as they reach a
    Python one: the same bars, with their own indicators beside the snapshots' (another layout), and
    an order sent from the first bar fills alike."""
    frame = snapshots_with_bars()
    first = np.datetime64(f"{DAYS[0]}T09:31:00", "ms")
    subscribe = cv.FunctionDef(lambda engine, kind, columns: cv.plugin_backtest_subscribeIndicator(engine, kind,
                                                                                                   columns))
    results = []
    for jit in (False, True):
        seen = []
        note = cv.FunctionDef(lambda *values: seen.append(tuple(v.to_python() if hasattr(v, "to_python") else v
                                                                for v in values)))
        name = f"fut_snapshot_bars_{mode}_{jit}"
        engines.append(name)
        settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(1), "strategyGroup": "futures",
                    "cash": CASH, "callbackForSnapshot": np.int32(mode), "frequency": np.int32(60000)}
        if jit:
            settings["context"] = {"first": first}
            callbacks = {"initialize": cv._global_exec(JIT_SNAPSHOT_BAR_INIT, {"subscribe": subscribe}),
                         "onBar": cv._global_exec(JIT_SNAPSHOT_BAR_ON_BAR, {
                             "note": note, "submit": cv.plugin_backtest_submitOrder})}
            if mode == 1:
                callbacks["onSnapshot"] = cv._global_exec("def (ctx, msg, ind) { }")
        else:
            def initialize(context):
                subscribe(context["engine"], "snapshot", {"n": cv._global_exec("<cumcount(lastPrice)>")})
                subscribe(context["engine"], "snapshot_kline", {"v": cv._global_exec("<cumsum(volume)>"),
                                                                 "c": cv._global_exec("<close>")})

            def on_bar(context, msg, indicators):
                # A table of the bars or a dictionary by symbol; their indicators alike.
                bars = msg.to_pandas().set_index("symbol") if isinstance(msg, cv.Table) else None
                values = indicators.to_pandas().set_index("symbol") if isinstance(indicators, cv.Table) else None
                for s in (bars.index if bars is not None else msg):
                    bar = bars.loc[s] if bars is not None else {k: msg[s][k].to_python() for k in ("close", "volume")}
                    value = values.loc[s] if values is not None else {k: indicators[s][k].to_python() for k in "vc"}
                    note(context["barTime"], s, bar["close"], bar["volume"], value["v"], value["c"])
                    if s == "IF2401" and context["barTime"].to_python() == first:
                        cv.plugin_backtest_submitOrder(context["engine"], (
                            "IF2401", "CFFEX", context["tradeTime"], np.int32(5), bar["close"] + 0.2, 0.0,
                            np.int64(1), np.int32(1), np.int32(0)), "open")

            callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}
            if mode == 1:
                callbacks["onSnapshot"] = cv.FunctionDef(lambda context, msg, indicators: None)
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference())
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, SNAPSHOT_BAR_TYPES))
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        results.append((sorted(seen), details[["symbol", "tradePrice", "tradeQty", "orderStatus", "tradeTime"]]))
    (python_seen, python_details), (compiled_seen, compiled_details) = results
    # Three one-minute bars a day of each symbol, the last closed by the day's end.
    assert len(python_seen) == 12 and python_seen[0][1:3] == ("IC2401", 100.4)
    assert compiled_seen == python_seen
    assert (python_details["orderStatus"] == 1).any()
    pd.testing.assert_frame_equal(compiled_details, python_details)


@pytest.mark.parametrize("mode", [1, 2])
def test_a_bars_indicators_read_the_bar_itself(engines, mode):
    """A snapshot_kline indicator of a bar reads the bar's own row, its last snapshot, also when that
    snapshot is stamped at the bar's end: `<close>` is the bar's close, `<volume>` its volume."""
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot_kline", {
            "c": cv._global_exec("<close>"), "v": cv._global_exec("<volume>")})

    def on_bar(context, msg, indicators):
        # A table of the bars or a dictionary by symbol; their indicators alike.
        if isinstance(msg, cv.Table):
            bars, values = msg.to_pandas().set_index("symbol"), indicators.to_pandas().set_index("symbol")
            rows = [(bars.loc[s], values.loc[s]) for s in bars.index]
        else:
            rows = [({k: msg[s][k].to_python() for k in ("close", "volume")},
                     {k: indicators[s][k].to_python() for k in "cv"}) for s in msg]
        seen.extend((bar["close"], float(bar["volume"]), value["c"], value["v"]) for bar, value in rows)

    name = f"fut_bar_indicators_{mode}"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(1), "strategyGroup": "futures",
                "cash": CASH, "callbackForSnapshot": np.int32(mode), "frequency": np.int32(60000)}
    callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}
    if mode == 1:
        callbacks["onSnapshot"] = cv.FunctionDef(lambda context, msg, indicators: None)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(snapshots_with_bars(), SNAPSHOT_BAR_TYPES))
    assert len(seen) == 12
    assert [(close, volume) for close, volume, _, _ in seen] == [(c, v) for _, _, c, v in seen]


@pytest.mark.parametrize("column, value, shown", [
    ("tradeUnit", 1e308, "1e+308"), ("multiplier", 0.0, "0"), ("marginRatio", float("nan"), "null"),
])
def test_reference_values_out_of_range_are_refused_at_creation(engines, column, value, shown):
    """A trade unit of 1e308 would make the day's cash, margin and equity null at the first fill."""
    given = reference()
    given.loc[given["symbol"] == "IF2401", column] = value
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "futures",
                "cash": CASH, "matchingMode": np.int32(3)}
    engines.append("fut_range")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("fut_range", settings, {
            "onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, False, given)
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Invalid security info: {column} of IF2401 is {shown}, "
                               "should be above 0 and at most 1e+15.")


UNREAD_FIELD = "field '{}' of submitOrder's orders is not read by the futures engine on {} and is ignored."
MINUTE_BARS = "minute bars (dataType 3)"
INT_NULL = np.int32(-2**31)


def send_at_each_bar(engine_name, data_type, sent):
    """Runs a futures engine on IC2401's bars, sending sent[k] = (timeInForce, stopPrice) as a limit buy
    at the k-th bar: (the ids, the warnings' texts)."""
    ids = []

    def on_bar(context, msg, indicators):
        if len(ids) < len(sent):
            bar = msg["IC2401"]
            time_in_force, stop_price = sent[len(ids)]
            row = ("IC2401", "CFFEX", bar["tradeTime"], np.int32(5), bar["close"], stop_price, np.int64(1),
                   np.int32(1), np.int32(time_in_force))
            ids.extend(cv.plugin_backtest_submitOrder(context["engine"], row, "unread"))

    frame = bars(minutes=3)
    frame = frame[frame["symbol"] == "IC2401"]
    if data_type == 4:
        frame = frame.groupby("tradingDay", as_index=False).last()[list(BAR_TYPES)]
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(data_type),
                "strategyGroup": "futures", "cash": CASH}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = cv.plugin_backtest_createBacktester(engine_name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                     reference())
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end_marker(frame), BAR_TYPES))
    return ids, [str(w.message) for w in caught]


# (dataType, the (timeInForce, stopPrice) of the orders sent at the first and the second bar, what is
# said): bars match every order as a plain one, and only a stop-loss or take-profit order reads a
# stopPrice; each field is said once per engine, the first time a value other than 0 is given.
@pytest.mark.parametrize("data_type, sent, said", [
    (3, [(0, 0.0), (0, 0.0)], []),
    (3, [(INT_NULL, np.nan), (0, 0.0)], []),
    (3, [(1, 0.0), (3, 0.0)], [UNREAD_FIELD.format("timeInForce", MINUTE_BARS)]),
    (3, [(0, 0.0), (77, 0.0)], [UNREAD_FIELD.format("timeInForce", MINUTE_BARS)]),
    (3, [(0, 5.0), (0, 1e9)], [UNREAD_FIELD.format("stopPrice", MINUTE_BARS)]),
    (3, [(-5, 5.0), (2, 6.0)], [UNREAD_FIELD.format("timeInForce", MINUTE_BARS),
                                UNREAD_FIELD.format("stopPrice", MINUTE_BARS)]),
    (4, [(1, 0.0), (0, 5.0)], [UNREAD_FIELD.format("timeInForce", "day bars (dataType 4)"),
                               UNREAD_FIELD.format("stopPrice", "day bars (dataType 4)")]),
])
def test_order_fields_the_bars_do_not_read_are_said_once(engines, data_type, sent, said):
    engines.append("fut_unread_fields")
    ids, caught = send_at_each_bar("fut_unread_fields", data_type, sent)
    assert caught == said
    assert ids == [1, 2]


def empty_time_in_force_orders(empty, many):
    """A limit buy of 15 IF2401 at 100 whose timeInForce is `empty`: one tuple, or columns of two orders
    the first of which is plain."""
    def make(time):
        row = ["IF2401", "CFFEX", time, np.int32(5), 100.0, 0.0, np.int64(15), np.int32(1), empty]
        if not many:
            return tuple(row)
        columns = [np.array([value, value]) for value in row]
        columns[2] = np.array([time.to_python()] * 2)
        columns[8] = np.array([0, empty], dtype=np.asarray(empty).dtype)
        return tuple(columns)
    return make


# On snapshots timeInForce is the fill condition. Read as INT, an empty one (NaN, a NumPy integer null)
# would be INT's least value, a code nobody gave, which fills what it can at once and cancels the rest:
# it is refused before any order of the call is numbered.
@pytest.mark.parametrize("empty", [np.nan, INT_NULL, np.int8(-128)], ids=["nan", "int32 null", "int8 null"])
@pytest.mark.parametrize("many", [False, True], ids=["one order", "columns of two"])
def test_an_empty_time_in_force_on_snapshots_is_refused_before_any_order_is_numbered(engines, empty, many):
    from test_backtest_futures_snapshot_sides import QUOTE_TYPES, quote
    answers = []

    def on_snapshot(context, msg, indicators):
        if answers:
            return
        orders = empty_time_in_force_orders(empty, many)
        try:
            answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], orders(msg["timestamp"]), "e")))
        except RuntimeError as refusal:
            answers.append(str(refusal))
        answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], empty_time_in_force_orders(
            np.int32(0), False)(msg["timestamp"]), "plain")))

    engines.append("fut_empty_time_in_force")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "futures",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester("fut_empty_time_in_force", settings,
                                                 {"onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    book = ([95.0], [96.0])   # 10 offered at 96
    quotes = pd.DataFrame([quote("IF2401", 0, *book), quote("IF2401", 1, *book), quote("END", 1, *book)])
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(quotes, QUOTE_TYPES))
    assert answers == ["[PLUGIN::BACKTEST] The order field timeInForce is empty (a null or a NaN); it takes a code.",
                       [1]]
    # The plain order fills the 10 offered, and its rest fills at the next snapshot, never cancelled.
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details[["orderId", "orderStatus", "tradeQty"]].values.tolist() == [[1, 4, 0], [1, 0, 10], [1, 1, 5]]


def test_an_unread_field_said_as_an_error_sends_no_order(engines):
    """A warning the caller turned into an error refuses the order before it is numbered; the next
    order takes the first id, and the engine has not spent its one saying."""
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        bar = msg["IC2401"]
        row = ["IC2401", "CFFEX", bar["tradeTime"], np.int32(5), bar["close"], 0.0, np.int64(1), np.int32(1),
               np.int32(1)]
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            try:
                cv.plugin_backtest_submitOrder(context["engine"], tuple(row), "t")
                answers.append("sent")
            except UserWarning as refusal:
                answers.append(str(refusal))
        row[8] = np.int32(0)
        answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], tuple(row), "t")))
        row[8] = np.int32(1)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], tuple(row), "t")))
        answers.append([str(w.message) for w in caught])

    engines.append("fut_unread_error")
    frame = bars(minutes=2)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "futures",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester("fut_unread_error", settings, {"onBar": cv.FunctionDef(on_bar)},
                                                 False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    said = UNREAD_FIELD.format("timeInForce", MINUTE_BARS)
    assert answers == [said, [1], [2], [said]]
    assert sorted(cv.plugin_backtest_getTradeDetails(engine).to_pandas()["orderId"].unique()) == [1, 2]
