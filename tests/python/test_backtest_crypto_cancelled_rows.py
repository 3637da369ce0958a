"""A cancelled crypto order (status 2) reports what was cancelled, as the simulator's own crypto
engines report it: trade price 0 and the cancelled quantity, in the trade details and in onOrder,
not the order's last fill again."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from invariants_simulator_support import CRYPTO_BAR, CRYPTO_BOOK, CRYPTO_DETAILS, CRYPTO_ORDER
from simulator_support import column, empty, table

START = np.datetime64("2024-03-04T00:00", "ms")
STEP_MS = {1: 3000, 3: 60_000, 4: 86_400_000}          # backtest dataType -> time between quotes
SIMULATOR_DATA_TYPE = {1: 13, 3: 14, 4: 15}
ACCOUNTS = {0: ("BTCUSDT", "spot"), 2: ("BTCUSDT-PERP", "futures"), 3: ("BTC-OPT", "option")}
NO_FUNDING = {"symbol": [], "settlementTime": [], "lastFundingRate": []}
NO_FUNDING_TYPES = {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"}

# A buy of 0.5 sent at the first of three quotes; the strategy cancels it at the second if it is
# still open. Snapshots offer 0.2 at 101, then only 103 above a last price of 102; bars trade 0.3 at 100.
ORDERS = {  # (dataType, what fills) -> (orderType, price)
    (1, "partly filled"): (5, 101),   # 0.2 fills, the resting 0.3 is cancelled by the strategy
    (1, "unfilled"): (5, 90),
    (3, "partly filled"): (0, 0),     # a market order: the 0.2 the bar cannot fill is cancelled at once
    (3, "unfilled"): (5, 90),         # rests below the bars, cancelled by the strategy
    (4, "partly filled"): (0, 0),
    (4, "unfilled"): (5, 90),         # a day-bar order's unfilled quantity is cancelled at once
}
QTY = Decimal("0.5")


def quotes(data_type, symbol):
    """The three quotes as one frame of plain numbers."""
    stamps = START + np.arange(3) * np.timedelta64(STEP_MS[data_type], "ms")
    if data_type == 1:
        return pd.DataFrame({"symbol": symbol, "timestamp": stamps, "lastPrice": [100.0, 102.0, 102.0],
                             "upLimitPrice": 0.0, "downLimitPrice": 0.0, "totalBidQty": 1.0, "totalOfferQty": 0.2,
                             "bidPrice": [[99.0]] * 3, "bidQty": [[1.0]] * 3,
                             "offerPrice": [[101.0], [103.0], [103.0]], "offerQty": [[0.2]] * 3,
                             "highPrice": 200.0, "lowPrice": 50.0})
    return pd.DataFrame({"symbol": symbol, "tradeTime": stamps, "open": 100.0, "low": 100.0, "high": 100.0,
                         "close": 100.0, "volume": 0.3, "upLimitPrice": 0.0, "downLimitPrice": 0.0})


def backtest_quotes(data_type, contract, symbol):
    frame = quotes(data_type, symbol)
    frame.insert(0, "contractType", contract)
    frame["tradingDay"] = frame.iloc[:, 2].dt.normalize()
    types = {"contractType": "INT", "tradingDay": "DATE"}
    if data_type == 1:
        types |= {"timestamp": "TIMESTAMP", "bidPrice": "DOUBLE[]", "bidQty": "DOUBLE[]",
                  "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]"}
    else:
        frame["amount"] = 0.0
        types["tradeTime"] = "TIMESTAMP"
    return cv.convert_table(frame, types)


def run_backtest(engines, contract, data_type, order_type, price):
    """The order's trade-detail rows and the (tradeQty, tradeValue) of each status-2 onOrder."""
    symbol, account = ACCOUNTS[contract]
    sent, cancelled_events = [], []

    def on_quote(context, msg, indicators):
        now, engine = context["tradeTime"], context["engine"]
        step = (now.to_python() - START.astype(object)) // pd.Timedelta(milliseconds=STEP_MS[data_type])
        if step == 0:
            order = (symbol, "", now, np.int32(order_type), Decimal(price), 0, 0, QTY, np.int32(1), 0, np.int32(0), now)
            sent.extend(cv.plugin_backtest_submitOrder(engine, order, "x", np.int32(0), account))
        elif step == 1:
            cv.plugin_backtest_cancelOrder(engine, symbol, sent, "", account)

    def on_order(context, order):
        if order["status"].to_python() == 2:
            cancelled_events.append((order["tradeQty"].to_python(), order["tradeValue"].to_python()))

    security = cv.convert_table(pd.DataFrame({
        "symbol": [symbol], "contractType": [contract], "contractSize": [1.0], "marginRatio": [0.1],
        "tradeUnit": [1.0], "takerRate": [0.001], "makerRate": [0.001], "deliveryCommissionMode": [2]}),
        {"contractType": "INT", "deliveryCommissionMode": "INT"})
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-06"),
              "strategyGroup": "cryptocurrency", "dataType": np.int32(data_type),
              "fundingRate": cv.convert_table(NO_FUNDING, NO_FUNDING_TYPES),
              "cash": {"spot": 0, "futures": 0, "option": 0} | {account: 100_000}}
    name = f"cancelled_rows_{contract}_{data_type}_{order_type}_{price}"
    engines.append(name)
    callbacks = {"onSnapshot" if data_type == 1 else "onBar": cv.FunctionDef(on_quote),
                 "onOrder": cv.FunctionDef(on_order)}
    engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, security)
    cv.plugin_backtest_appendQuotationMsg(engine, backtest_quotes(data_type, contract, symbol))
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()
    rows = list(zip(trades["orderStatus"], trades["tradePrice"], trades["tradeQty"]))
    return rows, cancelled_events


def as_decimals(value):
    return [as_decimals(item) for item in value] if isinstance(value, list) else Decimal(str(value))


def run_simulator(data_type, order_type, price):
    """The simulator's rows for the same quotes and order, with the backtest's market price (the
    last price) and the strategy's cancel sent only while the order is open."""
    quote_types = CRYPTO_BOOK if data_type == 1 else CRYPTO_BAR
    details = empty(CRYPTO_DETAILS)
    engine = cv.createMatchingEngineSimulator("cancelled_rows_simulator", "crypto",
                                              {"dataType": float(SIMULATOR_DATA_TYPE[data_type])},
                                              empty(quote_types), {n: n for n in quote_types}, empty(CRYPTO_ORDER),
                                              {n: n for n in CRYPTO_ORDER}, details)
    price = 100 if order_type == 0 else price
    frame = quotes(data_type, "X")
    time_column = frame.columns[1]
    try:
        for step in range(len(frame)):
            row = frame.iloc[[step]]
            engine.insert_market(table({name: list(row[name].values) if name in ("symbol", time_column)
                                        else [as_decimals(row[name].iloc[0])] for name in quote_types}, quote_types))
            order = {"symbol": ["X"], "timestamp": row[time_column].values, "price": [Decimal(price)],
                     "orderQty": [QTY], "direction": [1], "orderId": [1], "timeInForce": [0]}
            if step == 0:
                engine.insert_order(table(order | {"orderType": [order_type]}, CRYPTO_ORDER))
            elif step == 1 and not {1, 2} & set(column(details, "orderStatus")):
                engine.insert_order(table(order | {"orderType": [6]}, CRYPTO_ORDER))
        return list(zip(column(details, "orderStatus"), column(details, "tradePrice"), column(details, "tradeQty")))
    finally:
        engine.drop()


@pytest.mark.parametrize("contract", sorted(ACCOUNTS), ids=[account for _, account in ACCOUNTS.values()])
@pytest.mark.parametrize("data_type, fills", sorted(ORDERS), ids=[f"dataType{d}-{f}" for d, f in sorted(ORDERS)])
def test_a_cancelled_order_reports_the_cancelled_quantity_as_the_simulator_does(runtime, engines, contract,
                                                                                data_type, fills):
    order_type, price = ORDERS[(data_type, fills)]
    expected = run_simulator(data_type, order_type, price)
    rows, cancelled_events = run_backtest(engines, contract, data_type, order_type, price)
    assert rows == expected
    (cancelled_qty,) = [qty for status, _, qty in expected if status == 2]
    assert cancelled_qty == QTY - sum(qty for status, _, qty in expected if status in (0, 1))
    assert cancelled_events == [(cancelled_qty, 0)]
