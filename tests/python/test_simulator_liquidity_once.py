"""What one quote or one bar offers is given out once: a snapshot's last price and its levels are
the same resting shares (futures and crypto), and a bar's share goes to the orders it reaches in the
order they took effect, buys and sells alike (stock, futures and crypto minute bars)."""
from decimal import Decimal as D

import numpy as np
import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES, USER_ORDER_TYPES, column, empty, table

DAY = np.datetime64("2024-10-08T00:00:00.000", "ms")
DEC = "DECIMAL128(8)"

FUTURES_BOOK = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
                "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]", "highPrice": "DOUBLE",
                "lowPrice": "DOUBLE"}
CRYPTO_BOOK = {name: (DEC if kind == "DOUBLE" or kind == "LONG" else DEC + "[]" if kind.endswith("[]") else kind)
               for name, kind in FUTURES_BOOK.items()}
CRYPTO_ORDER = {**USER_ORDER_TYPES, "price": DEC, "orderQty": DEC, "timeInForce": "INT"}
CRYPTO_DETAILS = {**ORDER_DETAIL_TYPES, "orderPrice": DEC, "orderQty": DEC, "tradePrice": DEC, "tradeQty": DEC}
BAR = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
       "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def at(text):
    h, m, s = (int(x) for x in text.split(":"))
    return DAY + np.timedelta64((h * 60 + m) * 60 + s, "s")


@pytest.fixture
def make(runtime):
    engines = []

    def create(exchange, data_type, quote_types, order_types, detail_types, config=None):
        details = empty(detail_types)
        engine = cv.createMatchingEngineSimulator(f"once{len(engines)}", exchange,
                                                  {"dataType": float(data_type), **(config or {})},
                                                  empty(quote_types), {n: n for n in quote_types},
                                                  empty(order_types), {n: n for n in order_types}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def book_row(family, clock, last, offers, bids):
    """One snapshot: offers and bids [(price, qty)] as text, the totals their sums, limits 9 to 11."""
    price, qty = family["price"], family["qty"]
    return {"symbol": [family["symbol"]], "timestamp": [at(clock)], "lastPrice": [price(last)],
            "upLimitPrice": [price("11")], "downLimitPrice": [price("9")],
            "totalBidQty": [qty(sum((D(q) for _, q in bids), D(0)))],
            "totalOfferQty": [qty(sum((D(q) for _, q in offers), D(0)))],
            "bidPrice": [[price(p) for p, _ in bids]], "bidQty": [[qty(q) for _, q in bids]],
            "offerPrice": [[price(p) for p, _ in offers]], "offerQty": [[qty(q) for _, q in offers]],
            "highPrice": [price(max([last] + [p for p, _ in offers], key=D))],
            "lowPrice": [price(min([last] + [p for p, _ in bids], key=D))]}


FUTURES = {"data_type": 6, "quote": FUTURES_BOOK, "order": USER_ORDER_TYPES, "details": ORDER_DETAIL_TYPES,
           "symbol": "rb2501", "price": float, "qty": lambda x: int(D(x)), "extra": {}}
CRYPTO = {"data_type": 13, "quote": CRYPTO_BOOK, "order": CRYPTO_ORDER, "details": CRYPTO_DETAILS,
          "symbol": "BTC", "price": D, "qty": D, "extra": {"timeInForce": [0]}}


# (family, exchange, order type, the resting order's quantity, what the second quote fills)
ONE_QUOTE_CASES = [
    (FUTURES, "commodity", 5, "1000", 500),
    (FUTURES, "universal", 5, "1000", 500),
    (FUTURES, "commodity", 0, "1000", 500),
    (FUTURES, "universal", 0, "1000", 500),
    (CRYPTO, "crypto", 5, "0.1", D("0.05")),
    (CRYPTO, "crypto", 0, "0.1", D("0.05")),
]


@pytest.mark.parametrize("family, exchange, kind, qty, second_quote_fills", ONE_QUOTE_CASES,
                         ids=[f"{c[1]}-{'limit' if c[2] == 5 else 'market'}" for c in ONE_QUOTE_CASES])
def test_a_quote_whose_last_price_and_levels_both_reach_a_resting_order_fills_what_it_offers_once(
        make, family, exchange, kind, qty, second_quote_fills):
    engine, details = make(exchange, family["data_type"], family["quote"], family["order"], family["details"])
    symbol = family["symbol"]
    # Nothing offered at or under 10.06 yet: the buy rests (a market buy at its bound, the up limit).
    engine.insert_market(table(book_row(family, "10:00:00", "10.00", [], [("9.99", "1")]), family["quote"]))
    price = family["price"]("10.06" if kind == 5 else "0")
    engine.insert_order(table({"symbol": [symbol], "timestamp": [at("10:00:00")], "orderType": [kind],
                               "price": [price], "orderQty": [family["qty"](qty)], "direction": [1],
                               "orderId": [1], **family["extra"]}, family["order"]))
    assert column(details, "orderStatus") == [4]
    # The last trade (10.05) reaches the buy, and so does the only offer, 10.02 x half the order.
    half = str(D(qty) / 2)
    engine.insert_market(table(book_row(family, "10:00:03", "10.05", [("10.02", half)], [("9.99", "1")]),
                               family["quote"]))
    statuses = column(details, "orderStatus")[1:]
    fills = column(details, "tradeQty")[1:]
    assert sum(fills) == second_quote_fills, (statuses, fills)
    assert statuses == [0]


# (exchange, data type, symbol, price, the buy's and the sell's clocks, what the buy and the sell fill)
BAR_CASES = [
    ("XSHE", 4, "000001", 10.0, "09:31:10", "09:31:20", 600, 400),
    ("XSHE", 4, "000001", 10.0, "09:31:20", "09:31:10", 400, 600),
    ("universal", 7, "IF2501", 3500.0, "09:31:10", "09:31:20", 600, 400),
    ("universal", 7, "IF2501", 3500.0, "09:31:20", "09:31:10", 400, 600),
]


@pytest.mark.parametrize("exchange, data_type, symbol, price, buy_at, sell_at, buy_fills, sell_fills", BAR_CASES)
def test_the_earlier_order_of_a_bar_takes_its_share_first_whatever_its_side(
        make, exchange, data_type, symbol, price, buy_at, sell_at, buy_fills, sell_fills):
    engine, details = make(exchange, data_type, BAR, USER_ORDER_TYPES, ORDER_DETAIL_TYPES,
                           {"orderBookMatchingRatio": 0.1})

    def bar(clock):
        return table({"symbol": [symbol], "tradeTime": [at(clock)], "open": [price], "low": [price * 0.99],
                      "high": [price * 1.01], "close": [price], "volume": [10_000], "upLimitPrice": [price * 1.1],
                      "downLimitPrice": [price * 0.9]}, BAR)

    engine.insert_market(bar("09:31:00"))
    for clock, direction, order_id in sorted([(buy_at, 1, 1), (sell_at, 2, 2)]):
        engine.insert_order(table({"symbol": [symbol], "timestamp": [at(clock)], "orderType": [5], "price": [price],
                                   "orderQty": [600], "direction": [direction], "orderId": [order_id]},
                                  USER_ORDER_TYPES))
    engine.insert_market(bar("09:32:00"))
    frame = details.to_pandas()
    fills = frame[frame["orderStatus"].isin([0, 1])].groupby("direction")["tradeQty"].sum().to_dict()
    assert fills == {1: buy_fills, 2: sell_fills}


XSHG_TICK = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
             "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT",
             "seqNum": "LONG"}


@pytest.mark.parametrize("exchange", ["XSHG", "XSHE"])
@pytest.mark.parametrize("kind, price, qty, reason", [
    (5, 10.00, 150, "The order qty does not match the requirements."),
    (5, 11.50, 100, "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."),
    (4, 10.00, 100, None),
])
def test_a_tick_engine_acknowledges_an_order_before_refusing_it(runtime, exchange, kind, price, qty, reason):
    details = empty({**ORDER_DETAIL_TYPES, "rejectInfo": "STRING"})
    engine = cv.createMatchingEngineSimulator(f"ack_{exchange}", exchange, {"dataType": 0.0,
                                                                            "outputRejectDetails": 1.0},
                                              empty(XSHG_TICK), {n: n for n in XSHG_TICK}, empty(USER_ORDER_TYPES),
                                              {n: n for n in USER_ORDER_TYPES}, details)
    try:
        symbol = "600000" if exchange == "XSHG" else "000001"
        engine.set_limit_price(table({"symbol": [symbol], "upLimitPrice": [11.0], "downLimitPrice": [9.0]},
                                     {"symbol": "STRING", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}))
        engine.insert_market(table({"symbol": [symbol], "timestamp": [at("09:30:00")], "sourceType": [0],
                                    "orderType": [2], "price": [10.0], "qty": [1000], "buyNo": [0], "sellNo": [1],
                                    "direction": [2], "seqNum": [1]}, XSHG_TICK))
        engine.insert_order(table({"symbol": [symbol], "timestamp": [at("09:30:01")], "orderType": [kind],
                                   "price": [price], "orderQty": [qty], "direction": [1], "orderId": [1]},
                                  USER_ORDER_TYPES))
        # The next exchange record takes the order in.
        engine.insert_market(table({"symbol": [symbol], "timestamp": [at("09:30:02")], "sourceType": [0],
                                    "orderType": [2], "price": [10.5], "qty": [100], "buyNo": [0], "sellNo": [2],
                                    "direction": [2], "seqNum": [2]}, XSHG_TICK))
        frame = details.to_pandas()
        if kind == 4 and exchange == "XSHE":
            # Shenzhen takes fill-or-kill orders: this one fills.
            assert frame["orderStatus"].tolist() == [4, 1]
            return
        assert frame["orderStatus"].tolist() == [4, -1]
        expected = reason if reason is not None else "appendMsg:: UserOrder wrong order Type4"
        assert frame["rejectInfo"].tolist()[-1] == expected
    finally:
        engine.drop()
