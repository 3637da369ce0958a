"""Futures engines of the simulator from Python: snapshots (data type 6), minute bars (7) and day
bars (8) through MatchingEngineSimulator, with the rows read back from the order-details table."""
import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import readback
from simulator_support import column, empty, table

NOON = np.datetime64("2024-10-08T12:00:00.000", "ms")

DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
SNAPSHOT_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                  "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
                  "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]",
                  "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "amount": "DOUBLE", "upLimitPrice": "DOUBLE",
             "downLimitPrice": "DOUBLE"}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}


def times(*minutes):
    return np.array([NOON + np.timedelta64(m, "m") for m in minutes], dtype="datetime64[ms]")


def orders(rows, fill_condition=None):
    """rows: (symbol, minute, orderType, price, qty, direction, orderId)."""
    columns = {name: [row[i] for row in rows] for i, name in enumerate(ORDER_TYPES)}
    columns["timestamp"] = times(*columns["timestamp"])
    types = dict(ORDER_TYPES)
    if fill_condition is not None:
        columns["timeInForce"] = [fill_condition] * len(rows)
        types["timeInForce"] = "INT"
    return table(columns, types)


@pytest.fixture
def make(runtime):
    engines = []

    def create(name, exchange, data_type, quote_types, with_fill_condition=False):
        details = empty(DETAIL_TYPES)
        order_types = dict(ORDER_TYPES)
        if with_fill_condition:
            order_types["timeInForce"] = "INT"
        # The column maps name every role by the column of the same name.
        engine = cv.createMatchingEngineSimulator(name, exchange, {"dataType": float(data_type)}, empty(quote_types),
                                                  {n: n for n in quote_types}, empty(order_types),
                                                  {n: n for n in order_types}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def test_snapshot_engine_fill_or_kill_against_the_book(make):
    engine, details = make("futures_snapshot", "commodity", 6, SNAPSHOT_TYPES, with_fill_condition=True)
    assert isinstance(engine, cv.MatchingEngineSimulator)
    engine.insert_market(table({
        "symbol": ["rb2501"], "timestamp": times(0), "lastPrice": [3500.0], "upLimitPrice": [None],
        "downLimitPrice": [None], "totalBidQty": [5], "totalOfferQty": [10], "bidPrice": [[3499.0]],
        "bidQty": [[5]], "offerPrice": [[3501.0, 3502.0]], "offerQty": [[4, 6]], "highPrice": [3502.0],
        "lowPrice": [3498.0]}, SNAPSHOT_TYPES))
    ids = engine.insert_order(orders([("rb2501", 0, 5, 3502.0, 10, 1, 0)], fill_condition=1))
    assert readback(ids) == [1]
    assert column(details, "orderStatus") == [4, 0, 1]
    assert column(details, "tradeQty") == [0, 4, 6]
    assert column(details, "tradePrice") == [0.0, 3501.0, 3502.0]
    assert readback(engine.symbol_list) == ["rb2501"]
    assert len(engine.get_open_orders()) == 0

    # A resting order, listed with the open-order columns; reset cancels it and restarts the ids.
    ids = engine.insert_order(orders([("rb2501", 0, 5, 3400.0, 2, 1, 0)], fill_condition=0))
    assert readback(ids) == [2]
    open_orders = engine.get_open_orders("rb2501")
    assert len(open_orders) == 1
    assert readback(open_orders["isMatching"]) == [True]
    engine.reset(True)
    assert column(details, "orderStatus")[-1] == 2
    assert readback(engine.insert_order(orders([("rb2501", 0, 5, 3400.0, 1, 1, 0)], fill_condition=0))) == [1]


def test_minute_bar_engine_rests_limit_orders_until_a_bar_reaches_them(make):
    engine, details = make("futures_minute", "equity", 7, BAR_TYPES)
    def bars(minute, low):
        return table({"symbol": ["IF2501"], "tradeTime": times(minute), "open": [4000.0], "low": [low],
                      "high": [4010.0], "close": [4005.0], "volume": [100], "amount": [0.0],
                      "upLimitPrice": [None], "downLimitPrice": [None]}, BAR_TYPES)
    engine.insert_order(orders([("IF2501", 0, 0, None, 1, 1, 0)]))
    assert column(details, "orderStatus") == [4, -1]   # a market order before any bar
    engine.insert_market(bars(0, 3995.0))
    engine.insert_order(orders([("IF2501", 0, 5, 3990.0, 3, 1, 0)]))
    engine.insert_market(bars(1, 3995.0))   # the order takes effect; the bar's low is above it
    engine.insert_market(bars(2, 3980.0))
    assert column(details, "orderStatus")[-2:] == [4, 1]
    assert column(details, "tradePrice")[-1] == 3990.0
    assert len(engine.get_open_orders()) == 0


def test_day_bar_engine_trades_once_at_the_close(make):
    engine, details = make("futures_day", "universal", 8, BAR_TYPES)
    engine.insert_market(table({"symbol": ["cu"], "tradeTime": times(0), "open": [99.0], "low": [98.0],
                                "high": [102.0], "close": [101.0], "volume": [10], "amount": [0.0],
                                "upLimitPrice": [None], "downLimitPrice": [None]}, BAR_TYPES))
    engine.insert_order(orders([("cu", 1, 5, 100.0, 3, 1, 0), ("cu", 1, 5, 102.0, 3, 1, 0)]))
    assert column(details, "orderStatus") == [4, 2, 4, 1]
    assert column(details, "tradeQty") == [0, 3, 0, 3]
    assert column(details, "tradePrice")[-1] == 102.0
