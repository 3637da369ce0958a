"""An options backtest that runs on minute bars carrying the underlying's price: a call bought on
the first bar is closed at the end of its last trading day, and the daily rows add up."""
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

CALL = "10006000"
DAYS = [np.datetime64("2024-01-02", "D"), np.datetime64("2024-01-03", "D"), np.datetime64("2024-01-04", "D")]
CASH = 1e6
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "underlyingPrice": "DOUBLE"}


def reference(last_day, symbols=(CALL,), multiplier=10000.0, commission=1.7, mode=1):
    n = len(symbols)
    frame = pd.DataFrame({
        "symbol": list(symbols), "underlyingAssetType": np.array([1] * n, dtype="int32"),
        "multiplier": [multiplier] * n, "type": np.array([1] * n, dtype="int32"), "strikePrice": [2.5] * n,
        "marginRatio": [0.12] * n, "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.0001] * n,
        "commission": [commission] * n, "deliveryCommissionMode": np.array([mode] * n, dtype="int32"),
        "lastTradingDay": np.array([last_day] * n), "exerciseDate": np.array([last_day] * n),
        "exerciseSettlementDate": np.array([last_day] * n)})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT", "deliveryCommissionMode": "INT",
                  "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
    return cv.convert_table(frame, types)


def bars(minutes=5, null_underlying_at=None):
    rows = []
    price = 0.1
    for day in DAYS:
        for m in range(minutes):
            t = day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 31 + m) * 60000, "ms")
            close = round(price + 0.001 * ((m % 3) - 1), 4)
            rows.append({"symbol": CALL, "symbolSource": "XSHG", "tradeTime": t, "tradingDay": day, "open": price,
                         "low": min(price, close) - 0.0005, "high": max(price, close) + 0.0005, "close": close,
                         "volume": 100, "upLimitPrice": 1.0, "downLimitPrice": 0.0001, "underlyingPrice": 2.6})
            price = close
    frame = pd.DataFrame(rows)
    if null_underlying_at is not None:
        frame.loc[null_underlying_at, "underlyingPrice"] = np.nan
    return frame


def run(name, frame, matching_mode=3, direction=1):
    seen = []

    def initialize(context):
        context["sent"] = False

    def on_bar(context, msg, indicators):
        seen.append((msg[CALL]["tradeTime"], msg[CALL]["close"]))
        if not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], (CALL, "XSHG", msg[CALL]["tradeTime"], np.int32(5),
                                                               msg[CALL]["close"], 0.0, np.int64(2),
                                                               np.int32(direction), np.int32(0)), "buy")

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(matching_mode)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}, False, reference(DAYS[1]))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end, BAR_TYPES))
    return engine, seen


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_a_call_is_closed_on_its_last_trading_day_and_the_pnl_adds_up(engines, matching_mode):
    """Through the simulator (mode 1) the bars reach it before the strategy, so the order rests and
    fills against a later bar; in mode 3 it fills at once."""
    name = f"opt_run_{matching_mode}"
    engines.append(name)
    frame = bars()
    engine, seen = run(name, frame, matching_mode)
    assert len(seen) == len(frame)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    filled = details[details["orderStatus"] == 1]
    assert list(filled["label"]) == ["buy", "__auto_close_position_on_last_trading_day"]
    assert filled["tradeQty"].tolist() == [2, 2]
    # The close is at the last price of the last trading day.
    day_two = frame[frame["tradingDay"] == DAYS[1]]
    assert filled["tradePrice"].iloc[1] == pytest.approx(day_two["close"].iloc[-1])
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert len(daily) == len(DAYS)
    assert daily["pnl"].sum() == pytest.approx(daily["totalEquity"].iloc[-1] - CASH, abs=1e-6)
    assert cv.plugin_backtest_getPosition(engine, CALL).to_dict()["longPosition"] == 0


def test_a_null_underlying_price_keeps_the_last_one(engines):
    """A short call's margin reads the underlying's price: a bar without one leaves the last known price
    in place instead of a null that would turn the margin into nonsense."""
    engines.extend(["opt_short", "opt_short_null"])
    frame = bars(minutes=3)
    plain, _ = run("opt_short", frame, direction=2)
    holed, _ = run("opt_short_null", bars(minutes=3, null_underlying_at=2), direction=2)
    for engine in (plain, holed):
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        assert np.isfinite(daily["totalEquity"]).all()
    first = cv.plugin_backtest_getDailyTotalPortfolios(plain).to_pandas()
    second = cv.plugin_backtest_getDailyTotalPortfolios(holed).to_pandas()
    for column in ("margin", "totalEquity"):
        np.testing.assert_allclose(first[column], second[column], rtol=0, atol=1e-9)
    assert first["margin"].iloc[0] > 0


@pytest.mark.parametrize("split", [None, 4])
def test_a_row_outside_the_universe_splits_no_minute(engines, split):
    """With a universe of two options, a third symbol's bar between theirs does not complete the minute
    early: each minute reaches onBar once, with both universe options, also when a minute's rows
    arrive in two batches."""
    engines.append("opt_universe")
    symbols = [CALL, "10006001", "10006002"]
    frame = pd.concat([bars(minutes=3).assign(symbol=s) for s in symbols]).sort_values(
        ["tradeTime", "symbol"], kind="stable").reset_index(drop=True)
    calls = []

    def on_bar(context, msg, indicators):
        calls.append(sorted(str(symbol) for symbol in msg))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester("opt_universe", settings, {
        "initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)}, False,
        reference(DAYS[-1], symbols))
    cv.plugin_backtest_setUniverse(engine, [CALL, "10006002"])
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    whole = pd.concat([frame, end]).reset_index(drop=True)
    for part in ([whole] if split is None else [whole.iloc[:split], whole.iloc[split:]]):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, BAR_TYPES))
    assert calls == [[CALL, "10006002"]] * frame["tradeTime"].nunique()


@pytest.mark.parametrize("split, batch", [(None, False), (4, False), (7, False), (None, True)])
def test_subscribed_bar_indicators_reach_on_bar(engines, split, batch):
    """A two-bar moving average of the close reaches onBar with each bar, live or computed over the
    whole table, also when the bars arrive in two tables (the open minute carried to the second; a
    batch computation sees one table, so it is checked on one)."""
    name = f"opt_indicators_{split}_{batch}"
    engines.append(name)
    frame = bars(minutes=4)
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"m": cv._global_exec("<mavg(close, 2)>")})

    def on_bar(context, msg, indicators):
        # The message objects are reused from bar to bar: keep their values.
        m = indicators[CALL]["m"]
        seen.append((msg[CALL]["close"].to_python(), None if m.is_null() else m.to_python()))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3), "enableIndicatorOptimize": batch}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}, False, reference(DAYS[-1]))
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    whole = pd.concat([frame, end]).reset_index(drop=True)
    for part in ([whole] if split is None else [whole.iloc[:split], whole.iloc[split:]]):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, BAR_TYPES))
    closes = frame["close"].tolist()
    assert [close for close, _ in seen] == closes
    assert seen[0][1] is None
    expected = [(a + b) / 2 for a, b in zip(closes, closes[1:])]
    assert [m for _, m in seen[1:]] == pytest.approx(expected, abs=1e-12)


SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                  "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE", "underlyingPrice": "DOUBLE",
                  "open": "DOUBLE", "close": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "volume": "LONG"}


def snapshots(days, per_day=5, step_ms=30000):
    rows = []
    for d, day in enumerate(days):
        for k in range(per_day):
            stamp = day.astype("datetime64[ms]") + np.timedelta64(9 * 3600 * 1000 + 30 * 60000 + k * step_ms, "ms")
            p = 0.1 + 0.001 * (10 * d + k)
            rows.append({"symbol": CALL, "symbolSource": "XSHG", "timestamp": stamp, "tradingDay": day, "lastPrice": p,
                         "upLimitPrice": 1.0, "downLimitPrice": 0.0001, "totalBidQty": 10, "totalOfferQty": 10,
                         "bidPrice": [p - 0.001], "bidQty": [5], "offerPrice": [p + 0.001], "offerQty": [5],
                         "highPrice": p, "lowPrice": p, "underlyingPrice": 2.6, "open": p, "close": p, "low": p,
                         "high": p, "volume": 1})
    return pd.DataFrame(rows)


@pytest.mark.parametrize("mode", [1, 2])
def test_the_days_last_snapshot_bar_reaches_on_bar_before_after_trading(engines, mode):
    """Snapshots every 30 s from 09:30:00 to 09:32:00 make three one-minute bars a day (09:30:00 is the bar
    ending there); the last is still open when the next day's first row arrives and reaches onBar on its
    own day, before afterTrading."""
    name = f"opt_snapshot_bars_{mode}"
    engines.append(name)
    days = DAYS[:2]
    frame = snapshots(days)
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    events = []

    def on_bar(context, msg, indicators):
        events.append(("bar", str(context["tradeDate"])))

    def after_trading(context):
        events.append(("after", str(context["tradeDate"])))

    settings = {"startDate": days[0], "endDate": days[-1], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3), "frequency": np.int32(60000),
                "callbackForSnapshot": np.int32(mode)}
    callbacks = {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar),
                 "afterTrading": cv.FunctionDef(after_trading)}
    if mode == 1:
        callbacks["onSnapshot"] = cv.FunctionDef(lambda context, msg, indicators: None)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference(DAYS[-1]))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([frame, end]), SNAPSHOT_TYPES))
    expected = []
    for day in ("2024.01.02", "2024.01.03"):
        expected += [("bar", day), ("bar", day), ("bar", day), ("after", day)]
    assert events == expected


# (engine, snapshots, the book's (bid, offer) in every snapshot or None for the generated one, lots)
@pytest.mark.parametrize("name, per_day, book, qty", [
    ("opt_snapshot_fill", 5, None, 3),
    # Option prices tick at 0.0001: an offer of 0.1001 must stay 0.1001 in the book, so a buy at
    # that price fills there and not at a rounded 0.100.
    ("opt_fine_tick", 2, (0.0999, 0.1001), 2),
])
def test_a_snapshot_reaches_the_simulator_before_the_strategy_buys_at_its_offer(engines, name, per_day, book, qty):
    engines.append(name)
    frame = snapshots(DAYS[:1], per_day=per_day).drop(columns=["open", "close", "low", "high", "volume"])
    if book is not None:
        frame["bidPrice"] = [[book[0]]] * per_day
        frame["offerPrice"] = [[book[1]]] * per_day
    offer = frame["offerPrice"].iloc[0][0]
    types = {k: v for k, v in SNAPSHOT_TYPES.items() if k in frame.columns}

    def initialize(context):
        context["sent"] = False

    def on_snapshot(context, msg, indicators):
        if not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], (CALL, "XSHG", msg["timestamp"], np.int32(5),
                                                               msg["offerPrice"][0], 0.0, np.int64(qty), np.int32(1),
                                                               np.int32(0)), "buy")

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot)}, False,
        reference(DAYS[-1]))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, types))
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    filled = details[details["orderStatus"] == 1]
    assert filled["tradeQty"].tolist() == [qty]
    assert filled["tradePrice"].iloc[0] == pytest.approx(offer, abs=1e-9)
    assert filled["orderPrice"].iloc[0] == pytest.approx(offer, abs=1e-9)


@pytest.mark.parametrize("column, message", [
    ("bidQty", "[PLUGIN::BACKTEST] the size of bid price and bid qty must be equal"),
    ("offerPrice", "[PLUGIN::BACKTEST] the size of offer price and offer qty must be equal"),
])
def test_a_snapshot_side_whose_prices_and_quantities_differ_in_length_is_refused(engines, column, message):
    name = f"opt_mismatch_{column}"
    engines.append(name)
    frame = snapshots(DAYS[:1], per_day=3).drop(columns=["open", "close", "low", "high", "volume"])
    values = frame[column].tolist()
    values[1] = values[1] * 2
    frame[column] = values
    types = {k: v for k, v in SNAPSHOT_TYPES.items() if k in frame.columns}
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None),
        "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}, False, reference(DAYS[-1]))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, types))
    assert str(info.value).startswith(message + ". At row 1 (")  # the row and symbol named


@pytest.mark.parametrize("split", [None, 3])
def test_subscribed_snapshot_indicators_reach_on_snapshot(engines, split):
    """Two options quoted at each timestamp: each onSnapshot gets its own row of a two-snapshot moving
    average of the last price, also when a timestamp's two rows arrive in two tables."""
    name = f"opt_snapshot_indicators_{split}"
    engines.append(name)
    other = "10006001"
    one = snapshots(DAYS[:1], per_day=4).drop(columns=["open", "close", "low", "high", "volume"])
    two = one.assign(symbol=other, lastPrice=one["lastPrice"] + 0.05)
    frame = pd.concat([one, two]).sort_values(["timestamp", "symbol"], kind="stable").reset_index(drop=True)
    types = {k: v for k, v in SNAPSHOT_TYPES.items() if k in frame.columns}
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                              {"m": cv._global_exec("<mavg(lastPrice, 2)>")})

    def on_snapshot(context, msg, indicators):
        m = indicators["m"]
        seen.append((str(msg["symbol"].to_python()), None if m.is_null() else m.to_python()))

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot)}, False,
        reference(DAYS[-1], (CALL, other)))
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    whole = pd.concat([frame, end]).reset_index(drop=True)
    for part in ([whole] if split is None else [whole.iloc[:split], whole.iloc[split:]]):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, types))
    expected = []
    for symbol, prices in ((CALL, one["lastPrice"].tolist()), (other, two["lastPrice"].tolist())):
        expected.append([None] + [(a + b) / 2 for a, b in zip(prices, prices[1:])])
    for symbol, values in zip((CALL, other), expected):
        got = [m for s, m in seen if s == symbol]
        assert got[0] is None
        assert got[1:] == pytest.approx(values[1:], abs=1e-12)
    assert [s for s, _ in seen] == [CALL, other] * len(one)


def _first(message):
    """A createBacktestEngine message comes in a one-element tuple or a vector of fills."""
    return message if isinstance(message, cv.Dictionary) else message[0]


@pytest.mark.parametrize("form", ["createBacktester", "createBacktestEngine"])
@pytest.mark.parametrize("matching_mode", [1, 3])
def test_on_trade_comes_before_its_on_order_only_with_dictionary_results(engines, form, matching_mode):
    """Through the simulator a createBacktester run hands each fill's onTrade just before its onOrder;
    a createBacktestEngine run sees the onOrder first and the pass's fills after it. An order filled
    at once (matching mode 3) reports its acceptance, then onOrder and onTrade of the fill, in both."""
    name = f"opt_order_{form}_{matching_mode}"
    engines.append(name)
    events = []

    def initialize(context):
        context["sent"] = False

    def on_bar(context, msg, indicators):
        if not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], (CALL, "XSHG", msg[CALL]["tradeTime"], np.int32(5),
                                                               0.2, 0.0, np.int64(2), np.int32(1), np.int32(0)), "buy")

    def on_order(context, order):
        order = _first(order)
        if str(order["label"].to_python()) == "buy":
            events.append(("order", int(order["status"].to_python())))

    def on_trade(context, trade):
        trade = _first(trade)
        if str(trade["label"].to_python()) == "buy":
            events.append(("trade", int(trade["tradeQty"].to_python())))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(matching_mode)}
    f = cv.FunctionDef
    if form == "createBacktester":
        engine = cv.plugin_backtest_createBacktester(name, settings, {
            "initialize": f(initialize), "onBar": f(on_bar), "onOrder": f(on_order), "onTrade": f(on_trade)},
            False, reference(DAYS[-1]))
    else:
        nothing = f(lambda context: None)
        engine = cv.plugin_backtest_createBacktestEngine(name, settings, reference(DAYS[-1]), f(initialize), nothing,
                                                         f(on_bar), None, f(on_order), f(on_trade), nothing, nothing)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars(minutes=3), BAR_TYPES))
    if matching_mode == 3:
        assert events == [("order", 4), ("order", 1), ("trade", 2)]
    elif form == "createBacktester":
        assert events == [("order", 4), ("trade", 2), ("order", 1)]
    else:
        assert events == [("order", 4), ("order", 1), ("trade", 2)]


JIT_BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                 "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                 "amount": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "signal": "DOUBLE[]",
                 "prevClosePrice": "DOUBLE", "settlementPrice": "DOUBLE", "prevSettlementPrice": "DOUBLE",
                 "underlyingPrice": "DOUBLE", "Theta": "DOUBLE", "Vega": "DOUBLE", "Gamma": "DOUBLE", "Delta": "DOUBLE",
                 "IV": "DOUBLE"}


def jit_bars():
    """The bars in the full column set compiled strategies read."""
    frame = bars()
    frame["amount"] = frame["close"] * frame["volume"]
    frame["signal"] = [[0.0]] * len(frame)
    for column in ("prevClosePrice", "settlementPrice", "prevSettlementPrice"):
        frame[column] = frame["open"]
    for column in ("Theta", "Vega", "Gamma", "Delta", "IV"):
        frame[column] = 0.1
    return frame[list(JIT_BAR_TYPES)]


JIT_ON_BAR = """def (ctx, msg, ind) {
  if (ctx.sent == 0) {
    ctx.sent = 1
    submit(ctx.engine, ["10006000", "XSHG", ctx.tradeTime, 5, 0.2, 0.0, 2, 1, 0], "buy")
  }
}"""


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_compiled_callbacks_trade_as_python_ones(engines, matching_mode):
    """Script callbacks compiled for the options engine see the bars and the context the loops keep,
    and the run books the same trades and days as with Python callbacks."""
    results = []
    for jit in (False, True):
        name = f"opt_jit_{matching_mode}_{jit}"
        engines.append(name)
        settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                    "cash": CASH, "matchingMode": np.int32(matching_mode)}
        if jit:
            # Mixed value types make the dictionary the STRING -> ANY one a context must be.
            settings["context"] = {"sent": np.int64(0), "unused": ""}
            callbacks = {"initialize": cv._global_exec("def (ctx) {}"),
                         "onBar": cv._global_exec(JIT_ON_BAR, {"submit": cv.plugin_backtest_submitOrder})}
        else:
            def on_bar(context, msg, indicators):
                if not context["sent"]:
                    context["sent"] = True
                    cv.plugin_backtest_submitOrder(context["engine"], (CALL, "XSHG", context["tradeTime"], np.int32(5),
                                                                       0.2, 0.0, np.int64(2), np.int32(1), np.int32(0)),
                                                   "buy")
            def initialize(context):
                context["sent"] = False

            callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference(DAYS[1]))
        frame = jit_bars()
        end = frame.iloc[[-1]].copy()
        end["symbol"] = "END"
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([frame, end]), JIT_BAR_TYPES))
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        results.append((details[["orderId", "symbol", "direction", "tradePrice", "tradeQty", "orderStatus", "label"]],
                        daily))
    python, compiled = results
    assert (python[0]["orderStatus"] == 1).sum() == 2
    pd.testing.assert_frame_equal(python[0], compiled[0])
    pd.testing.assert_frame_equal(python[1], compiled[1])


def book(times, offers, bids=None):
    """One snapshot of CALL per timestamp with a single level a side."""
    rows = []
    for stamp, offer, bid in zip(times, offers, bids or [o - 0.01 for o in offers]):
        rows.append({"symbol": CALL, "symbolSource": "XSHG", "timestamp": np.datetime64(stamp, "ms"),
                     "tradingDay": DAYS[0], "lastPrice": offer, "upLimitPrice": 1000.0, "downLimitPrice": 0.0001,
                     "totalBidQty": 10, "totalOfferQty": 10, "bidPrice": [bid], "bidQty": [10],
                     "offerPrice": [offer], "offerQty": [10], "highPrice": offer, "lowPrice": bid,
                     "underlyingPrice": 2.6})
    frame = pd.DataFrame(rows)
    return cv.convert_table(frame, {k: v for k, v in SNAPSHOT_TYPES.items() if k in frame.columns})


def test_a_cancel_refused_in_the_no_cancel_window_keeps_the_paid_premium(engines):
    """A buy-open resting at 0.15 pays premium and fee when accepted. Its cancel at 08:59:30 falls in
    the commodity window and is refused: the cash stays where the acceptance left it. When the offer
    comes down to 0.15 the order fills there: the cash is C - premium - fee, nothing paid twice and
    nothing handed back early."""
    engines.append("opt_refused_cancel")
    premium, fee = 0.15 * 2 * 10000, 2 * 1.7
    cash_seen = []

    def initialize(context):
        context["step"] = 0

    def on_snapshot(context, msg, indicators):
        engine = context["engine"]
        if context["step"] == 0:
            ids = cv.plugin_backtest_submitOrder(engine, (CALL, "XSHG", msg["timestamp"], np.int32(5), 0.15, 0.0,
                                                          np.int64(2), np.int32(1), np.int32(0)), "buy")
            cash_seen.append(cv.plugin_backtest_getAvailableCash(engine).to_python())
            cv.plugin_backtest_cancelOrder(engine, "", [int(ids[0].to_python())], "")
            cash_seen.append(cv.plugin_backtest_getAvailableCash(engine).to_python())
        context["step"] = context["step"] + 1

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH, "outputOrderInfo": True}
    engine = cv.plugin_backtest_createBacktester("opt_refused_cancel", settings, {
        "initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot)}, False,
        reference(DAYS[-1]))
    day = str(DAYS[0])
    cv.plugin_backtest_appendQuotationMsg(engine, book([f"{day}T08:59:30", f"{day}T09:00:30", f"{day}T09:01:00"],
                                                       [0.2, 0.15, 0.15]))
    assert cash_seen == [pytest.approx(CASH - premium - fee)] * 2
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    refused = details[details["orderStatus"] == -2]
    assert refused["orderInfo"].tolist() == ["An order cannot be canceled in [20:59, 21:00] or [08:59, 09:00]."]
    filled = details[details["orderStatus"] == 1]
    assert filled["tradeQty"].tolist() == [2]
    assert filled["tradePrice"].iloc[0] == pytest.approx(0.15)
    assert cv.plugin_backtest_getAvailableCash(engine).to_python() == pytest.approx(CASH - premium - fee)


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_the_fee_reported_with_a_fill_is_the_fee_charged(engines, matching_mode):
    """Two lots at 100, unit 10, commission 0.0001 of the traded value: the fee is 0.2, in the onTrade
    message and in the day's fees, through the simulator and filled at once alike."""
    name = f"opt_fee_{matching_mode}"
    engines.append(name)
    fees = []

    def initialize(context):
        context["sent"] = False

    def on_snapshot(context, msg, indicators):
        if not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], (CALL, "XSHG", msg["timestamp"], np.int32(5), 100.0,
                                                               0.0, np.int64(2), np.int32(1), np.int32(0)), "buy")

    def on_trade(context, trade):
        fees.append(trade["totalFee"].to_python())

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(matching_mode)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot),
        "onTrade": cv.FunctionDef(on_trade)}, False, reference(DAYS[-1], multiplier=10.0, commission=0.0001, mode=2))
    day = str(DAYS[0])
    cv.plugin_backtest_appendQuotationMsg(engine, book([f"{day}T09:30:00", f"{day}T09:30:30", f"{day}T09:31:00"],
                                                       [100.0] * 3))
    assert fees == [pytest.approx(0.2, abs=1e-12)]
    assert cv.plugin_backtest_getAvailableCash(engine).to_python() == pytest.approx(CASH - 2000 - 0.2)


def test_the_options_example_runs_and_adds_up(runtime):
    import os
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
    import options_backtest

    daily, details, summary, _ = options_backtest.run(days=5, name="options_example_five_days")
    assert len(daily) == 5
    assert daily["pnl"].sum() == pytest.approx(daily["totalEquity"].iloc[-1] - options_backtest.CASH, abs=1e-6)
    fills = details[details["orderStatus"] == 1]
    # Both legs bought once, and nothing held at the end: sold back or closed on the last trading day.
    assert (fills["direction"] == 1).sum() == 2
    assert fills.groupby("symbol")["tradeQty"].sum().tolist() == [2, 2]
    assert daily["totalMarketValue"].iloc[-1] == 0


@pytest.mark.parametrize("mode", [1, 2])
def test_snapshot_bars_open_across_two_tables_reach_on_bar_as_in_one(engines, mode):
    """Two options quoted every 30 s make one-minute bars; a bar still open when its table ends is
    completed by the next table. Split anywhere, the strategy sees the same snapshots and the same
    bars as with one table."""
    other = "10006001"
    one = snapshots(DAYS[:2], per_day=6)
    frame = pd.concat([one, one.assign(symbol=other, lastPrice=one["lastPrice"] + 0.05)]).sort_values(
        ["timestamp", "symbol"], kind="stable").reset_index(drop=True)
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    whole = pd.concat([frame, end]).reset_index(drop=True)

    def run_split(split):
        name = f"opt_split_bars_{mode}_{split}"
        engines.append(name)
        events = []

        def on_bar(context, msg, indicators):
            events.append(("bar", sorted((str(k.to_python()), msg[k]["lastPrice"].to_python()) for k in msg)))

        def on_snapshot(context, msg, indicators):
            events.append(("snapshot", str(msg["symbol"].to_python()), msg["lastPrice"].to_python()))

        settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(1), "strategyGroup": "option",
                    "cash": CASH, "matchingMode": np.int32(3), "frequency": np.int32(60000),
                    "callbackForSnapshot": np.int32(mode)}
        callbacks = {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)}
        if mode == 1:
            callbacks["onSnapshot"] = cv.FunctionDef(on_snapshot)
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference(DAYS[-1], (CALL, other)))
        parts = [whole] if split is None else [whole.iloc[:split], whole.iloc[split:]]
        for part in parts:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, SNAPSHOT_TYPES))
        return events

    expected = run_split(None)
    assert sum(1 for e in expected if e[0] == "bar") >= 4
    failures = {}
    for split in (3, 5, 8, 14):
        try:
            got = run_split(split)
            if got != expected:
                failures[split] = "differs"
        except RuntimeError as error:
            failures[split] = str(error)
    assert failures == {}


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_compiled_order_and_trade_callbacks_are_called(engines, matching_mode):
    """Compiled onOrder and onTrade of an options run are called through the strategy caller, in the
    order the road gives: the acceptance, then the fill's onOrder and its onTrade (createBacktester
    through the simulator: onTrade just before its onOrder)."""
    name = f"opt_jit_callbacks_{matching_mode}"
    engines.append(name)
    calls = []
    note = cv.FunctionDef(lambda kind: calls.append(kind.to_python()))
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(matching_mode), "context": {"sent": np.int64(0), "unused": ""}}
    callbacks = {"initialize": cv._global_exec("def (ctx) {}"),
                 "onBar": cv._global_exec(JIT_ON_BAR, {"submit": cv.plugin_backtest_submitOrder}),
                 "onOrder": cv._global_exec('def (ctx, order) { note("order") }', {"note": note}),
                 "onTrade": cv._global_exec('def (ctx, trade) { note("trade") }', {"note": note})}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, True, reference(DAYS[-1]))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(jit_bars(), JIT_BAR_TYPES))
    assert calls == (["order", "order", "trade"] if matching_mode == 3 else ["order", "trade", "order"])


def indicator_run(engines, name, kind, jit, split=None, expression="mavg({column}, 2)", optimize=False):
    """A run subscribing an indicator (by default a two-row moving average of the bar close or the
    snapshot last price), Python or compiled; returns what each callback saw as (price, value) pairs."""
    engines.append(name)
    seen = []
    note = cv.FunctionDef(lambda price, m: seen.append((price.to_python(), None if m.is_null() else m.to_python())))
    subscribe = cv.FunctionDef(lambda engine, kind, columns: cv.plugin_backtest_subscribeIndicator(engine, kind, columns))
    if kind == "bars":
        indicator, callback, data_type = "kline", "onBar", 3
        frame = jit_bars()
        types = JIT_BAR_TYPES
        compiled_body = f'note(msg["{CALL}"].close, ind["{CALL}"].m)'
        python_body = lambda msg, ind: note(msg[CALL]["close"], ind[CALL]["m"])
        column = "close"
    else:
        indicator, callback, data_type = "snapshot", "onSnapshot", 1
        frame = snapshots(DAYS[:2], per_day=4)
        frame["signal"] = [[0.0]] * len(frame)
        for extra in ("prevClosePrice", "settlementPrice", "prevSettlementPrice", "Theta", "Vega", "Gamma", "Delta", "IV"):
            frame[extra] = 0.1
        # The full column set compiled strategies read, in its order.
        types = {k: v for k, v in SNAPSHOT_TYPES.items() if k not in ("open", "close", "low", "high", "volume",
                                                                         "underlyingPrice")}
        types.update({"signal": "DOUBLE[]", "prevClosePrice": "DOUBLE", "settlementPrice": "DOUBLE",
                      "prevSettlementPrice": "DOUBLE", "underlyingPrice": "DOUBLE", **dict.fromkeys(
                          ("Theta", "Vega", "Gamma", "Delta", "IV"), "DOUBLE")})
        frame = frame[list(types)]
        compiled_body = "note(msg.lastPrice, ind.m)"
        python_body = lambda msg, ind: note(msg["lastPrice"], ind["m"])
        column = "lastPrice"
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(data_type), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3), "enableIndicatorOptimize": optimize}
    expression = expression.format(column=column)
    if jit:
        settings["context"] = {"unused": "", "n": np.int64(0)}
        callbacks = {"initialize": cv._global_exec(
                         f'def (ctx) {{ subscribe(ctx.engine, "{indicator}", {{"m": <{expression}>}}) }}',
                         {"subscribe": subscribe}),
                     callback: cv._global_exec(f"def (ctx, msg, ind) {{ {compiled_body} }}", {"note": note})}
    else:
        callbacks = {"initialize": cv.FunctionDef(lambda context: subscribe(
                         context["engine"], indicator, {"m": cv._global_exec(f"<{expression}>")})),
                     callback: cv.FunctionDef(lambda context, msg, ind: python_body(msg, ind))}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference(DAYS[-1]))
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    whole = pd.concat([frame, end]).reset_index(drop=True)
    for part in ([whole] if split is None else [whole.iloc[:split], whole.iloc[split:]]):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, types))
    return frame[column].tolist(), seen


@pytest.mark.parametrize("kind, split", [("bars", None), ("bars", 7), ("snapshots", None), ("snapshots", 3)])
def test_compiled_runs_see_the_indicators_python_ones_see(engines, kind, split):
    """Compiled callbacks get the subscribed indicator row of their bar or snapshot, equal to what
    Python callbacks get, also when the rows arrive in two tables."""
    prices, python = indicator_run(engines, f"opt_ind_py_{kind}_{split}", kind, False, split)
    _, compiled = indicator_run(engines, f"opt_ind_jit_{kind}_{split}", kind, True, split)
    assert [price for price, _ in python] == prices
    assert python[0][1] is None
    expected = [(a + b) / 2 for a, b in zip(prices, prices[1:])]
    assert [m for _, m in python[1:]] == pytest.approx(expected, abs=1e-12)
    assert compiled == python


# An indicator of every number type, nulls among them (move), reaches a compiled callback as a DOUBLE
# holding its value, fraction kept, whether it is computed row by row or at once
# (enableIndicatorOptimize): as a Python callback sees it without the optimization.
@pytest.mark.parametrize("expression", [
    "short({column} * 1000)", "move(int({column} * 1000), 1)", "msum(int({column} * 1000), 2)",
    "move(long({column} * 1000), 1)", "float({column})", "move({column}, 1)", "decimal32({column}, 3)",
    "move(decimal64({column} * 1000 + 0.25, 3), 1)", "decimal128({column} * 1000 + 0.125, 5)",
], ids=["SHORT", "INT", "LONG", "long moved", "FLOAT", "DOUBLE", "DECIMAL32", "DECIMAL64", "DECIMAL128"])
@pytest.mark.parametrize("kind", ["bars", "snapshots"])
def test_compiled_callbacks_see_every_indicator_type_as_a_double(engines, kind, expression):
    label = f"{kind}_{abs(hash(expression))}"
    _, python = indicator_run(engines, f"opt_types_py_{label}", kind, False, expression=expression)
    for optimize in (False, True):
        _, compiled = indicator_run(engines, f"opt_types_jit_{label}_{optimize}", kind, True, expression=expression,
                                    optimize=optimize)
        assert all(m is None or type(m) is float for _, m in compiled)
        assert compiled == [(price, None if m is None else float(m)) for price, m in python]
    assert any(m is None for _, m in python) == expression.startswith(("move", "msum"))


def snapshot_kline_run(engines, name, split):
    """Two options quoted every 30 s make one-minute bars with a subscribed two-bar moving average of
    the close; returns (symbol, close, average) for each bar reaching onBar."""
    engines.append(name)
    other = "10006001"
    one = snapshots(DAYS[:2], per_day=6)
    frame = pd.concat([one, one.assign(symbol=other, lastPrice=one["lastPrice"] + 0.05, close=one["close"] + 0.05)])
    frame = frame.sort_values(["timestamp", "symbol"], kind="stable").reset_index(drop=True)
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    whole = pd.concat([frame, end]).reset_index(drop=True)
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot_kline",
                                              {"m": cv._global_exec("<mavg(close, 2)>")})

    def on_bar(context, msg, indicators):
        for key in msg:
            m = indicators[key]["m"]
            seen.append((str(key.to_python()), msg[key]["close"].to_python(), None if m.is_null() else m.to_python()))

    settings = {"startDate": DAYS[0], "endDate": DAYS[1], "dataType": np.int32(1), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3), "frequency": np.int32(60000),
                "callbackForSnapshot": np.int32(2)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}, False,
        reference(DAYS[-1], (CALL, other)))
    for part in ([whole] if split is None else [whole.iloc[:split], whole.iloc[split:]]):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, SNAPSHOT_TYPES))
    return seen


def test_snapshot_bar_indicators_split_between_tables_match_one_table(engines):
    """Bars made of snapshots get their indicator rows as with one table wherever a table ends: between
    two timestamps, between the two options of one, and on a bar's end, where the bar's rows all came
    in the earlier table."""
    whole = snapshot_kline_run(engines, "opt_snapshot_kline_whole", None)
    # Four bars a day: 09:30:00 is the bar ending there, 09:30:30 opens the one ending 09:31:00, 09:32:30
    # is in the day's last, ending 09:33:00.
    assert len(whole) == 16
    for symbol, shift in ((CALL, 0.0), ("10006001", 0.05)):
        closes = [close for s, close, _ in whole if s == symbol]
        averages = [m for s, _, m in whole if s == symbol]
        assert closes[0] == pytest.approx(0.1 + shift)
        assert averages[0] is None
        assert averages[1:] == pytest.approx([(a + b) / 2 for a, b in zip(closes, closes[1:])], abs=1e-12)
    # 2 and 6: a bar's end; 3 and 5: between the options of one timestamp; 14: the day's change.
    for split in (2, 3, 5, 6, 8, 14):
        assert snapshot_kline_run(engines, f"opt_snapshot_kline_{split}", split) == whole


@pytest.mark.parametrize("data_type, minutes, universe", [(3, 3, False), (3, 3, True), (4, 1, False)])
def test_no_bar_group_reaches_on_bar_empty(engines, data_type, minutes, universe):
    """A new trading day, a minute completed by every universe option and the end marker each close
    the open bar group a second time with no rows left; the strategy sees only the bars, each once,
    between its day's beforeTrading and afterTrading."""
    name = f"opt_no_empty_bar_{data_type}_{universe}"
    engines.append(name)
    frame = bars(minutes=minutes)
    events = []

    def on_bar(context, msg, indicators):
        events.append(("bar", str(context["tradeDate"]), sorted(str(symbol) for symbol in msg)))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(data_type),
                "strategyGroup": "option", "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar),
        "beforeTrading": cv.FunctionDef(lambda context: events.append(("before", str(context["tradeDate"])))),
        "afterTrading": cv.FunctionDef(lambda context: events.append(("after", str(context["tradeDate"]))))},
        False, reference(DAYS[-1]))
    if universe:
        cv.plugin_backtest_setUniverse(engine, [CALL])
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([frame, end]), BAR_TYPES))
    expected = []
    for day in DAYS:
        text = str(day).replace("-", ".")
        expected += [("before", text)] + [("bar", text, [CALL])] * minutes + [("after", text)]
    assert events == expected


UNREAD_FIELD = "field '{}' of submitOrder's orders is not read by the option engine on {} and is ignored."


# (dataType, the order's timeInForce and stopPrice, what is said): snapshots read the timeInForce as
# the fill condition, bars do not; no plain order reads a stopPrice.
@pytest.mark.parametrize("data_type, time_in_force, stop_price, said", [
    (3, 1, 0.0, [UNREAD_FIELD.format("timeInForce", "minute bars (dataType 3)")]),
    (3, 0, 5.0, [UNREAD_FIELD.format("stopPrice", "minute bars (dataType 3)")]),
    (1, 1, 0.0, []),
    (1, 0, 5.0, [UNREAD_FIELD.format("stopPrice", "snapshots (dataType 1)")]),
])
def test_order_fields_the_engine_does_not_read_are_said(engines, data_type, time_in_force, stop_price, said):
    ids = []

    def on_quote(context, msg, indicators):
        if ids:
            return
        time, price = ((msg[CALL]["tradeTime"], msg[CALL]["close"]) if data_type == 3
                       else (msg["timestamp"], msg["offerPrice"][0]))
        ids.extend(cv.plugin_backtest_submitOrder(context["engine"], (
            CALL, "XSHG", time, np.int32(5), price, stop_price, np.int64(1), np.int32(1), np.int32(time_in_force)),
            "buy"))

    engines.append("opt_unread_fields")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0] if data_type == 1 else DAYS[-1],
                "dataType": np.int32(data_type), "strategyGroup": "option", "cash": CASH}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if data_type == 3:
            engine = cv.plugin_backtest_createBacktester("opt_unread_fields", settings,
                                                         {"onBar": cv.FunctionDef(on_quote)}, False, reference(DAYS[1]))
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars(), BAR_TYPES))
        else:
            frame = snapshots(DAYS[:1], per_day=3).drop(columns=["open", "close", "low", "high", "volume"])
            engine = cv.plugin_backtest_createBacktester("opt_unread_fields", settings,
                                                         {"onSnapshot": cv.FunctionDef(on_quote)}, False,
                                                         reference(DAYS[-1]))
            cv.plugin_backtest_appendQuotationMsg(
                engine, cv.convert_table(frame, {k: v for k, v in SNAPSHOT_TYPES.items() if k in frame.columns}))
    assert [str(w.message) for w in caught] == said
    assert ids == [1]


# (matching mode, the days quoted, the option's last trading day): an order on the option after
# that day is refused at once; what is still held then is closed at the end of the first day
# after it with quotes, at its last price.
EXPIRED_ORDER_CASES = [
    (1, DAYS, DAYS[0]),
    (3, DAYS, DAYS[0]),
    (1, [DAYS[0], DAYS[2]], DAYS[1]),
    (3, [DAYS[0], DAYS[2]], DAYS[1]),
]


@pytest.mark.parametrize("matching_mode, quoted, last_day", EXPIRED_ORDER_CASES)
def test_an_order_on_an_option_after_its_last_trading_day_is_refused(engines, matching_mode, quoted, last_day):
    frame = bars(minutes=3)
    frame = frame[frame["tradingDay"].isin(quoted)].reset_index(drop=True)
    first_minutes = {day: frame[frame["tradingDay"] == day]["tradeTime"].iloc[0] for day in quoted}

    def on_bar(context, msg, indicators):
        now = context["tradeTime"].to_python()
        if now == first_minutes[quoted[0]]:
            order = (CALL, "XSHG", context["tradeTime"], np.int32(5), 0.2, 0.0, np.int64(2), np.int32(1), np.int32(0))
            cv.plugin_backtest_submitOrder(context["engine"], order, "buy")
        if now == first_minutes[quoted[-1]]:
            for label, direction in [("late buy", 1), ("late sell", 3)]:
                order = (CALL, "XSHG", context["tradeTime"], np.int32(5), 0.2, 0.0, np.int64(1), np.int32(direction),
                         np.int32(0))
                cv.plugin_backtest_submitOrder(context["engine"], order, label)

    name = f"opt_expired_{matching_mode}_{len(quoted)}"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(matching_mode), "outputOrderInfo": True}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 reference(last_day))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    late = details[details["label"].str.startswith("late")]
    day = pd.Timestamp(last_day).strftime("%Y.%m.%d")
    assert list(late["orderStatus"]) == [-1, -1]
    assert set(late["orderInfo"]) == {f"The option {CALL} traded last on {day}: an order on it is refused after that day."}
    closes = details[details["label"] == "__auto_close_position_on_last_trading_day"]
    # Closed once, the two lots bought, on the first quoted day on or after the last trading day.
    closing_day = min(d for d in quoted if d >= last_day)
    assert list(closes["tradeQty"]) == [2]
    assert closes["tradeTime"].iloc[0] == frame[frame["tradingDay"] == closing_day]["tradeTime"].iloc[-1]
    assert cv.plugin_backtest_getPosition(engine, CALL).to_dict()["longPosition"] == 0


UNPRICED_SHORT = ("[PLUGIN::BACKTEST] The underlying price of {symbol} is not exist: no quote of {symbol} has given "
                  "its underlyingPrice yet, and a short position's margin needs it.")


# A short option set before the start holds a margin only its underlying's price gives, which only a
# quote of the option brings (lastPrice marks the option, not its underlying), as on the multi-asset
# engine's option account. The call is quoted every day; the option held, on the days given.
HELD = "10006001"
SHORT_POSITIONS = [
    (-2, DAYS, "runs"),              # quoted the first day: its first quote gives the margin
    (-2, DAYS[1:], "ends"),          # not quoted the first day: that day cannot settle, and the run ends
    (2, DAYS[1:], "runs"),           # a long one needs no underlying: lastPrice marks it until quoted
]


@pytest.mark.parametrize("qty, quoted, outcome", SHORT_POSITIONS, ids=["short quoted", "short unquoted", "long"])
def test_a_short_option_set_before_the_start_takes_its_margin_from_its_first_quote(engines, qty, quoted, outcome):
    name = f"short_set_{qty}_{len(quoted)}"
    engines.append(name)
    read_in_initialize = []

    def initialize(context):
        if read_in_initialize:
            return  # initialize runs again at the first append
        cv.plugin_backtest_setPosition(context["engine"], HELD, np.int64(qty), 0.2, 0.25)
        try:
            read_in_initialize.append(cv.plugin_backtest_getTotalPortfolios(context["engine"]).to_dict()["margin"])
        except RuntimeError as error:
            read_in_initialize.append(str(error))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(lambda c, m, i: None)}, False,
        reference(np.datetime64("2024-12-31"), symbols=(CALL, HELD)))
    call = bars()
    held = call[call["tradingDay"].isin(quoted)].assign(symbol=HELD)
    frame = pd.concat([call, held]).sort_values("tradeTime", kind="stable")
    frame = pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")])
    unpriced = UNPRICED_SHORT.format(symbol=HELD)
    if qty < 0:
        assert read_in_initialize[0] == unpriced
    if outcome == "ends":
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
        assert str(info.value) == unpriced
        assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 0
        return
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert len(daily) == len(DAYS)
    assert ((daily["margin"] > 0) if qty < 0 else (daily["margin"] == 0)).all()


# (orders by bar as (submitOrder's order type, direction, lots), the directions filled): order type
# 9 opens or closes by what is held. A buy is sent as a sell-close (3) when the long side's closable
# lots cover it, a sell as a buy-close (4) when the short side's do; otherwise each opens as given.
AUTO_CLOSE_CASES = [
    ([(0, 1, 2), (9, 1, 2)], [1, 3]),
    ([(0, 1, 2), (9, 1, 3)], [1, 1]),
    ([(0, 2, 2), (9, 1, 2)], [2, 1]),
    ([(9, 2, 1), (9, 2, 1)], [2, 4]),
]


@pytest.mark.parametrize("sent, filled", AUTO_CLOSE_CASES,
                         ids=["buy closes the long", "buy past the long opens", "buy beside a short opens",
                              "sell closes the short it opened"])
def test_an_order_of_type_9_closes_the_side_its_direction_closes_when_held(engines, sent, filled):
    orders = list(sent)

    def on_bar(context, msg, indicators):
        if orders:
            kind, direction, lots = orders.pop(0)
            cv.plugin_backtest_submitOrder(context["engine"], (
                CALL, "XSHG", msg[CALL]["tradeTime"], np.int32(5), msg[CALL]["close"], 0.0, np.int64(lots),
                np.int32(direction), np.int32(0)), "", np.int32(kind))

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "option",
                "cash": CASH, "matchingMode": np.int32(3), "enableAlgoOrder": True}
    name = "opt_auto_close"
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 reference(DAYS[1]))
    engines.append(name)
    frame = bars()
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame[frame["tradingDay"] == DAYS[0]], BAR_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades.loc[trades["orderStatus"] == 1, "direction"].tolist() == filled
