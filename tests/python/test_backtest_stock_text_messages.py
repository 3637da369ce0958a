"""Stock backtests fed text messages (dataType 0): the frequency stream and the combined stream of
ticks and snapshots, as a Python strategy sees them."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

DAY = np.datetime64("2024-01-02T00:00:00.000", "ms")
MESSAGE_TYPES = {"time": "TIMESTAMP", "type": "STRING", "text": "STRING", "symbol": "STRING"}


def at(clock, day=0):
    hours, minutes, seconds = clock.split(":")
    return DAY + np.timedelta64(day, "D") + np.timedelta64(
        int(hours) * 3600000 + int(minutes) * 60000 + int(round(float(seconds) * 1000)), "ms")


def stamp(time):
    return str(time).replace("-", ".")


def text(kind, time, symbol, number, price=10.0):
    source = "XSHE" if symbol.endswith(".XSHE") else "XSHG"
    if kind == "snapshot":
        return f"{symbol},{source},{stamp(time)},{price},11.0,9.0,100,100,9.99,100,10.01,100,,1,10.0"
    kinds = "1,0" if kind == "trade" else "0,2"
    return f"{symbol},{source},{stamp(time)},{kinds},{price},100,{number},0,1,1,{number}"


def messages(rows):
    """rows: (type, clock[, symbol[, day]]); "END" rows carry no text."""
    times, types, texts, symbols = [], [], [], []
    for number, row in enumerate(rows, start=1):
        kind, clock = row[0], row[1]
        symbol = row[2] if len(row) > 2 else "600000.XSHG"
        time = at(clock, row[3] if len(row) > 3 else 0)
        times.append(time)
        types.append(kind)
        texts.append("" if kind == "END" else text(kind, time, symbol, number))
        symbols.append("END" if kind == "END" else symbol)
    frame = pd.DataFrame({"time": np.array(times, dtype="datetime64[ms]"), "type": types, "text": texts,
                          "symbol": symbols})
    return cv.convert_table(frame, MESSAGE_TYPES)


def config(frequency, **changes):
    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
                "dataType": np.int32(0), "strategyGroup": "stock", "cash": 1e6, "commission": 0.0003,
                "tax": 0.001, "frequency": np.int32(frequency), "enableSubscriptionToTickQuotes": True}
    settings.update(changes)
    return settings


@pytest.fixture
def engines(runtime):
    made = []

    def create(name, settings):
        calls = []

        def day(context):
            return str(context["tradeDate"])

        def daily(name):
            return cv.FunctionDef(lambda context: calls.append((name, day(context))))

        def quote(name):
            return cv.FunctionDef(lambda context, msg, indicators: calls.append((name, day(context), len(msg))))

        def initialize(context):
            pass

        def report(context, message):
            pass

        f = cv.FunctionDef
        engine = cv.plugin_backtest_createBacktestEngine(
            name, settings, None, f(initialize), daily("beforeTrading"), quote("onTick"), quote("onSnapshot"),
            f(report), f(report), daily("afterTrading"), daily("finalize"))
        made.append(name)
        return engine, calls

    yield create
    for name in made:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


def test_both_tick_engines_are_made(engines):
    engines("txt", config(0))
    names = [entry[0] for entry in cv.MatchingEngineSimulator.list()]
    assert [n for n in names if n.startswith("txt_")] == ["txt_XSHG_backtest", "txt_XSHE_backtest"]


def test_frequency_stream(engines):
    engine, calls = engines("freq", config(1000))
    cv.plugin_backtest_appendQuotationMsg(engine, messages([
        ("entrust", "09:30:00.001", "000001.XSHE"), ("entrust", "09:30:00.500"), ("trade", "09:30:01.000")]))
    # The first message closes the empty period 0, before the first day opens.
    assert calls == [("onSnapshot", "2024.01.02", 0), ("beforeTrading", "2024.01.02")]
    cv.plugin_backtest_appendQuotationMsg(engine, messages([("entrust", "09:30:01.001"), ("END", "15:00:00")]))
    # Ticks per exchange (one symbol each, Shanghai first), then one snapshot of both exchanges.
    assert calls[2:] == [("onTick", "2024.01.02", 1), ("onTick", "2024.01.02", 1),
                         ("onSnapshot", "2024.01.02", 2), ("onTick", "2024.01.02", 1),
                         ("onSnapshot", "2024.01.02", 1), ("afterTrading", "2024.01.02"),
                         ("finalize", "2024.01.02")]


def test_combined_stream_groups_and_days(engines):
    engine, calls = engines("comb", config(0))
    cv.plugin_backtest_appendQuotationMsg(engine, messages([
        ("entrust", "09:30:00"), ("trade", "09:30:00"), ("snapshot", "09:30:00"),
        ("snapshot", "09:30:00", "600001.XSHG"), ("entrust", "09:30:01"),
        ("snapshot", "09:30:00", "600000.XSHG", 1), ("END", "15:00:00", "END", 1)]))
    assert calls == [("beforeTrading", "2024.01.02"), ("onTick", "2024.01.02", 1), ("onSnapshot", "2024.01.02", 2),
                     # The day's last ticks come with their own date, before the day's settlement.
                     ("onTick", "2024.01.02", 1), ("afterTrading", "2024.01.02"),
                     ("beforeTrading", "2024.01.03"), ("onSnapshot", "2024.01.03", 1),
                     ("afterTrading", "2024.01.03"), ("finalize", "2024.01.03")]


@pytest.mark.parametrize("frequency", [0, 3000])
@pytest.mark.parametrize("triggered, end_row", [(False, False), (True, False), (True, True)],
                         ids=["appendEndMarker", "trigger_then_appendEndMarker", "trigger_then_end_row"])
def test_every_end_delivers_the_messages_held_back_as_an_end_row_does(engines, frequency, triggered, end_row):
    """The last period (frequency) or the last ticks (combined) of a day reach the strategy before the
    day is settled, and once, whether an "END" row, appendEndMarker or a settlement the strategy
    triggers ends them."""
    def day(number):
        return [("entrust", "09:30:00.001", "600000.XSHG", number),
                ("snapshot" if frequency == 0 else "entrust", "09:30:00.500", "600000.XSHG", number),
                ("entrust", "09:40:00", "600000.XSHG", number)]
    end = [("END", "15:00:00", "END", 1)]
    settings = config(frequency, isBacktestMode=False, enableIndicatorOptimize=False)
    engine, by_row = engines(f"end_row_{frequency}_{triggered}_{end_row}", settings)
    cv.plugin_backtest_appendQuotationMsg(engine, messages(day(0) + day(1) + end))
    engine, calls = engines(f"end_call_{frequency}_{triggered}_{end_row}", settings)
    cv.plugin_backtest_appendQuotationMsg(engine, messages(day(0)))
    if triggered:
        cv.plugin_backtest_triggerDailySettlement(engine)
        # The day's held-back messages went out before its settlement.
        assert calls == by_row[:by_row.index(("afterTrading", "2024.01.02")) + 1]
    cv.plugin_backtest_appendQuotationMsg(engine, messages(day(1) + (end if end_row else [])))
    if not end_row:
        cv.plugin_backtest_appendEndMarker(engine)
    assert calls == by_row
    last_quote = ("onSnapshot", "2024.01.03", 1) if frequency else ("onTick", "2024.01.03", 1)
    assert by_row[-3:] == [last_quote, ("afterTrading", "2024.01.03"), ("finalize", "2024.01.03")]


GOOD = [("entrust", "09:30:00"), ("trade", "09:30:01")]


@pytest.mark.parametrize("frequency, rows, error", [
    (1000, GOOD + [("snapshot", "09:30:02")],
     "Invalid message type, only trade and entrust types are supported when the dataType is 0 "
     "and the frequency is greater than 0. At row 2 (600000.XSHG)."),
    (0, GOOD + [("Snapshot", "09:30:02")], "Wrong msgType: Snapshot. At row 2 (600000.XSHG)."),
    (1000, [("entrust", "09:30:02"), ("entrust", "09:30:00.5")],
     "The timestamp of quotation must be incremental. Row 1 (600000.XSHG) is at 2024.01.02T09:30:00.500, "
     "before row 0 (600000.XSHG) at 2024.01.02T09:30:02.000."),
    # Within one period of the frequency, and in the combined stream, the clock never goes back either.
    (1000, GOOD + [("entrust", "09:30:01.800"), ("entrust", "09:30:01.500")],
     "The timestamp of quotation must be incremental. Row 3 (600000.XSHG) is at 2024.01.02T09:30:01.500, "
     "before row 2 (600000.XSHG) at 2024.01.02T09:30:01.800."),
    (0, GOOD + [("entrust", "09:29:02", "600001.XSHG")],
     "The timestamp of quotation must be incremental. Row 2 (600001.XSHG) is at 2024.01.02T09:29:02.000, "
     "before row 1 (600000.XSHG) at 2024.01.02T09:30:01.000."),
    (0, GOOD + [("entrust", "09:30:02", "600000.SH")],
     "Invalid symbol source, must be 'XSHG' or 'XSHE'. At row 2 (600000.SH)."),
    (1000, GOOD + [("END", "15:00:00"), ("entrust", "15:00:01")],
     "The END row must be the last row of its table, but 1 row follows it (row 2)."),
])
def test_refused_messages_end_the_run_before_any_message_runs(engines, frequency, rows, error):
    engine, calls = engines("bad", config(frequency))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, messages(rows))
    assert str(info.value) == "[PLUGIN::BACKTEST] " + error
    assert calls == []


def with_field(kind, field, value):
    """A message of `kind` at 09:30:02 (row 2 after GOOD) whose text has `value` at field `field`."""
    fields = text(kind, at("09:30:02"), "600000.XSHG", 3).split(",")
    fields[field] = value
    return ",".join(fields)


PRICE_RANGE = "a price is empty or a number from 0 and below 9.2e+15."


def off_the_clock(own):
    """The refusal of a message at row 2 (09:30:02) whose text carries the time `own`."""
    return (f"The message field timestamp holds {own}, not its row's time 2024.01.02T09:30:02.000: a message runs at "
            "its row's time, the run's one clock.")


# The fields inside a message's text: (frequency, kind, the message's text, the refusal).
@pytest.mark.parametrize("frequency, kind, message, error", [
    (1000, "entrust", with_field("entrust", 5, "-1.0"), f"The message field price holds -1: {PRICE_RANGE}"),
    (0, "trade", with_field("trade", 6, "-5"),
     "The message field qty holds -5: a quantity is empty or a number not below 0."),
    (0, "snapshot", with_field("snapshot", 3, "-1.0"), f"The message field lastPrice holds -1: {PRICE_RANGE}"),
    (0, "snapshot", with_field("snapshot", 8, "1e16"), f"The message field bidPrice holds 1e+16: {PRICE_RANGE}"),
    (0, "snapshot", with_field("snapshot", 11, "100|-1"),
     "The message field offerQty holds -1: a quantity is empty or a number not below 0."),
    (0, "snapshot", with_field("snapshot", 9, "100|200"),
     "the size of bid price and bid qty must be equal: bidPrice holds 1 and bidQty 2."),
    (1000, "entrust", with_field("entrust", 6, "1.5"),
     "Invalid quotation message: " + with_field("entrust", 6, "1.5") + "."),
    (0, "trade", "600000.XSHG,XSHG", "Invalid quotation message: 600000.XSHG,XSHG."),
    (1000, "entrust", with_field("entrust", 2, ""), "The message field timestamp is empty: a message needs its time."),
    (0, "trade", with_field("trade", 2, ""), "The message field timestamp is empty: a message needs its time."),
    (0, "snapshot", with_field("snapshot", 2, ""), "The message field timestamp is empty: a message needs its time."),
    # The row's `time` is the run's clock: a record's own time that is not it would stamp the fill
    # against it (or the snapshot handed to onSnapshot) off that clock; another day's would reach a
    # book holding the orders of the row's day, refused there only after the messages before it ran.
    (1000, "entrust", with_field("entrust", 2, "2024.01.02T11:00:00.000"), off_the_clock("2024.01.02T11:00:00.000")),
    (0, "entrust", with_field("entrust", 2, "2024.01.02T09:00:00.000"), off_the_clock("2024.01.02T09:00:00.000")),
    (1000, "entrust", with_field("entrust", 2, "2024.01.02T09:30:02.001"), off_the_clock("2024.01.02T09:30:02.001")),
    (1000, "entrust", with_field("entrust", 2, "2024.01.03T10:00:00.000"), off_the_clock("2024.01.03T10:00:00.000")),
    (0, "trade", with_field("trade", 2, "2024.01.03T09:30:02.000"), off_the_clock("2024.01.03T09:30:02.000")),
    (0, "snapshot", with_field("snapshot", 2, "2024.01.02T14:00:00.000"), off_the_clock("2024.01.02T14:00:00.000")),
    (0, "snapshot", with_field("snapshot", 2, "2024.01.04T09:30:02.000"), off_the_clock("2024.01.04T09:30:02.000")),
], ids=["tick price", "tick quantity", "last price", "level beyond range", "level quantity", "level counts",
        "not a whole quantity", "too few fields", "tick of no time", "trade of no time", "snapshot of no time",
        "tick later the same day", "tick earlier the same day", "tick a millisecond later", "tick of another day",
        "trade of another day", "snapshot later the same day", "snapshot of another day"])
def test_a_bad_field_inside_a_message_is_refused_before_any_message_runs(engines, frequency, kind, message, error):
    table = messages(GOOD + [(kind, "09:30:02"), ("END", "15:00:00")]).to_pandas()
    table.loc[2, "text"] = message
    engine, calls = engines("field", config(frequency))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, MESSAGE_TYPES))
    assert str(info.value) == "[PLUGIN::BACKTEST] " + error + " At row 2 (600000.XSHG)."
    assert calls == []


def with_fields(kind, changes, symbol="600000.XSHG"):
    """A message of `kind` at 09:30:02 (row 2 after GOOD) whose text has {field: value} of `changes`."""
    fields = text(kind, at("09:30:02"), symbol, 3).split(",")
    for field, value in changes.items():
        fields[field] = value
    return ",".join(fields)


NUMBER_EMPTY = "An exchange record rests under or names an order number, so the number must not be empty."
UNDER_NO_NUMBER = ("A new order record rests under its own side's number, or under seqNum when that is 0, so the two "
                   "must not both be 0.")


# A tick record the simulator's books do not take is refused as the same record in a tick table is,
# naming the message's row, before any message runs (it was refused when its group was replayed):
# (kind, {field: value}, the symbol, the refusal after the prefix with {place} for the row and symbol;
# None for a record taken).
@pytest.mark.parametrize("kind, changes, symbol, error", [
    ("entrust", {7: ""}, "600000.XSHG", NUMBER_EMPTY + "{place} buyNo is empty."),
    ("entrust", {7: "0", 11: "0"}, "600000.XSHG", UNDER_NO_NUMBER + "{place} buyNo and seqNum are 0."),
    ("entrust", {7: "0", 8: "0", 9: "2", 11: "0"}, "000001.XSHE", UNDER_NO_NUMBER + "{place} sellNo and seqNum are 0."),
    ("entrust", {7: "0", 11: ""}, "600000.XSHG", NUMBER_EMPTY + "{place} seqNum is empty."),
    ("entrust", {4: "10", 7: ""}, "600000.XSHG", NUMBER_EMPTY + "{place} buyNo is empty."),
    ("trade", {8: ""}, "000001.XSHE", NUMBER_EMPTY + "{place} sellNo is empty."),
    ("entrust", {6: "0"}, "600000.XSHG", "The order quantity must be positive.{place} qty is 0."),
    ("entrust", {6: ""}, "000001.XSHE", "The order quantity must be positive.{place} qty is empty."),
    ("entrust", {5: "0"}, "600000.XSHG",
     "A limit order record rests at its price, so it needs a price above 0 once rounded to 0.001.{place} price is 0."),
    ("entrust", {5: "0.0001"}, "000001.XSHE",
     "A limit order record rests at its price, so it needs a price above 0 once rounded to 0.001.{place} price is "
     "0.0001."),
    ("entrust", {4: "7"}, "600000.XSHG",
     "orderType must be 1,3 for market order or 2 for limit order or 10 for cancel order!{place}."),
    ("trade", {3: "2"}, "000001.XSHE", "sourceType must be 0 for order or 1 for trade!{place}."),
    ("trade", {4: "5"}, "000001.XSHE", "orderType must be 0 for deal or 1 for cancel order!{place}."),
    ("entrust", {4: "1"}, "600000.XSHG", "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2).{place}."),
    # Shenzhen's book takes market orders, and a cancellation or a trade of no quantity.
    ("entrust", {4: "1"}, "000001.XSHE", None),
    ("entrust", {4: "10", 6: "0"}, "000001.XSHE", None),
    ("trade", {6: "0"}, "600000.XSHG", None),
], ids=["empty own number", "own number and seqNum 0", "sell under no number", "empty seqNum", "empty cancelled number",
        "trade of an empty sell number", "no quantity", "empty quantity", "limit at 0", "limit rounded to 0",
        "unknown order type", "unknown source type", "unknown trade type", "market order in Shanghai",
        "market order in Shenzhen", "cancellation of no quantity", "trade of no quantity"])
@pytest.mark.parametrize("frequency", [0, 1000])
def test_a_tick_record_the_books_refuse_is_refused_before_any_message_runs(engines, frequency, kind, changes, symbol,
                                                                           error):
    table = messages(GOOD + [(kind, "09:30:02", symbol), ("END", "15:00:00")]).to_pandas()
    table.loc[2, "text"] = with_fields(kind, changes, symbol)
    engine, calls = engines("record", config(frequency))
    if error is None:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, MESSAGE_TYPES))
        assert calls[-1][0] == "finalize"
        return
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, MESSAGE_TYPES))
    assert str(info.value) == "[PLUGIN::BACKTEST] " + error.format(place=f" At row 2 ({symbol})")


ENTRUST = with_field("entrust", 11, "3")


# A type or a text is read up to its NUL: "entrust\0junk" ran as an entrust, a last field "3\0junk"
# as 3, and a NUL mid-record was refused with the record cut. (frequency, column, value, what it
# would be read as.)
@pytest.mark.parametrize("frequency, column, value, head", [
    (0, "type", "entrust\0junk", "entrust"),
    (1000, "type", "entrust\0", "entrust"),
    (0, "type", "\0entrust", "an empty type"),
    (0, "text", ENTRUST + "\0junk", ENTRUST),
    (1000, "text", ENTRUST + "\0junk", ENTRUST),
    (0, "text", ENTRUST.replace(",10.0,", ",10.0\0.5,"), ENTRUST.split(",10.0,")[0] + ",10.0"),
], ids=["type tail", "type tail, frequency", "type nul first", "text tail", "text tail, frequency", "text mid-field"])
def test_a_type_or_text_holding_a_nul_is_refused_before_any_message_runs(engines, frequency, column, value, head):
    table = messages(GOOD + [("entrust", "09:30:02"), ("END", "15:00:00")]).to_pandas()
    table.loc[2, column] = value
    engine, calls = engines("nul_" + column, config(frequency))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, MESSAGE_TYPES))
    role = "type" if column == "type" else "message"
    shown = value.replace("\0", "\\x00")
    assert str(info.value) == (f"[PLUGIN::BACKTEST] The message column {column} at row 2 (600000.XSHG): '{shown}' "
                               f"holds a NUL character: a {role} ends at it, and would be read as {head}.")
    assert calls == []


def test_a_bad_field_past_the_first_block_of_messages_is_refused_before_any_runs(engines):
    rows = [("entrust", f"09:30:{i // 1000:02d}.{i % 1000:03d}") for i in range(1100)]
    table = messages(rows).to_pandas()
    table.loc[1050, "text"] = table.loc[1050, "text"].replace(",10.0,", ",-2.0,")
    engine, calls = engines("field_late", config(0))
    with pytest.raises(RuntimeError, match=r"price holds -2: .* At row 1050 \(600000.XSHG\)\."):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, MESSAGE_TYPES))
    assert calls == []


def test_a_message_earlier_than_the_last_call_is_refused(engines):
    engine, calls = engines("back", config(0))
    cv.plugin_backtest_appendQuotationMsg(engine, messages(GOOD))
    seen = len(calls)
    with pytest.raises(RuntimeError, match=r"Row 0 \(600000.XSHG\) is at 2024.01.02T09:30:00.500, before a row "
                                           r"given earlier \(600000.XSHG\) at 2024.01.02T09:30:01.000."):
        cv.plugin_backtest_appendQuotationMsg(engine, messages([("entrust", "09:30:00.5")]))
    assert len(calls) == seen


@pytest.mark.parametrize("frequency", [0, 1000])
def test_configured_positions_are_held_from_the_first_day(engines, frequency):
    positions = cv.convert_table(pd.DataFrame({"symbol": ["600000.XSHG"], "longPosition": [500],
                                               "costPrice": [9.5], "closePrice": [10.0]}),
                                 {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE",
                                  "closePrice": "DOUBLE"})
    engine, _ = engines("held", config(frequency, setLastDayPosition=positions))
    cv.plugin_backtest_appendQuotationMsg(engine, messages([("entrust", "09:30:00.001")]))
    held = cv.plugin_backtest_getPosition(engine, "600000.XSHG")
    assert int(held["longPosition"][0]) == 500


@pytest.mark.parametrize("frequency", [0, 1000])
def test_an_order_open_at_a_days_end_is_dropped_at_that_days_last_message(runtime, frequency):
    """A buy below every price rests until the day's end: its -3 row and onOrder carry the day's last
    message time, not the next day's first."""
    sent, heard = [], []

    def quote(context, msg, indicators):
        if not sent and len(msg):       # the frequency stream's first period is empty, before the day
            order = ("600000.XSHG", context["tradeTime"].to_python(), np.int32(5), 9.0, np.int64(100), np.int32(1))
            sent.extend(int(i) for i in np.atleast_1d(cv.plugin_backtest_submitOrder(context["engine"], order, "rest")))

    def on_order(context, orders):
        for o in inv.as_list(orders):
            heard.append((int(o["orderId"].to_python()), int(o["status"].to_python()),
                          np.datetime64(o["updateTime"].to_python(), "ms")))

    f = cv.FunctionDef
    nothing = f(lambda context: None)
    name = f"text_drop_{frequency}"
    engine = cv.plugin_backtest_createBacktestEngine(
        name, config(frequency, outputOrderInfo=True), None, nothing, nothing, f(quote), f(quote), f(on_order),
        f(lambda context, trades: None), nothing, nothing)
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, messages([
            ("entrust", "09:30:00.001"), ("trade", "09:30:01.000"), ("entrust", "14:56:59.000"),
            ("entrust", "09:30:00.001", "600000.XSHG", 1), ("entrust", "09:30:02.000", "600000.XSHG", 1),
            ("END", "15:00:00", "END", 1)]))
        trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        dropped = trades[(trades["orderId"] == sent[0]) & (trades["orderStatus"] == -3)]
        assert len(dropped) == 1, trades
        assert dropped["tradeTime"].iloc[0] == pd.Timestamp(at("14:56:59.000")), trades
        assert [(i, s, t) for i, s, t in heard if s == -3] == [(sent[0], -3, at("14:56:59.000"))], heard
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


@pytest.mark.parametrize("depth, bids", [(1, [10.3]), (3, [10.3, 10.2, 10.1]), (5, [10.3, 10.2, 10.1, 10.0, 0.0])])
def test_depth_is_the_number_of_levels_of_the_snapshots_built_from_ticks(runtime, depth, bids):
    """Only the tick engines keep a book of their own: its depth is the levels each side of the
    snapshots handed to onSnapshot holds (filled with empty levels)."""
    seen = []
    f = cv.FunctionDef
    engine = cv.plugin_backtest_createBacktestEngine(
        "depth", config(1000, depth=np.int32(depth)), None, f(lambda context: None), f(lambda context: None),
        f(lambda context, msg, indicators: None),
        f(lambda context, msg, indicators: seen.append(msg.to_dict())), f(lambda context, msg: None),
        f(lambda context, msg: None), f(lambda context: None), f(lambda context: None))
    try:
        frame = messages([("entrust", f"09:30:00.{100 + k}") for k in range(4)] + [("END", "15:00:00")]).to_pandas()
        # four buy orders, 10.0 to 10.3
        frame["text"] = [row.replace(",10.0,", f",{10.0 + 0.1 * k:.1f},") for k, row in enumerate(frame["text"])]
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, MESSAGE_TYPES))
    finally:
        cv.plugin_backtest_dropBacktestEngine("depth")
    snapshot = next(msg["600000.XSHG"] for msg in seen if msg)
    assert list(snapshot["bidPrice"].to_list()) == pytest.approx(bids)
