"""Where each simulator configuration key acts, shown by runs: every declared key x every data type,
the key given values other than its default against the same small scene run without it. A key
acts in a data type when a value changes what the engine writes (order details, composite records,
book snapshots, open orders, whether the name is registered) or makes the creation refuse; it must
then be declared to act there. Where it is declared not to act, the run is the default run to the
row and the engine says the key is ignored; the only refusals there are a key's own documented
ones."""
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from simulator_support import SNAPSHOT_OUTPUT_TYPES, column, empty
from test_simulator_every_family import (BAR_TYPES, BOND_DETAIL_TYPES, BOND_ORDER_TYPES, BOND_TYPES, BOOK_TYPES,
                                         CRYPTO_BAR_TYPES, CRYPTO_BOOK_TYPES, CRYPTO_DETAIL_TYPES, CRYPTO_ORDER_TYPES,
                                         DETAIL_TYPES, ORDER_TYPES, TICK_TYPES, at, bar, bond_quote, crypto_bar,
                                         decimal_lists, decimals, ints, lists)

KEYS = {row["key"]: row for row in cv._config_key_tables()["simulator"]}
DATA_TYPES = [0, 1, 3, 4, 5, 6, 7, 8, 13, 14, 15]

# The values tried besides the default: each one the key takes. Several where one value alone
# would not reach every engine's rule (a bond engine matches alike under modes 1 and 2).
VALUES = {"latency": [100], "matchingMode": [2, 3], "orderBookMatchingRatio": [0.01], "matchingRatio": [0.0],
          "depth": [1], "outputInterval": [1, 5000], "outputQueuePosition": [1], "outputOrderBook": [1],
          "outputComposite": [1], "outputTimeInfo": [1], "registerByName": [0], "outputAcknowledgement": [0],
          "outputRejectDetails": [1], "outputYield": [0], "outputOrderTradeFlag": [1], "outputUserOrderId": [1],
          "bondPriceQuote": [0], "outputSeqNum": [1], "mutualTrigger": [1], "immediateOrderConfirmation": [1],
          "immediateCancel": [1], "tradeInLots": [0], "detectionInList": [1]}
# Keys shown only beside another setting: the book snapshots of the tick engines.
WITH = {"depth": {"outputOrderBook": 1}, "outputInterval": {"outputOrderBook": 1}}
# Refusals a key's row documents for the engines outside its data types.
OWN_REFUSALS = {"mutualTrigger": "mutualTrigger only supports stock tick and stock snapshot.",
                "immediateOrderConfirmation": "immediateOrderConfirmation only supports stock tick, stock snapshot, "
                                              "and XBond snapshot."}


def stamps(*clocks):
    """Times of the test day, "HH:MM:SS" or "HH:MM:SS.fff"."""
    whole = [clock.split(".")[0] for clock in clocks]
    millis = [int(clock.split(".")[1]) if "." in clock else 0 for clock in clocks]
    return pd.Series(np.array([at(w) + np.timedelta64(ms, "ms") for w, ms in zip(whole, millis)],
                              dtype="datetime64[ms]"))


def codes(*values):
    return ints(*values, dtype="int32")


def stock_orders(rows, symbol="000001"):
    """rows: (clock, orderType, price, qty, direction, orderId)."""
    clock, kind, price, qty, side, ids = zip(*rows)
    return pd.DataFrame({"symbol": [symbol] * len(rows), "timestamp": stamps(*clock), "orderType": codes(*kind),
                         "price": list(price), "orderQty": ints(*qty), "direction": codes(*side),
                         "orderId": ints(*ids)})


def crypto_orders(rows):
    clock, kind, price, qty, side, ids = zip(*rows)
    return pd.DataFrame({"symbol": ["BTC"] * len(rows), "timestamp": stamps(*clock), "orderType": codes(*kind),
                         "price": decimals(*price), "orderQty": decimals(*qty), "direction": codes(*side),
                         "orderId": ints(*ids), "timeInForce": codes(*[0] * len(rows))})


def books(clock, symbol, last, offer, qty, extra=None):
    return pd.DataFrame({"symbol": [symbol], "timestamp": stamps(clock), "lastPrice": [last],
                         "upLimitPrice": [np.nan], "downLimitPrice": [np.nan], "totalBidQty": ints(qty),
                         "totalOfferQty": ints(qty), "bidPrice": lists([last / 2], dtype="float64"),
                         "bidQty": lists([qty], dtype="int64"), "offerPrice": lists([offer], dtype="float64"),
                         "offerQty": lists([qty], dtype="int64"), **(extra or {})})


def crypto_books(clock, symbol, last, offer, bid):
    return pd.DataFrame({"symbol": [symbol], "timestamp": stamps(clock), "lastPrice": decimals(last),
                         "upLimitPrice": decimals("0"), "downLimitPrice": decimals("0"), "totalBidQty": decimals("10"),
                         "totalOfferQty": decimals("5"), "bidPrice": decimal_lists([bid]),
                         "bidQty": decimal_lists(["10"]), "offerPrice": decimal_lists([offer]),
                         "offerQty": decimal_lists(["1"]), "highPrice": decimals("110"), "lowPrice": decimals("90")})


def ticks(rows, symbol="000001"):
    """rows: (clock, price, qty, buyNo, sellNo, direction, seqNum): exchange limit orders."""
    clock, price, qty, buy, sell, side, seq = zip(*rows)
    n = len(rows)
    return pd.DataFrame({"symbol": [symbol] * n, "timestamp": stamps(*clock), "sourceType": codes(*[0] * n),
                         "orderType": codes(*[2] * n), "price": list(price), "qty": ints(*qty),
                         "buyNo": ints(*buy), "sellNo": ints(*sell), "direction": codes(*side), "seqNum": ints(*seq)})


def bond_orders(rows):
    """rows: (clock, orderType, direction, orderId, price, qty)."""
    clock, kind, side, ids, price, qty = zip(*rows)
    buy = [s == 1 for s in side]
    return pd.DataFrame({"symbol": ["B"] * len(rows), "timestamp": stamps(*clock), "orderType": codes(*kind),
                         "direction": codes(*side), "orderId": ints(*ids), "settlType": codes(*[0] * len(rows)),
                         "bidPrice": [p if b else 0.0 for p, b in zip(price, buy)],
                         "bidQty": ints(*[q if b else 0 for q, b in zip(qty, buy)]),
                         "askPrice": [0.0 if b else p for p, b in zip(price, buy)],
                         "askQty": ints(*[0 if b else q for q, b in zip(qty, buy)]), "channel": ["X_BOND"] * len(rows)})


# ---- one scene per kind of engine: (quote, order) steps in time order ----
# A fill against a level (taking part of it), an order resting below, an order of lot size the
# stock rules refuse, another symbol's quote between (time moving on for every symbol), then a
# quote whose last price reaches the resting orders while its levels do not.

def snapshot_scene(symbol, price, step, lot, extra=None):
    def quote(clock, last, offer, of=symbol):
        return books(clock, of, last, offer, lot, extra)
    orders = stock_orders([("09:30:00", 5, price, 2 * lot, 1, 1), ("09:30:01", 5, price - step, lot, 1, 2),
                           ("09:30:01", 5, price, lot // 2 or 1, 1, 3)], symbol)
    return [("quote", quote("09:30:00", price, price)), ("order", orders),
            ("quote", quote("09:30:02", price, price, "OTHER")),
            ("quote", quote("09:30:03", price - step, price + step)),
            ("quote", quote("09:30:05", price - step, price + step))]


def crypto_snapshot_scene():
    """The engine's own steps: a resting buy filled from the best bid its side lost, one filled by the
    low price (mode 3), one by the last price."""
    return [("quote", crypto_books("12:00:00", "BTC", "100", "100", "95")),
            ("order", crypto_orders([("12:00:00", 5, "100", "2", 1, 1), ("12:00:01", 5, "92", "1", 1, 2)])),
            ("quote", crypto_books("12:00:02", "ETH", "100", "100", "95")),
            ("quote", crypto_books("12:00:03", "BTC", "101", "101", "94")),
            ("order", crypto_orders([("12:00:04", 5, "96", "1", 1, 3)])),
            ("quote", crypto_books("12:00:05", "BTC", "95", "101", "94"))]


def bar_scene(symbol, extra=None):
    def quote(clock, of=symbol):
        return bar(clock, "ms", of, **(extra or {}))
    return [("order", stock_orders([("09:30:00", 5, 10.2, 200, 1, 1), ("09:30:00", 5, 9.0, 100, 1, 2)], symbol)),
            ("quote", quote("09:31:00")), ("quote", quote("09:32:00", "OTHER")), ("quote", quote("09:33:00"))]


def crypto_bar_scene():
    return [("order", crypto_orders([("12:00:00", 5, "102", "2", 1, 1), ("12:00:00", 5, "90", "1", 1, 2)])),
            ("quote", crypto_bar("12:01:00", "ms")), ("quote", crypto_bar("12:02:00", "ms").assign(symbol=["ETH"])),
            ("quote", crypto_bar("12:03:00", "ms"))]


def tick_scene():
    return [("quote", ticks([("09:30:00", 10.0, 100, 0, 1, 2, 1)])),
            ("order", stock_orders([("09:30:01", 5, 10.0, 200, 1, 1), ("09:30:01", 5, 9.5, 100, 1, 2),
                                    ("09:30:01", 5, 10.0, 50, 1, 3)])),
            ("quote", ticks([("09:30:01.020", 20.0, 100, 0, 9, 2, 1)], "000002")),
            ("quote", ticks([("09:30:01.050", 8.0, 100, 2, 0, 1, 2)])),
            ("quote", ticks([("09:30:02", 9.0, 100, 3, 0, 1, 3), ("09:30:03", 9.0, 100, 4, 0, 1, 4),
                             ("09:30:09", 9.1, 100, 5, 0, 1, 5)]))]


def bond_scene():
    return [("quote", bond_quote("12:00:00", "ms")),
            ("order", bond_orders([("12:00:00", 1, 1, 1, 100.1, 200000), ("12:00:01", 1, 1, 2, 99.0, 100000)])),
            ("order", bond_orders([("12:00:02", 6, 1, 2, 99.0, 100000)])),
            ("quote", bond_quote("12:00:03", "ms"))]


FUTURES_BOOK = {**BOOK_TYPES, "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
FUTURES_EXTRA = {"highPrice": [3600.0], "lowPrice": [3400.0]}
# data type: (exchange, quote types, order types, detail types, scene)
ENGINES = {
    0: ("XSHE", TICK_TYPES, ORDER_TYPES, DETAIL_TYPES, tick_scene),
    1: ("XSHE", BOOK_TYPES, ORDER_TYPES, DETAIL_TYPES, lambda: snapshot_scene("000001", 10.0, 0.5, 100)),
    3: ("XSHE", BOND_TYPES, BOND_ORDER_TYPES, BOND_DETAIL_TYPES, bond_scene),
    4: ("XSHE", BAR_TYPES, ORDER_TYPES, DETAIL_TYPES, lambda: bar_scene("000001")),
    5: ("XSHE", BAR_TYPES, ORDER_TYPES, DETAIL_TYPES, lambda: bar_scene("000001")),
    6: ("commodity", FUTURES_BOOK, ORDER_TYPES, DETAIL_TYPES,
        lambda: snapshot_scene("rb2501", 3501.0, 1.0, 4, FUTURES_EXTRA)),
    7: ("equity", {**BAR_TYPES, "amount": "DOUBLE"}, ORDER_TYPES, DETAIL_TYPES,
        lambda: bar_scene("IF2501", {"amount": [0.0]})),
    8: ("equity", {**BAR_TYPES, "amount": "DOUBLE"}, ORDER_TYPES, DETAIL_TYPES,
        lambda: bar_scene("IF2501", {"amount": [0.0]})),
    13: ("crypto", CRYPTO_BOOK_TYPES, CRYPTO_ORDER_TYPES, CRYPTO_DETAIL_TYPES, crypto_snapshot_scene),
    14: ("crypto", CRYPTO_BAR_TYPES, CRYPTO_ORDER_TYPES, CRYPTO_DETAIL_TYPES, crypto_bar_scene),
    15: ("crypto", CRYPTO_BAR_TYPES, CRYPTO_ORDER_TYPES, CRYPTO_DETAIL_TYPES, crypto_bar_scene),
}
NAME = "keys_act"


def run(data_type, config, book_table):
    """(what the scene wrote, or the refusal's text; the warnings of the creation and the run)."""
    exchange, quotes, orders, details_types, scene = ENGINES[data_type]
    details, composite = empty(details_types), empty({"kind": "INT", "record": "BLOB"})
    snapshots = empty(SNAPSHOT_OUTPUT_TYPES) if book_table else None
    settings = {"dataType": float(data_type), **{k: float(v) for k, v in config.items()}}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            engine = cv.createMatchingEngineSimulator(NAME, exchange, settings, empty(quotes), {n: n for n in quotes},
                                                      empty(orders), {n: n for n in orders}, details, composite,
                                                      snapshots)
        except RuntimeError as refusal:
            return "refused: " + str(refusal), [str(w.message) for w in caught]
        try:
            for kind, frame in scene():
                (engine.insert_market if kind == "quote" else engine.insert_order)(frame)
            try:
                cv._global_call("getStreamEngine", NAME)
                registered = True
            except cv.DatabaseError:
                registered = False
            wrote = {"details": {n: column(details, n) for n in details_types if n != "sysReceiveTime"},
                     "composite": column(composite, "kind"),
                     "open": engine.get_open_orders().to_pandas().to_dict("list"),
                     "registered": registered}
            if snapshots is not None:
                wrote["snapshots"] = {n: [repr(v) for v in column(snapshots, n)] for n in SNAPSHOT_OUTPUT_TYPES}
        finally:
            engine.drop()
    return wrote, [str(w.message) for w in caught]


_defaults = {}


def default_run(data_type, with_config):
    key = (data_type, tuple(sorted(with_config.items())))
    if key not in _defaults:
        _defaults[key] = run(data_type, with_config, bool(with_config))[0]
    return _defaults[key]


def declared_to_act(key, data_type):
    engines = KEYS[key]["engines"]
    return engines == "all" or (engines != "none" and str(data_type) in engines.replace(" and ", ", ").split(", "))


CASES = [(key, data_type) for key in KEYS if key != "dataType" for data_type in DATA_TYPES]


def test_every_key_has_values_to_try():
    assert set(VALUES) == set(KEYS) - {"dataType"}


@pytest.mark.parametrize("key, data_type", CASES, ids=[f"{k}-{d}" for k, d in CASES])
def test_a_key_acts_exactly_in_the_data_types_it_is_declared_to_act_in(runtime, key, data_type):
    with_config = WITH.get(key, {})
    before = default_run(data_type, with_config)
    assert not isinstance(before, str), before
    declared = declared_to_act(key, data_type)
    runs = [run(data_type, {**with_config, key: value}, bool(with_config)) for value in VALUES[key]]
    said_ignored = [[text for text in said if text.startswith(f"config key '{key}' is not read by the ")]
                    for _, said in runs]
    if declared:
        assert any(after != before for after, _ in runs), \
            f"{key} changes nothing the scene shows in data type {data_type}, declared to act there"
        assert not any(said_ignored), said_ignored
        return
    for value, (after, said), ignored in zip(VALUES[key], runs, said_ignored):
        if key in OWN_REFUSALS and after == "refused: " + OWN_REFUSALS[key]:
            assert not ignored, ignored      # refused, so not said to be ignored first
            continue
        assert after == before, f"{key}={value} acts in data type {data_type}, declared {KEYS[key]['engines']}: {after}"
        assert len(ignored) == 1 and ignored[0].endswith(f" engine (data type {data_type}) and is ignored."), said
