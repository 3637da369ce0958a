"""Every configuration key acts where it is declared, generated from the declaration: each key, in
each group that declares it, on each data type the group takes, given a valid value other than its
default, either changes what a small run gives (trade details, daily rows, summary, the callbacks'
messages and indicators), or is taken with a warning that says it is ignored, or is refused with a
text its declared meaning quotes. A key whose effect a run this small cannot show is listed, with
the reason, in UNSHOWN."""
import warnings
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = "2024-05-06"
D0, D1 = np.datetime64(DAY, "D"), np.datetime64("2024-05-07", "D")


def times(step_ms, count=4, start="10:01:00"):
    first = np.datetime64(f"{DAY}T{start}", "ms")
    return [first + np.timedelta64(k * step_ms, "ms") for k in range(count)]


LASTS = [20.0, 20.0, 19.9, 19.9]  # the last price falls to a resting buy at 19.95


def book(last, tick, levels=5, qty=1000):
    return dict(bidPrice=[round(last - tick * (k + 1), 4) for k in range(levels)], bidQty=[qty] * levels,
                offerPrice=[round(last + tick * (k + 1), 4) for k in range(levels)], offerQty=[qty] * levels,
                totalBidQty=qty * levels, totalOfferQty=qty * levels)


SNAP_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
              "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
              "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
FUT_SNAP_TYPES = dict(SNAP_TYPES, tradingDay="DATE", highPrice="DOUBLE", lowPrice="DOUBLE")
FUT_BAR_TYPES = dict(BAR_TYPES, symbolSource="STRING", tradingDay="DATE")


def stock_rows(data_type, symbols=("600000.XSHG", "000001.XSHE"), scale=1.0, futures=False):
    rows = []
    step = 3000 if data_type == 1 else (60_000 if data_type == 3 else 86_400_000)
    for k, time in enumerate(times(step, count=4 if data_type != 4 else 2, start="10:01:00" if data_type != 4
                                   else "15:00:00")):
        last = LASTS[k] * scale
        for symbol in symbols:
            source = symbol.split(".")[1] if "." in symbol else "SHFE"
            row = dict(symbol=symbol, symbolSource=source, upLimitPrice=30.0 * scale, downLimitPrice=10.0 * scale)
            if futures:
                row["tradingDay"] = time.astype("datetime64[D]")
            if data_type == 1:
                row.update(timestamp=time, lastPrice=last, **book(last, 0.01 * scale))
                if futures:
                    row.update(highPrice=last, lowPrice=last)
            else:
                row.update(tradeTime=time, open=last, low=last - 0.01 * scale, high=last + 0.01 * scale, close=last,
                           volume=1000)
            rows.append(row)
    return pd.DataFrame(rows)


def with_end(frame):
    return pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")], ignore_index=True)


# ---------------------------------------------------------------------------------------------
# One scenario per group: configuration, reference, the data of a data type, and the orders.

class Scenario:
    group = ""
    data_types = ()
    quote_kinds = {1: "snapshot", 2: "snapshot", 3: "kline", 4: "kline"}
    metric = {1: "<mavg(lastPrice, 2)>", 3: "<mavg(close, 2)>", 4: "<mavg(close, 2)>"}

    def config(self, data_type):
        return {"startDate": D0, "endDate": D1, "strategyGroup": self.group, "dataType": np.int32(data_type),
                "cash": 1e6}

    def reference(self):
        return None

    def data(self, data_type):
        raise NotImplementedError

    def subscribe(self, context, data_type):
        cv.plugin_backtest_subscribeIndicator(context["engine"], self.quote_kinds[data_type],
                                              {"m": cv._global_exec(self.metric[data_type])})

    def orders(self, context, data_type):
        """Sent at the first callback: a buy that takes two book levels (or half a bar's volume) and a
        resting buy the falling last price reaches."""
        raise NotImplementedError


class Stock(Scenario):
    group, data_types, symbol = "stock", (1, 3, 4), "600000.XSHG"

    def data(self, data_type):
        frame = stock_rows(data_type)
        return cv.convert_table(with_end(frame), SNAP_TYPES if data_type == 1 else BAR_TYPES)

    def orders(self, context, data_type):
        time = context["tradeTime"]
        for price, qty in ((20.02, 1500), (19.95, 500)):
            cv.plugin_backtest_submitOrder(context["engine"], (self.symbol, time, np.int32(5), price, np.int64(qty),
                                                               np.int32(1)), "b")


TICK_TYPES = {"symbol": "STRING", "symbolSource": "INT", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "channelNo": "INT", "seqNum": "LONG"}


class StockTicks(Stock):
    """Exchange orders and trades the simulator builds its own book from (5: cut into periods of
    `frequency`, 6: with the exchange's snapshots in the feed)."""
    data_types = (5, 6)
    metric = {5: "<qty * 2>", 6: "<qty * 2>"}
    quote_kinds = {5: "tick", 6: "tick"}

    def config(self, data_type):
        config = super().config(data_type)
        if data_type == 5:
            config["frequency"] = np.int32(3000)
        return config

    def data(self, data_type):
        rows, seq = [], 0
        for k, time in enumerate(times(1000, count=8, start="09:30:00")):
            for level in range(5) if k == 0 else ():
                seq += 1  # the offers the strategy's buy takes
                rows.append(dict(timestamp=time, sourceType=0, orderType=2, price=round(20.01 + 0.01 * level, 2),
                                 qty=1000, buyNo=0, sellNo=seq, direction=2))
            seq += 1  # a sell that meets the resting buy as the price falls, and an exchange trade
            price = 20.0 if k < 4 else 19.9
            rows.append(dict(timestamp=time, sourceType=0, orderType=2, price=price, qty=100, buyNo=0, sellNo=seq,
                             direction=2))
            rows.append(dict(timestamp=time, sourceType=0, orderType=2, price=price, qty=100, buyNo=seq + 1000,
                             sellNo=0, direction=1))
            rows.append(dict(timestamp=time, sourceType=1, orderType=0, price=price, qty=100, buyNo=seq + 1000,
                             sellNo=seq, direction=1))
        frame = pd.DataFrame(rows).assign(symbol=self.symbol, symbolSource=0, channelNo=1)
        # a second symbol's copy, for the keys that group the symbols of one time
        frame = pd.concat([frame, frame.assign(symbol="601318.XSHG")]).sort_values(
            "timestamp", kind="stable")
        frame["seqNum"] = np.arange(1, len(frame) + 1)
        frame = frame[list(TICK_TYPES)]
        types = dict(TICK_TYPES)
        if data_type == 6:
            frame["sourceType"] = frame["sourceType"].where(frame.index % 3 != 2, 2)
            n = len(frame)
            frame = frame.assign(lastPrice=20.0, upLimitPrice=30.0, downLimitPrice=10.0, totalBidQty=0,
                                 totalOfferQty=0, bidPrice=[np.array([19.99])] * n,
                                 bidQty=[np.array([100], dtype="int64")] * n, offerPrice=[np.array([20.01])] * n,
                                 offerQty=[np.array([100], dtype="int64")] * n)
            types.update(lastPrice="DOUBLE", upLimitPrice="DOUBLE", downLimitPrice="DOUBLE", totalBidQty="LONG",
                         totalOfferQty="LONG", bidPrice="DOUBLE[]", bidQty="LONG[]", offerPrice="DOUBLE[]",
                         offerQty="LONG[]")
        end = frame.iloc[[-1]].assign(symbol="END")
        return cv.convert_table(pd.concat([frame, end], ignore_index=True), types)


class Credit(Stock):
    group, data_types = "securityCreditAccount", (1, 3, 4)

    def config(self, data_type):
        return dict(super().config(data_type), cash=5e5, lineOfCredit=3e5, marginTradingInterestRate=0.06,
                    secuLendingInterestRate=0.08, maintenanceMargin=[1.6, 1.4, 1.2])

    def reference(self):
        rows = [dict(symbol=s, tradeDate=d, symbolSource=s.split(".")[1], securityRating="B", marginable=True,
                     conversionRatio=0.6, tradingMargin=0.8, lendingMargin=0.6, eligibleForMarginTrading=True,
                     eligibleForLending=True) for d in (D0, D1) for s in ("600000.XSHG", "000001.XSHE")]
        return cv.convert_table(pd.DataFrame(rows), {
            "symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
            "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE",
            "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"})


class Futures(Scenario):
    group, data_types, symbols = "futures", (1, 3, 4), ("RB2405", "HC2405")

    def config(self, data_type):
        return dict(super().config(data_type), cash=1e8)

    def reference(self):
        n = len(self.symbols)
        return cv.convert_table(pd.DataFrame({
            "symbol": list(self.symbols), "multiplier": [10.0] * n, "marginRatio": [0.1] * n, "tradeUnit": [1.0] * n,
            "priceUnit": [1.0] * n, "priceTick": [1.0] * n, "commission": [1.5] * n,
            "deliveryCommissionMode": np.array([1] * n, dtype="int32")}),
            {"symbol": "STRING", "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE",
             "priceUnit": "DOUBLE", "priceTick": "DOUBLE", "commission": "DOUBLE", "deliveryCommissionMode": "INT"})

    def data(self, data_type):
        frame = stock_rows(data_type, self.symbols, scale=190.0, futures=True)
        return cv.convert_table(with_end(frame), FUT_SNAP_TYPES if data_type == 1 else FUT_BAR_TYPES)

    def orders(self, context, data_type):
        time = context["tradeTime"]
        for price, qty in ((3803.8, 1500), (3790.5, 500)):
            cv.plugin_backtest_submitOrder(context["engine"], (self.symbols[0], "SHFE", time, 5, price, 0.0, qty, 1, 0),
                                           "b")


class Option(Futures):
    group, symbols = "option", ("C1", "P1")

    def reference(self):
        n, day = 2, np.datetime64("2024-05-17", "D")
        frame = pd.DataFrame({
            "symbol": list(self.symbols), "underlyingAssetType": np.array([1] * n, dtype="int32"),
            "multiplier": [10.0] * n, "type": np.array([1, 2], dtype="int32"), "strikePrice": [3800.0] * n,
            "marginRatio": [0.1] * n, "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.1] * n,
            "commission": [2.0] * n, "deliveryCommissionMode": np.array([1] * n, dtype="int32"),
            "lastTradingDay": [day] * n, "exerciseDate": [day] * n, "exerciseSettlementDate": [day] * n})
        types = {c: "DOUBLE" for c in frame.columns}
        types.update(symbol="STRING", underlyingAssetType="INT", type="INT", deliveryCommissionMode="INT",
                     lastTradingDay="DATE", exerciseDate="DATE", exerciseSettlementDate="DATE")
        return cv.convert_table(frame, types)

    def data(self, data_type):
        frame = stock_rows(data_type, self.symbols, scale=190.0, futures=True)
        frame["underlyingPrice"] = 3800.0
        types = FUT_SNAP_TYPES if data_type == 1 else FUT_BAR_TYPES
        return cv.convert_table(with_end(frame), dict(types, underlyingPrice="DOUBLE"))


BOND_QUOTE_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
                    "bidSettlType": "INT[]", "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]",
                    "askSettlType": "INT[]", "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]",
                    "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
BOND_BAR_TYPES = {"symbol": "STRING", "symbolName": "STRING", "tradeDate": "TIMESTAMP", "tradeClean": "DOUBLE",
                  "tradeDirty": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "yield": "DOUBLE", "tradeVolume": "DOUBLE"}


class Bond(Scenario):
    group, data_types, symbols = "CFETSBond", (2, 3, 4), ("C1", "C2")
    metric = {2: "<mavg(bidQty[0], 2)>", 3: "<mavg(tradeClean, 2)>", 4: "<mavg(tradeClean, 2)>"}

    def config(self, data_type):
        config = dict(super().config(data_type), cash=5e8)
        if data_type != 2:
            config["matchingMode"] = np.int32(3)
        return config

    def reference(self):
        n = len(self.symbols)
        return cv.convert_table({"symbol": list(self.symbols), "couponRate": [3.1] * n, "frequency": [2] * n,
                                 "valueDate": np.array(["2021-06-15"] * n, dtype="datetime64[D]"),
                                 "maturityDate": np.array(["2031-06-15"] * n, dtype="datetime64[D]")},
                                {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE",
                                 "maturityDate": "DATE"})

    def data(self, data_type):
        rows = []
        if data_type == 2:
            for k, time in enumerate(times(60_000)):
                mid = 99.5 if k < 2 else 99.4
                for symbol in self.symbols:
                    rows.append({"symbol": symbol, "symbolSource": "X_BOND", "timestamp": time,
                                 "bidSettlType": [1] * 2, "bidQty": [2_000_000] * 2,
                                 "bidPrice": [round(mid - 0.01 * (i + 1), 4) for i in range(2)], "bidYield": [2.9] * 2,
                                 "askSettlType": [1] * 2, "askQty": [2_000_000] * 2,
                                 "askPrice": [round(mid + 0.01 * (i + 1), 4) for i in range(2)], "askYield": [2.8] * 2,
                                 "tradePrice": [mid], "tradeQty": [100_000], "settlType": [1], "yield": [2.85]})
            return cv.convert_table(with_end(pd.DataFrame(rows)), BOND_QUOTE_TYPES)
        step = 60_000 if data_type == 3 else 86_400_000
        for k, time in enumerate(times(step, count=4 if data_type == 3 else 2, start="10:01:00" if data_type == 3
                                       else "15:00:00")):
            for symbol in self.symbols:
                rows.append({"symbol": symbol, "symbolName": symbol, "tradeDate": time, "tradeClean": 99.5 - 0.1 * k,
                             "tradeDirty": 100.9, "tradeAccruedInterest": 1.4, "yield": 0.029, "tradeVolume": 1e8})
        return cv.convert_table(with_end(pd.DataFrame(rows)), BOND_BAR_TYPES)

    def orders(self, context, data_type):
        time = context["tradeTime"].to_python()
        for price, qty in ((99.53, 3_000_000), (99.45, 200_000)):
            cv.plugin_backtest_submitOrder(context["engine"], (self.symbols[0], time, 1, 1, price, qty, 0.0, 0, 1, 0,
                                                               "X_BOND"), "b")


CRYPTO_SECURITY = {"symbol": "STRING", "contractType": "INT", "contractSize": "DOUBLE", "marginRatio": "DOUBLE",
                   "tradeUnit": "DOUBLE", "takerRate": "DOUBLE", "makerRate": "DOUBLE",
                   "deliveryCommissionMode": "INT"}
CRYPTO_FUNDING = {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE", "markPrice": "DOUBLE"}


class Crypto(Scenario):
    group, data_types, symbols = "cryptocurrency", (1, 2, 3, 4), {"SOLUSDT": 0, "SOLUSDT-PERP": 2}

    def config(self, data_type):
        funding = cv.convert_table(pd.DataFrame({"symbol": pd.Series([], dtype=object),
                                                 "settlementTime": pd.Series([], dtype="datetime64[ms]"),
                                                 "lastFundingRate": pd.Series([], dtype=float),
                                                 "markPrice": pd.Series([], dtype=float)}), CRYPTO_FUNDING)
        return dict(super().config(data_type), cash={"spot": 1e4, "futures": 1e4, "option": 0.0}, fundingRate=funding)

    def reference(self):
        rows = [("SOLUSDT", 0, 1.0, 0.0, 1.0, 0.002, 0.001, 2), ("SOLUSDT-PERP", 2, 1.0, 0.2, 1.0, 0.0, 0.0, 2)]
        return cv.convert_table(pd.DataFrame(rows, columns=list(CRYPTO_SECURITY)), CRYPTO_SECURITY)

    def data(self, data_type):
        rows = []
        step = {1: 3000, 2: 3000, 3: 60_000, 4: 86_400_000}[data_type]
        for k, time in enumerate(times(step, count=4 if data_type != 4 else 2)):
            price = 150.0 if k < 2 else 149.0
            for symbol, kind in self.symbols.items():
                row = dict(contractType=kind, symbol=symbol, tradingDay=time.astype("datetime64[D]"),
                           upLimitPrice=0.0, downLimitPrice=0.0)
                if data_type in (1, 2):
                    row.update(timestamp=time, lastPrice=price, totalBidQty=15.0, totalOfferQty=15.0,
                               bidPrice=[price - i - 1 for i in range(3)], bidQty=[5.0] * 3,
                               offerPrice=[price + i + 1 for i in range(3)], offerQty=[5.0] * 3, highPrice=price,
                               lowPrice=price)
                    if data_type == 2:
                        row.update(tradePrice=[price], tradeQty=[1.0])
                else:
                    row.update(tradeTime=time, open=price, low=price - 0.5, high=price + 0.5, close=price,
                               volume=10.0, amount=0.0)
                rows.append(row)
        frame = pd.DataFrame(rows)
        if data_type in (1, 2):
            types = {"tradingDay": "DATE", "timestamp": "TIMESTAMP", "contractType": "INT", "bidPrice": "DOUBLE[]",
                     "bidQty": "DOUBLE[]", "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]"}
            if data_type == 2:
                types.update(tradePrice="DOUBLE[]", tradeQty="DOUBLE[]")
        else:
            types = {"tradingDay": "DATE", "tradeTime": "TIMESTAMP", "contractType": "INT"}
        return cv.convert_table(frame, types)

    def subscribe(self, context, data_type):
        pass

    def orders(self, context, data_type):
        time = context["tradeTime"]
        for price, qty in ((152.5, 8.0), (149.5, 2.0)):
            order = ("SOLUSDT-PERP", "", time, 5, Decimal(str(price)), 0, 0, Decimal(str(qty)), 1, 0, 0, time)
            cv.plugin_backtest_submitOrder(context["engine"], order, "b", np.int32(0), "futures")


MULTI_REFERENCE = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE",
                   "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE",
                   "priceTick": "DOUBLE", "commission": "DOUBLE", "deliveryCommissionMode": "INT",
                   "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"}


class Multi(Scenario):
    group, data_types = "multiAsset", (1, 3, 4)

    def config(self, data_type):
        return dict(super().config(data_type), cash={"stock": 1e6, "futures": 1e8})

    def reference(self):
        day = np.datetime64("2024-05-17", "D")
        return cv.convert_table(pd.DataFrame({
            "symbol": ["RB2405"], "assetType": np.int32([1]), "optType": np.int32([0]), "strikePrice": [0.0],
            "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0], "priceTick": [1.0],
            "commission": [2.0], "deliveryCommissionMode": np.int32([1]), "lastTradingDay": [day],
            "exerciseDate": [day], "exerciseSettlementDate": [day]}), MULTI_REFERENCE)

    def data(self, data_type):
        stock = stock_rows(data_type, ("600000.XSHG",), futures=True).assign(assetType=np.int32(0))
        futures = stock_rows(data_type, ("RB2405",), scale=190.0, futures=True).assign(assetType=np.int32(1))
        time = "timestamp" if data_type == 1 else "tradeTime"
        frame = pd.concat([stock, futures], ignore_index=True).sort_values(time, kind="stable")
        types = dict(FUT_SNAP_TYPES if data_type == 1 else FUT_BAR_TYPES, assetType="INT")
        return {"multiAsset": cv.convert_table(with_end(frame), types)}

    def subscribe(self, context, data_type):
        cv.plugin_backtest_subscribeIndicator(context["engine"], self.quote_kinds[data_type],
                                              {"m": cv._global_exec(self.metric[data_type])}, "stock")

    def orders(self, context, data_type):
        time = context["tradeTime"]
        for symbol, source, price, qty, account in (("600000.XSHG", "XSHG", 20.02, 1500, "stock"),
                                                    ("600000.XSHG", "XSHG", 19.95, 500, "stock"),
                                                    ("RB2405", "SHFE", 3803.8, 1500, "futures")):
            order = (symbol, source, time, np.int32(5), price, 0.0, 0.0, np.int32(qty), np.int32(1), 0.0,
                     np.int32(0), None)
            cv.plugin_backtest_submitOrder(context["engine"], order, "b", np.int32(0), account)


SCENARIOS = {s.group: s for s in (Stock(), Credit(), Futures(), Option(), Bond(), Crypto(), Multi())}
TICK_SCENARIO = StockTicks()


def scenario_of(group, data_type):
    return TICK_SCENARIO if group == "stock" and data_type in TICK_SCENARIO.data_types else \
        SCENARIOS[GROUP_SCENARIO[group]]


def data_types_of(group):
    types = SCENARIOS[GROUP_SCENARIO[group]].data_types
    return types + TICK_SCENARIO.data_types if group == "stock" else types
GROUP_SCENARIO = {"stock": "stock", "securityCreditAccount": "securityCreditAccount", "futures": "futures",
                  "option": "option", "bond": "CFETSBond", "cryptocurrency": "cryptocurrency",
                  "multiAsset": "multiAsset"}


def frame_text(result):
    try:
        return result.to_pandas().to_string()
    except AttributeError:
        return repr(result)


def described(value):
    if hasattr(value, "to_dict"):
        try:
            return repr(sorted((str(k), described(v)) for k, v in value.to_dict().items()))
        except Exception:  # noqa: BLE001 - a value without a plain dictionary form is shown as it prints
            return repr(value)
    if hasattr(value, "to_pandas"):
        return value.to_pandas().to_string()
    return repr(value)


def run(scenario, data_type, changes):
    """('refused', text) or ('ran', [warnings], outputs)."""
    seen = []
    sent = []
    name = f"acts_{scenario.group}"

    def initialize(context):
        try:
            scenario.subscribe(context, data_type)
        except RuntimeError as error:
            seen.append(("subscribe", str(error)))

    def quote(kind):
        def on_quote(context, msg, indicators):
            seen.append((kind, str(context["tradeTime"]), described(msg), described(indicators)))
            if not sent:
                sent.append(True)
                scenario.orders(context, data_type)
        return on_quote

    def on_tick(context, msg, indicators):
        seen.append(("onTick", str(context["tradeTime"]), described(msg), described(indicators)))

    def on_order(context, orders):
        seen.append(("onOrder", described(orders)))

    callbacks = {"initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(quote("onSnapshot")),
                 "onBar": cv.FunctionDef(quote("onBar")), "onOrder": cv.FunctionDef(on_order)}
    config = {**scenario.config(data_type), **changes}
    if config.get("enableSubscriptionToTickQuotes") is True:
        callbacks["onTick"] = cv.FunctionDef(on_tick)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            reference = scenario.reference()
            engine = (cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
                      if reference is not None else cv.plugin_backtest_createBacktester(name, config, callbacks))
        except RuntimeError as error:
            return "refused", str(error)
    # Both quote callbacks are given whatever the data; what is said of an unused callback is
    # another test's matter: here only the keys' words are compared.
    said = [str(w.message) for w in caught if not str(w.message).startswith("callback '")]
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, scenario.data(data_type))
        if scenario.group in ("cryptocurrency",):
            cv.plugin_backtest_appendEndMarker(engine)
        outputs = [repr(seen)]
        for query in (cv.plugin_backtest_getTradeDetails, cv.plugin_backtest_getDailyTotalPortfolios,
                      cv.plugin_backtest_getReturnSummary, cv.plugin_backtest_getDailyPosition):
            try:
                outputs.append(frame_text(query(engine)))
            except RuntimeError as error:
                outputs.append(str(error))
        return "ran", said, outputs
    except RuntimeError as error:
        return "refused", str(error)
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


# ---------------------------------------------------------------------------------------------
# The cases, from the declaration

# key: the value given (a group's own where its domain needs one)
VALUES = {
    "latency": np.int32(4000), "matchingMode": np.int32(3), "depth": np.int32(1), "matchingRatio": 0.05,
    "orderBookMatchingRatio": 0.1, "outputQueuePosition": np.int32(1), "frequency": np.int32(3000),
    "callbackForSnapshot": np.int32(1), "commission": 0.01, "tax": 0.01, "benchmark": "600000.XSHG",
    "dataRetentionWindow": "1", "msgAsTable": True, "prevClosePrice": "a table",
    "setLastDayPosition": "a table",
}
GROUP_VALUES = {
    ("futures", "benchmark"): "RB2405", ("option", "benchmark"): "C1", ("bond", "benchmark"): "C1",
    ("cryptocurrency", "benchmark"): "SOLUSDT", ("multiAsset", "benchmark"): "600000.XSHG",
    ("cryptocurrency", "cash"): {"spot": 2e4, "futures": 2e4, "option": 0.0},
    ("multiAsset", "cash"): {"stock": 2e6, "futures": 2e8},
}
# (group, key): the value by data type, where one value cannot be another than the default on each
BY_DATA_TYPE = {("bond", "matchingMode"): {2: np.int32(3), 3: np.int32(1), 4: np.int32(1)},
                ("stock", "frequency"): {0: np.int32(1000), 1: np.int32(3000), 3: np.int32(3000),
                                         4: np.int32(3000), 5: np.int32(1000), 6: np.int32(3000)}}

# (key, group or "*"): why a small run cannot show it; each covered by the suites named
UNSHOWN = {
    ("startDate", "*"): "the run's window: every scenario sets it",
    ("endDate", "*"): "the run's window: every scenario sets it",
    ("strategyGroup", "*"): "chooses the engine: every scenario sets it",
    ("dataType", "*"): "chooses the data: every scenario sets it",
    ("context", "*"): "the strategy's own entries, seen only by a strategy that reads them (test_config_domains)",
    ("enableAlgoOrder", "*"): "acts on algo orders only (test_backtest_order_phases)",
    ("isBacktestMode", "*"): "acts on triggerDailySettlement calls only",
    ("enableIndicatorOptimize", "*"): "computes the same indicator values in blocks",
    ("stockDividend", "*"): "acts on a dividend event (test_backtest_stock, test_backtest_credit)",
    ("fundingRate", "*"): "acts on a funding settlement (test_backtest_crypto)",
    ("maintenanceMargin", "*"): "acts once equity falls below the line (test_backtest_futures_run, credit)",
    ("lineOfCredit", "*"): "acts on margin buys and short sales (test_backtest_credit)",
    ("marginTradingInterestRate", "*"): "accrues on margin debt (test_backtest_credit)",
    ("secuLendingInterestRate", "*"): "accrues on borrowed shares (test_backtest_credit)",
    ("repayWithoutMarginBuy", "*"): "acts on direction 7 (test_backtest_credit)",
    ("longConcentration", "*"): "acts on concentrated positions (test_backtest_credit)",
    ("shortConcentration", "*"): "acts on concentrated short positions (test_backtest_credit)",
    ("enableSellCloseRestrict", "stock"): "acts on a sell of shares bought the same day (test_backtest_stock)",
    ("enableMinimumPerTransactionFee", "stock"): "acts on fees below 5.0 (test_backtest_stock)",
    ("setLastDayPosition", "stock"): "a table of positions (test_backtest_stock)",
    ("setLastDayPosition", "securityCreditAccount"): "a table of positions (test_backtest_credit)",
    ("setLastDayPosition", "bond"): "a table of positions (test_backtest_bond)",
    ("prevClosePrice", "stock"): "tick data's previous closes (test_backtest_stock_tick_loop)",
    ("mutualTrigger", "stock"): "acts on one symbol's orders when another symbol quotes, under a latency",
    ("immediateCancel", "bond"): "acts on a cancel held until the next quote (test_backtest_bond)",
    ("futuresType", "*"): "rounds prices beyond three decimals (test_backtest_futures_options)",
    ("multiAssetQuoteUnifiedInput", "*"): "chooses the form of the data (test_backtest_multi_asset)",
    ("tradeInLots", "bond"): "acts on a quantity off the lots of 100,000",
    ("tax", "*"): "charged on sells: the scenarios buy (test_backtest_stock, credit, bond)",
    ("mutualTrigger", "securityCreditAccount"): "acts on one symbol's orders when another symbol quotes, under a latency",
    ("dataRetentionWindow", "*"): "acts on tables appended one after another (test_backtest_indicator_retention)",
}
# (key, group, data type): why a small run of that data cannot show it
UNSHOWN_ON_DATA = {
    ("orderBookMatchingRatio", group, data_type): "acts on a best level gone from the next snapshot "
    "(test_backtest_snapshot_book_ratio)"
    for group, data_types in (("futures", (1,)), ("option", (1,)), ("cryptocurrency", (1, 2)))
    for data_type in data_types
}
# key: the setting under which it can act, given to the run it is compared with as well
# (a latency on snapshot and tick data: bars take none; tick data's indicators reach onTick only)
UNDER = {"immediateOrderConfirmation": {"latency": np.int32(4000)},
         "addTimeColumnInIndicator": {"enableSubscriptionToTickQuotes": True}}
UNDER_DATA_TYPES = {"immediateOrderConfirmation": (0, 1, 2, 5, 6), "addTimeColumnInIndicator": (0, 5, 6)}


def value_for(row, group, data_type):
    key = row["key"]
    if (group, key) in BY_DATA_TYPE:
        return BY_DATA_TYPE[(group, key)][data_type]
    if (group, key) in GROUP_VALUES:
        return GROUP_VALUES[(group, key)]
    if key in VALUES:
        return VALUES[key]
    if row["type"] == "BOOL":
        return row["default"] != "true"
    if key == "cash":
        return 2e6
    return None


def unshown(key, group):
    return UNSHOWN.get((key, group)) or UNSHOWN.get((key, "*"))


def any_table():
    return cv.convert_table(pd.DataFrame({"symbol": ["600000.XSHG"], "x": [1.0]}), {"symbol": "STRING", "x": "DOUBLE"})


ROWS = cv._config_key_tables()["backtest"]["keys"]
CASES = [(row["key"], group, data_type) for row in ROWS for group in row["groups"]
         for data_type in data_types_of(group)
         if not unshown(row["key"], group) and (row["key"], group, data_type) not in UNSHOWN_ON_DATA]
BASELINES = {}


def baseline(group, data_type):
    if (group, data_type) not in BASELINES:
        BASELINES[(group, data_type)] = run(scenario_of(group, data_type), data_type, {})
    return BASELINES[(group, data_type)]


def test_every_scenario_runs_and_trades(runtime):
    for group in GROUP_SCENARIO:
        for data_type in data_types_of(group):
            outcome = baseline(group, data_type)
            assert outcome[0] == "ran" and outcome[1] == [], (group, data_type, outcome[:2])


@pytest.mark.parametrize("key, group, data_type", CASES, ids=[f"{g}-{k}-{d}" for k, g, d in CASES])
def test_a_declared_key_acts_warns_or_is_refused_as_declared(runtime, key, group, data_type):
    row = next(r for r in ROWS if r["key"] == key and group in r["groups"])
    value = value_for(row, group, data_type)
    assert value is not None, f"no value for {key}: give one in VALUES or list it in UNSHOWN"
    if isinstance(value, str) and value == "a table":
        value = any_table()
    setting = UNDER.get(key, {}) if data_type in UNDER_DATA_TYPES.get(key, ()) else {}
    base = run(scenario_of(group, data_type), data_type, setting) if setting else baseline(group, data_type)
    assert base[0] == "ran", base
    outcome = run(scenario_of(group, data_type), data_type, {**setting, key: value})
    if outcome[0] == "refused":
        text = outcome[1].replace("[PLUGIN::BACKTEST] ", "")
        assert text[:30] in row["meanings"][group], (text, row["meanings"][group])
        return
    said = outcome[1]
    if any(s.startswith(f"config key '{key}'") for s in said):
        return
    assert outcome[2] != base[2], f"{key}={value!r} changed nothing on {group} dataType {data_type}, unwarned"


# ---------------------------------------------------------------------------------------------
# Keys whose values taken depend on the data type: every value the declaration takes there acts,
# warns or is refused by another rule its meaning quotes; every value next to them is refused by the
# one text written from the declaration, which names only values taken there.

def alternatives(values):
    values = [str(v) for v in values]
    return values[0] if len(values) == 1 else ", ".join(values[:-1]) + " or " + values[-1]


def values_around(values):
    """The values next to the ones taken: just below, just above, and each gap between (of a range
    {from, to}: just past its ends, where an INT holds them)."""
    if isinstance(values, dict):
        return [v for v in (values["from"] - 1, values["to"] + 1) if -2**31 < v < 2**31]
    return sorted({v for v in range(min(values) - 1, max(values) + 2) if v not in values})


def values_taken(values):
    """The values a row takes that the runs try: each listed one, or a range's ends."""
    return [values["from"], values["to"]] if isinstance(values, dict) else values


def values_in_words(values):
    if isinstance(values, dict):
        return f"a whole number from {values['from']} to {values['to']}"
    return alternatives(values)


DATA_DOMAIN_CASES = [(row["key"], group, data_type, values)
                     for row in ROWS for group, by_type in row.get("valuesOnData", {}).items()
                     for data_type, values in by_type.items() if data_type in data_types_of(group)]
# (key, value, groups, data types): why a small run cannot show the value; each covered by the suites named
UNSHOWN_VALUES = {
    ("matchingMode", 2, ("stock", "securityCreditAccount", "futures", "option", "cryptocurrency", "multiAsset"), (4,)):
        "on day bars 2 matches at the open where 1 matches at the close: the scenarios' day bars open at their close "
        "(test_backtest_futures_run)",
    ("matchingMode", 4, ("cryptocurrency",), (1,)):
        "4 fills at a snapshot's low or high where 1 needs a new one: the scenario's snapshots keep both at the last "
        "price (test_backtest_crypto)",
}


def unshown_value(key, value, group, data_type):
    return any(k == key and v == value and group in groups and data_type in types
               for k, v, groups, types in UNSHOWN_VALUES)


def given_by_scenario(key, group, data_type):
    """The value the scenario itself gives the key (the default where it gives none)."""
    given = scenario_of(group, data_type).config(data_type).get(key)
    return str(int(given)) if given is not None else next(r["default"] for r in ROWS if r["key"] == key
                                                          and group in r["groups"])


TAKEN_ON_DATA = [(key, group, data_type, value) for key, group, data_type, values in DATA_DOMAIN_CASES
                 for value in values_taken(values) if not unshown_value(key, value, group, data_type)]
REFUSED_ON_DATA = [(key, group, data_type, values, value) for key, group, data_type, values in DATA_DOMAIN_CASES
                   for value in values_around(values)]


def test_matching_mode_is_declared_for_every_data_type_of_every_group(runtime):
    row = next(r for r in ROWS if r["key"] == "matchingMode")
    for group in row["groups"]:
        declared = row.get("valuesOnData", {}).get(group, {})
        assert sorted(declared) == sorted(cv._config_key_tables()["backtest"]["dataTypes"][group]), group
        assert row["takesIn"][group], group


def test_the_exchange_bond_engine_declares_its_own_values(runtime):
    """The bond group's rows are the interbank engine's; the exchange-traded engine, which runs quotes in
    matchingMode 1 only, declares its own."""
    tables = cv._config_key_tables()["backtest"]
    row = next(r for r in tables["keys"] if r["key"] == "matchingMode")
    assert tables["xshgBondDataTypes"] == [2]
    assert row["xshgBondValuesOnData"] == {2: [1]} and row["valuesOnData"]["bond"][2] == [1, 3]


@pytest.mark.parametrize("key, group, data_type, value", TAKEN_ON_DATA,
                         ids=[f"{g}-{k}={v}-on-{d}" for k, g, d, v in TAKEN_ON_DATA])
def test_a_value_a_data_type_takes_acts_or_warns(runtime, key, group, data_type, value):
    row = next(r for r in ROWS if r["key"] == key and group in r["groups"])
    if str(value) == given_by_scenario(key, group, data_type):
        return  # the run it would be compared with
    base = baseline(group, data_type)
    outcome = run(scenario_of(group, data_type), data_type, {key: np.int32(value)})
    if outcome[0] == "refused":
        text = outcome[1].replace("[PLUGIN::BACKTEST] ", "")
        assert not text.startswith(f"Invalid config: {key} must be "), text
        assert text[:30] in row["meanings"][group], (text, row["meanings"][group])
        return
    if any(s.startswith(f"config key '{key}'") for s in outcome[1]):
        return
    assert outcome[2] != base[2], f"{key}={value} changed nothing on {group} dataType {data_type}, unwarned"


@pytest.mark.parametrize("key, group, data_type, values, value", REFUSED_ON_DATA,
                         ids=[f"{g}-{k}={v}-on-{d}" for k, g, d, _, v in REFUSED_ON_DATA])
def test_a_value_next_to_those_a_data_type_takes_is_refused_naming_them(runtime, key, group, data_type, values, value):
    row = next(r for r in ROWS if r["key"] == key and group in r["groups"])
    outcome = run(scenario_of(group, data_type), data_type, {key: np.int32(value)})
    head = f"[PLUGIN::BACKTEST] Invalid config: {key} must be {values_in_words(values)} on "
    assert outcome[0] == "refused" and outcome[1].startswith(head) and outcome[1].endswith(f", not {value}."), outcome[:2]
    data = outcome[1][len(head):-len(f", not {value}.")]
    assert f"{values_in_words(values)} on {data}" in row["takesIn"][group]
