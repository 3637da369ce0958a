"""A crypto account's equity is the cash put in plus its pnl to the eighth place after every day's
settlement too: an order filled in parts gives back all the money and fee it froze, though its
fills' shares of the frozen amounts, each cut to eight places, need not add up to the whole."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from test_backtest_crypto_cash import ACCOUNTS, SNAPSHOT_TYPES, security

DAYS = ("2024-03-04", "2024-03-05", "2024-03-06")
CASH = Decimal(1000)
# Per day, one limit order at the day's second snapshot: (quantity, price, direction), 1 buying (to
# open), 3 selling (to close the long). Each snapshot offers 1 at 101 and 1 at 105 and bids 1 at 99
# and 1 at 98: an order fills in parts, an odd rest at the next snapshot against its last price.
ORDERS = {
    "2024-03-04": ("2.12345679", "106.12345678", 1),
    "2024-03-05": ("1.33333333", "105.55555555", 1),
    "2024-03-06": ("2.33333334", "97.12345671", 3),
}
LAST = 100.12345678


def day_snapshots(contract):
    stamps = np.concatenate([np.datetime64(day + "T00:00", "ms") + np.arange(4) * np.timedelta64(3000, "ms")
                             for day in DAYS])
    n = len(stamps)
    frame = pd.DataFrame({"contractType": contract, "symbol": ACCOUNTS[contract][0], "timestamp": stamps,
                          "tradingDay": stamps.astype("datetime64[D]"), "lastPrice": LAST, "upLimitPrice": 0.0,
                          "downLimitPrice": 0.0, "totalBidQty": 2.0, "totalOfferQty": 2.0,
                          "bidPrice": [[99.0, 98.0]] * n, "bidQty": [[1.0, 1.0]] * n,
                          "offerPrice": [[101.0, 105.0]] * n, "offerQty": [[1.0, 1.0]] * n,
                          "highPrice": 200.0, "lowPrice": 50.0})
    return cv.convert_table(frame, SNAPSHOT_TYPES)


def gap(row):
    """Equity less what was put in and the pnl: 0 on every row."""
    pnl = row["floatingPnl"] + row["realizedPnl"]
    return row["totalEquity"] - (CASH + pnl)


@pytest.mark.parametrize("contract", [0, 2], ids=["spot", "futures"])
def test_equity_is_the_cash_put_in_plus_the_pnl_after_each_settlement(engines, contract):
    symbol, account = ACCOUNTS[contract]
    seen = []

    def on_snapshot(context, msg, indicators):
        now = context["tradeTime"].to_python()
        order = ORDERS.get(str(now.date()))
        if order is not None and now.second == 3:
            qty, price, direction = order
            cv.plugin_backtest_submitOrder(context["engine"], (
                symbol, "", context["tradeTime"], np.int32(5), Decimal(price), 0, 0, Decimal(qty),
                np.int32(direction), 0, np.int32(0), context["tradeTime"]),
                "x", np.int32(0), account)

    def after(context):
        row = cv.plugin_backtest_getTotalPortfolios(context["engine"], account).to_pandas().iloc[0]
        seen.append((str(context["tradeDate"]), gap(row)))

    settings = {"startDate": np.datetime64(DAYS[0]), "endDate": np.datetime64(DAYS[-1]),
                "strategyGroup": "cryptocurrency", "dataType": np.int32(1),
                "cash": {"spot": 0.0, "futures": 0.0, "option": 0.0},
                "fundingRate": cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                                                {"symbol": "STRING", "settlementTime": "TIMESTAMP",
                                                 "lastFundingRate": "DOUBLE"})}
    settings["cash"][account] = float(CASH)
    name = f"settled_equity_{account}"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "onSnapshot": cv.FunctionDef(on_snapshot), "afterTrading": cv.FunctionDef(after)}, False, security(contract))
    cv.plugin_backtest_appendQuotationMsg(engine, day_snapshots(contract))
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()
    # Every order filled in parts, the last part at the next snapshot.
    assert (trades["orderStatus"] == 0).sum() >= 3 and (trades["orderStatus"] == 1).sum() == 3, trades
    assert [day for day, _ in seen] == ["2024.03.04", "2024.03.05", "2024.03.06"]
    assert all(g == 0 for _, g in seen), seen
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, account).to_pandas()
    assert len(daily) == 3
    assert [gap(row) for _, row in daily.iterrows()] == [0, 0, 0], daily.to_string()
