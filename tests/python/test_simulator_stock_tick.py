"""Stock tick engines of the simulator from Python (data type 0): a day of synthetic exchange
records for two Shenzhen symbols and a few user orders through MatchingEngineSimulator, with the
fills, open orders and book snapshots read back as pandas frames."""
import collections

import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import readback
from simulator_support import (ORDER_DETAIL_TYPES, SNAPSHOT_OUTPUT_TYPES, TICK_QUOTE_TYPES, USER_ORDER_TYPES, empty,
                               table)

DAY = np.datetime64("2024-03-01T00:00:00.000", "ms")
SYMBOLS = ["000001", "000002"]


def clock(text):
    """A time of the day, "HH:MM:SS.mmm"."""
    return DAY + (np.datetime64("1970-01-01T" + text, "ms") - np.datetime64("1970-01-01", "ms"))


class Stream:
    """Exchange records of the two symbols, numbered per symbol as the exchange does."""

    def __init__(self):
        self.rows = []
        self.seq = collections.defaultdict(int)

    def _row(self, symbol, time, source, kind, price, qty, buy_no, sell_no, direction):
        self.seq[symbol] += 1
        self.rows.append((symbol, time, source, kind, price, qty, buy_no, sell_no, direction, self.seq[symbol]))
        return self.seq[symbol]

    def order(self, symbol, time, is_buy, price, qty):
        no = self.seq[symbol] + 1
        return self._row(symbol, time, 0, 2, price, qty, no if is_buy else 0, 0 if is_buy else no, 1 if is_buy else 2)

    def cancel(self, symbol, time, no, is_buy, qty):
        self._row(symbol, time, 1, 1, None, qty, no if is_buy else 0, 0 if is_buy else no, 1 if is_buy else 2)

    def trade(self, symbol, time, price, qty, buy_no, sell_no):
        self._row(symbol, time, 1, 0, price, qty, buy_no, sell_no, 1)

    def table(self):
        columns = {name: [row[i] for row in self.rows] for i, name in enumerate(TICK_QUOTE_TYPES)}
        columns["timestamp"] = np.array(columns["timestamp"], dtype="datetime64[ms]")
        self.rows = []
        return table(columns, TICK_QUOTE_TYPES)


def background_day(stream, rng):
    """Passive orders far from the user's prices, half of them cancelled later, all day long; returns
    what stays resting per symbol and side."""
    resting = {(s, side): 0 for s in SYMBOLS for side in (True, False)}
    times = np.sort(rng.integers(0, 7 * 1800 * 1000, size=2000))  # 3.5 hours of records
    for i, offset in enumerate(times):
        symbol = SYMBOLS[i % 2]
        base = 10.0 if symbol == "000001" else 20.0
        t = clock("09:30:00.000") + np.timedelta64(int(offset), "ms")
        if t >= clock("11:30:00.000"):
            t += np.timedelta64(90, "m")   # no records over the lunch break
        is_buy = bool(i % 4 < 2)
        price = round(base - 0.5 - 0.01 * (i % 7), 2) if is_buy else round(base + 0.5 + 0.01 * (i % 7), 2)
        no = stream.order(symbol, t, is_buy, price, 100)
        if i % 3 == 0:
            stream.cancel(symbol, t + np.timedelta64(1, "ms"), no, is_buy, 100)
        else:
            resting[(symbol, is_buy)] += 100
    # The last record of each symbol, at 14:56.
    for symbol in SYMBOLS:
        stream.order(symbol, clock("14:56:00.000"), True, 9.0 if symbol == "000001" else 19.0, 100)
        resting[(symbol, True)] += 100
    return resting


def user_orders(rows):
    """rows: (symbol, "HH:MM:SS.mmm", orderType, price, qty, direction, orderId)."""
    columns = {name: [row[i] for row in rows] for i, name in enumerate(USER_ORDER_TYPES)}
    columns["timestamp"] = np.array([clock(t) for t in columns["timestamp"]], dtype="datetime64[ms]")
    return table(columns, USER_ORDER_TYPES)


@pytest.fixture
def tick_engine(runtime):
    details, snapshots = empty(ORDER_DETAIL_TYPES), empty(SNAPSHOT_OUTPUT_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "stock_tick_day", "XSHE", {"dataType": 0.0, "outputOrderBook": 1.0, "outputInterval": 3600000.0},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, details, None, snapshots)
    yield engine, details, snapshots
    engine.drop()


def test_a_day_of_ticks_and_user_orders(tick_engine):
    engine, details, snapshots = tick_engine
    stream = Stream()
    opening = clock("09:25:00.000")
    sell_1 = stream.order("000001", opening, False, 10.00, 500)
    stream.order("000001", opening, True, 9.99, 300)
    stream.order("000002", opening, False, 20.00, 1000)
    stream.order("000002", opening, True, 19.98, 1000)
    resting = background_day(stream, np.random.default_rng(5))
    engine.insert_market(stream.table())

    # At the last records: a buy that takes 300 of the 10.00 offer, a buy that rests
    # at 19.99 ahead of the exchange's 19.98 bid, and a sell that rests at 10.05.
    ids = engine.insert_order(user_orders([("000001", "14:56:00.000", 5, 10.00, 300, 1, 0),
                                           ("000002", "14:56:00.000", 5, 19.99, 200, 1, 0),
                                           ("000001", "14:56:00.000", 5, 10.05, 100, 2, 0)]))
    assert readback(ids) == [1, 2, 3]

    # An exchange sell at 19.99 meets the resting user buy first and then rests itself; an
    # exchange buy at 10.00 trades 200 of the 10.00 offer (which the user's fill did not touch).
    late = clock("14:56:30.000")
    stream.order("000002", late, False, 19.99, 500)
    buy_1 = stream.order("000001", late, True, 10.00, 200)
    stream.trade("000001", late, 10.00, 200, buy_1, sell_1)
    engine.insert_market(stream.table())

    fills = details.to_pandas()
    assert list(fills.columns) == list(ORDER_DETAIL_TYPES)
    assert fills["orderStatus"].tolist() == [4, 1, 4, 4, 1]
    assert fills["symbol"].tolist() == ["000001", "000001", "000002", "000001", "000002"]
    done = fills[fills["orderStatus"] == 1]
    assert done["orderId"].tolist() == [1, 2]
    assert done["tradeQty"].tolist() == [300, 200]
    assert done["tradePrice"].tolist() == [10.00, 19.99]
    assert done["tradeTime"].tolist() == [clock("14:56:00.000"), late]

    open_orders = engine.get_open_orders().to_pandas()
    assert open_orders[["orderId", "symbol", "price", "openQty", "direction"]].values.tolist() == \
        [[3, "000001", 10.05, 100, 2]]
    assert len(engine.get_open_orders("000002").to_pandas()) == 0
    assert sorted(readback(engine.symbol_list)) == SYMBOLS

    # The books: the day's resting orders and what the scenario left.
    book = engine.get_snapshot().to_pandas().set_index("symbol")
    assert sum(book.loc["000001", "bidQty"]) == resting[("000001", True)] + 300
    assert sum(book.loc["000001", "offerQty"]) == resting[("000001", False)] + 300
    assert sum(book.loc["000002", "bidQty"]) == resting[("000002", True)] + 1000
    assert sum(book.loc["000002", "offerQty"]) == resting[("000002", False)] + 1500
    assert list(book.loc["000002", "offerPrice"][:1]) == [19.99]
    assert list(book.loc["000001", "bidPrice"][:1]) == [9.99]
    # One snapshot row per hour boundary the records passed, of the symbol whose record passed it.
    hourly = snapshots.to_pandas()
    assert len(hourly) > 0 and set(hourly["symbol"]) == set(SYMBOLS)


def test_reset_cancels_what_is_open_and_restarts_ids(tick_engine):
    engine, details, _ = tick_engine
    stream = Stream()
    stream.order("000001", clock("09:31:00.000"), False, 10.00, 500)
    engine.insert_market(stream.table())
    engine.insert_order(user_orders([("000001", "09:31:00.000", 5, 9.90, 100, 1, 0)]))
    engine.reset(True)
    assert details.to_pandas()["orderStatus"].tolist() == [4, 2]
    assert readback(engine.insert_order(user_orders([("000001", "09:32:00.000", 5, 9.90, 100, 1, 0)]))) == [1]


NEXT_DAY = np.timedelta64(3, "D")   # the Monday after


@pytest.mark.parametrize("market", ["XSHE", "XSHG"])
def test_the_records_of_another_day_need_a_reset(runtime, market):
    # The closing call leaves a crossed book (a buy at 10.20 over the offer at 10.00, no trade
    # record): without the refusal, every order of the next day waited behind it without a row.
    details = empty(ORDER_DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "stock_tick_days_" + market, market, {"dataType": 0.0, "outputOrderBook": 1.0, "outputInterval": 3.6e6},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, details, None, empty(SNAPSHOT_OUTPUT_TYPES))
    try:
        stream = Stream()
        stream.order("000001", clock("09:31:00.000"), False, 10.00, 500)
        stream.order("000001", clock("14:58:00.000"), True, 10.20, 100)
        engine.insert_market(stream.table())
        # Record numbers that clash with none of the first day's, in one table and at its second row.
        stream.seq["000001"] = 1000
        stream.order("000001", clock("14:59:00.000"), False, 10.10, 100)
        stream.order("000001", clock("09:31:00.000") + NEXT_DAY, False, 10.10, 500)
        next_day = stream.table()
        with pytest.raises(RuntimeError) as refused:
            engine.insert_market(next_day)
        assert str(refused.value) == (
            "[PLUGIN::MatchingEngineSimulator]: The tick books hold the exchange orders of 2024.03.01 and the "
            "exchanges number their orders again from 1 every day: call reset() before the records of another "
            "day. At row 1 (000001) timestamp is 2024.03.04T09:31:00.000.")
        assert sum(engine.get_snapshot("000001").to_pandas().iloc[0].offerQty) == 500   # no row ran

        engine.reset()
        stream.order("000001", clock("09:31:00.000") + NEXT_DAY, False, 10.10, 500)
        engine.insert_market(stream.table())
        orders = user_orders([("000001", "09:31:00.000", 5, 10.10, 100, 1, 0)])
        orders_of_day = orders.to_pandas()
        orders_of_day["timestamp"] += NEXT_DAY
        engine.insert_order(table({c: orders_of_day[c].tolist() for c in USER_ORDER_TYPES}, USER_ORDER_TYPES))
        fills = details.to_pandas()
        assert fills[["tradePrice", "tradeQty", "orderStatus"]].values.tolist()[-1] == [10.10, 100, 1]
    finally:
        engine.drop()


def test_missing_previous_close_and_limits(tick_engine):
    engine, details, _ = tick_engine
    with pytest.raises(RuntimeError, match="Can't find the previous close price for 300001"):
        engine.insert_order(user_orders([("300001", "09:31:00.000", 5, 9.90, 100, 1, 0)]))
    assert engine.set_prev_close({"300001": 10.0})
    limits = table({"symbol": ["000001"], "upLimitPrice": [9.99], "downLimitPrice": [10.0]},
                   {"symbol": "STRING", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"})
    with pytest.raises(RuntimeError, match="upLimitPrice must be not less than downLimitPrice"):
        engine.set_limit_price(limits)
    engine.insert_order(user_orders([("300001", "09:31:00.000", 5, 9.90, 100, 1, 0)]))
    # The refused limits were checked before the symbol's handler was made.
    assert readback(engine.symbol_list) == ["300001"]


def chinext_book_after(engine, last_record):
    """Previous close 10.00, so bids beyond 10.20 are kept out: offers at 10.00 and 10.30, a counted
    bid at 10.00 and kept-out bids at 10.25 and 10.60; then `last_record(stream)`. Returns the
    shown bid and offer prices."""
    assert engine.set_prev_close({"300001": 10.0})
    stream, t = Stream(), clock("09:30:01.000")
    low_offer = stream.order("300001", t, False, 10.00, 100)
    stream.order("300001", t, False, 10.30, 100)
    stream.order("300001", t, True, 10.25, 100)
    stream.order("300001", t, True, 10.60, 100)
    bid = stream.order("300001", t, True, 10.00, 100)
    last_record(stream, t + np.timedelta64(1, "s"), bid, low_offer)
    engine.insert_market(stream.table())
    book = engine.get_snapshot("300001").to_pandas().iloc[0]
    return [p for p in book.bidPrice if p], [p for p in book.offerPrice if p]


@pytest.mark.parametrize("last_record, bids, offers", [
    # Only a trade that moves the best offer re-admits: 10.25 is within 2% of 10.30, 10.60 is not.
    (lambda s, t, bid, offer: s.trade("300001", t, 10.00, 100, bid, offer), [10.25], [10.30]),
    # The same move by a cancellation, or a trade that leaves the best offer where it was, re-admits nothing.
    (lambda s, t, bid, offer: s.cancel("300001", t, offer, False, 100), [10.00], [10.30]),
    (lambda s, t, bid, offer: s.trade("300001", t, 10.00, 50, bid, offer), [10.00], [10.00, 10.30]),
    # A new offer near the kept-out bids re-admits nothing either.
    (lambda s, t, bid, offer: s.order("300001", t, False, 10.10, 100), [10.00], [10.00, 10.10, 10.30]),
], ids=["trade moves the offer", "cancel moves the offer", "partial trade", "new offer"])
def test_kept_out_chinext_bids_return_when_a_trade_moves_the_offer(tick_engine, last_record, bids, offers):
    engine, _, _ = tick_engine
    assert chinext_book_after(engine, lambda *_: None) == ([10.00], [10.00, 10.30])
    engine.reset(False)
    assert chinext_book_after(engine, last_record) == (bids, offers)


@pytest.mark.parametrize("symbol, bid_time, bid_price, bid, offer", [
    # The opening call shows a ChiNext book as it shows a main-board one, crossed or not.
    ("300001", "09:21:00.000", 10.60, 10.60, 10.00),
    ("000001", "09:21:00.000", 10.60, 10.60, 10.00),
    ("300001", "09:29:59.999", 10.60, 10.60, 10.00),
    ("300001", "09:21:00.000", 9.90, 9.90, 10.00),
    # From 09:30 a ChiNext bid more than 2% above the best offer is kept out; a main-board one is not.
    ("300001", "09:30:00.000", 10.60, 0.0, 10.00),
    ("000001", "09:30:00.000", 10.60, 10.60, 10.00),
    ("300001", "09:31:00.000", 9.90, 9.90, 10.00),
], ids=["call crossed ChiNext", "call crossed main board", "call's last ms crossed ChiNext", "call ChiNext",
        "open crossed ChiNext", "open crossed main board", "continuous ChiNext"])
def test_the_chinext_cage_acts_from_the_open(runtime, symbol, bid_time, bid_price, bid, offer):
    # An offer of 300 at 10.00 (the previous close) at 09:20, then a bid of 100; a cancel a minute
    # later writes the interval row of the book as the two orders left it.
    snapshots = empty(SNAPSHOT_OUTPUT_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "chinext_open", "XSHE", {"dataType": 0.0, "outputOrderBook": 1.0, "outputInterval": 60000.0},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES), None, snapshots)
    try:
        assert engine.set_prev_close({symbol: 10.0})
        stream = Stream()
        sell = stream.order(symbol, clock("09:20:00.000"), False, 10.00, 300)
        stream.order(symbol, clock(bid_time), True, bid_price, 100)
        engine.insert_market(stream.table())
        book = engine.get_snapshot(symbol).to_pandas().iloc[0]
        stream.cancel(symbol, clock(bid_time) + np.timedelta64(60, "s"), sell, False, 300)
        engine.insert_market(stream.table())
        row = snapshots.to_pandas().iloc[-1]
        for shown in (book, row):
            assert (shown.bidPrice[0], shown.bidQty[0]) == (bid, 100 if bid else 0)
            assert (shown.offerPrice[0], shown.offerQty[0]) == (offer, 300)
    finally:
        engine.drop()


def test_a_reset_starts_the_chinext_clock_again(runtime):
    # A day replayed after reset(): its opening call shows the crossed book as a fresh engine does.
    engine = cv.createMatchingEngineSimulator(
        "chinext_reset", "XSHE", {"dataType": 0.0, "outputOrderBook": 1.0},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES), None, empty(SNAPSHOT_OUTPUT_TYPES))
    try:
        assert engine.set_prev_close({"300001": 10.0})
        stream = Stream()
        stream.order("300001", clock("10:00:00.000"), False, 10.00, 300)
        engine.insert_market(stream.table())
        engine.reset()
        assert engine.set_prev_close({"300001": 10.0})
        stream = Stream()
        stream.order("300001", clock("09:20:00.000"), False, 10.00, 300)
        stream.order("300001", clock("09:21:00.000"), True, 10.60, 100)
        engine.insert_market(stream.table())
        book = engine.get_snapshot("300001").to_pandas().iloc[0]
        assert (book.bidPrice[0], book.offerPrice[0]) == (10.60, 10.00)
    finally:
        engine.drop()


@pytest.mark.parametrize("symbol, late_side, late_price, batches, bids, offers, fills", [
    # After 10:00 a record stamped 09:21 meets the book as one of 10:00: a ChiNext bid crossing the
    # offers is kept out, the offers (the later one too) stay in view, and a user buy takes 10.00.
    ("300001", "bid", 10.60, [[0], [1], [2]], [], [10.00, 10.30], [[10.00, 100]]),
    ("300001", "bid", 10.60, [[0, 1, 2]], [], [10.00, 10.30], [[10.00, 100]]),
    ("300001", "offer", 9.40, [[0], [1], [2]], [10.00, 9.70], [], [[10.00, 100]]),
    # Within the cage the bid counts and crosses the offer, as it would at 10:00: the user order
    # waits for the trade records.
    ("300001", "bid", 10.10, [[0], [1], [2]], [10.10], [10.00, 10.30], []),
    # A main-board book has no cage: it shows the record, crossed.
    ("000001", "bid", 10.60, [[0], [1], [2]], [10.60], [10.00, 10.30], []),
], ids=["crossing bid", "crossing bid, one table", "crossing offer", "bid within the cage", "main board"])
def test_a_record_stamped_before_the_books_clock_leaves_the_book_in_view(runtime, symbol, late_side, late_price,
                                                                         batches, bids, offers, fills):
    snapshots, details = empty(SNAPSHOT_OUTPUT_TYPES), empty(ORDER_DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "late_record", "XSHE", {"dataType": 0.0, "outputOrderBook": 1.0, "outputInterval": 60000.0},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, details, None, snapshots)
    try:
        assert engine.set_prev_close({symbol: 10.0})
        late_buy = late_side == "bid"
        records = [("10:00:00.000", not late_buy, 10.00, 300), ("09:21:00.000", late_buy, late_price, 100),
                   ("10:05:00.000", not late_buy, 10.30 if late_buy else 9.70, 50)]
        stream = Stream()
        for batch in batches:
            for index in batch:
                time, is_buy, price, qty = records[index]
                stream.order(symbol, clock(time), is_buy, price, qty)
            engine.insert_market(stream.table())
        # A user order meeting the 10:00 order, then a record that writes the 10:05 interval row.
        engine.insert_order(user_orders([(symbol, "10:05:30.000", 5, 10.00, 100, 1 if late_buy else 2, 0)]))
        book = engine.get_snapshot(symbol).to_pandas().iloc[0]
        stream.order(symbol, clock("10:06:30.000"), not late_buy, 10.50 if late_buy else 9.50, 10)
        engine.insert_market(stream.table())
        row = snapshots.to_pandas().iloc[-1]
        for shown in (book, row):
            assert ([p for p in shown.bidPrice if p], [p for p in shown.offerPrice if p]) == (bids, offers)
        done = details.to_pandas()
        assert done.loc[done.orderStatus.isin([0, 1]), ["tradePrice", "tradeQty"]].values.tolist() == fills
    finally:
        engine.drop()


@pytest.mark.parametrize("mutual, bids", [(0.0, [10.60]), (1.0, [])], ids=["own clock", "mutualTrigger"])
def test_under_mutual_trigger_the_chinext_cage_goes_by_the_engines_clock(runtime, mutual, bids):
    # Another code's record at 09:30:01 moves a ChiNext book's clock only under mutualTrigger: then
    # the code's bid of 09:29:59 is kept out, and its offer stays in view.
    engine = cv.createMatchingEngineSimulator(
        "mutual_cage", "XSHE", {"dataType": 0.0, "outputOrderBook": 1.0, "mutualTrigger": mutual},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES), None, empty(SNAPSHOT_OUTPUT_TYPES))
    try:
        assert engine.set_prev_close({"300001": 10.0})
        stream = Stream()
        stream.order("300001", clock("09:20:00.000"), False, 10.00, 300)
        stream.order("000001", clock("09:30:01.000"), False, 10.00, 300)
        stream.order("300001", clock("09:29:59.000"), True, 10.60, 100)
        engine.insert_market(stream.table())
        book = engine.get_snapshot("300001").to_pandas().iloc[0]
        assert ([p for p in book.bidPrice if p], [p for p in book.offerPrice if p]) == (bids, [10.00])
    finally:
        engine.drop()


# Records (symbol, time, is_buy, price, qty) in the order given, then a user order at 10.00 of the
# side opposite to the crossing one and a later record of the code: a crossing that the opening call
# left is met by the cage at 09:30 (by the book's clock, the engine's under mutualTrigger, also for a
# code first seen after it): the side that came later is kept out and the other stays in view. The
# code's interval row written by its later record shows the same, unless it is a row of the call
# whose book no record judged after the open (the last column): that one shows every level.
CALL_CROSSINGS = [
    ("bid straddling 09:30", 0.0, "300001",
     [("300001", "09:20:00.000", False, 10.00, 300), ("300001", "09:29:59.999", True, 10.60, 100),
      ("300001", "09:30:00.000", False, 10.40, 50)], "09:30:00.500", True, [], [10.00, 10.40], [[10.00, 100]], None),
    ("offer straddling 09:30", 0.0, "300001",
     [("300001", "09:20:00.000", True, 10.00, 300), ("300001", "09:29:59.999", False, 9.40, 100),
      ("300001", "09:30:00.000", True, 9.60, 50)], "09:30:00.500", False, [10.00, 9.60], [], [[10.00, 100]], None),
    ("mutualTrigger, in time order", 1.0, "300001",
     [("300001", "09:20:00.000", False, 10.00, 300), ("300001", "09:21:00.000", True, 10.60, 100),
      ("000001", "10:00:00.000", False, 10.00, 300)], "10:00:00.500", True, [], [10.00], [[10.00, 100]],
     ([10.60], [10.00])),
    ("mutualTrigger, code first seen after 10:00", 1.0, "300001",
     [("000001", "10:00:00.000", False, 10.00, 300), ("300001", "09:20:00.000", False, 10.00, 300),
      ("300001", "09:21:00.000", True, 10.60, 100)], "10:00:00.500", True, [], [10.00], [[10.00, 100]], None),
    # A main-board book has no cage: it stays crossed and the user order waits for the trades.
    ("main board", 0.0, "000001",
     [("000001", "09:20:00.000", False, 10.00, 300), ("000001", "09:29:59.999", True, 10.60, 100),
      ("000001", "09:30:00.000", False, 10.40, 50)], "09:30:00.500", True, [10.60], [10.00, 10.40], [], None),
]


def chinext_tick_engine(name, mutual):
    """A Shenzhen tick engine writing a book row a minute, ChiNext 300001's previous close 10.00: the
    engine, its interval rows and its order details."""
    snapshots, details = empty(SNAPSHOT_OUTPUT_TYPES), empty(ORDER_DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        name, "XSHE",
        {"dataType": 0.0, "outputOrderBook": 1.0, "outputInterval": 60000.0, "mutualTrigger": mutual},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, details, None, snapshots)
    try:
        assert engine.set_prev_close({"300001": 10.0})
    except BaseException:
        engine.drop()
        raise
    return engine, snapshots, details


@pytest.mark.parametrize("mutual, symbol, records, sent, buys, bids, offers, fills, call_row",
                         [c[1:] for c in CALL_CROSSINGS], ids=[c[0] for c in CALL_CROSSINGS])
def test_a_crossing_left_by_the_opening_call_keeps_the_earlier_side_in_view(runtime, mutual, symbol, records, sent,
                                                                            buys, bids, offers, fills, call_row):
    engine, snapshots, details = chinext_tick_engine("call_crossing", mutual)
    try:
        stream = Stream()
        for code, time, is_buy, price, qty in records:
            stream.order(code, clock(time), is_buy, price, qty)
        engine.insert_market(stream.table())
        book = engine.get_snapshot(symbol).to_pandas().iloc[0]
        assert ([p for p in book.bidPrice if p], [p for p in book.offerPrice if p]) == (bids, offers)
        engine.insert_order(user_orders([(symbol, sent, 5, 10.00, 100, 1 if buys else 2, 0)]))
        stream.order(symbol, clock("10:01:00.000"), not buys, 10.50 if buys else 9.50, 10)
        engine.insert_market(stream.table())
        rows = snapshots.to_pandas()
        row = rows[rows.symbol == symbol].iloc[-1]
        assert ([p for p in row.bidPrice if p], [p for p in row.offerPrice if p]) == (call_row or (bids, offers))
        done = details.to_pandas()
        assert done.loc[done.orderStatus.isin([0, 1]), ["tradePrice", "tradeQty"]].values.tolist() == fills
    finally:
        engine.drop()


# Records (time, is_buy, price, qty) of 300001, numbered 1.. in that order, then an exchange trade
# (time, price, qty, buy number, sell number) naming a kept-out order: the trade leaves that order
# kept out (the views, and the user order of (side, price) then met, see the other side as before),
# unless the best price the trade moves lets it back in.
KEPT_OUT_TRADES = [
    # A partial trade of a kept-out bid with the best offer moves no best price.
    ("bid kept out at the open", 0.0,
     [("09:20:00.000", False, 10.00, 300), ("09:29:59.999", True, 10.60, 200), ("09:30:00.000", False, 10.40, 50)],
     ("10:05:00.000", 10.00, 100, 2, 1), [], [10.00, 10.40], (True, 10.00), [[10.00, 100]]),
    ("bid kept out on entry", 0.0,
     [("09:31:00.000", False, 10.00, 300), ("10:00:00.000", True, 10.60, 200), ("10:00:01.000", False, 10.40, 50)],
     ("10:05:00.000", 10.00, 100, 2, 1), [], [10.00, 10.40], (True, 10.00), [[10.00, 100]]),
    ("bid kept out on entry, mutualTrigger", 1.0,
     [("09:31:00.000", False, 10.00, 300), ("10:00:00.000", True, 10.60, 200), ("10:00:01.000", False, 10.40, 50)],
     ("10:05:00.000", 10.00, 100, 2, 1), [], [10.00, 10.40], (True, 10.00), [[10.00, 100]]),
    ("trade stamped in the call, arriving late", 0.0,
     [("09:20:00.000", False, 10.00, 300), ("09:21:00.000", True, 10.60, 200), ("10:00:00.000", False, 10.40, 50)],
     ("09:25:00.000", 10.30, 100, 2, 1), [], [10.00, 10.40], (True, 10.00), [[10.00, 100]]),
    ("offer kept out on entry", 0.0,
     [("09:31:00.000", True, 10.00, 300), ("10:00:00.000", False, 9.40, 200), ("10:00:01.000", True, 9.60, 50)],
     ("10:05:00.000", 10.00, 100, 1, 2), [10.00, 9.60], [], (False, 10.00), [[10.00, 100]]),
    # A kept-out bid that takes the whole best offer: the new best offer, 10.30, keeps 10.60 out.
    ("kept-out bid takes the best offer", 0.0,
     [("09:31:00.000", False, 10.00, 100), ("09:32:00.000", False, 10.30, 100), ("09:33:00.000", True, 10.60, 200),
      ("09:34:00.000", True, 9.00, 10)],
     ("10:05:00.000", 10.00, 100, 3, 1), [9.00], [10.30], (True, 10.30), [[10.30, 100]]),
    ("kept-out bid takes the best offer, at the open", 0.0,
     [("09:20:00.000", False, 10.00, 100), ("09:22:00.000", False, 10.30, 100), ("09:29:00.000", True, 10.60, 200),
      ("09:30:00.000", True, 9.00, 10)],
     ("10:05:00.000", 10.00, 100, 3, 1), [9.00], [10.30], (True, 10.30), [[10.30, 100]]),
    ("kept-out offer takes the best bid", 0.0,
     [("09:31:00.000", True, 10.00, 100), ("09:32:00.000", True, 9.70, 100), ("09:33:00.000", False, 9.40, 200),
      ("09:34:00.000", False, 11.00, 10)],
     ("10:05:00.000", 10.00, 100, 1, 3), [9.70], [11.00], (False, 9.70), [[9.70, 100]]),
    # Within 2% of the new best offer, 10.45, the kept-out bid comes back as the best bid.
    ("the new best offer lets the bid back", 0.0,
     [("09:31:00.000", False, 10.00, 100), ("09:32:00.000", False, 10.45, 100), ("09:33:00.000", True, 10.60, 200),
      ("09:34:00.000", True, 9.00, 10)],
     ("10:05:00.000", 10.00, 100, 3, 1), [10.60, 9.00], [10.45], None, None),
]


@pytest.mark.parametrize("mutual, records, trade, bids, offers, user, fills", [c[1:] for c in KEPT_OUT_TRADES],
                         ids=[c[0] for c in KEPT_OUT_TRADES])
def test_a_trade_naming_a_kept_out_order_leaves_it_kept_out(runtime, mutual, records, trade, bids, offers, user,
                                                          fills):
    engine, snapshots, details = chinext_tick_engine("kept_out_trade", mutual)
    try:
        stream = Stream()
        for time, is_buy, price, qty in records:
            stream.order("300001", clock(time), is_buy, price, qty)
        engine.insert_market(stream.table())
        time, price, qty, buy_no, sell_no = trade
        stream.trade("300001", clock(time), price, qty, buy_no, sell_no)
        engine.insert_market(stream.table())
        book = engine.get_snapshot("300001").to_pandas().iloc[0]
        if user is not None:
            buys, at = user
            engine.insert_order(user_orders([("300001", "10:05:00.500", 5, at, 100, 1 if buys else 2, 0)]))
        # A far order of a later interval writes the row of the book the trade left.
        stream.order("300001", clock("10:06:30.000"), True, 8.00, 10)
        engine.insert_market(stream.table())
        row = snapshots.to_pandas().iloc[-1]
        for shown in (book, row):
            assert ([p for p in shown.bidPrice if p], [p for p in shown.offerPrice if p]) == (bids, offers)
        if fills is not None:
            done = details.to_pandas()
            assert done.loc[done.orderStatus.isin([0, 1]), ["tradePrice", "tradeQty"]].values.tolist() == fills
    finally:
        engine.drop()


# The same records of 300001, with and without mutualTrigger, with or without another code's record
# at 09:31 before 300001's own, in one table or one record at a time: the interval row that the
# opening call owed (09:29) shows the call's book, crossed, whatever moved the clock past it first.
@pytest.mark.parametrize("mutual, other, one_table", [
    (0.0, False, True), (0.0, True, True), (1.0, False, True), (1.0, True, True), (1.0, True, False)],
    ids=["own clock", "own clock, another code", "mutualTrigger", "mutualTrigger, another code",
         "mutualTrigger, another code, one at a time"])
def test_the_row_the_opening_call_owed_shows_the_call(runtime, mutual, other, one_table):
    engine, snapshots, _ = chinext_tick_engine("owed_row", mutual)
    try:
        records = [("300001", "09:20:00.000", False, 10.00, 300), ("300001", "09:29:00.000", True, 10.60, 100),
                   ("000001", "09:31:00.000", False, 10.00, 100), ("300001", "09:31:00.000", False, 10.40, 50),
                   ("300001", "09:32:00.000", False, 10.45, 50)]
        stream = Stream()
        for code, time, is_buy, price, qty in records:
            if code == "000001" and not other:
                continue
            stream.order(code, clock(time), is_buy, price, qty)
            if not one_table:
                engine.insert_market(stream.table())
        if one_table:
            engine.insert_market(stream.table())
        rows = snapshots.to_pandas()
        rows = rows[rows.symbol == "300001"]
        assert [(str(r.timestamp)[11:19], [p for p in r.bidPrice if p], [p for p in r.offerPrice if p])
                for r in rows.itertuples()] == [("09:21:00", [], [10.00]), ("09:29:00", [10.60], [10.00]),
                                                ("09:31:00", [], [10.00, 10.40])]
    finally:
        engine.drop()


@pytest.mark.parametrize("interval", [1e12, 100.0])
def test_many_symbols_read_the_same_from_symbol_and_string_columns(runtime, interval):
    # 300 symbols interleaved: orders on both sides, a cancellation and a trade each; a SYMBOL
    # column (rows found by their code, grouped by symbol while no interval row falls due) and a
    # STRING column (by their text, in row order) build the same books and the same interval rows.
    rng = np.random.default_rng(5)
    rows = []
    for round_ in range(4):
        for s in rng.permutation(300):
            symbol = f"{s + 1:06d}"
            base, seq = 100 + round_ * 5, round_ * 5
            t = clock("09:31:00.000") + np.timedelta64(len(rows), "ms")
            rows += [(symbol, t, 0, 2, 10.0 - 0.01 * (s % 7), 300, base + 1, 0, 1, seq + 1),
                     (symbol, t, 0, 2, 10.0 - 0.02 * (s % 5), 200, base + 2, 0, 1, seq + 2),
                     (symbol, t, 0, 2, 10.05, 400, 0, base + 3, 2, seq + 3),
                     (symbol, t, 1, 1, None, 200, base + 2, 0, 1, seq + 4),
                     (symbol, t, 1, 0, 10.05, 100, base + 1, base + 3, 1, seq + 5)]
    books = []
    for kind in ("SYMBOL", "STRING"):
        types = {**TICK_QUOTE_TYPES, "symbol": kind}
        columns = {name: [row[i] for row in rows] for i, name in enumerate(TICK_QUOTE_TYPES)}
        columns["timestamp"] = np.array(columns["timestamp"], dtype="datetime64[ms]")
        snapshots = empty(SNAPSHOT_OUTPUT_TYPES)
        engine = cv.createMatchingEngineSimulator(
            f"many_{kind}", "XSHE", {"dataType": 0.0, "outputOrderBook": 1.0, "outputInterval": interval},
            empty(types), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES},
            empty(ORDER_DETAIL_TYPES), None, snapshots)
        engine.insert_market(table(columns, types))
        book = engine.get_snapshot().to_pandas().sort_values("symbol")
        interval_rows = snapshots.to_pandas()
        engine.drop()
        books.append([(r.symbol, list(r.bidPrice), list(r.bidQty), list(r.offerPrice), list(r.offerQty))
                      for r in book.itertuples()])
        books.append([(r.symbol, r.timestamp, list(r.bidQty)) for r in interval_rows.itertuples()])
    assert (len(books[1]) > 500) == (interval < 1000)
    assert books[1] == books[3]
    books = books[0::2]
    assert len(books[0]) == 300
    assert books[0] == books[1]
    # 000001: each round leaves 200 of its first buy at 10.00 and 300 of its sell at 10.05.
    assert (books[0][0][1][0], books[0][0][2][0], books[0][0][3][0], books[0][0][4][0]) == (10.0, 800, 10.05, 1200)


def test_a_symbol_column_stops_at_a_symbol_without_previous_close(tick_engine):
    # The rows before the symbol whose handler cannot be made are applied, none after, as in row order.
    engine, _, _ = tick_engine
    t = clock("09:31:00.000")
    rows = [("000001", t, 0, 2, 10.00, 100, 1, 0, 1, 1), ("300001", t, 0, 2, 10.00, 100, 1, 0, 1, 1),
            ("000001", t, 0, 2, 10.01, 100, 2, 0, 1, 2), ("000002", t, 0, 2, 10.00, 100, 1, 0, 1, 1)]
    types = {**TICK_QUOTE_TYPES, "symbol": "SYMBOL"}
    columns = {name: [row[i] for row in rows] for i, name in enumerate(TICK_QUOTE_TYPES)}
    columns["timestamp"] = np.array(columns["timestamp"], dtype="datetime64[ms]")
    with pytest.raises(RuntimeError, match="Can't find the previous close price for 300001"):
        engine.insert_market(table(columns, types))
    assert readback(engine.symbol_list) == ["000001"]
    book = engine.get_snapshot().to_pandas()
    assert list(book.bidPrice[0][:2]) == [10.0, 0.0]


@pytest.fixture(params=[{}, {"mutualTrigger": 1.0}], ids=["plain", "mutualTrigger"])
def cancel_engine(runtime, request):
    details = empty(ORDER_DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "stock_tick_cancel", "XSHE", {"dataType": 0.0, **request.param}, empty(TICK_QUOTE_TYPES),
        {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES}, details)
    yield engine, details
    engine.drop()


@pytest.mark.parametrize("last_trade_sent", [True, False], ids=["all_trades", "trade_missing"])
def test_a_cancel_is_answered_while_the_book_waits_for_trade_records(cancel_engine, last_trade_sent):
    engine, details = cancel_engine
    stream = Stream()
    bid_10_00 = stream.order("000001", clock("09:30:00.000"), True, 10.00, 300)
    bid_9_99 = stream.order("000001", clock("09:30:00.000"), True, 9.99, 200)
    stream.order("000001", clock("09:30:00.000"), False, 10.05, 300)
    engine.insert_market(stream.table())
    user_id = readback(engine.insert_order(user_orders([("000001", "09:30:00.001", 5, 9.99, 500, 1, 0)])))[0]
    # An exchange buy queues behind the user's; a sell of 600 reaches 100 of the user's 500. When its
    # last trade record (against that exchange buy) is missing, the book stays crossed.
    behind_user = stream.order("000001", clock("09:30:00.002"), True, 9.99, 100)
    seller = stream.order("000001", clock("09:30:00.003"), False, 9.99, 600)
    stream.trade("000001", clock("09:30:00.003"), 10.00, 300, bid_10_00, seller)
    stream.trade("000001", clock("09:30:00.003"), 9.99, 200, bid_9_99, seller)
    if last_trade_sent:
        stream.trade("000001", clock("09:30:00.003"), 9.99, 100, behind_user, seller)
    engine.insert_market(stream.table())
    engine.insert_order(user_orders([("000001", "09:30:00.005", 6, 9.99, 500, 1, user_id)]))
    stream.order("000001", clock("09:30:00.006"), True, 9.96, 100)
    # A later sell at the user's price fills nothing: the order was cancelled.
    stream.order("000001", clock("09:31:00.000"), False, 9.99, 1000)
    engine.insert_market(stream.table())

    rows = details.to_pandas()
    assert rows[["orderStatus", "tradeQty"]].values.tolist()[1:] == [[0, 100], [2, 400]]
    assert rows["tradeTime"].tolist()[-1] == clock("09:30:00.006")
    assert len(engine.get_open_orders().to_pandas()) == 0


# Times before 1970 are negative milliseconds: each record's interval is the one it lies in, not
# the one nearer 0, whether the engine takes the records one by one or in groups.
@pytest.mark.parametrize("offsets, stamps", [
    ([-1900, -1500, -1200, -900, -400], [-1000]),
    ([-11900, -11500, -11200, -10900, -10400], [-11000]),
    (list(range(-5900, 0, 500)), [-5000, -4000, -3000, -2000, -1000]),
    ([-2000, -1000, -500], [-1000]),
    ([-1000, -999, -1], []),
    ([8100, 8500, 8800, 9100, 9600], [9000]),
])
def test_book_snapshots_before_1970_keep_every_boundary(runtime, offsets, stamps):
    snapshots = empty(SNAPSHOT_OUTPUT_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "stock_tick_1969", "XSHE", {"dataType": 0, "outputOrderBook": 1, "outputInterval": 1000, "depth": 5},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES), None, snapshots)
    try:
        n = len(offsets)
        engine.insert_market(table({
            "symbol": ["000001"] * n, "timestamp": np.array(offsets, dtype="datetime64[ms]"), "sourceType": [0] * n,
            "orderType": [2] * n, "price": [10.0 + i * 0.01 for i in range(n)], "qty": [100] * n, "buyNo": [0] * n,
            "sellNo": list(range(1, n + 1)), "direction": [2] * n, "seqNum": list(range(1, n + 1))}, TICK_QUOTE_TYPES))
        assert list(readback(snapshots["timestamp"])) == [np.datetime64(s, "ms") for s in stamps]
    finally:
        engine.drop()


# (the record before the order, the order's time, the record that releases it, the refusal's text)
HELD_MARKET_ORDERS = [
    ("09:20:00.000", "09:21:00.000", "09:30:01.000", "before market open, market order is not allowed. "),
    ("14:57:30.000", "14:58:00.000", "15:00:01.000", "after market close, market order is not allowed. "),
    ("09:14:00.000", "09:20:00.000", "09:30:01.000", "before market open, market order is not allowed. "),
    ("14:56:00.000", "14:57:30.000", "15:00:01.000", "after market close, market order is not allowed. "),
]


@pytest.mark.parametrize("latency", [0.0, -1.0], ids=["latency0", "latency-1"])
@pytest.mark.parametrize("before, sent, released, text", HELD_MARKET_ORDERS,
                         ids=["opening_call", "close", "opening_call_after_an_earlier_record",
                              "close_after_an_earlier_record"])
def test_a_market_order_held_through_a_call_is_refused_after_its_acknowledgement(runtime, latency, before, sent,
                                                                                 released, text):
    """Orders sent in the opening call or from 14:57 wait, whatever the latency, and whether or not a
    record of the call came before them; a market order among them is refused by the record that
    releases them, acknowledged first as any refused order is."""
    details = empty({**ORDER_DETAIL_TYPES, "rejectInfo": "STRING"})
    engine = cv.createMatchingEngineSimulator(
        "stock_tick_held", "XSHE", {"dataType": 0.0, "latency": latency, "outputRejectDetails": 1.0},
        empty(TICK_QUOTE_TYPES), {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES),
        {n: n for n in USER_ORDER_TYPES}, details)
    try:
        stream = Stream()
        stream.order("000001", clock(before), False, 10.01, 1000)
        engine.insert_market(stream.table())
        engine.insert_order(user_orders([("000001", sent, 1, 10.01, 100, 1, 0)]))
        assert len(details.to_pandas()) == 0
        stream.order("000001", clock(released), True, 9.98, 1000)
        engine.insert_market(stream.table())
        rows = details.to_pandas()
        assert rows[["orderStatus", "rejectInfo"]].values.tolist() == [[4, ""], [-1, text]]
        assert list(rows["tradeTime"]) == [clock(released)] * 2
    finally:
        engine.drop()


@pytest.mark.parametrize("exchange", ["XSHE", "XSHG"])
def test_the_interval_trade_totals_stop_at_the_column_end_and_the_averages_stay_true(runtime, exchange):
    """Two buyer-initiated trades of 5e18 in one interval: the total stops at the LONG column's end,
    as a level's quantity does (summed, it wrapped negative), and the average is still their price."""
    snapshots = empty(SNAPSHOT_OUTPUT_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "tick_totals", exchange, {"dataType": 0, "outputOrderBook": 1, "depth": 1}, empty(TICK_QUOTE_TYPES),
        {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES},
        empty(ORDER_DETAIL_TYPES), None, snapshots)
    try:
        stream, big, start = Stream(), 5 * 10**18, clock("09:30:00.000")
        sells = [stream.order("000001", start, False, 10.0, big) for _ in range(2)]
        for k, sell in enumerate(sells, 1):
            buy = stream.order("000001", start + np.timedelta64(k, "ms"), True, 10.0, big)
            stream.trade("000001", start + np.timedelta64(k, "ms"), 10.0, big, buy, sell)
        stream.order("000001", clock("09:30:03.000"), True, 9.0, 100)      # closes the interval
        engine.insert_market(stream.table())
        row = snapshots.to_pandas().iloc[0]
        assert (row.totalBidQty, row.avgBidPrice, row.totalOfferQty) == (2**63 - 1, 10.0, 0), row.to_string()
    finally:
        engine.drop()


@pytest.mark.parametrize("symbol", [" ", "\u3000", "", "00\x00x"], ids=["space", "ideographic space", "empty", "NUL"])
@pytest.mark.parametrize("exchange", ["XSHE", "XSHG"])
def test_a_refused_order_of_a_symbol_naming_no_book_leaves_no_book_row(runtime, exchange, symbol):
    """symbol_list leaves out a symbol no quote may name: the books listed for it were invented rows
    (an empty time, prices 0), and asked for by name it answered a row a never-seen symbol does not."""
    engine = cv.createMatchingEngineSimulator(
        "tick_no_book", exchange, {"dataType": 0, "outputOrderBook": 1}, empty(TICK_QUOTE_TYPES),
        {n: n for n in TICK_QUOTE_TYPES}, empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES},
        empty(ORDER_DETAIL_TYPES), None, empty(SNAPSHOT_OUTPUT_TYPES))
    try:
        for name in [symbol, "000001"]:      # a NumPy text keeps the NUL a list would cut at
            engine.insert_order(table({"symbol": np.array([name]), "timestamp": [clock("09:30:03.000")],
                                       "orderType": [5], "price": [10.0], "orderQty": [100], "direction": [1],
                                       "orderId": [1]}, USER_ORDER_TYPES))
        assert engine.symbol_list.to_list() == ["000001"]
        assert engine.get_snapshot().to_pandas()["symbol"].tolist() == ["000001"]
        assert len(engine.get_snapshot(symbol)) == 0
    finally:
        engine.drop()
