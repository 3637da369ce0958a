"""An order stamped with the first quote's own time, whichever callback sends it before or at that
quote, fills against that quote's book at that quote's time: price and time come from one book."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

STOCK = "600036.XSHG"
SNAPSHOT_TYPES = {"timestamp": "TIMESTAMP", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
QUOTE_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
               "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]",
               "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]",
               "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
CREDIT_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
                "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE",
                "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}
BOND_TYPES = {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE",
              "maturityDate": "DATE"}


@pytest.fixture(scope="module", autouse=True)
def engine_library():
    cv.pyobjs_init()
    cv.cv_init([])


def stock_snapshots():
    times = pd.to_datetime(["2024-03-05 09:40:00", "2024-03-05 09:40:03", "2024-03-05 09:40:06"])
    return pd.DataFrame({
        "symbol": STOCK, "symbolSource": "XSHG", "timestamp": times, "lastPrice": [20.0, 20.5, 21.0],
        "upLimitPrice": 22.0, "downLimitPrice": 18.0, "totalBidQty": 2000, "totalOfferQty": 2000,
        "bidPrice": [[19.99, 19.98], [20.49, 20.48], [20.99, 20.98]], "bidQty": [[1000, 1000]] * 3,
        "offerPrice": [[20.01, 20.02], [20.51, 20.52], [21.01, 21.02]], "offerQty": [[1000, 1000]] * 3})


def bond_quotes():
    rows = []
    for minute, mid in enumerate([101.0, 101.5, 102.0]):
        time = np.datetime64("2024-03-05T10:00", "ms") + np.timedelta64(minute * 60_000, "ms")
        rows.append({"symbol": "B7", "symbolSource": "X_BOND", "timestamp": time, "bidSettlType": [1],
                     "bidQty": [500_000], "bidPrice": [mid - 0.02], "bidYield": [2.6], "askSettlType": [1],
                     "askQty": [500_000], "askPrice": [mid + 0.02], "askYield": [2.5], "tradePrice": [],
                     "tradeQty": [], "settlType": [], "yield": []})
    return pd.DataFrame(rows)


def stock_order(stamp):
    return (STOCK, stamp, np.int32(5), 20.52, np.int64(400), np.int32(1))


def bond_order(stamp):
    return ("B7", stamp, 1, 1, 101.52, 100_000, 0.0, 0, 1, 0, "X_BOND")


# engine: (config, quotes, their types, the order for a stamp, first quote's time, its best offer)
ENGINES = {
    "stock snapshots": ({"strategyGroup": "stock", "dataType": np.int32(1), "cash": 10_000_000.0},
                        stock_snapshots, SNAPSHOT_TYPES, stock_order, "2024-03-05T09:40:00", 20.01),
    "credit snapshots": ({"strategyGroup": "securityCreditAccount", "dataType": np.int32(1), "cash": 10_000_000.0,
                          "lineOfCredit": 200_000.0, "marginTradingInterestRate": 0.08,
                          "secuLendingInterestRate": 0.1, "maintenanceMargin": [1.5, 1.3, 1.1]},
                         stock_snapshots, SNAPSHOT_TYPES, stock_order, "2024-03-05T09:40:00", 20.01),
    "CFETS bond quotes": ({"strategyGroup": "CFETSBond", "dataType": np.int32(2), "cash": 100_000_000.0},
                          bond_quotes, QUOTE_TYPES, bond_order, "2024-03-05T10:00:00", 101.02),
}


def run(engine, sender):
    config, quotes, types, order, first_time, _ = ENGINES[engine]
    config = dict(config, startDate=np.datetime64("2024-03-05"), endDate=np.datetime64("2024-03-05"))
    stamp = np.datetime64(first_time)
    sent = []

    def send(context):
        cv.plugin_backtest_submitOrder(context["engine"], order(stamp), sender)

    def before(context):
        assert np.datetime64(pd.Timestamp(str(context["tradeTime"]).replace(".", "-", 2))) == stamp
        send(context)

    def on_snapshot(context, msg, indicators):
        if sender == "onSnapshot" and not sent:
            sent.append(True)
            send(context)

    callbacks = {"onSnapshot": on_snapshot}
    if sender == "initialize":
        callbacks["initialize"] = send
    if sender == "beforeTrading":
        callbacks["beforeTrading"] = before
    callbacks = {k: cv.FunctionDef(v) for k, v in callbacks.items()}
    name = "firstQuote_" + engine.replace(" ", "_") + "_" + sender
    if "bond" in engine:
        reference = cv.convert_table({"symbol": ["B7"], "couponRate": [3.0], "frequency": [1],
                                      "valueDate": np.array(["2021-01-02"], dtype="datetime64[D]"),
                                      "maturityDate": np.array(["2031-01-02"], dtype="datetime64[D]")}, BOND_TYPES)
        handle = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    elif "credit" in engine:
        reference = cv.convert_table(pd.DataFrame({
            "symbol": [STOCK], "tradeDate": [np.datetime64("2024-03-05")], "symbolSource": ["XSHG"],
            "securityRating": "A", "marginable": True, "conversionRatio": 0.7, "tradingMargin": 0.5,
            "lendingMargin": 0.5, "eligibleForMarginTrading": True, "eligibleForLending": True}), CREDIT_TYPES)
        handle = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    else:
        handle = cv.plugin_backtest_createBacktester(name, config, callbacks)
    try:
        cv.plugin_backtest_appendQuotationMsg(handle, cv.convert_table(quotes(), types))
        cv.plugin_backtest_appendEndMarker(handle)
        return cv.plugin_backtest_getTradeDetails(handle).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


@pytest.mark.parametrize("sender", ["initialize", "beforeTrading", "onSnapshot"])
@pytest.mark.parametrize("engine", list(ENGINES))
def test_order_of_first_quote_time_fills_on_that_quote(engine, sender):
    first_time, best_offer = ENGINES[engine][4], ENGINES[engine][5]
    details = run(engine, sender)
    fills = details[details["orderStatus"] == 1]
    assert len(fills) == 1
    assert fills["tradePrice"].iloc[0] == pytest.approx(best_offer)
    # The acknowledgement and the fill carry the time of the book the price came from.
    assert (details["tradeTime"] == pd.Timestamp(first_time)).all()


SIM_SNAPSHOT = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
                "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
SIM_ORDER = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
             "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
SIM_DETAILS = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
               "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
               "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}


def empty(types):
    return cv.convert_table({name: [] for name in types}, types)


# An order inserted before any quote, stamped with the first quote's time. Without latency it is due
# on that quote, at its time, as one inserted just after it; with a latency its arrival
# (09:40:00.005) meets the 09:40:00 book and the next quote releases it.
@pytest.mark.parametrize("latency, fill_time, fill_price", [(0.0, "09:40:00", 20.01), (5.0, "09:40:03", 20.01)])
@pytest.mark.parametrize("quote_first", [False, True])
def test_simulator_order_of_first_quote_time(latency, quote_first, fill_time, fill_price):
    details = empty(SIM_DETAILS)
    engine = cv.createMatchingEngineSimulator(
        "orderOfFirstQuoteTime", "XSHG", {"dataType": 1.0, "latency": latency}, empty(SIM_SNAPSHOT),
        {c: c for c in SIM_SNAPSHOT}, empty(SIM_ORDER), {c: c for c in SIM_ORDER}, details)
    try:
        quotes = stock_snapshots().assign(symbol="600036")
        quotes["timestamp"] = quotes["timestamp"].astype("datetime64[ms]")
        order = pd.DataFrame({"symbol": ["600036"], "timestamp": [np.datetime64("2024-03-05T09:40:00", "ms")],
                              "orderType": [5], "price": [20.52], "orderQty": [400], "direction": [1],
                              "orderId": [1]})
        given = 1 if quote_first else 0
        if given:
            engine.insert_market(cv.convert_table(quotes.iloc[:given], SIM_SNAPSHOT))
        engine.insert_order(cv.convert_table(order, SIM_ORDER))
        engine.insert_market(cv.convert_table(quotes.iloc[given:], SIM_SNAPSHOT))
        rows = details.to_pandas()
        fills = rows[rows["orderStatus"] == 1]
        assert len(fills) == 1
        assert str(fills["tradeTime"].iloc[0])[11:19] == fill_time
        assert fills["tradePrice"].iloc[0] == pytest.approx(fill_price)
    finally:
        engine.drop()


FUTURES_SNAPSHOT = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                    "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE",
                    "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]",
                    "offerPrice": "DOUBLE[]", "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
FUTURES_REFERENCE = {"symbol": "STRING", "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE",
                     "priceUnit": "DOUBLE", "priceTick": "DOUBLE", "commission": "DOUBLE",
                     "deliveryCommissionMode": "INT"}


def futures_snapshots(day, offers):
    times = np.datetime64(day + "T09:31", "ms") + np.arange(len(offers)) * np.timedelta64(3_000, "ms")
    return pd.DataFrame({"symbol": "RB2405", "symbolSource": "SHFE", "timestamp": times,
                         "tradingDay": np.datetime64(day), "lastPrice": 3500.0, "upLimitPrice": 3850.0,
                         "downLimitPrice": 3150.0, "totalBidQty": 130, "totalOfferQty": 130,
                         "bidPrice": [[3499.0, 3498.0]] * len(offers), "bidQty": [[50, 80]] * len(offers),
                         "offerPrice": [[o, o + 1] for o in offers], "offerQty": [[50, 80]] * len(offers),
                         "highPrice": 3500.0, "lowPrice": 3500.0})


# The futures engine prices an order at the contract's last price, so before the first day's first
# quote it refuses one: the second day's first quote is the one here.
@pytest.mark.parametrize("sender", ["beforeTrading", "onSnapshot"])
def test_futures_order_of_first_quote_time_fills_on_that_quote(sender):
    quotes = pd.concat([futures_snapshots("2024-03-04", [3401.0, 3402.0]),
                        futures_snapshots("2024-03-05", [3501.0, 3551.0, 3561.0])], ignore_index=True)
    sent = []

    def send(context):
        order = ("RB2405", "SHFE", context["tradeTime"], 5, 3600.0, 0.0, 10, 1, 0)
        cv.plugin_backtest_submitOrder(context["engine"], order, sender)

    def before(context):
        if str(context["tradeDate"]).startswith("2024.03.05"):
            send(context)

    def on_snapshot(context, msg, indicators):
        if sender == "onSnapshot" and not sent and str(context["tradeTime"]).startswith("2024.03.05"):
            sent.append(True)
            send(context)

    callbacks = {"onSnapshot": cv.FunctionDef(on_snapshot)}
    if sender == "beforeTrading":
        callbacks["beforeTrading"] = cv.FunctionDef(before)
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "futures", "dataType": np.int32(1), "cash": 5_000_000.0}
    reference = cv.convert_table(pd.DataFrame({
        "symbol": ["RB2405"], "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [1.0], "commission": [0.0001], "deliveryCommissionMode": np.array([1], dtype="int32")}),
        FUTURES_REFERENCE)
    name = "firstQuote_futures_" + sender
    handle = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    try:
        cv.plugin_backtest_appendQuotationMsg(handle, cv.convert_table(quotes, FUTURES_SNAPSHOT))
        cv.plugin_backtest_appendEndMarker(handle)
        details = cv.plugin_backtest_getTradeDetails(handle).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    fills = details[details["orderStatus"] == 1]
    assert list(fills["tradePrice"]) == [3501.0]
    assert (details["tradeTime"] == pd.Timestamp("2024-03-05 09:31:00")).all()


MULTI_SNAPSHOT = dict(FUTURES_SNAPSHOT, assetType="INT")
CONTRACT = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE",
            "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE",
            "priceTick": "DOUBLE", "commission": "DOUBLE", "deliveryCommissionMode": "INT",
            "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"}


@pytest.mark.parametrize("sender", ["initialize", "beforeTrading", "onSnapshot"])
def test_multi_asset_stock_account_order_of_first_quote_time(sender):
    stock = stock_snapshots().assign(tradingDay=np.datetime64("2024-03-05"), highPrice=20.0, lowPrice=20.0,
                                     assetType=0)
    stamp = np.datetime64("2024-03-05T09:40:00")
    sent = []

    def send(context):
        order = (STOCK, "XSHG", stamp, np.int32(5), 20.52, 0.0, 0.0, np.int32(400), np.int32(1), 0.0, np.int32(0),
                 None)
        cv.plugin_backtest_submitOrder(context["engine"], order, sender, np.int32(0), "stock")

    def on_snapshot(context, msg, indicators):
        if sender == "onSnapshot" and not sent:
            sent.append(True)
            send(context)

    callbacks = {"onSnapshot": cv.FunctionDef(on_snapshot)}
    if sender != "onSnapshot":
        callbacks[sender] = cv.FunctionDef(send)
    config = {"startDate": np.datetime64("2024-03-05"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "multiAsset", "dataType": np.int32(1), "cash": {"stock": 10_000_000.0}}
    day = np.datetime64("2024-06-21")
    contracts = cv.convert_table(pd.DataFrame([dict(
        symbol="RB2405", assetType=1, optType=0, strikePrice=0.0, multiplier=10.0, marginRatio=0.1, tradeUnit=1.0,
        priceUnit=1.0, priceTick=1.0, commission=1.0, deliveryCommissionMode=1, lastTradingDay=day,
        exerciseDate=day, exerciseSettlementDate=day)]), CONTRACT)
    name = "firstQuote_multi_" + sender
    handle = cv.plugin_backtest_createBacktester(name, config, callbacks, False, contracts)
    try:
        quotes = cv.convert_table(stock[list(MULTI_SNAPSHOT)], MULTI_SNAPSHOT)
        cv.plugin_backtest_appendQuotationMsg(handle, {"multiAsset": quotes})
        cv.plugin_backtest_appendEndMarker(handle)
        details = cv.plugin_backtest_getTradeDetails(handle).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    fills = details[details["orderStatus"] == 1]
    assert list(fills["tradePrice"]) == [20.01]
    assert (details["tradeTime"] == pd.Timestamp("2024-03-05 09:40:00")).all()
