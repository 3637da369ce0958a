"""A market order sent at another symbol's snapshot, on a symbol whose latest snapshot is older,
waits for its own symbol's next snapshot and there meets the book of its own time, the older one's
levels, its rows stamped with the next snapshot's time; what those levels cannot fill rests and fills
at the next snapshot's last price (a Shanghai stock market order cancels it). The crypto, futures and
stock snapshot engines alike."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

START = pd.Timestamp("2024-03-05 09:40:00")
# seconds after START: the other symbol quotes at 0, 3, 6 and 12, the ordered one at 0 and 9; the
# order goes out at the other symbol's 3-second snapshot
OTHER_SECONDS, OWN_SECONDS, SENT_AT = (0, 3, 6, 12), (0, 9), 3
OLD_OFFERS, NEXT_OFFERS, NEXT_LAST = [51.0, 55.0], [60.0, 65.0], 58.0


def book_rows(own, other, extra):
    """The snapshots in time order: the ordered symbol offers 1 at 51 and 1 at 55, then 3 at 60 and 3
    at 65 with a last price of 58."""
    rows = []
    for seconds in sorted(set(OTHER_SECONDS) | set(OWN_SECONDS)):
        if seconds in OTHER_SECONDS:
            rows.append(dict(symbol=other, seconds=seconds, last=100.0, offers=[101.0, 105.0], qty=1))
        if seconds in OWN_SECONDS:
            first = seconds == OWN_SECONDS[0]
            rows.append(dict(symbol=own, seconds=seconds, last=50.0 if first else NEXT_LAST,
                             offers=OLD_OFFERS if first else NEXT_OFFERS, qty=1 if first else 3))
    out = []
    for r in rows:
        time = START + pd.Timedelta(seconds=r["seconds"])
        out.append(dict(symbol=r["symbol"], timestamp=time, lastPrice=r["last"], bidPrice=[r["last"] - 1.0],
                        offerPrice=r["offers"], **extra(time, r)))
    return pd.DataFrame(out)


def crypto_run():
    symbols = (("BTCUSDT", 0), ("ETHUSDT", 0))

    def extra(time, r):
        return dict(contractType=0, tradingDay=time.normalize(), upLimitPrice=0.0, downLimitPrice=0.0,
                    totalBidQty=5.0, totalOfferQty=5.0, bidQty=[1.0], offerQty=[float(r["qty"])] * 2,
                    highPrice=r["last"] * 2, lowPrice=r["last"] / 2)

    reference = cv.convert_table(pd.DataFrame(
        [[s, kind, 1.0, 0.0, 1.0, 0.0, 0.0, 2] for s, kind in symbols],
        columns=["symbol", "contractType", "contractSize", "marginRatio", "tradeUnit", "takerRate", "makerRate",
                 "deliveryCommissionMode"]),
        {"symbol": "STRING", "contractType": "INT", "contractSize": "DOUBLE", "marginRatio": "DOUBLE",
         "tradeUnit": "DOUBLE", "takerRate": "DOUBLE", "makerRate": "DOUBLE", "deliveryCommissionMode": "INT"})
    funding = cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                               {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})
    config = {"startDate": np.datetime64("2024-03-05"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "cryptocurrency", "dataType": np.int32(1), "fundingRate": funding,
              "cash": {"spot": 10_000, "futures": 0, "option": 0}}

    def send(context, qty):
        now = context["tradeTime"]
        cv.plugin_backtest_submitOrder(context["engine"], ("ETHUSDT", "", now, 0, Decimal(0), 0, 0, Decimal(qty), 1,
                                                           0, 0, now), "m", np.int32(0), "spot")

    frame = book_rows("ETHUSDT", "BTCUSDT", extra)
    types = {"contractType": "INT", "symbol": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
             "bidPrice": "DOUBLE[]", "bidQty": "DOUBLE[]", "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]"}
    return config, reference, send, frame, types, ("spot",)


def futures_run():
    def extra(time, r):
        return dict(symbolSource="CFFEX", tradingDay=time.normalize(), upLimitPrice=200.0, downLimitPrice=10.0,
                    totalBidQty=10, totalOfferQty=10, bidQty=[10], offerQty=[r["qty"]] * 2, highPrice=150.0,
                    lowPrice=40.0)

    reference = pd.DataFrame({"symbol": ["IC2401", "IF2401"], "multiplier": 10.0, "marginRatio": 0.1,
                              "tradeUnit": 1.0, "priceUnit": 1.0, "priceTick": 0.05, "commission": 2.0,
                              "deliveryCommissionMode": np.array([1, 1], dtype="int32")})
    config = {"startDate": np.datetime64("2024-03-05"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "futures", "dataType": np.int32(1), "cash": 1e6}

    def send(context, qty):
        cv.plugin_backtest_submitOrder(context["engine"], ("IF2401", "CFFEX", context["tradeTime"], np.int32(0), 0.0,
                                                           0.0, np.int64(qty), np.int32(1), np.int32(0)), "m")

    frame = book_rows("IF2401", "IC2401", extra)
    types = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
             "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]",
             "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
    return config, reference, send, frame, types, ()


def stock_run():
    def extra(time, r):
        return dict(symbolSource="XSHG", upLimitPrice=r["last"] * 1.5, downLimitPrice=r["last"] * 0.5,
                    totalBidQty=1000, totalOfferQty=1000, bidQty=[1000], offerQty=[r["qty"] * 100] * 2)

    config = {"startDate": np.datetime64("2024-03-05"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "stock", "dataType": np.int32(1), "cash": 1e7}

    def send(context, qty):
        cv.plugin_backtest_submitOrder(context["engine"], ("600036.XSHG", context["tradeTime"], np.int32(0), 0.0,
                                                           np.int64(qty * 100), np.int32(1)), "m")

    frame = book_rows("600036.XSHG", "600000.XSHG", extra)
    types = {"timestamp": "TIMESTAMP", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
             "offerQty": "LONG[]"}
    return config, None, send, frame, types, ()


WALKED = [(51.0, 1), (55.0, 1)]
# (engine, quantity in lots of the level size, the fills as (price, lots))
CASES = [
    (crypto_run, 2, WALKED),
    (futures_run, 2, WALKED),
    (stock_run, 2, WALKED),
    # the third lot rests and fills at the next snapshot's last price
    (crypto_run, 3, WALKED + [(NEXT_LAST, 1)]),
    (futures_run, 3, WALKED + [(NEXT_LAST, 1)]),
    # a Shanghai market order (type 0) cancels what the levels leave
    (stock_run, 3, WALKED),
]


@pytest.mark.parametrize("make, qty, fills", CASES,
                         ids=[f"{c[0].__name__.split('_')[0]}-{c[1]}" for c in CASES])
def test_a_market_order_meets_the_book_of_its_own_time_stamped_with_the_next_snapshot(runtime, make, qty, fills):
    config, reference, send, frame, types, account = make()
    sent_at = START + pd.Timedelta(seconds=SENT_AT)
    sent = []

    def on_snapshot(context, msg, indicators):
        if not sent and pd.Timestamp(str(context["tradeTime"]).replace(".", "-", 2)) == sent_at:
            sent.append(True)
            send(context, qty)

    name = f"older_snapshot_{make.__name__}_{qty}"
    callbacks = {"onSnapshot": cv.FunctionDef(on_snapshot)}
    engine = (cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
              if reference is not None else cv.plugin_backtest_createBacktester(name, config, callbacks))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, types))
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame.iloc[[-1]].assign(symbol="END"), types))
        trades = cv.plugin_backtest_getTradeDetails(engine, *account).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    assert sent
    filled = trades[trades["orderStatus"].isin([0, 1])]
    lot = 100 if make is stock_run else 1
    assert [(float(p), float(q) / lot) for p, q in zip(filled["tradePrice"], filled["tradeQty"])] == fills
    assert (trades["sendTime"] == sent_at).all()
    assert (trades["tradeTime"] == START + pd.Timedelta(seconds=OWN_SECONDS[1])).all()
