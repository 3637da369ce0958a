"""An order without a time (a null TIMESTAMP) is rejected by every engine that would otherwise take
it, through the simulator or filled at once: status -1 and the simulator's text for an order
placed outside the trading hours, never a fill with a null send or trade time."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_bond as cfets
import test_backtest_bond_xshg as xshg
import test_backtest_contract_price_range as contracts
import test_backtest_stock as stock

NULL_TIME = np.datetime64("NaT", "ms")
UNTIMED = "User orders must be placed during trading hours."


def contract_run(group, matching_mode, when):
    """One buy a little over the first bar's close, sent from that bar: it fills in every mode."""
    contract_group = "futures" if group == "universal" else group
    symbol, _, reference = contracts.CONTRACTS[contract_group]
    frame = contracts.bars(contract_group)
    price = round(frame["close"].iloc[0] * 1.05, 4)
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(True)
            time = msg[symbol]["tradeTime"] if when is None else when
            cv.plugin_backtest_submitOrder(context["engine"], (symbol, "CFFEX", time, np.int32(5), price, 0.0,
                                                               np.int64(1), np.int32(1), np.int32(0)), "buy")
    settings = {"startDate": contracts.DAYS[0], "endDate": contracts.DAYS[0], "dataType": np.int32(3),
                "strategyGroup": group, "cash": 1e6, "matchingMode": np.int32(matching_mode), "outputOrderInfo": True}
    table = frame if group == "option" else frame.drop(columns=["underlyingPrice"])
    types = {k: v for k, v in contracts.BAR_TYPES.items() if k in table.columns}
    return settings, {"onBar": cv.FunctionDef(on_bar)}, reference(), [cv.convert_table(table, types)]


def cfets_run(group, matching_mode, when):
    """A bid at the offer of the first quote."""
    sent = []

    def on_snapshot(context, msg, indicators):
        if not sent:
            sent.append(True)
            time = msg["timestamp"] if when is None else when
            cv.plugin_backtest_submitOrder(context["engine"],
                                           cfets.bond_order("B1", time, 1, 100.0, 2 * cfets.LOT), "buy")
    settings = cfets.settings(cash=1e8, matchingMode=np.int32(matching_mode), outputOrderInfo=True)
    quotes = pd.DataFrame([cfets.deep_quote("B1", cfets.at(9, minute), 99.0, 100.0, 99.5) for minute in (30, 31)])
    return settings, {"onSnapshot": cv.FunctionDef(on_snapshot)}, cfets.reference(), \
        [cv.convert_table(quotes, cfets.SNAPSHOT_TYPES)]


def xshg_run(group, matching_mode, when):
    """A bid at the best offer of the first book."""
    sent = []

    def on_snapshot(context, msg, indicators):
        if not sent:
            sent.append(True)
            time = msg["timestamp"].to_python() if when is None else when
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", time, np.int32(1), np.int32(2), 100.1, np.int64(xshg.LOT), 0.0, np.int64(0), np.int32(1),
                np.int64(0), "CFFEX_BOND"), "buy")
    settings = {"startDate": xshg.DAY, "endDate": xshg.DAY, "strategyGroup": "XSHGBond", "dataType": np.int32(2),
                "cash": 1e8, "matchingMode": np.int32(matching_mode), "outputOrderInfo": True}
    rows = [xshg.row("B1", second, bid=100.0, ask=100.1) for second in range(3)]
    return settings, {"onSnapshot": cv.FunctionDef(on_snapshot)}, xshg.reference(), [xshg.stream(rows)]


def stock_run(group, matching_mode, when):
    """A buy at the offer of the first snapshot: filled at once under matching mode 3, whose orders
    no simulator sees (under mode 1 the simulator rejects it with the same text)."""
    sent = []

    def on_snapshot(context, msg, indicators):
        if not sent:
            sent.append(True)
            time = context["tradeTime"] if when is None else when
            cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", time, np.int32(5), 10.01,
                                                               np.int64(100), np.int32(1)), "buy")
    settings = stock.config(1, matchingMode=np.int32(matching_mode), outputOrderInfo=True)
    rows = [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)]
    return settings, {"onSnapshot": cv.FunctionDef(on_snapshot)}, None, [stock.snapshots(rows)]


CASES = [(run, group, mode) for run, group, modes in [(stock_run, "stock", (3,)),
    (contract_run, "futures", (1, 2, 3)), (contract_run, "universal", (1, 3)), (contract_run, "option", (1, 3)),
    (cfets_run, "CFETSBond", (1, 3)), (xshg_run, "XSHGBond", (1,))] for mode in modes]


@pytest.mark.parametrize("run, group, matching_mode", CASES, ids=[f"{g}-{m}" for _, g, m in CASES])
@pytest.mark.parametrize("timed", [True, False])
def test_an_order_without_a_time_is_rejected(engines, run, group, matching_mode, timed):
    name = f"untimed_{group}_{matching_mode}_{timed}"
    settings, callbacks, reference, batches = run(group, matching_mode, None if timed else NULL_TIME)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False,
                                                 *[reference] * (reference is not None))
    engines.append(name)
    for batch in batches:
        cv.plugin_backtest_appendQuotationMsg(engine, batch)
    cv.plugin_backtest_appendEndMarker(engine)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    if timed:    # the same order with its time fills
        assert 1 in details["orderStatus"].tolist()
        return
    assert details["orderStatus"].tolist() == [-1]
    assert details["orderInfo"].tolist() == [UNTIMED]
    assert details["tradeQty"].tolist() == [0]


# ---- an order stamped ahead of the engine's time waits for its own stamp alone ----

import invariants_backtest_support as inv  # noqa: E402


def fills_of_a_buy_at_the_first_quote(kind, name, ahead, where):
    """The trade-detail rows of a buy one tick over the quotes' price stamped with the first quote's
    time, sent from that quote's callback or from initialize; with `ahead`, sent after a buy three
    ticks under it stamped 13:30, which never fills. The rows as (status, trade time, price,
    quantity); None when the engine takes no order before its first quote."""
    days = inv.WEEKDAYS[:1]
    first = inv.at(days[0], "09:31")
    ids, refused = [], []

    def send(context, stamp):
        if ids or refused:
            return
        try:
            if ahead:
                kind.submit(context["engine"], inv.at(days[0], "13:30"), round(kind.price - 3 * kind.tick, 6),
                            kind.lot, 1, "ahead")
            ids.extend(kind.submit(context["engine"], stamp, round(kind.price + kind.tick, 6), kind.lot, 1, "now"))
        except RuntimeError as error:
            # Before its first quote a contract has no price, and a direct fill nothing to fill at.
            assert "has not been received yet" in str(error), error
            refused.append(str(error))

    callbacks = {kind.quote_callback: cv.FunctionDef(
        lambda context, msg, indicators: send(context, context["tradeTime"]) if where == "quote" else None)}
    if where == "initialize":
        callbacks["initialize"] = cv.FunctionDef(lambda context: send(context, first))
    engine = inv.create_kind(kind, name, days, callbacks)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    if refused:
        return None
    trades = kind.query("getTradeDetails", engine).to_pandas()
    status = "status" if "orderStatus" not in trades else "orderStatus"
    mine = trades[trades["orderId"] == ids[-1]]
    return [tuple(row) for row in mine[[status, "tradeTime", "tradePrice", "tradeQty"]].itertuples(index=False)]


@pytest.mark.parametrize("where", ["quote", "initialize"])
@pytest.mark.parametrize("kind_name", list(inv.KINDS))
def test_an_order_stamped_ahead_holds_back_no_later_order(engines, kind_name, where):
    kind = inv.KINDS[kind_name]()
    alone_name, behind_name = f"ahead_alone_{kind_name}_{where}", f"ahead_behind_{kind_name}_{where}"
    engines.extend([alone_name, behind_name])
    alone = fills_of_a_buy_at_the_first_quote(kind, alone_name, False, where)
    behind = fills_of_a_buy_at_the_first_quote(kind, behind_name, True, where)
    if alone is None:
        assert behind is None
        return
    assert any(row[0] == 1 for row in alone), alone
    assert behind == alone


# ---- matching mode 3 has nothing to wait in: an order stamped ahead of the engine is rejected ----

def in_mode_3(make):
    def kind():
        made = make()
        made.config = dict(made.config, matchingMode=np.int32(3))
        return made
    return kind


MODE_3_KINDS = {"stock": inv.KINDS["stock_mode3"], "stock snapshots": in_mode_3(inv.stock_snapshot_kind),
                "stock ticks": in_mode_3(inv.stock_tick_kind), "credit": inv.KINDS["credit_mode3"],
                "futures": in_mode_3(inv.futures_kind), "option": in_mode_3(inv.option_kind),
                "CFETSBond": in_mode_3(inv.bond_kind)}
MINUTE = np.timedelta64(1, "m")
# Each stamp from the time the context shows (from beforeTrading, the day's first quote).
STAMPS = {"equal": lambda now: now, "behind": lambda now: now - MINUTE,
          "ahead same day": lambda now: now + 90 * MINUTE, "next day": lambda now: now + np.timedelta64(1, "D"),
          # Days the engine has settled: a fill there would be in no daily row.
          "previous day": lambda now: now - np.timedelta64(1, "D"),
          "previous day's last quote": lambda now: inv.at(inv.WEEKDAYS[0], "14:59")}
# The engine settles the first day at its last quote.
SETTLED = inv.at(inv.WEEKDAYS[0], "14:59")


def mode_3_rows(kind, name, where, stamp_of):
    """The rows of one buy sent from the 09:32 quote of the second day (of the first: "first
    quote") or from beforeTrading of the second day, stamped from the context's time; with that
    time."""
    days = inv.WEEKDAYS[:2]
    sent = {}

    def send(context):
        now = np.datetime64(context["tradeTime"].to_python(), "ms")
        sent.update(now=now, stamp=stamp_of(now))
        sent["id"] = kind.submit(context["engine"], sent["stamp"], round(kind.price + kind.tick, 6), kind.lot, 1,
                                 "buy")[0]

    def on_quote(context, msg, indicators):
        day = days[0] if where == "first quote" else days[1]
        if not sent and np.datetime64(context["tradeTime"].to_python(), "ms") == inv.at(day, "09:32"):
            send(context)

    def before_trading(context):
        if not sent and str(context["tradeDate"]) == "2024.03.05":
            send(context)
    callbacks = {kind.quote_callback: cv.FunctionDef(on_quote) if where != "beforeTrading" else
                 cv.FunctionDef(lambda context, msg, indicators: None)}
    if where == "beforeTrading":
        callbacks["beforeTrading"] = cv.FunctionDef(before_trading)
    engine = inv.create_kind(kind, name, days, callbacks)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    mine = trades[trades["orderId"] == sent["id"]]
    rows = [(status, np.datetime64(time, "ms"), qty, info)
            for status, time, qty, info in mine[["orderStatus", "tradeTime", "tradeQty", "orderInfo"]].itertuples(
                index=False)]
    return rows, sent


def timestamp_text(time):
    return str(time).replace("-", ".")


@pytest.mark.parametrize("case", list(STAMPS))
@pytest.mark.parametrize("where", ["quote", "beforeTrading", "first quote"])
@pytest.mark.parametrize("kind_name", list(MODE_3_KINDS))
def test_matching_mode_3_rejects_an_order_stamped_ahead_of_the_engine(engines, kind_name, where, case):
    name = f"mode3_stamp_{kind_name}_{where}_{case}".replace(" ", "_")
    engines.append(name)
    rows, sent = mode_3_rows(MODE_3_KINDS[kind_name](), name, where, STAMPS[case])
    stamp, now = sent["stamp"], sent["now"]
    if rows and rows[0][0] == -1:   # refused at the engine's time, the one the context showed
        assert rows[0][1] == now, rows
    if stamp < inv.WEEKDAYS[0]:     # no day of the run holds it
        assert [row[0] for row in rows] == [-1] and rows[0][2] == 0, rows
        assert rows[0][3] == (f"matchingMode 3 fills an order at once: its time {timestamp_text(stamp)} is before "
                              f"the engine's first day {timestamp_text(inv.WEEKDAYS[0])}."), rows
        return
    if stamp <= SETTLED < now:
        assert [row[0] for row in rows] == [-1] and rows[0][2] == 0, rows
        assert rows[0][3] == (f"matchingMode 3 fills an order at once: its time {timestamp_text(stamp)} falls in a "
                              f"day the engine settled at {timestamp_text(SETTLED)}."), rows
        return
    if stamp <= now:    # filled at once, at its own time
        assert [row[:3] for row in rows][-1:] == [(1, stamp, MODE_3_KINDS[kind_name]().lot)], rows
        return
    # Rejected at once, nothing filled: an order of the next day is not booked today.
    assert [row[0] for row in rows] == [-1] and rows[0][2] == 0, rows
    assert rows[0][3] == (f"matchingMode 3 fills an order at once: its time {timestamp_text(stamp)} is ahead of "
                          f"the engine's time {timestamp_text(now)}."), rows


@pytest.mark.parametrize("case", ["equal", "ahead same day"])
def test_matching_mode_3_raises_a_bond_direction_it_never_fills_whatever_its_time(engines, case):
    """Only bids and offers fill at once: another direction is raised, also when its time would
    have it rejected."""
    kind, raised = MODE_3_KINDS["CFETSBond"](), []
    name = f"mode3_bond_direction_{case}".replace(" ", "_")
    engines.append(name)

    def on_snapshot(context, msg, indicators):
        if raised:
            return
        stamp = STAMPS[case](np.datetime64(context["tradeTime"].to_python(), "ms"))
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_submitOrder(context["engine"], ("B1", stamp, np.int32(1), np.int32(1), 100.0,
                                                               np.int64(kind.lot), 0.0, np.int64(0), np.int32(4),
                                                               np.int64(0), "X_BOND"), "buy")
        raised.append(str(info.value))
    engine = inv.create_kind(kind, name, inv.WEEKDAYS[:1], {"onSnapshot": cv.FunctionDef(on_snapshot)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(inv.WEEKDAYS[:1]))
    assert raised == ["[PLUGIN::BACKTEST] Invalid order direction 4"]
    assert len(cv.plugin_backtest_getTradeDetails(engine).to_pandas()) == 0


# A night session belongs to the next trading day: its orders are of a day not yet settled, while
# one stamped in the day session before it falls in the settled day.
NIGHT_BARS = [("2024-03-04T09:31", "2024-03-04"), ("2024-03-04T14:59", "2024-03-04"),
              ("2024-03-04T21:01", "2024-03-05"), ("2024-03-05T09:31", "2024-03-05"),
              ("2024-03-05T14:59", "2024-03-05")]


@pytest.mark.parametrize("sent_at, stamp, filled", [
    ("2024-03-04T21:01", "2024-03-04T21:01", True), ("2024-03-04T21:01", "2024-03-04T14:00", False),
    ("2024-03-05T09:31", "2024-03-04T21:01", True), ("2024-03-05T09:31", "2024-03-04T14:59", False),
    ("2024-03-05T09:31", "2024-03-05T09:31", True)])
def test_matching_mode_3_night_session_orders_belong_to_the_next_day(engines, sent_at, stamp, filled):
    kind = inv.KINDS["futures"]()
    kind.config = dict(kind.config, matchingMode=np.int32(3))
    name = f"mode3_night_{sent_at}_{stamp}".replace(":", "").replace("-", "")
    engines.append(name)
    ms = lambda text: np.datetime64(text, "ms")  # noqa: E731
    frame = pd.DataFrame({"symbol": "IF2404", "symbolSource": "CFFEX", "tradeTime": [ms(t) for t, _ in NIGHT_BARS],
                          "tradingDay": [np.datetime64(d) for _, d in NIGHT_BARS], "open": 3500.0, "low": 3500.0,
                          "high": 3500.0, "close": 3500.0, "volume": 200, "upLimitPrice": 3850.0,
                          "downLimitPrice": 3150.0})
    ids = []

    def on_bar(context, msg, indicators):
        if np.datetime64(context["tradeTime"].to_python(), "ms") == ms(sent_at):
            ids.extend(kind.submit(context["engine"], ms(stamp), 3500.2, 1, 1, "buy"))
    engine = inv.create_kind(kind, name, [np.datetime64("2024-03-04"), np.datetime64("2024-03-05")],
                             {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, inv.ended(frame, inv.CONTRACT_BAR_TYPES))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    rows = trades[trades["orderId"] == ids[0]][["orderStatus", "tradeTime", "orderInfo"]].values.tolist()
    if filled:
        assert [row[:2] for row in rows] == [[1, pd.Timestamp(stamp)]], rows
    else:
        assert [row[0] for row in rows] == [-1], rows
        assert rows[0][2].endswith("falls in a day the engine settled at 2024.03.04T14:59:00.000."), rows


# Nights (calendar date of the evening, trading day): Wednesday's and Thursday's nights, Friday's for
# Monday over the weekend (its after-midnight quotes on Saturday), Monday's for Wednesday over a
# Tuesday holiday. Each night has quotes at 21:30 and 00:30, each trading day at 09:35 and 14:59.
TIMER_NIGHTS = [("2024-03-06", "2024-03-07"), ("2024-03-07", "2024-03-08"), ("2024-03-08", "2024-03-11"),
                ("2024-03-11", "2024-03-13")]
TIMER_TIMES = ["21:30", "00:30", "09:35"]


def night_session_quote_times():
    """Each night's quote times at the timers' times with its trading day, in time order."""
    times = []
    for evening, day in TIMER_NIGHTS:
        after_midnight = str(np.datetime64(evening) + 1)
        for date, clock in [(evening, "21:30"), (after_midnight, "00:30"), (day, "09:35"), (day, "14:59")]:
            times.append((np.datetime64(f"{date}T{clock}", "ms"), np.datetime64(day)))
    return times


@pytest.mark.parametrize("data_type", [3, 1], ids=["minute bars", "snapshots"])
def test_night_session_timers_run_on_every_night_also_over_a_weekend_or_holiday(engines, data_type):
    """A timer runs on each night's quotes of its time, also where the after-midnight quotes fall on a
    Saturday or a holiday: on bars at the bar of its time, on snapshots (10 s before and after each
    time) seeing the one before it. Each runs once for its quotes: the trading day's own 00:30, which
    no quote reaches, does not run again with a stale one."""
    import datetime
    ran = []

    def timer(context, msg, indicators):
        ran.append(np.datetime64(context["tradeTime"].to_python(), "ms"))

    times = night_session_quote_times()
    ten = np.timedelta64(10, "s")
    if data_type == 3:
        frame = pd.DataFrame({"symbol": "rb2405", "symbolSource": "SHFE", "tradeTime": [t for t, _ in times],
                              "tradingDay": [d for _, d in times], "open": 3500.0, "low": 3500.0, "high": 3500.0,
                              "close": 3500.0, "volume": 100, "upLimitPrice": 4000.0, "downLimitPrice": 3000.0})
        quotes, types, callback = frame, inv.CONTRACT_BAR_TYPES, "onBar"
        expected = [t for t, _ in times if str(t)[11:16] in TIMER_TIMES]
    else:
        stamps = [(t + shift, d) for t, d in times for shift in (-ten, ten)]
        quotes = pd.DataFrame({"symbol": "rb2405", "symbolSource": "SHFE", "timestamp": [t for t, _ in stamps],
                               "tradingDay": [d for _, d in stamps], "lastPrice": 3500.0, "upLimitPrice": 4000.0,
                               "downLimitPrice": 3000.0, "totalBidQty": 10, "totalOfferQty": 10,
                               "bidPrice": [[3499.0]] * len(stamps), "bidQty": [[10]] * len(stamps),
                               "offerPrice": [[3501.0]] * len(stamps), "offerQty": [[10]] * len(stamps),
                               "highPrice": 3501.0, "lowPrice": 3499.0})
        types = dict(inv.SNAPSHOT_TYPES, tradingDay="DATE", highPrice="DOUBLE", lowPrice="DOUBLE")
        callback = "onSnapshot"
        expected = [t - ten for t, _ in times if str(t)[11:16] in TIMER_TIMES]
    reference = cv.convert_table(pd.DataFrame({
        "symbol": ["rb2405"], "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [1.0], "commission": [0.0], "deliveryCommissionMode": np.int32([1])}), {})
    timers = cv.convert_dictionary({datetime.time(*map(int, clock.split(":"))): cv.FunctionDef(timer)
                                    for clock in TIMER_TIMES}, "SECOND", "ANY", True)
    config = {"strategyGroup": "futures", "dataType": np.int32(data_type), "cash": 1e6,
              "startDate": np.datetime64(TIMER_NIGHTS[0][1]), "endDate": np.datetime64(TIMER_NIGHTS[-1][1])}
    name = f"night_timers_{data_type}"
    engine = cv.plugin_backtest_createBacktester(name, config, {callback: cv.FunctionDef(lambda c, m, i: None),
                                                                "onTimer": timers}, False, reference)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, inv.ended(quotes, types))
    assert ran == expected


# Nights whose last quote before midnight leaves timers after it: (quotes as (time, trading day),
# timers, what each timer sees as its tradeTime). Each runs once, at the night's first quote after its
# time of the same trading day, whatever calendar day that quote carries, with the quote before its
# time, as a timer on the same calendar day does.
LATE_NIGHT_TIMER_CASES = {
    "gap_before_midnight": ([("2024-03-04 14:59:00", "2024-03-04"), ("2024-03-04 21:00:00", "2024-03-05"),
                             ("2024-03-04 22:00:00", "2024-03-05"), ("2024-03-05 00:30:00", "2024-03-05"),
                             ("2024-03-05 09:00:00", "2024-03-05"), ("2024-03-05 14:59:00", "2024-03-05")],
                            ["22:30", "23:00", "00:10"],
                            [("22:30", "2024-03-04 22:00:00"), ("23:00", "2024-03-04 22:00:00"),
                             ("00:10", "2024-03-04 22:00:00")]),
    "night_ending_before_midnight": ([("2024-03-04 14:59:00", "2024-03-04"), ("2024-03-04 21:00:00", "2024-03-05"),
                                      ("2024-03-04 23:00:00", "2024-03-05"), ("2024-03-05 09:00:00", "2024-03-05"),
                                      ("2024-03-05 14:59:00", "2024-03-05")],
                                     ["23:30", "01:00"],
                                     [("23:30", "2024-03-04 23:00:00"), ("01:00", "2024-03-04 23:00:00")]),
    "last_second_of_the_day": ([("2024-03-04 14:59:00", "2024-03-04"), ("2024-03-04 21:00:00", "2024-03-05"),
                                ("2024-03-04 23:59:59", "2024-03-05"), ("2024-03-05 00:30:00", "2024-03-05"),
                                ("2024-03-05 09:00:00", "2024-03-05")],
                               ["23:59:58", "23:59:59"],
                               [("23:59:58", "2024-03-04 21:00:00"), ("23:59:59", "2024-03-04 23:59:59")]),
    # Friday night of Monday, its after-midnight quotes on Saturday.
    "over_a_weekend": ([("2024-03-01 14:59:00", "2024-03-01"), ("2024-03-01 21:00:00", "2024-03-04"),
                        ("2024-03-01 23:59:59", "2024-03-04"), ("2024-03-02 00:30:00", "2024-03-04"),
                        ("2024-03-04 09:00:00", "2024-03-04"), ("2024-03-04 14:59:00", "2024-03-04")],
                       ["23:59:59", "00:00"],
                       [("23:59:59", "2024-03-01 23:59:59"), ("00:00", "2024-03-01 23:59:59")]),
    # A trading day of a night alone: its 23:30 comes after its last quote and runs at no quote of the
    # next trading day, whether that one opens with its own night (where the next day's 23:30 runs,
    # once) or at 09:00.
    "night_only_day_then_a_night": ([("2024-03-04 21:00:00", "2024-03-05"), ("2024-03-04 23:00:00", "2024-03-05"),
                                     ("2024-03-05 21:00:00", "2024-03-06"), ("2024-03-06 09:00:00", "2024-03-06")],
                                    ["23:30"],
                                    [("23:30", "2024-03-05 21:00:00")]),
    # A timer between the day session's end and the night runs with the next trading day's first night
    # quote, which carries its calendar date, seeing the day session's last quote.
    "between_the_day_and_the_night": ([("2024-03-04 14:59:00", "2024-03-04"), ("2024-03-04 21:00:00", "2024-03-05"),
                                       ("2024-03-04 22:00:00", "2024-03-05"), ("2024-03-05 09:00:00", "2024-03-05")],
                                      ["16:00"],
                                      [("16:00", "2024-03-04 14:59:00")]),
    "night_only_day_then_a_morning": ([("2024-03-04 21:00:00", "2024-03-05"), ("2024-03-04 23:00:00", "2024-03-05"),
                                       ("2024-03-06 09:00:00", "2024-03-06"), ("2024-03-06 14:59:00", "2024-03-06")],
                                      ["23:30"], []),
}
NIGHT_ENGINES = {
    "futures": ({"strategyGroup": "futures"}, "RB2405", "XSGE", 3800.0),
    "futures_equity": ({"strategyGroup": "futures", "futuresType": "equity"}, "RB2405", "XSGE", 3800.0),
    "futures_universal": ({"strategyGroup": "futures", "futuresType": "universal"}, "RB2405", "XSGE", 3800.0),
    "option": ({"strategyGroup": "option"}, "M2405-C-3000", "XDCE", 50.0),
}


def night_reference(group, symbol):
    if group == "futures":
        return cv.convert_table(pd.DataFrame({
            "symbol": [symbol], "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0],
            "priceTick": [1.0], "commission": [0.0], "deliveryCommissionMode": np.int32([1])}), {})
    last = np.datetime64("2024-03-29")
    return cv.convert_table(pd.DataFrame({
        "symbol": [symbol], "underlyingAssetType": np.int32([1]), "multiplier": [10.0], "type": np.int32([1]),
        "strikePrice": [3000.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0], "priceTick": [0.5],
        "commission": [0.0], "deliveryCommissionMode": np.int32([1]), "lastTradingDay": [last],
        "exerciseDate": [last], "exerciseSettlementDate": [last]}),
        dict.fromkeys(["lastTradingDay", "exerciseDate", "exerciseSettlementDate"], "DATE"))


@pytest.mark.parametrize("engine_name", list(NIGHT_ENGINES))
@pytest.mark.parametrize("case", list(LATE_NIGHT_TIMER_CASES))
def test_a_night_timer_after_the_last_quote_before_midnight_runs_at_the_next_quote(engines, engine_name, case):
    import datetime
    quotes, clocks, expected = LATE_NIGHT_TIMER_CASES[case]
    changes, symbol, source, price = NIGHT_ENGINES[engine_name]
    ran = []

    def timer_at(clock):
        def timer(context, msg, indicators):
            ran.append((clock, str(np.datetime64(context["tradeTime"].to_python(), "s")).replace("T", " ")))
        return cv.FunctionDef(timer)

    n = len(quotes)
    frame = pd.DataFrame({"symbol": symbol, "symbolSource": source,
                          "timestamp": [np.datetime64(t, "ms") for t, _ in quotes],
                          "tradingDay": [np.datetime64(d) for _, d in quotes], "lastPrice": price,
                          "upLimitPrice": price * 2, "downLimitPrice": price / 2, "totalBidQty": 10,
                          "totalOfferQty": 10, "bidPrice": [[price - 1]] * n, "bidQty": [[10]] * n,
                          "offerPrice": [[price + 1]] * n, "offerQty": [[10]] * n, "highPrice": price,
                          "lowPrice": price})
    if changes["strategyGroup"] == "option":
        frame["underlyingPrice"] = 3000.0
    types = dict(inv.SNAPSHOT_TYPES, tradingDay="DATE", highPrice="DOUBLE", lowPrice="DOUBLE",
                 underlyingPrice="DOUBLE")
    timers = cv.convert_dictionary({datetime.time.fromisoformat(clock): timer_at(clock) for clock in clocks},
                                   "SECOND", "ANY", True)
    config = {"dataType": np.int32(1), "cash": 1e6, "startDate": np.datetime64(quotes[0][1]),
              "endDate": np.datetime64(quotes[-1][1]), **changes}
    name = f"late_night_timers_{engine_name}_{case}"
    engine = cv.plugin_backtest_createBacktester(name, config, {"onSnapshot": cv.FunctionDef(lambda c, m, i: None),
                                                                "onTimer": timers},
                                                 False, night_reference(changes["strategyGroup"], symbol))
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, inv.ended(frame, {k: v for k, v in types.items()
                                                                    if k in frame.columns}))
    assert ran == expected


# ---- on minute bars an order reaches the simulator no earlier than the bar the strategy has seen ----

def rows_of_a_buy_sent_at_the_second_bar(kind, name, stamp_of):
    """The rows (status, trade time, price, quantity) and the sendTimes of a buy one tick over the
    quotes' price sent from the first day's 09:32 bar, stamped from that bar's time."""
    days = inv.WEEKDAYS[:1]
    ids = []

    def on_bar(context, msg, indicators):
        now = np.datetime64(context["tradeTime"].to_python(), "ms")
        if not ids and now == inv.at(days[0], "09:32"):
            ids.extend(kind.submit(context["engine"], stamp_of(now), round(kind.price + kind.tick, 6), kind.lot, 1,
                                   "buy"))
    engine = inv.create_kind(kind, name, days, {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    mine = trades[trades["orderId"] == ids[0]]
    rows = [tuple(row) for row in mine[["orderStatus", "tradeTime", "tradePrice", "tradeQty"]].itertuples(index=False)]
    return rows, set(mine["sendTime"])


BACK_DATED = {"half a minute": lambda now: now - np.timedelta64(30, "s"),
              "the bar before": lambda now: now - MINUTE,
              "a day before the run": lambda now: now - np.timedelta64(3, "D")}


@pytest.mark.parametrize("case", list(BACK_DATED))
@pytest.mark.parametrize("kind_name", ["stock", "credit", "futures", "option", "multi"])
def test_a_back_dated_order_is_matched_from_the_bar_after_the_one_it_was_sent_on(engines, kind_name, case):
    """The strategy has seen the bar its onBar gets: an order stamped before it, sent there, is matched
    as one stamped with the bar's time, from the next bar on, never against the bar it has seen; its
    rows keep the time it gave as their sendTime."""
    kind = inv.KINDS[kind_name]()
    names = [f"back_dated_{kind_name}_{case}".replace(" ", "_"), f"at_the_bar_{kind_name}_{case}".replace(" ", "_")]
    engines.extend(names)
    stamp_of = BACK_DATED[case]
    back_dated, sent = rows_of_a_buy_sent_at_the_second_bar(kind, names[0], stamp_of)
    at_the_bar, _ = rows_of_a_buy_sent_at_the_second_bar(kind, names[1], lambda now: now)
    assert back_dated == at_the_bar
    assert back_dated[-1][:2] == (1, pd.Timestamp(inv.at(inv.WEEKDAYS[0], "14:59")))
    assert sent == {pd.Timestamp(stamp_of(inv.at(inv.WEEKDAYS[0], "09:32")))}


@pytest.mark.parametrize("stamp", [None, "2024-03-10T10:00", "2024-03-01T10:00"])
def test_a_market_order_before_its_symbols_first_bar_is_refused_at_the_engines_time(engines, stamp):
    """A market order on a symbol without a bar yet that day is matched at once and refused: its rows
    carry the engine's time, the bar the strategy is on, whatever its own stamp (days after the run's
    end, or before its start), which stays its sendTime."""
    first, other = "600000.XSHG", "600036.XSHG"
    rows = [(first, "2024-03-04 09:31"), (other, "2024-03-05 09:31"), (other, "2024-03-05 09:32"),
            (first, "2024-03-05 09:33"), ("END", "2024-03-05 09:33")]
    frame = pd.DataFrame({"symbol": [s for s, _ in rows], "tradeTime": pd.to_datetime([t for _, t in rows]),
                          "open": 10.0, "low": 10.0, "high": 10.0, "close": 10.0, "volume": 100_000,
                          "upLimitPrice": 11.0, "downLimitPrice": 9.0})
    name = f"market_unquoted_{stamp}".replace(":", "").replace("-", "")
    engines.append(name)
    sent = []

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.05T09:31:00.000":
            when = context["tradeTime"] if stamp is None else np.datetime64(stamp, "ms")
            sent.append(when)
            cv.plugin_backtest_submitOrder(context["engine"], (first, when, np.int32(0), 10.0, np.int64(100),
                                                               np.int32(1)), "market")
    settings = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-05"),
                "strategyGroup": "stock", "dataType": np.int32(3), "cash": 200_000.0, "outputOrderInfo": True}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, stock.BAR_TYPES))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(trades["orderStatus"]) == [4, -1]
    assert (trades["tradeTime"] == pd.Timestamp("2024-03-05 09:31")).all()
    assert (trades["sendTime"] == pd.Timestamp(stamp or "2024-03-05 09:31")).all()


@pytest.mark.parametrize("stamp, refusal", [
    ("2024-03-20T10:00", "is after the run's endDate 2024.03.05."),
    ("2023-01-03T10:00", "is before the run's startDate 2024.03.04."),
    ("1970-01-01T00:00", "is before the run's startDate 2024.03.04."),
    ("2024-03-05T10:00", "is after the run's startDate 2024.03.04, the only day an order from initialize fills on."),
    ("2024-03-04T10:00", None)])
def test_matching_mode_3_holds_an_order_from_initialize_to_the_runs_dates(engines, stamp, refusal):
    """In initialize the engine has no time to compare a bond order with: one stamped on another day than
    the run's first is refused instead of filled then and counted in the first day, holding its bonds
    before its own trade; its rows carry its own time inside the run's dates, no time outside them."""
    kind = in_mode_3(inv.bond_kind)()
    name = f"mode3_initialize_{stamp}".replace(":", "").replace("-", "")
    engines.append(name)
    when = np.datetime64(stamp, "ms")
    callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None),
                 "initialize": cv.FunctionDef(lambda context: kind.submit(
                     context["engine"], when, round(kind.price + kind.tick, 6), kind.lot, 1, "init"))}
    engine = inv.create_kind(kind, name, inv.WEEKDAYS[:2], callbacks)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(inv.WEEKDAYS[:2]))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    if refusal is None:
        assert list(trades["orderStatus"]) == [1]
        return
    assert list(trades["orderStatus"]) == [-1]
    assert trades["orderInfo"][0] == f"matchingMode 3 fills an order at once: its time {timestamp_text(when)} {refusal}"
    inside = inv.WEEKDAYS[0] <= when.astype("datetime64[D]") <= inv.WEEKDAYS[1]
    assert list(trades["tradeTime"]) == [pd.Timestamp(when) if inside else pd.NaT]


# (the clock of a bond order sent from initialize on the first day, the events it is told between,
# what onOrder hears, its row as (status, trade time, send time)); the day's quotes are at 09:30:30,
# 09:31, 09:31:30, 09:32, 14:58:30 and 14:59.
HELD_INITIALIZE_CASES = [
    ("09:00", (None, "09:30:30"), [4, 1], (1, "09:00", "09:00")),
    ("10:00", ("09:32:00", "14:58:30"), [4, 1], (1, "10:00", "10:00")),
    ("15:30", ("14:59:00", "afterTrading"), [-1], (-1, "14:59", "15:30"))]


@pytest.mark.parametrize("clock, between, heard, row", HELD_INITIALIZE_CASES)
def test_matching_mode_3_holds_an_order_from_initialize_until_the_quotes_reach_its_time(engines, clock, between,
                                                                                        heard, row):
    """In initialize the engine has no time yet: a bond order of the first day waits for that day's
    quotes to reach its time and fills then, at its own time, before the strategy hears of the quote
    that reached it, as one sent from that quote's callback would; one stamped after the day's last
    quote, which a callback of that day rejects as ahead of its time, is rejected when the day ends."""
    kind = in_mode_3(inv.bond_kind)()
    name = f"mode3_held_initialize_{clock}".replace(":", "")
    engines.append(name)
    day = inv.WEEKDAYS[0]
    events = []

    def on_order(context, orders):
        events.extend(("order", int(o["status"].to_python())) for o in inv.as_list(orders))

    callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: events.append(
                     str(context["tradeTime"].to_python())[11:19])),
                 "onOrder": cv.FunctionDef(on_order),
                 "afterTrading": cv.FunctionDef(lambda context: events.append("afterTrading")),
                 "initialize": cv.FunctionDef(lambda context: kind.submit(
                     context["engine"], inv.at(day, clock), round(kind.price + kind.tick, 6), kind.lot, 1, "init"))}
    engine = inv.create_kind(kind, name, inv.WEEKDAYS[:2], callbacks)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(inv.WEEKDAYS[:2]))
    told = [i for i, event in enumerate(events) if isinstance(event, tuple)]
    assert [events[i][1] for i in told] == heard
    assert told == list(range(told[0], told[0] + len(told)))
    before, after = between
    assert (events[told[0] - 1] if told[0] > 0 else None) == before
    assert events[told[-1] + 1] == after
    trades = kind.query("getTradeDetails", engine).to_pandas()
    status, trade, sent = row
    assert [tuple(r) for r in trades[["orderStatus", "tradeTime", "sendTime"]].itertuples(index=False)] == [
        (status, pd.Timestamp(inv.at(day, trade)), pd.Timestamp(inv.at(day, sent)))]
    if status == -1:
        assert trades["orderInfo"][0] == (
            "matchingMode 3 fills an order from initialize once the quotes of its day reach its time: its time "
            "2024.03.04T15:30:00.000 is after the last quote of 2024.03.04, at 2024.03.04T14:59:00.000.")


# Where a held 10:00 order is cancelled (from initialize, or from the 09:31 quote's callback), by
# which selection (its id, or every order of a symbol and label), and the rows left: a cancel that
# selects it ends it at its own time once the quotes reach it (never before its time), and it never
# fills; one whose label does not match leaves it to fill.
HELD_CANCEL_CASES = [
    ("initialize", "id", "held", [(2, "10:00", 100000)]),
    ("09:31:00", "id", "held", [(2, "10:00", 100000)]),
    ("09:31:00", "all", "held", [(2, "10:00", 100000)]),
    ("09:31:00", "id", "other", [(1, "10:00", 100000)])]


@pytest.mark.parametrize("where, selection, label, rows", HELD_CANCEL_CASES)
def test_an_order_held_for_its_time_is_open_and_can_be_cancelled(engines, where, selection, label, rows):
    """A bond order from initialize waiting for the quotes to reach its time is an open order: listed
    by getOpenOrders, and cancelled by cancelOrder, the strategy told (status 2)."""
    kind = in_mode_3(inv.bond_kind)()
    name = f"mode3_held_cancel_{where}_{selection}_{label}".replace(":", "")
    engines.append(name)
    day = inv.WEEKDAYS[0]
    ids, listed, told = [], [], []

    def cancel(engine):
        listed.append([int(o["orderId"].to_python()) for o in inv.as_list(cv.plugin_backtest_backtestGetOpenOrders(
            engine))])
        cv.plugin_backtest_cancelOrder(engine, "B1", ids if selection == "id" else [], label)

    def initialize(context):
        ids[:] = kind.submit(context["engine"], inv.at(day, "10:00"), round(kind.price + kind.tick, 6), kind.lot, 1,
                             "held")
        if where == "initialize" and not listed:
            cancel(context["engine"])

    def on_snapshot(context, msg, indicators):
        if str(context["tradeTime"].to_python())[11:19] == where and not listed:
            cancel(context["engine"])

    def on_order(context, orders):
        told.extend(int(o["status"].to_python()) for o in inv.as_list(orders))

    engine = inv.create_kind(kind, name, [day], {"initialize": cv.FunctionDef(initialize),
                                                 "onSnapshot": cv.FunctionDef(on_snapshot),
                                                 "onOrder": cv.FunctionDef(on_order)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([day]))
    assert listed == [ids]
    trades = kind.query("getTradeDetails", engine).to_pandas()
    assert [tuple(r) for r in trades[["orderStatus", "tradeTime", "tradeQty"]].itertuples(index=False)] == [
        (status, pd.Timestamp(inv.at(day, time)), qty) for status, time, qty in rows]
    assert told[-1] == rows[-1][0]
    assert kind.open_orders(engine) == 0


# Orders from initialize (time, price, quantity, direction) all waiting for one quote, the times of
# those cancelled there, and the rows (order id, status, trade time) they end in: handled in time
# order, whatever order they were sent in, a refusal (cash, position) stamped at the order's own time
# as a fill is, so no row goes back. A cancellation made before any quote has no time of the engine's
# to be stamped at: the order waits, no longer open, and ends (status 2) where the quotes handle it,
# at its own time among the others', or with the refusals of those the quotes never reach (at the
# day's last quote); the strategy is told then. Written at once at its own time, a cancelled 10:00
# order's row came before a 09:00 fill.
BUY = (100.03, 100_000, 1)
HELD_ORDER_CASES = [
    ([("09:00", 100.03, 600_000, 1), ("10:00", 100.03, 600_000, 1), ("10:30", 99.97, 600_000, -1)], (),
     [(1, 1, "09:00"), (2, -1, "10:00"), (3, 1, "10:30")]),
    ([("10:30", 100.03, 100_000, 1), ("10:00", 100.03, 100_000, 1)], (),
     [(2, 1, "10:00"), (1, 1, "10:30")]),
    ([("10:30", 100.03, 100_000, 1), ("10:00", 99.97, 100_000, -1)], (),
     [(2, -1, "10:00"), (1, 1, "10:30")]),
    ([("10:00", *BUY), ("09:00", *BUY)], ("10:00",), [(2, 1, "09:00"), (1, 2, "10:00")]),
    ([("10:00", *BUY), ("10:30", *BUY)], ("10:00",), [(1, 2, "10:00"), (2, 1, "10:30")]),
    ([("10:30", *BUY), ("09:00", *BUY), ("10:00", *BUY)], ("10:30", "10:00"),
     [(2, 1, "09:00"), (3, 2, "10:00"), (1, 2, "10:30")]),
    ([("15:30", *BUY), ("09:00", *BUY)], ("15:30",), [(2, 1, "09:00"), (1, 2, "14:59")]),
    ([("15:30", *BUY), ("16:00", *BUY)], ("15:30",), [(1, 2, "14:59"), (2, -1, "14:59")])]


@pytest.mark.parametrize("orders, cancelled, rows", HELD_ORDER_CASES)
def test_orders_held_for_their_time_are_handled_in_time_order(engines, orders, cancelled, rows):
    kind = in_mode_3(inv.bond_kind)()
    name = "mode3_held_order_" + "_".join(clock for clock, *_ in orders).replace(":", "") + "_" + "".join(
        cancelled).replace(":", "")
    engines.append(name)
    day = inv.WEEKDAYS[0]
    told, listed = [], []

    def initialize(context):
        engine = context["engine"]
        ids = {clock: kind.submit(engine, inv.at(day, clock), price, qty, direction, clock)[0]
               for clock, price, qty, direction in orders}
        # A second cancellation of the same order changes nothing.
        for _ in range(2):
            if cancelled:
                cv.plugin_backtest_cancelOrder(engine, "B1", [ids[clock] for clock in cancelled], "")
        listed.append(sorted(int(o["orderId"].to_python()) for o in inv.as_list(
            cv.plugin_backtest_backtestGetOpenOrders(engine))))
        told.append("initialized")

    def on_order(context, reports):
        told.extend((int(o["orderId"].to_python()), int(o["status"].to_python())) for o in inv.as_list(reports))

    engine = inv.create_kind(kind, name, [day], {"initialize": cv.FunctionDef(initialize),
                                                 "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None),
                                                 "onOrder": cv.FunctionDef(on_order)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([day]))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    assert [tuple(r) for r in trades[["orderId", "orderStatus", "tradeTime"]].itertuples(index=False)] == [
        (order, status, pd.Timestamp(inv.at(day, time))) for order, status, time in rows]
    # A cancelled one is no longer listed, and the strategy hears of each order's end only when the
    # quotes handle it, after initialize.
    assert listed[-1] == [i + 1 for i, (clock, *_) in enumerate(orders) if clock not in cancelled]
    quoted = told[len(told) - told[::-1].index("initialized"):]
    ended = [entry for entry in told if entry != "initialized" and entry[1] != 4]
    assert ended == [entry for entry in quoted if entry[1] != 4] == [(order, status) for order, status, _ in rows]


# Orders from initialize (times, each a buy of 100_000 at 100.03), where one of them is cancelled
# (from the onOrder of the fill of the order at a time, or from the quote at a time), and the rows
# (order id, status, trade time) they end in. A waiting order ends no earlier than its own time,
# whatever the cancellation comes from: it is no longer listed, and ends (status 2) at its own time
# once the quotes reach it, or with the refusals of those they never reach (at the day's last quote);
# the strategy is told then. Stamped at once, the cancellation's row stood at the fill's time, or
# the quote's, before the order's own time.
HELD_CALLBACK_CANCEL_CASES = [
    (["09:00", "10:00"], ("onOrder", "09:00"), "10:00", [(1, 1, "09:00"), (2, 2, "10:00")]),
    (["10:00", "10:30"], ("onOrder", "10:00"), "10:30", [(1, 1, "10:00"), (2, 2, "10:30")]),
    (["10:00", "10:30", "10:45"], ("onOrder", "10:00"), "10:30",
     [(1, 1, "10:00"), (2, 2, "10:30"), (3, 1, "10:45")]),
    (["10:00", "10:30"], ("onSnapshot", "09:31"), "10:30", [(1, 1, "10:00"), (2, 2, "10:30")]),
    (["09:00", "15:30"], ("onOrder", "09:00"), "15:30", [(1, 1, "09:00"), (2, 2, "14:59")])]


@pytest.mark.parametrize("orders, where, target, rows", HELD_CALLBACK_CANCEL_CASES,
                         ids=["from a fill, the next order", "from a fill reached late", "between two fills",
                              "from a quote before its time", "never reached"])
def test_a_waiting_order_cancelled_from_a_callback_ends_no_earlier_than_its_own_time(engines, orders, where,
                                                                                      target, rows):
    kind = in_mode_3(inv.bond_kind)()
    name = "mode3_held_callback_cancel_" + "_".join(orders + [where[0], where[1], target]).replace(":", "")
    engines.append(name)
    day = inv.WEEKDAYS[0]
    ids, told, listed = {}, [], []

    def initialize(context):
        ids.update((clock, kind.submit(context["engine"], inv.at(day, clock), *BUY, clock)[0]) for clock in orders)

    def cancel(engine):
        if listed:
            return
        # A second cancellation of the same order changes nothing.
        for _ in range(2):
            cv.plugin_backtest_cancelOrder(engine, "B1", [ids[target]], "")
        listed.append(sorted(int(o["orderId"].to_python()) for o in inv.as_list(
            cv.plugin_backtest_backtestGetOpenOrders(engine))))
        told.append("cancelled")

    def on_order(context, reports):
        ended = [(int(o["orderId"].to_python()), int(o["status"].to_python())) for o in inv.as_list(reports)]
        told.extend(ended)
        if where[0] == "onOrder" and (ids[where[1]], 1) in ended:
            cancel(context["engine"])

    def on_snapshot(context, msg, indicators):
        if where[0] == "onSnapshot" and str(context["tradeTime"].to_python())[11:16] == where[1]:
            cancel(context["engine"])

    engine = inv.create_kind(kind, name, [day], {"initialize": cv.FunctionDef(initialize),
                                                 "onSnapshot": cv.FunctionDef(on_snapshot),
                                                 "onOrder": cv.FunctionDef(on_order)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([day]))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    assert [tuple(r) for r in trades[["orderId", "orderStatus", "tradeTime"]].itertuples(index=False)] == [
        (order, status, pd.Timestamp(inv.at(day, time))) for order, status, time in rows]
    # No longer listed once cancelled; the strategy hears of its end once, after the cancellation,
    # and of every end in the rows' order.
    assert listed == [sorted(i for clock, i in ids.items() if clock != target and clock != where[1])]
    assert told.index((ids[target], 2)) > told.index("cancelled")
    assert [entry for entry in told if entry != "cancelled" and entry[1] != 4] == [
        (order, status) for order, status, _ in rows]


def rows_of_a_buy_sent_on_a_fill(kind, name, callback, stamp_of):
    """The rows (status, trade time) of a buy one tick over the quotes' price sent from the callback
    that reports the fill, on the 09:32 bar, of a buy sent from the 09:31 bar; stamped from the
    callback's time."""
    day = inv.WEEKDAYS[0]
    first, second = [], []

    def on_bar(context, msg, indicators):
        if not first and np.datetime64(context["tradeTime"].to_python(), "ms") == inv.at(day, "09:31"):
            first.extend(kind.submit(context["engine"], context["tradeTime"], round(kind.price + kind.tick, 6),
                                     kind.lot, 1, "first"))

    def on_report(context, reports):
        fill = callback == "onTrade" or any(int(r["status"].to_python()) == 1 for r in inv.as_list(reports))
        if first and not second and fill:
            now = np.datetime64(context["tradeTime"].to_python(), "ms")
            second.extend(kind.submit(context["engine"], stamp_of(now), round(kind.price + kind.tick, 6), kind.lot,
                                      1, "second"))
    engine = inv.create_kind(kind, name, [day], {"onBar": cv.FunctionDef(on_bar),
                                                 callback: cv.FunctionDef(on_report)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([day]))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    mine = trades[trades["orderId"] == second[0]]
    return [tuple(row) for row in mine[["orderStatus", "tradeTime"]].itertuples(index=False)]


@pytest.mark.parametrize("callback", ["onTrade", "onOrder"])
@pytest.mark.parametrize("kind_name", ["stock", "credit", "futures", "option", "multi"])
def test_an_order_sent_on_a_fill_is_never_matched_against_the_bar_that_filled(engines, kind_name, callback):
    """A fill reported on a bar tells the strategy that bar's prices: an order it sends then, stamped
    before that bar, is matched from the next bar on, as one stamped with the callback's time."""
    kind = inv.KINDS[kind_name]()
    names = [f"on_fill_{kind_name}_{callback}_{case}" for case in ("back_dated", "at_the_bar")]
    engines.extend(names)
    back_dated = rows_of_a_buy_sent_on_a_fill(kind, names[0], callback, lambda now: now - np.timedelta64(30, "s"))
    at_the_bar = rows_of_a_buy_sent_on_a_fill(kind, names[1], callback, lambda now: now)
    assert back_dated == at_the_bar
    assert back_dated[-1] == (1, pd.Timestamp(inv.at(inv.WEEKDAYS[0], "14:59")))


@pytest.mark.parametrize("group", ["stock", "futures"])
def test_a_market_order_on_a_symbol_quoted_earlier_is_stamped_when_it_arrives(engines, group):
    """A market order on a symbol whose latest bar is older than the callback fills at that bar's
    close, with its rows at the callback's time, never before the order was sent."""
    quiet, busy = ("600036.XSHG", "600000.XSHG") if group == "stock" else ("IC2404", "IF2404")
    rows = [(busy, "09:31"), (quiet, "09:31"), (busy, "09:32"), (busy, "09:33"), (busy, "09:34"), (quiet, "09:34")]
    frame = pd.DataFrame({"symbol": [s for s, _ in rows],
                          "tradeTime": pd.to_datetime(["2024-03-04 " + t for _, t in rows]),
                          "open": 20.0, "low": 20.0, "high": 20.0, "close": 20.0, "volume": 100_000,
                          "upLimitPrice": 22.0, "downLimitPrice": 18.0})
    name = f"market_on_quiet_{group}"
    engines.append(name)

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:33:00.000":
            if group == "stock":
                order = (quiet, context["tradeTime"], np.int32(0), 0.0, np.int64(100), np.int32(1))
            else:
                order = (quiet, "CFFEX", context["tradeTime"], np.int32(0), 0.0, 0.0, np.int32(1), np.int32(1),
                         np.int32(0))
            cv.plugin_backtest_submitOrder(context["engine"], order, "market")
    settings = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
                "strategyGroup": group, "dataType": np.int32(3), "cash": 1e7, "outputOrderInfo": True}
    if group == "stock":
        table, reference = inv.ended(frame, inv.BAR_TYPES), None
    else:
        frame["symbolSource"], frame["tradingDay"] = "CFFEX", inv.trading_day(frame)
        table = inv.ended(frame[list(inv.CONTRACT_BAR_TYPES)], inv.CONTRACT_BAR_TYPES)
        reference = inv.reference_of({"kind": "futures", "symbols": [busy, quiet]})
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False, reference)
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(trades["orderStatus"]) == [4, 1]
    assert (trades["tradeTime"] == pd.Timestamp("2024-03-04 09:33")).all()
    assert trades["tradePrice"].iloc[-1] == 20.0


# ---- an order stamped ahead on the simulator's engines: a cancel before its time ----

CANCEL_SYMBOLS = {"stock": "600000.XSHG", "securityCreditAccount": "600000.XSHG", "futures": "IF2404",
                  "option": "10006000", "multiAsset": "IF2404", "CFETSBond": "B1", "XSHGBond": "B1"}
TOO_EARLY = "The cancelation of an order must be made later than the order time."


def cancel_of_an_order_stamped_ahead(kind, name, where):
    """A buy under the market stamped 20 minutes after the day's first quote, sent from it, with a
    buy at the market; cancelled from the next quote or from the first onOrder of that buy. What
    the cancel left: (the time of the callback that made it, the cancelled order's rows as (status,
    time, info), what onOrder told of it then as (status, updateTime))."""
    day = inv.WEEKDAYS[0]
    ids, seen = {}, {}
    args = (kind.account,) if kind.account else ()

    def now(context):
        return pd.Timestamp(np.datetime64(context["tradeTime"].to_python(), "ms"))

    def cancel(context):
        seen["at"] = now(context)
        cv.plugin_backtest_cancelOrder(context["engine"], CANCEL_SYMBOLS.get(kind.group, ""), [ids["ahead"]], "",
                                       *args)

    def on_quote(context, msg, indicators):
        if not ids:
            stamp = np.datetime64(context["tradeTime"].to_python(), "ms")
            ids["ahead"] = kind.submit(context["engine"], stamp + np.timedelta64(20, "m"),
                                       round(kind.price - 3 * kind.tick, 6), kind.lot, 1, "ahead")[0]
            ids["now"] = kind.submit(context["engine"], stamp, round(kind.price + kind.tick, 6), kind.lot, 1, "now")[0]
        elif where == "quote" and "at" not in seen:
            cancel(context)

    def on_order(context, reports):
        for report in inv.as_list(reports):
            order, status = int(inv.plain(report["orderId"])), int(inv.plain(report["status"]))
            if "at" in seen and order == ids["ahead"] and "told" not in seen:
                seen["told"] = (status, pd.Timestamp(np.datetime64(report["updateTime"].to_python(), "ms")))
            if where == "onOrder" and "at" not in seen and order == ids.get("now"):
                cancel(context)

    engine = inv.create_kind(kind, name, [day], {kind.quote_callback: cv.FunctionDef(on_quote),
                                                 "onOrder": cv.FunctionDef(on_order)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([day]))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    status = "status" if "orderStatus" not in trades else "orderStatus"
    mine = trades[trades["orderId"] == ids["ahead"]]
    info = mine["orderInfo"] if "orderInfo" in mine else pd.Series([None] * len(mine), index=mine.index)
    rows = list(zip(mine[status], mine["tradeTime"], info))
    return seen["at"], rows, seen.get("told")


# Snapshots and ticks report nothing of the buy at the market by their second quote: cancelled from a
# quote only.
CANCEL_AHEAD_CASES = [(kind, where) for kind in ("stock", "credit", "futures", "option", "multi", "bond", "xshg_bond",
                                                 "crypto_spot") for where in ("quote", "onOrder")] + [
    ("stock_snapshot", "quote"), ("stock_tick", "quote")]


@pytest.mark.parametrize("kind_name, where", CANCEL_AHEAD_CASES)
def test_a_cancel_before_the_time_of_an_order_stamped_ahead_is_refused_at_the_callbacks_time(engines, kind_name,
                                                                                             where):
    """The simulator takes no cancellation made before its order's own time: refused at once at the
    clock of the callback that made it (a quote, or a fill's onOrder alike), the order staying
    open. The cryptocurrency engine stamps its orders with its own time: there it cancels."""
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, outputOrderInfo=True)
    name = f"cancel_ahead_{kind_name}_{where}"
    engines.append(name)
    at, rows, told = cancel_of_an_order_stamped_ahead(kind, name, where)
    if kind.group == "cryptocurrency":
        assert rows[-1][0] == 2 and rows[-1][1] >= at, rows
        return
    refusals = [row for row in rows if row[0] == -2]
    assert refusals == [(-2, at, TOO_EARLY)], rows
    assert told == (-2, at)
    # The order itself stays open, to end with the day.
    assert rows[-1][0] in (-3, -1), rows


# ---- bonds: what a callback does is stamped at its own time, whichever bond's quote it reads ----

def bond_rows_from_b2s_callbacks(kind, name, config, act):
    """The trade rows (order id, label, status, time) and onOrder's reports (id, status, updateTime)
    of a run where `act(context, ids)` is called from each of B2's quotes (each half a minute before
    B1's), after a buy of B1 under the market sent from B1's first quote; also the callbacks' times."""
    day = inv.WEEKDAYS[0]
    ids, told, times = {}, [], []

    def on_snapshot(context, msg, indicators):
        now = pd.Timestamp(np.datetime64(context["tradeTime"].to_python(), "ms"))
        if "rest" not in ids and str(now)[11:19] == "09:31:00":
            ids["rest"] = kind.submit(context["engine"], context["tradeTime"], 99.5, kind.lot, 1, "rest")[0]
        elif str(now)[17:19] == "30" and act(context, ids, now):
            times.append(now)

    def on_order(context, reports):
        told.extend((int(inv.plain(r["orderId"])), int(inv.plain(r["status"])),
                     pd.Timestamp(np.datetime64(r["updateTime"].to_python(), "ms"))) for r in inv.as_list(reports))

    engine = cv.plugin_backtest_createBacktester(name, dict(kind.config, startDate=day, endDate=day, **config),
                                                 {"onSnapshot": cv.FunctionDef(on_snapshot),
                                                  "onOrder": cv.FunctionDef(on_order)}, False, kind.reference([day]))
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([day]))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    rows = [tuple(r) for r in trades[["orderId", "label", "orderStatus", "tradeTime"]].itertuples(index=False)]
    return rows, told, times


IMMEDIATE_CANCEL_CASES = [(kind, immediate, latency, "09:31:30" if immediate or latency == -1 else "09:32:00")
                          for kind in ("bond", "xshg_bond") for immediate in (True, False) for latency in (0, -1)]


@pytest.mark.parametrize("kind_name, immediate, latency, ends", IMMEDIATE_CANCEL_CASES)
def test_a_bond_cancel_from_another_bonds_quote_ends_no_earlier_than_that_quote(engines, kind_name, immediate,
                                                                                latency, ends):
    """A cancel of a B1 order made from B2's 09:31:30 quote: at once (immediateCancel, or latency -1)
    at that quote's time, the time the callback shows, never at B1's earlier quote; otherwise at B1's
    next quote. No row goes back."""
    kind = inv.KINDS[kind_name]()
    name = f"bond_cancel_from_b2_{kind_name}_{immediate}_{latency}".replace("-", "m")
    engines.append(name)

    def act(context, ids, now):
        if "rest" not in ids or str(now)[11:19] != "09:31:30":
            return False
        cv.plugin_backtest_cancelOrder(context["engine"], "B1", [ids["rest"]], "")
        return True

    rows, told, times = bond_rows_from_b2s_callbacks(kind, name, {"immediateCancel": immediate,
                                                                  "latency": np.int32(latency)}, act)
    assert rows[-1] == (1, "rest", 2, pd.Timestamp(f"{inv.WEEKDAYS[0]} {ends}"))
    assert all(a[3] <= b[3] for a, b in zip(rows, rows[1:])), rows
    assert told[-1] == (1, 2, rows[-1][3])


@pytest.mark.parametrize("kind_name", ["bond", "xshg_bond"])
def test_a_bond_refusal_and_position_update_from_a_quote_are_stamped_at_its_time(engines, kind_name):
    """From B2's 09:30:30 quote (on the exchange stream a book closed by B1's 09:31 rows) a buy
    refused for cash and an updatePosition carry 09:30:30, the time the callback shows, on both
    bond engines."""
    kind = inv.KINDS[kind_name]()
    name = f"bond_stamps_from_b2_{kind_name}"
    engines.append(name)

    def act(context, ids, now):
        if "much" in ids:
            return False
        ids["much"] = kind.submit(context["engine"], context["tradeTime"], 100.02, kind.lot * 100_000, 1, "much")[0]
        cv.plugin_backtest_updatePosition(context["engine"], "B1", np.int64(1000), 100.0)
        return True

    rows, told, times = bond_rows_from_b2s_callbacks(kind, name, {"isBacktestMode": False}, act)
    first = pd.Timestamp(f"{inv.WEEKDAYS[0]} 09:30:30")
    assert times == [first]
    assert [row for row in rows if row[1] in ("much", "__update_position")] == [
        (1, "much", -1, first), (2, "__update_position", 1, first)]
    assert told[0] == (1, -1, first)
