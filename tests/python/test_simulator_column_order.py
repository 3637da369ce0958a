"""Inserted quote and order tables whose columns come in another order than the engine's dummy
tables (as a pandas user reorders them freely) are read by name: each scene is played once with the
dummy tables' order and once with some columns swapped, and both give the same fills. A table
without one of the dummy table's names is refused naming it."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES, USER_ORDER_TYPES, column, empty, table

DAY = np.datetime64("2024-10-08T00:00:00.000", "ms")
BOOK_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
              "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
              "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
TICK_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "seqNum": "LONG"}
PREFIX = "[PLUGIN::MatchingEngineSimulator]: "


def at(clock):
    h, m, s = (int(part) for part in clock.split(":"))
    return DAY + np.timedelta64(((h * 60 + m) * 60 + s) * 1000, "ms")


def stamp(clock):
    return np.array([at(clock)], dtype="datetime64[ms]")


def order(clock, symbol, price, qty, direction=1, order_type=5):
    return {"symbol": [symbol], "timestamp": stamp(clock), "orderType": [order_type], "price": [price],
            "orderQty": [qty], "direction": [direction], "orderId": [0]}


def book(clock, bids, offers):
    return {"symbol": ["000001"], "timestamp": stamp(clock), "lastPrice": [10.0], "upLimitPrice": [np.nan],
            "downLimitPrice": [np.nan], "totalBidQty": [sum(q for _, q in bids)],
            "totalOfferQty": [sum(q for _, q in offers)], "bidPrice": [[p for p, _ in bids]],
            "bidQty": [[q for _, q in bids]], "offerPrice": [[p for p, _ in offers]],
            "offerQty": [[q for _, q in offers]]}


def bar(clock):
    return {"symbol": ["000001"], "tradeTime": stamp(clock), "open": [10.0], "low": [9.9], "high": [10.2],
            "close": [10.1], "volume": [5000], "upLimitPrice": [11.0], "downLimitPrice": [9.0]}


def tick(clock, price, qty, direction, seq):
    """An exchange limit order of the Shenzhen book on 000001."""
    buy = direction == 1
    return {"symbol": ["000001"], "symbolSource": ["XSHE"], "timestamp": stamp(clock), "sourceType": [0],
            "orderType": [2], "price": [price], "qty": [qty], "buyNo": [seq if buy else 0],
            "sellNo": [0 if buy else seq], "direction": [direction], "seqNum": [seq]}


def swapped(names, *pairs):
    names = list(names)
    for a, b in pairs:
        i, j = names.index(a), names.index(b)
        names[i], names[j] = names[j], names[i]
    return names


# A scene: the engine's data type and dummy quote table, then ("quote" | "order", columns) steps,
# the pairs of columns swapped in the other order of each table kind, and the fills (price, qty)
# that reading by name gives.
SCENES = [
    ("snapshot_bid_and_offer_arrays", 1, BOOK_TYPES,
     [("quote", book("09:30:00", [(9.99, 1000)], [(10.01, 300)])), ("order", order("09:30:00", "000001", 10.5, 100))],
     {"quote": [("bidPrice", "offerPrice"), ("bidQty", "offerQty")]}, [(10.01, 100)]),
    ("bar_limit_prices", 4, BAR_TYPES,
     [("order", order("09:30:00", "000001", 10.0, 100)), ("quote", bar("09:31:00"))],
     {"quote": [("upLimitPrice", "downLimitPrice")]}, [(10.0, 100)]),
    ("tick_symbol_source_and_sequence", 0, TICK_TYPES,
     [("quote", tick("09:30:00", 10.0, 300, 2, 1)), ("order", order("09:30:01", "000001", 10.0, 200)),
      ("quote", tick("09:30:02", 9.0, 100, 1, 2))],
     {"quote": [("symbol", "symbolSource"), ("qty", "seqNum")]}, [(10.0, 200)]),
    ("order_type_and_direction", 1, BOOK_TYPES,
     [("quote", book("09:30:00", [(9.99, 1000)], [(10.01, 300)])), ("order", order("09:30:00", "000001", 9.0, 100, 2))],
     {"order": [("orderType", "direction"), ("price", "orderQty")]}, [(9.99, 100)]),
]


@pytest.fixture
def simulator(runtime):
    engines = []

    def create(name, data_type, quote_types):
        details = empty(ORDER_DETAIL_TYPES)
        engine = cv.createMatchingEngineSimulator(
            name, "XSHE", {"dataType": float(data_type)}, empty(quote_types), {n: n for n in quote_types},
            empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def play(engine, steps, quote_types, orders):
    """Sends each step as a table of the columns `orders[kind]` names, in that order."""
    types = {"quote": quote_types, "order": USER_ORDER_TYPES}
    for kind, columns in steps:
        frame = table({n: columns[n] for n in orders[kind]}, types[kind])
        (engine.insert_market if kind == "quote" else engine.insert_order)(frame)


def fills(details):
    return [(p, q) for p, q in zip(column(details, "tradePrice"), column(details, "tradeQty")) if q > 0]


@pytest.mark.parametrize("scene", SCENES, ids=[s[0] for s in SCENES])
def test_a_table_of_another_column_order_is_read_by_name(simulator, scene):
    name, data_type, quote_types, steps, pairs, expected = scene
    results = []
    for label, orders in [("in_order", {"quote": list(quote_types), "order": list(USER_ORDER_TYPES)}),
                          ("swapped", {"quote": swapped(quote_types, *pairs.get("quote", [])),
                                       "order": swapped(USER_ORDER_TYPES, *pairs.get("order", []))})]:
        engine, details = simulator(f"column_order_{name}_{label}", data_type, quote_types)
        play(engine, steps, quote_types, orders)
        results.append([(column(details, c)) for c in ORDER_DETAIL_TYPES if c != "sysReceiveTime"])
        assert fills(details) == expected, label
    assert results[0] == results[1]


# (kind, the column left out): the refusal names it, and nothing reaches the engine.
MISSING = [("quote", "offerQty"), ("quote", "symbol"), ("order", "direction"), ("order", "orderId")]


@pytest.mark.parametrize("kind, missing", MISSING)
def test_a_table_without_a_column_of_the_dummy_table_is_refused_naming_it(simulator, kind, missing):
    engine, details = simulator(f"column_order_missing_{kind}_{missing}", 1, BOOK_TYPES)
    steps = {"quote": book("09:30:00", [(9.99, 1000)], [(10.01, 300)]),
             "order": order("09:30:00", "000001", 10.5, 100)}
    types = {"quote": BOOK_TYPES, "order": USER_ORDER_TYPES}
    names = [n for n in reversed(list(types[kind])) if n != missing]
    frame = table({n: steps[kind][n] for n in names}, types[kind])
    text = PREFIX + f"The inserted table has no column {missing}, which the dummy table has. "
    with pytest.raises(RuntimeError) as refused:
        (engine.insert_market if kind == "quote" else engine.insert_order)(frame)
    assert str(refused.value) == text
    assert len(details) == 0
    assert len(engine.get_open_orders()) == 0


def test_a_pandas_frame_of_reordered_columns_trades_as_the_dummy_order(simulator):
    engine, details = simulator("column_order_pandas", 1, BOOK_TYPES)
    quote = pd.DataFrame({
        "offerQty": [np.array([300], dtype="int64")], "offerPrice": [np.array([10.01])],
        "bidQty": [np.array([1000], dtype="int64")], "bidPrice": [np.array([9.99])],
        "symbol": ["000001"], "timestamp": stamp("09:30:00"), "lastPrice": [10.0], "upLimitPrice": [np.nan],
        "downLimitPrice": [np.nan], "totalBidQty": np.array([1000], dtype="int64"),
        "totalOfferQty": np.array([300], dtype="int64")})
    engine.insert_market(quote)
    engine.insert_order(pd.DataFrame({"orderQty": np.array([100], dtype="int64"), "price": [10.5],
                                      "direction": np.array([1], dtype="int32"), "symbol": ["000001"],
                                      "timestamp": stamp("09:30:00"), "orderType": np.array([5], dtype="int32"),
                                      "orderId": np.array([0], dtype="int64")}))
    assert fills(details) == [(10.01, 100)]
