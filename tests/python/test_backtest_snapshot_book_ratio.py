"""orderBookMatchingRatio on the futures, option, crypto and multi-asset futures snapshots: when the
best bid a resting buy sits at is gone from the next snapshot, the buy takes the ratio's share of
that level (the whole level when the key is not given), and the key is not said to be ignored."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from test_config_keys_act import DAY, FUT_SNAP_TYPES, Crypto, Futures, Multi, Option, run

# seconds after 10:01:00, best bid; a level of 100 (crypto: 5) each side, last between them
BIDS = ((0, 0), (3, -1), (6, -1))  # the first best bid has gone at the second snapshot


def futures_rows(symbols, last, step, qty, extra=None):
    rows = []
    for seconds, move in BIDS:
        time = np.datetime64(f"{DAY}T10:01:00", "ms") + np.timedelta64(seconds * 1000, "ms")
        bid = last - step + move * step
        for symbol in symbols:
            rows.append(dict(symbol=symbol, symbolSource="SHFE", timestamp=time, lastPrice=last,
                             upLimitPrice=last * 1.1, downLimitPrice=last * 0.9, totalBidQty=qty, totalOfferQty=qty,
                             bidPrice=[bid], bidQty=[qty], offerPrice=[last + step], offerQty=[qty],
                             tradingDay=time.astype("datetime64[D]"), highPrice=last + step, lowPrice=last - step,
                             **(extra or {})))
    frame = pd.DataFrame(rows)
    return pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")], ignore_index=True)


class FuturesLevelGone(Futures):
    def data(self, data_type):
        return cv.convert_table(futures_rows(self.symbols, 3800.0, 1.0, 100), FUT_SNAP_TYPES)

    def orders(self, context, data_type):
        cv.plugin_backtest_submitOrder(context["engine"], (self.symbols[0], "SHFE", context["tradeTime"], 5, 3799.0,
                                                           0.0, 50, 1, 0), "b")


class OptionLevelGone(Option):
    def data(self, data_type):
        frame = futures_rows(self.symbols, 100.0, 1.0, 100, {"underlyingPrice": 3800.0})
        return cv.convert_table(frame, dict(FUT_SNAP_TYPES, underlyingPrice="DOUBLE"))

    def orders(self, context, data_type):
        cv.plugin_backtest_submitOrder(context["engine"], (self.symbols[0], "SHFE", context["tradeTime"], 5, 99.0, 0.0,
                                                           50, 1, 0), "b")


class MultiLevelGone(Multi):
    def data(self, data_type):
        frame = futures_rows(("RB2405",), 3800.0, 1.0, 100).assign(assetType=np.int32(1))
        return {"multiAsset": cv.convert_table(frame, dict(FUT_SNAP_TYPES, assetType="INT"))}

    def subscribe(self, context, data_type):
        pass

    def orders(self, context, data_type):
        order = ("RB2405", "SHFE", context["tradeTime"], np.int32(5), 3799.0, 0.0, 0.0, np.int32(50), np.int32(1),
                 0.0, np.int32(0), None)
        cv.plugin_backtest_submitOrder(context["engine"], order, "b", np.int32(0), "futures")


class CryptoLevelGone(Crypto):
    def data(self, data_type):
        rows = []
        for seconds, move in BIDS:
            time = np.datetime64(f"{DAY}T10:01:00", "ms") + np.timedelta64(seconds * 1000, "ms")
            for symbol, kind in self.symbols.items():
                rows.append(dict(contractType=kind, symbol=symbol, tradingDay=time.astype("datetime64[D]"),
                                 upLimitPrice=0.0, downLimitPrice=0.0, timestamp=time, lastPrice=150.0,
                                 totalBidQty=5.0, totalOfferQty=5.0, bidPrice=[149.0 + move], bidQty=[5.0],
                                 offerPrice=[151.0], offerQty=[5.0], highPrice=151.0, lowPrice=149.0))
        types = {"tradingDay": "DATE", "timestamp": "TIMESTAMP", "contractType": "INT", "bidPrice": "DOUBLE[]",
                 "bidQty": "DOUBLE[]", "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]"}
        return cv.convert_table(pd.DataFrame(rows), types)

    def orders(self, context, data_type):
        time = context["tradeTime"]
        order = ("SOLUSDT-PERP", "", time, 5, Decimal("149"), 0, 0, Decimal("4"), 1, 0, 0, time)
        cv.plugin_backtest_submitOrder(context["engine"], order, "b", np.int32(0), "futures")


def filled(outputs):
    """The filled quantity of the trade details' text (status 0 or 1)."""
    lines = outputs[1].splitlines()
    header = lines[0].split()
    qty_at, status_at = header.index("tradeQty") - len(header), header.index("orderStatus") - len(header)
    return sum(float(cells[qty_at]) for cells in (line.split() for line in lines[1:]) if cells[status_at] in ("0", "1"))


@pytest.mark.parametrize("scenario, ratio, whole, share", [
    (FuturesLevelGone(), 0.1, 50.0, 10.0),
    (OptionLevelGone(), 0.1, 50.0, 10.0),
    (MultiLevelGone(), 0.1, 50.0, 10.0),
    (CryptoLevelGone(), 0.2, 4.0, 1.0),
], ids=["futures", "option", "multiAsset", "cryptocurrency"])
def test_a_resting_order_takes_the_ratios_share_of_a_gone_level(runtime, scenario, ratio, whole, share):
    base = run(scenario, 1, {})
    given = run(scenario, 1, {"orderBookMatchingRatio": ratio})
    assert base[0] == given[0] == "ran", (base[:2], given[:2])
    assert not [w for w in given[1] if "orderBookMatchingRatio" in w], given[1]
    assert (filled(base[2]), filled(given[2])) == (whole, share)
