"""Every engine stamps its orders, fills and daily rows from one clock, the replayed quote's time or
the callback's: nothing of a day is stamped before it starts, after its last quote once settled, or
inside a day already settled, and a day's end closes what it holds open."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_multi_asset as multi
import test_backtest_multi_asset_end as multi_end

STOCK = "600000.XSHG"
DAYS = (np.datetime64("2024-03-04"), np.datetime64("2024-03-05"))

SNAPSHOT_TYPES = {"timestamp": "TIMESTAMP", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
BAR_TYPES = {"tradeTime": "TIMESTAMP"}
CREDIT_REFERENCE_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING",
                          "securityRating": "STRING", "marginable": "BOOL", "conversionRatio": "DOUBLE",
                          "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE", "eligibleForMarginTrading": "BOOL",
                          "eligibleForLending": "BOOL"}
CREDIT_CONFIG = {"strategyGroup": "securityCreditAccount", "lineOfCredit": 200_000.0,
                 "marginTradingInterestRate": 0.0835, "secuLendingInterestRate": 0.1035,
                 "maintenanceMargin": [1.5, 1.3, 1.1]}


def text(value):
    return str(value)


def credit_reference(days):
    frame = pd.DataFrame({"symbol": STOCK, "tradeDate": list(days), "symbolSource": "XSHG", "securityRating": "A",
                          "marginable": True, "conversionRatio": 0.7, "tradingMargin": 0.5, "lendingMargin": 0.5,
                          "eligibleForMarginTrading": True, "eligibleForLending": True})
    return cv.convert_table(frame, CREDIT_REFERENCE_TYPES)


def create(engines, name, group, config, callbacks, days=DAYS):
    base = {"startDate": days[0], "endDate": days[-1], "strategyGroup": "stock", "cash": 1_000_000.0,
            "outputOrderInfo": True}
    if group == "credit":
        base.update(CREDIT_CONFIG)
    base.update(config)
    engines.append(name)
    if group == "credit":
        return cv.plugin_backtest_createBacktester(name, base, callbacks, False, credit_reference(
            pd.date_range(str(days[0]), str(days[-1]), freq="B")))
    return cv.plugin_backtest_createBacktester(name, base, callbacks)


def snapshots(times):
    n = len(times)
    return cv.convert_table(pd.DataFrame({
        "symbol": STOCK, "symbolSource": "XSHG", "timestamp": pd.to_datetime(times), "lastPrice": 10.0,
        "upLimitPrice": 11.0, "downLimitPrice": 9.0, "totalBidQty": 2000, "totalOfferQty": 2000,
        "bidPrice": [[9.99]] * n, "bidQty": [[1000]] * n, "offerPrice": [[10.01]] * n,
        "offerQty": [[1000]] * n}), SNAPSHOT_TYPES)


def bars(times):
    return cv.convert_table(pd.DataFrame({
        "symbol": STOCK, "tradeTime": pd.to_datetime(times), "open": 10.0, "low": 10.0, "high": 10.0, "close": 10.0,
        "volume": 100_000, "upLimitPrice": 11.0, "downLimitPrice": 9.0}), BAR_TYPES)


# --- A tick period longer than the night -------------------------------------------------------

TICK_TYPES = {"symbol": "STRING", "symbolSource": "INT", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "channelNo": "INT", "seqNum": "LONG"}
# Order numbers start again each day: a day's records replayed into the next day's books would clash.
TICK_ROWS = [(STOCK, 0, "2024-03-04 09:30:00", 0, 2, 10.0, 100, 1, 0, 1, 1, 1),
             (STOCK, 0, "2024-03-04 14:59:00", 0, 2, 10.1, 100, 0, 2, 2, 1, 2),
             (STOCK, 0, "2024-03-05 09:30:00", 0, 2, 10.0, 100, 1, 0, 1, 1, 1),
             (STOCK, 0, "2024-03-05 10:00:00", 0, 2, 10.1, 100, 0, 2, 2, 1, 2),
             ("END", 0, "2024-03-05 10:00:00", 0, 2, 10.0, 100, 0, 2, 2, 1, 3)]


def tick_messages():
    def entrust(time, seq, price, direction, buy, sell):
        return f"{STOCK},XSHG,{time},0,2,{price},100,{buy},{sell},{direction},1,{seq}"
    rows = [("2024-03-04 09:30:00", entrust("2024.03.04T09:30:00.000", 1, "10.0", 1, 1, 0)),
            ("2024-03-04 14:59:00", entrust("2024.03.04T14:59:00.000", 2, "10.1", 2, 0, 2)),
            ("2024-03-05 09:30:00", entrust("2024.03.05T09:30:00.000", 1, "10.0", 1, 1, 0)),
            ("2024-03-05 10:00:00", entrust("2024.03.05T10:00:00.000", 2, "10.1", 2, 0, 2))]
    frame = pd.DataFrame({"time": pd.to_datetime([t for t, _ in rows] + ["2024-03-05 15:00:00"]),
                          "type": ["entrust"] * len(rows) + ["END"], "text": [m for _, m in rows] + [""],
                          "symbol": [STOCK] * len(rows) + ["END"]})
    return cv.convert_table(frame, {"time": "TIMESTAMP"})


def tick_records():
    frame = pd.DataFrame(TICK_ROWS, columns=list(TICK_TYPES))
    frame["timestamp"] = pd.to_datetime(frame["timestamp"])
    return cv.convert_table(frame, TICK_TYPES)


@pytest.mark.parametrize("data_type, quotes", [(5, tick_records), (0, tick_messages)], ids=["records", "messages"])
@pytest.mark.parametrize("frequency", [3000, 72_100_000, 86_400_000, 172_800_000, 2_147_483_647])
def test_a_tick_period_is_closed_by_the_day_change(engines, data_type, quotes, frequency):
    seen = []

    def on_snapshot(context, msg, indicators):
        rows = msg.to_dict().values() if data_type == 0 else [msg.to_dict()]
        for row in rows:
            seen.append(("snapshot", text(context["tradeDate"]), text(row["timestamp"]), row["offerPrice"].to_list()))

    engine = create(engines, f"clock_tick_{data_type}_{frequency}", "stock",
                    {"dataType": np.int32(data_type), "frequency": np.int32(frequency)},
                    {"onSnapshot": cv.FunctionDef(on_snapshot),
                     "afterTrading": cv.FunctionDef(lambda c: seen.append(("afterTrading", text(c["tradeDate"]))))})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes())
    settled = [entry[1] for entry in seen if entry[0] == "afterTrading"]
    assert settled == ["2024.03.04", "2024.03.05"], seen
    day_end = seen.index(("afterTrading", "2024.03.04"))
    for position, entry in enumerate(seen):
        if entry[0] != "snapshot":
            continue
        _, trade_date, stamp, offers = entry
        # Each snapshot is of its own day, stamped inside it, and delivered before that day settles.
        assert stamp.startswith(trade_date), seen
        assert (position < day_end) == (trade_date == "2024.03.04"), seen
    # Each day's sell order of 10.1 reaches its own day's book: none is lost to a clash of numbers.
    for day in ("2024.03.04", "2024.03.05"):
        assert any(e[0] == "snapshot" and e[1] == day and 10.1 in e[3] for e in seen), seen


# --- An order whose latency carries it past the day's last quote -------------------------------

def numbered_by_day(times):
    numbers = {}
    for time in times:
        numbers[time[:10]] = numbers.get(time[:10], 0) + 1
        yield time, numbers[time[:10]]


def entrust_records(times):
    """A buy order record at each time, numbered from 1 each day, then the END row."""
    rows = [(STOCK, 0, time, 0, 2, 10.0, 100, number, 0, 1, 1, number) for time, number in numbered_by_day(times)]
    frame = pd.DataFrame(rows + [("END", 0, times[-1], 0, 2, 10.0, 100, 0, 0, 1, 1, 0)], columns=list(TICK_TYPES))
    frame["timestamp"] = pd.to_datetime(frame["timestamp"])
    return cv.convert_table(frame, TICK_TYPES)


def entrust_messages(times):
    """The same as text messages."""
    texts = [f"{STOCK},XSHG,{pd.Timestamp(time).strftime('%Y.%m.%dT%H:%M:%S.000')},0,2,10.0,100,{number},0,1,1,{number}"
             for time, number in numbered_by_day(times)]
    frame = pd.DataFrame({"time": pd.to_datetime(times + [times[-1]]), "type": ["entrust"] * len(times) + ["END"],
                          "text": texts + [""], "symbol": [STOCK] * len(times) + ["END"]})
    return cv.convert_table(frame, {"time": "TIMESTAMP"})


ORDER_FORMS = {"stock": ("stock", False, 0), "credit": ("credit", False, 0), "stock_confirmed_at_once": ("stock", True, 0),
               # A stop-loss/take-profit order (limit, or market with its brackets) goes to the book as a plain one.
               "stock_algo_5": ("stock", False, 5), "stock_algo_6": ("stock", False, 6)}


# Snapshots (dataType 1), and tick records (5) and messages (0) on the stock engine (the credit engine
# takes no tick data).
@pytest.mark.parametrize("data_type, group, confirmed, kind", [
    pytest.param(data_type, *form, id=f"{name}_{label}")
    for data_type, label in [(1, "snapshots"), (5, "tick_records"), (0, "tick_messages")]
    for name, form in ORDER_FORMS.items() if data_type == 1 or form[0] == "stock"])
@pytest.mark.parametrize("day_quotes, close", [
    # Met by the close's quote, which refuses it.
    (["2024-03-04 14:59:50", "2024-03-04 14:59:57", "2024-03-04 15:00:00"], "2024-03-04 15:00:00"),
    # No quote at the close: the day's end refuses it the same way, at the day's last quote.
    (["2024-03-04 14:59:50", "2024-03-04 14:59:57"], "2024-03-04 14:59:57"),
], ids=["close_quote", "no_close_quote"])
def test_an_order_arriving_after_the_last_quote_is_stamped_at_it(engines, data_type, group, confirmed, kind, day_quotes,
                                                                 close):
    calls = []

    def on_snapshot(context, msg, indicators):
        if text(context["tradeTime"]) != "2024.03.04T14:59:57.000":
            return
        if kind:
            # A limit buy of 10.01 with a stop-loss of 9.0 and a take-profit of 11.0.
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, "XSHG", context["tradeTime"], np.int32(5), 10.01,
                                                               9.0, 11.0, np.int64(100), np.int32(1), 0.0,
                                                               np.int32(0), None), "late", np.int32(kind))
        else:
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, context["tradeTime"], np.int32(5), 10.01,
                                                               np.int64(100), np.int32(1)), "late")

    def on_order(context, order):
        calls.append((text(context["tradeTime"]), text(order["status"]), text(order["updateTime"])))

    # Tick data reaches onSnapshot through the simulator's snapshots of each 3-second period.
    forms = {1: ({}, snapshots), 5: ({"frequency": np.int32(3000)}, entrust_records),
             0: ({"frequency": np.int32(3000)}, entrust_messages)}
    changes, quotes = forms[data_type]
    engine = create(engines, f"clock_latency_{data_type}_{group}_{confirmed}_{kind}_{len(day_quotes)}", group,
                    {"dataType": np.int32(data_type), "latency": np.int32(5000), "immediateOrderConfirmation": confirmed,
                     "enableAlgoOrder": kind != 0, **changes},
                    {"onSnapshot": cv.FunctionDef(on_snapshot), "onOrder": cv.FunctionDef(on_order)})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes(day_quotes + ["2024-03-05 09:30:00", "2024-03-05 15:00:00"]))
    if data_type == 1:
        cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    sent = pd.Timestamp("2024-03-04 14:59:57")
    stamp = pd.Timestamp(close)
    # Refused as arriving outside the hours, as the page says, but at the engine's time: the day's
    # last quote. Confirmed at once, it was acknowledged when sent, and only then.
    ack = sent if confirmed else stamp
    assert list(trades["orderStatus"]) == [4, -1]
    assert trades["orderInfo"].iloc[-1] == "User orders must be placed during trading hours."
    assert list(trades["tradeTime"]) == [ack, stamp]
    assert list(trades["tradeQty"]) == [0, 0]
    assert list(trades["sendTime"]) == [sent] * 2
    shown = [t.strftime("%Y.%m.%dT%H:%M:%S.000") for t in (ack, stamp)]
    assert calls == [(shown[0], "4", shown[0]), (shown[1], "-1", shown[1])]
    # Nothing was bought; nothing stays frozen.
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert len(daily) == 2
    if group == "stock":
        assert list(daily["cash"]) == [1_000_000.0, 1_000_000.0]


# --- An order arriving after its own symbol's last quote, before the day's last ---------------

OTHER = "600036.XSHG"
NEXT_DAY = [(STOCK, "2024-03-05 09:30:00"), (OTHER, "2024-03-05 09:30:00"), (STOCK, "2024-03-05 15:00:00")]
# (the day's quotes, when the order for the stock is sent (latency 5000 unless given), its first quote
# of any symbol at or after the arrival, the day's last quote, the end's status and text, and the
# latency and the order's own stamp where given)
OWN_SYMBOL_ENDED = {
    # The stock's last quote is 14:59:50: sent then, the order arrives at 14:59:55, inside the hours,
    # met first by the other's 14:59:56 and left open at the day's end.
    "inside_the_hours": ([(STOCK, "2024-03-04 14:59:45"), (OTHER, "2024-03-04 14:59:46"),
                          (STOCK, "2024-03-04 14:59:50"), (OTHER, "2024-03-04 14:59:56"),
                          (OTHER, "2024-03-04 14:59:57")],
                         "14:59:50", "14:59:56", "14:59:57", -3, ""),
    # Sent at the stock's last quote, 14:59:57, it arrives at 15:00:02, after the close: refused at the
    # other's 15:00:05, as the close's quote would.
    "after_the_close": ([(STOCK, "2024-03-04 14:59:45"), (OTHER, "2024-03-04 14:59:46"),
                         (STOCK, "2024-03-04 14:59:57"), (OTHER, "2024-03-04 15:00:05")],
                        "14:59:57", "15:00:05", "15:00:05", -1, "User orders must be placed during trading hours."),
    # Without latency an order stamped at the close from the other's 14:59:57 arrives then: refused
    # alike, at the other's 15:00:05.
    "stamped_at_the_close": ([(STOCK, "2024-03-04 14:59:45"), (OTHER, "2024-03-04 14:59:46"),
                              (STOCK, "2024-03-04 14:59:50"), (OTHER, "2024-03-04 14:59:57"),
                              (OTHER, "2024-03-04 15:00:05")],
                             "14:59:57", "15:00:05", "15:00:05", -1, "User orders must be placed during trading hours.",
                             0, "15:00:00"),
}


def two_symbol_snapshots(rows):
    return pd.DataFrame({
        "symbol": [symbol for symbol, _ in rows], "symbolSource": "XSHG",
        "timestamp": pd.to_datetime([time for _, time in rows]), "lastPrice": 10.0, "upLimitPrice": 11.0,
        "downLimitPrice": 9.0, "totalBidQty": 2000, "totalOfferQty": 2000, "bidPrice": [[9.99]] * len(rows),
        "bidQty": [[1000]] * len(rows), "offerPrice": [[10.01]] * len(rows), "offerQty": [[1000]] * len(rows)})


def two_symbol_entrusts(rows):
    """A sell order record of 10.5 (it fills nothing) at each row, numbered from 1 each day."""
    numbers, records = {}, []
    for symbol, time in rows:
        numbers[time[:10]] = numbers.get(time[:10], 0) + 1
        number = numbers[time[:10]]
        records.append((symbol, 0, time, 0, 2, 10.5, 100, 0, number, 2, 1, number))
    return records


def two_symbol_quotes(form, rows):
    if form == "snapshots":
        return cv.convert_table(two_symbol_snapshots(rows), SNAPSHOT_TYPES)
    records = two_symbol_entrusts(rows)
    if form == "tick_records":
        frame = pd.DataFrame(records + [("END", 0, rows[-1][1], 0, 2, 10.0, 100, 0, 0, 1, 1, 0)],
                             columns=list(TICK_TYPES))
        frame["timestamp"] = pd.to_datetime(frame["timestamp"])
        return cv.convert_table(frame, TICK_TYPES)
    texts = [",".join(str(v) for v in (symbol, "XSHG", pd.Timestamp(time).strftime("%Y.%m.%dT%H:%M:%S.000"),
                                       *rest)) for symbol, _, time, *rest in records]
    frame = pd.DataFrame({"time": pd.to_datetime([time for _, time in rows] + [rows[-1][1]]),
                          "type": ["entrust"] * len(rows) + ["END"], "text": texts + [""],
                          "symbol": [symbol for symbol, _ in rows] + ["END"]})
    return cv.convert_table(frame, {"time": "TIMESTAMP"})


def multi_asset_stock_engine(engines, name, confirmed, callbacks, rows, latency=5000):
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(1), "strategyGroup": "multiAsset",
                "cash": {"stock": 1_000_000.0}, "multiAssetQuoteUnifiedInput": False, "latency": np.int32(latency),
                "immediateOrderConfirmation": confirmed, "outputOrderInfo": True}
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, multi_end.contracts())
    frame = two_symbol_snapshots(rows)
    frame = pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")])[list(multi_end.STOCK_SNAPSHOT)]
    return engine, {"stock": cv.convert_table(frame, multi_end.STOCK_SNAPSHOT)}


@pytest.mark.parametrize("data_type, group, confirmed, kind", [
    pytest.param(data_type, *form, id=f"{name}_{label}")
    for data_type, label in [(1, "snapshots"), (5, "tick_records"), (0, "tick_messages")]
    for name, form in ORDER_FORMS.items() if data_type == 1 or form[0] == "stock"] + [
    pytest.param(1, "multiAsset", confirmed, 0, id=f"multiAsset_stock{'_confirmed_at_once' * confirmed}_snapshots")
    for confirmed in (False, True)])
@pytest.mark.parametrize("scenario", list(OWN_SYMBOL_ENDED))
def test_an_order_arriving_after_its_symbols_last_quote_is_acknowledged_then_ends_with_the_day(
        engines, data_type, group, confirmed, kind, scenario):
    day, sent_at, met_at, last_at, end, info, *given = OWN_SYMBOL_ENDED[scenario]
    latency, stamp_at = given or (5000, None)
    calls = []
    sent = f"2024.03.04T{sent_at}.000"
    stamp = f"2024.03.04T{stamp_at or sent_at}.000"

    def on_snapshot(context, msg, indicators):
        if text(context["tradeTime"]) != sent or calls:
            return
        calls.append("sent")
        at = context["tradeTime"] if stamp_at is None else np.datetime64(stamp.replace(".", "-", 2), "ms")
        if kind or group == "multiAsset":
            extra = (np.int32(kind), "stock") if group == "multiAsset" else (np.int32(kind),)
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, "XSHG", at, np.int32(5), 10.01,
                                                               9.0 if kind else 0.0, 11.0 if kind else 0.0,
                                                               np.int64(100), np.int32(1), 0.0, np.int32(0), None),
                                           "late", *extra)
        else:
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, at, np.int32(5), 10.01,
                                                               np.int64(100), np.int32(1)), "late")

    def on_order(context, order):
        calls.append((text(context["tradeTime"]), text(order["status"]), text(order["updateTime"])))

    callbacks = {"onSnapshot": cv.FunctionDef(on_snapshot), "onOrder": cv.FunctionDef(on_order)}
    name = f"clock_own_symbol_{data_type}_{group}_{confirmed}_{kind}_{scenario}"
    if group == "multiAsset":
        engine, quotes = multi_asset_stock_engine(engines, name, confirmed, callbacks, day + NEXT_DAY, latency)
    else:
        form = {1: "snapshots", 5: "tick_records", 0: "tick_messages"}[data_type]
        changes = {} if data_type == 1 else {"frequency": np.int32(1000)}
        engine = create(engines, name, group,
                        {"dataType": np.int32(data_type), "latency": np.int32(latency),
                         "immediateOrderConfirmation": confirmed, "enableAlgoOrder": kind != 0, **changes}, callbacks)
        quotes = two_symbol_quotes(form, day + NEXT_DAY)
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    if data_type == 1 and group != "multiAsset":
        cv.plugin_backtest_appendEndMarker(engine)
    trades = (cv.plugin_backtest_getTradeDetails(engine, "stock") if group == "multiAsset"
              else cv.plugin_backtest_getTradeDetails(engine)).to_pandas()
    # Acknowledged on the engine's clock at its arrival (or when sent where confirmed at once), then
    # ended as the day's end ends such an order.
    ack = stamp if confirmed else f"2024.03.04T{met_at}.000"
    ended_at = f"2024.03.04T{met_at if end == -1 else last_at}.000"
    assert list(trades["orderStatus"]) == [4, end], trades
    assert [t.strftime("%Y.%m.%dT%H:%M:%S.000") for t in trades["tradeTime"]] == [ack, ended_at]
    assert list(trades["orderInfo"]) == ["", info]
    assert [call[1:] for call in calls[1:]] == [("4", ack), (str(end), ended_at)], calls
    # Each is told no earlier than the clock it is stamped with (an order stamped ahead keeps its own).
    assert all(call[0] >= call[2] or call[2] == stamp for call in calls[1:]), calls


# --- An order after triggerDailySettlement -----------------------------------------------------

def test_an_order_after_the_trigger_names_the_trigger(engines):
    engine = create(engines, "clock_trigger", "stock", {"dataType": np.int32(3), "isBacktestMode": False},
                    {"onBar": cv.FunctionDef(lambda c, m, i: None)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(["2024-03-04 09:31", "2024-03-04 14:59"]))
    cv.plugin_backtest_triggerDailySettlement(engine)
    order = (STOCK, np.datetime64("2024-03-05T09:31:00"), np.int32(5), 10.0, np.int64(100), np.int32(1))
    cv.plugin_backtest_submitOrder(engine, order, "next morning")
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(trades["orderStatus"]) == [-1]
    assert trades["orderInfo"].iloc[0] == (
        "The day's matching has ended: the trading day 2024.03.04 was settled by triggerDailySettlement, and an "
        "order sent before the next day's quotations is refused.")
    # Stamped with the last quote's time, as every refusal of a closed day is.
    assert trades["sendTime"].iloc[0] == pd.Timestamp("2024-03-04 14:59:00")
    # The next day opens again for orders.
    cv.plugin_backtest_appendQuotationMsg(engine, bars(["2024-03-05 09:31", "2024-03-05 09:32"]))
    cv.plugin_backtest_submitOrder(engine, order, "taken")
    assert cv.plugin_backtest_getTradeDetails(engine).to_pandas()["orderStatus"].iloc[-1] != -1


def test_an_order_from_after_trading_run_by_the_trigger_keeps_its_text(engines):
    sent = []

    def after_trading(context):
        sent.append(cv.plugin_backtest_submitOrder(context["engine"], (STOCK, context["tradeTime"], np.int32(5), 10.0,
                                                                       np.int64(100), np.int32(1)), "late"))

    engine = create(engines, "clock_trigger_after", "stock", {"dataType": np.int32(3), "isBacktestMode": False},
                    {"onBar": cv.FunctionDef(lambda c, m, i: None), "afterTrading": cv.FunctionDef(after_trading)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(["2024-03-04 09:31", "2024-03-04 14:59"]))
    cv.plugin_backtest_triggerDailySettlement(engine)
    assert len(sent) == 1
    assert cv.plugin_backtest_getTradeDetails(engine).to_pandas()["orderInfo"].iloc[0] == (
        "The day's matching has ended: an order sent from afterTrading, finalize or the onOrder of the day's end "
        "is refused.")


# --- A credit weekday without quotes -----------------------------------------------------------

def test_a_credit_day_without_quotes_runs_at_its_own_time(engines):
    days = (np.datetime64("2024-03-04"), np.datetime64("2024-03-06"))
    calls = []

    def before_trading(context):
        calls.append(("beforeTrading", text(context["tradeDate"]), text(context["tradeTime"])))
        if text(context["tradeDate"]) == "2024.03.05":
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, context["tradeTime"], np.int32(5), 10.0,
                                                               np.int64(1000), np.int32(1)), "quiet day")

    def after_trading(context):
        calls.append(("afterTrading", text(context["tradeDate"]), text(context["tradeTime"])))

    engine = create(engines, "clock_credit_gap", "credit", {"dataType": np.int32(3)},
                    {"onBar": cv.FunctionDef(lambda c, m, i: None), "beforeTrading": cv.FunctionDef(before_trading),
                     "afterTrading": cv.FunctionDef(after_trading)}, days=days)
    cv.plugin_backtest_appendQuotationMsg(engine, bars([f"{d} {m}" for d in ("2024-03-04", "2024-03-06")
                                                        for m in ("09:31", "09:32", "15:00")]))
    cv.plugin_backtest_appendEndMarker(engine)
    quiet = [(kind, time) for kind, date, time in calls if date == "2024.03.05"]
    assert [kind for kind, _ in quiet] == ["beforeTrading", "afterTrading"]
    assert all(time.startswith("2024.03.05") for _, time in quiet), calls
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    # The order of the quiet day ends with it, and every row of it is stamped inside it.
    assert list(trades["orderStatus"]) == [-3]
    for column in ("sendTime", "tradeTime"):
        assert trades[column].iloc[0].normalize() == pd.Timestamp("2024-03-05"), trades


# --- A position set before the run pays its fee into the fee columns ----------------------------

@pytest.mark.parametrize("minimum, fee", [(False, 10.0), (True, 10.0), (True, 5.0)],
                         ids=["commission", "above the minimum", "the minimum"])
def test_the_fee_of_set_position_is_booked(engines, minimum, fee):
    qty = 1000 if fee == 10.0 else 100
    engine = create(engines, f"clock_set_position_{minimum}_{fee}", "stock",
                    {"dataType": np.int32(3), "commission": 0.001, "enableMinimumPerTransactionFee": minimum},
                    {"onBar": cv.FunctionDef(lambda c, m, i: None)}, days=DAYS[:1])
    cv.plugin_backtest_setPosition(engine, STOCK, np.int64(qty), 10.0)
    cv.plugin_backtest_appendQuotationMsg(engine, bars(["2024-03-04 09:31", "2024-03-04 09:32"]))
    cv.plugin_backtest_appendEndMarker(engine)
    row = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas().iloc[0]
    assert row["cash"] == pytest.approx(1_000_000.0 - qty * 10.0 - fee)
    assert row["totalFee"] == pytest.approx(fee)
    assert row["realizedPnl"] == pytest.approx(-fee)
    assert row["totalPnl"] == pytest.approx(-fee)
    # The equity moves by the pnl, as with every fill.
    assert row["totalEquity"] == pytest.approx(1_000_000.0 + row["totalPnl"])


@pytest.mark.parametrize("group", ["stock", "multiAsset"])
def test_set_position_books_its_fee_at_once_on_every_stock_account(engines, group):
    name = f"clock_set_position_now_{group}"
    if group == "stock":
        engine = create(engines, name, "stock", {"dataType": np.int32(3), "commission": 0.001},
                        {"onBar": cv.FunctionDef(lambda c, m, i: None)}, days=DAYS[:1])
        cv.plugin_backtest_setPosition(engine, STOCK, np.int64(1000), 10.0)
        row = cv.plugin_backtest_getTotalPortfolios(engine)
    else:
        engines.append(name)
        settings = {"startDate": multi.DAYS[0], "endDate": multi.DAYS[-1], "dataType": np.int32(3),
                    "strategyGroup": "multiAsset", "cash": multi.THREE_ACCOUNTS, "commission": 0.001}
        engine = cv.plugin_backtest_createBacktester(name, settings, multi.Strategy().callbacks(), False,
                                                     multi.reference(((multi.FUTURE, 1), (multi.OPTION, 2))))
        cv.plugin_backtest_setPosition(engine, multi.STOCKS[0], np.int64(1000), 10.0, 10.0, "stock")
        row = cv.plugin_backtest_getTotalPortfolios(engine, "stock")
    assert row["totalFee"].to_python() == pytest.approx(10.0)
    assert row["realizedPnl"].to_python() == pytest.approx(-10.0)
    assert row["totalPnl"].to_python() == pytest.approx(-10.0)
