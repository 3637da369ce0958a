"""The stock backtest over exchange entrust and trade rows: groups cut by frequency period (snapshots
built by the simulator) or by timestamp (exchange snapshots in the feed), day changes, rows carried
from one batch to the next, the rows a batch refuses, and the forms the callbacks take."""
import datetime
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_stock_text_messages as text_messages

DAY1 = np.datetime64("2024-01-02T00:00:00.000", "ms")
DAY2 = np.datetime64("2024-01-03T00:00:00.000", "ms")
SH, SZ = "600000.XSHG", "000001.XSHE"
TEXT_DAY = "2024.01.02"

TICK_TYPES = {"symbol": "STRING", "symbolSource": "INT", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "channelNo": "INT", "seqNum": "LONG"}
SNAPSHOT_TYPES = {"lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE",
                  "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]",
                  "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}


def at(ms, day=DAY1):
    """09:30 of `day` plus `ms` milliseconds."""
    return day + np.timedelta64(9 * 3600 * 1000 + 30 * 60 * 1000 + int(ms), "ms")


def row(symbol, time, kind="entrust", qty=100, price=10.0, source=None, order_type=None, seq=1):
    """One feed row; kind: entrust (a buy limit order), trade (a deal), snapshot."""
    source_type = {"entrust": 0, "trade": 1, "snapshot": 2}.get(kind, kind)
    if order_type is None:
        order_type = 2 if source_type == 0 else 0
    if source is None:
        source = 1 if symbol.endswith("XSHE") else 0
    return dict(symbol=symbol, symbolSource=source, timestamp=time, sourceType=source_type, orderType=order_type,
                price=price, qty=qty, buyNo=seq, sellNo=0, direction=1, channelNo=1, seqNum=seq)


def feed(rows, data_type):
    frame = pd.DataFrame(rows)
    frame["timestamp"] = np.array(frame["timestamp"].tolist(), dtype="datetime64[ms]")
    types = dict(TICK_TYPES)
    if data_type == 6:
        n = len(rows)
        frame["lastPrice"] = [10.0] * n
        frame["upLimitPrice"] = [11.0] * n
        frame["downLimitPrice"] = [9.0] * n
        frame["totalBidQty"] = [0] * n
        frame["totalOfferQty"] = [0] * n
        frame["bidPrice"] = [np.array([9.99])] * n
        frame["bidQty"] = [np.array([100], dtype="int64")] * n
        frame["offerPrice"] = [np.array([10.01])] * n
        frame["offerQty"] = [np.array([100], dtype="int64")] * n
        types.update(SNAPSHOT_TYPES)
    return cv.convert_table(frame, types)


def end(time):
    return row("END", time)


def settings(data_type=5, **changes):
    s = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
         "dataType": np.int32(data_type), "strategyGroup": "stock", "cash": 1e6, "commission": 0.0,
         "tax": 0.0, "enableSubscriptionToTickQuotes": True}
    if data_type == 5:
        s["frequency"] = np.int32(3000)
    s.update(changes)
    return s


def plain(value):
    """An engine table as a DataFrame, an engine dictionary as a dict (nested ones too)."""
    if isinstance(value, cv.Table):
        return value.to_pandas()
    if hasattr(value, "to_dict"):
        return {k: plain(v) for k, v in value.to_dict().items()}
    return value


def keys_of(msg):
    """The symbols a message names: a table's symbol column, a dictionary's keys or its symbol."""
    if isinstance(msg, pd.DataFrame):
        return list(msg["symbol"])
    if isinstance(msg, dict):
        return [msg["symbol"]] if "symbol" in msg and not isinstance(msg["symbol"], dict) else sorted(msg)
    return [str(msg)]


class Recorder:
    """Callbacks that keep (callback, trade date, symbols, message) of every call."""

    def __init__(self, on_tick=True):
        self.calls = []
        self.on_tick = on_tick

    def note(self, name):
        def call(context, msg, indicators=None):
            msg = plain(msg)
            # The indicator table is emptied after the call: keep its rows as they were.
            self.calls.append((name, str(context["tradeDate"]), keys_of(msg), msg, plain(indicators)))
        return call

    def callbacks(self):
        f = cv.FunctionDef

        def nothing(context):
            pass

        def day(name):
            def call(context):
                self.calls.append((name, str(context["tradeDate"]), [], None, None))
            return call
        return [f(nothing), f(day("beforeTrading")), f(self.note("onTick")) if self.on_tick else None,
                f(self.note("onSnapshot")), f(lambda c, o: None), f(lambda c, t: None), f(day("afterTrading")),
                f(day("finalize"))]

    def quotes(self):
        return [c for c in self.calls if c[0] in ("onTick", "onSnapshot")]


@pytest.fixture
def engines(runtime):
    made = []

    def create(name, config, recorder=None):
        recorder = recorder or Recorder(config.get("enableSubscriptionToTickQuotes", False))
        engine = cv.plugin_backtest_createBacktestEngine(name, config, None, *recorder.callbacks())
        made.append(name)
        return engine, recorder

    yield create
    for name in made:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


def append(engine, rows, data_type):
    cv.plugin_backtest_appendQuotationMsg(engine, feed(rows, data_type))


def prev_closes(entries):
    """entries: (symbol, date text, close)."""
    frame = pd.DataFrame({"symbol": [e[0] for e in entries],
                          "tradeDate": np.array([np.datetime64(e[1], "D") for e in entries]),
                          "prevClose": [e[2] for e in entries]})
    return cv.convert_table(frame, {"symbol": "STRING", "tradeDate": "DATE", "prevClose": "DOUBLE"})


# ---- rows a batch refuses ----

NUMBER_RULE = "An exchange record rests under or names an order number, so the number must not be empty."
UNDER_NO_NUMBER_RULE = ("A new order record rests under its own side's number, or under seqNum when that is 0, so "
                        "the two must not both be 0.")

BAD_ROWS = [
    # Refused by the intake, naming the row (and the code's value), before any row runs.
    ("zero timestamp", 5, [row(SH, at(1)), row(SZ, np.datetime64(0, "ms"))],
     f"[PLUGIN::BACKTEST] Quotation timestamp can'te be zero. At row 1 ({SZ})."),
    ("a lower period", 5, [row(SH, at(6001)), row(SZ, at(3000))],
     f"[PLUGIN::BACKTEST] The timestamp of quotation must be incremental. Row 1 ({SZ}) is at "
     f"{TEXT_DAY}T09:30:03.000, before row 0 ({SH}) at {TEXT_DAY}T09:30:06.001."),
    ("symbol source 2", 5, [row(SH, at(1)), row(SZ, at(2), source=2)],
     f"[PLUGIN::BACKTEST] invalid symbol source value. At row 1 ({SZ}) symbolSource is 2."),
    ("entrust order type 4", 5, [row(SH, at(1)), row(SZ, at(2), order_type=4)],
     f"[PLUGIN::BACKTEST] orderType must be 1, 2, 3, 10 in entrust quotation. At row 1 ({SZ}) orderType is 4."),
    ("trade order type 2", 5, [row(SH, at(1)), row(SZ, at(2), "trade", order_type=2)],
     f"[PLUGIN::BACKTEST] orderType must be 0 or 1 in trade quotation. At row 1 ({SZ}) orderType is 2."),
    ("a snapshot row in data type 5", 5, [row(SH, at(1)), row(SZ, at(2), "snapshot")],
     f"[PLUGIN::BACKTEST] Invalid snapshot quotation in data type 5. At row 1 ({SZ}) sourceType is 2."),
    ("source type 3", 6, [row(SH, at(1)), row(SZ, at(2), 3)],
     f"[PLUGIN::BACKTEST] Invalid source type 3. At row 1 ({SZ}) sourceType is 3."),
    ("an empty source type", 5, [row(SH, at(1)), row(SZ, at(2), None, order_type=2)],
     f"[PLUGIN::BACKTEST] Invalid source type. At row 1 ({SZ}) sourceType is empty."),
    # An order record rests in the book, which would drop one without a quantity with a log line only.
    ("an order record of qty 0", 5, [row(SH, at(1)), row(SZ, at(2), qty=0, seq=2)],
     f"[PLUGIN::BACKTEST] The order quantity must be positive. At row 1 ({SZ}) qty is 0."),
    ("an order record without qty", 6, [row(SH, at(1)), row(SH, at(2), qty=None, seq=2)],
     f"[PLUGIN::BACKTEST] The order quantity must be positive. At row 1 ({SH}) qty is empty."),
    # A limit order record rests at its price: an empty one, or one the book's thousandths round to
    # 0, would show an offer at 0.00 that nothing trades against (an infinite price arrives empty).
    *((f"a limit order record priced {shown} ({dt}, {sym})", dt, [row(SH, at(1)), row(sym, at(2), price=price, seq=2)],
       f"[PLUGIN::BACKTEST] A limit order record rests at its price, so it needs a price above 0 once rounded to "
       f"0.001. At row 1 ({sym}) price is {shown}.")
      for price, shown in ((None, "empty"), (np.nan, "empty"), (np.inf, "empty"), (0.0, "0"), (0.0004, "0.0004"))
      for dt, sym in ((5, SH), (6, SZ))),
    # A record's order numbers are how the book holds and names its orders: a first order under an
    # empty number (or under 0 in its own number and seqNum alike) rested where no record can name it,
    # and a second collided with it and was dropped with a log line only.
    *((f"{case} ({dt}, {sym})", dt, [row(SH, at(1)), {**row(sym, at(2), kind, seq=2, order_type=code), **change}],
       f"[PLUGIN::BACKTEST] {rule} At row 1 ({sym}) {said}.")
      for case, kind, code, change, rule, said in (
          ("a buy record without buyNo", "entrust", 2, {"buyNo": None}, NUMBER_RULE, "buyNo is empty"),
          ("a sell record without sellNo", "entrust", 2, {"direction": 2, "sellNo": None}, NUMBER_RULE,
           "sellNo is empty"),
          ("a buy record of buyNo 0 without seqNum", "entrust", 2, {"buyNo": 0, "seqNum": None}, NUMBER_RULE,
           "seqNum is empty"),
          ("a buy record of buyNo 0 and seqNum 0", "entrust", 2, {"buyNo": 0, "seqNum": 0}, UNDER_NO_NUMBER_RULE,
           "buyNo and seqNum are 0"),
          ("a sell record of sellNo 0 and seqNum 0", "entrust", 2, {"direction": 2, "buyNo": 5, "seqNum": 0},
           UNDER_NO_NUMBER_RULE, "sellNo and seqNum are 0"),
          ("a cancellation naming no buyNo", "entrust", 10, {"buyNo": None}, NUMBER_RULE, "buyNo is empty"),
          ("a trade without sellNo", "trade", 0, {"sellNo": None}, NUMBER_RULE, "sellNo is empty"),
          ("a trade cancellation naming no number", "trade", 1, {"buyNo": 0, "sellNo": None}, NUMBER_RULE,
           "sellNo is empty"))
      for dt, sym in ((5, SZ), (6, SH))),
    ("a trade without buyNo at row 1024", 6, [row(SH, at(4 * i), seq=i + 1) for i in range(1024)] +
     [{**row(SH, at(4096), "trade"), "buyNo": None}],
     f"[PLUGIN::BACKTEST] {NUMBER_RULE} At row 1024 ({SH}) buyNo is empty."),
    # Shanghai's book keeps limit orders only; Shenzhen's takes the market codes (below).
    ("a Shanghai market order record", 5, [row(SH, at(1)), row(SH, at(2), order_type=1, seq=2)],
     f"[PLUGIN::BACKTEST] XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2). At row 1 ({SH}) orderType is 1."),
    ("a Shanghai best-price order record", 6, [row(SH, at(1)), row(SH, at(2), order_type=3, seq=2)],
     f"[PLUGIN::BACKTEST] XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2). At row 1 ({SH}) orderType is 3."),
    # A record goes to the book of its symbolSource, where no order for its symbol would meet it.
    ("a symbolSource of the other exchange", 5, [row(SH, at(1)), row(SZ, at(2), source=0)],
     f"[PLUGIN::BACKTEST] The symbolSource of a tick record must be the exchange its symbol names (0 for .XSHG, 1 "
     f"for .XSHE). At row 1 ({SZ}) symbolSource is 0."),
    ("a Shanghai symbol given Shenzhen", 6, [row(SZ, at(1)), row(SH, at(2), "trade", source=1)],
     f"[PLUGIN::BACKTEST] The symbolSource of a tick record must be the exchange its symbol names (0 for .XSHG, 1 "
     f"for .XSHE). At row 1 ({SH}) symbolSource is 1."),
    # A bad code past the first block of rows is refused before the first block runs.
    ("order type 7 at row 1024", 5, [row(SH, at(4 * i)) for i in range(1024)] + [row(SH, at(4096), order_type=7)],
     f"[PLUGIN::BACKTEST] orderType must be 1, 2, 3, 10 in entrust quotation. At row 1024 ({SH}) orderType is 7."),
]


@pytest.mark.parametrize("case, data_type, rows, text", BAD_ROWS, ids=[c[0] for c in BAD_ROWS])
def test_a_bad_row_stops_the_batch_with_its_text(engines, case, data_type, rows, text):
    engine, recorder = engines("bad", settings(data_type))
    with pytest.raises(RuntimeError) as info:
        append(engine, rows + [end(at(9000))], data_type)
    assert str(info.value) == text
    assert recorder.calls == []


@pytest.mark.parametrize("order_type", [1, 2, 3, 10])
def test_shenzhen_order_records_take_every_order_code(engines, order_type):
    engine, recorder = engines("szcodes", settings(5))
    append(engine, [row(SZ, at(1)), row(SZ, at(2), order_type=order_type, seq=2), end(at(9000))], 5)
    assert recorder.quotes()


@pytest.mark.parametrize("order_type, price", [(1, None), (3, 0.0), (10, None)])
def test_shenzhen_order_records_that_rest_at_no_price_of_their_own_may_carry_none(engines, order_type, price):
    engine, recorder = engines("sznoprice", settings(5))
    append(engine, [row(SZ, at(1)), row(SZ, at(2), price=price, order_type=order_type, seq=2), end(at(9000))], 5)
    assert recorder.quotes()


def test_a_run_without_the_start_dates_previous_closes_fails_at_the_batch_start(engines):
    config = settings(5, prevClosePrice=prev_closes([(SZ, "2024-01-03", 10.0)]))
    engine, _ = engines("noclose", config)
    with pytest.raises(RuntimeError) as info:
        append(engine, [row(SZ, at(1)), end(at(9000))], 5)
    assert str(info.value) == "[PLUGIN::BACKTEST] Can't get previous price of day 2024.01.02."


def test_a_shenzhen_book_without_its_previous_close_stops_the_batch_before_the_strategy(engines):
    # The rows of the period before and after it were taken in; the strategy sees none of them.
    config = settings(5, prevClosePrice=prev_closes([(SZ, "2024-01-02", 10.0)]))
    engine, rec = engines("nobook", config, Recorder(True))
    with pytest.raises(RuntimeError) as info:
        append(engine, [row(SZ, at(1)), row(SZ, at(2), seq=2), row("300001.XSHE", at(3), seq=3),
                        row(SZ, at(4), seq=4), end(at(9000))], 5)
    assert str(info.value) == "Can't find the previous close price for 300001.XSHE"
    assert rec.quotes() == []


# ---- the loop ----

def test_a_period_is_stamped_with_its_start_and_a_gap_gives_one_snapshot(engines):
    engine, rec = engines("period", settings(5, msgAsTable=True, enableSubscriptionToTickQuotes=False))
    # 09:30:00.001 to 09:30:03.000 is one period; the next rows are four periods later.
    append(engine, [row(SH, at(1)), row(SZ, at(1500)), row(SH, at(3000), seq=2),
                    row(SH, at(15000), seq=3), end(at(15000))], 5)
    snaps = [c for c in rec.calls if c[0] == "onSnapshot"]
    stamps = [(c[2], list(c[3]["timestamp"])) for c in snaps]
    assert stamps == [([SH], [at(0)]), ([SZ], [at(0)]), ([SH], [at(12000)])]


def test_period_callbacks_go_entrust_trade_then_shanghai_and_shenzhen_snapshots(engines):
    engine, rec = engines("order", settings(5, msgAsTable=True))
    append(engine, [row(SZ, at(1), "trade"), row(SH, at(2)), row(SZ, at(3)), row(SH, at(4), "trade"),
                    end(at(3001))], 5)
    assert [(c[0], c[2]) for c in rec.quotes()] == [
        ("onTick", [SH, SZ]), ("onTick", [SZ, SH]), ("onSnapshot", [SH]), ("onSnapshot", [SZ])]


def test_rows_of_one_timestamp_are_delivered_once_at_the_next(engines):
    engine, rec = engines("stamp", settings(6, msgAsTable=True))
    append(engine, [row(SH, at(1)), row(SZ, at(1)), row(SH, at(1), "trade"), row(SH, at(1), "snapshot")], 6)
    assert rec.quotes() == []
    append(engine, [row(SH, at(1), seq=2), row(SZ, at(5), seq=3), end(at(5))], 6)
    calls = [(c[0], c[2]) for c in rec.quotes()]
    # The timestamp split over two batches arrives once, the carried rows first.
    assert calls == [("onTick", [SH, SZ, SH]), ("onTick", [SH]), ("onSnapshot", [SH]), ("onTick", [SZ])]


def test_rows_after_end_in_a_batch_are_refused(engines):
    engine, rec = engines("end", settings(6, msgAsTable=True))
    # Refused before any row runs, not dropped.
    with pytest.raises(RuntimeError) as refusal:
        append(engine, [row(SH, at(1)), end(at(1)), row(SH, at(2), order_type=4)], 6)
    assert str(refusal.value) == ("[PLUGIN::BACKTEST] The END row must be the last row of its table, but 1 row "
                                  "follows it (row 1).")
    assert rec.calls == []


def test_a_day_change_settles_the_day_after_its_last_group(engines):
    engine, rec = engines("days", settings(6, msgAsTable=True))
    append(engine, [row(SH, at(1)), row(SH, at(1, DAY2), seq=2), end(at(2, DAY2))], 6)
    assert [(c[0], c[1]) for c in rec.calls] == [
        ("beforeTrading", "2024.01.02"), ("onTick", "2024.01.02"), ("afterTrading", "2024.01.02"),
        ("beforeTrading", "2024.01.03"), ("onTick", "2024.01.03"), ("afterTrading", "2024.01.03"),
        ("finalize", "2024.01.03")]


def test_rows_outside_the_universe_and_no_on_tick(engines):
    engine, rec = engines("universe", settings(5, msgAsTable=True))
    cv.plugin_backtest_setUniverse(engine, [SZ])
    append(engine, [row(SH, at(1)), row(SZ, at(2)), end(at(3001))], 5)
    assert [(c[0], c[2]) for c in rec.quotes()] == [("onTick", [SZ]), ("onSnapshot", [SZ])]
    # Without onTick the rows still build the books: the period's snapshot lists both symbols.
    engine, rec = engines("notick", settings(5, msgAsTable=True, enableSubscriptionToTickQuotes=False))
    append(engine, [row(SH, at(1)), row(SZ, at(2)), end(at(3001))], 5)
    assert [(c[0], c[2]) for c in rec.quotes()] == [("onSnapshot", [SH]), ("onSnapshot", [SZ])]


def test_matching_mode_3_keeps_the_rows_out_of_the_books(engines):
    with pytest.warns(UserWarning, match="config key 'matchingMode' 3 lets no order fill"):
        engine, rec = engines("mode3", settings(5, msgAsTable=True, matchingMode=np.int32(3)))
    append(engine, [row(SH, at(1)), end(at(3001))], 5)
    assert [(c[0], c[2]) for c in rec.quotes()] == [("onTick", [SH])]


NO_ON_TICK = ("[PLUGIN::BACKTEST] Must set onTick with enableSubscriptionToTickQuotes in tick data type when no "
              "snapshot is made.")


@pytest.mark.parametrize("form", ["positional", "dictionary"])
@pytest.mark.parametrize("mode, subscribed, refusal", [
    (3, True, None),   # the records reach no book and make no snapshot: onSnapshot is never called
    (1, True, "[PLUGIN::BACKTEST] Must set onSnapshot in tick data type."),
    # Without onTick either, no quote would ever call the strategy.
    (3, False, NO_ON_TICK),
    (1, False, "[PLUGIN::BACKTEST] Must set onSnapshot in tick data type."),
])
def test_on_snapshot_is_needed_only_where_the_records_make_snapshots(runtime, form, mode, subscribed, refusal):
    rec = Recorder(subscribed)
    callbacks = rec.callbacks()
    config = settings(5, msgAsTable=True, matchingMode=np.int32(mode), enableSubscriptionToTickQuotes=subscribed)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            if form == "positional":
                callbacks[3] = None
                engine = cv.plugin_backtest_createBacktestEngine("nosnap", config, None, *callbacks)
            else:
                names = ["initialize", "beforeTrading", "onTick", "onSnapshot", "onOrder", "onTrade", "afterTrading",
                         "finalize"]
                given = {name: callback for name, callback in zip(names, callbacks) if name != "onSnapshot"}
                engine = cv.plugin_backtest_createBacktester("nosnap", config, given)
        except RuntimeError as error:
            assert str(error) == refusal
            return
    try:
        assert refusal is None
        append(engine, [row(SH, at(1)), end(at(3001))], 5)
        assert [(c[0], c[2]) for c in rec.quotes()] == [("onTick", [SH])]
    finally:
        cv.plugin_backtest_dropBacktestEngine("nosnap")


def test_on_snapshot_given_under_matching_mode_3_on_records_is_said_never_called(runtime):
    quote = cv.FunctionDef(lambda context, msg, indicators: None)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_createBacktester("saysnap", settings(5, matchingMode=np.int32(3)),
                                            {"onTick": quote, "onSnapshot": quote})
    cv.plugin_backtest_dropBacktestEngine("saysnap")
    assert "callback 'onSnapshot' is not read by the stock engine on tick data (dataType 5) with matchingMode 3 " \
           "and is ignored." in [str(w.message) for w in caught]


@pytest.mark.parametrize("data_type", [5, 6])
def test_a_timer_on_tick_data_is_said_never_to_run(runtime, data_type):
    """No tick loop runs timers: one given is taken with the warning a callback given in vain gets
    (refused under an "error" filter), never kept to be silently skipped."""
    ran = []
    timer = cv.convert_dictionary({datetime.time(9, 30, 2): cv.FunctionDef(lambda c, m, i: ran.append("timer"))},
                                  "SECOND", "ANY", True)
    quote = cv.FunctionDef(lambda context, msg, indicators: ran.append("quote"))
    callbacks = {"onTick": quote, "onSnapshot": quote, "onTimer": timer}
    said = f"callback 'onTimer' is not read by the stock engine on tick data (dataType {data_type}) and is ignored."
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=re.escape(said)):
            cv.plugin_backtest_createBacktester("ticktimer", settings(data_type), callbacks)
    assert "ticktimer" not in cv.plugin_backtest_getBacktestEngineList().to_dict()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = cv.plugin_backtest_createBacktester("ticktimer", settings(data_type), callbacks)
    try:
        assert said in [str(w.message) for w in caught]
        append(engine, [row(SH, at(1)), row(SH, at(4000), seq=2), end(at(7001))], data_type)
        assert "quote" in ran and "timer" not in ran, ran
    finally:
        cv.plugin_backtest_dropBacktestEngine("ticktimer")


DIRECT_FILL_WARNING = ("config key 'matchingMode' 3 lets no order fill on the stock engine on tick data without "
                       "snapshots (dataType 5): ")


def matching_mode_warnings(create):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        made = create()
    return made, [str(w.message) for w in caught if str(w.message).startswith("config key 'matchingMode'")]


@pytest.mark.parametrize("data_type, mode, warned", [
    (5, 3, True),    # the records reach no book and carry no price: no order can fill
    (5, 1, False),   # the simulator's books fill the orders
    (6, 3, False),   # the snapshot rows carry the prices
])
def test_matching_mode_3_on_records_without_snapshots_is_taken_with_a_warning(engines, data_type, mode, warned):
    (engine, rec), said = matching_mode_warnings(
        lambda: engines(f"warn{data_type}{mode}", settings(data_type, msgAsTable=True, matchingMode=np.int32(mode))))
    assert len(said) == int(warned) and all(text.startswith(DIRECT_FILL_WARNING) for text in said), said
    # Taken all the same: the strategy still gets the records.
    append(engine, [row(SH, at(1)), end(at(3001))], data_type)
    assert [c[0] for c in rec.quotes()][:1] == ["onTick"]


def test_what_the_matching_mode_3_warning_says_holds_on_records_without_snapshots(runtime):
    seen = []

    def on_tick(context, msg, indicators):
        seen.append("onTick")
        try:
            cv.plugin_backtest_submitOrder(context["engine"], (SH, context["tradeTime"], np.int32(5), 10.0,
                                                               np.int64(100), np.int32(1)), "buy")
        except RuntimeError as error:
            seen.append(str(error))

    callbacks = {"onTick": cv.FunctionDef(on_tick),
                 "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: seen.append("onSnapshot"))}
    engine, said = matching_mode_warnings(lambda: cv.plugin_backtest_createBacktester(
        "warnbt", settings(5, matchingMode=np.int32(3)), callbacks, False, None))
    try:
        assert len(said) == 1 and said[0].startswith(DIRECT_FILL_WARNING)
        append(engine, [row(SH, at(1)), row(SH, at(2), "trade", seq=2), row(SH, at(3500), seq=3), end(at(7001))], 5)
        unpriced = f"[PLUGIN::BACKTEST] Market data for symbol {SH} has not been received yet, and its last price is unavailable."
        assert seen == ["onTick", unpriced, "onTick", unpriced, "onTick", unpriced]
        assert len(cv.plugin_backtest_getTradeDetails(engine).to_pandas()) == 0
    finally:
        cv.plugin_backtest_dropBacktestEngine("warnbt")


def test_a_new_symbols_exchange_snapshot_creates_its_books(engines):
    engine, rec = engines("newsym", settings(6, msgAsTable=True))
    append(engine, [row("600001.XSHG", at(1), "snapshot"), end(at(2))], 6)
    for name in ("newsym_XSHG_backtest", "newsym_XSHE_backtest"):
        assert list(cv.MatchingEngineSimulator.get(name).symbol_list) == ["600001.XSHG"]
    assert [(c[0], c[2]) for c in rec.quotes()] == [("onSnapshot", ["600001.XSHG"])]


# ---- the message forms ----

def test_the_dictionary_form_keeps_each_symbols_last_message(engines):
    engine, rec = engines("dict", settings(6))
    append(engine, [row(SH, at(1), qty=100), row(SH, at(1), qty=300, seq=2), row(SZ, at(1), qty=200, seq=3),
                    row(SH, at(1), "snapshot"), end(at(2))], 6)
    ticks = [c for c in rec.quotes() if c[0] == "onTick"]
    assert len(ticks) == 1 and ticks[0][2] == [SZ, SH]
    assert ticks[0][3][SH]["qty"] == 300 and ticks[0][3][SZ]["qty"] == 200
    snaps = [c for c in rec.quotes() if c[0] == "onSnapshot"]
    assert len(snaps) == 1 and snaps[0][2] == [SH]


def test_the_simulator_snapshot_as_a_dictionary_by_symbol(engines):
    engine, rec = engines("dictfreq", settings(5))
    append(engine, [row(SH, at(1)), row(SZ, at(2)), end(at(3001))], 5)
    snaps = [c for c in rec.quotes() if c[0] == "onSnapshot"]
    assert [c[2] for c in snaps] == [[SH], [SZ]]
    assert snaps[0][3][SH]["timestamp"] == at(0)


def deep(value):
    """An engine dictionary, vector or scalar as plain Python values, read now."""
    if hasattr(value, "to_dict"):
        return {k: deep(v) for k, v in value.to_dict().items()}
    if hasattr(value, "to_list"):
        return value.to_list()
    if hasattr(value, "to_python"):
        return value.to_python()
    return value


def test_period_snapshot_dictionaries_stay_as_the_strategy_kept_them(engines):
    # Three Shanghai books over four periods, each period touching a different pair or one of them;
    # the strategy keeps, in turn, a whole message, one symbol's dictionary, one of its values, or
    # nothing. Every message must hold exactly its period's books, and whatever was kept must still
    # read as it did in its call.
    sh2, sh3 = "600001.XSHG", "600002.XSHG"
    periods = [[SH, sh2], [SH], [sh2, sh3], [SH, sh3]]
    rows = []
    for p, symbols in enumerate(periods):
        for i, symbol in enumerate(symbols):
            seq = 10 * p + i + 1
            rows.append(row(symbol, at(3000 * p + 1 + i), qty=100 * seq, price=10.0 + 0.01 * seq, seq=seq))
    rows.append(end(at(3000 * len(periods) + 1)))
    tables = Recorder(False)
    engine, _ = engines("snapshotsastable", settings(5, msgAsTable=True, enableSubscriptionToTickQuotes=False),
                        tables)
    append(engine, rows, 5)
    expected = [{r["symbol"]: {k: (list(v) if isinstance(v, np.ndarray) else v) for k, v in r.items()}
                 for r in msg.to_dict("records")} for name, _, _, msg, _ in tables.quotes() if name == "onSnapshot"]

    seen, kept = [], []

    def on_snapshot(context, msg, indicators=None):
        now = deep(msg)
        seen.append(now)
        first = sorted(now)[0]
        choice = [msg, msg[first], msg[first]["bidQty"], None][(len(seen) - 1) % 4]
        if choice is not None:
            kept.append((choice, deep(choice)))

    recorder = Recorder(False)
    callbacks = recorder.callbacks()
    callbacks[3] = cv.FunctionDef(on_snapshot)
    engine = cv.plugin_backtest_createBacktestEngine(
        "snapshotsasdicts", settings(5, enableSubscriptionToTickQuotes=False), None, *callbacks)
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, feed(rows, 5))
    finally:
        cv.plugin_backtest_dropBacktestEngine("snapshotsasdicts")
    stamped = [{s: {**q, "timestamp": np.datetime64(q["timestamp"], "ms")} for s, q in m.items()} for m in seen]
    assert [sorted(m) for m in seen] == [sorted(s) for s in periods]
    assert stamped == expected
    assert len(kept) == 3
    for obj, then in kept:
        assert deep(obj) == then


def test_engines_made_by_create_backtester_get_one_call_per_message(runtime):
    rec = Recorder()
    callbacks = {"onTick": cv.FunctionDef(rec.note("onTick")), "onSnapshot": cv.FunctionDef(rec.note("onSnapshot"))}
    engine = cv.plugin_backtest_createBacktester("permsg", settings(6), callbacks, False, None)
    try:
        append(engine, [row(SH, at(1)), row(SH, at(1), seq=2), row(SZ, at(1), "trade", seq=3),
                        row(SH, at(1), "snapshot"), row(SZ, at(1), "snapshot"), end(at(2))], 6)
        assert [(c[0], c[2]) for c in rec.quotes()] == [
            ("onTick", [SH]), ("onTick", [SH]), ("onTick", [SZ]), ("onSnapshot", [SH]), ("onSnapshot", [SZ])]
    finally:
        cv.plugin_backtest_dropBacktestEngine("permsg")


@pytest.mark.parametrize("subscribed, entrust_columns, trade_columns", [
    ({"tick": "both"}, ["both"], ["both"]),
    ({"entrust": "own"}, ["own"], None),
])
def test_tick_calls_carry_the_combined_indicators_when_subscribed(runtime, subscribed, entrust_columns,
                                                                  trade_columns):
    rec = Recorder()

    def initialize(context):
        for kind, name in subscribed.items():
            cv.plugin_backtest_subscribeIndicator(context["engine"], kind, {name: cv._global_exec("<qty * 2>")})

    callbacks = rec.callbacks()
    callbacks[0] = cv.FunctionDef(initialize)
    name = "indicators" + "_".join(subscribed)
    engine = cv.plugin_backtest_createBacktestEngine(name, settings(6, msgAsTable=True), None, *callbacks)
    try:
        append(engine, [row(SH, at(1), qty=100), row(SZ, at(1), "trade", qty=300, seq=2), end(at(2))], 6)
        ticks = [c for c in rec.quotes() if c[0] == "onTick"]
        assert len(ticks) == 2

        def columns(indicators):
            if indicators is None or not isinstance(indicators, pd.DataFrame):
                return None
            return [c for c in indicators.columns if c not in ("symbol", "timestamp")]
        assert [columns(ticks[0][4]), columns(ticks[1][4])] == [entrust_columns, trade_columns]
        assert list(ticks[0][4][entrust_columns[0]]) == [200]
        if trade_columns:
            assert list(ticks[1][4][trade_columns[0]]) == [600]
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def test_a_null_last_price_of_an_exchange_snapshot_keeps_the_previous_one(engines):
    engine, _ = engines("nulllast", settings(6, msgAsTable=True))
    table = feed([row(SH, at(1), "snapshot"), row(SH, at(2), "snapshot")], 6)
    frame = table.to_pandas()
    frame.loc[1, "lastPrice"] = np.nan
    types = dict(TICK_TYPES, **SNAPSHOT_TYPES)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, types))
    prices = plain(cv.plugin_backtest_getLastestPrices(engine, SH))
    assert prices == {SH: 10.0}


JIT_TICK = """def (ctx, msg, ind) {
  ctx.seen = ctx.seen + WHAT + ";"
}"""


@pytest.mark.parametrize("data_type, rows, seen", [
    (6, [row(SH, at(1)), row(SH, at(1), qty=300, seq=2), row(SZ, at(1), "trade", seq=3), row(SH, at(1), "snapshot"),
         end(at(2))],
     ["tick 600000.XSHG 100 VOID", "tick 600000.XSHG 300 VOID", "tick 000001.XSHE 100 VOID",
      "snapshot 600000.XSHG 0"]),
    (5, [row(SH, at(1)), row(SZ, at(2), qty=200, seq=2), end(at(3001))],
     ["tick 600000.XSHG 100 VOID", "tick 000001.XSHE 200 VOID", "snapshot 600000.XSHG 0",
      "snapshot 000001.XSHE 0"]),
])
def test_jit_strategies_get_one_call_per_message(runtime, data_type, rows, seen):
    tick = cv._global_exec(JIT_TICK.replace("WHAT", '"tick " + msg.symbol + " " + string(msg.qty) + " " + typestr(ind)'))
    snap = cv._global_exec(JIT_TICK.replace("WHAT", '"snapshot " + msg.symbol + " " + string(msg.totalBidQty)'))
    config = settings(data_type, context={"calls": np.int64(0), "seen": ""})
    name = f"jittick{data_type}"
    engine = cv.plugin_backtest_createBacktester(name, config, {"onTick": tick, "onSnapshot": snap}, True, None)
    try:
        append(engine, rows, data_type)
        read = cv._global_exec("def (c) { return c.seen }")
        assert str(read(cv.plugin_backtest_getContextDict(engine))).split(";")[:-1] == seen
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


# ---- indicators computed per table instead of through stream engines ----

def indicator_rows_received(name, data_type, batches, optimize):
    """(callback, symbols, indicator values) of every onTick and onSnapshot call."""
    rec = Recorder()

    def initialize(context):
        kinds = {"entrust": "qty", "trade": "qty"}
        if data_type == 6:
            kinds["snapshot"] = "lastPrice"
        for kind, column in kinds.items():
            cv.plugin_backtest_subscribeIndicator(context["engine"], kind, {
                "twice": cv._global_exec(f"<{column} * 2>"), "running": cv._global_exec(f"<cumsum({column})>")})

    callbacks = rec.callbacks()
    callbacks[0] = cv.FunctionDef(initialize)
    config = settings(data_type, msgAsTable=True, enableIndicatorOptimize=optimize, dataRetentionWindow="ALL")
    engine = cv.plugin_backtest_createBacktestEngine(name, config, None, *callbacks)
    try:
        for rows in batches:
            append(engine, rows, data_type)
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return [(c[0], c[2], {k: [float(v) for v in c[4][k]] for k in ("twice", "running")}
             if isinstance(c[4], pd.DataFrame) else None) for c in rec.quotes()]


@pytest.mark.parametrize("data_type", [5, 6])
def test_optimised_tick_indicators_equal_the_stream_engines_rows(runtime, data_type):
    snapshot = "snapshot" if data_type == 6 else "entrust"
    # A row before the window (computed, never handed out), two exchanges, a group split over two
    # batches, and a second day.
    first = [row("600001.XSHG", np.datetime64("2024-01-01T09:30:00.000", "ms"), qty=999, seq=9),
             row(SH, at(1), qty=100), row(SZ, at(1), "trade", qty=300, seq=2), row(SH, at(1), snapshot),
             row(SZ, at(4000), qty=50, seq=3), row(SH, at(4000), "trade", qty=70, seq=4)]
    second = [row(SZ, at(4000), snapshot, qty=5, seq=5), row(SH, at(4000), qty=10, seq=6),
              row(SZ, at(7000), "trade", qty=20, seq=7), row(SH, at(1, DAY2), qty=40, seq=8),
              row(SZ, at(1, DAY2), "trade", qty=60, seq=9), end(at(9000, DAY2))]
    streamed = indicator_rows_received(f"streamed{data_type}", data_type, [first, second], False)
    computed = indicator_rows_received(f"computed{data_type}", data_type, [first, second], True)
    assert any(c[0] == "onTick" and c[2] for c in streamed)
    assert computed == streamed


# ---- snapshot indicators of the period snapshots (dataType 5) ----

@pytest.mark.parametrize("msg_as_table, time_column, optimize", [
    (True, False, False),
    (True, True, False),
    (False, True, False),   # the dictionary form: symbol to row
    (True, True, True),     # optimisation computes no period snapshot: the stream engine does
])
def test_snapshot_indicators_of_period_snapshots_read_the_simulators_columns(runtime, msg_as_table, time_column,
                                                                            optimize):
    rec = Recorder()

    def initialize(context):
        # lastPrice is a column of the simulator's snapshot, not of the records.
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                              {"prices": cv._global_exec("<cumsum(lastPrice)>")})

    def deal(symbol, ms, price, seq):
        """A buy and a sell order record and the exchange's trade between them."""
        sell = dict(row(symbol, at(ms), price=price, seq=seq + 1), direction=2, buyNo=0, sellNo=seq + 1)
        trade = dict(row(symbol, at(ms + 1), "trade", price=price, seq=seq + 2), buyNo=seq, sellNo=seq + 1)
        return [row(symbol, at(ms), price=price, seq=seq), sell, trade]

    callbacks = rec.callbacks()
    callbacks[0] = cv.FunctionDef(initialize)
    config = settings(5, msgAsTable=msg_as_table, addTimeColumnInIndicator=time_column,
                      enableIndicatorOptimize=optimize)
    name = f"snapind{int(msg_as_table)}{int(time_column)}{int(optimize)}"
    engine = cv.plugin_backtest_createBacktestEngine(name, config, None, *callbacks)
    try:
        append(engine, deal(SH, 1, 10.0, 1) + deal(SZ, 5, 9.0, 4) + deal(SH, 3500, 10.2, 7) + [end(at(7001))], 5)
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)

    def python(value):
        return value.to_python() if hasattr(value, "to_python") else value
    rows = []
    for call in rec.quotes():
        if call[0] != "onSnapshot":
            continue
        indicators = call[4]
        if isinstance(indicators, pd.DataFrame):
            indicators = {r["symbol"]: r for r in indicators.to_dict("records")}
        (symbol, values), = indicators.items()
        stamp = np.datetime64(python(values["timestamp"]), "ms") if time_column else None
        rows.append((symbol, round(float(python(values["prices"])), 6), stamp,
                     sorted(k for k in values if k not in ("symbol", "prices"))))
    stamps = [at(0), at(0), at(3000)] if time_column else [None] * 3
    extra = ["timestamp"] if time_column else []
    # Shanghai's second period adds its new last price to its first.
    assert rows == [(SH, 10.0, stamps[0], extra), (SZ, 9.0, stamps[1], extra), (SH, 20.2, stamps[2], extra)]


def tick_indicator_run(expression, jit, optimize, name):
    """Ticks of two symbols with an entrust and trade indicator subscribed; (symbol, value) per onTick."""
    seen = []
    note = cv.FunctionDef(lambda s, m: seen.append((s.to_python(), None if m.is_null() else m.to_python())))
    subscribe = cv.FunctionDef(lambda engine, kind, columns: cv.plugin_backtest_subscribeIndicator(engine, kind, columns))
    config = settings(6, enableIndicatorOptimize=optimize)
    rows = [row(SH, at(1), qty=100, price=10.25), row(SH, at(2), qty=300, seq=2, price=10.37),
            row(SZ, at(3), qty=7, seq=3, price=9.5), row(SH, at(4), qty=5, seq=4), end(at(5))]
    if jit:
        config["context"] = {"unused": "", "n": np.int64(0)}
        callbacks = {"initialize": cv._global_exec(
                         'def (ctx) { subscribe(ctx.engine, "entrust", {"m": <EXPR>}); subscribe(ctx.engine, "trade", {"m": <EXPR>}) }'
                         .replace("EXPR", expression), {"subscribe": subscribe}),
                     "onTick": cv._global_exec("def (ctx, msg, ind) { note(msg.symbol, ind.m) }", {"note": note}),
                     "onSnapshot": cv._global_exec("def (ctx, msg, ind) { }")}
    else:
        callbacks = {"initialize": cv.FunctionDef(lambda c: [subscribe(c["engine"], k, {"m": cv._global_exec(f"<{expression}>")})
                                                             for k in ("entrust", "trade")]),
                     "onTick": cv.FunctionDef(lambda c, msg, ind: note(msg["symbol"], ind["m"])),
                     "onSnapshot": cv.FunctionDef(lambda c, msg, ind: None)}
    engine = cv.plugin_backtest_createBacktester(name, config, callbacks, jit, None)
    try:
        append(engine, rows, 6)
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return seen


# Tick indicators of every number type, nulls among them, reach a compiled onTick as DOUBLEs holding
# their values, fractions kept, computed row by row or at once; a Python onTick sees the same numbers
# (in the expression's own type when computed at once).
@pytest.mark.parametrize("expression", [
    "short(qty)", "move(int(qty), 1)", "msum(qty, 2)", "float(price)", "move(price, 1)", "decimal32(price, 3)",
    "move(decimal64(price, 2), 1)", "decimal128(price + 0.125, 5)",
], ids=["SHORT", "INT", "LONG", "FLOAT", "DOUBLE", "DECIMAL32", "DECIMAL64", "DECIMAL128"])
def test_compiled_on_tick_sees_every_indicator_type_as_a_double(engines, expression):
    label = abs(hash(expression))
    python = tick_indicator_run(expression, False, False, f"tickind_py_{label}")
    assert all(m is None or type(m) is float for _, m in python)
    assert any(m is None for _, m in python) == expression.startswith(("move", "msum"))
    optimized = tick_indicator_run(expression, False, True, f"tickind_pyopt_{label}")
    assert [(s, None if m is None else float(m)) for s, m in optimized] == python
    for optimize in (False, True):
        assert tick_indicator_run(expression, True, optimize, f"tickind_jit_{label}_{optimize}") == python


# ---- what a holding is valued at before the day's first trade ----

def untraded_feed(data_type, traded):
    """Two days of a buy order record each; with `traded` day 1 also has a trade at 10.2 (a record, or
    an exchange snapshot showing it). Exchange snapshots show lastPrice 0 before the day's first trade."""
    rows = [row(SH, at(1), price=10.2 if traded else 10.0)]
    if traded:
        rows += [dict(row(SH, at(1000), seq=2, price=10.2), direction=2, buyNo=0, sellNo=2),
                 dict(row(SH, at(1000), kind="trade", price=10.2, seq=3), buyNo=1, sellNo=2)]
    if data_type == 6:
        rows.append(row(SH, at(2000), kind="snapshot", seq=4))
    rows.append(row(SH, at(1, DAY2), seq=5))
    if data_type == 6:
        rows.append(row(SH, at(2, DAY2), kind="snapshot", seq=6))
    table = feed(rows + [end(at(6000, DAY2))], data_type)
    if data_type == 6:
        frame = table.to_pandas()
        day1_snapshot = (frame["sourceType"] == 2) & (frame["timestamp"] < pd.Timestamp(DAY2))
        frame["lastPrice"] = np.where(day1_snapshot & traded, 10.2, 0.0)
        table = cv.convert_table(frame, {**TICK_TYPES, **SNAPSHOT_TYPES})
    return table


def untraded_messages(frequency, traded):
    """The same as text messages (dataType 0): without a frequency an exchange snapshot shows day 1's trade."""
    rows = [("entrust", "09:30:00.001")]
    if traded:
        rows.append(("snapshot" if frequency == 0 else "trade", "09:30:01"))
    frame = text_messages.messages(rows + [("entrust", "09:30:00.001", SH, 1), ("END", "09:30:06", "END", 1)]).to_pandas()
    if traded:
        frame.loc[1, "text"] = frame.loc[1, "text"].replace(",10.0,", ",10.2,", 1)
    return cv.convert_table(frame, text_messages.MESSAGE_TYPES)


CLOSES = [(SH, "2024-01-02", 10.0), (SH, "2024-01-03", 10.25)]


@pytest.mark.parametrize("data_type, frequency", [(0, 0), (0, 3000), (5, 3000), (6, 0)],
                         ids=["text_combined", "text_frequency", "records", "records_and_snapshots"])
@pytest.mark.parametrize("traded, closes, values", [
    # The day's previous close stands for the price no trade has made yet today.
    (False, CLOSES, [1000.0, 1025.0]),
    # Without previous closes the holding keeps the price it was set at.
    (False, None, [950.0, 950.0]),
    # Day 1 traded at 10.2; day 2 has no trade: its previous close, not day 1's last trade the books keep.
    (True, CLOSES, [1020.0, 1025.0]),
    # Without previous closes, day 2 keeps day 1's last trade.
    (True, None, [1020.0, 1020.0]),
], ids=["previous_closes", "last_price", "traded_then_previous_close", "traded_then_last_trade"])
def test_a_holding_is_not_valued_at_0_before_the_first_trade(engines, data_type, frequency, traded, closes, values):
    changes = {"msgAsTable": True, "enableSubscriptionToTickQuotes": False}
    if closes is not None:
        changes["prevClosePrice"] = prev_closes(closes)
    name = f"untraded_{data_type}_{frequency}_{traded}_{closes is None}"
    if data_type == 0:
        config = text_messages.config(frequency, commission=0.0, tax=0.0, **changes)
    else:
        config = settings(data_type, **changes)
    engine, _ = engines(name, config)
    cv.plugin_backtest_setPosition(engine, SH, np.int64(100), 9.0, 9.5)
    feed_ = untraded_messages(frequency, traded) if data_type == 0 else untraded_feed(data_type, traded)
    cv.plugin_backtest_appendQuotationMsg(engine, feed_)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert list(daily["totalMarketValue"]) == pytest.approx(values)
    assert list(daily["totalEquity"]) == pytest.approx([daily["cash"].iloc[0] + v for v in values])


def day2_record_feed(data_type, record):
    """Shenzhen: day 1 trades at 10.2; day 2 has a buy order 4 at 10.0, then `record`: a cancellation
    record of order 4 carrying a price, a trade record naming orders the book does not hold, or a
    trade of order 4 with a sell order 5 at 10.5."""
    if data_type == 0:
        # (clock, day, sourceType, orderType, price, buyNo, sellNo, direction)
        rows = [("09:30:00.001", 0, 0, 2, 10.2, 1, 0, 1), ("09:30:00.002", 0, 0, 2, 10.2, 2, 0, 2),
                ("09:30:01", 0, 1, 0, 10.2, 1, 2, 1), ("09:30:00.001", 1, 0, 2, 10.0, 4, 0, 1)]
        rows += {"cancellation": [("09:30:03", 1, 1, 1, 10.5, 4, 0, 1)],
                 "unknown_orders": [("09:30:03", 1, 1, 0, 10.5, 77, 78, 1)],
                 "trade": [("09:30:00.002", 1, 0, 2, 10.0, 5, 0, 2), ("09:30:03", 1, 1, 0, 10.5, 4, 5, 1)]}[record]
        times = [text_messages.at(clock, day) for clock, day, *_ in rows]
        texts = [f"{SZ},XSHE,{text_messages.stamp(time)},{kind},{order},{price},100,{buy},{sell},{side},1,{number}"
                 for number, (time, (_, _, kind, order, price, buy, sell, side)) in enumerate(zip(times, rows), start=1)]
        frame = pd.DataFrame({"time": np.array(times + [text_messages.at("09:30:06", 1)], dtype="datetime64[ms]"),
                              "type": ["trade" if r[2] == 1 else "entrust" for r in rows] + ["END"],
                              "text": texts + [""], "symbol": [SZ] * len(rows) + ["END"]})
        return cv.convert_table(frame, text_messages.MESSAGE_TYPES)
    rows = [row(SZ, at(1), seq=1, price=10.2),
            dict(row(SZ, at(1000), seq=2, price=10.2), direction=2, buyNo=0, sellNo=2),
            dict(row(SZ, at(1000), kind="trade", price=10.2, seq=3), buyNo=1, sellNo=2),
            row(SZ, at(1, DAY2), seq=4, price=10.0)]
    rows += {"cancellation": [dict(row(SZ, at(3000, DAY2), kind="trade", price=10.5, seq=6, order_type=1),
                                   buyNo=4, sellNo=0)],
             "unknown_orders": [dict(row(SZ, at(3000, DAY2), kind="trade", price=10.5, seq=6), buyNo=77, sellNo=78)],
             "trade": [dict(row(SZ, at(2, DAY2), seq=5, price=10.0), direction=2, buyNo=0, sellNo=5),
                       dict(row(SZ, at(3000, DAY2), kind="trade", price=10.5, seq=6), buyNo=4, sellNo=5)]}[record]
    return feed(rows + [end(at(6000, DAY2))], data_type)


@pytest.mark.parametrize("data_type", [0, 5], ids=["text_messages", "records"])
@pytest.mark.parametrize("record, day2_value", [
    # A cancellation makes no trade, whatever price its record carries: the day's previous close stands.
    ("cancellation", 1025.0),
    # Neither does a trade record naming orders the Shenzhen book does not hold.
    ("unknown_orders", 1025.0),
    ("trade", 1050.0),
])
def test_only_a_record_that_trades_in_the_book_is_the_days_first_trade(engines, data_type, record, day2_value):
    closes = [(SZ, "2024-01-02", 10.0), (SZ, "2024-01-03", 10.25)]
    changes = {"msgAsTable": True, "enableSubscriptionToTickQuotes": False, "prevClosePrice": prev_closes(closes)}
    if data_type == 0:
        config = text_messages.config(3000, commission=0.0, tax=0.0, **changes)
    else:
        config = settings(data_type, **changes)
    engine, _ = engines(f"day2_record_{data_type}_{record}", config)
    cv.plugin_backtest_setPosition(engine, SZ, np.int64(100), 9.0, 9.5)
    cv.plugin_backtest_appendQuotationMsg(engine, day2_record_feed(data_type, record))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert list(daily["totalMarketValue"]) == pytest.approx([1020.0, day2_value])
