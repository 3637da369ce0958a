"""A futures snapshot whose side is empty (or shorter than before) has no price there: a resting order
on that contract fills on what its own quotes say, never on levels left by an earlier row, another
contract's or its own. Both doors: the backtest (dataType 1), whose intake reuses one quote record
across rows, and the simulator's futures snapshot engine fed directly."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from simulator_support import ORDER_DETAIL_TYPES, USER_ORDER_TYPES, column, empty, table

DAY = np.datetime64("2024-01-02", "D")
OWN, OTHER = "IF2401", "IC2401"
QUOTE_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
               "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
               "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
               "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
FILLS = (0, 1)  # partly filled, filled; the cancel at the run's end also carries a quantity
SIMULATOR_QUOTE_TYPES = {k: v for k, v in QUOTE_TYPES.items() if k not in ("symbolSource", "tradingDay")}


def stamp(k):
    return DAY.astype("datetime64[ms]") + np.timedelta64(9 * 3600 * 1000 + 31 * 60000 + k * 3000, "ms")


def quote(symbol, k, bids, offers):
    # The last price stays between the orders' prices and the low and high never move, so only the
    # book can fill an order here.
    return {"symbol": symbol, "symbolSource": "CFFEX", "timestamp": stamp(k), "tradingDay": DAY, "lastPrice": 95.5,
            "upLimitPrice": 110.0, "downLimitPrice": 80.0, "totalBidQty": 10, "totalOfferQty": 10,
            "bidPrice": list(bids), "bidQty": [10] * len(bids), "offerPrice": list(offers),
            "offerQty": [10] * len(offers), "highPrice": 101.0, "lowPrice": 90.0}


def rows(own, other=None):
    """Quotes of OWN, one a step, each after OTHER's quote of the same step when `other` is given:
    own and other are lists of (bids, offers)."""
    out = []
    for k, (bids, offers) in enumerate(own):
        if other is not None and k > 0:
            out.append(quote(OTHER, k, *other))
        out.append(quote(OWN, k, bids, offers))
    return out


def backtest_fill_steps(engines, name, quotes, price, direction):
    """The steps at which a one-lot limit order on OWN, sent on its first quote, fills."""
    engines.append(name)

    def initialize(context):
        context["sent"] = False

    def on_snapshot(context, msg, indicators):
        if msg["symbol"] == OWN and not context["sent"]:
            context["sent"] = True
            cv.plugin_backtest_submitOrder(context["engine"], (OWN, "CFFEX", msg["timestamp"], np.int32(5), price,
                                                               0.0, np.int64(1), np.int32(direction), np.int32(0)),
                                           "o")

    reference = pd.DataFrame({"symbol": [OTHER, OWN], "multiplier": 10.0, "marginRatio": 0.1, "tradeUnit": 1.0,
                              "priceUnit": 1.0, "priceTick": 0.05, "commission": 2.0,
                              "deliveryCommissionMode": np.array([1, 1], dtype="int32")})
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(1), "strategyGroup": "futures", "cash": 1e6}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference)
    frame = pd.DataFrame(quotes)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, QUOTE_TYPES))
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(end, QUOTE_TYPES))
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    filled = details[details["orderStatus"].isin(FILLS)]
    return [(steps_of(t), p) for t, p in zip(filled["tradeTime"], filled["tradePrice"])]


def simulator_fill_steps(runtime, name, quotes, price, direction):
    details = empty(ORDER_DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        name, "equity", {"dataType": 6.0}, empty(SIMULATOR_QUOTE_TYPES), {n: n for n in SIMULATOR_QUOTE_TYPES},
        empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES}, details)
    try:
        def insert(batch):
            engine.insert_market(table({n: [q[n] for q in batch] for n in SIMULATOR_QUOTE_TYPES},
                                       SIMULATOR_QUOTE_TYPES))
        insert(quotes[:1])
        engine.insert_order(table({"symbol": [OWN], "timestamp": [stamp(0)], "orderType": [5], "price": [price],
                                   "orderQty": [1], "direction": [direction], "orderId": [1]}, USER_ORDER_TYPES))
        insert(quotes[1:])
        return [(steps_of(t), p) for t, p, status in zip(column(details, "tradeTime"), column(details, "tradePrice"),
                                                         column(details, "orderStatus")) if status in FILLS]
    finally:
        engine.drop()


def steps_of(time):
    return int((np.datetime64(time, "ms") - stamp(0)) // np.timedelta64(3000, "ms"))


BID_EMPTIES = [([95.0], [96.0]), ([95.0], [96.0]), ([], [96.0]), ([94.0], [96.0])]
OFFER_EMPTIES = [([95.0], [96.0]), ([95.0], [96.0]), ([95.0], []), ([95.0], [96.5])]
SHORTER_OFFERS = [([95.0], [95.95, 96.0, 96.1]), ([95.0], [95.95, 96.0, 96.1]), ([95.0], [96.5]),
                  ([95.0], [96.5])]
SHORTER_BIDS = [([94.5, 94.4], [96.0]), ([94.5, 94.4], [96.0]), ([94.0], [96.0]), ([94.0], [96.0])]

# (label, quotes, order price, direction 1 buy / 2 sell, fills as (step, price)).
CASES = [
    # A buy below the best bid: the bid side empties, then comes back lower. Nothing of its own
    # book was at or below the order and then gone.
    ("bid empties after another contract's lower bid", rows(BID_EMPTIES, ([94.5], [100.2])), 94.9, 1, []),
    # The best bid 94.5 below the buy goes when the side empties: that step fills, not the next.
    ("bid empties after its own lower bid", rows([([94.5], [96.0])] * 2 + BID_EMPTIES[2:]), 94.9, 1,
     [(2, 94.9)]),
    # A sell below the best offer: an empty offer side is no higher offer.
    ("offer empties after another contract's higher offer", rows(OFFER_EMPTIES, ([94.5], [100.2])), 95.9, 2, []),
    ("offer empties after its own best offer", rows([([95.0], [95.95])] * 2 + OFFER_EMPTIES[2:]), 95.9, 2, []),
    # Fewer levels than before, none empty: the best level is the row's own.
    ("offers shorter after another contract's", rows(SHORTER_OFFERS, ([94.5], [100.2, 100.4, 100.6])), 95.9, 2,
     [(2, 95.9)]),
    ("bids shorter after another contract's", rows(SHORTER_BIDS, ([94.8, 94.7, 94.6], [100.2])), 94.9, 1,
     [(2, 94.9)]),
    ("bids shorter after its own", rows(SHORTER_BIDS), 94.9, 1, [(2, 94.9)]),
]


@pytest.mark.parametrize("label, quotes, price, direction, expected", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("door", ["backtest", "simulator"])
def test_an_empty_or_shorter_side_fills_only_on_the_contracts_own_prices(engines, runtime, door, label, quotes,
                                                                         price, direction, expected):
    name = f"fut_sides_{door}_{CASES.index(next(c for c in CASES if c[0] == label))}"
    if door == "backtest":
        fills = backtest_fill_steps(engines, name, quotes, price, direction)
    else:
        fills = simulator_fill_steps(runtime, name, quotes, price, direction)
    assert fills == [(step, pytest.approx(p)) for step, p in expected]
