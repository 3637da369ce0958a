"""Generated interbank bond backtests (quotes matched by the simulator, bars filled at once) checked
against what must hold whatever the data and the orders: cash never below 0 after a fill, no fill
beyond an order's limit, positions that are the sum of the fills, a day's equity that is its cash
and its bonds, one daily row per trading day, every quote seen once in time order, and every final
status of an order told to onOrder."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given
from hypothesis import strategies as st

import _corvanecpp as cv
import invariants_bondcrypto_support as inv

DAYS = [np.datetime64("2024-03-04") + np.timedelta64(i, "D") for i in range(5)]   # Monday to Friday
LOT = 50_000
QUOTE_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
    "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]", "askQty": "LONG[]",
    "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]",
    "settlType": "INT[]", "yield": "DOUBLE[]"}
BAR_TYPES = {"symbol": "STRING", "symbolName": "STRING", "tradeDate": "TIMESTAMP", "tradeClean": "DOUBLE",
             "tradeDirty": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "yield": "DOUBLE", "tradeVolume": "DOUBLE"}
LIMIT_TYPES = (1, 7, 8)
# What submitOrder may raise for a generated order; anything else is a fault.
REFUSALS = ()


@pytest.fixture(scope="module")
def bonds(runtime):
    return cv.convert_table(
        {"symbol": ["B1", "B2"], "couponRate": [2.5, 3.0], "frequency": np.array([1, 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", "2031-06-30"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


orders_of_a_row = st.lists(st.fixed_dictionaries({
    "type": st.sampled_from([1, 3, 4, 7, 8]),
    "direction": st.sampled_from([1, 1, 2, 2, 3]),    # 3: a bid and an ask in one order
    "settlType": st.sampled_from([1, 1, 1, 2]),
    "channel": st.sampled_from(["X_BOND", "X_BOND", "ESP"]),
    "offset": st.integers(-6, 6),                  # hundredths from the row's mid
    "lots": st.integers(1, 12),                    # 100,000 and up by 50,000; 1 is an odd lot
    "cancel": st.booleans(),                       # then cancel what is open on the symbol
    "when": st.sampled_from(["quote", "onOrder", "onTrade"]),    # sent from that callback
}), max_size=3)


@st.composite
def levels(draw, mid, sign):
    """Up to three quote levels on one side, best first, in hundredths away from the mid."""
    steps = sorted(draw(st.lists(st.integers(1, 8), max_size=3, unique=True)))
    return [(round(mid + sign * step / 100, 2), draw(st.sampled_from([2, 4, 10, 20])) * LOT,
             draw(st.sampled_from([1, 1, 1, 2]))) for step in steps]


@st.composite
def bond_runs(draw, bars=False):
    """Rows of one or two bonds over some of five days (gaps between days and between a bond's rows),
    each row with the orders the strategy sends on it."""
    symbols = draw(st.sampled_from([["B1"], ["B1", "B2"]]))
    days = sorted(draw(st.sets(st.integers(0, 4), min_size=1, max_size=3)))
    rows = []
    for day in days:
        for minute in range(draw(st.integers(1, 4))):
            time = DAYS[day].astype("datetime64[ms]") + np.timedelta64((9 * 60 + 30 + minute) * 60_000, "ms")
            for symbol in symbols:
                if minute > 0 and not draw(st.booleans()):
                    continue
                mid = 100 + draw(st.integers(-40, 40)) / 100
                row = {"symbol": symbol, "time": time, "mid": mid, "orders": draw(orders_of_a_row),
                       "channel": draw(st.sampled_from(["X_BOND", "X_BOND", "ESP"]))}
                # A two-sided order is a limit order ("order type must be 1 when direction is 3"),
                # refused under matching mode 3.
                row["orders"] = [dict(o, direction=2, type=o["type"]) if bars and o["direction"] == 3
                                 else dict(o, type=1) if o["direction"] == 3 else o for o in row["orders"]]
                if not bars:
                    row["bid"] = draw(levels(mid, -1))
                    row["ask"] = draw(levels(mid, 1))
                    row["trade"] = draw(st.sampled_from([None, None, round(mid, 2)]))
                rows.append(row)
    # Some cash is exactly a round number of lots at 100: what a buy near the mid just affords.
    return {"rows": rows, "cash": draw(st.sampled_from([3e6, 1.5e7, 2e7, 3e7, 1e8])),
            "commission": draw(st.sampled_from([0.0, 0.0001])), "tax": draw(st.sampled_from([0.0, 0.0005]))}


def quote_frame(rows):
    out = []
    for row in rows:
        trades = [] if row["trade"] is None else [row["trade"]]
        out.append({"symbol": row["symbol"], "symbolSource": row.get("channel", "X_BOND"), "timestamp": row["time"],
                    "bidSettlType": [s for _, _, s in row["bid"]], "bidQty": [q for _, q, _ in row["bid"]],
                    "bidPrice": [p for p, _, _ in row["bid"]], "bidYield": [2.61] * len(row["bid"]),
                    "askSettlType": [s for _, _, s in row["ask"]], "askQty": [q for _, q, _ in row["ask"]],
                    "askPrice": [p for p, _, _ in row["ask"]], "askYield": [2.59] * len(row["ask"]),
                    "tradePrice": trades, "tradeQty": [LOT * 2] * len(trades), "settlType": [1] * len(trades),
                    "yield": [2.6] * len(trades)})
    frame = pd.DataFrame(out)
    return cv.convert_table(pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]), QUOTE_TYPES)


def bar_frame(rows):
    frame = pd.DataFrame({"symbol": [r["symbol"] for r in rows], "symbolName": [r["symbol"] for r in rows],
                          "tradeDate": [r["time"] for r in rows], "tradeClean": [r["mid"] for r in rows],
                          "tradeDirty": [r["mid"] + 2.1 for r in rows], "tradeAccruedInterest": 2.1,
                          "yield": 0.026, "tradeVolume": 1e9})
    return cv.convert_table(pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]), BAR_TYPES)


class Recorder:
    """The strategy: sends each row's orders and records what the callbacks see; a broken invariant
    seen inside a callback is kept, and the run goes on."""

    def __init__(self, run, bars):
        self.plan = {(row["time"], row["symbol"]): row for row in run["rows"]}
        self.bars = bars
        self.seen, self.sent, self.statuses, self.faults = [], {}, {}, []
        self.fills = 0
        # Orders left to the next onOrder or onTrade call: (callback, symbol, time, row, order).
        self.waiting = []

    def on_quote(self, context, msg, indicators):
        rows = [msg[symbol] for symbol in msg] if self.bars else [msg]
        for row in rows:
            symbol = str(row["symbol"])
            time = np.datetime64(context["tradeTime"].to_python(), "ms")
            self.seen.append((time, symbol))
            planned = self.plan[(time, symbol)]
            # Each order the quote sends takes the callback orders listed after it along: they go
            # out from its own onOrder or onTrade calls, if it has any.
            orders = planned["orders"]
            for i, order in enumerate(orders):
                if order["when"] != "quote":
                    continue
                following = []
                for later in orders[i + 1:]:
                    if later["when"] == "quote":
                        break
                    following.append((later["when"], symbol, time, planned, later))
                self.waiting = following
                self.send(context["engine"], symbol, time, planned, [order])
            self.waiting = []

    def send_waiting(self, context, callback):
        for entry in self.waiting:
            if entry[0] == callback:
                self.waiting.remove(entry)
                _, symbol, time, row, order = entry
                self.send(context["engine"], symbol, time, row, [order])
                return

    def send(self, engine, symbol, time, row, orders):
        for order in orders:
            qty = order["lots"] * LOT + (LOT if order["lots"] > 1 else 20_000)
            price = round(row["mid"] + order["offset"] / 100, 2)
            direction = order["direction"]
            bid = (price, qty) if direction == 1 else (round(price - 0.05, 2), qty) if direction == 3 else (0.0, 0)
            ask = (price, qty) if direction == 2 else (round(price + 0.05, 2), qty) if direction == 3 else (0.0, 0)
            fields = (symbol, time, np.int32(order["type"]), np.int32(order["settlType"]), bid[0], np.int64(bid[1]),
                      ask[0], np.int64(ask[1]), np.int32(direction), np.int64(0), order["channel"])
            try:
                ids = cv.plugin_backtest_submitOrder(engine, fields, "g")
            except RuntimeError as error:
                self.faults.append(("submitOrder raised", str(error), fields))
                continue
            for order_id in np.atleast_1d(ids.to_numpy() if hasattr(ids, "to_numpy") else ids):
                self.sent[int(order_id)] = (order["type"], direction, {1: bid[0], 2: ask[0]}, qty)
            if order["cancel"]:      # every order of the symbol still open
                cv.plugin_backtest_cancelOrder(engine, symbol, [], "")
            self.check_cash(engine, "after an order")

    def check_cash(self, engine, when):
        cash = inv.plain(cv.plugin_backtest_getAvailableCash(engine))
        if cash < -1e-6:
            self.faults.append(("cash below 0 " + when, cash))

    def on_order(self, context, order):
        self.statuses.setdefault(int(order["orderId"].to_python()), []).append(int(order["status"].to_python()))
        self.send_waiting(context, "onOrder")

    def on_trade(self, context, trade):
        self.fills += 1
        engine = context["engine"]
        self.check_cash(engine, "after a fill")
        for symbol, row in cv.plugin_backtest_getPosition(engine).to_pandas().set_index("symbol").iterrows():
            if row["longPosition"] < 0:
                self.faults.append(("position below 0 after a fill", symbol, row["longPosition"]))
        self.send_waiting(context, "onTrade")


def run_bonds(bonds, run, bars):
    name = "inv_bond_bars" if bars else "inv_bond_quotes"
    recorder = Recorder(run, bars)
    config = {"startDate": DAYS[0], "endDate": DAYS[-1], "strategyGroup": "CFETSBond",
              "dataType": np.int32(3 if bars else 2), "cash": run["cash"], "commission": run["commission"],
              "tax": run["tax"], "outputOrderInfo": True}
    if bars:
        config["matchingMode"] = np.int32(3)
    callbacks = {"onBar" if bars else "onSnapshot": cv.FunctionDef(recorder.on_quote),
                 "onOrder": cv.FunctionDef(recorder.on_order), "onTrade": cv.FunctionDef(recorder.on_trade)}
    with inv.EngineRun(cv, name):
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, bonds)
        cv.plugin_backtest_appendQuotationMsg(engine, bar_frame(run["rows"]) if bars else quote_frame(run["rows"]))
        results = {"trades": cv.plugin_backtest_getTradeDetails(engine).to_pandas(),
                   "daily": cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas(),
                   "positions": cv.plugin_backtest_getDailyPosition(engine).to_pandas(),
                   "position": cv.plugin_backtest_getPosition(engine).to_pandas()}
    return recorder, results


def check_bond_run(run, recorder, results, bars):
    assert recorder.faults == []
    trades = results["trades"]
    # Every order sent has its rows, and its final status reached onOrder.
    last = trades[trades["orderStatus"] != -2].groupby("orderId")["orderStatus"].last()
    assert set(last.index) == set(recorder.sent)
    inv.check_final_statuses_reach_on_order(last.to_dict(), recorder.statuses)
    fills = trades[trades["orderStatus"].isin([0, 1]) & (trades["tradeQty"] > 0)]
    assert len(fills) == recorder.fills
    # No fill beyond its order's limit; under matching mode 3 a priced order fills at its own price.
    for _, fill in fills.iterrows():
        order_type, direction, prices, qty = recorder.sent[fill["orderId"]]
        assert direction in (fill["direction"], 3)
        direction, price = fill["direction"], prices[fill["direction"]]
        if order_type in LIMIT_TYPES:
            assert (fill["tradePrice"] <= price + 1e-9) if direction == 1 else (fill["tradePrice"] >= price - 1e-9)
            if bars:
                assert fill["tradePrice"] == price
    filled = fills.assign(signed=np.where(fills["direction"] == 1, fills["tradeQty"], -fills["tradeQty"]))
    for (order_id, _), quantity in filled.groupby(["orderId", "direction"])["tradeQty"].sum().items():
        assert quantity <= recorder.sent[order_id][3], order_id
    # Positions are the sum of the fills, at the end and at each day's close.
    net = filled.groupby("symbol")["signed"].sum()
    position = results["position"].set_index("symbol")["longPosition"] if len(results["position"]) else pd.Series()
    for symbol in set(net.index) | set(position.index):
        assert net.get(symbol, 0) == position.get(symbol, 0), symbol
    days = sorted({row["time"].astype("datetime64[D]") for row in run["rows"]})
    inv.check_daily_dates(list(results["daily"]["tradeDate"]), days)
    held = results["positions"]
    for day in days:
        through = filled[filled["tradeTime"].values.astype("datetime64[D]") <= day].groupby("symbol")["signed"].sum()
        rows = held[held["tradeDate"].values.astype("datetime64[D]") == day].set_index("symbol")
        assert {s: q for s, q in through.items() if q != 0} == rows["longPosition"].to_dict(), day
    # A day's equity is its cash and its bonds (the reservations are back at the day end); the cash
    # is the initial cash moved by every fill and its fees.
    daily = results["daily"]
    for _, row in daily.iterrows():
        day_rows = held[held["tradeDate"] == row["tradeDate"]]
        assert inv.close(row["totalMarketValue"], day_rows["totalValue"].sum())
        assert inv.close(row["totalEquity"], row["cash"] + row["totalMarketValue"])
    value = fills["tradePrice"] * fills["tradeQty"]
    buys = fills["direction"] == 1
    cash = (run["cash"] - (value[buys] * (1 + run["commission"])).sum()
            + (value[~buys] * (1 - run["commission"] - run["tax"])).sum())
    assert inv.close(daily["cash"].iloc[-1], cash)
    # Every row reached the strategy once, in time order.
    inv.check_rows_seen_once_in_order(recorder.seen, [(row["time"], row["symbol"]) for row in run["rows"]])


@pytest.mark.parametrize("bars", [False, True], ids=["quotes", "bars_mode3"])
def test_generated_bond_runs_keep_their_invariants(bonds, bars):
    @inv.profile()
    @given(run=bond_runs(bars=bars))
    def check(run):
        recorder, results = run_bonds(bonds, run, bars)
        check_bond_run(run, recorder, results, bars)
    check()


def one_quote_day(bid, asks):
    """Quotes of B1 at 09:30 and 09:31 of one day: one bid level, the given (price, qty) offers."""
    rows = [{"symbol": "B1", "time": DAYS[0].astype("datetime64[ms]") + np.timedelta64((570 + m) * 60_000, "ms"),
             "mid": 100.0, "orders": [], "bid": [(bid, 1_000_000, 1)], "ask": [(p, q, 1) for p, q in asks],
             "trade": None} for m in range(2)]
    return quote_frame(rows)


def single_order_run(bonds, name, config, frame, order, bars=False):
    """Sends `order` (bid price, bid qty, orderType) on the first quote or bar; the trade details and the
    cash seen after each fill."""
    cash_after_fills = []

    def on_quote(context, msg, indicators):
        time = context["tradeTime"]
        if np.datetime64(time.to_python(), "ms") != DAYS[0].astype("datetime64[ms]") + np.timedelta64(570 * 60_000, "ms"):
            return
        price, qty, order_type = order
        cv.plugin_backtest_submitOrder(context["engine"], ("B1", time, np.int32(order_type), np.int32(1), price,
                                                           np.int64(qty), 0.0, np.int64(0), np.int32(1), np.int64(0),
                                                           "X_BOND"), "buy")

    def on_trade(context, trade):
        cash_after_fills.append(inv.plain(cv.plugin_backtest_getAvailableCash(context["engine"])))

    callbacks = {"onBar" if bars else "onSnapshot": cv.FunctionDef(on_quote), "onTrade": cv.FunctionDef(on_trade)}
    base = {"startDate": DAYS[0], "endDate": DAYS[0], "strategyGroup": "CFETSBond", "outputOrderInfo": True}
    with inv.EngineRun(cv, name):
        engine = cv.plugin_backtest_createBacktester(name, dict(base, **config), callbacks, False, bonds)
        cv.plugin_backtest_appendQuotationMsg(engine, frame)
        trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        cash = inv.plain(cv.plugin_backtest_getAvailableCash(engine))
    return trades, cash_after_fills, cash


# Bid 99.92, offers of 100,000 at 100.04 and 100.12: a buy of 200,000 walks both offers for
# 20,016,000. A limit buy (types 1, 7, 8) at 100.20, above every quoted price, reserves at its own
# limit, 20,040,000; a market buy (types 3, 4) at the highest quoted price, 20,024,000. A buy that
# reserved at the quotes instead of its limit would pass with cash between the two.
@pytest.mark.parametrize("order_type, cash, outcome, left", [
    (order_type, cash, outcome, left)
    for order_type, (short, enough) in [(1, (20_039_000.0, 20_041_000.0)), (7, (20_039_000.0, 20_041_000.0)),
                                        (8, (20_039_000.0, 20_041_000.0)), (3, (20_016_000.0, 20_024_000.0)),
                                        (4, (20_016_000.0, 20_024_000.0))]
    for cash, outcome, left in [(short, "rejected", None), (enough, "filled", enough - 20_016_000.0)]])
def test_a_buy_reserves_what_it_can_fill_at(bonds, order_type, cash, outcome, left):
    frame = one_quote_day(99.92, [(100.04, 100_000), (100.12, 100_000)])
    trades, cash_after_fills, cash_left = single_order_run(
        bonds, "inv_reserve", {"dataType": np.int32(2), "cash": cash}, frame, (100.20, 200_000, order_type))
    assert all(c >= 0 for c in cash_after_fills), cash_after_fills
    assert cash_left >= 0
    if outcome == "rejected":
        assert list(trades["orderStatus"]) == [-1]
        assert trades["orderInfo"].iloc[0].startswith("Insufficient available cash.")
    else:
        assert trades["orderStatus"].iloc[-1] == 1
        assert trades.loc[trades["tradeQty"] > 0, "tradeQty"].sum() == 200_000
        assert cash_left == pytest.approx(left, abs=1e-6)


@pytest.mark.parametrize("order_type, direction, price, status, traded_at", [
    (1, 1, 99.0, 1, 99.0),
    (7, 1, 99.0, 1, 99.0),          # a limit buy never fills above its limit
    (8, 1, 99.0, 1, 99.0),
    (3, 1, 99.0, 1, 100.4),         # a market order at the last price
    (4, 1, 99.0, 1, 100.4),
    (5, 1, 99.0, -1, None),
    (7, 2, 101.0, 1, 101.0),        # nor a limit sell below its limit
    (3, 2, 101.0, 1, 100.4),
])
def test_matching_mode_3_fills_priced_orders_at_their_price_and_market_orders_at_the_last(
        bonds, order_type, direction, price, status, traded_at):
    events = []

    def on_bar(context, msg, indicators):
        time = context["tradeTime"]
        engine = context["engine"]
        if direction == 2:       # something to sell first
            cv.plugin_backtest_submitOrder(engine, ("B1", time, np.int32(1), np.int32(1), 100.0, np.int64(200_000), 0.0,
                                                    np.int64(0), np.int32(1), np.int64(0), "X_BOND"), "own")
        buy = direction == 1
        cv.plugin_backtest_submitOrder(engine, ("B1", time, np.int32(order_type), np.int32(1), price if buy else 0.0,
                                                np.int64(200_000 if buy else 0), 0.0 if buy else price,
                                                np.int64(0 if buy else 200_000), np.int32(direction), np.int64(0),
                                                "X_BOND"), "x")

    config = {"startDate": DAYS[0], "endDate": DAYS[0], "strategyGroup": "CFETSBond", "dataType": np.int32(4),
              "matchingMode": np.int32(3), "cash": 1e8, "outputOrderInfo": True}
    frame = bar_frame([{"symbol": "B1", "time": DAYS[0].astype("datetime64[ms]") + np.timedelta64(15 * 3600_000, "ms"),
                        "mid": 100.4}])
    with inv.EngineRun(cv, "inv_mode3"):
        engine = cv.plugin_backtest_createBacktester("inv_mode3", config, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                     bonds)
        cv.plugin_backtest_appendQuotationMsg(engine, frame)
        trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    mine = trades[trades["label"] == "x"]
    assert list(mine["orderStatus"]) == [status]
    if traded_at is None:
        assert mine["orderInfo"].iloc[0] == "appendMsg:: UserOrder wrong order Type 5"
    else:
        assert mine["tradePrice"].iloc[0] == traded_at


def bar_order(direction, lots, when="quote"):
    return {"type": 1, "direction": direction, "settlType": 1, "channel": "X_BOND", "offset": 0, "lots": lots,
            "cancel": False, "when": when}


@pytest.mark.parametrize("cash, orders", [
    # A buy of 150,000 fills at once; from its onOrder call, a buy of 450,000 the cash left cannot pay.
    (5e7, [bar_order(1, 2), bar_order(1, 8, "onOrder")]),
    # 150,000 bought, then sold; from the sale's onOrder call, the same 150,000 sold again (it
    # once sold bonds the account no longer held: "fatal error occurs in closing position.").
    (1e8, [bar_order(1, 2), bar_order(2, 2), bar_order(2, 2, "onOrder")]),
])
def test_an_order_sent_from_on_order_under_matching_mode_3_sees_the_fill_before_it(bonds, cash, orders):
    rows = [{"symbol": "B1", "time": DAYS[0].astype("datetime64[ms]") + np.timedelta64(570 * 60_000, "ms"),
             "mid": 100.0, "orders": orders, "channel": "X_BOND"}]
    run = {"rows": rows, "cash": cash, "commission": 0.0, "tax": 0.0}
    recorder, results = run_bonds(bonds, run, True)
    check_bond_run(run, recorder, results, True)
    trades = results["trades"]
    assert trades.groupby("orderId")["orderStatus"].last().tolist()[-1] == -1
