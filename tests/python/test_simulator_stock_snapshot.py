"""Stock level-2 snapshot engines (data type 1) from Python: pandas frames of snapshots with array
columns of levels through MatchingEngineSimulator, with the rows read back from the order-details
table."""
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import readback

DAY = np.datetime64("2024-10-08T00:00:00.000", "ms")

DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
QUOTE_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
               "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
               "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
TRADE_TYPES = {"tradePrice": "DOUBLE[]", "tradeQty": "LONG[]"}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}


def at(clock):
    """A time of the test day, "HH:MM:SS.mmm"."""
    h, m, s = clock.split(":")
    return DAY + np.timedelta64(round((int(h) * 3600 + int(m) * 60 + float(s)) * 1000), "ms")


def empty(types):
    return cv.create_table(types, 0, 1)


def snapshots(rows, trades=False):
    """rows: (symbol, clock, lastPrice, bids, offers[, tradePrices, tradeQtys]); bids and offers are
    lists of (price, qty)."""
    frame = pd.DataFrame({
        "symbol": [r[0] for r in rows],
        "timestamp": np.array([at(r[1]) for r in rows], dtype="datetime64[ms]"),
        "lastPrice": [r[2] for r in rows],
        "upLimitPrice": [np.nan] * len(rows),
        "downLimitPrice": [np.nan] * len(rows),
        "totalBidQty": [sum(q for _, q in r[3]) for r in rows],
        "totalOfferQty": [sum(q for _, q in r[4]) for r in rows],
        "bidPrice": [np.array([p for p, _ in r[3]], dtype="float64") for r in rows],
        "bidQty": [np.array([q for _, q in r[3]], dtype="int64") for r in rows],
        "offerPrice": [np.array([p for p, _ in r[4]], dtype="float64") for r in rows],
        "offerQty": [np.array([q for _, q in r[4]], dtype="int64") for r in rows],
    })
    if trades:
        frame["tradePrice"] = [np.array(r[5], dtype="float64") for r in rows]
        frame["tradeQty"] = [np.array(r[6], dtype="int64") for r in rows]
    return frame


def orders(rows, order_type_dtype="int32"):
    """rows: (symbol, clock, orderType, price, qty, direction, orderId)."""
    return pd.DataFrame({
        "symbol": [r[0] for r in rows],
        "timestamp": np.array([at(r[1]) for r in rows], dtype="datetime64[ms]"),
        "orderType": np.array([r[2] for r in rows], dtype=order_type_dtype),
        "price": np.array([r[3] for r in rows], dtype="float64"),
        "orderQty": np.array([r[4] for r in rows], dtype="int64"),
        "direction": np.array([r[5] for r in rows], dtype="int32"),
        "orderId": np.array([r[6] for r in rows], dtype="int64"),
    })


@pytest.fixture
def make(runtime):
    engines = []

    def create(name, exchange="XSHE", trades=False, quote_symbol="STRING", order_symbol="STRING", **config):
        details = empty(DETAIL_TYPES)
        quote_types = {**QUOTE_TYPES, **(TRADE_TYPES if trades else {}), "symbol": quote_symbol}
        settings = {"dataType": 1.0, **{k: float(v) for k, v in config.items()}}
        order_types = {**ORDER_TYPES, "symbol": order_symbol}
        engine = cv.createMatchingEngineSimulator(name, exchange, settings, empty(quote_types),
                                                  {n: n for n in quote_types}, empty(order_types),
                                                  {n: n for n in order_types}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def column(details, name):
    return readback(details[name])


BOOK = [(9.99, 1000), (9.98, 2000)], [(10.01, 300), (10.02, 500)]


def test_waiting_orders_trade_at_the_first_snapshot(make):
    engine, details = make("snap_first", latency=10)
    assert isinstance(engine, cv.MatchingEngineSimulator)
    ids = engine.insert_order(orders([("000001", "09:30:00", 5, 10.02, 500, 1, 0),
                                      ("000001", "09:30:00", 5, 9.98, 100, 2, 0)]))
    assert readback(ids) == [1, 2]
    assert len(details) == 0
    engine.insert_market(snapshots([("000001", "09:30:03", 10.0, *BOOK)]))
    # The buy takes the two offer levels; the sell takes the best bid.
    assert column(details, "orderStatus") == [4, 0, 1, 4, 1]
    assert column(details, "tradeQty") == [0, 300, 200, 0, 100]
    assert column(details, "tradePrice")[1:3] == [10.01, 10.02]
    assert column(details, "tradePrice")[4] == 9.99
    assert readback(engine.symbol_list) == ["000001"]
    assert len(engine.get_open_orders()) == 0


def test_a_cancellation_stamped_ahead_holds_back_no_cancellation_stamped_before_it(make):
    """Waiting cancellations go in the order of their time: the cancellation of order 2 stamped
    09:31:05, inserted after one of order 1 stamped 09:40, cancels at the 09:31:06 snapshot."""
    engine, details = make("snap_cancel_ahead")
    engine.insert_market(snapshots([("000001", "09:31:00", 10.0, *BOOK)]))
    engine.insert_order(orders([("000001", "09:31:00", 5, 9.0, 100, 1, 0), ("000001", "09:31:00", 5, 9.0, 100, 1, 0)]))
    engine.insert_market(snapshots([("000001", "09:31:03", 10.0, *BOOK)]))
    engine.insert_order(orders([("000001", "09:40:00", 6, 0.0, 100, 1, 1), ("000001", "09:31:05", 6, 0.0, 100, 1, 2)]))
    engine.insert_market(snapshots([("000001", "09:31:06", 10.0, *BOOK)]))
    assert list(zip(column(details, "orderId"), column(details, "orderStatus")))[-1] == (2, 2)
    assert 1 not in [i for i, status in zip(column(details, "orderId"), column(details, "orderStatus")) if status == 2]


def test_a_resting_order_fills_from_the_next_snapshots_volume(make):
    engine, details = make("snap_resting", "XSHG")
    engine.insert_market(snapshots([("600000", "09:30:00", 10.0, *BOOK)]))
    engine.insert_order(orders([("600000", "09:30:00", 5, 10.00, 200, 1, 0)]))
    assert column(details, "orderStatus") == [4]
    assert len(engine.get_open_orders("600000")) == 1
    # The last price reaches the order; 500 offered fill it at its own price. A NaN bid price
    # ends that side.
    engine.insert_market(snapshots([("600000", "09:30:03", 10.0, [(9.99, 100), (np.nan, 5)], [(10.0, 500)])]))
    assert column(details, "orderStatus") == [4, 1]
    assert column(details, "tradeQty")[-1] == 200
    assert column(details, "tradePrice")[-1] == 10.0
    assert len(engine.get_open_orders()) == 0


# (offer quoted, buy limit, fills): a quote's price between two thousandths is taken at the nearest,
# a half away from zero, as a market's doubles seldom lie on them exactly; fills carry that price,
# and none goes beyond the order's own limit.
@pytest.mark.parametrize("offer, limit, fills", [
    (10.0105, 10.011, [(10.011, 1000)]),
    (10.0101, 10.010, [(10.010, 1000)]),
    (10.0109, 10.010, []),
])
def test_a_quote_price_between_two_thousandths_is_taken_at_the_nearest(make, offer, limit, fills):
    engine, details = make("snap_off_grid", "XSHG")
    engine.insert_market(snapshots([("510300", "09:30:03", offer, [(9.99, 3000)], [(offer, 1500)])]))
    engine.insert_order(orders([("510300", "09:30:03", 5, limit, 1000, 1, 0)]))
    traded = [(p, q) for p, q in zip(column(details, "tradePrice"), column(details, "tradeQty")) if q]
    assert traded == fills


def test_arrow_list_columns(make):
    pa = pytest.importorskip("pyarrow")
    engine, details = make("snap_arrow")
    frame = snapshots([("000001", "09:30:03", 10.0, *BOOK)])
    for name, element in [("bidPrice", pa.float64()), ("bidQty", pa.int64()), ("offerPrice", pa.float64()),
                          ("offerQty", pa.int64())]:
        frame[name] = pd.Series(pa.array([list(v) for v in frame[name]], type=pa.list_(element)),
                                dtype=pd.ArrowDtype(pa.list_(element)))
    engine.insert_market(frame)
    engine.insert_order(orders([("000001", "09:30:03", 5, 10.01, 100, 1, 0)]))
    assert column(details, "orderStatus") == [4, 1]
    assert column(details, "tradePrice")[-1] == 10.01


def test_close_and_reset(make):
    engine, details = make("snap_close", latency=10)
    engine.insert_market(snapshots([("000001", "14:59:57", 10.0, *BOOK)]))
    engine.insert_order(orders([("000001", "14:59:59.995", 5, 9.0, 100, 1, 0)]))
    engine.insert_market(snapshots([("000001", "15:00:00.000", 10.0, *BOOK)]))
    assert column(details, "orderStatus") == [4, -1]
    engine.insert_order(orders([("000001", "15:00:00.000", 5, 9.0, 300, 1, 0)]))
    details_before = len(details)
    engine.reset(True)
    assert column(details, "orderStatus")[details_before:] == [4, 2]
    assert column(details, "tradeQty")[-1] == 300
    assert readback(engine.insert_order(orders([("000001", "09:30:00", 5, 9.0, 100, 1, 0)]))) == [1]


def test_bad_messages_raise_before_any_row_runs(make):
    engine, details = make("snap_bad")
    good = ("000001", "09:30:03", 10.0, *BOOK)
    bad = ("000002", "09:30:03", 10.0, [(9.99, 100)], [(10.01, 100)])
    frame = snapshots([good, bad, ("000003", "09:30:03", 10.0, *BOOK)])
    frame.at[1, "bidQty"] = np.array([100, 200], dtype="int64")
    with pytest.raises(RuntimeError, match=r"the size of bid price and bid qty must be equal\. At row 1 \(000002\)"):
        engine.insert_market(frame)
    assert readback(engine.symbol_list) == []
    engine.insert_order(orders([("000001", "09:30:03", 5, 10.01, 100, 1, 0)]))
    assert 1 not in column(details, "orderStatus"), "no row of the refused table was applied"

    with pytest.raises(RuntimeError, match=r"The column orderType must be of category INTEGRAL \(INT, LONG, SHORT or CHAR\), "
                                             r"but it is DOUBLE"):
        engine.insert_order(orders([("000001", "09:30:03", 5, 10.01, 100, 1, 0)], order_type_dtype="float64"))
    assert readback(engine.insert_order(orders([("000001", "09:30:03", 5, 9.0, 100, 1, 0)]))) == [2]


def test_interval_trades_in_matching_mode_two(make):
    engine, details = make("snap_mode2", trades=True, matchingMode=2)
    engine.insert_market(snapshots([("000001", "09:30:00", 10.0, [(10.0, 200)], [(10.01, 300)], [10.0], [100])],
                                   trades=True))
    engine.insert_order(orders([("000001", "09:30:00", 5, 10.0, 100, 1, 0)]))
    assert column(details, "orderStatus") == [4]
    # The interval's trades at 10.00 pass the 200 ahead of the order, then fill it.
    engine.insert_market(snapshots([("000001", "09:30:03", 10.0, [(10.0, 100)], [(10.01, 300)],
                                     [10.0, 10.0], [200, 100])], trades=True))
    assert column(details, "orderStatus") == [4, 1]
    assert column(details, "tradeQty")[-1] == 100


def test_unlimited_latency_and_a_later_day(make):
    # A configured latency of -1 is no latency at all: the order meets the snapshot held at once.
    engine, details = make("snap_unlimited", latency=-1)
    engine.insert_market(snapshots([("000001", "14:59:57", 10.0, *BOOK)]))
    engine.insert_order(orders([("000001", "14:59:58", 5, 9.0, 100, 1, 0)]))
    assert column(details, "orderStatus") == [4]
    # After the close the handler takes no quote of the same day; the next day's first quote opens it
    # again, and the resting buy meets that day's book.
    engine.insert_market(snapshots([("000001", "15:00:00.001", 10.0, *BOOK)]))
    engine.insert_market(snapshots([("000001", "15:00:03", 8.9, [(8.9, 100)], [(8.95, 500)])]))
    assert column(details, "orderStatus") == [4]
    next_day = snapshots([("000001", "09:30:03", 8.9, [(8.9, 100)], [(8.95, 500)])])
    next_day["timestamp"] = next_day["timestamp"] + np.timedelta64(1, "D")
    engine.insert_market(next_day)
    assert column(details, "orderStatus") == [4, 1]
    assert column(details, "tradePrice")[-1] == 9.0


@pytest.mark.parametrize("latency, statuses, filled_at", [
    (-1, [4, 1], "09:30:01"),      # no latency: the order meets the snapshot held at once
    (3000, [4, 1], "09:30:06"),    # the first snapshot after 09:30:04
    (2**31 - 2, [], None),         # later than every snapshot of the day
    (2**31 - 1, [], None),         # the largest is a delay too, not the no-latency -1
])
def test_a_latency_delays_an_order_to_the_first_snapshot_after_it(make, latency, statuses, filled_at):
    engine, details = make(f"snap_latency_{latency}", latency=latency)
    engine.insert_market(snapshots([("000001", "09:30:00", 10.0, *BOOK)]))
    engine.insert_order(orders([("000001", "09:30:01", 5, 10.02, 100, 1, 0)]))
    for clock in ("09:30:03", "09:30:06", "14:59:57"):
        engine.insert_market(snapshots([("000001", clock, 10.0, *BOOK)]))
    assert column(details, "orderStatus") == statuses
    if filled_at:
        assert column(details, "tradeTime")[-1] == at(filled_at).astype(object)


@pytest.mark.parametrize("clock, ratio, buys, fills", [
    # During the day a resting buy fills at its own price; the last price under it lets it take the
    # offered total, and those are the same 300 shares the offer level shows.
    ("10:00:03", 1, [1000], [(9.95, 300)]),
    # The first quote after 15:00 fills at the close price, from the same 300.
    ("15:00:03", 1, [1000], [(9.90, 300)]),
    # With half the total tradable on the last price, the first buy takes 100 that way and the 200 the
    # level still shows; nothing is left for the second buy.
    ("10:00:03", 0.5, [1000, 1000], [(9.95, 100), (9.95, 200)]),
])
def test_one_snapshot_offers_its_quantity_once_in_matching_mode_one(make, clock, ratio, buys, fills):
    engine, details = make(f"snap_once_{clock[:2]}_{len(buys)}", matchingRatio=ratio)
    before = "14:59:57" if clock.startswith("15") else "09:30:00"
    engine.insert_market(snapshots([("000001", before, 9.90, [(9.88, 1000)], [(10.01, 500)])]))
    engine.insert_order(orders([("000001", before, 5, 9.95, qty, 1, 0) for qty in buys]))
    assert len(engine.get_open_orders()) == len(buys)
    engine.insert_market(snapshots([("000001", clock, 9.90, [(9.88, 1000)], [(9.92, 300)])]))
    traded = [(p, q) for p, q in zip(column(details, "tradePrice"), column(details, "tradeQty")) if q > 0]
    assert traded == fills


def test_each_row_of_a_string_symbol_column_reaches_its_own_symbol(make):
    # Many symbols of one message, of lengths about and beyond a machine word, some alike in their
    # first eight characters; every row's symbol differs from the row before it.
    names = [f"{i:06d}" for i in range(60)] + [f"ABCDEFGH{i}" for i in range(60)] + \
            [chr(65 + i % 26) * (1 + i % 20) + str(i) for i in range(60)]
    engine, details = make("snap_many_cells")
    book = lambda i: ([(9.0 + i / 100, 1000)], [(10.0 + i / 100, 1000)])
    engine.insert_market(snapshots([(name, clock, 10.0, *book(i))
                                    for clock in ("09:30:00", "09:30:03") for i, name in enumerate(names)]))
    engine.insert_order(orders([(name, "09:30:03", 5, 10.0 + i / 100, 100, 1, i) for i, name in enumerate(names)]))
    assert sorted(readback(engine.symbol_list)) == sorted(names)
    symbols, prices, qtys = column(details, "symbol"), column(details, "tradePrice"), column(details, "tradeQty")
    filled = {s: p for s, p, q in zip(symbols, prices, qtys) if q == 100}
    assert filled == {name: pytest.approx(10.0 + i / 100) for i, name in enumerate(names)}


def _with_symbols(frame, symbols):
    frame = frame.copy()
    frame["symbol"] = symbols
    return cv.convert_table(frame, {"symbol": "BLOB"})


@pytest.mark.parametrize("quote_symbol, order_symbol", [("BLOB", "BLOB"), ("STRING", "BLOB"), ("BLOB", "STRING")])
def test_a_blob_symbol_column_is_read_as_its_utf8_text_only(make, quote_symbol, order_symbol):
    # Bytes that are not UTF-8 would be written into the details' STRING symbol and read back
    # without them: b"00\xff001" and b"00\xfe001" would both be 00001. Refused before any row runs.
    engine, details = make("snap_blob", quote_symbol=quote_symbol, order_symbol=order_symbol)
    quote = snapshots([("x", "09:30:03", 10.0, *BOOK)])
    order = orders([("x", "09:30:03", 5, 10.02, 100, 1, 0)])
    text = "The value b'00\\xff001' (column symbol, row 1) is not UTF-8 text; STRING holds UTF-8 text only."
    if quote_symbol == "BLOB":
        with pytest.raises(RuntimeError, match=re.escape(text)):
            engine.insert_market(_with_symbols(pd.concat([quote, quote]), [b"000001", b"00\xff001"]))
        assert readback(engine.symbol_list) == []
    if order_symbol == "BLOB":
        with pytest.raises(RuntimeError, match=re.escape(text)):
            engine.insert_order(_with_symbols(pd.concat([order, order]), [b"000001", b"00\xff001"]))
        assert column(details, "symbol") == []
    # UTF-8 bytes are taken as their text, as a STRING column's would be.
    symbol = "00\u00e9001"
    quote["symbol"], order["symbol"] = [symbol], [symbol]
    engine.insert_market(_with_symbols(quote, [symbol.encode()]) if quote_symbol == "BLOB" else quote)
    engine.insert_order(_with_symbols(order, [symbol.encode()]) if order_symbol == "BLOB" else order)
    assert readback(engine.symbol_list) == [symbol]
    assert column(details, "symbol") == [symbol, symbol] and column(details, "tradeQty") == [0, 100]


@pytest.mark.parametrize("set_limits", [
    lambda engine, limits: engine.set_limit_price(limits),
    lambda engine, limits: cv._global_exec("MatchingEngineSimulator::setLimitPrice(e, l)", {"e": engine, "l": limits}),
], ids=["method", "script"])
def test_a_blob_symbol_column_of_limits_is_read_as_its_utf8_text_only(make, set_limits):
    # b"00\xff001" and b"00\xfe001" would both be the limits of 00001, beside that symbol's own.
    engine, _ = make("snap_blob_limits")

    def limits(symbols):
        return cv.convert_table({"symbol": symbols, "upLimitPrice": [11.0] * len(symbols),
                                 "downLimitPrice": [9.0] * len(symbols)}, {"symbol": "BLOB"})

    text = "The value b'00\\xfe001' (column symbol, row 1) is not UTF-8 text; STRING holds UTF-8 text only."
    with pytest.raises(RuntimeError, match=re.escape(text)):
        set_limits(engine, limits([b"000001", b"00\xfe001"]))
    assert readback(engine.symbol_list) == []
    symbol = "00\u00e9001"
    set_limits(engine, limits([symbol.encode()]))
    assert readback(engine.symbol_list) == [symbol]


@pytest.mark.parametrize("latency", [0, 1000])
@pytest.mark.parametrize("mutual", [0, 1], ids=["plain", "mutualTrigger"])
@pytest.mark.parametrize("earlier", [None, "09:31:00"], ids=["first_quote", "earlier_quote"])
@pytest.mark.parametrize("sent, quoted", [
    ("14:50:00", "15:01:00"),
    ("13:05:00", "15:00:03"),
    ("14:59:58", "15:30:00"),
])
def test_orders_waiting_for_a_quote_after_the_close_meet_it_alike(make, latency, mutual, earlier, sent, quoted):
    """Orders sent inside the trading hours that wait for a quote stamped after 15:00 are matched at
    it whether or not their symbol had an earlier quote: never refused for when they were sent."""
    engine, details = make(f"snap_close_wait_{latency}_{mutual}_{earlier is None}_{sent}", latency=latency,
                           mutualTrigger=mutual)
    book = [(9.9, 1000)], [(10.0, 1000)]
    if earlier:
        engine.insert_market(snapshots([("000001", earlier, 10.0, *book)]))
    # crossing, better than the last price, resting below the bid
    engine.insert_order(orders([("000001", sent, 5, 10.0, 100, 1, 0), ("000001", sent, 5, 10.5, 100, 1, 0),
                                ("000001", sent, 5, 9.0, 100, 1, 0)]))
    engine.insert_market(snapshots([("000001", quoted, 10.0, *book)]))
    rows = list(zip(column(details, "orderId"), column(details, "orderStatus"), column(details, "tradeQty"),
                    column(details, "tradePrice")))
    assert rows == [(1, 4, 0, 0.0), (1, 1, 100, 10.0), (2, 4, 0, 0.0), (2, 1, 100, 10.0), (3, 4, 0, 0.0)]
    assert set(column(details, "tradeTime")) == {at(quoted).astype(object)}
    assert readback(engine.get_open_orders()["orderId"]) == [3]


# (matchingMode, the waiting buy's price, its fills at the 15:01 quote): the quote's last price is
# 9.90, its offer 10.00 x 300 and its trades 500 at 9.90: only an order priced strictly better than the
# last price fills, at it, from the opposite total (mode 1) or the trades (mode 2); mode 3 reads levels
# alone.
CLOSE_STEP_CASES = [
    (1, 9.95, [(9.90, 300)]),
    (2, 9.95, [(9.90, 500)]),
    (3, 9.95, []),
    (1, 9.90, []),
    (2, 9.90, []),
]


@pytest.mark.parametrize("latency", [0, 1000])
@pytest.mark.parametrize("mutual", [0, 1], ids=["plain", "mutualTrigger"])
@pytest.mark.parametrize("earlier", [None, "14:00:00"], ids=["first_quote", "earlier_quote"])
@pytest.mark.parametrize("mode, price, fills", CLOSE_STEP_CASES,
                         ids=[f"mode{m}-{p}" for m, p, _ in CLOSE_STEP_CASES])
def test_an_order_waiting_for_the_quote_after_the_close_takes_its_close_step(make, latency, mutual, earlier, mode,
                                                                             price, fills):
    """An order sent at 14:57 that still waits when the symbol's quote of 15:01 comes is filled by
    that quote's close step (priced strictly better than its last price, at that price) whether or
    not its symbol had an earlier quote, with or without mutualTrigger, and no share of the quote is
    given twice."""
    engine, details = make(f"snap_close_step_{mode}_{price}_{latency}_{mutual}_{earlier is None}",
                           trades=mode == 2, matchingMode=mode, latency=latency, mutualTrigger=mutual)
    if earlier:
        engine.insert_market(snapshots([("000001", earlier, 10.10, [(10.10, 1000)], [(10.20, 1000)], [10.10], [0])],
                                       trades=mode == 2))
    engine.insert_order(orders([("000001", "14:57:00", 5, price, 1000, 1, 0)]))
    later = [("000001", clock, 9.90, [(9.80, 1000)], [(10.00, 300)], [9.90], [500])
             for clock in ("15:01:00", "15:05:00")]
    engine.insert_market(snapshots(later[:1], trades=mode == 2))
    engine.insert_market(snapshots(later[1:], trades=mode == 2))      # later quotes of the day are ignored
    rows = list(zip(column(details, "orderStatus"), column(details, "tradePrice"), column(details, "tradeQty")))
    assert rows[0] == (4, 0.0, 0)
    assert [(p, q) for s, p, q in rows[1:] if s in (0, 1)] == fills
    assert set(column(details, "tradeTime")) == {at("15:01:00").astype(object)}
    open_qty = 1000 - sum(q for _, q in fills)
    assert readback(engine.get_open_orders()["openQty"]) == [open_qty]


# (the quotes after the order's own time, when its rows are stamped): an order stamped 14:59:59.500
# with a latency of 1000 arrives at 15:00:00.500, after the close.
LATE_ARRIVAL_CASES = [
    (["15:00:00.200", "15:00:03"], "15:00:00.500"),      # a quote between the close and its arrival
    (["15:00:00.500"], "15:00:00.500"),                  # a quote at its very arrival
    (["15:00:03"], "15:00:03"),                          # the first quote after its arrival
]


@pytest.mark.parametrize("earlier", [None, "14:59:00"], ids=["first_quote", "earlier_quote"])
@pytest.mark.parametrize("quoted, stamped", LATE_ARRIVAL_CASES, ids=[" ".join(q) for q, _ in LATE_ARRIVAL_CASES])
def test_an_order_arriving_after_the_close_is_refused_no_earlier_than_its_arrival(make, earlier, quoted, stamped):
    """The first quote after 15:00 refuses an order that arrives after the close, also when it comes
    before the order has arrived: its acknowledgement and refusal are then stamped at its arrival,
    never the refusal before the acknowledgement."""
    engine, details = make(f"snap_late_arrival_{earlier is None}_{len(quoted)}_{quoted[-1]}", latency=1000)
    if earlier:
        engine.insert_market(snapshots([("000001", earlier, 10.0, *BOOK)]))
    engine.insert_order(orders([("000001", "14:59:59.500", 5, 10.02, 100, 1, 0)]))
    for clock in quoted:
        engine.insert_market(snapshots([("000001", clock, 10.0, *BOOK)]))
    rows = list(zip(column(details, "orderStatus"), column(details, "tradeTime")))
    assert rows == [(4, at(stamped).astype(object)), (-1, at(stamped).astype(object))]
    assert readback(engine.get_open_orders()["orderId"]) == []


# (orderType, price, direction, why): every Shanghai type that reads `price` (7 to 10 as 5) refuses
# one the engine cannot keep, shown as sent; read as the largest price or as 0, a sell rested at
# 9223372036854776.0 and a buy at 0.0.
SHANGHAI_PRICED = [(t, price, direction, why) for t in (5, 7, 8, 9, 10)
                   for price, direction, why in [(1e16, 2, "is beyond the engine's range"), (-5.0, 1, "is below 0")]]


def shanghai_refused_rows(order_type, price, direction):
    """The rows of one Shanghai order met by a quote it would trade against; none stays open."""
    details = empty({**DETAIL_TYPES, "reason": "STRING"})
    engine = cv.createMatchingEngineSimulator("sh_priced", "XSHG", {"dataType": 1, "outputRejectDetails": 1},
                                              empty(QUOTE_TYPES), {c: c for c in QUOTE_TYPES}, empty(ORDER_TYPES),
                                              {c: c for c in ORDER_TYPES}, details)
    try:
        engine.insert_market(snapshots([("600000", "10:00:00", 10.0, [(9.99, 100)], [(10.0, 100)])]))
        engine.insert_order(orders([("600000", "10:00:00", order_type, price, 100, direction, 1)]))
        assert len(engine.get_open_orders()) == 0
        return details.to_pandas()
    finally:
        engine.drop()


@pytest.mark.parametrize("order_type, price, direction, why", SHANGHAI_PRICED)
def test_shanghai_priced_order_types_refuse_a_price_beyond_the_range_as_sent(runtime, order_type, price, direction, why):
    rows = shanghai_refused_rows(order_type, price, direction)
    assert list(zip(rows.orderStatus, rows.orderPrice)) == [(4, price), (-1, price)], rows.to_string()
    assert rows.reason.iloc[-1].startswith(f"The order price {price:g} of 600000 {why}: "), rows.reason.iloc[-1]


# (orderType, direction): every Shanghai type that reads `price` refuses an empty one as 5 does; read
# as 0, a buy of 8 or 9 rested at 0.0 and a sell of 7 took every bid.
@pytest.mark.parametrize("order_type, direction", [(t, d) for t in (5, 7, 8, 9, 10) for d in (1, 2)])
def test_shanghai_priced_order_types_refuse_an_empty_price(runtime, order_type, direction):
    rows = shanghai_refused_rows(order_type, np.nan, direction)
    assert rows.orderStatus.tolist() == [4, -1] and rows.orderPrice.isna().all(), rows.to_string()
    assert rows.reason.iloc[-1] == "The user order has no price: a limit order needs its price."
