"""Generated crypto backtests (a spot coin and a perpetual contract, on snapshots or minute bars, with
funding rows in any order and tight cash) checked against what must hold whatever the data and the
orders: no cash below 0 after a fill, no run ended for lack of cash while in profit, positions that
are the sum of the fills, each day's equity from its parts, funding charged on what is held at each
settlement, one daily row per trading day, every row seen once in time order, and every final
status of an order told to onOrder."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given
from hypothesis import strategies as st

import _corvanecpp as cv
import invariants_bondcrypto_support as inv

START = np.datetime64("2024-03-04T00:00", "ms")
SPOT, PERP = "BTCUSDT", "BTCUSDT-PERP"
ACCOUNT = {SPOT: "spot", PERP: "futures"}
CONTRACT = {SPOT: 0, PERP: 2}
SNAPSHOT_TYPES = {"contractType": "INT", "symbol": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                  "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE",
                  "totalBidQty": "DOUBLE", "totalOfferQty": "DOUBLE", "bidPrice": "DOUBLE[]", "bidQty": "DOUBLE[]",
                  "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "DOUBLE",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "amount": "DOUBLE"}
SECURITY_TYPES = {"symbol": "STRING", "contractType": "INT", "contractSize": "DOUBLE", "marginRatio": "DOUBLE",
                  "tradeUnit": "DOUBLE", "takerRate": "DOUBLE", "makerRate": "DOUBLE", "deliveryCommissionMode": "INT"}
FUNDING_TYPES = {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE",
                 "markPrice": "DOUBLE"}
# How a run may end early, each as its page says.
RUN_ENDINGS = ("accout futures no enough cash", "Maintainance margin has exceeded", "run out of cash")

orders_of_a_row = st.lists(st.fixed_dictionaries({
    "market": st.booleans(),
    "direction": st.sampled_from([1, 1, 2, 3, 4]),
    "offset": st.integers(-3, 3),
    "qty": st.sampled_from(["0.5", "1", "2"]),
    "cancel": st.booleans(),
}), max_size=2)


@st.composite
def crypto_runs(draw, bars):
    symbols = draw(st.sampled_from([[SPOT], [PERP], [SPOT, PERP]]))
    step = 60_000 if bars else 3_000
    rows, price = [], {s: 100 for s in symbols}
    for day in range(draw(st.integers(1, 2))):
        for tick in range(draw(st.integers(2, 6))):
            time = START + np.timedelta64(day * 86_400_000 + tick * step, "ms")
            for symbol in symbols:
                if tick > 0 and not draw(st.booleans()):
                    continue
                price[symbol] = max(20, price[symbol] + draw(st.integers(-15, 15)))
                rows.append({"symbol": symbol, "time": time, "price": price[symbol],
                             "bid": draw(st.lists(st.sampled_from([0.5, 1.0, 2.0]), min_size=1, max_size=2)),
                             "offer": draw(st.lists(st.sampled_from([0.5, 1.0, 2.0]), min_size=1, max_size=2)),
                             "orders": draw(orders_of_a_row)})
    last = rows[-1]["time"]
    funding = draw(st.lists(st.fixed_dictionaries({
        "after": st.integers(0, int((last - START) / np.timedelta64(1, "ms"))),
        "rate": st.sampled_from([0.001, -0.001, 0.05]),
        "mark": st.sampled_from([0.0, 0.0, 90.0, 130.0])}), max_size=3, unique_by=lambda row: row["after"]))
    return {"bars": bars, "rows": rows, "funding": funding,
            "unit": draw(st.sampled_from([1.0, 0.01])), "margin": draw(st.sampled_from([0.1, 0.5, 1.0])),
            "fee": draw(st.sampled_from([0.0, 0.001])),
            "cash": {"spot": draw(st.sampled_from([0, 150, 1000])), "futures": draw(st.sampled_from([0, 60, 300, 5000])),
                     "option": 0}}


def securities(run):
    frame = pd.DataFrame({"symbol": [SPOT, PERP], "contractType": [0, 2], "contractSize": [1.0, run["unit"]],
                          "marginRatio": [0.0, run["margin"]], "tradeUnit": [1.0, 1.0], "takerRate": run["fee"],
                          "makerRate": run["fee"], "deliveryCommissionMode": [2, 2]})
    return cv.convert_table(frame, SECURITY_TYPES)


def funding_table(run):
    rows = run["funding"]
    return cv.convert_table({"symbol": [PERP] * len(rows),
                             "settlementTime": [START + np.timedelta64(r["after"], "ms") for r in rows],
                             "lastFundingRate": [r["rate"] for r in rows], "markPrice": [r["mark"] for r in rows]},
                            FUNDING_TYPES)


def quotation(run):
    rows = run["rows"]
    common = {"contractType": [CONTRACT[r["symbol"]] for r in rows], "symbol": [r["symbol"] for r in rows],
              "tradingDay": [r["time"].astype("datetime64[D]") for r in rows]}
    prices = [float(r["price"]) for r in rows]
    if run["bars"]:
        frame = pd.DataFrame(dict(common, tradeTime=[r["time"] for r in rows], open=prices, low=prices,
                                  high=prices, close=prices, volume=2.0, upLimitPrice=0.0, downLimitPrice=0.0,
                                  amount=0.0))
        return cv.convert_table(frame, BAR_TYPES)
    frame = pd.DataFrame(dict(
        common, timestamp=[r["time"] for r in rows], lastPrice=prices, upLimitPrice=0.0, downLimitPrice=0.0,
        totalBidQty=[sum(r["bid"]) for r in rows], totalOfferQty=[sum(r["offer"]) for r in rows],
        bidPrice=[[p - 1.0 - i for i in range(len(r["bid"]))] for p, r in zip(prices, rows)],
        bidQty=[r["bid"] for r in rows],
        offerPrice=[[p + 1.0 + 2 * i for i in range(len(r["offer"]))] for p, r in zip(prices, rows)],
        offerQty=[r["offer"] for r in rows], highPrice=[p + 10 for p in prices], lowPrice=[p - 10 for p in prices]))
    return cv.convert_table(frame, SNAPSHOT_TYPES)


def account_figures(engine, account):
    return cv.plugin_backtest_getTotalPortfolios(engine, account).to_pandas().iloc[0]


class Recorder:
    def __init__(self, run):
        self.plan = {(r["time"], r["symbol"]): r for r in run["rows"]}
        self.bars = run["bars"]
        self.seen, self.sent, self.statuses, self.faults, self.raised = [], {}, {}, [], []
        self.fills = 0

    def on_quote(self, context, msg, indicators):
        for symbol in msg.to_dict():             # {symbol: its row}, snapshots and bars alike
            time = np.datetime64(context["tradeTime"].to_python(), "ms")
            self.seen.append((time, symbol))
            self.send(context, symbol, time, self.plan[(time, symbol)])

    def send(self, context, symbol, time, row):
        engine, account = context["engine"], ACCOUNT[symbol]
        for order in row["orders"]:
            direction = order["direction"]
            if account == "spot" and direction in (2, 4):
                direction -= 1
            price = Decimal(row["price"] + order["offset"])     # a market order carries one too
            fields = (symbol, "", context["tradeTime"], np.int32(0 if order["market"] else 5), price, 0, 0,
                      Decimal(order["qty"]), np.int32(direction), 0, np.int32(0), context["tradeTime"])
            try:
                ids = cv.plugin_backtest_submitOrder(engine, fields, "g", np.int32(0), account)
            except RuntimeError as error:
                self.raised.append(str(error))
                if not any(ending in str(error) for ending in RUN_ENDINGS):
                    self.faults.append(("submitOrder raised", str(error), fields))
                continue
            for order_id in np.atleast_1d(ids.to_numpy() if hasattr(ids, "to_numpy") else ids):
                self.sent[(account, int(order_id))] = (order["market"], direction, price, Decimal(order["qty"]))
            if order["cancel"]:      # every order of the symbol still open
                cv.plugin_backtest_cancelOrder(engine, symbol, [], "", account)

    def on_order(self, context, order):
        key = (str(order["symbol"]), int(order["orderId"].to_python()))
        self.statuses.setdefault(key, []).append(int(order["status"].to_python()))

    def on_trade(self, context, trade):
        self.fills += 1
        engine = context["engine"]
        for account in ("spot", "futures"):
            figures = account_figures(engine, account)
            covered = figures["cash"] + max(figures["floatingPnl"], 0) if account == "futures" else figures["cash"]
            if covered < 0:
                self.faults.append(("cash below 0 after a fill", account, figures["cash"], figures["floatingPnl"]))


def run_crypto(run):
    recorder = Recorder(run)
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "cryptocurrency", "dataType": np.int32(3 if run["bars"] else 1),
              "fundingRate": funding_table(run), "cash": dict(run["cash"])}
    callbacks = {"onBar" if run["bars"] else "onSnapshot": cv.FunctionDef(recorder.on_quote),
                 "onOrder": cv.FunctionDef(recorder.on_order), "onTrade": cv.FunctionDef(recorder.on_trade)}
    name = "inv_crypto"
    ended = None
    with inv.EngineRun(cv, name):
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, securities(run))
        try:
            cv.plugin_backtest_appendQuotationMsg(engine, quotation(run))
            cv.plugin_backtest_appendEndMarker(engine)
        except RuntimeError as error:
            ended = str(error)
        results = {account: {"trades": cv.plugin_backtest_getTradeDetails(engine, account).to_pandas(),
                             "daily": cv.plugin_backtest_getDailyTotalPortfolios(engine, account).to_pandas(),
                             "positions": cv.plugin_backtest_getDailyPosition(engine, account).to_pandas(),
                             "now": account_figures(engine, account)}
                   for account in ("spot", "futures")}
        for account in results:
            position = cv.plugin_backtest_getPosition(engine, "", account)
            results[account]["position"] = position.to_pandas() if hasattr(position, "to_pandas") else None
    return recorder, results, ended


def signed_fills(trades):
    fills = trades[trades["orderStatus"].isin([0, 1]) & (trades["tradeQty"] > 0)].copy()
    fills["long"] = [q if d == 1 else -q if d == 3 else Decimal(0) for q, d in zip(fills["tradeQty"], fills["direction"])]
    fills["short"] = [q if d == 2 else -q if d == 4 else Decimal(0) for q, d in zip(fills["tradeQty"], fills["direction"])]
    return fills


def open_at_close(trades, day):
    """Whether an order sent by the end of `day` was still open then."""
    end = (day + np.timedelta64(1, "D")).astype("datetime64[ms]")
    for _, rows in trades.groupby("orderId"):
        sent = rows["sendTime"].iloc[0].to_datetime64() < end
        final = rows[rows["orderStatus"].isin([1, 2, -1])]
        ended = len(final) and final["tradeTime"].iloc[-1].to_datetime64() < end
        if sent and not ended:
            return True
    return False


def opening_averages(fills):
    """The average price of every opening fill so far on each side (buys of longs, sells of shorts),
    per unit of quantity: what the queries call a position's average price."""
    averages = {}
    for side, direction in (("long", 1), ("short", 2)):
        opened = fills[fills["direction"] == direction]
        volume = sum(opened["tradeQty"], Decimal(0))
        value = sum((q * p for q, p in zip(opened["tradeQty"], opened["tradePrice"])), Decimal(0))
        averages[side] = value / volume if volume else Decimal(0)
    return averages


def expected_funding(run, fills):
    """What the funding rows charge: each at the first quotation stamped at or after its time, on the
    paying side's position filled before it, at its mark price or the last price before it."""
    times = sorted({r["time"] for r in run["rows"]})
    perp = [(r["time"], r["price"]) for r in run["rows"] if r["symbol"] == PERP]
    total = Decimal(0)
    for row in run["funding"]:
        at = START + np.timedelta64(row["after"], "ms")
        due = [t for t in times if t >= at]
        if not due or at < times[0]:
            continue
        before = fills[fills["tradeTime"].values.astype("datetime64[ms]") < due[0]]
        side = "long" if row["rate"] > 0 else "short"
        qty = sum(before[side], Decimal(0))
        prices = [p for t, p in perp if t < due[0]]
        price = Decimal(str(row["mark"])) if row["mark"] > 0 else Decimal(prices[-1] if prices else 0)
        total += qty * price * Decimal(str(run["unit"])) * abs(Decimal(str(row["rate"])))
    return total


def check_crypto_run(run, recorder, results, ended):
    assert recorder.faults == []
    if ended is not None:
        assert ended.startswith(RUN_ENDINGS) or any(e in ended for e in RUN_ENDINGS), ended
        if "no enough cash" in ended:
            # Never for lack of cash while the floating profit covers what cash is short.
            now = results["futures"]["now"]
            assert now["cash"] + max(now["floatingPnl"], 0) < 0, (now["cash"], now["floatingPnl"])
    days = sorted({r["time"].astype("datetime64[D]") for r in run["rows"]})
    for account, symbol in (("spot", SPOT), ("futures", PERP)):
        result = results[account]
        trades = result["trades"]
        sent = {oid: v for (a, oid), v in recorder.sent.items() if a == account}
        # A refused cancellation (-2) ends nothing: the order's status is its last other one.
        ends = trades[trades["orderStatus"] != -2]
        last = ends.groupby("orderId")["orderStatus"].last().to_dict() if len(ends) else {}
        # An order whose submitOrder raised a run ending has no id here (its rows may be there); a
        # run ended inside submitOrder leaves that order without a row.
        if ended is None and not recorder.raised:
            assert set(last) == set(sent)
        inv.check_final_statuses_reach_on_order(
            {(symbol, oid): status for oid, status in last.items()}, recorder.statuses, unseen=(-3,))
        fills = signed_fills(trades)
        for _, fill in fills.iterrows():
            market, direction, price, qty = sent.get(fill["orderId"], (True, 0, 0, 0))
            if not market:
                buys = direction in (1, 4)
                assert fill["tradePrice"] <= price if buys else fill["tradePrice"] >= price
        # Positions are the sum of the fills, now and at each day's close.
        position = result["position"]
        held = {"long": sum(fills["long"], Decimal(0)), "short": sum(fills["short"], Decimal(0))}
        if position is not None and len(position):
            row = position.set_index("symbol").loc[symbol] if symbol in set(position["symbol"]) else None
            if row is not None:
                assert row["longPosition"] == held["long"] and row["shortPosition"] == held["short"]
                averages = opening_averages(fills)
                assert inv.close(row["longPositionAvgPrice"], averages["long"], 1e-7)
        daily = result["daily"]
        settled = [np.datetime64(d, "D") for d in daily["tradeDate"]]
        if ended is None:
            inv.check_daily_dates(settled, days)
        else:
            inv.check_daily_dates(settled, days[:len(settled)])
        positions = result["positions"]
        for day in settled:
            through = fills[fills["tradeTime"].values.astype("datetime64[D]") <= day]
            rows = positions[(positions["tradeDate"].values.astype("datetime64[D]") == day)
                             & (positions["symbol"] == symbol)]
            if len(rows):
                assert rows["longPosition"].iloc[0] == sum(through["long"], Decimal(0)), day
                assert rows["shortPosition"].iloc[0] == sum(through["short"], Decimal(0)), day
                # Average prices per unit of quantity, as getPosition's.
                averages = opening_averages(through)
                assert inv.close(rows["longPositionAvgPrice"].iloc[0], averages["long"], 1e-7), day
                assert inv.close(rows["shortPositionAvgPrice"].iloc[0], averages["short"], 1e-7), day
        # Each day's equity from its parts; the equity is the initial cash moved by the profits.
        for _, row in daily.iterrows():
            parts = row["cash"] + row["marketValue"]
            if account == "futures":
                parts += row["margin"] + row["floatingPnl"]
            assert row["totalEquity"] == parts
            # totalPnl's floating part is priced from the average price, itself rounded to eight
            # places: it may miss the equity by a few units of the last place.
            # An open futures order's reserve is out of the equity until the order ends (as the page says).
            initial = Decimal(run["cash"][account])
            if account == "spot" or not open_at_close(trades, np.datetime64(row["tradeDate"], "D")):
                assert abs(row["totalEquity"] - (initial + row["totalPnl"] - row["totalFundingFee"])) <= Decimal("1e-6")
        if account == "futures" and ended is None and len(daily):
            assert daily["totalFundingFee"].iloc[-1] == expected_funding(run, fills)
    if ended is None:
        inv.check_rows_seen_once_in_order(recorder.seen, [(r["time"], r["symbol"]) for r in run["rows"]])


@pytest.mark.parametrize("bars", [False, True], ids=["snapshots", "minute_bars"])
def test_generated_crypto_runs_keep_their_invariants(runtime, bars):
    @inv.profile()
    @given(run=crypto_runs(bars))
    def check(run):
        recorder, results, ended = run_crypto(run)
        check_crypto_run(run, recorder, results, ended)
    check()


def perpetual_bars(closes, margin=0.5):
    """Minute bars of the perpetual at the given closes, its security, and no funding."""
    rows = [{"symbol": PERP, "time": START + np.timedelta64(i * 60_000, "ms"), "price": close, "orders": []}
            for i, close in enumerate(closes)]
    return {"bars": True, "rows": rows, "funding": [], "unit": 1.0, "margin": margin, "fee": 0.0,
            "cash": {"spot": 0, "futures": 60, "option": 0}}


@pytest.mark.parametrize("direction, ends", [(1, False), (2, True)])
def test_a_rising_price_re_margins_a_long_in_profit_without_ending_the_run(runtime, direction, ends):
    # Cash 60, one contract opened at 100 with marginRatio 0.5: 50 of margin, 10 of cash. At 130 the
    # margin is 65: the long's profit of 30 covers the 5 its cash is short, the short's loss does not.
    run = perpetual_bars([100, 100, 130, 130])
    run["rows"][0]["orders"] = [{"market": False, "direction": direction, "offset": 0, "qty": "1", "cancel": False}]
    recorder, results, ended = run_crypto(run)
    if ends:
        assert ended is not None and ended.startswith("accout futures no enough cash at timestamp ")
    else:
        assert ended is None
        row = results["futures"]["daily"].iloc[-1]
        assert (row["cash"], row["margin"], row["floatingPnl"], row["totalEquity"]) == (-5, 65, 30, 90)
    check_crypto_run(run, recorder, results, ended)


@pytest.mark.parametrize("settlement_type, times", [
    ("NANOTIMESTAMP", pd.to_datetime(["2024-03-04 00:00:30"]).values),
    ("DATETIME", np.array(["2024-03-04T00:00:30"], dtype="datetime64[s]")),
    ("DATE", np.array(["2024-03-04"], dtype="datetime64[D]")),
])
def test_a_funding_table_of_another_time_type_is_refused(runtime, settlement_type, times):
    funding = cv.convert_table({"symbol": [PERP], "settlementTime": times, "lastFundingRate": [0.01]},
                               {"symbol": "STRING", "settlementTime": settlement_type, "lastFundingRate": "DOUBLE"})
    run = perpetual_bars([100, 100])
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "strategyGroup": "cryptocurrency", "dataType": np.int32(3), "fundingRate": funding,
              "cash": {"spot": 0, "futures": 1000, "option": 0}}
    with inv.EngineRun(cv, "inv_funding_type"):
        with pytest.raises(RuntimeError) as raised:
            cv.plugin_backtest_createBacktester("inv_funding_type", config,
                                                {"onBar": cv.FunctionDef(lambda c, m, i: None)}, False, securities(run))
    assert str(raised.value) == ("[PLUGIN::BACKTEST] Invalid table for fundingRate: column [settlementTime] has "
                                 "invalid type, should be TIMESTAMP.")
    assert "inv_funding_type" not in cv.plugin_backtest_getBacktestEngineList()


def test_funding_rows_out_of_time_order_are_each_charged(runtime):
    # A long of 1 filled at 00:01; funding rows at 00:03 and 00:01, the later listed first. The 00:01
    # row is settled before that minute's fill, on nothing; the 00:03 row on the long. Taken in the
    # table's order, the 00:01 row would wait for the 00:03 one and charge the long too.
    run = perpetual_bars([100, 100, 100, 100, 100], margin=0.1)
    run["cash"]["futures"] = 1000
    run["rows"][0]["orders"] = [{"market": False, "direction": 1, "offset": 0, "qty": "1", "cancel": False}]
    run["funding"] = [{"after": 180_000, "rate": 0.01, "mark": 0.0}, {"after": 60_000, "rate": 0.01, "mark": 0.0}]
    recorder, results, ended = run_crypto(run)
    assert ended is None
    assert results["futures"]["daily"]["totalFundingFee"].iloc[-1] == 1     # 0.01 x 100 x 1
    check_crypto_run(run, recorder, results, ended)
