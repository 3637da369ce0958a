"""Stock order codes 7 to 10: market kinds that carry a price. Shanghai takes them (7 and 8 walk the
book no further than the price, 9 and 10 become limit orders at a best price no more eager than the
price); Shenzhen refuses them after the acknowledgement. Tick and snapshot engines alike."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES, TICK_QUOTE_TYPES, USER_ORDER_TYPES, empty

T0 = np.datetime64("2024-03-04T09:31:00.000", "ms")
SNAPSHOT = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
            "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
            "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
DETAILS = {**ORDER_DETAIL_TYPES, "orderInfo": "STRING"}
SYMBOL = {"XSHG": "600000", "XSHE": "000001"}
# Bids 9.99 x 100, 9.98 x 200; offers 10.01 x 100, 10.02 x 200 (an empty bid side when asked).
BOOK = ([9.99, 9.98], [100, 200], [10.01, 10.02], [100, 200])


def book_quotes(data_type, exchange, stamp, bids, offers=True):
    bid_prices, bid_qtys, offer_prices, offer_qtys = BOOK if bids else ([], [], *BOOK[2:])
    if not offers:
        offer_prices, offer_qtys = [], []
    symbol = SYMBOL[exchange]
    if data_type == 1:
        frame = pd.DataFrame({"symbol": [symbol], "symbolSource": [exchange], "timestamp": [stamp], "lastPrice": [10.0],
                              "upLimitPrice": [11.0], "downLimitPrice": [9.0], "totalBidQty": [sum(bid_qtys)],
                              "totalOfferQty": [sum(offer_qtys)], "bidPrice": [np.array(bid_prices, dtype=float)],
                              "bidQty": [np.array(bid_qtys, dtype=np.int64)],
                              "offerPrice": [np.array(offer_prices, dtype=float)],
                              "offerQty": [np.array(offer_qtys, dtype=np.int64)]})
        return cv.convert_table(frame, SNAPSHOT)
    prices, qtys = bid_prices + offer_prices, bid_qtys + offer_qtys
    n, bids_n = len(prices), len(bid_prices)
    frame = pd.DataFrame({"symbol": [symbol] * n, "timestamp": [stamp] * n, "sourceType": [0] * n, "orderType": [2] * n,
                          "price": prices, "qty": qtys,
                          "buyNo": [i + 1 if i < bids_n else 0 for i in range(n)],
                          "sellNo": [0 if i < bids_n else i + 1 for i in range(n)],
                          "direction": [1 if i < bids_n else 2 for i in range(n)], "seqNum": list(range(1, n + 1))})
    return cv.convert_table(frame, TICK_QUOTE_TYPES)


def later_quote(data_type, exchange):
    """A quote that lets the order in and trades nothing (an empty book, a far sell record on the tick engines)."""
    stamp = T0 + np.timedelta64(3, "s")
    if data_type == 1:
        return book_quotes(1, exchange, stamp, bids=False, offers=False)
    frame = pd.DataFrame({"symbol": [SYMBOL[exchange]], "timestamp": [stamp], "sourceType": [0], "orderType": [2],
                          "price": [10.50], "qty": [100], "buyNo": [0], "sellNo": [9], "direction": [2], "seqNum": [9]})
    return cv.convert_table(frame, TICK_QUOTE_TYPES)


def rows(data_type, exchange, order_type, price, direction, bids=True, limits=None):
    """`limits`: (up, down) set by table before the quote."""
    details = empty(DETAILS)
    quote_types = SNAPSHOT if data_type == 1 else TICK_QUOTE_TYPES
    engine = cv.createMatchingEngineSimulator("priced_kinds", exchange,
                                              {"dataType": float(data_type), "outputRejectDetails": 1.0},
                                              empty(quote_types), {c: c for c in quote_types}, empty(USER_ORDER_TYPES),
                                              {c: c for c in USER_ORDER_TYPES}, details)
    try:
        if limits:
            engine.set_limit_price(cv.convert_table({"symbol": [SYMBOL[exchange]], "upLimitPrice": [limits[0]],
                                                     "downLimitPrice": [limits[1]]},
                                                    {"symbol": "STRING", "upLimitPrice": "DOUBLE",
                                                     "downLimitPrice": "DOUBLE"}))
        engine.insert_market(book_quotes(data_type, exchange, T0, bids))
        order = pd.DataFrame({"symbol": [SYMBOL[exchange]], "timestamp": [T0 + np.timedelta64(1, "s")],
                              "orderType": [order_type], "price": [price], "orderQty": [300],
                              "direction": [direction], "orderId": [1]})
        engine.insert_order(cv.convert_table(order, USER_ORDER_TYPES))
        engine.insert_market(later_quote(data_type, exchange))
        waiting = engine.get_open_orders().to_pandas()
    finally:
        engine.drop()
    frame = details.to_pandas()
    return (list(zip(frame["tradePrice"], frame["tradeQty"], frame["orderStatus"], frame["orderInfo"])),
            list(zip(waiting["price"], waiting["openQty"])))


ACK = (0.0, 0, 4, "")

# (order type, price, direction, bids on the book, rows after the acknowledgement, open (price, qty))
SHANGHAI = [
    (7, 10.01, 1, True, [(10.01, 100, 0, ""), (0.0, 200, 2, "")], []),   # stops at its price, rest cancelled
    (7, 10.00, 1, True, [(0.0, 300, 2, "")], []),                      # nothing within its price
    (8, 9.00, 2, True, [(9.99, 100, 0, ""), (9.98, 200, 1, "")], []),   # within its price: both levels
    (8, 10.01, 1, True, [(10.01, 100, 0, "")], [(10.01, 200)]),         # the rest at the last fill price
    (8, 10.00, 1, True, [], [(9.99, 300)]),                             # no fill: rests at the bid
    (8, 10.00, 1, False, [(0.0, 300, 2, "")], []),                     # no fill, no own side: cancelled
    (9, 10.05, 1, True, [], [(9.99, 300)]),                             # its own side's best
    (9, 9.50, 1, True, [], [(9.50, 300)]),                              # capped by its price
    (9, 10.00, 1, False, [(0.0, 300, 2, "")], []),                     # no own side: cancelled
    (10, 10.00, 1, True, [], [(10.00, 300)]),                           # capped below the offer: rests
    (10, 10.05, 1, True, [(10.01, 100, 0, "")], [(10.01, 200)]),        # the offer 10.01, the rest waits there
    (10, 10.00, 2, False, [(0.0, 300, 2, "")], []),                    # no opposite side: cancelled
]


@pytest.mark.parametrize("data_type", [0, 1], ids=["tick", "snapshot"])
@pytest.mark.parametrize("order_type, price, direction, bids, expected, waiting", SHANGHAI)
def test_shanghai_prices_its_market_kinds_within_the_given_price(runtime, data_type, order_type, price, direction,
                                                                 bids, expected, waiting):
    assert rows(data_type, "XSHG", order_type, price, direction, bids) == ([ACK] + expected, waiting)


@pytest.mark.parametrize("data_type, gap", [(0, ""), (1, " ")], ids=["tick", "snapshot"])
@pytest.mark.parametrize("exchange, order_type", [("XSHE", 7), ("XSHE", 8), ("XSHE", 9), ("XSHE", 10),
                                                  ("XSHG", 11)])
def test_a_kind_the_exchange_does_not_take_is_refused_after_its_acknowledgement(runtime, data_type, gap, exchange,
                                                                             order_type):
    assert rows(data_type, exchange, order_type, 10.05, 1) == (
        [ACK, (0.0, 0, -1, f"appendMsg:: UserOrder wrong order Type{gap}{order_type}")], [])


LIMITS_TEXT = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."
# (price, direction, whether the day has limits, refusal): a price a limit order is refused for. The
# limits are 9.00 to 11.00, the snapshot's own (always given) or a limit table's on the tick engine.
# Each kind that reads `price` may rest or walk the book at it, so each is held to it as 5 is.
REFUSED_PRICES = [
    (0.0, 1, False, LIMITS_TEXT),           # a buy resting at 0
    (0.0, 2, False, LIMITS_TEXT),           # a sell that would take every bid
    (8.50, 1, True, LIMITS_TEXT),           # below the down limit
    (11.50, 2, True, LIMITS_TEXT),          # above the up limit
    (9.995, 1, True, "The order price 9.995 is not on the price grid 0.01 of 600000."),
]


@pytest.mark.parametrize("data_type", [0, 1], ids=["tick", "snapshot"])
@pytest.mark.parametrize("order_type", [5, 7, 8, 9, 10])
@pytest.mark.parametrize("price, direction, limited, text", REFUSED_PRICES)
def test_shanghai_holds_every_kind_reading_price_to_a_limit_order_s_checks(runtime, data_type, order_type, price,
                                                                           direction, limited, text):
    limits = (11.0, 9.0) if data_type == 0 and limited else None
    assert rows(data_type, "XSHG", order_type, price, direction, limits=limits) == (
        [ACK, (0.0, 0, -1, text)], [])


# (exchange, order type, rows after the acknowledgement, open (price, qty)) for 300 against a limit table
# of 10.015 / 9.985: of the two levels a side holds (10.01 / 10.02 offered, 9.99 / 9.98 bid) only the best
# lies within it, so a market order takes its 100 and no more, as a limit order could not.
# `BEST` stands for the level within the limits on the order's opposite side.
BEST = "best"
MARKET_WITHIN_LIMIT_TABLE = [
    ("XSHG", 0, [(BEST, 100, 0, ""), (0.0, 200, 2, "")], []),   # the rest cancelled
    ("XSHG", 1, [(BEST, 100, 0, "")], [(BEST, 200)]),            # the rest waits at the last fill
    ("XSHE", 0, [(BEST, 100, 0, ""), (0.0, 200, 2, "")], []),
    ("XSHE", 1, [(BEST, 100, 0, ""), (0.0, 200, 2, "")], []),
    ("XSHE", 4, [(0.0, 300, 2, "")], []),                        # fill or kill: not all within, killed
]


@pytest.mark.parametrize("data_type", [0, 1], ids=["tick", "snapshot"])
@pytest.mark.parametrize("direction", [1, 2], ids=["buy", "sell"])
@pytest.mark.parametrize("exchange, order_type, expected, waiting", MARKET_WITHIN_LIMIT_TABLE)
def test_a_market_order_trades_no_level_beyond_the_limit_table(runtime, data_type, direction, exchange, order_type,
                                                              expected, waiting):
    best = 10.01 if direction == 1 else 9.99
    at_best = lambda row: tuple(best if value == BEST else value for value in row)
    assert rows(data_type, exchange, order_type, 0.0, direction, limits=(10.015, 9.985)) == (
        [ACK] + [at_best(row) for row in expected], [at_best(row) for row in waiting])


# (order type, direction, limit table (up, down), open (price, qty)): a best-price order capped by a limit
# table rests on the symbol's 0.01 grid, the table's limit taken inward (an up limit down, a down limit up).
CAPPED_ON_GRID = [
    (3, 1, (10.005, 9.985), [(10.00, 300)]),    # the offer 10.01 beyond 10.005: capped at 10.00
    (3, 2, (10.015, 9.995), [(10.00, 300)]),    # the bid 9.99 below 9.995: capped at 10.00
    (3, 1, (10.0, 9.985), [(10.00, 300)]),      # a limit on the grid stays
]


@pytest.mark.parametrize("data_type", [0, 1], ids=["tick", "snapshot"])
@pytest.mark.parametrize("order_type, direction, limits, waiting", CAPPED_ON_GRID)
def test_a_best_price_order_capped_by_the_limit_table_rests_on_the_price_grid(runtime, data_type, order_type,
                                                                              direction, limits, waiting):
    assert rows(data_type, "XSHE", order_type, 0.0, direction, limits=limits) == ([ACK], waiting)


@pytest.mark.parametrize("limits, text", [
    ((0.005, 0.0), "the upLimitPrice of 000001 is 0.005: no price of the symbol's price grid lies above 0 and "
                   "within it."),
    ((10.005, 10.005), "upLimitPrice must be not less than downLimitPrice: the limits of 000001, 10.005 and 10.005, "
                       "leave no price of the symbol's price grid between them (10 and 10.01 once moved onto it)."),
    ((10.0, 10.01), "upLimitPrice must be not less than downLimitPrice"),   # crossed as given
])
def test_a_limit_table_no_grid_price_lies_within_is_refused(runtime, limits, text):
    with pytest.raises(RuntimeError) as refusal:
        rows(0, "XSHE", 5, 10.0, 1, limits=limits)
    assert text in str(refusal.value)
