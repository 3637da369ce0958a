"""Snapshot runs end alike whichever way their data ends: an "END" row after the last snapshot or
appendEndMarker after the last table, whether the last bar of the snapshot bar modes lies in one
table or was begun in an earlier one; and an order or a cancellation sent inside a bar built from
snapshots is dated and matched alike, whether the bar's data comes in one table or is cut inside
the bar."""
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAYS = [np.datetime64("2024-03-04", "D"), np.datetime64("2024-03-05", "D")]
# Each day: two one-minute bars, the second begun by the first symbol and continued by the second.
CLOCKS = [("a", "09:30:03"), ("b", "09:30:03"), ("a", "09:30:06"), ("b", "09:30:06"), ("a", "09:31:30"),
          ("b", "09:31:40")]
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                  "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE", "underlyingPrice": "DOUBLE",
                  "open": "DOUBLE", "close": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "volume": "LONG"}


def option_reference(symbols):
    n = len(symbols)
    frame = pd.DataFrame({
        "symbol": symbols, "underlyingAssetType": np.int32([1] * n), "multiplier": [10000.0] * n,
        "type": np.int32([1] * n), "strikePrice": [2.5] * n, "marginRatio": [0.12] * n, "tradeUnit": [1.0] * n,
        "priceUnit": [1.0] * n, "priceTick": [0.0001] * n, "commission": [1.7] * n,
        "deliveryCommissionMode": np.int32([1] * n), "lastTradingDay": [DAYS[-1]] * n,
        "exerciseDate": [DAYS[-1]] * n, "exerciseSettlementDate": [DAYS[-1]] * n})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT", "deliveryCommissionMode": "INT",
                  "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
    return cv.convert_table(frame, types)


def futures_reference(symbols):
    n = len(symbols)
    return pd.DataFrame({"symbol": symbols, "multiplier": [10.0] * n, "marginRatio": [0.1] * n,
                         "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.2] * n,
                         "commission": [2.0] * n, "deliveryCommissionMode": np.int32([1] * n)})


# strategy group: (symbols a and b, their exchange, a price, the reference table or None, the
# group's columns beyond the stock snapshot's)
GROUPS = {
    "stock": (("600000.XSHG", "600001.XSHG"), "XSHG", 10.0, None, []),
    "futures": (("IF2403", "IC2403"), "CFFEX", 100.0, futures_reference, ["tradingDay", "highPrice", "lowPrice"]),
    "option": (("10006000", "10006001"), "XSHG", 0.1, option_reference,
               ["tradingDay", "highPrice", "lowPrice", "underlyingPrice"]),
}
GROUP_ONLY = ["tradingDay", "highPrice", "lowPrice", "underlyingPrice"]


def create_engine(group, name, settings, callbacks):
    """A backtest engine of the group, given its reference table where the group needs one."""
    symbols, _, _, reference, _ = GROUPS[group]
    if reference is None:
        return cv.plugin_backtest_createBacktester(name, settings, callbacks)
    return cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference(list(symbols)))
BAR_FIELDS = ["open", "close", "low", "high", "volume"]


def snapshot_rows(group, mode):
    """Two days of CLOCKS, with the group's columns and, in the bar modes, the bar fields."""
    (a, b), source, price, _, columns = GROUPS[group]
    rows = []
    for d, day in enumerate(DAYS):
        for k, (which, clock) in enumerate(CLOCKS):
            p = round(price * (1 + 0.001 * (10 * d + k)), 4)
            rows.append({"symbol": a if which == "a" else b, "symbolSource": source,
                         "timestamp": np.datetime64(f"{day}T{clock}", "ms"), "tradingDay": day, "lastPrice": p,
                         "upLimitPrice": price * 2, "downLimitPrice": price / 2, "totalBidQty": 10,
                         "totalOfferQty": 10, "bidPrice": [p - price / 100], "bidQty": [5],
                         "offerPrice": [p + price / 100], "offerQty": [5], "highPrice": p, "lowPrice": p,
                         "underlyingPrice": 2.6, "open": p, "close": p, "low": p, "high": p, "volume": 1})
    dropped = [c for c in GROUP_ONLY if c not in columns] + (BAR_FIELDS if mode == 0 else [])
    return pd.DataFrame(rows).drop(columns=dropped)


def split(frame, layout):
    """The run's tables: all in one, the last bar's two symbols in two, or a table per day."""
    if layout == "one table":
        return [frame]
    if layout == "last bar over two tables":
        return [frame.iloc[:-1], frame.iloc[-1:]]
    days = frame["timestamp"].dt.normalize()
    return [frame[days == day] for day in DAYS]


def run(group, mode, layout, ending):
    """Everything the strategy is handed, in order, and the daily portfolios."""
    seen = []

    def quote(name):
        def call(context, msg, indicators):
            # A message is one snapshot, a dictionary by symbol or a table.
            if isinstance(msg, cv.Table):
                quotes = msg.to_pandas()
                text = list(zip(quotes["symbol"], quotes["timestamp"].astype(str), quotes["lastPrice"]))
            else:
                fields = msg.to_dict()
                text = str(fields["symbol"]) if "symbol" in fields else sorted(map(str, fields))
            seen.append((name, str(context["tradeDate"]), str(context["tradeTime"]), text, str(context["barTime"])))
        return call

    callbacks = {"afterTrading": cv.FunctionDef(lambda context: seen.append(("afterTrading",
                                                                             str(context["tradeDate"])))),
                 "finalize": cv.FunctionDef(lambda context: seen.append(("finalize",)))}
    if mode != 2:
        callbacks["onSnapshot"] = cv.FunctionDef(quote("onSnapshot"))
    if mode != 0:
        callbacks["onBar"] = cv.FunctionDef(quote("onBar"))
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "strategyGroup": group, "dataType": np.int32(1),
                "cash": 1e6}
    if mode:
        settings.update(callbackForSnapshot=np.int32(mode), frequency=np.int32(60000))
    name = f"ending_{group}_{mode}_{layout.replace(' ', '_')}_{ending.replace(' ', '_')}"
    engine = create_engine(group, name, settings, callbacks)
    try:
        frame = snapshot_rows(group, mode)
        types = {column: SNAPSHOT_TYPES[column] for column in frame.columns}
        tables = split(frame, layout)
        if ending == "END row":
            tables[-1] = pd.concat([tables[-1], frame.iloc[[-1]].assign(symbol="END")])
        for table in tables:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, types))
        if ending == "end marker":
            cv.plugin_backtest_appendEndMarker(engine)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return seen, daily


# Modes 1 and 2 run with a one-minute frequency, mode 0 without one. The reference of each case is
# the run of one table ended by an "END" row.
CASES = [(group, mode, layout, ending) for group in GROUPS for mode in (0, 1, 2)
         for layout in ("one table", "last bar over two tables", "a table per day")
         for ending in ("END row", "end marker") if (layout, ending) != ("one table", "END row")]


@pytest.mark.parametrize("group, mode, layout, ending", CASES)
def test_a_run_ends_alike_however_its_data_ends(runtime, group, mode, layout, ending):
    """The same data in more tables, or ended by the marker, hands the strategy the same groups and
    bars in the same order and settles the same days."""
    calls, daily = run(group, mode, "one table", "END row")
    assert [c for c in calls if c[0] not in ("onSnapshot", "onBar")] == [
        ("afterTrading", str(DAYS[0]).replace("-", ".")), ("afterTrading", str(DAYS[1]).replace("-", ".")),
        ("finalize",)]
    assert [c[0] for c in calls].count("onBar") == (0 if mode == 0 else 4)
    assert len(daily) == 2
    other_calls, other_daily = run(group, mode, layout, ending)
    assert other_calls == calls
    pd.testing.assert_frame_equal(other_daily, daily)


BAR_ENDS = [f"{day}T{clock}".replace("-", ".") for day in DAYS for clock in ("09:31:00.000", "09:32:00.000")]


@pytest.mark.parametrize("group, mode, layout, ending",
                         [(group, mode, "one table", "END row") for group in GROUPS for mode in (1, 2)] +
                         [case for case in CASES if case[1] != 0])
def test_every_snapshot_bar_carries_its_own_end(runtime, group, mode, layout, ending):
    """Each bar's onBar sees its own end as barTime: the first closed by a later snapshot, the
    second by the new day, and the last day's second by the end of the data."""
    calls, _ = run(group, mode, layout, ending)
    assert [call[-1] for call in calls if call[0] == "onBar"] == BAR_ENDS


# Orders in bars built from snapshots (callbackForSnapshot 2): one one-minute bar of one symbol,
# then a second, the day's last, whose snapshots reach the simulator when it closes. The entry,
# sent from the first bar, fills at the second bar's first snapshot; the follow-up can only fill at
# its last (its offer falls there). In ticks of the group's price step:
PRICE_STEP = {"stock": 0.01, "futures": 0.2, "option": 0.0001}
BOOK = [("09:30:03", 1), ("09:30:30", 1), ("09:31:03", -1), ("09:31:10", 1), ("09:31:20", 1), ("09:31:40", -3)]


def bar_order_rows(group, book=BOOK):
    """The snapshots of a book: each row's offer lies that many steps from the price, its bid below."""
    (a, _), source, price, _, columns = GROUPS[group]
    step = PRICE_STEP[group]
    rows = []
    for clock, offer in book:
        rows.append({"symbol": a, "symbolSource": source, "timestamp": np.datetime64(f"{DAYS[0]}T{clock}", "ms"),
                     "tradingDay": DAYS[0], "lastPrice": price, "upLimitPrice": price * 2,
                     "downLimitPrice": price / 2, "totalBidQty": 1000, "totalOfferQty": 1000,
                     "bidPrice": [round(price + (offer - 2) * step, 4)], "bidQty": [1000],
                     "offerPrice": [round(price + offer * step, 4)], "offerQty": [1000], "highPrice": price,
                     "lowPrice": price, "underlyingPrice": 2.6, "open": price, "close": price, "low": price,
                     "high": price, "volume": 1})
    return pd.DataFrame(rows).drop(columns=[c for c in GROUP_ONLY if c not in columns])


def submit_buy(context, group, limit, label):
    """A limit buy of the group's first symbol (100 shares, or one contract) at the context's time."""
    (a, _), source, _, _, _ = GROUPS[group]
    if group == "stock":
        order = (a, context["tradeTime"], np.int32(5), limit, np.int64(100), np.int32(1))
    else:
        order = (a, source, context["tradeTime"], np.int32(5), limit, 0.0, np.int64(1), np.int32(1), np.int32(0))
    return cv.plugin_backtest_submitOrder(context["engine"], order, label)


def bar_run(group, name, book, strategy, cut):
    """The trade details of a day of `book` in one-minute bars (callbackForSnapshot 2) under the
    strategy's onBar, onOrder and onTrade, the data in one table or cut after the row of clock `cut`."""
    on_bar, on_order, on_trade = strategy
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "strategyGroup": group, "dataType": np.int32(1),
                "cash": 1e7, "callbackForSnapshot": np.int32(2), "frequency": np.int32(60000)}
    callbacks = {"onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order),
                 "onTrade": cv.FunctionDef(on_trade)}
    engine = create_engine(group, name, settings, callbacks)
    try:
        frame = bar_order_rows(group, book)
        types = {column: SNAPSHOT_TYPES[column] for column in frame.columns}
        clocks = [clock for clock, _ in book]
        parts = [frame] if cut is None else [frame.iloc[:clocks.index(cut) + 1], frame.iloc[clocks.index(cut) + 1:]]
        for part in parts:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, types))
        cv.plugin_backtest_appendEndMarker(engine)
        return cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def bar_order_run(group, sender, cut):
    """A run whose follow-up buy is sent from `sender` once the entry has filled (or, from onBar,
    beside the entry), the data in one table or cut after the row `cut`: every callback with the
    context's time, and the trade details."""
    price = GROUPS[group][2]
    step = PRICE_STEP[group]
    seen = []

    def buy(context, limit, label):
        submit_buy(context, group, limit, label)

    def follow_up(context):
        buy(context, round(price - 2 * step, 4), "follow-up")

    def on_bar(context, msg, indicators):
        seen.append(("onBar", str(context["tradeTime"]), str(context["barTime"])))
        if len(seen) == 1:
            buy(context, price, "entry")
            if sender == "onBar":
                follow_up(context)

    def on_order(context, order):
        label, status = order["label"].to_python(), order["status"].to_python()
        seen.append(("onOrder", label, status, str(order["updateTime"]), str(context["tradeTime"])))
        if sender == "onOrder" and label == "entry" and status == 1:
            follow_up(context)

    def on_trade(context, trade):
        label = trade["label"].to_python()
        seen.append(("onTrade", label, str(trade["tradeTime"]), trade["tradePrice"].to_python(),
                     str(context["tradeTime"])))
        if sender == "onTrade" and label == "entry":
            follow_up(context)

    details = bar_run(group, f"bar_orders_{group}_{sender}_{cut}", BOOK, (on_bar, on_order, on_trade), cut)
    return seen, details


# The data cut inside the second bar: after the entry's fill, and one snapshot later.
BAR_ORDER_CASES = [(group, sender, cut) for group in GROUPS for sender in ("onTrade", "onOrder", "onBar")
                   for cut in ("09:31:03", "09:31:10")]


@pytest.mark.parametrize("group, sender, cut", BAR_ORDER_CASES)
def test_an_order_sent_inside_a_snapshot_bar_fills_alike_however_the_data_is_cut(runtime, group, sender, cut):
    """An order sent from a callback of a fill inside a bar is dated at the fill's snapshot and
    matched against the bar's later snapshots: it fills at the last one, and the same data cut
    inside the bar hands the strategy the same callbacks and the same trades."""
    calls, details = bar_order_run(group, sender, None)
    filled = details[details["orderStatus"] == 1]
    assert filled["label"].tolist() == ["entry", "follow-up"]
    assert filled["tradeTime"].astype(str).tolist() == [f"{DAYS[0]} 09:31:03", f"{DAYS[0]} 09:31:40"]
    other_calls, other_details = bar_order_run(group, sender, cut)
    assert other_calls == calls
    pd.testing.assert_frame_equal(other_details, details)


# A cancellation from the same callbacks: the entry fills at 09:31:03, inside the second bar, and
# its callback cancels a resting buy that the bar's snapshot of 09:31:20 would fill.
CANCEL_BOOK = [("09:30:03", 1), ("09:30:30", 1), ("09:31:03", -1), ("09:31:10", 1), ("09:31:20", -3),
               ("09:31:40", 1), ("09:32:10", 1)]


def bar_cancel_run(group, sender, cut):
    """The trade details of a run whose resting buy is cancelled from `sender` once the entry has
    filled, the data in one table or cut after the row `cut`."""
    (a, _), _, price, _, _ = GROUPS[group]
    step = PRICE_STEP[group]
    resting = {}

    def buy(context, limit, label):
        return submit_buy(context, group, limit, label)

    def on_bar(context, msg, indicators):
        if not resting:
            buy(context, price, "entry")
            resting["id"] = buy(context, round(price - 2 * step, 4), "resting")

    def cancel(context):
        cv.plugin_backtest_cancelOrder(context["engine"], a, np.asarray(resting["id"], dtype=np.int64), "")

    def on_order(context, order):
        if sender == "onOrder" and order["label"].to_python() == "entry" and order["status"].to_python() == 1:
            cancel(context)

    def on_trade(context, trade):
        if sender == "onTrade" and trade["label"].to_python() == "entry":
            cancel(context)

    return bar_run(group, f"bar_cancel_{group}_{sender}_{cut}", CANCEL_BOOK, (on_bar, on_order, on_trade), cut)


# The data cut inside the second bar: after the entry's fill, one snapshot later, and after the
# snapshot that would fill the resting buy.
BAR_CANCEL_CASES = [(group, sender, cut) for group in GROUPS for sender in ("onTrade", "onOrder")
                    for cut in ("09:31:03", "09:31:10", "09:31:20")]


@pytest.mark.parametrize("group, sender, cut", BAR_CANCEL_CASES)
def test_a_cancellation_sent_inside_a_snapshot_bar_takes_effect_alike_however_the_data_is_cut(runtime, group,
                                                                                             sender, cut):
    """A cancellation sent from a callback of a fill inside a bar takes effect at the fill's
    snapshot, before a later snapshot of the bar could fill the order, wherever the data is cut."""
    details = bar_cancel_run(group, sender, None)
    resting = details[details["label"] == "resting"].iloc[-1]
    assert (resting["orderStatus"], str(resting["tradeTime"])) == (2, f"{DAYS[0]} 09:31:03")
    pd.testing.assert_frame_equal(bar_cancel_run(group, sender, cut), details)


# Compiled onBar over bars built from snapshots (a stock engine's): two symbols quoted at each
# clock, a bar of four snapshots, then the day's last bar.
JIT_CLOCKS = ["09:30:03", "09:30:04", "09:30:05", "09:30:06", "09:31:10", "09:31:20"]
JIT_ON_BAR = """def (ctx, msg, ind) {
    a = msg["600000.XSHG"]
    b = msg["600001.XSHG"]
    note(ctx.tradeTime, a.timestamp, a.lastPrice, a.volume, b.timestamp, b.lastPrice, b.volume)
}"""


def jit_bar_run(mode, cut):
    """What compiled onBar reads of each bar, the data in one table or cut after the clock `cut`."""
    (a, b), source, price, _, columns = GROUPS["stock"]
    seen = []
    note = cv.FunctionDef(lambda *values: seen.append(tuple(str(v.to_python()) for v in values)))
    rows = []
    for k, clock in enumerate(JIT_CLOCKS):
        for j, symbol in enumerate((a, b)):
            p = round(price + 0.01 * (2 * k + j), 2)
            rows.append({"symbol": symbol, "symbolSource": source,
                         "timestamp": np.datetime64(f"{DAYS[0]}T{clock}", "ms"), "lastPrice": p,
                         "upLimitPrice": price * 2, "downLimitPrice": price / 2, "totalBidQty": 1000,
                         "totalOfferQty": 1000, "bidPrice": [p - 0.01], "bidQty": [1000], "offerPrice": [p + 0.01],
                         "offerQty": [1000], "open": p, "close": p, "low": p, "high": p, "volume": k + 1})
    frame = pd.DataFrame(rows)
    types = {column: SNAPSHOT_TYPES[column] for column in frame.columns}
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "strategyGroup": "stock", "dataType": np.int32(1),
                "cash": 1e7, "callbackForSnapshot": np.int32(mode), "frequency": np.int32(60000)}
    callbacks = {"onBar": cv._global_exec(JIT_ON_BAR, {"note": note})}
    if mode == 1:
        callbacks["onSnapshot"] = cv._global_exec("def (ctx, msg, ind) { }")
    name = f"jit_bars_{mode}_{cut}"
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, True, None)
    try:
        rows_before = None if cut is None else 2 * (JIT_CLOCKS.index(cut) + 1)
        for part in [frame] if cut is None else [frame.iloc[:rows_before], frame.iloc[rows_before:]]:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, types))
        cv.plugin_backtest_appendEndMarker(engine)
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return seen


# The first bar cut after its first, second and third clock: the next table brings three, two or
# one more of its snapshots per symbol and closes it.
@pytest.mark.parametrize("mode, cut", [(mode, cut) for mode in (1, 2) for cut in JIT_CLOCKS[:3]])
def test_compiled_on_bar_reads_the_same_bars_however_the_data_is_cut(runtime, mode, cut):
    """A bar begun in one table and closed in the next reaches compiled onBar with each symbol's
    latest snapshot, as it does when the data comes in one table."""
    calls = jit_bar_run(mode, None)
    assert [(call[1], call[4]) for call in calls] == [(f"{DAYS[0]} {clock}",) * 2 for clock in ("09:30:06", "09:31:20")]
    assert jit_bar_run(mode, cut) == calls


def resident_megabytes():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) // 1024 for line in status if line.startswith("VmRSS"))


def test_bars_of_mode_2_keep_no_rows_of_earlier_tables(runtime):
    """With callbackForSnapshot 2, each table's held-back snapshots have reached the simulator and
    its open bars are carried apart: a run fed a table per timestamp keeps no more memory for them
    than the open bar needs, however many tables it is fed."""
    _, source, price, _, _ = GROUPS["stock"]
    symbols = [f"{600000 + i}.XSHG" for i in range(100)]
    levels = [round(price + 0.01 * i, 2) for i in range(1, 11)]
    n = len(symbols)
    template = pd.DataFrame({"symbol": symbols, "symbolSource": source, "lastPrice": price, "upLimitPrice": price * 2,
                             "downLimitPrice": price / 2, "totalBidQty": 1000, "totalOfferQty": 1000,
                             "bidPrice": [[2 * price - p for p in levels]] * n, "bidQty": [[100] * 10] * n,
                             "offerPrice": [levels] * n, "offerQty": [[100] * 10] * n,
                             "open": price, "close": price, "low": price, "high": price, "volume": 1})
    columns = ["symbol", "symbolSource", "timestamp", *template.columns[2:]]
    types = {column: SNAPSHOT_TYPES[column] for column in columns}
    start = np.datetime64(f"{DAYS[0]}T09:30:00", "ms")

    def table(k):
        return cv.convert_table(template.assign(timestamp=start + np.timedelta64(2 * k, "s"))[list(types)], types)

    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "strategyGroup": "stock", "dataType": np.int32(1),
                "cash": 1e7, "callbackForSnapshot": np.int32(2), "frequency": np.int32(60000)}
    bars = []
    engine = cv.plugin_backtest_createBacktester("mode_2_tables", settings,
                                                 {"onBar": cv.FunctionDef(lambda c, m, i: bars.append(len(m)))})
    try:
        warm_up, measured = 50, 400
        tables = [table(k) for k in range(warm_up + measured)]
        for t in tables[:warm_up]:
            cv.plugin_backtest_appendQuotationMsg(engine, t)
        before = resident_megabytes()
        for t in tables[warm_up:]:
            cv.plugin_backtest_appendQuotationMsg(engine, t)
        grown = resident_megabytes() - before
        cv.plugin_backtest_appendEndMarker(engine)
    finally:
        cv.plugin_backtest_dropBacktestEngine("mode_2_tables")
    assert bars and set(bars) == {n}
    assert grown < 8, f"{grown} MB kept over the tables"


# A cancellation sent from onOrder of the day's end (status -3) names an order the day's end closes:
# the one reported or the other one left open, by its own symbol or by none.
def day_end_cancel_run(group, mode, symbol, target):
    """The trade details, the days the quotes reached and the strategy's onOrder statuses of a run
    whose two resting buys of day one stay open until its end."""
    (a, _), _, price, _, _ = GROUPS[group]
    step = PRICE_STEP[group]
    sent, days, statuses = {}, set(), []

    def buy(context, label):
        sent[label] = (submit_buy(context, group, round(price - 20 * step, 4), label), str(context["tradeTime"]))

    def quote(context, msg, indicators):
        days.add(str(context["tradeDate"]))
        if "early" not in sent:
            buy(context, "early")
        elif "late" not in sent and str(context["tradeTime"]) != sent["early"][1]:
            buy(context, "late")

    def on_order(context, order):
        label, status = order["label"].to_python(), order["status"].to_python()
        statuses.append((label, status))
        if label == "early" and status == -3:
            named = {"own": a, "empty": ""}[symbol]
            cancelled = sent["early" if target == "the reported order" else "late"][0]
            cv.plugin_backtest_cancelOrder(context["engine"], named, np.asarray(cancelled, dtype=np.int64), "")

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "strategyGroup": group, "dataType": np.int32(1),
                "cash": 1e7}
    if mode:
        settings.update(callbackForSnapshot=np.int32(mode), frequency=np.int32(60000))
    callbacks = {"onBar" if mode == 2 else "onSnapshot": cv.FunctionDef(quote), "onOrder": cv.FunctionDef(on_order)}
    name = f"day_end_cancel_{group}_{mode}_{symbol}_{target.replace(' ', '_')}"
    engine = create_engine(group, name, settings, callbacks)
    try:
        frame = snapshot_rows(group, mode)
        types = {column: SNAPSHOT_TYPES[column] for column in frame.columns}
        for day in DAYS:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame[frame["timestamp"].dt.normalize()
                                                                                 == day], types))
        cv.plugin_backtest_appendEndMarker(engine)
        return cv.plugin_backtest_getTradeDetails(engine).to_pandas(), days, statuses
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


DAY_END_CANCEL_CASES = [(group, mode, symbol, target) for group in GROUPS for mode in (0, 2)
                        for symbol in ("own", "empty") for target in ("the reported order", "the other order")]


@pytest.mark.parametrize("group, mode, symbol, target", DAY_END_CANCEL_CASES)
def test_a_cancellation_from_the_day_end_of_an_order_it_closes_is_passed_over(runtime, group, mode, symbol,
                                                                             target):
    """The day's end closes both orders: a cancellation of either sent from its callbacks finds no
    open order, so it adds no row and no error, and the next day runs."""
    details, days, statuses = day_end_cancel_run(group, mode, symbol, target)
    assert days == {str(day).replace("-", ".") for day in DAYS}
    # Past their acceptance, each order's only report is the day end's.
    assert sorted(s for s in statuses if s[1] not in (0, 4)) == [("early", -3), ("late", -3)]
    assert not details["orderStatus"].isin([2, -2]).any()
    last_rows = details.groupby("label")["orderStatus"].last().to_dict()
    assert last_rows == {"early": -3, "late": -3}


BAR_FORM_ON_BAR = """def (ctx, msg, ind) { note(typestr(msg), typestr(ind), ctx.barTime) }"""


def append_cut(engine, name, frame, types, cut):
    """Appends `frame` whole, or in two tables cut before row `cut`, then drops the engine."""
    try:
        for part in ([frame] if cut is None else [frame.iloc[:cut], frame.iloc[cut:]]):
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(part, types))
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def clock_frame(group, clocks, days=DAYS):
    """Snapshots of symbols a and b on each of `days` at each of `clocks`, the price rising row by row,
    and the conversion types of its columns. A clock given as (days, clock) is stamped that many
    calendar days from its trade date (-1: a night session's, the evening before), or, as ("eve",
    clock), on the weekday before it (a Monday's night session on the Friday)."""
    (a, b), source, price, _, columns = GROUPS[group]
    rows = []
    for d, day in enumerate(days):
        for k, clock in enumerate(clocks):
            shift, clock = clock if isinstance(clock, tuple) else (0, clock)
            if shift == "eve":
                shift = (np.busday_offset(day, -1, roll="forward") - day).astype(int)
            stamp = np.datetime64(f"{day}T{clock}", "ms") + np.timedelta64(shift, "D")
            for s in (a, b):
                p = round(price * (1 + 0.001 * (10 * d + k)), 4)
                rows.append({"symbol": s, "symbolSource": source, "timestamp": stamp,
                             "tradingDay": day, "lastPrice": p, "upLimitPrice": price * 2, "downLimitPrice": price / 2,
                             "totalBidQty": 10, "totalOfferQty": 10, "bidPrice": [p - price / 100], "bidQty": [5],
                             "offerPrice": [p + price / 100], "offerQty": [5], "highPrice": p, "lowPrice": p,
                             "underlyingPrice": 2.6, "open": p, "close": p, "low": p, "high": p, "volume": 1})
    frame = pd.DataFrame(rows).drop(columns=[c for c in GROUP_ONLY if c not in columns])
    return frame, {k: v for k, v in SNAPSHOT_TYPES.items() if k in frame.columns}


def bar_form_run(group, mode, form, clocks, cut=None, optimize=False, frequency=60000, days=DAYS):
    """(message form, indicator form, barTime) of every onBar over `days` (two by default) of `clocks`
    (of symbol a; b quoted beside it), with a snapshot_kline indicator of the close (`optimize`:
    computed per table, enableIndicatorOptimize); `form` is "python" or "compiled" under
    createBacktester, or "python tables" under createBacktestEngine with msgAsTable. The "python" form
    adds each bar's (symbol, close, indicator close)."""
    (a, b), source, price, reference, columns = GROUPS[group]
    frame, types = clock_frame(group, clocks, days)
    if group == "option" and form == "compiled":
        # Compiled option strategies read the option layout's own columns too.
        extra = ["prevClosePrice", "settlementPrice", "prevSettlementPrice", "Theta", "Vega", "Gamma", "Delta", "IV"]
        frame = frame.assign(signal=[[0.0]] * len(frame), **{c: 0.1 for c in extra})
        types.update(signal="DOUBLE[]", **{c: "DOUBLE" for c in extra})
    end = frame.iloc[[-1]].assign(symbol="END")
    frame = pd.concat([frame, end]).reset_index(drop=True)
    seen = []
    note = cv.FunctionDef(lambda *values: seen.append(tuple(v.to_python() if hasattr(v, "to_python") else v
                                                            for v in values)))
    kline = {"c": cv._global_exec("<close>")}
    settings = {"startDate": days[0], "endDate": days[-1], "strategyGroup": group, "dataType": np.int32(1),
                "cash": 1e6, "callbackForSnapshot": np.int32(mode), "frequency": np.int32(frequency)}
    if optimize:
        settings["enableIndicatorOptimize"] = True
    name = f"bar_form_{group}_{mode}_{form.replace(' ', '_')}"
    if form == "compiled":
        callbacks = {"initialize": cv._global_exec('def (ctx) { subscribe(ctx.engine, "snapshot_kline", k) }', {
                         "subscribe": cv.plugin_backtest_subscribeIndicator, "k": kline}),
                     "onBar": cv._global_exec(BAR_FORM_ON_BAR, {"note": note})}
        if mode == 1:
            callbacks["onSnapshot"] = cv._global_exec("def (ctx, msg, ind) { }")
    else:
        def on_bar(context, msg, indicators):
            if form != "python":
                note(type(msg).__name__, type(indicators).__name__, context["barTime"])
                return
            closes = sorted((str(key.to_python()), msg[key]["close"].to_python(),
                             indicators[key]["c"].to_python()) for key in msg)
            seen.append((type(msg).__name__, type(indicators).__name__, context["barTime"].to_python(), closes))

        callbacks = {"initialize": cv.FunctionDef(lambda context: cv.plugin_backtest_subscribeIndicator(
                         context["engine"], "snapshot_kline", kline)),
                     "onBar": cv.FunctionDef(on_bar)}
        if mode == 1:
            callbacks["onSnapshot"] = cv.FunctionDef(lambda context, msg, indicators: None)
    if form == "python tables":
        settings["msgAsTable"] = True
        nothing = cv.FunctionDef(lambda context: None)
        given = [callbacks["initialize"], nothing, callbacks["onBar"], callbacks.get("onSnapshot"), None, None,
                 nothing, nothing]
        engine = cv.plugin_backtest_createBacktestEngine(name, settings, None if reference is None
                                                         else reference(list((a, b))), *given)
    elif reference is None:
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, form == "compiled")
    else:
        engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, form == "compiled",
                                                     reference(list((a, b))))
    append_cut(engine, name, frame, types, cut)
    return seen


# Snapshots every 30 s from 09:30:00 to 09:32:00: each one-minute bar covers (end - 1 min, end], so
# the day's first, on 09:30:00, is the bar ending there, and a snapshot on a bar's end belongs to it.
GRID_CLOCKS = ["09:30:00", "09:30:30", "09:31:00", "09:31:30", "09:32:00"]
GRID_BAR_ENDS = [np.datetime64(f"{day}T{clock}", "ms") for day in DAYS for clock in ("09:30", "09:31", "09:32")]
FORMS = {"python": ("Dictionary", "Dictionary"), "compiled": ("ANY DICTIONARY", "ANY DICTIONARY"),
         "python tables": ("Table", "Table")}


@pytest.mark.parametrize("group, mode, form", [(group, mode, form) for group in GROUPS for mode in (1, 2)
                                               for form in FORMS])
def test_bars_from_snapshots_reach_on_bar_in_the_callbacks_form_on_their_grid(runtime, group, mode, form):
    """Every engine and bar mode hands onBar its bars and their indicators as dictionaries by symbol
    (createBacktester, Python or compiled) or as tables (msgAsTable); a bar's barTime is its end on the
    grid of the frequency, and a snapshot stamped on that end belongs to it."""
    seen = bar_form_run(group, mode, form, GRID_CLOCKS)
    assert {call[:2] for call in seen} == {FORMS[form]}
    assert [call[2] for call in seen] == GRID_BAR_ENDS


def day_stamps(*ends):
    """Timestamps of (days after the first day, clock) pairs."""
    return [np.datetime64(f"{DAYS[0]}T{clock}", "ms") + np.timedelta64(days, "D") for days, clock in ends]


# (groups, frequency, clocks of each day, the bars' ends over both days): the day change closes a bar
# ending on the next midnight, and a next day's first snapshot inside its span or on its end starts a
# bar of its own, ending next on the grid.
DAY_CHANGE_CASES = [
    # A midnight snapshot after a day whose last bar ended at that midnight (the stock engine's window
    # ends at 15:30 of the end date, before the last evening's snapshot).
    (["futures", "option"], 60000, ["00:00:00", "09:30:00", "23:59:30"],
     day_stamps((0, "00:00"), (0, "09:30"), (1, "00:00"), (1, "00:01"), (1, "09:30"), (2, "00:00"))),
    (["stock"], 60000, ["00:00:00", "09:30:00", "23:59:30"],
     day_stamps((0, "00:00"), (0, "09:30"), (1, "00:00"), (1, "00:01"), (1, "09:30"))),
    # One-day bars: each day's midnight snapshot joins its own day's bar, the first day's too.
    (GROUPS, 86400000, ["00:00:00", "09:30:00", "15:00:00"], day_stamps((1, "00:00"), (2, "00:00"))),
    # One-day bars under a night session, stamped the evening before its trade date.
    (["futures", "option"], 86400000, [(-1, "21:00:00"), "09:30:00", "15:00:00"],
     day_stamps((1, "00:00"), (2, "00:00"))),
]


@pytest.mark.parametrize("group, mode, frequency, clocks, ends", [
    (group, mode, frequency, clocks, ends) for groups, frequency, clocks, ends in DAY_CHANGE_CASES
    for group in groups for mode in (1, 2)])
def test_no_two_snapshot_bars_share_an_end_across_a_day_change(runtime, group, mode, frequency, clocks, ends):
    """The bar a day change closes and the next day's first bar never share a barTime, so the bars'
    ends rise through the run, each bar on the grid of the frequency."""
    seen = bar_form_run(group, mode, "python", clocks, frequency=frequency)
    assert [call[2] for call in seen] == ends


# (trade days, the night session's clock): Monday and Tuesday, each night the calendar evening
# before; Friday and Monday, Monday's night on the Friday evening, three days before its trade date.
WHOLE_DAY_CASES = [(DAYS, (-1, "21:00:00")),
                   ([np.datetime64("2024-03-01", "D"), np.datetime64("2024-03-04", "D")], ("eve", "21:00:00"))]


@pytest.mark.parametrize("group, mode, days, night", [
    (group, mode, days, night) for days, night in WHOLE_DAY_CASES for group in ("futures", "option")
    for mode in (1, 2)])
def test_a_one_day_snapshot_bar_is_its_whole_trade_day(runtime, group, mode, days, night):
    """Under one-day bars every trade day, the first one included, is one bar ending on the midnight
    after its trade date, its night session in it: the bar's close is the day's last snapshot's."""
    seen = bar_form_run(group, mode, "python", [night, "09:30:00", "15:00:00"], frequency=86400000, days=days)
    assert [call[2] for call in seen] == [np.datetime64(day + 1, "ms") for day in days]
    price = GROUPS[group][2]
    assert [{close for _, close, _ in call[3]} for call in seen] == [
        {round(price * (1 + 0.001 * (10 * d + 2)), 4)} for d in range(len(days))]


# (frequency, the snapshots of each day, by their clock's place, that close its bars): bars of half a
# day or more take a day's night session into the bar ending first after its trade date's midnight,
# so every trade day is cut alike; shorter bars keep the night's own bars.
DAY_CUT_CASES = [(3600000, [0, 1, 2]), (28800000, [0, 2]), (43200000, [1, 2]), (86399999, [2]), (86400000, [2])]


@pytest.mark.parametrize("group, mode, days, night, frequency, closers", [
    (group, mode, days, night, frequency, closers) for days, night in WHOLE_DAY_CASES
    for frequency, closers in DAY_CUT_CASES for group in ("futures", "option") for mode in (1, 2)])
def test_every_trade_day_is_cut_into_snapshot_bars_alike(runtime, group, mode, days, night, frequency, closers):
    """Each day's bars close on the same snapshots (night, 09:30, 15:00), the first day's as the
    second's, also over a weekend, whatever the frequency; the bars' ends rise through the run."""
    seen = bar_form_run(group, mode, "python", [night, "09:30:00", "15:00:00"], frequency=frequency, days=days)
    price = GROUPS[group][2]
    placed = [round(({close for _, close, _ in call[3]}.pop() / price - 1) * 1000) for call in seen]
    assert placed == [10 * d + k for d in range(len(days)) for k in closers]
    ends = [call[2] for call in seen]
    assert ends == sorted(set(ends))


@pytest.mark.parametrize("group, mode", [(group, mode) for group in ("futures", "option") for mode in (1, 2)])
def test_a_one_day_bar_refuses_a_row_stamped_after_its_trade_date(runtime, group, mode):
    """Under one-day bars a row of a trade date stamped after the midnight ending it would make a
    second bar of that day: the table is refused before any row runs, naming the row; one stamped on
    that midnight is the day's own, and shorter bars take the later one too."""
    days = [np.datetime64("2024-03-04", "D"), np.datetime64("2024-03-06", "D")]
    clocks = [(-1, "21:00:00"), "09:30:00", "15:00:00"]
    a = GROUPS[group][0][0]
    with pytest.raises(RuntimeError) as refused:
        bar_form_run(group, mode, "python", clocks + [(1, "00:30:00")], frequency=86400000, days=days)
    assert str(refused.value) == (
        f"[PLUGIN::BACKTEST] The quotation time 2024.03.05T00:30:00.000 at row 6 ({a}) is after its trade date "
        "2024.03.04 ended: a one-day bar (frequency 86400000) ends on the midnight after its trade date.")
    seen = bar_form_run(group, mode, "python", clocks + [(1, "00:00:00")], frequency=86400000, days=days)
    assert [call[2] for call in seen] == [np.datetime64(day + 1, "ms") for day in days]
    assert len(bar_form_run(group, mode, "python", clocks + [(1, "00:30:00")], frequency=43200000, days=days)) == 6


@pytest.mark.parametrize("group", GROUPS)
@pytest.mark.parametrize("mode", [1, 2])
def test_snapshot_bars_longer_than_a_day_are_refused(runtime, group, mode):
    """The day's end closes every bar built from snapshots: a frequency above one day is refused at
    creation, naming it and the periods snapshots take; one day is taken."""
    data = "snapshots (dataType 1 or 2)" if group == "stock" else "snapshots (dataType 1)"
    for frequency in (86400001, 172800000, 2147483647):
        with pytest.raises(RuntimeError) as refused:
            bar_form_run(group, mode, "python", ["09:30:00"], frequency=frequency)
        assert str(refused.value) == (
            f"[PLUGIN::BACKTEST] Invalid config: frequency must be a whole number from 0 to 86400000 on {data}, "
            f"not {frequency}.")
    assert len(bar_form_run(group, mode, "python", ["09:30:00"], frequency=86400000)) == len(DAYS)


@pytest.mark.parametrize("group, mode, form, optimize", [
    (group, mode, form, optimize) for group in GROUPS for mode in (1, 2) for form in ("python", "compiled")
    for optimize in (False, True)])
def test_a_table_ending_on_a_bar_end_keeps_the_run_going(runtime, group, mode, form, optimize):
    """The first table ends with the bar's last snapshots (09:31:00, both symbols), or between its two
    symbols, or inside the bar: the next table closes the bar with its indicators as one table would,
    computed row by row or per table (enableIndicatorOptimize); a bar's indicator reads its own close."""
    whole = bar_form_run(group, mode, form, GRID_CLOCKS, optimize=optimize)
    if form == "python":
        assert all(close == pytest.approx(c) for call in whole for _, close, c in call[3])
    for cut in (3, 5, 6, 8):
        assert bar_form_run(group, mode, form, GRID_CLOCKS, cut, optimize=optimize) == whole


@pytest.mark.parametrize("group", GROUPS)
def test_a_kind_subscribed_twice_is_refused_at_the_second_call(runtime, group):
    """Every engine refuses the second snapshot_kline subscription where initialize makes it, with one
    text, before any quotation."""
    refusals = []

    def initialize(context):
        kline = {"c": cv._global_exec("<close>")}
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot_kline", kline)
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot_kline", kline)
        except RuntimeError as refused:
            refusals.append(str(refused))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "strategyGroup": group, "dataType": np.int32(1),
                "cash": 1e6, "callbackForSnapshot": np.int32(2), "frequency": np.int32(60000)}
    name = f"twice_{group}"
    create_engine(group, name, settings, {"initialize": cv.FunctionDef(initialize),
                                          "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    cv.plugin_backtest_dropBacktestEngine(name)
    assert refusals == ["[PLUGIN::BACKTEST] The snapshot_kline indicator is already subscribed."]


# With enableIndicatorOptimize the option engine computed the bars' indicators over every snapshot
# (a cumcount of 3 at the first bar of three snapshots); stock and futures took the key without a word.
@pytest.mark.parametrize("group, mode", [(group, mode) for group in GROUPS for mode in (1, 2)])
def test_bar_indicators_count_bars_under_enable_indicator_optimize(runtime, group, mode):
    """A bar's snapshot_kline indicators take in one row a bar, with enableIndicatorOptimize as without
    it, in one table or cut inside a bar; the key is said not to act on them."""
    symbols = GROUPS[group][0]
    frame, types = clock_frame(group, ["09:30:10", "09:30:20", "09:30:50", "09:31:20", "09:32:10"])
    frame = pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]).reset_index(drop=True)
    kline = {"n": cv._global_exec("<cumcount(close)>"), "m": cv._global_exec("<mavg(close, 2)>")}

    def run(optimize, cut):
        seen = []

        def on_bar(context, msg, indicators):
            for key in msg:
                values = indicators[key]
                seen.append((str(key.to_python()), msg[key]["close"].to_python(), values["n"].to_python(),
                             values["m"].to_python()))

        callbacks = {"initialize": cv.FunctionDef(lambda context: cv.plugin_backtest_subscribeIndicator(
                         context["engine"], "snapshot_kline", kline)), "onBar": cv.FunctionDef(on_bar)}
        if mode == 1:
            callbacks["onSnapshot"] = cv.FunctionDef(lambda context, msg, indicators: None)
        settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "strategyGroup": group, "dataType": np.int32(1),
                    "cash": 1e6, "callbackForSnapshot": np.int32(mode), "frequency": np.int32(60000),
                    "enableIndicatorOptimize": optimize, "dataRetentionWindow": "ALL" if optimize else "None"}
        name = f"bar_count_{group}_{mode}"
        engine = create_engine(group, name, settings, callbacks)
        append_cut(engine, name, frame, types, cut)
        return seen

    plain = run(False, None)
    firsts = [n for symbol, _, n, _ in plain[:2]]
    assert firsts == [1.0, 1.0] and len(plain) == 2 * 3 * len(DAYS)
    said = (f"config key 'enableIndicatorOptimize' is not read by the {group} engine for snapshot_kline "
            "indicators and is ignored.")
    for cut in (None, 3, 7):
        with pytest.warns(UserWarning, match=re.escape(said)):
            assert run(True, cut) == plain
