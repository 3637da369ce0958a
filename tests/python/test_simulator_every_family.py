"""What every simulator family shares, tried on one small scene per data type: a quote, then an
order that trades against it, fed as plain pandas frames whose time columns may be of any unit;
limit tables whose up limit is 0 ("no up limit"); the stock families' fill kinds and composite
records; the matchingMode values each engine takes."""
import copy
import datetime
import re
from decimal import Decimal as D

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from simulator_support import column, empty, table

DAY = np.datetime64("2024-10-08T00:00:00", "ms")
DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
DEC = "DECIMAL128(8)"
BOND_DETAIL_TYPES = {**DETAIL_TYPES, "yield": "DOUBLE"}
CRYPTO_DETAIL_TYPES = {**DETAIL_TYPES, "orderPrice": DEC, "orderQty": DEC, "tradePrice": DEC, "tradeQty": DEC}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
CRYPTO_ORDER_TYPES = {**ORDER_TYPES, "price": DEC, "orderQty": DEC, "timeInForce": "INT"}
BOOK_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
              "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
              "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
TICK_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
              "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT",
              "seqNum": "LONG"}
CRYPTO_BOOK_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": DEC, "upLimitPrice": DEC,
                     "downLimitPrice": DEC, "totalBidQty": DEC, "totalOfferQty": DEC, "bidPrice": DEC + "[]",
                     "bidQty": DEC + "[]", "offerPrice": DEC + "[]", "offerQty": DEC + "[]", "highPrice": DEC,
                     "lowPrice": DEC}
CRYPTO_BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": DEC, "low": DEC, "high": DEC,
                    "close": DEC, "volume": DEC, "upLimitPrice": DEC, "downLimitPrice": DEC}
BOND_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
              "bidMDEntryPx": "DOUBLE[]", "bidMDEntrySize": "LONG[]", "bidSettlType": "INT[]",
              "askMDEntryPx": "DOUBLE[]", "askMDEntrySize": "LONG[]", "askSettlType": "INT[]",
              "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
BOND_ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "direction": "INT",
                    "orderId": "LONG", "settlType": "INT", "bidPrice": "DOUBLE", "bidQty": "LONG",
                    "askPrice": "DOUBLE", "askQty": "LONG", "channel": "STRING"}


def at(clock):
    """A time of the test day, "HH:MM:SS"."""
    h, m, s = (int(part) for part in clock.split(":"))
    return DAY + np.timedelta64((h * 60 + m) * 60 + s, "s")


def times(clock, unit):
    """A one-row pandas time column of the given unit."""
    return pd.Series(np.array([at(clock)], dtype="datetime64[ms]")).astype(f"datetime64[{unit}]")


def ints(*values, dtype="int64"):
    return np.array(values, dtype=dtype)


def lists(*values, dtype):
    return pd.Series([np.array(v, dtype=dtype) for v in values])


def decimals(*values):
    return pd.Series([D(v) for v in values], dtype=pd.ArrowDtype(pa.decimal128(38, 8)))


def decimal_lists(*values):
    return pd.Series([[D(x) for x in v] for v in values], dtype=pd.ArrowDtype(pa.list_(pa.decimal128(38, 8))))


# ---- one scene per data type: (quote frame, order frame) of a clock and a time unit ----

def stock_order(clock, unit, symbol="000001", price=10.0, qty=100):
    return pd.DataFrame({"symbol": [symbol], "timestamp": times(clock, unit), "orderType": ints(5, dtype="int32"),
                         "price": [price], "orderQty": ints(qty), "direction": ints(1, dtype="int32"),
                         "orderId": ints(0)})


def tick(clock, unit, sell=True):
    """An exchange limit sell of 100 at 10.00, or a buy of 100 at 9.00 that trades with nobody."""
    return pd.DataFrame({"symbol": ["000001"], "timestamp": times(clock, unit), "sourceType": ints(0, dtype="int32"),
                         "orderType": ints(2, dtype="int32"), "price": [10.0 if sell else 9.0], "qty": ints(100),
                         "buyNo": ints(0 if sell else 2), "sellNo": ints(1 if sell else 0),
                         "direction": ints(2 if sell else 1, dtype="int32"), "seqNum": ints(1 if sell else 2)})


def next_tick(clock, unit):
    return tick(clock, unit, sell=False)


def book(clock, unit, symbol="000001", offer=10.0, qty=100, **extra):
    return pd.DataFrame({"symbol": [symbol], "timestamp": times(clock, unit), "lastPrice": [offer],
                         "upLimitPrice": [np.nan], "downLimitPrice": [np.nan], "totalBidQty": ints(0),
                         "totalOfferQty": ints(qty), "bidPrice": lists([offer / 2], dtype="float64"),
                         "bidQty": lists([qty], dtype="int64"), "offerPrice": lists([offer], dtype="float64"),
                         "offerQty": lists([qty], dtype="int64"), **extra})


def bar(clock, unit, symbol="000001", **extra):
    return pd.DataFrame({"symbol": [symbol], "tradeTime": times(clock, unit), "open": [10.0], "low": [9.9],
                         "high": [10.2], "close": [10.1], "volume": ints(5000), "upLimitPrice": [np.nan],
                         "downLimitPrice": [np.nan], **extra})


def crypto_order(clock, unit):
    return pd.DataFrame({"symbol": ["BTC"], "timestamp": times(clock, unit), "orderType": ints(5, dtype="int32"),
                         "price": decimals("100"), "orderQty": decimals("0.5"), "direction": ints(1, dtype="int32"),
                         "orderId": ints(0), "timeInForce": ints(0, dtype="int32")})


def crypto_book(clock, unit):
    return pd.DataFrame({"symbol": ["BTC"], "timestamp": times(clock, unit), "lastPrice": decimals("100"),
                         "upLimitPrice": decimals("0"), "downLimitPrice": decimals("0"), "totalBidQty": decimals("0"),
                         "totalOfferQty": decimals("1"), "bidPrice": decimal_lists(["50"]), "bidQty": decimal_lists(["1"]),
                         "offerPrice": decimal_lists(["100"]), "offerQty": decimal_lists(["1"]),
                         "highPrice": decimals("100"), "lowPrice": decimals("100")})


def crypto_bar(clock, unit):
    return pd.DataFrame({"symbol": ["BTC"], "tradeTime": times(clock, unit), "open": decimals("101"),
                         "low": decimals("99"), "high": decimals("102"), "close": decimals("101"),
                         "volume": decimals("10"), "upLimitPrice": decimals("0"), "downLimitPrice": decimals("0")})


def bond_quote(clock, unit):
    return pd.DataFrame({"symbol": ["B"], "symbolSource": ["X_BOND"], "timestamp": times(clock, unit),
                         "bidMDEntryPx": lists([99.9], dtype="float64"), "bidMDEntrySize": lists([500000], dtype="int64"),
                         "bidSettlType": lists([0], dtype="int32"), "askMDEntryPx": lists([100.1], dtype="float64"),
                         "askMDEntrySize": lists([200000], dtype="int64"), "askSettlType": lists([0], dtype="int32"),
                         "tradePrice": lists([100.0], dtype="float64"), "tradeQty": lists([100000], dtype="int64"),
                         "settlType": lists([0], dtype="int32"), "yield": lists([2.5], dtype="float64")})


def bond_order(clock, unit):
    return pd.DataFrame({"symbol": ["B"], "timestamp": times(clock, unit), "orderType": ints(1, dtype="int32"),
                         "direction": ints(1, dtype="int32"), "orderId": ints(0), "settlType": ints(0, dtype="int32"),
                         "bidPrice": [100.1], "bidQty": ints(200000), "askPrice": [0.0], "askQty": ints(0),
                         "channel": ["X_BOND"]})


class Family:
    """One data type: its engine, its scene, when the quote and the order are sent and when the
    fill is stamped (a bar stamps its own time on orders it takes in)."""

    def __init__(self, name, data_type, exchange, quote_types, order_types, quote, order, quote_clock, order_clock,
                 details=DETAIL_TYPES, follow=None, fill_clock=None):
        self.name, self.data_type, self.exchange = name, data_type, exchange
        self.quote_types, self.order_types, self.details = quote_types, order_types, details
        self.quote, self.order = quote, order
        self.quote_clock, self.order_clock = quote_clock, order_clock
        # A later quote that trades with nobody: the tick engines take an order in at the next record.
        self.follow = follow
        self.fill_clock = fill_clock or max(quote_clock, order_clock)
        self.crypto = details is CRYPTO_DETAIL_TYPES

    def create(self, details=None, composite=None, **config):
        details = empty(self.details) if details is None else details
        settings = {"dataType": float(self.data_type), **{k: float(v) for k, v in config.items()}}
        args = ["every_family_" + self.name, self.exchange, settings, empty(self.quote_types),
                {n: n for n in self.quote_types}, empty(self.order_types), {n: n for n in self.order_types}, details]
        if composite is not None:
            args.append(composite)
        return cv.createMatchingEngineSimulator(*args), details

    def play(self, engine, unit="ms", order=None, reshape=lambda frame: frame):
        """Sends the quote and the order (or `order`, a frame of a clock and a unit) in time order,
        each frame as `reshape` makes it."""
        steps = [(self.quote_clock, engine.insert_market, self.quote),
                 (self.order_clock, engine.insert_order, order or self.order)]
        if self.follow:
            steps.append((self.follow[0], engine.insert_market, self.follow[1]))
        for clock, send, frame in sorted(steps, key=lambda step: step[0]):
            send(reshape(frame(clock, unit)))

    def __repr__(self):
        return self.name


FAMILIES = [
    Family("stock_tick", 0, "XSHE", TICK_TYPES, ORDER_TYPES, tick, stock_order, "09:30:00", "09:30:01",
           follow=("09:30:02", next_tick), fill_clock="09:30:02"),
    Family("stock_snapshot", 1, "XSHE", BOOK_TYPES, ORDER_TYPES, book, stock_order, "09:30:00", "09:30:00"),
    Family("stock_minute_bar", 4, "XSHE", BAR_TYPES, ORDER_TYPES, bar, stock_order, "09:31:00", "09:30:00"),
    Family("futures_snapshot", 6, "commodity", {**BOOK_TYPES, "highPrice": "DOUBLE", "lowPrice": "DOUBLE"},
           ORDER_TYPES, lambda clock, unit: book(clock, unit, "rb2501", 3501.0, 4, highPrice=[3502.0],
                                                 lowPrice=[3498.0]),
           lambda clock, unit: stock_order(clock, unit, "rb2501", 3501.0, 4), "10:00:00", "10:00:00"),
    Family("futures_minute_bar", 7, "equity", {**BAR_TYPES, "amount": "DOUBLE"}, ORDER_TYPES,
           lambda clock, unit: bar(clock, unit, "IF2501", amount=[0.0]),
           lambda clock, unit: stock_order(clock, unit, "IF2501", 10.0, 1), "10:01:00", "10:00:00"),
    Family("crypto_snapshot", 13, "crypto", CRYPTO_BOOK_TYPES, CRYPTO_ORDER_TYPES, crypto_book, crypto_order,
           "12:00:00", "12:00:00", CRYPTO_DETAIL_TYPES),
    Family("crypto_minute_bar", 14, "crypto", CRYPTO_BAR_TYPES, CRYPTO_ORDER_TYPES, crypto_bar, crypto_order,
           "12:01:00", "12:00:00", CRYPTO_DETAIL_TYPES),
    Family("bond", 3, "XSHE", BOND_TYPES, BOND_ORDER_TYPES, bond_quote, bond_order, "12:00:00", "12:00:00",
           BOND_DETAIL_TYPES),
]
STOCK = {f.name: f for f in FAMILIES if f.name.startswith("stock")}


@pytest.fixture
def engines(runtime):
    made = []
    yield made
    for engine in made:
        engine.drop()


def make(engines, family, **kwargs):
    engine, details = family.create(**kwargs)
    engines.append(engine)
    return engine, details


@pytest.mark.parametrize("unit", ["ns", "us", "s"])
@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_pandas_time_columns_of_any_unit_keep_their_times(engines, family, unit):
    engine, details = make(engines, family)
    family.play(engine, unit)
    statuses = column(details, "orderStatus")
    assert statuses[0] == 4 and statuses[-1] in (0, 1), statuses
    assert set(column(details, "sendTime")) == {at(family.order_clock)}
    assert column(details, "tradeTime")[-1] == at(family.fill_clock)
    assert column(details, "tradeQty")[-1] > 0


def results_of_reshaped_scenes(engines, family, *reshapes):
    """The result rows of the family's scene played once per reshape of its frames, each on a new
    engine (the receive time left out)."""
    rows = []
    for reshape in reshapes:
        engine, details = make(engines, family)
        family.play(engine, reshape=reshape)
        rows.append({name: column(details, name) for name in family.details if name != "sysReceiveTime"})
        engines.remove(engine)
        engine.drop()
    return rows


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_frames_of_reversed_columns_are_read_by_name(engines, family):
    """The scene with every frame's columns reversed gives the rows of the scene as it is."""
    rows = results_of_reshaped_scenes(engines, family, lambda frame: frame, lambda frame: frame[frame.columns[::-1]])
    assert rows[0]["tradeQty"][-1] > 0
    assert rows[1] == rows[0]


def test_a_month_column_is_refused_naming_it(engines):
    family = STOCK["stock_snapshot"]
    engine, _ = make(engines, family)
    orders = table({**{n: [] for n in ORDER_TYPES}}, {**ORDER_TYPES, "timestamp": "MONTH"})
    with pytest.raises(RuntimeError, match="The column timestamp must hold times, but it is MONTH"):
        engine.insert_order(orders)


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_an_up_limit_of_zero_is_no_up_limit(engines, family):
    engine, details = make(engines, family)
    symbol = family.order("09:30:00", "ms")["symbol"][0]
    value_type = DEC if family.crypto else "DOUBLE"
    value = D if family.crypto else float
    # (9.9996, 10.0004) are both stored as 10.000 by the engines that keep prices in thousandths.
    limits = table({"symbol": [symbol, "other"], "up": [value("0"), value("10.0004")],
                    "down": [value("5"), value("9.9996")]},
                   {"symbol": "STRING", "up": value_type, "down": value_type})
    assert engine.set_limit_price(limits)
    family.play(engine)
    assert column(details, "orderStatus")[-1] in (0, 1)


# An up limit above 0 below the engine's first price step leaves no price once taken inward, and is
# refused, the whole table with it.
@pytest.mark.parametrize("family", [f for f in FAMILIES if not f.crypto], ids=repr)
def test_an_up_limit_too_small_for_the_price_step_is_refused(engines, family):
    engine, details = make(engines, family)
    symbol = family.order("09:30:00", "ms")["symbol"][0]
    limits = table({"symbol": [symbol], "up": [0.000004], "down": [0.0]},
                   {"symbol": "STRING", "up": "DOUBLE", "down": "DOUBLE"})
    with pytest.raises(RuntimeError, match=f"the upLimitPrice of {symbol} is 4e-06: no price of the symbol's price grid "
                                           "lies above 0 and within it"):
        engine.set_limit_price(limits)


TIME_INFO = {"insertTime": "TIMESTAMP", "startMatchTime": "NANOTIMESTAMP", "endMatchTime": "NANOTIMESTAMP"}


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_insert_time_is_empty_for_an_order_taken_in_before_any_quote(engines, family):
    """insertTime is the engine's latest quote time when it took the order in: none before the
    symbol's first quote, never the epoch. An order taken in after a quote carries that quote's time."""
    engine, details = make(engines, family, details=empty({**family.details, **TIME_INFO}), outputTimeInfo=1)
    later = family.follow[0] if family.follow else str(at(family.quote_clock) + np.timedelta64(60, "s"))[11:19]
    last = str(at(later) + np.timedelta64(60, "s"))[11:19]
    engine.insert_order(family.order(family.quote_clock, "ms"))
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    engine.insert_market((family.follow[1] if family.follow else family.quote)(later, "ms"))
    # A second order, taken in at a quote: then a last quote to take it and trade it.
    engine.insert_order(family.order(later, "ms"))
    engine.insert_market((family.follow[1] if family.follow else family.quote)(last, "ms"))
    frame = details.to_pandas()
    first, second = frame["orderId"].drop_duplicates().iloc[:2]
    mine = frame[frame["orderId"] == first]
    assert mine["insertTime"].isna().all(), list(mine["insertTime"])
    assert not mine["tradeTime"].isna().any()
    shown = frame[frame["orderId"] == second]["insertTime"]
    assert len(shown) >= 1 and not shown.isna().any(), list(shown)
    assert set(shown) <= {pd.Timestamp(at(clock)) for clock in (family.quote_clock, later, last)}, list(shown)


def refused_order(family, cause):
    """The family's order stamped a day after its quote clock, made one the engine refuses."""
    def frame(clock, unit):
        order = family.order(clock, unit)
        order["timestamp"] = order["timestamp"] + np.timedelta64(1, "D")
        if cause == "orderType 99":
            order["orderType"] = ints(99, dtype="int32")
        elif family.name == "bond":
            order["bidQty"] = ints(0)
        else:
            order["orderQty"] = decimals("0") if family.crypto else ints(0)
        return order
    return frame


@pytest.mark.parametrize("quoted", [True, False], ids=["after_a_quote", "before_any_quote"])
@pytest.mark.parametrize("family, cause", [(f, c) for f in FAMILIES for c in ("orderQty 0", "orderType 99")],
                         ids=lambda v: v if isinstance(v, str) else repr(v))
def test_an_order_refused_as_it_is_taken_in_carries_the_latest_quote_time(engines, family, cause, quoted):
    """The rows written at once for an order refused at intake carry the engine's latest quote time,
    as every other row does, not the order's own later stamp: none before the symbol's first quote."""
    engine, details = make(engines, family, details=empty({**family.details, **TIME_INFO}), outputTimeInfo=1)
    if quoted:
        engine.insert_market(family.quote(family.quote_clock, "ms"))
    engine.insert_order(refused_order(family, cause)(family.quote_clock, "ms"))
    frame = details.to_pandas()
    if quoted:
        assert (frame["tradeTime"] == pd.Timestamp(at(family.quote_clock))).all(), list(frame["tradeTime"])
    elif family.name == "stock_snapshot" and cause == "orderType 99":
        # Taken as a market order sent before any quote, refused at its own time, as every such one.
        assert (frame["tradeTime"] == pd.Timestamp(at(family.quote_clock) + np.timedelta64(1, "D"))).all()
    else:
        assert frame["tradeTime"].isna().all(), list(frame["tradeTime"])
    # A quote of the first day after it: the detail rows' times never go back.
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    shown = details.to_pandas()["tradeTime"].dropna()
    assert shown.is_monotonic_increasing, list(shown)


def reshaped(family, day_later=False, clock=None, **columns):
    """The family's order frame, stamped a day later or at another clock, with columns replaced."""
    def frame(quote_clock, unit):
        order = family.order(clock or quote_clock, unit)
        if day_later:
            order["timestamp"] = order["timestamp"] + np.timedelta64(1, "D")
        for name, value in columns.items():
            order[name] = value
        return order
    return frame


FAMILY = {f.name: f for f in FAMILIES}
UNKNOWN_CANCEL = {"orderType": ints(6, dtype="int32"), "orderId": ints(999)}
# (family, what is refused, the engine's settings, the order): refused as it arrives, whatever the
# latency or mode, so its rows are written by insert_order itself.
REFUSED_AT_ONCE = [
    ("stock_tick", "orderType 99", {"latency": -1}, dict(day_later=True, orderType=ints(99, dtype="int32"))),
    ("stock_tick", "buy of 50", {"latency": -1}, dict(day_later=True, orderQty=ints(50))),
    ("stock_tick", "unknown cancel", {"latency": -1}, dict(day_later=True, **UNKNOWN_CANCEL)),
    ("stock_tick", "09:00, outside hours", {"latency": -1}, dict(clock="09:00:00")),
    ("stock_tick", "15:30, mutualTrigger", {"mutualTrigger": 1}, dict(clock="15:30:00")),
    ("stock_tick", "23:59, mutualTrigger", {"mutualTrigger": 1}, dict(clock="23:59:00")),
    ("stock_tick", "cancel at 15:30, mutualTrigger", {"mutualTrigger": 1}, dict(clock="15:30:00", **UNKNOWN_CANCEL)),
    ("stock_snapshot", "orderType 99", {"latency": -1}, dict(day_later=True, orderType=ints(99, dtype="int32"))),
    ("stock_snapshot", "buy of 50", {"latency": -1}, dict(day_later=True, orderQty=ints(50))),
    ("stock_snapshot", "15:30, outside hours", {"latency": -1}, dict(clock="15:30:00")),
    ("stock_snapshot", "unknown cancel", {"latency": -1}, dict(day_later=True, **UNKNOWN_CANCEL)),
    ("bond", "orderType 99", {"latency": -1}, dict(day_later=True, orderType=ints(99, dtype="int32"))),
    ("bond", "160000, off the step", {"latency": -1}, dict(day_later=True, bidQty=ints(160000))),
    ("bond", "unknown cancel", {"latency": -1}, dict(day_later=True, **UNKNOWN_CANCEL)),
    ("futures_snapshot", "unknown cancel", {"latency": -1}, dict(day_later=True, **UNKNOWN_CANCEL)),
    ("crypto_snapshot", "unknown cancel", {"latency": -1}, dict(day_later=True, **UNKNOWN_CANCEL)),
]


def refusal_id(case):
    name, cause, config, _ = case
    return "-".join([name, cause, *(f"{key}{value}" for key, value in config.items())])


@pytest.mark.parametrize("name, cause, config, order", REFUSED_AT_ONCE, ids=[refusal_id(c) for c in REFUSED_AT_ONCE])
def test_a_refusal_given_at_once_carries_the_latest_quote_time_whatever_the_latency(engines, name, cause, config,
                                                                                     order):
    """An order or cancellation refused as it arrives, with latency -1 or in mutualTrigger mode too,
    is stamped with the latest quote time, never its own time: not a later one no quote reached,
    nor an earlier one than the quote."""
    family = FAMILY[name]
    engine, details = make(engines, family, details=empty({**family.details, **TIME_INFO}), outputTimeInfo=1,
                           **config)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, **order)(family.quote_clock, "ms"))
    frame = details.to_pandas()
    assert set(frame["orderStatus"]) & {-1, -2}, list(frame["orderStatus"])
    assert (frame["tradeTime"] == pd.Timestamp(at(family.quote_clock))).all(), list(frame["tradeTime"])
    # A later quote of the first day: the detail rows' times never go back.
    later = family.follow or (str(at(family.quote_clock) + np.timedelta64(60, "s"))[11:19], family.quote)
    engine.insert_market(later[1](later[0], "ms"))
    shown = details.to_pandas()["tradeTime"].dropna()
    assert shown.is_monotonic_increasing, list(shown)


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_a_refused_cancel_carries_no_user_order_id(engines, family):
    """With outputUserOrderId an order's rows carry your orderId; a cancel's orderId names an engine
    id, not one of yours, so its refusal carries 0 on every engine."""
    engine, details = make(engines, family, details=empty({**family.details, "userOrderId": "LONG"}),
                           outputUserOrderId=1)
    family.play(engine, order=reshaped(family, orderId=ints(77)))
    later = str(at(family.fill_clock) + np.timedelta64(60, "s"))[11:19]
    engine.insert_order(reshaped(family, clock=later, **UNKNOWN_CANCEL)(later, "ms"))
    engine.insert_market((family.follow[1] if family.follow else family.quote)(later, "ms"))
    frame = details.to_pandas()
    refused = frame[frame["orderStatus"] == -2]
    assert list(refused["orderId"]) == [999] and list(refused["userOrderId"]) == [0], frame
    assert set(frame[frame["orderStatus"] != -2]["userOrderId"]) == {77}, frame


# With latency -1 an order meets the quote as it arrives: acknowledged at once, a refused one's rows all
# still carry the quote time (the engines that take immediateOrderConfirmation).
UNLIMITED_REFUSALS = [case for case in REFUSED_AT_ONCE
                      if case[2].get("latency") == -1 and case[0] in ("stock_tick", "stock_snapshot", "bond")]


@pytest.mark.parametrize("name, cause, config, order", UNLIMITED_REFUSALS,
                         ids=[refusal_id(c) for c in UNLIMITED_REFUSALS])
def test_an_order_refused_at_once_is_acknowledged_at_the_quote_time_too(engines, name, cause, config, order):
    """With immediateOrderConfirmation the acknowledgement of an order refused as it arrives carries
    the latest quote time, as its refusal does: its rows never go back in time."""
    family = FAMILY[name]
    engine, details = make(engines, family, immediateOrderConfirmation=1, **config)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, **order)(family.quote_clock, "ms"))
    frame = details.to_pandas()
    assert set(frame["orderStatus"]) & {-1, -2}, list(frame["orderStatus"])
    assert (frame["tradeTime"] == pd.Timestamp(at(family.quote_clock))).all(), list(frame["tradeTime"])


# With latency -1 every such refusal is given at once before the symbol's first quote too, but the
# stock snapshot engine's orderType 99, taken as a market order sent before any quote, is refused at its
# own time.
BEFORE_ANY_QUOTE = [case for case in REFUSED_AT_ONCE if case[2].get("latency") == -1 and
                    (case[0], case[1]) != ("stock_snapshot", "orderType 99")]
# A symbol of the same kind as each family's own, quoted while the order's own symbol is not.
ANOTHER_SYMBOL = {"000001": "000003", "B": "B3", "rb2501": "rb2509", "BTC": "XRP"}


@pytest.mark.parametrize("another_quoted", [False, True], ids=["nothing_quoted", "another_symbol_quoted"])
@pytest.mark.parametrize("name, cause, config, order", BEFORE_ANY_QUOTE, ids=[refusal_id(c) for c in BEFORE_ANY_QUOTE])
def test_a_refusal_given_at_once_before_any_quote_has_no_time(engines, name, cause, config, order, another_quoted):
    """Before the symbol's first quote a refusal given at once has no quote's time to carry, and the
    order is never held as open for that quote, whether or not other symbols have been quoted."""
    family = FAMILY[name]
    engine, details = make(engines, family, **config)
    if another_quoted:
        quote = family.quote(family.quote_clock, "ms")
        quote["symbol"] = [ANOTHER_SYMBOL[quote["symbol"][0]]]
        engine.insert_market(quote)
    engine.insert_order(reshaped(family, **order)(family.quote_clock, "ms"))
    frame = details.to_pandas()
    assert set(frame["orderStatus"]) & {-1, -2}, list(frame["orderStatus"])
    assert frame["tradeTime"].isna().all(), list(frame["tradeTime"])
    assert len(engine.get_open_orders()) == 0


# (family, the engine's settings, the statuses reset(True) writes for a waiting order): an order
# acknowledged when it arrived is not acknowledged again.
RESET_WAITING = [(f.name, config, [4, 2]) for f in FAMILIES
                 for config in ([{}] if "bar" in f.name else [{}, {"latency": 5}])]
RESET_WAITING.append(("bond", {"immediateOrderConfirmation": 1}, [2]))


@pytest.mark.parametrize("quoted", [True, False], ids=["after_a_quote", "before_any_quote"])
@pytest.mark.parametrize("name, config, statuses", RESET_WAITING,
                         ids=[refusal_id((n, "reset", c, None)) for n, c, _ in RESET_WAITING])
def test_reset_cancels_a_waiting_order_at_the_latest_quote_time(engines, name, config, statuses, quoted):
    """reset(True) acknowledges a waiting order and cancels it, both rows at the symbol's latest
    quote time (none before its first quote), never at the order's own later stamp."""
    family = FAMILY[name]
    engine, details = make(engines, family, **config)
    if quoted:
        engine.insert_market(family.quote(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, day_later=True)(family.quote_clock, "ms"))
    assert len(engine.get_open_orders()) == 1
    written = len(details.to_pandas())
    engine.reset(True)
    rows = details.to_pandas().iloc[written:]
    assert list(rows["orderStatus"]) == statuses
    if quoted:
        assert (rows["tradeTime"] == pd.Timestamp(at(family.quote_clock))).all(), list(rows["tradeTime"])
    else:
        assert rows["tradeTime"].isna().all(), list(rows["tradeTime"])
    assert len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_reset_numbers_its_cancellations_in_the_old_run_and_the_next_row_from_one(engines, family):
    """With outputSeqNum the rows reset(True) writes close the old run and continue its numbers; the
    first row after the reset is numbered 1, as a new engine's would be: no number is used twice
    within a run."""
    engine, details = make(engines, family, details=empty({**family.details, "seqNum": "LONG"}), outputSeqNum=1)
    family.play(engine)
    engine.insert_order(reshaped(family, day_later=True)(family.quote_clock, "ms"))
    before = len(details.to_pandas())
    engine.reset(True)
    old_run = len(details.to_pandas())
    assert old_run > before
    family.play(engine)
    numbers = list(details.to_pandas()["seqNum"])
    assert numbers[:old_run] == list(range(1, old_run + 1))
    assert numbers[old_run:] == list(range(1, len(numbers) - old_run + 1))


# A price of each family's order that rests against its scene's quote.
RESTING_PRICE = {"stock_tick": dict(price=[9.0]), "stock_snapshot": dict(price=[9.0]), "bond": dict(bidPrice=[99.0]),
                 "futures_snapshot": dict(price=[3400.0]), "crypto_snapshot": dict(price=decimals("60"))}
TAKES_IMMEDIATE_ACK = ("stock_tick", "stock_snapshot", "bond")
# (family, latency, immediateOrderConfirmation): the order is stamped 30 minutes after the quote with
# latency -1, at the quote's time with latency 0; either way it reaches the book as it arrives.
RESET_RESTING = [(name, latency, ack) for name in RESTING_PRICE for latency in (-1, 0)
                 for ack in ((0, 1) if name in TAKES_IMMEDIATE_ACK else (0,))]


@pytest.mark.parametrize("name, latency, ack", RESET_RESTING,
                         ids=[f"{n}-latency{l}{'-immediateAck' if a else ''}" for n, l, a in RESET_RESTING])
def test_reset_cancels_a_resting_order_no_earlier_than_its_own_rows(engines, name, latency, ack):
    """reset(True) cancels an order resting in the book at the symbol's last quote time, but with
    latency -1, where the order's own rows carry its own later time, at that time: an order's rows
    never go back in time."""
    family = FAMILY[name]
    engine, details = make(engines, family, latency=latency, **({"immediateOrderConfirmation": 1} if ack else {}))
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    quoted = at(family.quote_clock)
    sent = quoted + np.timedelta64(30, "m") if latency == -1 else quoted
    engine.insert_order(reshaped(family, clock=str(sent)[11:19], **RESTING_PRICE[name])(family.quote_clock, "ms"))
    assert len(engine.get_open_orders()) == 1
    engine.reset(True)
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4, 2]
    assert list(rows["tradeTime"]) == [pd.Timestamp(sent)] * 2


@pytest.mark.parametrize("name", list(RESTING_PRICE))
def test_stopping_a_symbol_ends_its_open_orders_with_their_rows(engines, name):
    """The script's stopMatchEngine(engine, symbol) drops the symbol's book: its resting order is
    cancelled, its waiting one acknowledged and cancelled, at the symbol's latest quote time, as
    reset(True) ends them; none is lost without a row. A symbol the engine has not seen is refused."""
    family = FAMILY[name]
    engine, details = make(engines, family)
    quote = family.quote(family.quote_clock, "ms")
    engine.insert_market(quote)
    engine.insert_order(reshaped(family, **RESTING_PRICE[name])(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, day_later=True, **RESTING_PRICE[name])(family.quote_clock, "ms"))
    resting, waiting = sorted(engine.get_open_orders().to_pandas()["orderId"])
    stop = "MatchingEngineSimulator::stopMatchEngine(e, symbol)"
    cv._global_exec(stop, {"e": engine, "symbol": str(quote["symbol"].iloc[0])})
    rows = details.to_pandas()
    assert rows[rows["orderId"] == resting]["orderStatus"].tolist() == [4, 2], rows.to_string()
    assert rows[rows["orderId"] == waiting]["orderStatus"].tolist() == [4, 2], rows.to_string()
    assert (rows["tradeTime"] == pd.Timestamp(at(family.quote_clock))).all(), rows.to_string()
    assert len(engine.get_open_orders()) == 0 and len(engine.symbol_list) == 0
    with pytest.raises(RuntimeError, match=r"stopMatchEngine: the engine every_family_\w+ has no symbol 'NOSUCH'\."):
        cv._global_exec(stop, {"e": engine, "symbol": "NOSUCH"})


# (what the cancel takes, the bond engine's latency, whether the symbol was quoted)
IMMEDIATE_CANCELS = [("resting", 0, True), ("resting", 5, True), ("waiting", 0, True), ("waiting", 5, True),
                     ("waiting", 0, False)]


@pytest.mark.parametrize("target, latency, quoted", IMMEDIATE_CANCELS,
                         ids=[f"{t}-latency{l}-{'quoted' if q else 'unquoted'}" for t, l, q in IMMEDIATE_CANCELS])
def test_an_immediate_bond_cancel_carries_the_latest_quote_time(engines, target, latency, quoted):
    """With immediateCancel a cancel stamped a day later acts as it arrives: its rows carry the
    symbol's latest quote time (none before the first), not the cancel's own time or the order's.
    An order still waiting (stamped later, or not yet arrived with its latency) is acknowledged
    before its cancellation, as every order's rows start."""
    family = FAMILY["bond"]
    engine, details = make(engines, family, immediateCancel=1, latency=latency)
    if quoted:
        engine.insert_market(family.quote(family.quote_clock, "ms"))
    # Below the best offer, the order rests; stamped a day later it waits.
    order = reshaped(family, day_later=target == "waiting", bidPrice=[99.0])(family.quote_clock, "ms")
    ids = engine.insert_order(order)
    assert len(engine.get_open_orders()) == 1
    cancel = reshaped(family, day_later=True, clock="12:00:01", orderType=ints(6, dtype="int32"),
                      orderId=ints(ids.to_list()[0]))(family.quote_clock, "ms")
    written = len(details.to_pandas())
    engine.insert_order(cancel)
    rows = details.to_pandas().iloc[written:]
    waits = target == "waiting" or latency > 0
    assert list(rows["orderStatus"]) == ([4, 2] if waits else [2])
    if quoted:
        assert (rows["tradeTime"] == pd.Timestamp(at(family.quote_clock))).all(), list(rows["tradeTime"])
    else:
        assert rows["tradeTime"].isna().all(), list(rows["tradeTime"])
    assert len(engine.get_open_orders()) == 0


# (family, latency, when the order is stamped against the symbol's last quote, whether another symbol
# is quoted later under mutualTrigger): each order waits, so with immediateOrderConfirmation its
# acknowledgement is written before any quote reaches its own time.
WAITING_ACKS = [(name, latency, when, mutual) for name in ("stock_tick", "stock_snapshot", "bond")
                for latency, when in ((0, "day_later"), (1000, "500ms_before"), (1000, "at"), (1000, "day_later"),
                                      (-1, "before_any_quote"))
                for mutual in ((False, True) if name != "bond" and latency != -1 else (False,))]
ORDER_STAMP = {"day_later": np.timedelta64(1, "D"), "500ms_before": np.timedelta64(-500, "ms"),
               "at": np.timedelta64(0, "ms"), "before_any_quote": np.timedelta64(1, "D")}


@pytest.mark.parametrize("name, latency, when, mutual", WAITING_ACKS,
                         ids=[f"{n}-latency{l}-{w}{'-mutualTrigger' if m else ''}" for n, l, w, m in WAITING_ACKS])
def test_an_immediate_acknowledgement_carries_the_latest_quote_time(engines, name, latency, when, mutual):
    """An order acknowledged as it arrives, before it reaches the book, is stamped with its symbol's
    latest quote time (the engine's under mutualTrigger; none before the first quote), never its own
    time plus the latency; its later rows never go back before that acknowledgement."""
    family = FAMILY[name]
    config = {"immediateOrderConfirmation": 1, "latency": latency, **({"mutualTrigger": 1} if mutual else {})}
    engine, details = make(engines, family, **config)
    quoted = when != "before_any_quote"
    clock = at(family.quote_clock)
    if quoted:
        engine.insert_market(family.quote(family.quote_clock, "ms"))
    if mutual:
        # Another symbol's quote moves the engine's clock on, but not the order's symbol's.
        clock = clock + np.timedelta64(30, "s")
        other = family.quote(str(clock)[11:19], "ms")
        other["symbol"] = [ANOTHER_SYMBOL[other["symbol"][0]]]
        engine.insert_market(other)
    order = family.order(family.quote_clock, "ms")
    order["timestamp"] = order["timestamp"] + ORDER_STAMP[when]
    engine.insert_order(order)
    frame = details.to_pandas()
    assert list(frame["orderStatus"]) == [4]
    if quoted:
        assert frame["tradeTime"].iloc[0] == pd.Timestamp(clock), list(frame["tradeTime"])
    else:
        assert frame["tradeTime"].isna().all(), list(frame["tradeTime"])
    assert len(engine.get_open_orders()) == 1
    engine.reset(True)
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4, 2]
    shown = rows["tradeTime"]
    assert (shown.isna().all() if not quoted else (shown == shown.iloc[0]).all()), list(shown)


@pytest.mark.parametrize("name", ["stock_tick", "stock_snapshot"])
def test_under_mutual_trigger_no_row_goes_back_before_the_engine_clock(engines, name):
    """Another symbol's quote acknowledges a due order; its own symbol's next quote, stamped before
    that one (each symbol's quotes go forward, the streams interleave with a lag), fills it at the
    engine's clock, never back before the acknowledgement."""
    family = STOCK[name]
    engine, details = make(engines, family, mutualTrigger=1)
    start = at(family.quote_clock)
    clock = lambda seconds: str(start + np.timedelta64(seconds, "s"))[11:19]

    def another(frame):
        frame["symbol"] = [ANOTHER_SYMBOL[frame["symbol"][0]]]
        return frame

    later = family.follow[1] if family.follow else family.quote
    engine.insert_market(family.quote(clock(0), "ms"))
    engine.insert_market(another(family.quote(clock(0), "ms")))
    engine.insert_order(family.order(clock(1), "ms"))
    engine.insert_market(another(later(clock(5), "ms")))
    assert list(details.to_pandas()["orderStatus"]) == [4]
    engine.insert_market(later(clock(3), "ms"))
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4, 1]
    assert list(rows["tradeTime"]) == [pd.Timestamp(start + np.timedelta64(5, "s"))] * 2


POSITION_TYPES = {"better": "LONG", "worse": "LONG", "atPrice": "LONG", "ahead": "LONG", "betterLevels": "INT"}


BIG = 5 * 10**18
# (family, its quote's bid columns: two levels better than the resting buy whose quantities, each one
# a quantity the quote checks take, add up past what the column holds; that most): the quantity at
# better prices stops there, as the tick engine's does, never wraps to a negative number.
CROWDED_BIDS = [
    ("stock_snapshot", {"bidPrice": lists([9.99, 9.98], dtype="float64"), "bidQty": lists([BIG, BIG], dtype="int64")},
     2**63 - 1),
    ("futures_snapshot", {"bidPrice": lists([3500.0, 3499.0], dtype="float64"),
                          "bidQty": lists([BIG, BIG], dtype="int64")}, 2**63 - 1),
    ("bond", {"bidMDEntryPx": lists([99.9, 99.8], dtype="float64"), "bidMDEntrySize": lists([BIG, BIG], dtype="int64"),
              "bidSettlType": lists([0, 0], dtype="int32")}, 2**63 - 1),
    ("crypto_snapshot", {"bidPrice": decimal_lists(["99", "98"]), "bidQty": decimal_lists(["9e29", "9e29"])},
     D(f"{(2**127 - 1) // 10**8}.{(2**127 - 1) % 10**8:08d}")),
]


@pytest.mark.parametrize("name, bids, most", CROWDED_BIDS, ids=[c[0] for c in CROWDED_BIDS])
def test_a_queue_position_past_the_column_s_range_stops_at_its_end(engines, name, bids, most):
    family = FAMILY[name]
    kind = DEC if family.crypto else "LONG"
    positions = {"better": kind, "worse": kind, "atPrice": kind, "ahead": kind, "betterLevels": "INT"}
    engine, details = make(engines, family, details=empty({**family.details, **positions}), outputQueuePosition=1)
    quote = family.quote(family.quote_clock, "ms")
    for column_name, values in bids.items():
        quote[column_name] = values
    engine.insert_market(quote)
    engine.insert_order(reshaped(family, **RESTING_PRICE[name])(family.quote_clock, "ms"))
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4], rows.to_string()
    assert (rows["better"].iloc[0], rows["betterLevels"].iloc[0]) == (most, 2)
    assert engine.get_open_orders().to_pandas()["openVolumeWithBetterPrice"].tolist() == [most]


@pytest.mark.parametrize("name", ["stock_tick", "stock_snapshot"])
def test_under_mutual_trigger_an_order_meeting_its_book_is_acknowledged_with_its_position(engines, name):
    """mutualTrigger changes only whose quote moves the clock: the acknowledgement of an order that
    meets its own symbol's book and rests there carries its queue position as without the key."""
    family = STOCK[name]
    start = at(family.quote_clock)
    clock = lambda seconds: str(start + np.timedelta64(seconds, "s"))[11:19]
    later = family.follow[1] if family.follow else family.quote
    acknowledgements = []
    for mutual in (0, 1):
        engine, details = make(engines, family, details=empty({**family.details, **POSITION_TYPES}),
                               outputQueuePosition=1, mutualTrigger=mutual)
        engine.insert_market(family.quote(clock(0), "ms"))
        engine.insert_order(reshaped(family, clock=clock(1), **RESTING_PRICE[name])(family.quote_clock, "ms"))
        engine.insert_market(later(clock(2), "ms"))
        rows = details.to_pandas()
        engines.remove(engine)
        engine.drop()
        assert list(rows["orderStatus"]) == [4], mutual
        acknowledgements.append(rows[list(POSITION_TYPES)].iloc[0].fillna(-1).tolist())
    assert acknowledgements[0][0] != -1, acknowledgements
    assert acknowledgements[1] == acknowledgements[0]


@pytest.mark.parametrize("name", list(RESTING_PRICE))
def test_with_latency_minus_one_a_cancel_takes_effect_at_its_own_time(engines, name):
    """With latency -1 an order rests as it arrives and a later cancel of it takes effect as it
    arrives: the cancellation row carries the cancel's own time, never the order's earlier one."""
    family = FAMILY[name]
    engine, details = make(engines, family, latency=-1)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    quoted = at(family.quote_clock)
    sent, cancelled = quoted + np.timedelta64(10, "m"), quoted + np.timedelta64(20, "m")
    ids = engine.insert_order(reshaped(family, clock=str(sent)[11:19], **RESTING_PRICE[name])(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, clock=str(cancelled)[11:19], orderType=ints(6, dtype="int32"),
                                 orderId=ints(ids.to_list()[0]))(family.quote_clock, "ms"))
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4, 2]
    assert list(rows["tradeTime"]) == [pd.Timestamp(sent), pd.Timestamp(cancelled)]


@pytest.mark.parametrize("name", list(RESTING_PRICE))
def test_a_cancel_reads_no_direction(engines, name):
    """A cancel names its order by id: an empty direction of its own does not refuse it."""
    family = FAMILY[name]
    engine, details = make(engines, family, latency=-1)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    ids = engine.insert_order(reshaped(family, clock="13:00:00", **RESTING_PRICE[name])(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, clock="13:00:01", orderType=ints(6, dtype="int32"),
                                 orderId=ints(ids.to_list()[0]),
                                 direction=pd.array([None], dtype="Int32"))(family.quote_clock, "ms"))
    assert list(details.to_pandas()["orderStatus"]) == [4, 2]
    assert len(engine.get_open_orders()) == 0


def test_a_two_sided_bond_order_reads_no_direction(engines):
    """orderType 2 trades both legs whatever the direction: an empty one is taken as any code is."""
    family = FAMILY["bond"]
    shown = []
    for direction in (None, 1):
        engine, details = family.create()
        try:
            family.play(engine, order=reshaped(family, orderType=ints(2, dtype="int32"), askPrice=[101.0],
                                               askQty=ints(200000), direction=pd.array([direction], dtype="Int32")))
            shown.append((details.to_pandas().drop(columns="sysReceiveTime"), len(engine.get_open_orders())))
        finally:
            engine.drop()
    assert list(shown[0][0]["orderStatus"]) == [4, 0, 4] and shown[0][1] == 1
    pd.testing.assert_frame_equal(shown[0][0], shown[1][0])


NO_DIRECTION_TEXT = "The user order has no direction: an order needs its side."


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_an_order_without_a_direction_is_refused_on_every_family(engines, family):
    """An order whose direction is empty is refused with one text on every family, its rows showing
    the direction empty: the engines that sell on any code but 1 would sell what nobody asked to."""
    engine, details = make(engines, family, details=empty({**family.details, "reason": "STRING"}),
                           outputRejectDetails=1)
    family.play(engine, order=reshaped(family, direction=pd.array([None], dtype="Int32")))
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4, -1]
    assert list(rows["reason"])[-1] == NO_DIRECTION_TEXT
    assert rows["direction"].isna().all()
    assert str(sum(rows["tradeQty"])) in ("0", "0E-8")
    assert len(engine.get_open_orders()) == 0


NO_ORDER_TYPE_TEXT = "The user order has no order type: an order needs its type."


@pytest.mark.parametrize("dtype", ["Int32", "Int64", "Int16", "Int8"], ids=["INT", "LONG", "SHORT", "CHAR"])
@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_an_order_without_an_order_type_is_refused_as_empty_on_every_family(engines, family, dtype):
    """The column's null is no code: the refusal says the type is empty, never names INT's least value
    as a code the user gave."""
    engine, details = make(engines, family, details=empty({**family.details, "reason": "STRING"}),
                           outputRejectDetails=1)
    family.play(engine, order=reshaped(family, orderType=pd.array([None], dtype=dtype)))
    rows = details.to_pandas()
    assert list(rows["orderStatus"]) == [4, -1]
    assert list(rows["reason"])[-1] == NO_ORDER_TYPE_TEXT
    assert len(engine.get_open_orders()) == 0


EIGHT = datetime.timezone(datetime.timedelta(hours=8))
# (form, how a tuple row gives the instant t): each converts alone to a time of its own precision.
TUPLE_TIMES = {
    "datetime": lambda t: t.to_pydatetime(),
    "pandas.Timestamp": lambda t: t,
    "datetime64[us]": lambda t: t.to_datetime64().astype("datetime64[us]"),
    "datetime64[ns]": lambda t: t.to_datetime64().astype("datetime64[ns]"),
    "datetime in a list": lambda t: [t.to_pydatetime()],
    "pandas.Timestamp in a tuple": lambda t: (t,),
}
# (form, past the order's second, the finer digits printed in the refusal or None when taken): a
# nanosecond only in the forms that hold one
TUPLE_CASES = [(form, offset, digits) for form in TUPLE_TIMES
               for offset, digits in [(pd.Timedelta(0), None), (pd.Timedelta(microseconds=1500), "001500000"),
                                      (pd.Timedelta(microseconds=1), "000001000")]]
TUPLE_CASES += [(form, pd.Timedelta(nanoseconds=1), "000000001")
                for form in ("pandas.Timestamp", "datetime64[ns]", "pandas.Timestamp in a tuple")]


@pytest.mark.parametrize("form, offset, digits", TUPLE_CASES, ids=[f"{c[0]}-{c[1]}" for c in TUPLE_CASES])
@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_a_tuple_row_takes_one_instant_as_a_table_does_in_every_form(engines, family, form, offset, digits):
    """A time between two milliseconds is refused, never cut to the millisecond, whatever the
    Python type it comes in, as the table door refuses it; a whole millisecond is taken alike."""
    engine, details = make(engines, family)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    order = family.order(family.order_clock, "ms")
    row = list(order.iloc[0])
    sent = pd.Timestamp(at(family.order_clock)) + offset
    row[list(order.columns).index("timestamp")] = TUPLE_TIMES[form](sent)
    if digits is None:
        engine.insert_order(tuple(row))
        if family.follow:
            engine.insert_market(family.follow[1](family.follow[0], "ms"))
        assert list(details.to_pandas()["sendTime"].unique()) == [sent]
        return
    printed = sent.strftime("%Y.%m.%dT%H:%M:%S.") + digits
    with pytest.raises(RuntimeError, match=re.escape(f"The value {printed} (column timestamp, row 0) is not a whole "
                                                     "number of milliseconds")):
        engine.insert_order(tuple(row))
    assert len(details) == 0 and len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_a_tuple_row_with_a_zoned_time_is_refused_as_a_zoned_column_is(engines, family):
    """Read at its wall clock, a time with a zone would be another instant: refused, nothing sent."""
    engine, details = make(engines, family)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    order = family.order(family.order_clock, "ms")
    row = list(order.iloc[0])
    column = list(order.columns).index("timestamp")
    row[column] = pd.Timestamp(at(family.order_clock)).to_pydatetime().replace(tzinfo=EIGHT)
    with pytest.raises(cv.DataError, match=re.escape(f"The value {row[column]} (at index {column}) has a time zone")):
        engine.insert_order(tuple(row))
    assert len(details) == 0 and len(engine.get_open_orders()) == 0


def empty_cell(family, name):
    """A one-row column of the family's order frame holding its type's empty value."""
    if family.crypto and name == "price":
        return pd.Series([None], dtype=pd.ArrowDtype(pa.decimal128(38, 8)))
    return pd.array([None], dtype="Int32") if name in ("direction", "orderType") else [np.nan]


@pytest.mark.parametrize("name", ["price", "direction", "orderType"])
@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_none_in_a_tuple_row_is_the_empty_cell_of_a_table(engines, family, name):
    """None has no type of its own: in a tuple row, alone or as a list's one value, and as a frame's
    column holding None only, it is the empty value of its column, judged as the same empty cell of a
    typed table is, not refused for a type (BOOL, VOID) the caller never gave."""
    column = "bidPrice" if family.name == "bond" and name == "price" else name
    shown = []
    for door in ("table", "tuple", "listed tuple", "frame of None"):
        engine, details = family.create(details=empty({**family.details, "reason": "STRING"}), outputRejectDetails=1)
        try:
            engine.insert_market(family.quote(family.quote_clock, "ms"))
            order = reshaped(family, **{column: empty_cell(family, column)})(family.order_clock, "ms")
            if door == "frame of None":
                order[column] = pd.Series([None], dtype=object)
            elif door != "table":
                listed = door == "listed tuple"
                order = tuple(([None] if listed and n == column else None) if pd.isna(v) else v
                              for n, v in order.iloc[0].astype(object).items())
            engine.insert_order(order)
            if family.follow:
                engine.insert_market(family.follow[1](family.follow[0], "ms"))
            shown.append(details.to_pandas().drop(columns="sysReceiveTime"))
        finally:
            engine.drop()
    assert list(shown[1]["orderStatus"]) == [4, -1]
    for other in shown[1:]:
        pd.testing.assert_frame_equal(shown[0], other)


@pytest.mark.parametrize("name", ["stock_tick", "stock_snapshot"])
def test_fills_of_an_order_being_taken_in_are_of_kind_two(engines, name):
    family = STOCK[name]
    engine, details = make(engines, family, details=empty({**DETAIL_TYPES, "orderTradeFlag": "INT"}),
                           outputOrderTradeFlag=1)
    # 200 against 100 offered: 100 fill as the order is taken in, the rest rests.
    family.play(engine, order=lambda clock, unit: stock_order(clock, unit, qty=200))
    assert column(details, "orderStatus") == [4, 0]
    assert column(details, "tradeQty") == [0, 100]
    assert column(details, "orderTradeFlag") == [0, 2]


@pytest.mark.parametrize("name, writes", [("stock_tick", False), ("stock_minute_bar", False), ("stock_snapshot", True),
                                          ("futures_snapshot", True), ("futures_minute_bar", True),
                                          ("crypto_snapshot", True), ("crypto_minute_bar", True), ("bond", True)])
def test_the_stock_tick_and_bar_engines_write_no_composite_records(engines, name, writes):
    family = next(f for f in FAMILIES if f.name == name)
    composite = empty({"kind": "INT", "record": "BLOB"})
    engine, details = make(engines, family, composite=composite, outputComposite=1)
    family.play(engine)
    assert column(details, "orderStatus")[-1] == 1
    # One record of kind 1 per result row, or none at all.
    assert column(composite, "kind") == [1] * (len(details) if writes else 0)


# (family, data type, the matchingMode values its engines take); day bars have the layouts of
# minute bars, and the stock snapshot quotes bring the columns of modes 2 and 4.
MATCHING_MODES = [("stock_tick", 0, [1]), ("stock_snapshot", 1, [1, 2, 3, 4]), ("bond", 3, [1, 2]),
                  ("stock_minute_bar", 4, [1, 2]), ("stock_minute_bar", 5, [1, 2]), ("futures_snapshot", 6, [1]),
                  ("futures_minute_bar", 7, [1, 2]), ("futures_minute_bar", 8, [1, 2]),
                  ("crypto_snapshot", 13, [1, 2, 3]), ("crypto_minute_bar", 14, [1, 2]),
                  ("crypto_minute_bar", 15, [1, 2])]
EVERY_SNAPSHOT_COLUMN = {**BOOK_TYPES, "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "orderBookBidPrice": "DOUBLE[]",
                         "orderBookBidQty": "LONG[]", "orderBookOfferPrice": "DOUBLE[]", "orderBookOfferQty": "LONG[]"}


@pytest.mark.parametrize("name, data_type, modes", MATCHING_MODES)
def test_each_engine_takes_its_matching_modes_and_refuses_any_other(engines, name, data_type, modes):
    family = copy.copy(next(f for f in FAMILIES if f.name == name))
    family.data_type = data_type
    if name == "stock_snapshot":
        family.quote_types = EVERY_SNAPSHOT_COLUMN
    for mode in modes:
        engine, _ = family.create(matchingMode=mode)
        engine.drop()
    allowed = ", ".join(map(str, modes[:-1])) + " or " + str(modes[-1]) if len(modes) > 1 else str(modes[0])
    for mode in sorted({-5, 0, 1, 2, 3, 4, 5, 6, 99} - set(modes)):
        with pytest.raises(RuntimeError) as refusal:
            family.create(matchingMode=mode)
        assert re.fullmatch(rf"matchingMode {mode} is not supported for [a-z -]+ engines "
                            rf"\(data type {data_type}\): use {allowed}\.", str(refusal.value)), str(refusal.value)
    assert cv.MatchingEngineSimulator.list() == []


# (family, a price column of its quote frame, the value written there as the refusal prints it):
# a price below zero, or beyond what the engine keeps as a price, refuses the table by column and
# row, in every family, before any row is read (an infinite one reaches no engine from pandas: the
# conversion makes it empty; the C++ suites try it).
BAD_PRICES = [("stock_tick", "price", -1.0, "-1"), ("stock_snapshot", "lastPrice", -1.0, "-1"),
              ("stock_snapshot", "offerPrice", 1e17, "1e+17"), ("stock_minute_bar", "close", -1.0, "-1"),
              ("stock_minute_bar", "high", 1e16, "1e+16"), ("futures_snapshot", "lastPrice", -3.0, "-3"),
              ("futures_minute_bar", "low", -0.5, "-0.5"), ("crypto_snapshot", "bidPrice", D("-1"), "-1"),
              ("crypto_minute_bar", "close", D("-2.5"), "-2.5"), ("bond", "tradePrice", -100.0, "-100")]


@pytest.mark.parametrize("name, price_column, value, printed", BAD_PRICES,
                         ids=[f"{c[0]}-{c[1]}-{c[3]}" for c in BAD_PRICES])
def test_a_quote_price_that_cannot_be_a_price_is_refused_naming_column_and_row(engines, name, price_column, value,
                                                                               printed):
    family = next(f for f in FAMILIES if f.name == name)
    engine, details = make(engines, family)
    frame = family.quote(family.quote_clock, "ms")
    if family.crypto:
        frame[price_column] = decimal_lists([str(value)]) if price_column == "bidPrice" else decimals(str(value))
    else:
        arrays = price_column in ("offerPrice", "tradePrice")
        frame[price_column] = lists([value], dtype="float64") if arrays else [value]
    with pytest.raises(RuntimeError) as refusal:
        engine.insert_market(frame)
    # The row is named with its symbol.
    symbol = re.escape(str(frame["symbol"].iloc[0]))
    assert re.fullmatch(rf"\[PLUGIN::MatchingEngineSimulator\]: The quote column {price_column} holds "
                        rf"{re.escape(printed)} at row 0 \({symbol}\): a price is empty or a number "
                        rf"(from 0 and below \S+|not below 0)\.", str(refusal.value)), str(refusal.value)
    family.play(engine)                          # the sound quote still runs as before
    assert column(details, "orderStatus")[-1] == 1


# (family, the order's price column, a limit price the engine cannot keep, how the refusal prints it
# and why): refused with the price as sent, never moved to the largest price or to 0 (which the
# limits text would then blame on limits nobody set), and never open.
BAD_ORDER_PRICES = [("stock_tick", "price", -1.0, "-1", "is below 0"),
                    ("stock_snapshot", "price", 1e16, "1e+16", "is beyond the engine's range"),
                    ("stock_snapshot", "price", -1.0, "-1", "is below 0"),
                    ("stock_minute_bar", "price", 1e17, "1e+17", "is beyond the engine's range"),
                    ("futures_snapshot", "price", -5.0, "-5", "is below 0"),
                    ("futures_snapshot", "price", 1e19, "1e+19", "is beyond the engine's range"),
                    ("futures_minute_bar", "price", -5.0, "-5", "is below 0"),
                    ("bond", "bidPrice", 1e14, "100000000000000", "is beyond the engine's range"),
                    ("bond", "bidPrice", -5.0, "-5", "is below 0")]


@pytest.mark.parametrize("name, price_column, value, printed, why", BAD_ORDER_PRICES,
                         ids=[f"{c[0]}-{c[3]}" for c in BAD_ORDER_PRICES])
def test_a_limit_price_the_engine_cannot_keep_is_refused_as_sent(engines, name, price_column, value, printed, why):
    family = FAMILY[name]
    engine, details = make(engines, family, details=empty({**family.details, "reason": "STRING"}),
                           outputRejectDetails=1)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    engine.insert_order(reshaped(family, **{price_column: [value]})(family.quote_clock, "ms"))
    if family.follow:
        engine.insert_market(family.follow[1](family.follow[0], "ms"))
    frame = details.to_pandas()
    assert list(frame["orderStatus"]) == [4, -1], frame.to_string()
    assert list(frame["orderPrice"]) == [value, value]
    symbol = re.escape(str(family.quote(family.quote_clock, "ms")["symbol"].iloc[0]))
    assert re.fullmatch(rf"The order price {re.escape(printed)} of {symbol} {why}: a price is a number from 0 "
                        rf"and below \S+\.", frame["reason"].iloc[-1]), frame["reason"].iloc[-1]
    assert len(engine.get_open_orders()) == 0


def test_matching_mode_4_takes_its_book_columns_as_documented(engines):
    family = copy.copy(STOCK["stock_snapshot"])
    family.quote_types = EVERY_SNAPSHOT_COLUMN
    engine, details = make(engines, family, matchingMode=4)
    levels = {"tradePrice": lists([10.0], dtype="float64"), "tradeQty": lists([0], dtype="int64"),
              "orderBookBidPrice": lists([5.0], dtype="float64"), "orderBookBidQty": lists([100], dtype="int64"),
              "orderBookOfferPrice": lists([10.0], dtype="float64"), "orderBookOfferQty": lists([100], dtype="int64")}
    family.play(engine, reshape=lambda frame: frame.assign(**levels) if "lastPrice" in frame else frame)
    assert column(details, "orderStatus")[-1] == 1


def with_code_dtype(dtype, **rows):
    """A reshape of a scene's order frame: its code columns of `dtype` (pandas int64 converts to
    LONG, int16 to SHORT, int8 to CHAR), with `rows` (column -> value) put in a second row, the
    first row's copy."""
    def reshape(frame):
        if "orderId" not in frame:
            return frame
        if rows:
            frame = pd.concat([frame, frame]).reset_index(drop=True)
            for name, value in rows.items():
                frame[name] = frame[name].astype("int64")
                frame.loc[1, name] = value
        codes = [name for name in ("orderType", "direction", "timeInForce", "settlType") if name in frame]
        return frame.astype({name: dtype for name in codes})
    return reshape


FAMILIES_AND_XSHG = FAMILIES + [copy.copy(STOCK["stock_snapshot"]), copy.copy(STOCK["stock_tick"])]
for family in FAMILIES_AND_XSHG[-2:]:
    family.name, family.exchange = family.name + "_xshg", "XSHG"


@pytest.mark.parametrize("dtype", ["int64", "int16", "int8"])
@pytest.mark.parametrize("family", FAMILIES_AND_XSHG, ids=repr)
def test_order_codes_of_any_integer_width_fill_as_int_ones(engines, family, dtype):
    """A pandas frame's int64 codes (LONG) are what a user sends first; every engine takes them."""
    rows = results_of_reshaped_scenes(engines, family, lambda frame: frame, with_code_dtype(dtype))
    assert rows[0]["tradeQty"][-1] > 0
    assert rows[1] == rows[0]


@pytest.mark.parametrize("name, value", [("direction", 2**32 + 1), ("orderType", -2**31), ("orderType", 2**31)])
@pytest.mark.parametrize("family", FAMILIES_AND_XSHG, ids=repr)
def test_a_long_order_code_an_int_cannot_hold_is_refused_before_any_row_runs(engines, family, name, value):
    """2**32 + 1 would wrap to 1 (a buy); -2**31 is the INT null."""
    engine, details = make(engines, family)
    with pytest.raises(RuntimeError) as refusal:
        family.play(engine, reshape=with_code_dtype("int64", **{name: value}))
    assert str(refusal.value) == (f"[PLUGIN::MatchingEngineSimulator]: The user order column {name} holds {value} at "
                                  f"row 1: a code is empty or a whole number from -2147483647 to 2147483647.")
    assert column(details, "orderStatus") == []       # neither row ran


def limits_table(symbol, up, down, value_type):
    return table({"symbol": [symbol], "up": [up], "down": [down]}, {"symbol": "STRING", "up": value_type, "down": value_type})


def limits_of_bytes(symbol, up, down, value_type):
    return table({"symbol": [symbol.encode()], "up": [up], "down": [down]}, {"symbol": "BLOB", "up": value_type, "down": value_type})


def limits_frame_of_bytes(symbol, up, down, value_type):
    values = (lambda v: pd.Series([v], dtype=pd.ArrowDtype(pa.decimal128(38, 8)))) if value_type == DEC else (lambda v: [v])
    return pd.DataFrame({"symbol": [symbol.encode()], "up": values(up), "down": values(down)})


# A BLOB symbol is read as its text, as the quotes' and orders' are: the crypto engines refused it.
@pytest.mark.parametrize("limits_of", [limits_table, limits_of_bytes, limits_frame_of_bytes],
                         ids=["table", "BLOB table", "frame of bytes"])
@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_the_limit_table_binds_every_engine_that_takes_it(engines, family, limits_of):
    """A table whose up limit is below the scene's buy refuses the buy on every engine, the snapshot,
    bar, crypto and bond ones too, whose quotes here carry no limit of their own."""
    engine, details = make(engines, family)
    order = family.order("09:30:00", "ms")
    symbol = order["symbol"][0]
    price = order["bidPrice" if family.data_type == 3 else "price"][0]
    value_type = DEC if family.crypto else "DOUBLE"
    below = D(price) * D("0.99") if family.crypto else round(price * 0.99, 2)
    limits = limits_of(symbol, below, D(1) if family.crypto else 1.0, value_type)
    assert engine.set_limit_price(limits)
    family.play(engine)
    assert column(details, "orderStatus")[-1] == -1
    assert len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("family", FAMILIES, ids=repr)
def test_a_limit_symbol_of_bytes_not_utf8_is_refused_naming_it(engines, family):
    engine, _ = make(engines, family)
    value_type = DEC if family.crypto else "DOUBLE"
    limits = table({"symbol": [b"BT\xffC"], "up": [D(200) if family.crypto else 200.0], "down": [D(50) if family.crypto else 50.0]},
                   {"symbol": "BLOB", "up": value_type, "down": value_type})
    with pytest.raises(RuntimeError) as refusal:
        engine.set_limit_price(limits)
    assert str(refusal.value) == ("[PLUGIN::MatchingEngineSimulator]: The value b'BT\\xffC' (column symbol, row 0) is not "
                                  "UTF-8 text; STRING holds UTF-8 text only. ")


@pytest.mark.parametrize("side", ["order", "quote"])
@pytest.mark.parametrize("family", FAMILIES_AND_XSHG, ids=repr)
def test_a_time_between_two_milliseconds_is_refused_before_any_row_runs(engines, family, side):
    """Cut to its millisecond, an order could tie with a quote it came after."""
    engine, details = make(engines, family)
    clock = family.order_clock if side == "order" else family.quote_clock
    frame = (family.order if side == "order" else family.quote)(clock, "ns")
    time_column = "timestamp" if "timestamp" in frame else "tradeTime"
    frame = pd.concat([frame, frame]).reset_index(drop=True)
    frame.loc[1, time_column] += pd.Timedelta(999, "us")
    with pytest.raises(RuntimeError) as refusal:
        (engine.insert_order if side == "order" else engine.insert_market)(frame)
    assert str(refusal.value) == (f"[PLUGIN::MatchingEngineSimulator]: The value 2024.10.08T{clock}.000999000 (column "
                                  f"{time_column}, row 1) is not a whole number of milliseconds, as TIMESTAMP needs; "
                                  "NANOTIMESTAMP holds it. ")
    assert column(details, "orderStatus") == []


def time_kind(type_name):
    return "a time of day" if type_name in ("TIME", "SECOND", "MINUTE", "NANOTIME") else "a date with a time"


@pytest.mark.parametrize("first, second", [("TIMESTAMP", "TIME"), ("DATETIME", "SECOND"), ("NANOTIMESTAMP", "MINUTE"),
                                           ("TIMESTAMP", "NANOTIME"), ("TIME", "TIMESTAMP"), ("SECOND", "DATE")])
@pytest.mark.parametrize("side", ["order", "quote"])
@pytest.mark.parametrize("family", FAMILIES_AND_XSHG, ids=repr)
def test_a_time_of_day_and_a_dated_time_are_refused_before_any_row_runs(engines, family, side, first, second):
    """Read as a moment, a time of day falls on 1970-01-01: it would fill against any dated quote, or
    a dated order would never meet a quote of the day's times."""
    engine, details = make(engines, family)

    def frame(which, type_name):
        make_frame = family.order if which == "order" else family.quote
        clock = family.order_clock if which == "order" else family.quote_clock
        data = make_frame(clock, "ms")
        time_column = "timestamp" if "timestamp" in data else "tradeTime"
        types = family.order_types if which == "order" else family.quote_types
        return cv.convert_table(data, {**types, time_column: type_name}), time_column

    def send(which, data):
        (engine.insert_order if which == "order" else engine.insert_market)(data)

    other = "quote" if side == "order" else "order"
    send(other, frame(other, first)[0])
    before = (column(details, "orderStatus"), len(engine.get_open_orders()))
    data, time_column = frame(side, second)
    with pytest.raises(RuntimeError) as refusal:
        send(side, data)
    assert str(refusal.value) == (
        f"[PLUGIN::MatchingEngineSimulator]: The {'user order' if side == 'order' else 'quote'} column {time_column} "
        f"is {second}, {time_kind(second)}, but this engine's times are {first}, {time_kind(first)}: quotes and "
        "orders must hold times of one kind. ")
    assert (column(details, "orderStatus"), len(engine.get_open_orders())) == before
    # A table of the engine's own kind is still taken.
    send(side, frame(side, first)[0])


def tuple_row(frame):
    """The first row of a frame as a tuple: an array cell as a list of one array, an empty cell as None."""
    return tuple([v] if isinstance(v, (np.ndarray, list)) else None if pd.isna(v) else v
                 for v in frame.iloc[0].astype(object))


ARRAY_QUOTE_COLUMNS = [(family, name) for family in FAMILIES for name, type_ in family.quote_types.items()
                       if type_.endswith("[]")]


@pytest.mark.parametrize("family, name", ARRAY_QUOTE_COLUMNS, ids=[f"{f}-{n}" for f, n in ARRAY_QUOTE_COLUMNS])
def test_none_in_a_tuple_s_array_column_is_refused_naming_the_column(engines, family, name):
    """None is no list of levels: refused as a table's None in that column is, naming the column and
    its type, never as a BOOL the caller did not give."""
    engine, details = make(engines, family)
    quote = family.quote(family.quote_clock, "ms")
    quote[name] = [None]
    listed = tuple([None] if n == name else v for n, v in zip(quote.columns, tuple_row(quote)))
    # The same None as a tuple's value, as its list's one value and as a frame's column of None only.
    for data in (tuple_row(quote), listed, quote.astype({name: object})):
        with pytest.raises(RuntimeError) as refusal:
            engine.insert_market(data)
        assert str(refusal.value) == (f"[PLUGIN::MatchingEngineSimulator]: The value None (column {name}) must be "
                                      f"of {family.quote_types[name]} type: give a list of values, an empty one "
                                      "for none. ")
    assert len(details) == 0


@pytest.mark.parametrize("kind", ["TIMESTAMP", "NANOTIME"])
@pytest.mark.parametrize("side", ["order", "quote"])
@pytest.mark.parametrize("family", FAMILIES_AND_XSHG, ids=repr)
def test_none_as_a_tuple_s_time_is_refused_as_a_table_s_empty_time_on_engines_of_either_kind(engines, family,
                                                                                           side, kind):
    """None has no kind of its own: whatever kind the engine's times are, an empty time is refused as
    empty, by the tuple as by the table, never as a time of the dummy table's kind."""
    def frame(which):
        data = (family.order if which == "order" else family.quote)(
            family.order_clock if which == "order" else family.quote_clock, "ms")
        return data, "timestamp" if "timestamp" in data else "tradeTime"

    def send(engine, which, data):
        (engine.insert_order if which == "order" else engine.insert_market)(data)

    refusals = []
    for door in ("table", "tuple"):
        engine, _ = family.create()
        try:
            other = "quote" if side == "order" else "order"
            data, time_column = frame(other)
            types = family.order_types if other == "order" else family.quote_types
            send(engine, other, cv.convert_table(data, {**types, time_column: kind}))
            data, time_column = frame(side)
            data[time_column] = [None]
            types = family.order_types if side == "order" else family.quote_types
            with pytest.raises(RuntimeError) as refusal:
                send(engine, side, cv.convert_table(data, {**types, time_column: kind}) if door == "table"
                     else tuple_row(data))
            refusals.append(str(refusal.value))
        finally:
            engine.drop()
    assert refusals[1] == refusals[0]
    assert "empty" in refusals[0] and "kind" not in refusals[0]


# A role the map holds names a column: one the schema lacks (a misspelt name, "" or None) is refused
# at creation as a required role's is, never dropped, which would leave the role unread (a fill or
# kill order read as a plain one, a new low never reached). (family, map, role, the table's name)
MAPPED_ROLES = [
    ("stock_tick", "quote", "symbolSource", "tick quote table"),
    ("stock_tick", "order", "timeInForce", "user order table"),
    ("stock_snapshot", "quote", "highPrice", "snapshot quote table"),
    ("stock_snapshot", "quote", "tradePrice", "snapshot quote table"),
    ("stock_snapshot", "quote", "lastPrice", "snapshot quote table"),
    ("stock_snapshot", "order", "stopPrice", "user order table"),
    ("stock_minute_bar", "quote", "amount", "bar quote table"),
    ("futures_snapshot", "quote", "lowPrice", "futures snapshot quote table"),
    ("futures_snapshot", "order", "timeInForce", "futures user order table"),
    ("futures_snapshot", "order", "stopPrice", "futures user order table"),
    ("futures_minute_bar", "order", "timeInForce", "user order table"),
    ("crypto_snapshot", "quote", "symbolSource", "crypto snapshot quote table"),
    ("crypto_snapshot", "order", "timeInForce", "crypto user order table"),
    ("crypto_minute_bar", "order", "stopPrice", "crypto user order table"),
    ("crypto_minute_bar", "quote", "amount", "crypto bar quote table"),
    ("bond", "order", "channel", "XBond user order"),
]
BY_NAME = {f.name: f for f in FAMILIES}
# The settings under which a role of MAPPED_ROLES is looked up, where the family's default leaves it unread.
READ_WITH = {("stock_snapshot", "tradePrice"): {"matchingMode": 2.0}}


@pytest.mark.parametrize("name, which, role, table_name", MAPPED_ROLES, ids=[f"{c[0]}-{c[2]}" for c in MAPPED_ROLES])
def test_a_role_mapped_to_no_column_of_the_schema_is_refused(runtime, name, which, role, table_name):
    family = BY_NAME[name]
    settings = {"dataType": float(family.data_type), **READ_WITH.get((name, role), {})}
    for column_name, refusal in [("misspelt", f"Can't find column misspelt in {table_name}"),
                                 ("", f"Can't find column for {role} in {table_name}: its column name is empty."),
                                 (None, f"Can't find column for {role} in {table_name}: its column name is empty.")]:
        quote_map = {n: n for n in family.quote_types}
        order_map = {n: n for n in family.order_types}
        (quote_map if which == "quote" else order_map)[role] = column_name
        args = ["mapped_role", family.exchange, settings, empty(family.quote_types),
                quote_map, empty(family.order_types), order_map, empty(family.details)]
        with pytest.raises(RuntimeError) as info:
            cv.createMatchingEngineSimulator(*args).drop()
        assert str(info.value) == refusal
    assert cv.MatchingEngineSimulator.list() == []


def test_an_optional_role_mapped_to_a_column_of_another_name_is_read(engines):
    """The futures engine reads timeInForce from the column the map gives it: a fill-or-kill buy of
    more than the book offers is cancelled whole, not filled in part."""
    family = BY_NAME["futures_snapshot"]
    order_types = {**family.order_types, "tif": "INT"}
    details = empty(family.details)
    engine = cv.createMatchingEngineSimulator(
        "mapped_tif", family.exchange, {"dataType": 6.0}, empty(family.quote_types),
        {n: n for n in family.quote_types}, empty(order_types), {**{n: n for n in family.order_types},
                                                                   "timeInForce": "tif"}, details)
    engines.append(engine)
    engine.insert_market(family.quote(family.quote_clock, "ms"))
    order = family.order(family.order_clock, "ms")
    order["orderQty"] = ints(8)
    order["tif"] = ints(1, dtype="int32")
    engine.insert_order(order)
    assert column(details, "orderStatus") == [4, 2]
    assert column(details, "tradeQty") == [0, 8]


# A previous close is a price as a quote holds one: at least half the price step (else stored as no
# price) and below what the engine's 64-bit units hold. (family, half step too small, first too large)
PREV_CLOSE_BOUNDS = [("stock_tick", 0.0004, 9.2e15, "0.0005", "9.2e+15"),
                     ("stock_snapshot", 1e-300, 1e300, "0.0005", "9.2e+15"),
                     ("futures_snapshot", 0.0004, 9.2e15, "0.0005", "9.2e+15"),
                     ("bond", 0.000004, 9.2e13, "5e-06", "9.2e+13")]


@pytest.mark.parametrize("name, small, large, half_step, bound", PREV_CLOSE_BOUNDS, ids=[c[0] for c in PREV_CLOSE_BOUNDS])
def test_a_previous_close_is_held_to_the_price_domain_of_the_engine(engines, name, small, large, half_step, bound):
    engine, _ = make(engines, BY_NAME[name])
    with pytest.raises(RuntimeError) as info:
        engine.set_prev_close({"300001": 10.0, "300002": small})
    assert str(info.value) == (f"The previous close of 300002 is {small:g}: a previous close above 0 is at least half "
                               f"the price step, {half_step}, or it would be no price.")
    with pytest.raises(RuntimeError) as info:
        engine.set_prev_close({"300001": 10.0, "300002": large})
    assert str(info.value) == (f"The previous close of 300002 is {large:g}: a previous close is below {bound}, as "
                               "every price a quote holds.")
    assert engine.set_prev_close({"300001": float(half_step), "300002": float(bound) * 0.99})


# A book level whose price or quantity is empty is no level: a resting buy meets nothing in it, as in
# an empty side. The later quote's last price stays above the buy, so only a level could fill it.
# (family, config, the buy's price, a level below it, the quote's last price)
EMPTY_LEVELS = [("stock_snapshot", {"matchingMode": 3}, 10.5, 10.0, 11.0),
                ("stock_snapshot", {"matchingMode": 1}, 10.5, 10.0, 11.0),
                ("futures_snapshot", {}, 3505.0, 3501.0, 3510.0),
                ("crypto_snapshot", {}, "105", "101", "110")]


@pytest.mark.parametrize("name, config, buy, level, last", EMPTY_LEVELS,
                         ids=[f"{c[0]}-{list(c[1].values())}" for c in EMPTY_LEVELS])
def test_a_book_level_with_an_empty_price_or_quantity_fills_nothing(engines, name, config, buy, level, last):
    family = BY_NAME[name]
    value = D if family.crypto else float
    qty = D("5") if family.crypto else 100

    def quote(clock, prices, qtys):
        frame = family.quote(clock, "ms")
        data = {n: list(frame[n]) for n in frame.columns}
        data.update(lastPrice=[value(last)], offerPrice=[prices], offerQty=[qtys], totalOfferQty=[qty])
        return table(data, family.quote_types)

    fills = {}
    for case, prices, qtys in [("level", [value(level)], [qty]), ("empty quantity", [value(level)], [None]),
                               ("empty price", [None], [qty]), ("no level", [], [])]:
        engine, details = make(engines, family, **config)
        engine.insert_market(quote(family.quote_clock, [value(last)], [qty]))
        order = family.order(family.order_clock, "ms")
        order["price"] = decimals(buy) if family.crypto else [buy]
        order["orderQty"] = [qty] if not family.crypto else decimals("5")
        engine.insert_order(order)
        later = str(at(family.quote_clock) + np.timedelta64(3, "s"))[11:19]
        engine.insert_market(quote(later, prices, qtys))
        fills[case] = sum(column(details, "tradeQty"))
        engines.remove(engine)
        engine.drop()
    assert fills == {"level": qty, "empty quantity": 0, "empty price": 0, "no level": 0}
