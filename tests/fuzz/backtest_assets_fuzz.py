"""Fuzzes the futures, options, bond (interbank quotes and the exchange's offer stream), crypto,
credit-account and multi-asset backtests (unified and per-asset input) through their Python entries
for a fixed time: engine lives with random settings, a few days of minute quotations with odd
prices, quantities, level arrays and times, orders of every direction and of odd fields sent from
the callbacks, cancellations, runs ended by an "END" row, by the end marker or not at all, and junk
arguments to every entry. Refusals are expected. A crash ends the process (the caller sees its
status); a figure in a result table that is NaN or infinite, a money figure that is null, or a
quantity below zero fails the run. Ratios and return figures may be null (a run without days or
over zero capital has none).

    python tests/fuzz/backtest_assets_fuzz.py --seconds 45 [--seed N]
"""
import argparse
import decimal
import math
import random
import sys
import time

import numpy as np
import pandas as pd

import _corvanecpp as cv

DAYS = [np.datetime64("2024-03-04", "D"), np.datetime64("2024-03-05", "D"), np.datetime64("2024-03-06", "D")]
ODD_PRICES = [0.0, -1.0, 1e-300, 1e300, 1e308, float("nan"), float("inf"), -float("inf"), 123456.789]
ODD_QUANTITIES = [0, -1, -100, 2 ** 62, 2 ** 63 - 1, 4611686018427388000, 2 ** 31]
ENTRIES = [name for name in dir(cv) if name.startswith("plugin_backtest_")]
QUERIES = ["getDailyTotalPortfolios", "getTradeDetails", "getDailyPosition", "getPosition", "getTotalPortfolios",
           "getTodayPnl", "backtestGetOpenOrders", "getReturnSummary", "getStockTotalPortfolios",
           "getFuturesTotalPortfolios", "getOptionTotalPortfolios", "getCryptocurrencyTotalPortfolios",
           "getCryptocurrencyPosition", "getMarginSecuPosition", "getMarginTradingPosition",
           "getSecuLendingPosition", "getAvailableCash", "getLastestPrices"]
ACCOUNTS = ["", "spot", "futures", "option", "stock", "strategy"]
# Figures that may be null: ratios and returns (none without days or over zero capital), prices of
# what never traded and a position's figures while its symbol has no price. A multi-asset account row leaves out what its asset has not (and, under shared
# cash, its equity): there only the strategy row's cash and equity must be figures.
MONEY = ("cash", "totalEquity")
NULLABLE = ("ratio", "Ratio", "Return", "return", "netValue", "Volatility", "Skew", "Kur", "Drawdown", "beta",
            "alpha", "WinningRate", "yield", "Yield", "turnover", "price", "Price", "Rate", "DV01", "accruedInterest", "duration",
            "convexity")
QUANTITY_WORDS = ("Qty", "qty", "Position", "position", "Volume", "volume", "quantity", "Quantity")
# A refused order's row shows the quantity it was sent with, whatever it was.
SIGNED_QUANTITIES = ("netPosition", "orderQty")


def minute(day, k):
    return day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 31 + k) * 60000, "ms")


class Market:
    """A seeded walk of every symbol over a few days of minutes; odd values now and then."""

    def __init__(self, rng, starts, days, minutes):
        self.rng = rng
        self.days = days
        self.steps = []
        for d, day in enumerate(days):
            for k in range(minutes):
                self.steps.append((day, minute(day, k)))
        self.prices = {s: p * np.exp(np.cumsum(np.array([rng.gauss(0, 0.002) for _ in self.steps])))
                       for s, p in starts.items()}
        # One batch in four is odd; in it one value in ten is.
        self.odd = rng.random() < 0.25

    def sometimes(self, sound, strange):
        return strange() if self.odd and self.rng.random() < 0.1 else sound

    def price(self, symbol, i):
        return self.sometimes(float(round(self.prices[symbol][i], 2)), lambda: self.rng.choice(ODD_PRICES))

    def quantity(self, sound):
        return self.sometimes(sound, lambda: self.rng.choice(ODD_QUANTITIES))

    def stamp(self, i):
        day, t = self.steps[i]
        return self.sometimes(t, lambda: t + np.timedelta64(self.rng.choice([-3600000, -60000, 86400000]), "ms"))

    def rows(self, symbols, row):
        """row(i, day, stamp, symbol, price) per step and symbol, in time order."""
        return [row(i, day, self.stamp(i), s, self.price(s, i)) for i, (day, _) in enumerate(self.steps)
                for s in symbols]


def split(rng, frame, types):
    """The frame as one to three engine tables; the last may end with an "END" row."""
    cuts = sorted(rng.sample(range(1, len(frame)), min(rng.randint(0, 2), len(frame) - 1))) if len(frame) > 1 else []
    bounds = [0] + cuts + [len(frame)]
    parts = [frame.iloc[a:b] for a, b in zip(bounds, bounds[1:])]
    if rng.random() < 0.6:
        parts[-1] = pd.concat([parts[-1], parts[-1].iloc[[-1]].assign(symbol="END")])
    return [cv.convert_table(part.reset_index(drop=True), types) for part in parts]


def levels(market, price, side, n):
    return np.array([price + side * 0.2 * (k + 1) for k in range(n)], dtype="float64")


# ---- futures and options ----

CONTRACT_BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                      "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                      "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
CONTRACT_SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
                           "tradingDay": "DATE", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                           "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
                           "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                           "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
CONTRACT_REF_TYPES = {"symbol": "STRING", "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE",
                      "priceUnit": "DOUBLE", "priceTick": "DOUBLE", "commission": "DOUBLE",
                      "deliveryCommissionMode": "INT"}
OPTION_REF_TYPES = dict(CONTRACT_REF_TYPES, underlyingAssetType="INT", type="INT", strikePrice="DOUBLE",
                        lastTradingDay="DATE", exerciseDate="DATE", exerciseSettlementDate="DATE")


def contract_reference(rng, symbols, option):
    n = len(symbols)

    def odd(sound):
        return [rng.choice([sound, sound, sound, 0.0, -1.0, float("nan"), 1e308]) if rng.random() < 0.05 else sound
                for _ in range(n)]
    frame = {"symbol": symbols, "multiplier": odd(10.0), "marginRatio": odd(0.1), "tradeUnit": odd(1.0),
             "priceUnit": [1.0] * n, "priceTick": [0.2] * n, "commission": odd(2.0),
             "deliveryCommissionMode": np.array([rng.choice([1, 1, 2])] * n, dtype="int32")}
    if not option:
        return cv.convert_table(frame, CONTRACT_REF_TYPES)
    last = DAYS[rng.choice([0, 1, 2, 2])]
    frame.update({"underlyingAssetType": np.array([1] * n, dtype="int32"),
                  "type": np.array([1 + k % 2 for k in range(n)], dtype="int32"), "strikePrice": [100.0] * n,
                  "lastTradingDay": [last] * n, "exerciseDate": [last] * n, "exerciseSettlementDate": [last] * n})
    return cv.convert_table(frame, OPTION_REF_TYPES)


def contract_quotes(rng, market, symbols, data_type, option):
    if data_type == 3:
        def row(i, day, stamp, symbol, price):
            extra = {"underlyingPrice": market.price(symbols[0], i)} if option else {}
            return dict(symbol=symbol, symbolSource="CFFEX", tradeTime=stamp, tradingDay=day, open=price,
                        low=price - 0.4, high=price + 0.4, close=price, volume=market.quantity(100),
                        upLimitPrice=price * 1.1, downLimitPrice=price * 0.9, **extra)
        types = dict(CONTRACT_BAR_TYPES, **({"underlyingPrice": "DOUBLE"} if option else {}))
    else:
        def row(i, day, stamp, symbol, price):
            n_bid, n_offer = rng.randint(0, 3), rng.randint(0, 3)
            # Now and then a side whose price and quantity arrays differ in length.
            n_bid_qty = market.sometimes(n_bid, lambda: rng.randint(0, 4))
            n_offer_qty = market.sometimes(n_offer, lambda: rng.randint(0, 4))
            extra = {"underlyingPrice": market.price(symbols[0], i)} if option else {}
            return dict(symbol=symbol, symbolSource="CFFEX", timestamp=stamp, tradingDay=day, lastPrice=price,
                        upLimitPrice=price * 1.1, downLimitPrice=price * 0.9, totalBidQty=100, totalOfferQty=100,
                        bidPrice=levels(market, price, -1, n_bid),
                        bidQty=np.array([market.quantity(10) for _ in range(n_bid_qty)], dtype="int64"),
                        offerPrice=levels(market, price, 1, n_offer),
                        offerQty=np.array([market.quantity(10) for _ in range(n_offer_qty)], dtype="int64"),
                        highPrice=price + 1, lowPrice=price - 1, **extra)
        types = dict(CONTRACT_SNAPSHOT_TYPES, **({"underlyingPrice": "DOUBLE"} if option else {}))
    return split(rng, pd.DataFrame(market.rows(symbols, row)), types)


def contract_order(rng, symbols, stamp, price):
    return ((rng.choice(symbols + ["X"]), "CFFEX", stamp, np.int32(rng.choice([5, 5, 5, 0, 1, 99])),
             rng.choice([price, price, price + 1, price - 1] + ODD_PRICES), 0.0,
             np.int64(rng.choice([1, 1, 2, 10] + ODD_QUANTITIES)), np.int32(rng.choice([1, 2, 3, 4, 1, 3, 0, 5, 9])),
             np.int32(0)),)


def futures_kind(rng):
    symbols = ["IF2403", "IC2403"]
    data_type = rng.choice([3, 3, 1])
    settings = {"strategyGroup": "futures", "dataType": np.int32(data_type)}
    return dict(settings=settings, reference=contract_reference(rng, symbols, False), starts={"IF2403": 3400.0,
                "IC2403": 5200.0}, symbols=symbols,
                quotes=lambda market: contract_quotes(rng, market, symbols, data_type, False),
                order=lambda stamp, price: contract_order(rng, symbols, stamp, price), accounts=[""])


def option_kind(rng):
    symbols = ["10007000", "10007001"]
    data_type = rng.choice([3, 3, 1])
    settings = {"strategyGroup": "option", "dataType": np.int32(data_type)}
    return dict(settings=settings, reference=contract_reference(rng, symbols, True),
                starts={s: 3.0 for s in symbols}, symbols=symbols,
                quotes=lambda market: contract_quotes(rng, market, symbols, data_type, True),
                order=lambda stamp, price: contract_order(rng, symbols, stamp, price), accounts=[""])


# ---- bonds ----

BOND_REF_TYPES = {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE",
                  "maturityDate": "DATE"}
CFETS_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
               "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]",
               "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]",
               "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
XSHG_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "msgType": "INT", "symbolName": "STRING", "bidId": "INT",
              "bidTime": "TIMESTAMP", "bidParty": "STRING", "bidClean": "DOUBLE", "bidQty": "LONG",
              "bidDirty": "DOUBLE", "bidYield": "DOUBLE", "askId": "INT", "askTime": "TIMESTAMP", "askParty": "STRING",
              "askClean": "DOUBLE", "askQty": "LONG", "askDirty": "DOUBLE", "askYield": "DOUBLE",
              "accruedInterest": "DOUBLE", "tradeTime": "TIMESTAMP", "tradeClean": "DOUBLE",
              "tradeAccruedInterest": "DOUBLE", "tradeDirty": "DOUBLE", "yield": "DOUBLE", "tradeVolume": "INT",
              "tradeValue": "DOUBLE", "tradeType": "INT"}
FACE = 100_000


def bond_kind(rng, group):
    symbols = ["B1", "B2"]
    reference = cv.convert_table(
        {"symbol": symbols, "couponRate": [rng.choice([2.5, 2.5, 0.0, -1.0, float("nan")]), 3.0],
         "frequency": np.array([rng.choice([1, 1, 2, 0, 12]), 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array([rng.choice(["2030-01-02", "2024-03-05"]), "2031-06-30"], dtype="datetime64[D]")},
        BOND_REF_TYPES)
    settlement, channel = (1, "X_BOND") if group == "CFETSBond" else (2, "CFFEX_BOND")

    def quotes(market):
        if group == "CFETSBond":
            def row(i, day, stamp, symbol, price):
                traded = rng.random() < 0.2
                return dict(symbol=symbol, symbolSource="X_BOND", timestamp=stamp, bidSettlType=[1],
                            bidQty=[market.quantity(10 * FACE)], bidPrice=[price - 0.05], bidYield=[3.1],
                            askSettlType=[1], askQty=[market.quantity(10 * FACE)], askPrice=[price + 0.05],
                            askYield=[3.0], tradePrice=[price] if traded else [],
                            tradeQty=[market.quantity(FACE)] if traded else [], settlType=[1] if traded else [],
                            **{"yield": [3.05] if traded else []})
            return split(rng, pd.DataFrame(market.rows(symbols, row)), CFETS_TYPES)
        counter = iter(range(1, 10 ** 6))

        def row(i, day, stamp, symbol, price):
            kind = rng.choice([0, 0, 1])
            bid, ask = (price - 0.05, None) if rng.random() < 0.5 else (None, price + 0.05)
            trade = price if kind == 1 else None
            offer = next(counter)
            return {"symbol": symbol, "timestamp": stamp, "msgType": kind, "symbolName": symbol,
                    "bidId": offer if bid is not None else None, "bidTime": stamp, "bidParty": "b", "bidClean": bid,
                    "bidQty": market.quantity(10 * FACE), "bidDirty": None if bid is None else bid + 1.2,
                    "bidYield": 3.1, "askId": offer if ask is not None else None, "askTime": stamp, "askParty": "s",
                    "askClean": ask, "askQty": market.quantity(10 * FACE),
                    "askDirty": None if ask is None else ask + 1.2, "askYield": 3.0, "accruedInterest": 1.2,
                    "tradeTime": stamp, "tradeClean": trade, "tradeAccruedInterest": None if trade is None else 1.2,
                    "tradeDirty": None if trade is None else trade + 1.2, "yield": None if trade is None else 3.05,
                    "tradeVolume": None if trade is None else FACE,
                    "tradeValue": None if trade is None else trade * FACE, "tradeType": None if trade is None else 0}
        frame = pd.DataFrame(market.rows(symbols, row))
        for column in ("bidId", "askId", "tradeVolume", "tradeType"):
            frame[column] = frame[column].astype("Int32")
        return split(rng, frame, XSHG_TYPES)

    def order(stamp, price):
        direction = rng.choice([1, 2, 3, 1, 2, 0, 4])
        bid = rng.choice([price, price - 0.1, price + 0.1] + ODD_PRICES)
        ask = rng.choice([price, price + 0.1] + ODD_PRICES)
        quantity = [FACE, 2 * FACE, 1] + ODD_QUANTITIES
        return ((rng.choice(symbols + ["X"]), stamp, np.int32(rng.choice([1, 1, 2, 3, 0, 9])),
                 np.int32(rng.choice([settlement, settlement, 0, 5])), bid, np.int64(rng.choice(quantity)), ask,
                 np.int64(rng.choice(quantity)), np.int32(direction), np.int64(0), channel),)
    return dict(settings={"strategyGroup": group, "dataType": np.int32(2)}, reference=reference,
                starts={"B1": 100.0, "B2": 98.0}, symbols=symbols, quotes=quotes, order=order, accounts=[""],
                callback="onSnapshot")


# ---- crypto ----

CRYPTO_BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                    **{n: "DOUBLE" for n in ["close", "open", "low", "high", "volume", "upLimitPrice",
                                             "downLimitPrice", "amount"]}}
CRYPTO_SYMBOLS = {"BTCUSDT": 0, "BTCUSDT-PERP": 2, "ETHUSDT-PERP": 2}


def crypto_kind(rng):
    names = list(CRYPTO_SYMBOLS)
    frame = pd.DataFrame({"symbol": names, "contractType": np.array(list(CRYPTO_SYMBOLS.values()), dtype="int32"),
                          "contractSize": 1.0, "marginRatio": rng.choice([0.1, 0.1, 1.0, 0.0]), "tradeUnit": 1.0,
                          "takerRate": 0.0004, "makerRate": 0.0002,
                          "deliveryCommissionMode": np.full(len(names), 2, dtype="int32")})
    if rng.random() < 0.1:
        frame.loc[rng.randrange(len(names)), rng.choice(["contractSize", "tradeUnit", "marginRatio"])] = \
            rng.choice([float("nan"), -1.0, 1e308])
    types = {n: "DOUBLE" for n in frame.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    cash = {"spot": rng.choice([1e5, 1e5, 0.0]), "futures": 1e5, "option": rng.choice([1e5, 0.0])}
    if rng.random() < 0.2:
        cash = {"spot": decimal.Decimal("100000.5"), "futures": rng.choice([1e5, 1e30]), "option": 1e5}

    def quotes(market):
        def row(i, day, stamp, symbol, price):
            return dict(contractType=market.sometimes(CRYPTO_SYMBOLS[symbol], lambda: rng.choice([-100, 1, 3])),
                        symbol=symbol, tradeTime=stamp, tradingDay=day, close=price, open=price, low=price * 0.999,
                        high=price * 1.001, volume=float(market.quantity(10)), upLimitPrice=0.0, downLimitPrice=0.0,
                        amount=0.0)
        data = pd.DataFrame(market.rows(names, row))
        data["contractType"] = data["contractType"].astype("int32")
        return split(rng, data, CRYPTO_BAR_TYPES)

    def order(stamp, price):
        symbol = rng.choice(names + ["X"])
        quantity = rng.choice([0.01, 0.5, 1.0, 0.0, -1.0, 1e30, float("nan"), 1e-12])
        return ((symbol, "", stamp, np.int32(rng.choice([5, 5, 0, 1, 99])),
                 rng.choice([price, price * 1.005, price * 0.995] + ODD_PRICES), 0.0, 0.0, quantity,
                 np.int32(rng.choice([1, 3, 1, 3, 2, 4, 0, 9])), 0.0, np.int32(0), stamp),
                "", np.int32(0), rng.choice(["spot", "futures", "futures", "option", ""]))
    stamps = DAYS[0].astype("datetime64[ms]") + np.arange(1, 10) * np.timedelta64(8 * 3600000, "ms")
    funding = cv.convert_table({"symbol": ["BTCUSDT-PERP"] * len(stamps), "settlementTime": stamps,
                                "lastFundingRate": [rng.choice([0.0001, -0.0001, 0.0, 1.0]) for _ in stamps]},
                               {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})
    return dict(settings={"strategyGroup": "cryptocurrency", "dataType": np.int32(3), "msgAsTable": True,
                          "cash": cash, "fundingRate": funding},
                reference=cv.convert_table(frame, types), starts={"BTCUSDT": 60000.0, "BTCUSDT-PERP": 60000.0,
                                                                  "ETHUSDT-PERP": 3000.0},
                symbols=names, quotes=quotes, order=order, accounts=["", "spot", "futures", "option"],
                positional=True)


# ---- credit account ----

STOCK_BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
                   "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
MARGIN_REF_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
                    "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE",
                    "lendingMargin": "DOUBLE", "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}


def stock_bars(rng, market, symbols):
    def row(i, day, stamp, symbol, price):
        return dict(symbol=symbol, tradeTime=stamp, open=price, low=price - 0.05, high=price + 0.05, close=price,
                    volume=market.quantity(100000), upLimitPrice=price * 1.1, downLimitPrice=price * 0.9)
    return pd.DataFrame(market.rows(symbols, row))


def stock_order(rng, symbols, stamp, price, directions):
    return ((rng.choice(symbols + ["X"]), stamp, np.int32(rng.choice([5, 5, 5, 0, 1, 99])),
             rng.choice([price, price + 0.05, price - 0.05] + ODD_PRICES),
             np.int64(rng.choice([100, 1000, 200] + ODD_QUANTITIES)), np.int32(rng.choice(directions))),)


def credit_kind(rng):
    symbols = ["600000.XSHG", "000001.XSHE"]
    frame = pd.DataFrame([{"symbol": s, "tradeDate": day, "symbolSource": s[-4:], "securityRating": "A",
                           "marginable": True, "conversionRatio": rng.choice([0.7, 0.7, 0.0, 1.5, float("nan")]),
                           "tradingMargin": rng.choice([0.5, 0.5, 0.0, 2.0]), "lendingMargin": 0.5,
                           "eligibleForMarginTrading": True, "eligibleForLending": rng.random() < 0.9}
                          for day in DAYS for s in symbols])
    settings = {"strategyGroup": "securityCreditAccount", "dataType": np.int32(3), "commission": 0.0003,
                "tax": 0.001, "lineOfCredit": rng.choice([1e6, 1e6, 0.0, 1e300]),
                "marginTradingInterestRate": 0.0864, "secuLendingInterestRate": 0.108,
                "maintenanceMargin": rng.choice([[1.5, 1.3, 1.1], [1.5, 1.3, 1.1], [0.0, 0.0, 0.0]])}
    return dict(settings=settings, reference=cv.convert_table(frame, MARGIN_REF_TYPES),
                starts={"600000.XSHG": 10.0, "000001.XSHE": 12.0}, symbols=symbols,
                quotes=lambda market: split(rng, stock_bars(rng, market, symbols), STOCK_BAR_TYPES),
                order=lambda stamp, price: stock_order(rng, symbols, stamp, price, [1, 2, 3, 4, 5, 6, 7, 8, 0, 9]),
                accounts=[""])


# ---- multi-asset ----

MULTI_REF_TYPES = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE",
                   "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE",
                   "priceTick": "DOUBLE", "commission": "DOUBLE", "deliveryCommissionMode": "INT",
                   "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"}


def multi_kind(rng, unified):
    stocks, future = ["600000.XSHG", "000001.XSHE"], "IF2403"
    reference = cv.convert_table(pd.DataFrame({
        "symbol": [future], "assetType": np.array([1], dtype="int32"), "optType": np.array([1], dtype="int32"),
        "strikePrice": [3000.0], "multiplier": [rng.choice([300.0, 300.0, 1e308])], "marginRatio": [0.1],
        "tradeUnit": [1.0], "priceUnit": [1.0], "priceTick": [0.2], "commission": [2.0],
        "deliveryCommissionMode": np.array([1], dtype="int32"), "lastTradingDay": [DAYS[-1]],
        "exerciseDate": [DAYS[-1]], "exerciseSettlementDate": [DAYS[-1]]}), MULTI_REF_TYPES)
    cash = rng.choice([{"stock": 1e6, "futures": 1e6}, {"stock,futures": 2e6}, {"stock": 1e308, "futures": 1e308},
                       {"stock": 1e6}])

    def quotes(market):
        def row(i, day, stamp, symbol, price):
            return dict(symbol=symbol, symbolSource="CFFEX" if symbol == future else "XSHG", tradeTime=stamp,
                        tradingDay=day, open=price, low=price - 0.4, high=price + 0.4, close=price,
                        volume=market.quantity(100000), upLimitPrice=price * 1.1, downLimitPrice=price * 0.9,
                        assetType=np.int32(1 if symbol == future else 0))
        frame = pd.DataFrame(market.rows(stocks + [future], row))
        frame["assetType"] = frame["assetType"].astype("int32")
        if unified:
            types = dict(CONTRACT_BAR_TYPES, assetType="INT")
            return [{"multiAsset": table} for table in split(rng, frame, types)]
        parts = {}
        for key, mask, types in (("stock", frame["assetType"] == 0, STOCK_BAR_TYPES),
                                 ("futures", frame["assetType"] == 1, CONTRACT_BAR_TYPES)):
            parts[key] = split(rng, frame[mask][list(types)].reset_index(drop=True), types)
        # The per-asset calls carry both assets as far as both have tables.
        return [{k: v[i] for k, v in parts.items() if i < len(v)} for i in range(max(map(len, parts.values())))]

    def order(stamp, price):
        account = rng.choice(["stock", "futures", "option", ""])
        symbol = rng.choice(stocks + [future, "X"])
        return ((symbol, "XSHG" if symbol != future else "CFFEX", stamp, np.int32(rng.choice([5, 5, 0, 99])),
                 rng.choice([price, price + 0.5, price - 0.5] + ODD_PRICES), 0.0, 0.0,
                 np.int32(rng.choice([1, 100, 1000, 0, -1, 2 ** 31 - 1])), np.int32(rng.choice([1, 3, 1, 2, 4, 0])),
                 0.0, np.int32(0), None), "", np.int32(0), account)
    return dict(settings={"strategyGroup": "multiAsset", "dataType": np.int32(3), "cash": cash,
                          "multiAssetQuoteUnifiedInput": unified},
                reference=reference, starts={stocks[0]: 10.0, stocks[1]: 12.0, future: 3000.0},
                symbols=stocks + [future], quotes=quotes, order=order,
                accounts=["", "stock", "futures", "strategy"], positional=True, composite=True)


STATS = {}   # lives that reached their checks, by strategy group
KINDS = [futures_kind, option_kind, lambda rng: bond_kind(rng, "CFETSBond"), lambda rng: bond_kind(rng, "XSHGBond"),
         crypto_kind, credit_kind, lambda rng: multi_kind(rng, True), lambda rng: multi_kind(rng, False)]


# ---- lives ----

class Strategy:
    def __init__(self, rng, kind):
        self.rng = rng
        self.kind = kind
        self.last_price = {s: p for s, p in kind["starts"].items()}
        self.accepted = []   # orders the engine took, shown when a life fails

    def act(self, context):
        rng = self.rng
        engine = context["engine"]
        for _ in range(rng.randint(0, 2)):
            try:
                if rng.random() < 0.8:
                    symbol = rng.choice(self.kind["symbols"])
                    args = self.kind["order"](context["tradeTime"], self.last_price[symbol])
                    order, rest = args[0], args[1:]
                    cv.plugin_backtest_submitOrder(engine, order, *(rest or (rng.choice(["", "l"]),)))
                    self.accepted.append(order)
                elif rng.random() < 0.5:
                    cv.plugin_backtest_cancelOrder(engine, rng.choice(self.kind["symbols"] + [""]))
                else:
                    getattr(cv, rng.choice(ENTRIES))(engine, *[junk(rng) for _ in range(rng.randint(0, 3))])
            except Exception:
                pass

    def callbacks(self):
        def initialize(context):
            if self.rng.random() < 0.2:
                self.act(context)

        def quote(context, msg, indicators):
            self.act(context)

        def day(context):
            if self.rng.random() < 0.2:
                self.act(context)

        def message(context, msg):
            pass
        f = cv.FunctionDef
        slot = self.kind.get("callback", "onBar")
        return {"initialize": f(initialize), "beforeTrading": f(day), slot: f(quote), "onOrder": f(message),
                "onTrade": f(message), "afterTrading": f(day), "finalize": f(day)}


def junk(rng):
    return rng.choice([None, 0, -1, 2 ** 63 - 1, 1.5, float("nan"), float("inf"), "", "x" * 300, "END", [], [1, 2],
                       {}, {"a": 1}, np.int32(3), np.int32(-7), np.datetime64("2024-03-04"), b"\xff\xfe", (1, "a"),
                       np.array([1.0, float("nan")]), "spot", "futures", "stock", "strategy"])


def settings_of(rng, kind):
    days = DAYS[:rng.randint(1, 3)]
    settings = {"startDate": days[0], "endDate": days[-1], "cash": 1e6, **kind["settings"]}
    if rng.random() < 0.5:
        settings["matchingMode"] = np.int32(rng.choice([1, 2, 3]))
    if rng.random() < 0.1:
        settings[rng.choice(["depth", "latency", "matchingRatio", "commission", "cash", "benchmark"])] = junk(rng)
    return settings, days


def bad_cells(table, name, composite):
    """(column, examples) of cells that break the rules above."""
    found = []
    if composite and "assetType" in table.types and name == "getDailyTotalPortfolios":
        strategy_rows = cv._global_exec("select * from t where assetType == \"strategy\"", {"t": table})
        for column in MONEY:
            values = cv._global_exec("t[name]", {"t": strategy_rows, "name": column}).to_list()
            if any(v is None for v in values):
                found.append((column + " of the strategy rows", values[:3]))
    for column, data_type in table.types.items():
        data_type = str(data_type)
        numeric = data_type in ("DOUBLE", "FLOAT") or data_type.startswith("DECIMAL")
        integral = data_type in ("LONG", "INT", "SHORT")
        if not (numeric or integral):
            continue
        values = cv._global_exec("t[name]", {"t": table, "name": column}).to_list()
        # A held quantity is never null: a 64-bit sum that wraps lands on the null pattern.
        held_quantity = (integral and not composite and any(word in column for word in QUANTITY_WORDS)
                         and name not in ("getTradeDetails", "backtestGetOpenOrders"))
        nullable = not held_quantity and (
            composite or name == "getReturnSummary" or any(word in column for word in NULLABLE) or integral
            or name in ("getTradeDetails", "backtestGetOpenOrders", "getLastestPrices") or "Position" in name)
        bad = []
        for v in values:
            if v is None:
                if not nullable:
                    bad.append(v)
                continue
            number = float(v)
            if math.isnan(number) or math.isinf(number):
                bad.append(v)
            elif (number < 0 and any(word in column for word in QUANTITY_WORDS)
                  and column not in SIGNED_QUANTITIES and "Price" not in column):
                bad.append(v)
        if bad:
            found.append((column, bad[:3]))
    return found


def odd_values(batches):
    """(column, value) of the numbers in the batches that the market's walk would not give."""
    found = set()
    for batch in batches:
        for table in (batch.values() if isinstance(batch, dict) else [batch]):
            frame = table.to_pandas()
            for column in frame.columns:
                for value in frame[column]:
                    if isinstance(value, float) and (not math.isfinite(value) or abs(value) > 1e6 or value < 0):
                        found.add((column, value))
                    elif isinstance(value, (int, np.integer)) and abs(int(value)) >= 2 ** 31:
                        found.add((column, int(value)))
    return sorted(found, key=str)[:20]


def check_results(engine, kind, where):
    for query in QUERIES:
        for account in kind["accounts"]:
            try:
                entry = getattr(cv, "plugin_backtest_" + query)
                result = entry(engine, account) if account else entry(engine)
            except Exception:
                continue
            if isinstance(result, cv.Table):
                bad = bad_cells(result, query, kind.get("composite", False))
                if bad:
                    raise AssertionError(f"{where}: {query}({account!r}) has bad figures: {bad}")
            elif isinstance(result, (int, float)) and not math.isfinite(result):
                raise AssertionError(f"{where}: {query}({account!r}) is {result}")


def life(rng, number):
    kind = rng.choice(KINDS)(rng)
    settings, days = settings_of(rng, kind)
    strategy = Strategy(rng, kind)
    name = f"assetfuzz{number}"
    where = f"life {number} ({settings['strategyGroup']}, {settings})"
    try:
        if kind.get("positional"):
            c = strategy.callbacks()
            slots = ["initialize", "beforeTrading", "onBar", "onSnapshot", "onOrder", "onTrade", "afterTrading",
                     "finalize"]
            engine = cv.plugin_backtest_createBacktestEngine(name, settings, kind["reference"],
                                                             *[c.get(s) for s in slots])
        else:
            engine = cv.plugin_backtest_createBacktester(name, settings, strategy.callbacks(), False,
                                                         kind["reference"])
    except Exception:
        return
    try:
        market = Market(rng, kind["starts"], days, rng.randint(2, 6))
        for i, s in enumerate(kind["symbols"]):
            strategy.last_price[s] = float(market.prices[s][0])
        try:
            batches = kind["quotes"](market)
        except Exception:
            batches = []
        for batch in batches:
            try:
                cv.plugin_backtest_appendQuotationMsg(engine, batch)
            except Exception:
                pass
        if rng.random() < 0.5:
            try:
                cv.plugin_backtest_appendEndMarker(engine)
            except Exception:
                pass
        try:
            check_results(engine, kind, where)
        except AssertionError as failure:
            raise AssertionError(f"{failure}\naccepted orders: {strategy.accepted[:20]}\n"
                                 f"odd quotation values: {odd_values(batches)}") from None
        STATS[settings["strategyGroup"]] = STATS.get(settings["strategyGroup"], 0) + 1
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=45.0)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(2 ** 32)
    print(f"asset backtest fuzz: seed {seed}", flush=True)
    rng = random.Random(seed)
    cv.pyobjs_init()
    cv.cv_init(["-logLevel", "3"])
    deadline = time.monotonic() + args.seconds
    lives = 0
    while time.monotonic() < deadline:
        life(rng, lives)
        lives += 1
    print(f"asset backtest fuzz: {lives} engine lives, no fault; checked by group: {STATS}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
