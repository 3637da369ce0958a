"""The stock backtest from Python: its simulator engines, snapshot and bar batches reaching the
strategy once per timestamp, batches that end the run, orders from callbacks, and engines left at
cv_uninit."""
import decimal
import os
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = np.datetime64("2024-01-02T00:00:00.000", "ms")

SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def at(seconds):
    """09:30 of the test day plus `seconds`."""
    return DAY + np.timedelta64(9 * 3600 * 1000 + 30 * 60 * 1000 + int(seconds * 1000), "ms")


def config(data_type=1, **changes):
    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
                "dataType": np.int32(data_type), "strategyGroup": "stock", "cash": 1e6,
                "commission": 0.0003, "tax": 0.001}
    settings.update(changes)
    return settings


class Strategy:
    """Python callbacks that record what the engine hands them."""

    def __init__(self):
        self.calls = []
        self.on_snapshot_hook = None
        self.settled = []
        self.finalized = 0

    def callbacks(self, data_type):
        def initialize(context):
            pass

        def on_quote(name):
            def call(context, msg, indicators):
                self.calls.append((name, len(msg)))
                if name == "onSnapshot" and self.on_snapshot_hook:
                    self.on_snapshot_hook(context, msg)
            return call

        def on_order(context, order):
            self.calls.append(("onOrder",))

        def on_trade(context, trade):
            self.calls.append(("onTrade",))

        def one(context):
            pass

        def after_trading(context):
            self.settled.append(context["tradeDate"])

        def finalize(context):
            self.finalized += 1

        bars = data_type in (3, 4)
        f = cv.FunctionDef
        return [f(initialize), f(one), f(on_quote("onBar")) if bars else None,
                None if bars else f(on_quote("onSnapshot")), f(on_order), f(on_trade), f(after_trading),
                f(finalize)]

    def counts(self, name):
        return [c[1] for c in self.calls if c[0] == name]


@pytest.fixture
def engines(runtime):
    made = []

    def create(name, settings, strategy=None):
        strategy = strategy or Strategy()
        engine = cv.plugin_backtest_createBacktestEngine(name, settings, None,
                                                         *strategy.callbacks(int(settings["dataType"])))
        made.append(name)
        return engine, strategy

    yield create
    for name in made:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


def simulator_names():
    return [entry[0] for entry in cv.MatchingEngineSimulator.list()]


def snapshot_frame(rows):
    """rows: (symbol, seconds after 09:30, lastPrice[, bids, offers]); levels are lists of (price, qty)."""
    def levels(row, i, default):
        return row[i] if len(row) > i else default
    frame = pd.DataFrame({
        "symbol": [r[0] for r in rows],
        "symbolSource": ["XSHG"] * len(rows),
        "timestamp": np.array([at(r[1]) for r in rows], dtype="datetime64[ms]"),
        "lastPrice": [r[2] for r in rows],
        "upLimitPrice": [11.0] * len(rows),
        "downLimitPrice": [9.0] * len(rows),
        "totalBidQty": [1000] * len(rows),
        "totalOfferQty": [1000] * len(rows),
        "bidPrice": [np.array([p for p, _ in levels(r, 3, [(9.99, 1000)])], dtype="float64") for r in rows],
        "bidQty": [np.array([q for _, q in levels(r, 3, [(9.99, 1000)])], dtype="int64") for r in rows],
        "offerPrice": [np.array([p for p, _ in levels(r, 4, [(10.01, 1000)])], dtype="float64") for r in rows],
        "offerQty": [np.array([q for _, q in levels(r, 4, [(10.01, 1000)])], dtype="int64") for r in rows],
    })
    return frame


def snapshots(rows):
    return cv.convert_table(snapshot_frame(rows), SNAPSHOT_TYPES)


def append(engine, rows, end=False):
    if end:
        rows = rows + [("END", rows[-1][1], rows[-1][2])]
    cv.plugin_backtest_appendQuotationMsg(engine, snapshots(rows))


def bars(rows):
    """rows: (symbol, seconds after 09:30, close)."""
    frame = pd.DataFrame({
        "symbol": [r[0] for r in rows],
        "tradeTime": np.array([at(r[1]) for r in rows], dtype="datetime64[ms]"),
        "open": [r[2] for r in rows], "low": [r[2] for r in rows], "high": [r[2] for r in rows],
        "close": [r[2] for r in rows], "volume": [100000] * len(rows),
        "upLimitPrice": [11.0] * len(rows), "downLimitPrice": [9.0] * len(rows),
    })
    return cv.convert_table(frame, BAR_TYPES)


def test_simulator_engines_of_each_data_type(engines):
    engine, _ = engines("bt", config(1))
    assert [n for n in simulator_names() if n.startswith("bt_")] == ["bt_backtest"]
    cv.plugin_backtest_dropBacktestEngine("bt")
    assert [n for n in simulator_names() if n.startswith("bt_")] == []
    engines("bt", config(5, frequency=np.int32(3000)))
    assert [n for n in simulator_names() if n.startswith("bt_")] == ["bt_XSHG_backtest", "bt_XSHE_backtest"]
    cv.plugin_backtest_dropBacktestEngine("bt")
    assert [n for n in simulator_names() if n.startswith("bt_")] == []


def test_a_shenzhen_snapshot_meets_the_one_shanghai_engine(engines):
    engine, strategy = engines("sz", config(1))
    append(engine, [("000001.XSHE", 0, 10.0), ("600000.XSHG", 0, 10.0)])
    assert sorted(cv.MatchingEngineSimulator.get("sz_backtest").symbol_list) == ["000001.XSHE", "600000.XSHG"]
    assert [n for n in simulator_names() if n.startswith("sz_")] == ["sz_backtest"]


@pytest.mark.parametrize("rows", [1030, 2048])
def test_one_on_snapshot_per_timestamp_across_chunks(engines, rows):
    engine, strategy = engines(f"chunks{rows}", config(1))
    # Ten symbols per timestamp, starting two rows early so that one group spans row 1024.
    data = [("60000%d.XSHG" % i, 0, 10.0) for i in range(2)]
    data += [("60000%d.XSHG" % (i % 10), 1 + i // 10, 10.0) for i in range(rows - 2)]
    append(engine, data, end=True)
    sizes = strategy.counts("onSnapshot")
    assert sum(sizes) == rows
    assert len(sizes) == 1 + (rows - 2 + 9) // 10
    assert all(size == 10 for size in sizes[1:-1])


def test_a_level_count_mismatch_ends_the_run(engines):
    engine, _ = engines("mismatch", config(1))
    bad_frame = snapshot_frame([("A", 0, 10.0, [(9.99, 100), (9.98, 100)], [(10.01, 100)])])
    bad_frame["bidQty"] = [np.array([100], dtype="int64")]
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bad_frame, SNAPSHOT_TYPES))
    refusal = "[PLUGIN::BACKTEST] the size of bid price and bid qty must be equal. At row 0 (A) bidPrice holds 2 and bidQty 1."
    assert str(info.value) == refusal
    with pytest.raises(RuntimeError) as info:
        append(engine, [("A", 1, 10.0)])
    assert str(info.value) == ("[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: "
                               f"{refusal})")


def test_an_empty_bar_group_calls_no_on_bar(engines):
    engine, strategy = engines("bars", config(3))
    cv.plugin_backtest_setUniverse(engine, ["600000.XSHG"])
    cv.plugin_backtest_appendQuotationMsg(engine, bars([("600001.XSHG", 60, 10.0), ("600000.XSHG", 120, 10.0),
                                                        ("600001.XSHG", 180, 10.0), ("END", 180, 10.0)]))
    assert strategy.counts("onBar") == [1]


@pytest.mark.parametrize("data_type, step, times", [
    (3, 60, 6),        # minute bars
    (4, 86400, 3),     # day bars
    (1, 3, 4),         # snapshots
])
def test_the_end_marker_hands_on_the_last_group_as_an_end_row_does(engines, data_type, step, times):
    quote = bars if data_type in (3, 4) else snapshots
    rows = [("600000.XSHG", step * k, 10.0) for k in range(times)]
    callback = "onBar" if data_type in (3, 4) else "onSnapshot"
    runs = {}
    for ending in ("row", "marker"):
        engine, strategy = engines(f"end_{ending}_{data_type}", config(data_type))
        if ending == "row":
            cv.plugin_backtest_appendQuotationMsg(engine, quote(rows + [("END", rows[-1][1], 10.0)]))
        else:
            cv.plugin_backtest_appendQuotationMsg(engine, quote(rows))
            cv.plugin_backtest_appendEndMarker(engine)
        runs[ending] = (strategy.counts(callback), strategy.settled, strategy.finalized)
    assert len(runs["row"][0]) == times
    assert runs["marker"] == runs["row"]
    assert runs["row"][2] == 1
    # The marker ends the run as the row does: a further batch is refused, the prefix written once.
    with pytest.raises(
        RuntimeError, match=r"^\[PLUGIN::BACKTEST\] The engine was terminated due to receiving the END quotation\.$"
    ):
        cv.plugin_backtest_appendQuotationMsg(engine, quote(rows))


def test_orders_from_on_snapshot_fill(engines):
    strategy = Strategy()
    ids = []

    def buy(context, msg):
        if not ids:
            ids.append(cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", at(0), np.int32(5), 10.01,
                                                                          np.int64(100), np.int32(1)), "first"))
    strategy.on_snapshot_hook = buy
    engine, _ = engines("orders", config(1), strategy)
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)])
    assert [c[0] for c in strategy.calls] == ["onSnapshot", "onOrder", "onOrder", "onTrade"]
    assert list(ids[0]) == [1]
    assert cv.plugin_backtest_getAvailableCash(engine) == pytest.approx(1e6 - 1001.0 - 1001.0 * 0.0003)


def python_of(result):
    return result.to_pandas().to_dict("list") if isinstance(result, cv.Table) else {
        key: value.to_python() if hasattr(value, "to_python") else value for key, value in result.to_dict().items()}


# Each query result is the engine's answer at the call: it keeps its figures while the run goes on.
QUERIES_HELD = {
    "one position": lambda e: cv.plugin_backtest_getPosition(e, "600000.XSHG"),
    "every position": lambda e: cv.plugin_backtest_getPosition(e),
    "daily position": cv.plugin_backtest_getDailyPosition,
    "trade details": cv.plugin_backtest_getTradeDetails,
    "open orders": cv.plugin_backtest_backtestGetOpenOrders,
    "total portfolios": cv.plugin_backtest_getTotalPortfolios,
    "daily portfolios": cv.plugin_backtest_getDailyTotalPortfolios,
}


@pytest.mark.parametrize("query", QUERIES_HELD)
def test_a_query_result_keeps_the_figures_of_its_call(engines, query):
    strategy = Strategy()
    held = []

    def trade(context, msg):
        engine = context["engine"]
        if len(held) < 2:
            result = QUERIES_HELD[query](engine)
            held.append((result, python_of(result)))
            cv.plugin_backtest_submitOrder(engine, ("600000.XSHG", at(len(held) * 3), np.int32(5), 10.01,
                                                    np.int64(100), np.int32(1)), "buy")
    strategy.on_snapshot_hook = trade
    engine, _ = engines(f"held_{query.replace(' ', '_')}", config(1), strategy)
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0), ("600000.XSHG", 6, 10.0)], end=True)
    assert len(held) == 2
    for result, at_call in held:
        assert python_of(result) == at_call
    # The figures did move on, so holding them still is what the test shows.
    assert held[0][1] != held[1][1] or python_of(QUERIES_HELD[query](engine)) != held[1][1]


MOMENT = np.datetime64("2024-01-02T09:30:00.000")


def engine_value(script):
    return lambda: cv._global_exec(script)


# Every temporal type the order check names: the moment types are converted to the moment they
# mark (a DATE to its midnight, a DATEHOUR to its hour), the others are refused by their name.
@pytest.mark.parametrize("order_time, sent, raised", [
    (MOMENT, "2024-01-02 09:30", None),
    (MOMENT.astype("datetime64[s]"), "2024-01-02 09:30", None),    # DATETIME: seconds, not milliseconds
    (MOMENT.astype("datetime64[m]"), "2024-01-02 09:30", None),
    (MOMENT.astype("datetime64[ns]"), "2024-01-02 09:30", None),   # NANOTIMESTAMP
    (np.array([MOMENT.astype("datetime64[ns]")]), "2024-01-02 09:30", None),  # a column of one order
    (np.datetime64("2024-01-02", "D"), "2024-01-02 00:00", None),  # DATE: days, not milliseconds
    (engine_value("datehour(2024.01.02T09:30:00)"), "2024-01-02 09:00", None),
    (engine_value("09:30:00.000"), None, "should be TIMESTAMP, but the real type is TIME."),
    (engine_value("09:30m"), None, "should be TIMESTAMP, but the real type is MINUTE."),
    (engine_value("09:30:00"), None, "should be TIMESTAMP, but the real type is SECOND."),
    (engine_value("09:30:00.000000000"), None, "should be TIMESTAMP, but the real type is NANOTIME."),
    (engine_value("2024.01M"), None, "should be TIMESTAMP, but the real type is MONTH."),
])
def test_an_order_time_of_any_temporal_type_is_the_moment_it_marks_or_refused(engines, order_time, sent, raised):
    strategy = Strategy()
    errors = []

    def buy(context, msg):
        if strategy.counts("onSnapshot") != [1]:
            return
        when = order_time() if callable(order_time) else order_time
        order = ("600000.XSHG", when, np.int32(5), 10.01, np.int64(100), np.int32(1))
        if isinstance(when, np.ndarray):
            order = tuple(np.array([field]) if not isinstance(field, np.ndarray) else field for field in order)
        try:
            cv.plugin_backtest_submitOrder(context["engine"], order, "x")
        except RuntimeError as error:
            errors.append(str(error))
    strategy.on_snapshot_hook = buy
    engine, _ = engines("order_time", config(1), strategy)
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)])
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    if raised:
        assert len(errors) == 1 and errors[0].endswith(raised) and details.empty
        return
    assert errors == [] and set(details["sendTime"]) == {pd.Timestamp(sent)}
    if sent == "2024-01-02 09:30":
        assert details["orderStatus"].tolist() == [4, 1]


@pytest.mark.parametrize("price, cancel, position, statuses", [
    (10.01, False, 100, [1, 4]),    # fills once at the first snapshot
    (9.5, False, 0, [4]),           # rests once
    (9.5, True, 0, [-2, 4]),        # rests and is cancelled once
])
def test_orders_of_initialize_act_once(engines, price, cancel, position, statuses):
    """initialize runs a second time on the first batch to create the indicator subscriptions: in
    that run its orders and cancellations take no effect, and a submission answers the ids the
    first run got, so that what the strategy kept of them stays right."""
    kept = []

    class SendsInInitialize(Strategy):
        def callbacks(self, data_type):
            calls = super().callbacks(data_type)

            def initialize(context):
                ids = cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", at(0), np.int32(5), price,
                                                                         np.int64(100), np.int32(1)), "init")
                context["ids"] = ids
                kept.append(list(ids))
                if cancel:
                    cv.plugin_backtest_cancelOrder(context["engine"], "", list(ids), "")
            calls[0] = cv.FunctionDef(initialize)
            return calls

    engine, _ = engines(f"init_orders_{price}_{cancel}", config(1), SendsInInitialize())
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)])
    assert kept == [[1], [1]]
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details["orderId"].tolist() == [1] * len(statuses)
    assert sorted(details["orderStatus"].tolist()) == statuses
    assert cv.plugin_backtest_getPosition(engine, "600000.XSHG").to_pandas()["longPosition"].sum() == position


@pytest.mark.parametrize("matching_mode", [1, 3])
@pytest.mark.parametrize("price, qty, reason", [
    # The value overflows: with no commission the fee is NaN.
    (1e300, 2 ** 62, "Order price, value and fee must be finite numbers."),
    (1e308, 100, "Order price, value and fee must be finite numbers."),
    # Beyond what the simulator holds in thousandths.
    (1e16, 1, "Order price is out of range."),
])
def test_an_order_with_a_figure_that_is_not_finite_is_rejected(engines, matching_mode, price, qty, reason):
    strategy = Strategy()
    ids = []

    def order(context, msg):
        if not ids:
            ids.append(cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", at(0), np.int32(5), price,
                                                                          np.int64(qty), np.int32(1))))
    strategy.on_snapshot_hook = order
    engine, _ = engines(f"huge{matching_mode}", config(1, commission=0.0, tax=0.0, outputOrderInfo=True,
                                                       matchingMode=np.int32(matching_mode)), strategy)
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0), ("600000.XSHG", 6, 10.0)], end=True)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(details["orderStatus"]) == [-1]
    assert list(details["orderInfo"]) == [reason]
    assert cv.plugin_backtest_getAvailableCash(engine) == 1e6
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    numbers = daily.select_dtypes("number")
    assert np.isfinite(numbers.to_numpy(dtype="float64")).all()


def test_a_quoted_price_beyond_the_simulators_range_is_refused_before_any_row_runs(engines):
    strategy = Strategy()
    engine, _ = engines("range", config(1, commission=0.0, tax=0.0, matchingMode=np.int32(3)), strategy)
    with pytest.raises(RuntimeError) as info:
        append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 1e308), ("600000.XSHG", 6, 1e20)], end=True)
    assert str(info.value).startswith("[PLUGIN::BACKTEST] The quote column lastPrice holds 1e+308 at row 1 "
                                      "(600000.XSHG): a price is empty or a number from 0 and below 9.2e+15.")
    assert strategy.counts("onSnapshot") == []


QUANTITY_OVERFLOW = "Order quantity would overflow the position quantities."
# The lot-sized quantity just above 2**62: two of them pass 2**63 - 1.
HALF_RANGE = 4611686018427388000


@pytest.mark.parametrize("matching_mode, directions, refused", [
    # A second buy would carry the position past the range: in mode 1 while the first one is still
    # open in the simulator, in mode 3 once it is filled.
    (1, [1, 1], 1),
    (3, [1, 1], 1),
    # Flat again, but the day's bought volume would pass the range; the short side likewise.
    (3, [1, 3, 1], 2),
    (3, [2, 4, 2], 2),
])
def test_an_order_whose_fills_could_overflow_a_quantity_is_rejected(engines, matching_mode, directions, refused):
    strategy = Strategy()
    sent = []

    def send(context, msg):
        for direction in directions[len(sent):]:
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], (
                "600000.XSHG", at(0), np.int32(5), 10.0 if direction in (1, 4) else 9.99, np.int64(HALF_RANGE),
                np.int32(direction))))
    strategy.on_snapshot_hook = send
    engine, _ = engines(f"wrap{matching_mode}_{directions[0]}_{len(directions)}",
                        config(1, cash=1e300, commission=0.0, tax=0.0, outputOrderInfo=True,
                               matchingMode=np.int32(matching_mode)), strategy)
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)], end=True)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    rejected = details[details["orderStatus"] == -1]
    assert list(rejected["orderId"]) == [refused + 1]
    assert list(rejected["orderInfo"]) == [QUANTITY_OVERFLOW]
    if matching_mode == 3:
        position = cv.plugin_backtest_getPosition(engine, "600000.XSHG").to_pandas()
        side = "longPosition" if directions[0] == 1 else "shortPosition"
        assert position[side].tolist() == [HALF_RANGE if refused == 1 else 0]
        assert position["todayBuyVolume" if directions[0] == 1 else "todaySellVolume"].tolist() == [HALF_RANGE]


def test_orders_left_open_at_the_day_end_no_longer_count_against_the_range(engines):
    strategy = Strategy()

    def send(context, msg):
        cv.plugin_backtest_submitOrder(context["engine"], ("600000.XSHG", at(0), np.int32(5), 10.0,
                                                           np.int64(HALF_RANGE), np.int32(1)))
    strategy.on_snapshot_hook = send
    engine, _ = engines("wrapdays", config(1, cash=1e300, commission=0.0, tax=0.0, outputOrderInfo=True), strategy)
    # Nothing fills (the book offers at 10.01); the order of the first day is gone on the second.
    append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 86400, 10.0)], end=True)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert QUANTITY_OVERFLOW not in list(details["orderInfo"])
    assert list(details[details["orderStatus"] == 4]["orderId"]) == [1, 2]


def test_a_callback_result_that_cannot_be_converted_names_the_callback(runtime):
    callbacks = Strategy().callbacks(1)

    def on_snapshot(context, msg, indicators):
        return object()
    callbacks[3] = cv.FunctionDef(on_snapshot)
    engine = cv.plugin_backtest_createBacktestEngine("unconvertible", config(1), None, *callbacks)
    try:
        with pytest.raises(cv.DataError) as info:
            append(engine, [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)])
    finally:
        cv.plugin_backtest_dropBacktestEngine("unconvertible")
    assert str(info.value) == ("Cannot convert <class 'object'> to Scalar as it is an unsupported python type. "
                               "(the result of the Python function "
                               "test_a_callback_result_that_cannot_be_converted_names_the_callback.<locals>"
                               ".on_snapshot)")


JIT_QUOTE = """def (ctx, msg, ind) {
  ctx.calls = ctx.calls + 1
  ctx.seen = ctx.seen + WHAT + "/" + typestr(ind) + ";"
}"""


@pytest.mark.parametrize("data_type, callback, what, seen", [
    (1, "onSnapshot", 'msg.symbol', ["600000.XSHG/VOID", "600001.XSHG/VOID", "600002.XSHG/VOID"]),
    (3, "onBar", 'string(size(msg))', ["3/VOID"]),
])
def test_jit_callbacks_take_instances_and_an_empty_third_argument(runtime, data_type, callback, what, seen):
    quote = cv._global_exec(JIT_QUOTE.replace("WHAT", what))
    settings = config(data_type, context={"calls": np.int64(0), "seen": ""})
    name = f"jit{data_type}"
    engine = cv.plugin_backtest_createBacktester(name, settings, {callback: quote}, True, None)
    rows = [("600000.XSHG", 60, 10.0), ("600001.XSHG", 60, 10.0), ("600002.XSHG", 60, 10.0), ("END", 60, 10.0)]
    if data_type == 1:
        append(engine, rows[:-1], end=True)
    else:
        cv.plugin_backtest_appendQuotationMsg(engine, bars(rows))
    context = cv.plugin_backtest_getContextDict(engine)
    read = cv._global_exec("def (c) { return c.seen }")
    assert str(read(context)).split(";")[:-1] == seen
    cv.plugin_backtest_dropBacktestEngine(name)


UNINIT_SCRIPT = """
import sys, threading, time
import numpy as np
sys.path.insert(0, {here!r})
import _corvanecpp as cv
import test_backtest_stock as t

cv.pyobjs_init(); cv.cv_init([])
names = ["A", "B", "C"]
release = threading.Event()
entered = threading.Event()
handles = {{}}
for name in names:
    s = t.Strategy()
    if name == "B":
        def wait(context, msg):
            entered.set()
            release.wait(60)
        s.on_snapshot_hook = wait
    handles[name] = cv.plugin_backtest_createBacktestEngine(name, t.config(1), None, *s.callbacks(1))
print("simulators", sorted(n for n in t.simulator_names() if n.endswith("_backtest")))
errors = []
def run_b():
    try:
        t.append(handles["B"], [("600000.XSHG", 0, 10.0), ("600000.XSHG", 3, 10.0)])
    except Exception as e:
        errors.append(str(e))
worker = threading.Thread(target=run_b)
worker.start()
assert entered.wait(20)
try:
    cv.cv_uninit()
    print("uninit ok")
except Exception as e:
    print("uninit refused:", e)
print("left", sorted(cv.plugin_backtest_getBacktestEngineList().to_dict()))
print("simulators", sorted(n for n in t.simulator_names() if n.endswith("_backtest")))
# The refused cv_uninit changed nothing: conversions work in this thread and in B's callback.
print("converts", cv._global_exec("[1, 2, 3]").to_list())
release.set()
worker.join(60)
print("B's batch", errors or "ok")
cv.cv_uninit()
print("second uninit ok")
cv.pyobjs_init(); cv.cv_init([])
print("after", cv.plugin_backtest_getBacktestEngineList().to_dict(), t.simulator_names())
cv.cv_uninit()
"""


def test_cv_uninit_drops_every_engine_or_none_while_one_runs():
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", UNINIT_SCRIPT.format(here=here)], capture_output=True, text=True,
                         timeout=180, cwd=here)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.strip().splitlines()
    assert lines[0] == "simulators ['A_backtest', 'B_backtest', 'C_backtest']"
    assert lines[1] == "uninit refused: [PLUGIN::BACKTEST] Other threads is using this backtest engine."
    # Refused before anything went: every engine and simulator is still there.
    assert lines[2] == "left ['A', 'B', 'C']"
    assert lines[3] == "simulators ['A_backtest', 'B_backtest', 'C_backtest']"
    assert lines[4] == "converts [1, 2, 3]"
    assert lines[5] == "B's batch ok"
    assert lines[6] == "second uninit ok"
    assert lines[7] == "after {} []"


MISSPELT_CALLBACK = """
import numpy as np
import _corvanecpp as cv
cv.pyobjs_init(); cv.cv_init([])
quote = cv.FunctionDef(lambda context, msg, indicators: None)
settings = {"startDate": np.datetime64("2024-01-02"), "endDate": np.datetime64("2024-01-05"), "strategyGroup": "stock",
            "dataType": np.int32(3), "cash": 1e6}
cv.plugin_backtest_createBacktester("misspelt", settings, {"onBar": quote, "onOrdr": quote})
"""


def test_a_callback_name_no_engine_reads_is_logged():
    """A misspelt callback would never be called: creation says so, as for an unknown configuration key.
    The log is written by its own thread, so the run is a process of its own and its stderr is read whole."""
    done = subprocess.run([sys.executable, "-c", MISSPELT_CALLBACK], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "[PLUGIN::BACKTEST] Unknown callback onOrdr is ignored." in done.stderr
    assert "Unknown callback onBar" not in done.stderr


DIVIDEND_DATES = ["endDate", "annDate", "recordDate", "exDate", "payDate", "divListDate"]


# (days quoted, pay date, frozenFunds of each daily row): the cash of 1,000 shares at 0.5 leaves
# frozenFunds for cash on the first quoted day at or after the pay date; a pay date after the run's
# last quoted day is never reached, so the last row still holds it there, outside cash and equity.
PAY_DATE_CASES = [
    (["2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07"], "2024-03-07", [0.0, 500.0, 500.0, 0.0]),
    (["2024-03-04", "2024-03-05", "2024-03-06", "2024-03-08"], "2024-03-07", [0.0, 500.0, 500.0, 0.0]),
    (["2024-03-04", "2024-03-05", "2024-03-06"], "2024-03-07", [0.0, 500.0, 500.0]),
]


@pytest.mark.parametrize("days, pay, frozen", PAY_DATE_CASES, ids=["quoted", "quote-less", "after the run"])
def test_a_cash_dividend_is_paid_on_the_first_quoted_day_from_its_pay_date(runtime, days, pay, frozen):
    times = pd.to_datetime([f"{d} {m}" for d in days for m in ["09:31", "09:32"]])
    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": times, "open": 10.0, "low": 9.99, "high": 10.01,
                         "close": 10.0, "volume": 100_000, "upLimitPrice": 11.0, "downLimitPrice": 9.0})
    dates = dict(zip(DIVIDEND_DATES, ["2023-12-31", "2024-03-01", "2024-03-04", "2024-03-05", pay, pay]))
    dividend = pd.DataFrame({"symbol": ["600000.XSHG"], **{n: [pd.Timestamp(d)] for n, d in dates.items()},
                             "bonusRatio": [0.0], "capitalConversion": [0.0], "afterTaxCashDiv": [0.5],
                             "allotPrice": [0.0], "allotRatio": [0.0]})

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            order = ("600000.XSHG", context["tradeTime"], np.int32(5), 10.0, np.int64(1000), np.int32(1))
            cv.plugin_backtest_submitOrder(context["engine"], order, "")

    settings = {"startDate": np.datetime64(days[0]), "endDate": np.datetime64("2024-03-08"),
                "strategyGroup": "stock", "dataType": np.int32(3), "cash": 1e6,
                "stockDividend": cv.convert_table(dividend, dict.fromkeys(DIVIDEND_DATES, "DATE"))}
    engine = cv.plugin_backtest_createBacktester("pay_date", settings, {"onBar": cv.FunctionDef(on_bar)})
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, {"tradeTime": "TIMESTAMP"}))
        cv.plugin_backtest_appendEndMarker(engine)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine("pay_date")
    assert list(daily["frozenFunds"]) == frozen
    assert (daily["cash"] + daily["totalMarketValue"] == daily["totalEquity"]).all()
    paid = daily["cash"].iloc[-1] - daily["cash"].iloc[0]
    assert paid == (500.0 if frozen[-1] == 0.0 else 0.0)


# (bonusRatio, capitalConversion, allotRatio, allotPrice, average price from the ex-date, realized
# profit of selling all 1,500 shares at 10): 1,000 shares bought at 10 get 500 more; bonus and
# conversion shares are free, allotted ones cost their price, and both the average price and the
# profit of their sale count them at that cost.
NEW_SHARE_CASES = [
    (0.5, 0.0, 0.0, 0.0, 10_000 / 1500, 5000.0),
    (0.2, 0.3, 0.0, 0.0, 10_000 / 1500, 5000.0),
    (0.0, 0.0, 0.5, 4.0, 12_000 / 1500, 3000.0),
    (0.25, 0.0, 0.25, 4.0, 11_000 / 1500, 4000.0),
]


def run_dividend_days(days, bars, dividend, on_bar, cash):
    """The daily portfolio and position rows of a stock engine run on `bars` from the first of `days` to
    the last with the `dividend` table and no fees, and the warnings the run gave."""
    settings = {"startDate": np.datetime64(days[0]), "endDate": np.datetime64(days[-1]), "strategyGroup": "stock",
                "dataType": np.int32(3), "cash": cash, "commission": 0.0, "tax": 0.0,
                "stockDividend": cv.convert_table(dividend, dict.fromkeys(DIVIDEND_DATES, "DATE"))}
    engine = cv.plugin_backtest_createBacktester("dividend_days", settings, {"onBar": cv.FunctionDef(on_bar)})
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, {"tradeTime": "TIMESTAMP"}))
            cv.plugin_backtest_appendEndMarker(engine)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine("dividend_days")
    return daily, positions, [str(w.message) for w in said]


def three_days_of_one_event(bonus, conversion, allot, allot_price):
    """Days 03-04 to 03-06, bars of 600000.XSHG at 10 and its dividend table: one row recorded on
    03-04 whose shares are given and list on 03-05."""
    days = ["2024-03-04", "2024-03-05", "2024-03-06"]
    times = pd.to_datetime([f"{d} {m}" for d in days for m in ["09:31", "09:32"]])
    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": times, "open": 10.0, "low": 9.99, "high": 10.01,
                         "close": 10.0, "volume": 100_000, "upLimitPrice": 11.0, "downLimitPrice": 9.0})
    dates = dict(zip(DIVIDEND_DATES, ["2023-12-31", "2024-03-01", "2024-03-04", "2024-03-05", "2024-03-05",
                                      "2024-03-05"]))
    dividend = pd.DataFrame({"symbol": ["600000.XSHG"], **{n: [pd.Timestamp(d)] for n, d in dates.items()},
                             "bonusRatio": [bonus], "capitalConversion": [conversion], "afterTaxCashDiv": [0.0],
                             "allotPrice": [allot_price], "allotRatio": [allot]})
    return days, bars, dividend


@pytest.mark.parametrize("bonus, conversion, allot, allot_price, average, realized", NEW_SHARE_CASES,
                         ids=["bonus", "bonus and conversion", "allotment", "bonus and allotment"])
def test_new_shares_count_in_the_average_price_and_profit_at_their_cost(runtime, bonus, conversion, allot,
                                                                       allot_price, average, realized):
    days, bars, dividend = three_days_of_one_event(bonus, conversion, allot, allot_price)

    def on_bar(context, msg, indicators):
        time = str(context["tradeTime"])
        if time in ("2024.03.04T09:31:00.000", "2024.03.06T09:31:00.000"):
            qty, direction = (1000, 1) if time.startswith("2024.03.04") else (1500, 3)
            order = ("600000.XSHG", context["tradeTime"], np.int32(5), 10.0, np.int64(qty), np.int32(direction))
            cv.plugin_backtest_submitOrder(context["engine"], order, "")

    daily, positions, _ = run_dividend_days(days, bars, dividend, on_bar, 1e6)
    assert list(positions["longPosition"]) == [1000, 1500]
    assert positions["longPositionAvgPrice"].iloc[0] == 10.0
    assert positions["longPositionAvgPrice"].iloc[1] == pytest.approx(average, rel=1e-12)
    assert daily["realizedPnl"].iloc[-1] == pytest.approx(realized, rel=1e-12)
    assert daily["totalEquity"].iloc[-1] == pytest.approx(1e6 + realized, rel=1e-12)


# 2,000 shares bought at 10 on the record date (03-04) get 500 more on the ex-date (03-05) that list
# on 03-07; the closes rise each day. (bonusRatio, capitalConversion, allotRatio, allotPrice)
EVENT_KINDS = {"bonus": (0.25, 0.0, 0.0, 0.0), "conversion": (0.0, 0.25, 0.0, 0.0), "allotment": (0.0, 0.0, 0.25, 6.0)}
EVENT_DAYS = ["2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07", "2024-03-08"]
EVENT_CLOSES = [10.0, 11.0, 11.5, 12.0, 12.5]


# One IF2404 lot bought at 3500 holds 3500 x 300 x 0.12 of margin (no fees).
FUTURES_LOT_MARGIN = 126_000.0


def run_new_share_event(form, kind, side="long", cash=1e6, sale=0, ratio_type="DOUBLE"):
    """The daily portfolio rows (the stock account's on the multi-asset engine, with `queriedPnl`, the
    pnl getTodayPnl answered at each day's last bar) and position rows, and the warnings the run gave.
    2,000 shares are bought (side "long") or sold short ("short") at 10; `sale` of them are sold at 11.5
    on 03-06, between the ex-date and the listing. `kind` names an EVENT_KINDS row or is one. Form
    "shared futures lot": the multi-asset engine with one cash for stock and futures, `cash` more than
    the margin of the IF2404 lot bought beside the shares. `ratio_type` is the type of the ratio and
    price columns of the dividend table."""
    bonus, conversion, allot, allot_price = EVENT_KINDS[kind] if isinstance(kind, str) else kind
    times = pd.to_datetime([f"{d} {m}" for d in EVENT_DAYS for m in ["09:31", "09:32"]])
    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": times, "open": 10.0, "low": 9.0, "high": 13.0,
                         "close": np.repeat(EVENT_CLOSES, 2), "volume": 100_000, "upLimitPrice": 20.0,
                         "downLimitPrice": 5.0})
    dates = dict(zip(DIVIDEND_DATES, ["2023-12-31", "2024-03-01", "2024-03-04", "2024-03-05", "2024-03-07",
                                      "2024-03-07"]))
    dividend = pd.DataFrame({"symbol": ["600000.XSHG"], **{n: [pd.Timestamp(d)] for n, d in dates.items()},
                             "bonusRatio": [bonus], "capitalConversion": [conversion], "afterTaxCashDiv": [0.0],
                             "allotPrice": [allot_price], "allotRatio": [allot]})
    shared = form == "shared futures lot"
    multi = form == "multi-asset" or shared
    direction = {"long": 1, "short": 2}[side]
    queried = []

    def send(context, price, qty, direction):
        if multi:
            order = ("600000.XSHG", "XSHG", context["tradeTime"], np.int32(5), price, 0.0, 0.0, np.int32(qty),
                     np.int32(direction), 0.0, np.int32(0), None)
        else:
            order = ("600000.XSHG", context["tradeTime"], np.int32(5), price, np.int64(qty), np.int32(direction))
        cv.plugin_backtest_submitOrder(context["engine"], order, "stock" if multi else "")

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            send(context, 10.0, 2000, direction)
            if shared:
                cv.plugin_backtest_submitOrder(context["engine"], (
                    "IF2404", "CFFEX", context["tradeTime"], np.int32(5), 3500.0, 0.0, 0.0, np.int32(1), np.int32(1),
                    0.0, np.int32(0), None), "", np.int32(0), "futures")
        if sale and str(context["tradeTime"]) == "2024.03.06T09:31:00.000":
            send(context, 11.5, sale, 3)
        if str(context["tradeTime"]).endswith("09:32:00.000"):
            answer = cv.plugin_backtest_getTodayPnl(context["engine"], "600000.XSHG", *(["stock"] if multi else []))
            queried.append(answer.to_dict()["pnl"].to_python())

    settings = {"startDate": np.datetime64(EVENT_DAYS[0]), "endDate": np.datetime64(EVENT_DAYS[-1]),
                "strategyGroup": "multiAsset" if multi else "stock", "dataType": np.int32(3),
                "cash": {"stock": cash} if multi else cash, "commission": 0.0, "tax": 0.0,
                "stockDividend": cv.convert_table(dividend, {**dict.fromkeys(DIVIDEND_DATES, "DATE"), **dict.fromkeys(
                    ["bonusRatio", "capitalConversion", "afterTaxCashDiv", "allotPrice", "allotRatio"], ratio_type)})}
    tables = {"stock": cv.convert_table(bars, {"tradeTime": "TIMESTAMP"})}
    reference = []
    if shared:
        settings["cash"] = {"stock,futures": cash + FUTURES_LOT_MARGIN}
        futures = bars.assign(symbol="IF2404", symbolSource="CFFEX", tradingDay=bars["tradeTime"].dt.normalize(),
                              open=3500.0, low=3500.0, high=3500.0, close=3500.0, upLimitPrice=3850.0,
                              downLimitPrice=3150.0)
        tables["futures"] = cv.convert_table(futures, {"tradeTime": "TIMESTAMP", "tradingDay": "DATE"})
        reference = [False, cv.convert_table(pd.DataFrame({
            "symbol": ["IF2404"], "multiplier": [300.0], "marginRatio": [0.12], "tradeUnit": [1.0], "priceUnit": [1.0],
            "priceTick": [0.2], "commission": [0.0], "deliveryCommissionMode": np.int32([1])}), {})]
    if multi:
        settings["multiAssetQuoteUnifiedInput"] = False
    engine = cv.plugin_backtest_createBacktester("new_share_days", settings, {"onBar": cv.FunctionDef(on_bar)},
                                                 *reference)
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            cv.plugin_backtest_appendQuotationMsg(engine, tables if multi else tables["stock"])
            cv.plugin_backtest_appendEndMarker(engine)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine("new_share_days")
    if multi:
        daily = daily[daily["assetType"] == "stocks"].reset_index(drop=True)
    daily["queriedPnl"] = queried
    return daily, positions, [str(w.message) for w in said]


# The floating profit by day, the new shares counted from the ex-date at what they cost as the
# market value and the average price count them: bonus and conversion shares at nothing, the allotted
# 500 at 6 (3,000 paid on the ex-date).
NEW_SHARE_FLOATING = {"bonus": [0.0, 7500.0, 8750.0, 10000.0, 11250.0],
                      "conversion": [0.0, 7500.0, 8750.0, 10000.0, 11250.0],
                      "allotment": [0.0, 4500.0, 5750.0, 7000.0, 8250.0]}


@pytest.mark.parametrize("form", ["stock", "multi-asset"])
@pytest.mark.parametrize("side", ["long", "short"])
@pytest.mark.parametrize("kind", list(EVENT_KINDS))
def test_new_shares_count_in_the_floating_profit_from_their_ex_date(runtime, form, side, kind):
    """A short's new shares are a short lot at what they cost: its profit is the long's, turned over."""
    daily, positions, _ = run_new_share_event(form, kind, side)
    sign = 1 if side == "long" else -1
    assert [str(d.date()) for d in daily["tradeDate"]] == EVENT_DAYS
    assert list(positions[f"{side}Position"]) == [2000, 2500, 2500, 2500, 2500]
    assert list(daily["floatingPnl"]) == pytest.approx([sign * v for v in NEW_SHARE_FLOATING[kind]], rel=1e-12)
    held = sign * positions[f"{side}Position"] * (np.array(EVENT_CLOSES) - positions[f"{side}PositionAvgPrice"])
    assert list(daily["floatingPnl"]) == pytest.approx(list(held), rel=1e-12)
    # Without fees the profit against cost is all the equity gained, on the days between too: nothing
    # jumps on the day the new shares list.
    assert list(daily["totalPnl"]) == pytest.approx(list(daily["totalEquity"] - 1e6), rel=1e-12)
    # The day's profit getTodayPnl answers counts allotted shares at what was paid, on the ex-date too.
    assert list(daily["queriedPnl"]) == pytest.approx(list(daily["pnl"]), rel=1e-12)



@pytest.mark.parametrize("form", ["stock", "multi-asset"])
def test_a_partial_sale_realizes_against_the_oldest_lot_not_the_average(runtime, form):
    """1,000 of the 2,500 (2,000 at 10 and 500 bonus shares, shown at 8) sold at 11.5 realize against the
    10 paid; the average stays 8, and the 1,500 left float as their lots, not as 1,500 x (close - 8)."""
    daily, positions, _ = run_new_share_event(form, "bonus", sale=1000)
    assert list(positions["longPosition"]) == [2000, 2500, 1500, 1500, 1500]
    assert list(positions["longPositionAvgPrice"]) == pytest.approx([10.0, 8.0, 8.0, 8.0, 8.0], rel=1e-12)
    assert list(daily["realizedPnl"]) == pytest.approx([0.0, 0.0, 1500.0, 1500.0, 1500.0], rel=1e-12)
    # 2,000 at 10 and 500 at nothing, then 1,000 at 10 and 500 at nothing.
    lots = [2000 * (c - 10.0) + 500 * c for c in EVENT_CLOSES[1:2]] + [1000 * (c - 10.0) + 500 * c
                                                                       for c in EVENT_CLOSES[2:]]
    assert list(daily["floatingPnl"]) == pytest.approx([0.0, *lots], rel=1e-12)
    assert daily["floatingPnl"].iloc[2] == pytest.approx(7250.0) != 1500 * (11.5 - 8.0)
    assert list(daily["totalPnl"]) == pytest.approx(list(daily["totalEquity"] - 1e6), rel=1e-12)

# (engine, side, cash given, allotted shares taken): 2,000 shares bought or sold short at 10 take all
# the cash but what is left over; the ex-date (03-05) allots 500 at 6. The account takes as many whole
# shares as what is left pays for, and says of the rest; its cash never goes below 0.
# On one cash shared with futures, the margin the futures lot holds pays for nothing.
ALLOTMENT_CASH_CASES = [
    ("stock", "long", 20_000.0, 0),
    ("stock", "long", 21_500.0, 250),
    ("stock", "long", 21_505.0, 250),
    ("stock", "long", 23_000.0, 500),
    ("stock", "long", 22_999.99, 499),
    ("stock", "short", 21_500.0, 250),
    ("multi-asset", "long", 20_000.0, 0),
    ("multi-asset", "long", 21_500.0, 250),
    ("shared futures lot", "long", 20_000.0, 0),
    ("shared futures lot", "long", 21_500.0, 250),
    ("shared futures lot", "long", 23_000.0, 500),
]


@pytest.mark.parametrize("form, side, cash, taken", ALLOTMENT_CASH_CASES,
                         ids=["none", "half", "half and a rest", "all", "a cent short", "short half", "multi none",
                              "multi half", "shared none", "shared half", "shared all"])
def test_an_allotment_takes_only_the_shares_the_cash_pays_for(runtime, form, side, cash, taken):
    daily, positions, said = run_new_share_event(form, "allotment", side, cash=cash)
    positions = positions[positions["symbol"] == "600000.XSHG"]
    assert list(positions[f"{side}Position"]) == [2000] + [2000 + taken] * 4
    left = cash - 20_000.0
    assert list(daily["cash"]) == [left] + [left - taken * 6.0] * 4
    assert positions[f"{side}PositionAvgPrice"].iloc[1] == pytest.approx((20_000 + taken * 6.0) / (2000 + taken))
    if form != "shared futures lot":  # a shared account's equity is the strategy's, not the stock account's
        assert list(daily["totalPnl"]) == pytest.approx(list(daily["totalEquity"] - cash), rel=1e-12)
    allotments = [text for text in said if "allotment" in text]
    if taken == 500:
        assert allotments == []
    else:
        assert allotments == [f"stockDividend: the allotment of 600000.XSHG on its exDate 2024.03.05 took {taken} of "
                              f"the 500 shares allotted at 6, as many as the cash of {left:.6f} pays for; the other "
                              f"{500 - taken} {'is' if taken == 499 else 'are'} not taken."]


# (cash given, allotted shares taken): 2,000 held at 0.1234 allot 246.8 shares at 6. Whole shares are
# taken and paid for, 246 for 1,476 however much cash there is; the fraction is neither paid nor held.
FRACTIONAL_ALLOTMENT_CASES = [(1e6, 246), (21_480.8, 246), (21_476.0, 246), (21_475.99, 245)]


@pytest.mark.parametrize("cash, taken", FRACTIONAL_ALLOTMENT_CASES, ids=["plenty", "the fraction's worth more",
                                                                         "just enough", "a cent short"])
def test_a_fractional_allotment_pays_for_the_whole_shares_it_takes(runtime, cash, taken):
    daily, positions, said = run_new_share_event("stock", (0.0, 0.0, 0.1234, 6.0), cash=cash)
    assert list(positions["longPosition"]) == [2000] + [2000 + taken] * 4
    left = cash - 20_000.0
    assert list(daily["cash"]) == [left] + [left - taken * 6.0] * 4
    assert positions["longPositionAvgPrice"].iloc[1] == pytest.approx((20_000 + taken * 6.0) / (2000 + taken))
    assert list(daily["totalPnl"]) == pytest.approx(list(daily["totalEquity"] - cash), rel=1e-12)
    assert [text for text in said if "allotment" in text] == ([] if taken == 246 else [
        "stockDividend: the allotment of 600000.XSHG on its exDate 2024.03.05 took 245 of the 246 shares allotted "
        "at 6, as many as the cash of 1475.990000 pays for; the other 1 is not taken."])


# (event as EVENT_KINDS has it): a FLOAT column's 0.29 is that ratio, as a DOUBLE's is, though the float
# below it times 2,000 is 579.99998: 2,000 held are given 580 shares, and an allotment pays for 580.
FLOAT_RATIO_EVENTS = {"bonus": (0.29, 0.0, 0.0, 0.0), "conversion": (0.0, 0.29, 0.0, 0.0),
                      "bonus and conversion": (0.14, 0.15, 0.0, 0.0), "allotment": (0.0, 0.0, 0.29, 6.0)}


@pytest.mark.parametrize("form", ["stock", "multi-asset"])
@pytest.mark.parametrize("ratio_type", ["FLOAT", "DOUBLE"])
@pytest.mark.parametrize("kind", FLOAT_RATIO_EVENTS)
def test_a_ratio_is_the_decimal_its_column_holds_whatever_its_number_type(runtime, form, ratio_type, kind):
    daily, positions, _ = run_new_share_event(form, FLOAT_RATIO_EVENTS[kind], ratio_type=ratio_type)
    assert positions["longPosition"].iloc[-1] == 2580
    paid = 580 * 6.0 if kind == "allotment" else 0.0
    assert daily["cash"].iloc[-1] == 1e6 - 20_000.0 - paid


# (bonusRatio, allotRatio, allotPrice, shares held after the ex-date, the run's refusal or warning):
# 10,000 shares held on the record date (03-04, bought at 10 with 1e5 of 3e5); the ex-date is 03-05.
# Shares past the 64-bit range are refused naming the row and the columns that gave them, only
# where the account would hold them: an allotment the cash pays for none (or few) of is taken as far
# as the cash goes, with the warning of any allotment short of cash.
PAST_RANGE_CASES = [
    (1e15, 0.0, 0.0, None, "[PLUGIN::BACKTEST] stockDividend: the row of 600000.XSHG with exDate 2024.03.05 would "
                            "carry its position past the range of LONG (capitalConversion, bonusRatio)."),
    (0.0, 1e15, 1e15, 10_000, "stockDividend: the allotment of 600000.XSHG on its exDate 2024.03.05 took 0 of the "
                              "10000000000000000000 shares allotted at 1e+15, as many as the cash of 200000.000000 "
                              "pays for; the other 10000000000000000000 are not taken."),
    (0.0, 1e15, 1e-15, None, "[PLUGIN::BACKTEST] stockDividend: the row of 600000.XSHG with exDate 2024.03.05 would "
                             "carry its position past the range of LONG (allotRatio)."),
    (0.0, 1e15, 1e-6, 10_000 + 200_000_000_000, "stockDividend: the allotment of 600000.XSHG on its exDate "
                                                "2024.03.05 took 200000000000 of the 10000000000000000000 shares "
                                                "allotted at 1e-06, as many as the cash of 200000.000000 pays for; "
                                                "the other 9999999800000000000 are not taken."),
]


@pytest.mark.parametrize("bonus, allot, allot_price, held, said", PAST_RANGE_CASES,
                         ids=["bonus", "allotment paid for none", "allotment paid in full", "allotment paid in part"])
def test_shares_past_the_range_are_refused_only_where_they_would_be_held(runtime, bonus, allot, allot_price, held,
                                                                         said):
    days, bars, dividend = three_days_of_one_event(bonus, 0.0, allot, allot_price)

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            order = ("600000.XSHG", context["tradeTime"], np.int32(5), 10.0, np.int64(10_000), np.int32(1))
            cv.plugin_backtest_submitOrder(context["engine"], order, "")

    if held is None:
        with pytest.raises(RuntimeError) as refused:
            run_dividend_days(days, bars, dividend, on_bar, 3e5)
        assert str(refused.value) == said
        return
    daily, positions, warned = run_dividend_days(days, bars, dividend, on_bar, 3e5)
    assert list(positions["longPosition"]) == [10_000, held, held]
    assert [text for text in warned if "allotment" in text] == [said]
    assert min(daily["cash"]) >= 0


def run_held_shares_event(form, held, bonus, allot, allot_price):
    """The long positions by day and the run's refusal (None when it ran to the end): `held` shares of
    600000.XSHG, quoted at 0.01 from 03-04 to 03-06, with one row recorded on 03-04 whose shares are
    given on 03-05 and list on 03-06. Form "stock": the stock engine buys them at the first bar; form
    "multi-asset": the multi-asset engine's stock account holds them from before the start
    (setPosition, which takes at most 1e15)."""
    multi = form == "multi-asset"
    days = EVENT_DAYS[:3]
    times = pd.to_datetime([f"{d} {m}" for d in days for m in ["09:31", "09:32"]])
    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": times, "open": 0.01, "low": 0.01, "high": 0.01,
                         "close": 0.01, "volume": 10**18, "upLimitPrice": 0.02, "downLimitPrice": 0.005})
    dates = dict(zip(DIVIDEND_DATES, ["2023-12-31", "2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06",
                                      "2024-03-06"]))
    dividend = pd.DataFrame({"symbol": ["600000.XSHG"], **{n: [pd.Timestamp(d)] for n, d in dates.items()},
                             "bonusRatio": [bonus], "capitalConversion": [0.0], "afterTaxCashDiv": [0.0],
                             "allotPrice": [allot_price], "allotRatio": [allot]})

    def on_bar(context, msg, indicators):
        if not multi and str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            order = ("600000.XSHG", context["tradeTime"], np.int32(5), 0.01, np.int64(held), np.int32(1))
            cv.plugin_backtest_submitOrder(context["engine"], order, "")

    settings = {"startDate": np.datetime64(days[0]), "endDate": np.datetime64(days[-1]),
                "strategyGroup": "multiAsset" if multi else "stock", "dataType": np.int32(3),
                "cash": {"stock": 1e16} if multi else 1e16, "commission": 0.0, "tax": 0.0,
                "stockDividend": cv.convert_table(dividend, dict.fromkeys(DIVIDEND_DATES, "DATE"))}
    if multi:
        settings["multiAssetQuoteUnifiedInput"] = False
    engine = cv.plugin_backtest_createBacktester("held_shares_event", settings, {"onBar": cv.FunctionDef(on_bar)})
    refused = None
    try:
        if multi:
            cv.plugin_backtest_setPosition(engine, "600000.XSHG", np.int64(held), 0.01, 0.01, "stock")
        quotes = cv.convert_table(bars, {"tradeTime": "TIMESTAMP"})
        try:
            cv.plugin_backtest_appendQuotationMsg(engine, {"stock": quotes} if multi else quotes)
            cv.plugin_backtest_appendEndMarker(engine)
        except RuntimeError as error:
            refused = str(error)
        positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine("held_shares_event")
    return [int(n) for n in positions["longPosition"]], refused


PAST_LONG = ("[PLUGIN::BACKTEST] stockDividend: the row of 600000.XSHG with exDate 2024.03.05 would carry its "
             "position past the range of LONG ({}).")

# (form, shares held, bonusRatio, allotRatio, allotPrice, the refusal): the new shares join the
# holding, and it is the holding that must stay within LONG (2^63 - 1), not 9.2e18: 9.15e18 new
# shares fit LONG alone but not beside 1e17 held; 9.223372036853e18 fit beside 1e6.
JOINED_HOLDING_CASES = [
    ("stock", 10**17, 91.5, 0.0, 0.0, PAST_LONG.format("capitalConversion, bonusRatio")),
    ("stock", 10**17, 0.0, 91.5, 1e-5, PAST_LONG.format("allotRatio")),
    ("stock", 10**17, 91.0, 0.0, 0.0, None),
    ("stock", 10**6, 9223372036853.0, 0.0, 0.0, None),
    ("multi-asset", 10**6, 9223372036853.0, 0.0, 0.0, None),
    ("multi-asset", 10**15, 9222.372, 0.0, 0.0, None),
    ("multi-asset", 10**15, 9223.372036854, 0.0, 0.0, PAST_LONG.format("capitalConversion, bonusRatio")),
    ("multi-asset", 10**15, 0.0, 9223.372036854, 1e-6, PAST_LONG.format("allotRatio")),
]


@pytest.mark.parametrize("form, held, bonus, allot, allot_price, refused", JOINED_HOLDING_CASES,
                         ids=["bonus past", "allotment past", "bonus within", "bonus near the range",
                              "multi-asset near the range", "multi-asset within", "multi-asset bonus past",
                              "multi-asset allotment past"])
def test_new_shares_are_refused_where_the_holding_they_join_would_pass_long(runtime, form, held, bonus, allot,
                                                                             allot_price, refused):
    positions, said = run_held_shares_event(form, held, bonus, allot, allot_price)
    assert said == refused
    if refused is not None:
        assert positions == [held]  # the ex-date never settles: no day holds a wrapped position
        return
    # The ratio as written times the holding, exactly: no double's rounding of the product.
    joined = held + int(decimal.Decimal(repr(bonus)) * held)
    assert joined < 2**63
    assert positions == [held, joined, joined]


def run_allotment_day(symbols, cash, cash_per_share):
    """Each symbol's long position on the ex-date 03-05 and the cash that day, with the warnings given:
    2,000 shares of each bought at 10 on 03-04, each allotted 500 at 6 on 03-05, which also pays
    `cash_per_share`. The rows and bars are given in the reverse order of the symbols."""
    times = pd.to_datetime([f"{d} {m}" for d in EVENT_DAYS[:3] for m in ["09:31", "09:32"]])
    bars = pd.concat([pd.DataFrame({"symbol": symbol, "tradeTime": times, "open": 10.0, "low": 9.0, "high": 13.0,
                                    "close": 10.0, "volume": 100_000, "upLimitPrice": 20.0, "downLimitPrice": 5.0})
                      for symbol in symbols[::-1]]).sort_values("tradeTime", kind="stable")
    dates = dict(zip(DIVIDEND_DATES, ["2023-12-31", "2024-03-01", "2024-03-04", "2024-03-05", "2024-03-05",
                                      "2024-03-07"]))
    dividend = pd.DataFrame({"symbol": symbols[::-1],
                             **{n: [pd.Timestamp(d)] * len(symbols) for n, d in dates.items()},
                             "bonusRatio": 0.0, "capitalConversion": 0.0, "afterTaxCashDiv": cash_per_share,
                             "allotPrice": 6.0, "allotRatio": 0.25})

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) == "2024.03.04T09:31:00.000":
            for symbol in symbols:
                order = (symbol, context["tradeTime"], np.int32(5), 10.0, np.int64(2000), np.int32(1))
                cv.plugin_backtest_submitOrder(context["engine"], order, "")

    daily, positions, said = run_dividend_days(EVENT_DAYS[:3], bars, dividend, on_bar, cash)
    exday = positions[positions["tradeDate"] == pd.Timestamp("2024-03-05")]
    held = dict(zip(exday["symbol"], exday["longPosition"]))
    return [held[symbol] for symbol in symbols], daily["cash"].iloc[1], [text for text in said if "allotment" in text]


# (symbols, cash given, cash dividend per share paid on the ex-date, shares taken of each, cash on the
# ex-date): the allotments of the day are paid first, symbol by symbol in the order of their names,
# then the day's cash dividends come in; a dividend never pays for an allotment of its day.
ALLOTMENT_ORDER_CASES = [
    (["600000.XSHG"], 20_000.0, 0.5, [0], 1_000.0),
    (["600000.XSHG", "600001.XSHG"], 44_500.0, 0.0, [500, 250], 0.0),
    (["600000.XSHG", "600001.XSHG"], 40_000.0, 0.5, [0, 0], 2_000.0),
]


@pytest.mark.parametrize("symbols, cash, cash_per_share, taken, cash_after", ALLOTMENT_ORDER_CASES,
                         ids=["before the day's dividend", "by symbol", "before any dividend of the day"])
def test_the_allotments_of_a_day_are_paid_in_order(runtime, symbols, cash, cash_per_share, taken, cash_after):
    held, cash_on_ex_date, said = run_allotment_day(symbols, cash, cash_per_share)
    assert held == [2000 + n for n in taken]
    assert cash_on_ex_date == pytest.approx(cash_after)
    assert len(said) == sum(n < 500 for n in taken)
