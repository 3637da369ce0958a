"""Every backtest engine built small, for the intake tests: each engine kind makes its engine, its
quotation table from rows of (symbol, time, price), and an order of its layout.

One intake checks every quotation table whole before any row runs (the engine's
`checkQuotationTable`, over the checks of the backtest's QuotationChecks and the simulator's
QuoteChecks). It serves, and these kinds reach it through:
- the base's loops (bars, snapshots, snapshot bars by frequency, tick records): stock, credit,
  futures, options, bonds (interbank and exchange readers) and the multi-asset unified table;
- the crypto reader (bars and snapshots), on the same loops;
- the multi-asset per-asset form (one table per account, merged by time), each table alone and all
  against the previous call;
- the simulator's own quote readers (every family) for prices, quantities and book arrays.
"""
from dataclasses import dataclass
from decimal import Decimal
from typing import Callable

import numpy as np
import pandas as pd

import _corvanecpp as cv

DAY = "2024-03-04"


def at(clock, day=DAY):
    """A millisecond time of `day` ("09:31" or "09:31:30")."""
    return np.datetime64(f"{day}T{clock}", "ms")


def bar_rows(rows, **extra):
    frame = pd.DataFrame([{"symbol": s, "tradeTime": t, "close": p} for s, t, p in rows])
    frame["open"] = frame["low"] = frame["high"] = frame["close"]
    for name, value in extra.items():
        frame[name] = value
    return frame


STOCK_BAR = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
CONTRACT_BAR = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
SNAPSHOT = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
            "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
            "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
BOND_QUOTE = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
              "bidSettlType": "INT[]", "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]",
              "askSettlType": "INT[]", "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]",
              "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
CRYPTO_BAR = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
              "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "DOUBLE",
              "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "amount": "DOUBLE"}
MULTI_BAR = {**CONTRACT_BAR, "assetType": "INT"}
WINDOW = {"startDate": np.datetime64(DAY), "endDate": np.datetime64("2024-03-05")}


def edited(frame, edit):
    """`frame` after `edit` (a function changing it in place), if any."""
    if edit is not None:
        edit(frame)
    return frame


def stock_bars(rows, edit=None):
    return cv.convert_table(edited(bar_rows(rows, volume=100_000, upLimitPrice=0.0, downLimitPrice=0.0), edit),
                            STOCK_BAR)


def contract_bars(rows, edit=None):
    frame = bar_rows(rows, symbolSource="CFFEX", volume=1000, upLimitPrice=0.0, downLimitPrice=0.0)
    frame["tradingDay"] = frame["tradeTime"].dt.normalize()
    return cv.convert_table(edited(frame, edit), CONTRACT_BAR)


def stock_snapshots(rows, bid_qty=None, edit=None):
    frame = pd.DataFrame([{"symbol": s, "symbolSource": "XSHG", "timestamp": t, "lastPrice": p} for s, t, p in rows])
    n = len(frame)
    frame = frame.assign(upLimitPrice=0.0, downLimitPrice=0.0, totalBidQty=1000, totalOfferQty=1000)
    frame["bidPrice"] = [[p - 0.01 if p == p else p] for p in frame["lastPrice"]]
    frame["bidQty"] = bid_qty if bid_qty is not None else [[1000]] * n
    frame["offerPrice"] = [[p + 0.01 if p == p else p] for p in frame["lastPrice"]]
    frame["offerQty"] = [[1000]] * n
    return cv.convert_table(edited(frame, edit), SNAPSHOT)


def bond_quotes(rows, edit=None):
    frame = pd.DataFrame([{
        "symbol": s, "symbolSource": "X_BOND", "timestamp": t, "bidSettlType": [1], "bidQty": [1_000_000],
        "bidPrice": [p], "bidYield": [2.6], "askSettlType": [1], "askQty": [1_000_000], "askPrice": [p + 0.04],
        "askYield": [2.5], "tradePrice": [], "tradeQty": [], "settlType": [], "yield": []} for s, t, p in rows])
    return cv.convert_table(edited(frame, edit), BOND_QUOTE)


def crypto_bars(rows, edit=None):
    frame = bar_rows(rows, contractType=0, volume=20.0, upLimitPrice=0.0, downLimitPrice=0.0, amount=0.0)
    frame["tradingDay"] = frame["tradeTime"].dt.normalize()
    return cv.convert_table(edited(frame, edit), CRYPTO_BAR)


def multi_bars(rows, edit=None):
    frame = bar_rows(rows, symbolSource="XSHG", volume=100_000, upLimitPrice=0.0, downLimitPrice=0.0,
                     assetType=np.int32(0))
    frame["tradingDay"] = frame["tradeTime"].dt.normalize()
    return {"multiAsset": cv.convert_table(edited(frame, edit), MULTI_BAR)}


def credit_reference(symbol, *others):
    """Both days of `symbol`, and of each of `others` (marginable, never quoted by the kind's quotes)."""
    symbols = [symbol, *others]
    days = [np.datetime64(DAY), np.datetime64("2024-03-05")]
    return cv.convert_table(pd.DataFrame({
        "symbol": np.repeat(symbols, len(days)), "tradeDate": days * len(symbols),
        "symbolSource": [s.split(".")[-1] if "." in s else "XSHG" for s in np.repeat(symbols, len(days))],
        "securityRating": "A", "marginable": True, "conversionRatio": 0.7, "tradingMargin": 0.5,
        "lendingMargin": 0.5, "eligibleForMarginTrading": True, "eligibleForLending": True}),
        {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
         "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE",
         "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"})


def futures_reference(symbol):
    return cv.convert_table(pd.DataFrame({
        "symbol": [symbol], "multiplier": [300.0], "marginRatio": [0.12], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [0.2], "commission": [0.000023], "deliveryCommissionMode": np.array([2], dtype="int32")}), {})


def bond_reference(symbol, *others):
    """`symbol`'s terms, and the same terms for each of `others` (never quoted by the kind's quotes)."""
    symbols = [symbol, *others]
    return cv.convert_table({"symbol": symbols, "couponRate": [2.5] * len(symbols), "frequency": [1] * len(symbols),
                             "valueDate": np.array(["2020-01-02"] * len(symbols), dtype="datetime64[D]"),
                             "maturityDate": np.array(["2030-01-02"] * len(symbols), dtype="datetime64[D]")},
                            {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE",
                             "maturityDate": "DATE"})


def crypto_reference(symbol):
    return cv.convert_table(pd.DataFrame({
        "symbol": [symbol], "contractType": [0], "contractSize": [1.0], "marginRatio": [0.0], "tradeUnit": [1.0],
        "takerRate": [0.001], "makerRate": [0.001], "deliveryCommissionMode": [2]}),
        {"symbol": "STRING", "contractType": "INT", "contractSize": "DOUBLE", "marginRatio": "DOUBLE",
         "tradeUnit": "DOUBLE", "takerRate": "DOUBLE", "makerRate": "DOUBLE", "deliveryCommissionMode": "INT"})


def multi_reference(symbol):
    return cv.convert_table(pd.DataFrame({
        "symbol": ["IF2404"], "assetType": np.int32([1]), "optType": np.int32([0]), "strikePrice": [0.0],
        "multiplier": [300.0], "marginRatio": [0.12], "tradeUnit": [1.0], "priceUnit": [1.0], "priceTick": [0.2],
        "commission": [2.3], "deliveryCommissionMode": np.int32([1]),
        "lastTradingDay": [np.datetime64("2024-04-19")], "exerciseDate": [np.datetime64("2024-04-19")],
        "exerciseSettlementDate": [np.datetime64("2024-04-19")]}),
        {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE", "multiplier": "DOUBLE",
         "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE", "priceTick": "DOUBLE",
         "commission": "DOUBLE", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE", "exerciseDate": "DATE",
         "exerciseSettlementDate": "DATE"})


def no_funding():
    return cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                            {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})


@dataclass
class EngineKind:
    name: str
    symbol: str
    quotes: Callable            # rows of (symbol, time, price) -> what appendQuotationMsg takes
    config: Callable            # () -> the configuration
    callback: str               # the quotation callback
    reference: Callable = None  # symbol -> the security reference table
    order: Callable = None      # (symbol, time, price, qty, direction) -> an order tuple
    submit_args: tuple = ()     # submitOrder's arguments after the label

    def create(self, name, on_quote):
        callbacks = {self.callback: cv.FunctionDef(on_quote)}
        if self.reference is None:
            return cv.plugin_backtest_createBacktester(name, self.config(), callbacks)
        return cv.plugin_backtest_createBacktester(name, self.config(), callbacks, False, self.reference(self.symbol))

    def submit(self, engine, order, label=""):
        return cv.plugin_backtest_submitOrder(engine, order, label, *self.submit_args)


def six_field_order(symbol, time, price, qty, direction, order_type=5):
    return (symbol, time, np.int32(order_type), price, qty, direction)


ENGINE_KINDS = {
    "stock bars": EngineKind(
        "stock bars", "600000.XSHG", stock_bars, lambda: {**WINDOW, "strategyGroup": "stock", "dataType": np.int32(3),
                                                           "cash": 1e6}, "onBar", order=six_field_order),
    "stock snapshots": EngineKind(
        "stock snapshots", "600000.XSHG", stock_snapshots,
        lambda: {**WINDOW, "strategyGroup": "stock", "dataType": np.int32(1), "cash": 1e6}, "onSnapshot",
        order=six_field_order),
    "credit bars": EngineKind(
        "credit bars", "600000.XSHG", stock_bars,
        lambda: {**WINDOW, "strategyGroup": "securityCreditAccount", "dataType": np.int32(3), "cash": 1e6,
                 "lineOfCredit": 1e6, "marginTradingInterestRate": 0.08, "secuLendingInterestRate": 0.1,
                 "maintenanceMargin": [1.5, 1.3, 1.1]},
        "onBar", credit_reference, six_field_order),
    "futures bars": EngineKind(
        "futures bars", "IF2403", contract_bars,
        lambda: {**WINDOW, "strategyGroup": "futures", "dataType": np.int32(3), "cash": 1e6}, "onBar",
        futures_reference,
        lambda symbol, time, price, qty, direction: (symbol, "CFFEX", time, 5, price, 0.0, qty, direction, 0)),
    "bond quotes": EngineKind(
        "bond quotes", "B1", bond_quotes,
        lambda: {**WINDOW, "strategyGroup": "CFETSBond", "dataType": np.int32(2), "cash": 1e8}, "onSnapshot",
        bond_reference,
        lambda symbol, time, price, qty, direction: (symbol, time, 1, 1, price, qty, 0.0, 0, direction, 0,
                                                     "X_BOND")),
    "crypto bars": EngineKind(
        "crypto bars", "BTCUSDT", crypto_bars,
        lambda: {**WINDOW, "strategyGroup": "cryptocurrency", "dataType": np.int32(3),
                 "cash": {"spot": 1e6, "futures": 0.0, "option": 0.0}, "fundingRate": no_funding()},
        "onBar", crypto_reference,
        lambda symbol, time, price, qty, direction: (symbol, "", time, 5, Decimal(str(price)), 0, 0, qty,
                                                     direction, 0, 0, time),
        (np.int32(0), "spot")),
    "multi-asset bars": EngineKind(
        "multi-asset bars", "600000.XSHG", multi_bars,
        lambda: {**WINDOW, "strategyGroup": "multiAsset", "dataType": np.int32(3), "cash": {"stock": 1e6},
                 "multiAssetQuoteUnifiedInput": True},
        "onBar", multi_reference,
        lambda symbol, time, price, qty, direction: (symbol, "XSHG", time, np.int32(5), price, 0.0, 0.0, qty,
                                                     direction, 0.0, np.int32(0), None),
        (np.int32(0), "stock")),
}


def append(engine, table):
    """Appends `table`; the refusal's text, or None."""
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
    except RuntimeError as error:
        return str(error)
    return None


def run_quotes(engines, kind, rows, on_quote=None):
    """Appends one table of `rows` to a new engine of `kind`: (the engine, the refusal's text or None)."""
    name = "intake_" + kind.name.replace(" ", "_").replace("-", "_")
    engine = kind.create(name, on_quote or (lambda context, msg, indicators: None))
    engines.append(name)
    return engine, append(engine, kind.quotes(rows))


def first_call_order(engines, kind, make_order, price=10.0):
    """Sends make_order(kind, time) from the first quotation callback, two bars in; returns (the
    engine, what submitOrder answered: the ids or the refusal's text)."""
    answers = []

    def on_quote(context, msg, indicators):
        if answers:
            return
        try:
            answers.append(kind.submit(context["engine"], make_order(kind, context["tradeTime"]), "probe"))
        except RuntimeError as error:
            answers.append(str(error))

    name = "intake_order_" + kind.name.replace(" ", "_").replace("-", "_")
    engine = kind.create(name, on_quote)
    engines.append(name)
    rows = [(kind.symbol, at("09:31"), price), (kind.symbol, at("09:32"), price), (kind.symbol, at("09:33"), price)]
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(rows))
    return engine, answers[0] if answers else None
