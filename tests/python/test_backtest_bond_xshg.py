"""Exchange bond backtests: single offers and trades become one book per symbol and quote time,
handed to onSnapshot one quote time late, matched in the simulator, and trades price the bonds."""
import os
import sys

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import bond_maturity_support as maturing
import bond_valuation_support as valued

DAY = np.datetime64("2024-01-02", "D")
# The exchange's stream layout, as the bond example declares it.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
from bond_backtest import XSHG_TYPES as STREAM_TYPES  # noqa: E402

LOT = 100000


def at(second):
    return DAY.astype("datetime64[ms]") + np.timedelta64(9 * 3600000 + 30 * 60000 + second * 1000, "ms")


def reference():
    return cv.convert_table(
        {"symbol": ["B1", "B2"], "couponRate": [2.5, 3.0], "frequency": np.array([1, 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", "2031-06-30"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


def row(symbol, second, bid=None, ask=None, trade=None, time=None):
    """A quote row with an optional bid and ask clean price, or a trade row (clean, accrued, dirty, yield),
    at `second` after 09:30 of DAY unless given its time."""
    time = at(second) if time is None else time
    out = {"symbol": symbol, "timestamp": time, "msgType": 0 if trade is None else 1, "symbolName": symbol,
           "bidId": None if bid is None else 1, "bidTime": time, "bidParty": "buyer", "bidClean": bid,
           "bidQty": LOT, "bidDirty": None if bid is None else bid + 1, "bidYield": 3.1,
           "askId": None if ask is None else 2, "askTime": time, "askParty": "seller", "askClean": ask,
           "askQty": LOT, "askDirty": None if ask is None else ask + 1, "askYield": 2.9, "accruedInterest": 1.0,
           "tradeTime": time, "tradeClean": None, "tradeAccruedInterest": None, "tradeDirty": None, "yield": None,
           "tradeVolume": None, "tradeValue": None, "tradeType": None}
    if trade is not None:
        clean, accrued, dirty, yld = trade
        out.update(tradeClean=clean, tradeAccruedInterest=accrued, tradeDirty=dirty, **{"yield": yld},
                   tradeVolume=LOT, tradeValue=None if clean is None else clean * LOT, tradeType=0)
    return out


def stream(rows):
    frame = pd.DataFrame(rows)
    for column in ("bidId", "askId", "tradeVolume", "tradeType"):
        frame[column] = frame[column].astype("Int32")
    return cv.convert_table(frame, STREAM_TYPES)


def nothing(context):
    pass


def test_offers_become_sorted_books_one_quote_time_late_and_trades_price_the_bond(engines):
    seen, trades, transactions = [], [], []

    def on_snapshot(context, msg, indicators):
        # The message is refilled for the next symbol: its values are read now.
        seen.append((str(msg["symbol"]), msg["timestamp"].to_python(), list(msg["bidClean"]), list(msg["askClean"]),
                     list(msg["tradePrice"]), context["tradeTime"].to_python(), str(msg["symbolSource"])))
        if str(msg["symbol"]) == "B1" and not context["sent"]:
            context["sent"] = True
            # A bid at the best offer of the aggregated book.
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", msg["timestamp"].to_python(), np.int32(1), np.int32(2), 100.1, np.int64(LOT), 0.0, np.int64(0),
                np.int32(1), np.int64(0), "CFFEX_BOND"), "buy")

    def initialize(context):
        context["sent"] = False

    def on_trade(context, msg):
        trades.extend(msg if isinstance(msg, list) else [msg])

    def on_transaction(context, msg, indicators):
        transactions.append((str(msg["symbol"]), msg["tradeClean"]))

    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_run", settings, {
        "initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot),
        "onTrade": cv.FunctionDef(on_trade), "onTransaction": cv.FunctionDef(on_transaction)}, False, reference())
    engines.append("xshg_run")
    rows = [row("B1", 0, bid=99.0), row("B1", 0, ask=100.2), row("B1", 0, ask=100.1), row("B1", 0, bid=99.5),
            row("B2", 0, bid=98.0),
            row("B1", 1, trade=(100.15, 1.1, 101.25, 3.0)),
            row("B1", 2, bid=99.6), row("B1", 3, bid=99.7), row("B2", 4, bid=98.1)]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    assert seen[0] == ("B1", at(0), [99.5, 99.0], [100.1, 100.2], [], at(0), "")
    assert seen[1][:5] == ("B2", at(0), [98.0], [], [])
    # The trade joins the next book of its symbol.
    assert seen[2][:5] == ("B1", at(2), [99.6], [], [100.15])
    assert transactions == [("B1", 100.15)]
    assert [(t["tradeQty"], t["tradePrice"]) for t in trades] == [(LOT, 100.1)]
    position = cv.plugin_backtest_getPosition(engine, "B1").to_dict()
    assert position["longPosition"] == LOT
    assert position["accruedInterest"] == pytest.approx(1.1)
    assert position["fullBondPrice"] == pytest.approx(101.25)
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict()["B1"] == pytest.approx(100.15)


def test_an_unknown_message_type_is_refused(engines):
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_bad", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}, False,
        reference())
    engines.append("xshg_bad")
    rows = [row("B1", 0, bid=99.0), row("B1", 1, bid=99.0), row("B1", 2, bid=99.0)]
    rows[1]["msgType"] = 7
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid msgType 7. At row 1 (B1): a row is a quote (0) or a trade (1)."


CFETS_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
    "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]", "askQty": "LONG[]",
    "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]",
    "settlType": "INT[]", "yield": "DOUBLE[]"}


def cfets_quote(symbol, second, bid, ask):
    return {"symbol": symbol, "symbolSource": "X_BOND", "timestamp": at(second), "bidSettlType": [1],
            "bidQty": [10 * LOT], "bidPrice": [bid], "bidYield": [3.1], "askSettlType": [1], "askQty": [10 * LOT],
            "askPrice": [ask], "askYield": [2.9], "tradePrice": [], "tradeQty": [], "settlType": [], "yield": []}


JIT_ON_SNAPSHOT = """def (ctx, msg, ind) {
  if (ctx.sent == 0 && msg.symbol == "B1") {
    ctx.sent = 1
    submit(ctx.engine, ["B1", ctx.tradeTime, 1, 1, 101.0, 100000, 0.0, 0, 1, 0, "X_BOND"], "buy")
  }
}"""


def test_compiled_interbank_strategy_trades_as_the_interpreted_one(engines):
    def initialize(context):
        context["inits"] = context["inits"] + 1

    def on_snapshot(context, msg, indicators):
        if context["sent"] == 0 and str(msg["symbol"]) == "B1":
            context["sent"] = 1
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", context["tradeTime"].to_python(), np.int32(1), np.int32(1), 101.0, np.int64(LOT), 0.0,
                np.int64(0), np.int32(1), np.int64(0), "X_BOND"), "buy")

    rows = [cfets_quote("B1", 0, 99.0, 101.0), cfets_quote("B2", 1, 98.0, 99.0), cfets_quote("B1", 2, 99.5, 100.5),
            cfets_quote("B2", 3, 98.0, 99.0)]
    end = dict(cfets_quote("B2", 4, 98.0, 99.0), symbol="END")
    results = []
    for name, jit, callbacks in (
            ("cfets_py", False, {"initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot)}),
            ("cfets_jit", True, {"initialize": cv._global_exec("def (ctx) { ctx.inits = ctx.inits + 1 }"),
                                 "onSnapshot": cv._global_exec(JIT_ON_SNAPSHOT, {"submit": cv.plugin_backtest_submitOrder})})):
        settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "CFETSBond",
                    "cash": 1e8, "context": {"sent": np.int64(0), "inits": np.int64(0), "note": ""}}
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference())
        engines.append(name)
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows + [end]), CFETS_TYPES))
        trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        inits = cv._global_exec("def (c) { return c.inits }")(cv.plugin_backtest_getContextDict(engine))
        results.append((trades, daily, int(inits)))
    pd.testing.assert_frame_equal(results[0][0], results[1][0])
    pd.testing.assert_frame_equal(results[0][1], results[1][1])
    assert (results[0][0]["tradeQty"] > 0).any()
    # Compiled initialize runs as often as the interpreted one (once at creation, once more, with its
    # prints discarded, when the first table arrives, for the subscriptions it makes).
    assert [r[2] for r in results] == [2, 2]


BAR_TYPES = {"symbol": "STRING", "symbolName": "STRING", "tradeDate": "TIMESTAMP", "tradeClean": "DOUBLE",
             "tradeDirty": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "yield": "DOUBLE", "tradeVolume": "DOUBLE"}


def test_compiled_interbank_bars_reach_on_bar_by_symbol(engines):
    on_bar = cv._global_exec('def (ctx, msg, ind) { ctx.seen = ctx.seen + string(size(msg)) + "/" + typestr(ind) + ";" }')
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(3), "strategyGroup": "CFETSBond",
                "cash": 1e8, "matchingMode": np.int32(3), "context": {"seen": "", "n": np.int64(0)}}
    engine = cv.plugin_backtest_createBacktester("cfets_bars_jit", settings, {"onBar": on_bar}, True, reference())
    engines.append("cfets_bars_jit")
    frame = pd.DataFrame({
        "symbol": ["B1", "B2", "B1"], "symbolName": "bond", "tradeDate": [at(60), at(60), at(120)],
        "tradeClean": [100.5, 98.0, 100.25], "tradeDirty": 101.0, "tradeAccruedInterest": 0.5, "yield": 3.5,
        "tradeVolume": 1000.0})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    seen = cv._global_exec("def (c) { return c.seen }")(cv.plugin_backtest_getContextDict(engine))
    assert str(seen).split(";")[:-1] == ["2/VOID"]
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == {"B1": 100.25, "B2": 98.0}


@pytest.mark.parametrize("group", ["CFETSBond", "XSHGBond"])
def test_the_example_buys_on_the_first_day_and_sells_on_the_second(runtime, group):
    import bond_backtest

    daily, details = bond_backtest.run(group, f"bond_example_test_{group}")
    fills = details[details["tradeQty"] > 0]
    assert sorted(zip(fills["symbol"], fills["direction"])) == [("B1", 1), ("B1", 2), ("B2", 1), ("B2", 2)]
    assert len(daily) == 2
    np.testing.assert_allclose(daily["totalEquity"], daily["cash"] + daily["totalMarketValue"], rtol=1e-12)
    assert daily["totalMarketValue"].iloc[-1] == 0


def test_compiled_exchange_strategy_sees_the_same_books_and_trades(engines):
    on_snapshot = cv._global_exec("""def (ctx, msg, ind) {
  s = msg.symbol + ":"
  for (x in msg.bidClean) { s = s + string(x) + "," }
  s = s + "|"
  for (x in msg.askClean) { s = s + string(x) + "," }
  s = s + "|"
  for (x in msg.tradePrice) { s = s + string(x) + "," }
  ctx.seen = ctx.seen + s + "@" + string(msg.timestamp == ctx.tradeTime) + ";"
}""")
    on_transaction = cv._global_exec(
        'def (ctx, msg, ind) { ctx.seen = ctx.seen + "T" + msg.symbol + string(msg.tradeClean) + ";" }')
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8,
                "context": {"seen": "", "n": np.int64(0)}}
    engine = cv.plugin_backtest_createBacktester("xshg_jit", settings, {
        "onSnapshot": on_snapshot, "onTransaction": on_transaction}, True, reference())
    engines.append("xshg_jit")
    rows = [row("B1", 0, bid=99.0), row("B1", 0, ask=100.2), row("B1", 0, ask=100.1), row("B1", 0, bid=99.5),
            row("B2", 0, bid=98.0),
            row("B1", 1, trade=(100.15, 1.1, 101.25, 3.0)),
            row("B1", 2, bid=99.6), row("B1", 3, bid=99.7), row("B2", 4, bid=98.1)]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    seen = str(cv._global_exec("def (c) { return c.seen }")(cv.plugin_backtest_getContextDict(engine)))
    assert seen.split(";")[:-1] == ["B1:99.5,99,|100.1,100.2,|@true", "B2:98,||@true", "TB1100.15",
                                    "B1:99.6,||100.15,@true"]
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict()["B1"] == pytest.approx(100.15)


JIT_QUERIES = """def (ctx, msg, ind) {
  if (ctx.sent == 0 && msg.symbol == "B1") {
    ctx.sent = 1
    submit(ctx.engine, ["B1", ctx.tradeTime, 1, 1, 101.0, 100000, 0.0, 0, 1, 0, "X_BOND"], "buy")
    submit(ctx.engine, ["B2", ctx.tradeTime, 1, 1, 90.0, 100000, 0.0, 0, 1, 0, "X_BOND"], "rest")
  } else if (ctx.sent == 1 && msg.symbol == "B1") {
    ctx.sent = 2
    p = position(ctx.engine, "B1")
    orders = openOrders(ctx.engine)
    t = portfolios(ctx.engine)
    ctx.seen = string(p.longPosition) + "/" + string(p.lastPrice) + "/" + string(size(orders)) + "/" +
               string(orders[0].bidPrice) + "/" + string(orders[0].bidRemainQty) + "/" + string(t.cash > 0)
  }
}"""


def test_compiled_strategies_read_positions_orders_and_portfolios_as_instances(engines):
    rows = [cfets_quote("B1", 0, 99.0, 101.0), cfets_quote("B2", 1, 98.0, 99.0), cfets_quote("B1", 2, 99.5, 100.5),
            cfets_quote("B2", 3, 98.0, 99.0)]
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "CFETSBond",
                "cash": 1e8, "context": {"sent": np.int64(0), "seen": ""}}
    functions = {"submit": cv.plugin_backtest_submitOrder, "position": cv.plugin_backtest_getPosition,
                 "openOrders": cv.plugin_backtest_backtestGetOpenOrders, "portfolios": cv.plugin_backtest_getTotalPortfolios}
    engine = cv.plugin_backtest_createBacktester("cfets_jit_queries", settings, {
        "initialize": cv._global_exec("def (ctx) {}"),
        "onSnapshot": cv._global_exec(JIT_QUERIES, functions)}, True, reference())
    engines.append("cfets_jit_queries")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(rows), CFETS_TYPES))
    seen = str(cv._global_exec("def (c) { return c.seen }")(cv.plugin_backtest_getContextDict(engine)))
    assert seen == "100000/100/1/90/100000/true"


@pytest.mark.parametrize("column, given, expected", [
    ("bidQty", "DOUBLE", "LONG"), ("askQty", "INT", "LONG"), ("timestamp", "LONG", "TIMESTAMP"),
    ("msgType", "LONG", "INT"), ("tradeVolume", "LONG", "INT"), ("bidClean", "FLOAT", "DOUBLE"),
])
def test_a_stream_column_of_another_type_is_refused_naming_it(engines, column, given, expected):
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_types", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}, False,
        reference())
    engines.append("xshg_types")
    frame = pd.DataFrame([row("B1", 0, bid=99.0), row("B1", 1, trade=(99.5, 1.0, 100.5, 3.0))])
    for name in ("bidId", "askId", "tradeVolume", "tradeType"):
        frame[name] = frame[name].astype("Int32")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, dict(STREAM_TYPES, **{column: given})))
    assert str(info.value) == f"[PLUGIN::BACKTEST] Invalid data type of column {column}, should be {expected}."


# ---- quote times across days and at the end of data ----

DAYS = [np.datetime64("2024-01-02", "D"), np.datetime64("2024-01-03", "D")]


def ten_past(day, minute):
    return DAYS[day].astype("datetime64[ms]") + np.timedelta64((10 * 60 + minute) * 60000, "ms")


def two_days_of_books():
    """B1 at 10:00, 10:01 and 10:02 of two days, each a fresh bid and ask whose middle rises by 0.1."""
    rows = []
    for day, base in enumerate((100.0, 101.0)):
        for minute in range(3):
            mid = base + 0.1 * minute
            rows.append(row("B1", 0, bid=round(mid - 0.05, 2), ask=round(mid + 0.05, 2), time=ten_past(day, minute)))
    return rows


def buy_first_book_and_log(events):
    def on_snapshot(context, msg, indicators):
        asks = list(msg["askClean"])
        events.append((msg["timestamp"].to_python(), list(msg["bidClean"]), asks))
        if len(events) == 1:
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", msg["timestamp"].to_python(), np.int32(1), np.int32(2), asks[0], np.int64(LOT), 0.0,
                np.int64(0), np.int32(1), np.int64(0), "CFFEX_BOND"), "buy")

    def after_trading(context):
        events.append(("afterTrading", str(context["tradeDate"])))

    return {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot),
            "afterTrading": cv.FunctionDef(after_trading)}


@pytest.mark.parametrize("ending", ["END row", "appendEndMarker", "a table per day"])
def test_each_quote_time_reaches_on_snapshot_on_its_own_before_its_day_is_settled(engines, ending):
    events = []
    settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(2), "strategyGroup": "XSHGBond",
                "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_days", settings, buy_first_book_and_log(events), False,
                                                 reference())
    engines.append("xshg_days")
    rows = two_days_of_books()
    if ending == "END row":
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows + [dict(rows[-1], symbol="END")]))
    elif ending == "a table per day":
        # The day's last quote time is held back with the first table and closed by the second.
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows[:3]))
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows[3:]))
        cv.plugin_backtest_appendEndMarker(engine)
    else:
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
        cv.plugin_backtest_appendEndMarker(engine)
    expected = []
    for day, base in enumerate((100.0, 101.0)):
        for minute in range(3):
            mid = base + 0.1 * minute
            expected.append((ten_past(day, minute), [round(mid - 0.05, 2)], [round(mid + 0.05, 2)]))
        expected.append(("afterTrading", str(DAYS[day]).replace("-", ".")))
    assert events == expected
    # Each day is valued at its own last quotes.
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert list(positions["longPosition"]) == [LOT, LOT]
    assert list(positions["lastPrice"]) == pytest.approx([100.2, 101.2])
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert list(daily["totalMarketValue"]) == pytest.approx([100.2 * LOT, 101.2 * LOT])


def test_a_strategy_may_keep_its_own_value_under_trade_time(engines):
    seen = []

    def on_snapshot(context, msg, indicators):
        seen.append(msg["timestamp"].to_python())
        context["tradeTime"] = "kept by the strategy"

    settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(2), "strategyGroup": "XSHGBond",
                "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_own_time", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("xshg_own_time")
    rows = two_days_of_books()
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows[:2]))
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows[2:]))
    cv.plugin_backtest_appendEndMarker(engine)
    assert seen == [ten_past(day, minute) for day in range(2) for minute in range(3)]


# The bond the interbank engine values too, traded here: duration and convexity as of each trade date.
def test_duration_and_convexity_are_as_of_each_trade_date(engines):
    days = valued.DAYS
    bond = valued.reference()
    rows = []
    for day in days:
        start = day.astype("datetime64[ms]") + np.timedelta64(10 * 3600000, "ms")
        for offset, values in ((0, {"bid": 99.95, "ask": 100.05}),
                               (1, {"trade": (100.0, 0.35, 100.35, valued.YIELD)}),
                               (2, {"bid": 99.96}), (3, {"bid": 99.97})):
            rows.append(row(valued.SYMBOL, 0, time=start + np.timedelta64(offset * 1000, "ms"), **values))
    bought = []

    def on_snapshot(context, msg, indicators):
        if not bought and len(msg["askClean"]):
            bought.append(True)
            cv.plugin_backtest_submitOrder(context["engine"], (
                valued.SYMBOL, msg["timestamp"].to_python(), np.int32(1), np.int32(2), 100.05, np.int64(LOT), 0.0,
                np.int64(0), np.int32(1), np.int64(0), "CFFEX_BOND"), "buy")

    settings = {"startDate": days[0], "endDate": days[1], "dataType": np.int32(2), "strategyGroup": "XSHGBond",
                "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_valuation", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, bond)
    engines.append("xshg_valuation")
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert list(positions["longPosition"]) == [LOT, LOT]
    assert list(positions["yield"]) == pytest.approx([2.25, 2.25])
    assert list(positions["duration"]) == pytest.approx(valued.DURATIONS, abs=1e-6)
    assert list(positions["convexity"]) == pytest.approx(valued.CONVEXITIES, abs=1e-6)
    # The exchange's full price is the trade's own.
    assert list(positions["fullBondPrice"]) == pytest.approx([100.35, 100.35])


def test_a_settlement_triggered_outside_backtest_mode_delivers_each_held_back_quote_time(engines):
    """Outside backtest mode the day can be settled while the last group is held back for the next table:
    the quote time that group closed and the one it opened each reach onSnapshot on its own, before
    afterTrading."""
    events = []

    def on_snapshot(context, msg, indicators):
        events.append((msg["timestamp"].to_python(), list(msg["bidClean"]), list(msg["askClean"])))

    def after_trading(context):
        events.append("afterTrading")

    settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(2), "strategyGroup": "XSHGBond",
                "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester("xshg_live_day", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot),
        "afterTrading": cv.FunctionDef(after_trading)}, False, reference())
    engines.append("xshg_live_day")
    cv.plugin_backtest_setSimulatorTradingMode(engine, False)
    rows = two_days_of_books()[:3]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    # 10:00 was delivered when 10:02 arrived; 10:01 is closed but held back with the 10:02 group.
    assert events == [(ten_past(0, 0), [99.95], [100.05])]
    cv.plugin_backtest_triggerDailySettlement(engine)
    assert events[1:] == [(ten_past(0, 1), [100.05], [100.15]), (ten_past(0, 2), [100.15], [100.25]),
                          "afterTrading"]


def test_a_compiled_strategy_may_keep_its_own_value_under_trade_time(engines):
    """A compiled onTrade that writes its own time under tradeTime, just before the engine hands on the book
    its fill came from: the trade rows after that book still see their group's time."""
    on_snapshot = cv._global_exec("""def (ctx, msg, ind) {
  if (ctx.sent == 0) {
    ctx.sent = 1
    submit(ctx.engine, ["B1", msg.timestamp, 1, 2, 100.1, 100000, 0.0, 0, 1, 0, "CFFEX_BOND"], "buy")
  }
}""", {"submit": cv.plugin_backtest_submitOrder})
    on_trade = cv._global_exec("def (ctx, msg) { ctx.tradeTime = 2000.01.01T00:00:00.000 }")
    on_transaction = cv._global_exec('def (ctx, msg, ind) { ctx.seen = ctx.seen + string(ctx.tradeTime) + ";" }')
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8,
                "context": {"seen": "", "sent": np.int64(0)}}
    engine = cv.plugin_backtest_createBacktester("xshg_jit_own_time", settings, {
        "onSnapshot": on_snapshot, "onTrade": on_trade, "onTransaction": on_transaction}, True, reference())
    engines.append("xshg_jit_own_time")
    # The bid sent with the first book rests; the second book's offer fills it when that book reaches the
    # simulator, in the group of the trade row at second 2.
    rows = [row("B1", 0, bid=99.0, ask=100.2), row("B1", 1, ask=100.1), row("B1", 2, trade=(100.1, 1.1, 101.2, 3.0)),
            row("B1", 3, bid=99.5)]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    assert int(cv.plugin_backtest_getPosition(engine, "B1").to_dict()["longPosition"]) == LOT
    seen = str(cv._global_exec("def (c) { return c.seen }")(cv.plugin_backtest_getContextDict(engine)))
    assert seen == str(cv._global_exec("def (t) { return string(t) }")(at(2))) + ";"


def quote_and_trade_rows():
    return [row("B1", 0, bid=99.0), row("B1", 0, ask=100.2), row("B1", 1, trade=(100.15, 1.1, 101.25, 3.0)),
            row("B1", 2, bid=99.6), row("B2", 3, bid=98.1), row("B1", 4, ask=100.3)]


# (case, the row spoiled, its new values, the refusal after the prefix)
PRICE = "a price is empty or a number from 0 and below 92000000000000."
STREAM_REFUSALS = [
    ("bid clean below 0", 3, {"bidClean": -1.0}, f"The quote column bidClean holds -1 at row 3 (B1): {PRICE}"),
    ("ask clean beyond", 5, {"askClean": 1e16}, f"The quote column askClean holds 1e+16 at row 5 (B1): {PRICE}"),
    ("bid dirty below 0", 3, {"bidDirty": -1.0}, f"The quote column bidDirty holds -1 at row 3 (B1): {PRICE}"),
    ("trade clean below 0", 2, {"tradeClean": -1.0}, f"The quote column tradeClean holds -1 at row 2 (B1): {PRICE}"),
    ("trade dirty beyond", 2, {"tradeDirty": 1e16}, f"The quote column tradeDirty holds 1e+16 at row 2 (B1): {PRICE}"),
    ("trade volume below 0", 2, {"tradeVolume": -3},
     "The quote column tradeVolume holds -3 at row 2 (B1): a quantity is empty or a number not below 0."),
    ("unknown message type", 5, {"msgType": 7}, "Invalid msgType 7. At row 5 (B1): a row is a quote (0) or a trade (1)."),
]


@pytest.mark.parametrize("case, at_row, change, refusal", STREAM_REFUSALS, ids=[c[0] for c in STREAM_REFUSALS])
def test_a_bad_stream_cell_is_refused_before_any_row_runs(engines, case, at_row, change, refusal):
    seen = []
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8}
    name = "xshg_cell_" + case.replace(" ", "_")
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: seen.append("snapshot")),
        "onTransaction": cv.FunctionDef(lambda context, msg, indicators: seen.append("transaction"))}, False,
        reference())
    engines.append(name)
    rows = quote_and_trade_rows()
    rows[at_row].update(change)
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal
    assert seen == []


# Bid 99.92, offers of one lot at 100.04 and 100.12 in one quote time: a market buy (types 3, 4) of two
# lots walks both offers for 20,016,000 and reserves at the highest quoted price, 20,024,000.
@pytest.mark.parametrize("order_type", [3, 4])
@pytest.mark.parametrize("cash, outcome", [(20_016_000.0, "rejected"), (20_024_000.0, "filled")])
def test_an_exchange_market_buy_reserves_at_the_highest_quoted_price(engines, order_type, cash, outcome):
    quote = [row("B1", 0, bid=99.92), dict(row("B1", 0, ask=100.04), askId=2), dict(row("B1", 0, ask=100.12), askId=3)]
    rows = quote + [row("B1", 1, bid=99.92, ask=100.04), dict(row("B1", 2), symbol="END")]

    def on_snapshot(context, msg, indicators):
        if len(msg["askClean"]) == 2:
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", msg["timestamp"].to_python(), np.int32(order_type), np.int32(1), 100.2, np.int64(2 * LOT), 0.0,
                np.int64(0), np.int32(1), np.int64(0), "CFFEX_BOND"), "buy")

    name = f"xshg_market_reserve_{order_type}_{int(cash)}"
    config = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2), "cash": cash,
              "outputOrderInfo": True}
    engine = cv.plugin_backtest_createBacktester(
        name, config, {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False,
        reference())
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
        trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    if outcome == "rejected":
        assert list(trades["orderStatus"]) == [-1]
        assert trades["orderInfo"].iloc[0].startswith("Insufficient available cash.")
    else:
        assert trades.loc[trades["tradeQty"] > 0, "tradeQty"].sum() == 2 * LOT


# What B1 quotes at 1 s, the offers its book shows, and the fills of a buy of two lots at 100.2 resting
# from the first book: a clean price of 0 is no price, shown behind the priced offers, and nothing
# fills against it, neither an offer nor a trade.
ZERO_PRICED = [
    ("offer at 0", [row("B1", 1, ask=0.0)], [0.0], []),
    ("offer at 0 beside 100.1", [row("B1", 1, ask=0.0), dict(row("B1", 1, ask=100.1), askId=3)], [100.1, 0.0], [LOT]),
    ("trade at 0", [row("B1", 1, trade=(0.0, 1.0, 1.0, 3.0))], [], []),
]


@pytest.mark.parametrize("case, quoted, shown, fills", ZERO_PRICED, ids=[c[0] for c in ZERO_PRICED])
def test_an_exchange_price_of_0_fills_nothing(engines, case, quoted, shown, fills):
    books = []

    def on_snapshot(context, msg, indicators):
        books.append(list(msg["askClean"]))
        if len(books) == 1:
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", context["tradeTime"].to_python(), np.int32(1), np.int32(2), 100.2, np.int64(2 * LOT), 0.0,
                np.int64(0), np.int32(1), np.int64(0), "CFFEX_BOND"), "buy")

    rows = [row("B1", 0, bid=99.0)] + quoted + [row("B1", 2, bid=99.0), row("B1", 3, bid=99.0)]
    name = "xshg_zero_" + case.replace(" ", "_").replace(".", "_")
    config = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2), "cash": 1e8}
    engine = cv.plugin_backtest_createBacktester(
        name, config, {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False,
        reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(trades.loc[trades["tradeQty"] > 0, "tradeQty"]) == fills
    if shown:
        assert shown in books


def test_books_closed_together_reach_the_strategy_in_time_order(engines):
    """B2 quotes at 09:30, B1 at 09:31, then a trade closes both books at once: the strategy sees
    09:30 before 09:31, each book at its own time, and an order sent from the 09:30 book is
    stamped before anything later was shown."""
    seen, sent = [], []

    def on_snapshot(context, msg, indicators):
        seen.append((msg["symbol"].to_python(), np.datetime64(msg["timestamp"].to_python(), "ms"),
                     np.datetime64(context["tradeTime"].to_python(), "ms")))
        if not sent:
            sent.append(context["tradeTime"].to_python())
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B2", context["tradeTime"], np.int32(1), np.int32(2), 99.5, np.int64(LOT), 0.0, np.int64(0),
                np.int32(1), np.int64(0), "CFFEX_BOND"), "first book")

    rows = [row("B2", 0, bid=99.0, ask=100.0), row("B1", 60, bid=99.0, ask=100.0),
            row("B1", 60, trade=(99.5, 1.0, 100.5, 3.0)), row("B1", 120, bid=99.0, ask=100.0),
            row("B2", 120, bid=99.0, ask=100.0)]
    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2),
                "cash": 1e8, "outputOrderInfo": True}
    name = "xshg_clock"
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onSnapshot": cv.FunctionDef(on_snapshot)},
                                                 False, reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    clock = [now for _, _, now in seen]
    assert clock == sorted(clock), seen
    assert [(symbol, stamp) for symbol, stamp, _ in seen][:2] == [("B2", at(0)), ("B1", at(60))]
    assert all(stamp == now for _, stamp, now in seen), seen
    assert np.datetime64(sent[0], "ms") == at(0)


def book_and_order_rows(engines, name, sent_from):
    """Per minute B2 quotes half a minute before B1, and B1's trade row closes both books in one
    step. A buy of B1 at its trade price, which only a trade can fill, stamped at B2's 09:31:30
    book and sent from that book's callback, or sent ahead from B1's 09:31 book. Gives the order's
    trade-detail rows and every callback's context time, in call order."""
    clock, sent = [], []

    def now(context):
        return np.datetime64(context["tradeTime"].to_python(), "ms")

    def on_snapshot(context, msg, indicators):
        clock.append(now(context))
        book = (str(msg["symbol"]), np.datetime64(msg["timestamp"].to_python(), "ms"))
        if not sent and book == sent_from:
            sent.append(True)
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", at(90), np.int32(1), np.int32(2), 100.0, np.int64(LOT), 0.0, np.int64(0), np.int32(1),
                np.int64(0), "CFFEX_BOND"), "buy")

    rows = []
    for second in (60, 120, 180):
        rows += [row("B2", second - 30, bid=99.0, ask=101.0), row("B1", second, bid=99.0, ask=101.0),
                 row("B1", second, trade=(100.0, 1.0, 101.0, 3.0))]
    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2),
                "cash": 1e8, "outputOrderInfo": True}
    callbacks = {"onSnapshot": cv.FunctionDef(on_snapshot),
                 "onOrder": cv.FunctionDef(lambda context, orders: clock.append(now(context))),
                 "onTrade": cv.FunctionDef(lambda context, trades: clock.append(now(context)))}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    columns = ["sendTime", "tradeTime", "tradePrice", "tradeQty", "orderStatus"]
    return [tuple(r) for r in trades[columns].itertuples(index=False)], clock


def test_an_order_sent_from_an_earlier_book_of_a_step_is_matched_as_if_sent_ahead(engines):
    """A step that closes B2's 09:31:30 book and B1's 09:32 book hands B1's book to the simulator
    only after B2's callback: an order on B1 sent from B2's book waits for B1's 09:32 book and
    meets its trades, as the same order sent ahead from B1's 09:31 book does; and the fills B1's
    book brings reach onOrder and onTrade after B2's book, so the strategy's clock never goes back."""
    from_b2, clock_b2 = book_and_order_rows(engines, "xshg_step_b2", ("B2", at(90)))
    ahead, clock_ahead = book_and_order_rows(engines, "xshg_step_ahead", ("B1", at(60)))
    assert any(status == 1 for *_, status in ahead), ahead
    assert from_b2 == ahead, (from_b2, ahead)
    for clock in (clock_b2, clock_ahead):
        assert clock == sorted(clock), clock


@pytest.mark.parametrize("how", ["setPosition", "setLastDayPosition"])
def test_a_held_bond_never_quoted_is_valued_at_the_price_it_was_set_at(engines, how):
    """B2 is held from the start and only B1 is quoted: B2 answers getPosition and settles its day at
    the price it was set at, with no yield to value it by."""
    seen = []

    def on_snapshot(context, msg, indicators):
        if not seen:
            seen.append(cv.plugin_backtest_getPosition(context["engine"], "B2").to_dict())

    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8}
    if how == "setLastDayPosition":
        settings[how] = cv.convert_table(
            {"symbol": ["B2"], "longPosition": np.array([LOT], dtype=np.int64), "longPositionAvgPrice": [97.0]},
            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})
    engine = cv.plugin_backtest_createBacktester("xshg_held", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("xshg_held")
    if how == "setPosition":
        cv.plugin_backtest_setPosition(engine, "B2", np.int64(LOT), 97.0, 97.0)
    cv.plugin_backtest_appendQuotationMsg(engine, stream([row("B1", 0, bid=99.0), row("B1", 1, bid=99.5)]))
    cv.plugin_backtest_appendEndMarker(engine)
    assert (seen[0]["lastPrice"], seen[0]["totalValue"]) == (97.0, 97.0 * LOT)
    assert seen[0]["accruedInterest"].is_null() and seen[0]["fullBondPrice"].is_null()
    daily = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert (daily["symbol"].tolist(), daily["lastPrice"].tolist()) == (["B2"], [97.0])
    assert cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()["totalMarketValue"].tolist() == [97.0 * LOT]


@pytest.mark.parametrize("how, quoted, last_prices", maturing.HOLDINGS)
def test_a_held_bond_past_its_maturity_settles_every_day_at_its_last_price(engines, how, quoted, last_prices):
    rows = []
    for day, date in enumerate(maturing.DAYS):
        ten = date.astype("datetime64[ms]") + np.timedelta64(10, "h")
        rows.append(row("B1", 0, bid=99.0, ask=100.0, time=ten))
        if day in quoted:
            price = maturing.trade_price(day)
            rows += [row("B3", 0, bid=price - 0.5, ask=price + 0.5, time=ten + np.timedelta64(10, "s")),
                     row("B3", 0, trade=(price, 1.0, price + 1.0, 3.0), time=ten + np.timedelta64(20, "s"))]

    def on_snapshot(context, msg, indicators):
        if how == "bought" and str(msg["symbol"]) == "B3" and str(context["tradeDate"]) == "2024.01.02":
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B3", msg["timestamp"].to_python(), np.int32(1), np.int32(2), 100.0, np.int64(LOT), 0.0, np.int64(0),
                np.int32(1), np.int64(0), "CFFEX_BOND"), "buy")

    callbacks = {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}
    engine = maturing.run(engines, "xshg_matures", how, "XSHGBond", callbacks, stream(rows))
    maturing.check(engine, quoted, last_prices)


def recorded(calls, callback, pieces, act=None):
    """A callback that notes (callback, B1's book time, the context's time) in `calls`, then acts."""
    def record(context, msg, indicators):
        book = msg["B1"] if pieces else msg
        calls.append((callback, np.datetime64(book["timestamp"].to_python(), "ms"),
                      np.datetime64(context["tradeTime"].to_python(), "ms")))
        if act is not None:
            act(context)
    return cv.FunctionDef(record)


@pytest.mark.parametrize("pieces", [False, True], ids=["by book", "in pieces"])
def test_a_timer_runs_before_the_book_handed_on_after_its_time(engines, pieces):
    """B1 quotes at 09:30, 09:31 and 09:32; each book is handed on when the next time's rows are read.
    A 09:30:30 timer runs once, just before the 09:30 book, which it sees, as onSnapshot does; a
    09:31:30 timer before the 09:31 book; a 09:40 timer, after the last quotes, never runs."""
    import datetime
    calls = []

    def seen(callback):
        return recorded(calls, callback, pieces)

    timers = cv.convert_dictionary({datetime.time(9, 30, 30): seen("timer 09:30:30"),
                                    datetime.time(9, 31, 30): seen("timer 09:31:30"),
                                    datetime.time(9, 40): seen("timer 09:40")}, "SECOND", "ANY", True)
    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2),
                "cash": 1e8, "msgAsPiecesOnSnapshot": pieces}
    name = "xshg_timers"
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onSnapshot": seen("onSnapshot"), "onTimer": timers},
                                                 False, reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, stream([row("B1", s, bid=99.0, ask=100.0) for s in (0, 60, 120)]))
    cv.plugin_backtest_appendEndMarker(engine)
    # In pieces the one call comes at the time of the step that hands the books on; a timer is at the
    # book it sees, as without pieces.
    now = (lambda s: at(s + 60)) if pieces else at
    assert calls == [("timer 09:30:30", at(0), at(0)), ("onSnapshot", at(0), now(0)),
                     ("timer 09:31:30", at(60), at(60)), ("onSnapshot", at(60), now(60)),
                     ("onSnapshot", at(120), calls[-1][2])], calls


@pytest.mark.parametrize("pieces", [False, True], ids=["by book", "in pieces"])
def test_a_timer_between_two_books_of_one_step_sees_only_the_earlier(engines, pieces):
    """B2 quotes at 09:30:30 and B1 at 09:31 with a trade, both books closed in one step: a 09:30:45
    timer sees B2's book alone, at its time, and what it sends is stamped then, never B1's later book."""
    import datetime
    calls = []

    def timer(context, msg, indicators):
        books = msg if pieces else {str(msg["symbol"]): msg}
        calls.append((np.datetime64(context["tradeTime"].to_python(), "ms"),
                      {str(k): np.datetime64(v["timestamp"].to_python(), "ms") for k, v in books.items()}))
        cv.plugin_backtest_submitOrder(context["engine"], (
            "B2", context["tradeTime"], np.int32(1), np.int32(2), 101.0, np.int64(LOT), 0.0, np.int64(0),
            np.int32(1), np.int64(0), "CFFEX_BOND"), "timer")

    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2),
                "cash": 1e9, "msgAsPiecesOnSnapshot": pieces}
    name = "xshg_timer_between"
    timers = cv.convert_dictionary({datetime.time(9, 30, 45): cv.FunctionDef(timer)}, "SECOND", "ANY", True)
    callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None), "onTimer": timers}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    engines.append(name)
    rows = [row("B2", 30, bid=99.97), row("B2", 30, ask=100.03), row("B1", 60, bid=99.98), row("B1", 60, ask=100.02),
            row("B1", 60, trade=(100.0, 1.0, 101.0, 3.0)), row("B1", 120, bid=99.98)]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    assert calls == [(at(30), {"B2": at(30)})], calls
    sent = cv.plugin_backtest_getTradeDetails(engine).to_pandas()["sendTime"].tolist()
    assert [np.datetime64(t, "ms") for t in sent[:1]] == [at(30)]


# (engine and stream, timer times, the calls as (callback, bond, book time)): B1 and B2 both quote at
# 09:30 and 09:31. On both bond engines a 09:30:30 timer runs once per bond whose book is the last at
# or before its time, each with that bond's book, as onSnapshot is called: just before the 09:30
# callbacks when the exchange's books come one quote time late, as on interbank snapshots; after them
# when a trade row closed them in their own step. Two timers due in one gap run in time order (given
# here latest first), each for every bond before the next one runs.
def timers_then_books(times, books):
    return [("timer " + time, bond, 0) for time in times for bond in ("B1", "B2")] + books


BOOKS_AT_0 = [("onSnapshot", "B1", 0), ("onSnapshot", "B2", 0)]
BOOKS_AT_60 = [("onSnapshot", "B1", 60), ("onSnapshot", "B2", 60)]
ONE_TIMER, TWO_TIMERS = ["09:30:30"], ["09:30:40", "09:30:30"]
TIMER_FIRST = timers_then_books(ONE_TIMER, BOOKS_AT_0 + BOOKS_AT_60)
TWO_TIMERS_FIRST = timers_then_books(sorted(TWO_TIMERS), BOOKS_AT_0 + BOOKS_AT_60)
TWO_BOND_TIMER_CASES = [
    ("XSHGBond", ONE_TIMER, TIMER_FIRST),
    ("XSHGBond traded", ONE_TIMER, BOOKS_AT_0 + timers_then_books(ONE_TIMER, BOOKS_AT_60)),
    ("CFETSBond", ONE_TIMER, TIMER_FIRST),
    ("XSHGBond", TWO_TIMERS, TWO_TIMERS_FIRST),
    ("XSHGBond traded", TWO_TIMERS, BOOKS_AT_0 + timers_then_books(sorted(TWO_TIMERS), BOOKS_AT_60)),
    ("CFETSBond", TWO_TIMERS, TWO_TIMERS_FIRST),
]


def two_bond_stream(kind):
    if kind == "CFETSBond":
        from test_backtest_bond import SNAPSHOT_TYPES, quote
        rows = [quote(bond, at(second), bid=[(99.0, 3.1)], ask=[(100.0, 2.9)])
                for second in (0, 60) for bond in ("B1", "B2")]
        return cv.convert_table(pd.DataFrame(rows), SNAPSHOT_TYPES)
    rows = []
    for second in (0, 60):
        rows += [row(bond, second, bid=99.0, ask=100.0) for bond in ("B1", "B2")]
        if kind == "XSHGBond traded" and second == 0:
            rows.append(row("B2", second, trade=(99.5, 1.0, 100.5, 3.0)))
    return stream(rows)


@pytest.mark.parametrize("kind, times, expected", TWO_BOND_TIMER_CASES,
                         ids=[f"{k}, {len(t)} timer(s)" for k, t, _ in TWO_BOND_TIMER_CASES])
def test_a_timer_runs_once_per_bond_of_the_book_time_it_sees(engines, kind, times, expected):
    import datetime
    calls = []

    def seen(callback):
        def record(context, msg, indicators):
            book = np.datetime64(msg["timestamp"].to_python(), "ms")
            assert np.datetime64(context["tradeTime"].to_python(), "ms") == book
            calls.append((callback, str(msg["symbol"]), int((book - at(0)) // np.timedelta64(1, "s"))))
        return cv.FunctionDef(record)

    timers = cv.convert_dictionary({datetime.time.fromisoformat(t): seen("timer " + t) for t in times},
                                   "SECOND", "ANY", True)
    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": kind.split()[0], "dataType": np.int32(2),
                "cash": 1e8}
    name = "two_bond_timer"
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onSnapshot": seen("onSnapshot"), "onTimer": timers},
                                                 False, reference())
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, two_bond_stream(kind))
    cv.plugin_backtest_appendEndMarker(engine)
    assert calls == expected, calls


# (timer time, the book it sees, in seconds after 09:30): B1's offers at 09:30 and 09:31 with a
# trade at 09:31, 09:32 and 09:35; trade rows close each time's book in its own step. A timer sees the
# last book at or before its time and runs before the first book after it, its order stamped at the
# book it saw; in pieces, at the time of the one call it saw.
TRADED_TIMER_CASES = [((9, 31), 60), ((9, 31, 30), 60), ((9, 32, 30), 120), ((9, 34), 120)]


@pytest.mark.parametrize("pieces", [False, True], ids=["by book", "in pieces"])
@pytest.mark.parametrize("clock, sees", TRADED_TIMER_CASES,
                         ids=["09:31", "09:31:30", "09:32:30", "09:34"])
def test_a_timer_sees_the_book_at_or_before_its_time_when_trades_close_the_books(engines, pieces, clock, sees):
    import datetime
    calls = []

    def buy(context):
        cv.plugin_backtest_submitOrder(context["engine"], (
            "B1", context["tradeTime"], np.int32(1), np.int32(2), 101.0, np.int64(LOT), 0.0, np.int64(0),
            np.int32(1), np.int64(0), "CFFEX_BOND"), "timer")

    def seen(callback):
        return recorded(calls, callback, pieces, buy if callback == "timer" else None)

    settings = {"startDate": DAY, "endDate": DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2),
                "cash": 1e9, "msgAsPiecesOnSnapshot": pieces}
    name = "xshg_traded_timers"
    timers = cv.convert_dictionary({datetime.time(*clock): seen("timer")}, "SECOND", "ANY", True)
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onSnapshot": seen("onSnapshot"), "onTimer": timers},
                                                 False, reference())
    engines.append(name)
    rows = [row("B1", 0, bid=99.0), row("B1", 0, ask=100.0)]
    for second in (60, 120, 300):
        rows += [row("B1", second, bid=99.0 + second / 1000), row("B1", second, trade=(99.5, 1.0, 100.5, 3.0))]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    book = at(sees)
    timer_at = calls.index(("timer", book, book))
    # Once, after the callback of the book it sees and before the book after its time.
    assert [c[0] for c in calls].count("timer") == 1, calls
    assert calls[timer_at - 1][:2] == ("onSnapshot", book), calls
    timer_time = DAY.astype("datetime64[ms]") + np.timedelta64(datetime.timedelta(
        hours=clock[0], minutes=clock[1], seconds=(clock + (0,))[2]) // datetime.timedelta(milliseconds=1), "ms")
    assert calls[timer_at + 1][0] == "onSnapshot" and calls[timer_at + 1][1] > timer_time, calls
    sent = cv.plugin_backtest_getTradeDetails(engine).to_pandas()["sendTime"].tolist()
    assert [np.datetime64(t, "ms") for t in sent[:1]] == [book]


# Quotes at 0 s, a trade at 1 s, quotes and a trade at 2 s, and at 3 s (the last time, held back until
# the end) a quote, a trade and a quote again.
INDICATOR_ROWS = [row("B1", 0, bid=99.0), row("B1", 0, ask=100.2), row("B1", 0, ask=100.1),
                  row("B1", 1, trade=(100.15, 1.1, 101.25, 3.0)),
                  row("B1", 2, bid=99.6), row("B1", 2, trade=(100.05, 1.2, 101.25, 3.0)),
                  row("B1", 3, ask=100.3), row("B1", 3, trade=(100.25, 1.3, 101.55, 3.0)), row("B1", 3, bid=99.8)]


def book_level(column, level, scale):
    """The message's level `level` of `column` times `scale`, as the book onSnapshot shows it."""
    return lambda msg: round(msg[column][level].to_python() * scale, 6) if len(msg[column]) > level else None


@pytest.mark.parametrize("kind, metric, expected", [
    # one value per onTransaction call, each from its own trade row, however many quote rows share its time
    ("transaction", "tradeClean * 2", [200.3, 200.1, 200.5]),
    ("transaction", "tradeAccruedInterest + tradeClean", [101.25, 101.25, 101.55]),
    # the book's levels are arrays: a level is read by position, as from the message
    ("snapshot", "askClean[0] * 2", book_level("askClean", 0, 2)),
    ("snapshot", "bidQty[0] / 1000", book_level("bidQty", 0, 1 / 1000)),
    # a level past the first, null on the books holding fewer
    ("snapshot", "askClean[1] * 2", book_level("askClean", 1, 2)),
])
def test_exchange_indicators_compute_over_the_rows_their_callback_is_called_for(engines, kind, metric, expected):
    """The transaction indicators read the stream's trade rows, the snapshot indicators the book
    onSnapshot shows; every call gets its own row's value, to the end of the data."""
    values, from_messages = [], []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], kind, {"x": cv._global_exec(f"<{metric}>")})

    def seen(context, msg, indicators):
        value = indicators["x"].to_python()
        values.append(None if value is None else round(value, 6))
        if callable(expected):
            from_messages.append(expected(msg))

    quiet = cv.FunctionDef(lambda context, msg, indicators: None)
    callbacks = {"initialize": cv.FunctionDef(initialize), "onSnapshot": quiet, "onTransaction": quiet}
    callbacks["onSnapshot" if kind == "snapshot" else "onTransaction"] = cv.FunctionDef(seen)
    name = f"xshg_indicator_{kind}"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(
        name, {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8},
        callbacks, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, stream(INDICATOR_ROWS))
    cv.plugin_backtest_appendEndMarker(engine)
    if callable(expected):
        assert values == from_messages and len(values) > 1 and any(v is not None for v in values)
    else:
        assert values == expected


# (metric, the runs of initialize that refuse it): a book's column read whole is refused at the call,
# in each run; a column the book lacks when the second run computes the metrics.
@pytest.mark.parametrize("metric, refused", [("askClean * 2", 2), ("accruedInterest", 1)])
def test_an_exchange_snapshot_metric_off_the_book_is_refused_naming_what_the_book_holds(engines, metric, refused):
    refusals = []

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot", {"x": cv._global_exec(f"<{metric}>")})
        except RuntimeError as error:
            refusals.append(str(error))

    name = "xshg_indicator_refused"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(
        name, {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8},
        {"initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(lambda c, m, i: None)}, False,
        reference())
    cv.plugin_backtest_appendQuotationMsg(engine, stream(INDICATOR_ROWS))
    assert len(refusals) == refused and len(set(refusals)) == 1, refusals
    assert refusals[0].endswith("The XSHGBond snapshot indicators read the book onSnapshot shows: symbol, timestamp and "
                                "the arrays of levels bidSettlType, bidQty, bidClean, bidDirty, bidYield, askSettlType, "
                                "askQty, askClean, askDirty, askYield, tradePrice, tradeQty, settlType, yield; read one "
                                "level by position (askClean[0]).")


# (trade row, then quotes): a trade without a clean price is no trade, and a full price of 0 is none.
UNPRICED_TRADES = [
    ((100.15, 1.1, 0.0, 3.0), (100.15, None)),
    ((None, 1.1, 101.0, 3.0), (99.5, 100.5)),
    ((0.0, 1.1, 101.0, 3.0), (99.5, 100.5)),
]


@pytest.mark.parametrize("trade, valued", UNPRICED_TRADES, ids=["dirty 0", "clean empty", "clean 0"])
def test_an_unpriced_exchange_trade_values_nothing(engines, trade, valued):
    held = cv.convert_table({"symbol": ["B1"], "longPosition": [LOT], "longPositionAvgPrice": [100.0]},
                            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8,
                "setLastDayPosition": held}
    engine = cv.plugin_backtest_createBacktester("xshg_unpriced", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, reference())
    engines.append("xshg_unpriced")
    rows = [row("B1", 0, trade=trade), row("B1", 1, bid=99.0), row("B1", 1, ask=100.0)]
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows))
    cv.plugin_backtest_appendEndMarker(engine)
    position = cv.plugin_backtest_getPosition(engine, "B1").to_dict()
    price, full = valued
    assert position["lastPrice"].to_python() == pytest.approx(price)
    assert position["fullBondPrice"].to_python() == (None if full is None else pytest.approx(full))


# (bid row's changes, ask row's changes, more rows, full price, accrued interest) of a book of a 99.2
# bid and a 100.0 offer, each dirty price its clean one plus 1 and the accrued interest 1.0 unless
# changed; None for a side not quoted. The full price comes from the sides that give the clean price
# (99.6): one side quoted without its dirty price takes its clean price plus the accrued interest of
# the other side's quote, and a side's dirty price may come from any of its levels at its best price.
# The accrued interest is the full price less the clean price; with no dirty price, the one of the
# priced sides' rows. A book with no side priced keeps the last valuation (98.5, full 99.5), its
# accrued interest too.
def _more(second=1, **changes):
    return dict(row("B1", second, bid=changes.pop("bid", None), ask=changes.pop("ask", None)), **changes)


FULL_PRICE_SIDES = [
    ("both dirty", {}, {}, [], 100.6, 1.0),
    ("bid dirty empty", {"bidDirty": None}, {}, [], 100.6, 1.0),
    ("ask dirty empty", {}, {"askDirty": None}, [], 100.6, 1.0),
    ("bid dirty 0", {"bidDirty": 0.0}, {}, [], 100.6, 1.0),
    ("bid accrues 1.2, ask dirty empty", {"bidDirty": 100.4}, {"askDirty": None}, [], 100.8, pytest.approx(1.2)),
    ("no dirty", {"bidDirty": None}, {"askDirty": None}, [], None, 1.0),
    ("ask only", None, {}, [], 101.0, 1.0),
    ("bid only, no dirty", {"bidDirty": None}, None, [], None, 1.0),
    ("no side priced, accrued 5", {"bidClean": 0.0, "accruedInterest": 5.0}, None, [], 99.5, 1.0),
    ("no side priced, accrued empty", {"bidClean": None, "accruedInterest": None},
     {"askClean": 0.0, "accruedInterest": None}, [], 99.5, 1.0),
    ("ask row's accrued empty", {}, {"accruedInterest": None}, [], 100.6, 1.0),
    ("ask row's accrued 0", {}, {"accruedInterest": 0.0}, [], 100.6, 1.0),
    ("ask row's dirty and accrued empty", {}, {"askDirty": None, "accruedInterest": None}, [], 100.6, 1.0),
    ("rows' accrued 1.01, dirty less clean 1.0", {"accruedInterest": 1.01}, {"accruedInterest": 1.01}, [],
     100.6, 1.0),
    ("no dirty, ask row's accrued empty", {"bidDirty": None}, {"askDirty": None, "accruedInterest": None}, [],
     None, 1.0),
    ("a later row with neither side, accrued 7", {}, {}, [_more(accruedInterest=7.0)], 100.6, 1.0),
    ("a deeper offer, accrued 7", {}, {}, [_more(ask=100.5, askId=3, accruedInterest=7.0)], 100.6, 1.0),
    ("two best bids, the first without dirty", {"bidDirty": None}, {"askDirty": None},
     [_more(bid=99.2, bidId=3)], 100.6, 1.0),
    ("two best bids, the first with dirty", {}, {"askDirty": None},
     [_more(bid=99.2, bidId=3, bidDirty=None)], 100.6, 1.0),
]


@pytest.mark.parametrize("bid, ask, more, full, accrued", [c[1:] for c in FULL_PRICE_SIDES],
                         ids=[c[0] for c in FULL_PRICE_SIDES])
def test_the_full_price_and_accrued_interest_come_from_the_priced_sides(engines, bid, ask, more, full, accrued):
    held = cv.convert_table({"symbol": ["B1"], "longPosition": [LOT], "longPositionAvgPrice": [100.0]},
                            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond", "cash": 1e8,
                "setLastDayPosition": held}
    engine = cv.plugin_backtest_createBacktester("xshg_full_sides", settings, {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)},
        False, reference())
    engines.append("xshg_full_sides")
    rows = [row("B1", 0, bid=98.0), row("B1", 0, ask=99.0)]
    rows += [dict(row("B1", 1, bid=99.2), **bid)] if bid is not None else []
    rows += [dict(row("B1", 1, ask=100.0), **ask)] if ask is not None else []
    cv.plugin_backtest_appendQuotationMsg(engine, stream(rows + more))
    cv.plugin_backtest_appendEndMarker(engine)
    position = {k: v.to_python() for k, v in cv.plugin_backtest_getPosition(engine, "B1").to_dict().items()}
    daily = cv.plugin_backtest_getDailyPosition(engine).to_pandas().iloc[-1]
    table = cv.plugin_backtest_getPosition(engine).to_pandas().iloc[-1]
    for shown in (position["fullBondPrice"], daily["fullBondPrice"], table["fullBondPrice"]):
        assert (shown is None or np.isnan(shown)) if full is None else shown == pytest.approx(full)
    assert (position["accruedInterest"], daily["accruedInterest"], table["accruedInterest"]) == (accrued,) * 3
    if full is not None:
        # DV01 = 0.0001 x full price x duration / (1 + yield / frequency), B1 paying once a year.
        assert position["DV01"] == pytest.approx(
            1e-4 * full * position["duration"] / (1 + position["yield"] / 100))
