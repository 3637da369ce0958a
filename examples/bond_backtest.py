"""Two bonds traded on interbank quote books and on the exchange's stream of single offers.

Interbank (CFETS): every minute each bond's book (one bid and one offer level, 1,000,000 face each)
arrives as one snapshot row. Exchange (XSHG): each bond's offers arrive one by one and trades one by
one; the engine builds each quote time's book and hands it to onSnapshot once a later row or a trade
row has closed it (see the bond guide for what a book then holds). In both
runs the strategy buys 100,000 of each bond at its first best offer of the first day and sells it at
its first best bid of the second day (limit orders, matched by the simulator against the books).

Prints, per run, the daily equity rows, the trades, and gross profit, fees and the net result beside
staying flat (the round trip pays the spread and the commission twice).

    python examples/bond_backtest.py
"""
import numpy as np
import pandas as pd

import _corvanecpp as cv

SYMBOLS = ["B1", "B2"]
START_PRICES = [100.0, 98.0]
DAYS = [np.datetime64("2024-03-04", "D"), np.datetime64("2024-03-05", "D")]
CASH = 50_000_000.0
FACE = 100_000
CFETS_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
    "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]", "askQty": "LONG[]",
    "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]",
    "settlType": "INT[]", "yield": "DOUBLE[]"}
XSHG_TYPES = {
    "symbol": "STRING", "timestamp": "TIMESTAMP", "msgType": "INT", "symbolName": "STRING", "bidId": "INT",
    "bidTime": "TIMESTAMP", "bidParty": "STRING", "bidClean": "DOUBLE", "bidQty": "LONG", "bidDirty": "DOUBLE",
    "bidYield": "DOUBLE", "askId": "INT", "askTime": "TIMESTAMP", "askParty": "STRING", "askClean": "DOUBLE",
    "askQty": "LONG", "askDirty": "DOUBLE", "askYield": "DOUBLE", "accruedInterest": "DOUBLE",
    "tradeTime": "TIMESTAMP", "tradeClean": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "tradeDirty": "DOUBLE",
    "yield": "DOUBLE", "tradeVolume": "INT", "tradeValue": "DOUBLE", "tradeType": "INT"}
ACCRUED = 1.2
COMMISSION = 0.0001


def reference():
    return cv.convert_table(
        {"symbol": SYMBOLS, "couponRate": [2.5, 3.0], "frequency": np.array([1, 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", "2031-06-30"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


def mids(minutes, seed):
    """Clean mid prices of both bonds per minute: a small seeded walk on the 0.005 grid."""
    rng = np.random.default_rng(seed)
    steps = rng.normal(0.0, 0.01, (minutes, len(SYMBOLS)))
    return np.round((np.array(START_PRICES) + np.cumsum(steps, axis=0)) / 0.005) * 0.005


def minute_times(day, minutes):
    return day.astype("datetime64[ms]") + (9 * 60 + 30 + np.arange(minutes)) * np.timedelta64(60_000, "ms")


def cfets_quotes(minutes=120, seed=7):
    rows = []
    for d, day in enumerate(DAYS):
        prices = mids(minutes, seed + d)
        for m, time in enumerate(minute_times(day, minutes)):
            for s, symbol in enumerate(SYMBOLS):
                mid = prices[m, s]
                rows.append({"symbol": symbol, "symbolSource": "X_BOND", "timestamp": time, "bidSettlType": [1],
                             "bidQty": [10 * FACE], "bidPrice": [round(mid - 0.05, 3)], "bidYield": [3.1],
                             "askSettlType": [1], "askQty": [10 * FACE], "askPrice": [round(mid + 0.05, 3)],
                             "askYield": [3.0], "tradePrice": [], "tradeQty": [], "settlType": [], "yield": []})
    return pd.DataFrame(rows)


def xshg_stream(minutes=120, seed=11):
    """Per minute and bond a bid offer and an ask offer, and every fifth minute a trade at the mid."""
    rows = []
    offer_id = 0
    for d, day in enumerate(DAYS):
        prices = mids(minutes, seed + d)
        for m, time in enumerate(minute_times(day, minutes)):
            for s, symbol in enumerate(SYMBOLS):
                mid = prices[m, s]
                for bid, ask in ((round(mid - 0.05, 3), None), (None, round(mid + 0.05, 3))):
                    offer_id += 1
                    rows.append(stream_row(symbol, time, 0, bid=bid, ask=ask, offer_id=offer_id))
                if m % 5 == 4:
                    rows.append(stream_row(symbol, time, 1, trade=mid))
    frame = pd.DataFrame(rows)
    for column in ("bidId", "askId", "tradeVolume", "tradeType"):
        frame[column] = frame[column].astype("Int32")
    return frame


def stream_row(symbol, time, kind, bid=None, ask=None, trade=None, offer_id=None):
    return {"symbol": symbol, "timestamp": time, "msgType": kind, "symbolName": symbol,
            "bidId": offer_id if bid is not None else None, "bidTime": time, "bidParty": "buyer", "bidClean": bid,
            "bidQty": 10 * FACE, "bidDirty": None if bid is None else bid + ACCRUED, "bidYield": 3.1,
            "askId": offer_id if ask is not None else None, "askTime": time, "askParty": "seller", "askClean": ask,
            "askQty": 10 * FACE, "askDirty": None if ask is None else ask + ACCRUED, "askYield": 3.0,
            "accruedInterest": ACCRUED, "tradeTime": time, "tradeClean": trade,
            "tradeAccruedInterest": None if trade is None else ACCRUED,
            "tradeDirty": None if trade is None else trade + ACCRUED, "yield": None if trade is None else 3.05,
            "tradeVolume": None if trade is None else FACE, "tradeValue": None if trade is None else trade * FACE,
            "tradeType": None if trade is None else 0}


class BuyThenSell:
    """Buys each bond at its best offer on the first day, sells it at its best bid on the second."""

    def __init__(self, channel, settlement):
        self.channel = channel
        self.settlement = settlement
        self.bought, self.sold = set(), set()

    def on_snapshot(self, context, msg, indicators):
        symbol = str(msg["symbol"])
        time = context["tradeTime"].to_python()
        bids, asks = list(msg["bidPrice" if "bidPrice" in msg else "bidClean"]), \
            list(msg["askPrice" if "askPrice" in msg else "askClean"])
        first_day = np.datetime64(time, "D") == DAYS[0]
        if first_day and symbol not in self.bought and asks:
            self.bought.add(symbol)
            self.submit(context, symbol, time, 1, asks[0])
        elif not first_day and symbol in self.bought and symbol not in self.sold and bids:
            self.sold.add(symbol)
            self.submit(context, symbol, time, 2, bids[0])

    def submit(self, context, symbol, time, direction, price):
        bid, ask = (price, 0.0) if direction == 1 else (0.0, price)
        bid_qty, ask_qty = (FACE, 0) if direction == 1 else (0, FACE)
        order = (symbol, time, np.int32(1), np.int32(self.settlement), bid, np.int64(bid_qty), ask,
                 np.int64(ask_qty), np.int32(direction), np.int64(0), self.channel)
        cv.plugin_backtest_submitOrder(context["engine"], order, "example")

    def callbacks(self):
        def nothing(context):
            pass
        return {"initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(self.on_snapshot)}


def run(group, name):
    """Runs one market's backtest; answers (daily portfolios, trade details)."""
    if group == "CFETSBond":
        data, types, strategy = cfets_quotes(), CFETS_TYPES, BuyThenSell("X_BOND", 1)
    else:
        data, types, strategy = xshg_stream(), XSHG_TYPES, BuyThenSell("CFFEX_BOND", 2)
    config = {"startDate": DAYS[0], "endDate": DAYS[-1], "strategyGroup": group, "dataType": np.int32(2),
              "cash": CASH, "commission": COMMISSION}
    engine = cv.plugin_backtest_createBacktester(name, config, strategy.callbacks(), False, reference())
    try:
        end = data.iloc[[-1]].assign(symbol="END")   # the data is complete: deliver the last books, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([data, end]), types))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details


def report(group, daily, details):
    print(f"{group}: daily equity")
    rows = daily[["tradeDate", "cash", "totalMarketValue", "totalEquity", "pnl"]].copy()
    rows["tradeDate"] = rows["tradeDate"].dt.date
    print(rows.round(2).to_string(index=False))
    fills = details[details["orderStatus"].isin([0, 1])]
    print(f"{group}: trades")
    print(fills[["orderId", "symbol", "direction", "tradeTime", "tradePrice", "tradeQty"]].to_string(index=False))
    # The engine charges the commission on price x quantity of each fill; it has no fee column.
    fees = COMMISSION * (fills["tradePrice"] * fills["tradeQty"]).sum()
    net = daily["totalEquity"].iloc[-1] - CASH
    print(f"{group}: gross P&L {net + fees:,.2f}, fees {fees:,.2f}, net P&L {net:,.2f} ({net / CASH:+.4%}); "
          f"flat 0.00; totalProfit {daily['totalProfit'].iloc[-1]:,.2f} (realised, before fees, per 100 of quantity)")


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    for group in ("CFETSBond", "XSHGBond"):
        report(group, *run(group, f"bond_example_{group}"))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
