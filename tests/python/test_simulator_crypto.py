"""Crypto engines of the simulator from Python: snapshots (data type 13), minute bars (14) and day
bars (15) through MatchingEngineSimulator, with prices and quantities as exact DECIMAL128 values
fed from pandas and PyArrow decimals and read back as Decimal."""
from decimal import Decimal as D

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from convert_support import readback
from simulator_support import column, empty, table

T0 = np.datetime64("2024-10-08T12:00:00.000", "ms")
DEC = "DECIMAL128(8)"

DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": DEC, "orderQty": DEC, "tradeTime": "TIMESTAMP", "tradePrice": DEC,
                "tradeQty": DEC, "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
SNAPSHOT_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": DEC, "upLimitPrice": DEC,
                  "downLimitPrice": DEC, "totalBidQty": DEC, "totalOfferQty": DEC, "bidPrice": DEC + "[]",
                  "bidQty": DEC + "[]", "offerPrice": DEC + "[]", "offerQty": DEC + "[]", "highPrice": DEC,
                  "lowPrice": DEC}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": DEC, "low": DEC, "high": DEC, "close": DEC,
             "volume": DEC, "upLimitPrice": DEC, "downLimitPrice": DEC}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": DEC, "orderQty": DEC,
               "direction": "INT", "orderId": "LONG", "timeInForce": "INT"}


def at(*seconds):
    return np.array([T0 + np.timedelta64(s, "s") for s in seconds], dtype="datetime64[ms]")


def orders(rows):
    """rows: (symbol, second, orderType, price, qty, direction, orderId, timeInForce)."""
    columns = {name: [row[i] for row in rows] for i, name in enumerate(ORDER_TYPES)}
    columns["timestamp"] = at(*columns["timestamp"])
    return table(columns, ORDER_TYPES)


@pytest.fixture
def make(runtime):
    engines = []

    def create(name, data_type, quote_types, details_types=DETAIL_TYPES, config=None):
        details = empty(details_types)
        settings = {"dataType": float(data_type)}
        settings.update(config or {})
        engine = cv.createMatchingEngineSimulator(name, "crypto", settings, empty(quote_types),
                                                  {n: n for n in quote_types}, empty(ORDER_TYPES),
                                                  {n: n for n in ORDER_TYPES}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def snapshot_frame(second, last, offers, bids):
    """A one-row pandas frame of Decimal values: offers and bids are [(price, qty), ...]."""
    return pd.DataFrame({
        "symbol": ["BTC"], "timestamp": at(second), "lastPrice": [D(last)], "upLimitPrice": [D(0)],
        "downLimitPrice": [D(0)], "totalBidQty": [sum(D(q) for _, q in bids)],
        "totalOfferQty": [sum(D(q) for _, q in offers)], "bidPrice": [[D(p) for p, _ in bids]],
        "bidQty": [[D(q) for _, q in bids]], "offerPrice": [[D(p) for p, _ in offers]],
        "offerQty": [[D(q) for _, q in offers]], "highPrice": [D(last)], "lowPrice": [D(last)]})


def test_snapshot_engine_matches_in_exact_decimals(make):
    engine, details = make("crypto_snapshot", 13, SNAPSHOT_TYPES)
    assert isinstance(engine, cv.MatchingEngineSimulator)
    engine.insert_market(table(snapshot_frame(0, "99.5", [("100", "0.3"), ("102", "9")], []).to_dict("list"),
                               SNAPSHOT_TYPES))
    ids = engine.insert_order(orders([("BTC", 0, 5, D("101"), D("0.5"), 1, 0, 2)]))
    assert readback(ids) == [1]
    assert column(details, "orderStatus") == [4, 0, 2]
    assert column(details, "tradeQty") == [D("0"), D("0.3"), D("0.2")]
    assert column(details, "tradePrice")[1] == D("100")
    assert readback(engine.symbol_list) == ["BTC"]


def test_ten_thousand_tiny_fills_sum_exactly(make):
    engine, details = make("crypto_tiny", 13, SNAPSHOT_TYPES, config={"outputAcknowledgement": 0.0})
    engine.insert_market(table(snapshot_frame(0, "1", [("1", "1")], []).to_dict("list"), SNAPSHOT_TYPES))
    n = 10_000
    engine.insert_order(orders([("BTC", 0, 0, None, D("0.00000001"), 1, 0, 0)] * n))
    quantities = column(details, "tradeQty")
    assert len(quantities) == n
    assert sum(quantities) == D("0.0001")


def test_bar_engine_from_pyarrow_decimals(make):
    engine, details = make("crypto_minute", 14, BAR_TYPES, config={"orderBookMatchingRatio": 0.5})
    decimal = pa.decimal128(38, 8)
    bars = pa.table({
        "symbol": ["BTC"], "tradeTime": pa.array(at(60), pa.timestamp("ms")),
        "open": pa.array([D("100")], decimal), "low": pa.array([D("100")], decimal),
        "high": pa.array([D("106")], decimal), "close": pa.array([D("103")], decimal),
        "volume": pa.array([D("3")], decimal), "upLimitPrice": pa.array([D("0")], decimal),
        "downLimitPrice": pa.array([D("0")], decimal)})
    engine.insert_order(orders([("BTC", 0, 0, None, D("1"), 1, 0, 0)]))
    assert column(details, "orderStatus") == [4, -1]
    engine.insert_order(orders([("BTC", 0, 5, D("105"), D("2"), 1, 0, 0)]))
    engine.insert_market(table(bars.to_pydict(), BAR_TYPES))
    assert column(details, "orderStatus")[-2:] == [4, 0]
    assert column(details, "tradePrice")[-1] == D("105")
    assert column(details, "tradeQty")[-1] == D("1.5")
    open_orders = engine.get_open_orders("BTC")
    assert len(open_orders) == 1


def test_limit_prices_and_scale_checks(make):
    engine, details = make("crypto_limits", 13, SNAPSHOT_TYPES)
    limits = table({"symbol": ["BTC"], "up": [D("5")], "down": [D("8")]},
                   {"symbol": "STRING", "up": DEC, "down": DEC})
    with pytest.raises(Exception, match="upLimitPrice must be not less than downLimitPrice"):
        engine.set_limit_price(limits)
    scaled4 = table({"symbol": ["BTC"], "up": [D("5")], "down": [D("1")]},
                    {"symbol": "STRING", "up": "DECIMAL128(4)", "down": DEC})
    with pytest.raises(Exception, match="the scale of upLimitPrice must be equal to the config scale 8$"):
        engine.set_limit_price(scaled4)
    with pytest.raises(Exception, match="the scale of orderDetailsOutput must be equal to the config scale 8"):
        make("crypto_scale4", 13, SNAPSHOT_TYPES, {**DETAIL_TYPES, "tradeQty": "DECIMAL128(4)"})


def bar_frame():
    return pd.DataFrame({"symbol": ["BTC"], "tradeTime": at(1), "open": [D("100")], "low": [D("99")],
                         "high": [D("101")], "close": [D("100")], "volume": [D("1")], "upLimitPrice": [D(0)],
                         "downLimitPrice": [D(0)]})


SNAPSHOT_DECIMALS = [n for n, t in SNAPSHOT_TYPES.items() if t.startswith("DECIMAL")]


# Before: the refusal named bidPrice whenever it was among the columns of another scale, whatever came
# before it (every quote column of scale 4 was refused as "The scale of column bidPrice must be 8.").
# (data type, the columns given scale 4, the column named)
@pytest.mark.parametrize("data_type, rescaled, named", [
    (13, SNAPSHOT_DECIMALS, "lastPrice"),
    (13, ["bidPrice", "upLimitPrice"], "upLimitPrice"),
    (13, ["offerQty", "highPrice"], "offerQty"),
    (13, ["lowPrice"], "lowPrice"),
    (14, ["open", "low", "high", "close", "volume", "upLimitPrice", "downLimitPrice"], "open"),
    (14, ["downLimitPrice", "volume"], "volume"),
])
def test_a_quote_of_another_scale_is_refused_naming_its_first_such_column(make, data_type, rescaled, named):
    types = SNAPSHOT_TYPES if data_type == 13 else BAR_TYPES
    engine, details = make(f"crypto_rescaled_{data_type}", data_type, types)
    frame = snapshot_frame(1, "100", [("101", "1")], [("99", "1")]) if data_type == 13 else bar_frame()
    given = {n: (t.replace(DEC, "DECIMAL128(4)") if n in rescaled else t) for n, t in types.items()}
    with pytest.raises(Exception, match=f"The scale of column {named} must be 8"):
        engine.insert_market(table(frame.to_dict("list"), given))
    assert len(details) == 0


def test_open_orders_list_books_then_pending_and_reset_cancels_them(make):
    engine, details = make("crypto_open", 13, SNAPSHOT_TYPES, config={"latency": 5.0})
    engine.insert_market(table(snapshot_frame(1, "100", [("105", "1")], [("99", "1")]).to_dict("list"),
                               SNAPSHOT_TYPES))
    engine.insert_order(orders([("BTC", 0, 5, D("98"), D("2"), 1, 0, 0), ("BTC", 0, 5, D("110"), D("3"), 2, 0, 0),
                                ("BTC", 5, 5, D("90"), D("0.25"), 1, 0, 0)]))
    open_orders = engine.get_open_orders("BTC")
    assert len(open_orders) == 3
    assert readback(open_orders["isMatching"]) == [True, True, False]
    assert readback(open_orders["openQty"]) == [D("2"), D("3"), D("0.25")]
    engine.reset(True)
    assert column(details, "orderStatus")[-4:] == [4, 2, 2, 2]
    assert len(engine.get_open_orders()) == 0
    assert readback(engine.insert_order(orders([("BTC", 9, 5, D("1"), D("1"), 1, 0, 0)]))) == [1]


def matching_mode_row():
    return next(row["meaning"] for row in cv._config_key_tables()["simulator"] if row["key"] == "matchingMode")


# mode -> the second at which a resting buy at 99.20 fills: under a best bid of 99.50, quotes whose
# lows are 99 (before the order), 99 and 98
CRYPTO_SNAPSHOT_MODES = [(1, 6), (2, None), (3, 3)]


@pytest.mark.parametrize("mode, filled_at", CRYPTO_SNAPSHOT_MODES)
def test_the_crypto_snapshot_matching_modes_do_what_their_row_says(make, mode, filled_at):
    """1 fills by a new low, 3 by any low reaching the price, 2 by neither; creation takes each."""
    engine, details = make(f"crypto_mode{mode}", 13, SNAPSHOT_TYPES, config={"matchingMode": float(mode)})

    def quote(second, low):
        frame = snapshot_frame(second, "100", [("100.5", "10")], [("99.5", "10")])
        return table(frame.assign(highPrice=[D("101")], lowPrice=[D(low)]).to_dict("list"), SNAPSHOT_TYPES)

    engine.insert_market(quote(0, "99"))
    engine.insert_order(orders([("BTC", 0, 5, D("99.2"), D("1"), 1, 0, 0)]))
    for second, low in ((3, "99"), (6, "98")):
        engine.insert_market(quote(second, low))
    fills = [t for t, s in zip(column(details, "tradeTime"), column(details, "orderStatus")) if s == 1]
    assert fills == ([] if filled_at is None else list(at(filled_at)))
    assert "1 fills it on the second of these, 3 on the first, 2 not at all" in matching_mode_row()


# direction, the order's price, the extreme of the quotes after it: (first, second)
NEW_EXTREME_SIDES = [(1, "99.2", "lowPrice", ("98", "97")), (2, "100.8", "highPrice", ("102", "103"))]


@pytest.mark.parametrize("direction, price, name, extremes", NEW_EXTREME_SIDES, ids=["buy", "sell"])
def test_matching_mode_1_needs_an_earlier_extreme_on_either_side(make, direction, price, name, extremes):
    """After quotes without a low and high, the first low (high) that reaches the order passes no
    earlier one: neither side fills by it (the sell did, for an empty earlier high counted as 0);
    the next, lower (higher) still, does, on both sides alike."""
    engine, details = make(f"crypto_extreme_{direction}", 13, SNAPSHOT_TYPES, config={"matchingMode": 1.0})

    def quote(second, extreme):
        frame = snapshot_frame(second, "100", [("100.5", "10")], [("99.5", "10")])
        columns = frame.to_dict("list")
        columns["highPrice"], columns["lowPrice"] = [None], [None]
        if extreme is not None:
            columns[name] = [D(extreme)]
        return table(columns, SNAPSHOT_TYPES)

    engine.insert_market(quote(0, None))
    engine.insert_order(orders([("BTC", 0, 5, D(price), D("1"), direction, 0, 0)]))
    engine.insert_market(quote(3, None))
    filled = []
    for second, extreme in zip((6, 9), extremes):
        engine.insert_market(quote(second, extreme))
        filled.append(1 in column(details, "orderStatus"))
    assert filled == [False, True]
