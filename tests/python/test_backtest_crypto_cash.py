"""A crypto opening fill that costs more than the cash left: the fill stays booked and reported, the
unfilled rest of the order is rejected and its money freed, and the run is told "run out of cash"."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = "2024-03-04"
START = np.datetime64(DAY + "T00:00", "ms")
SNAPSHOT_TYPES = {"contractType": "INT", "symbol": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
                  "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE",
                  "totalBidQty": "DOUBLE", "totalOfferQty": "DOUBLE", "bidPrice": "DOUBLE[]", "bidQty": "DOUBLE[]",
                  "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
SECURITY_TYPES = {"symbol": "STRING", "contractType": "INT", "contractSize": "DOUBLE", "marginRatio": "DOUBLE",
                  "tradeUnit": "DOUBLE", "takerRate": "DOUBLE", "makerRate": "DOUBLE", "deliveryCommissionMode": "INT"}
ACCOUNTS = {0: ("BTCUSDT", "spot"), 2: ("BTCUSDT-PERP", "futures")}


def security(contract):
    symbol, _ = ACCOUNTS[contract]
    return cv.convert_table(pd.DataFrame({"symbol": [symbol], "contractType": [contract], "contractSize": [1.0],
                                          "marginRatio": [0.1], "tradeUnit": [1.0], "takerRate": [0.001],
                                          "makerRate": [0.001], "deliveryCommissionMode": [2]}), SECURITY_TYPES)


def snapshots(contract, last=(100.0, 100.0, 100.0), offers=((101.0, 105.0), (101.0, 105.0), ())):
    """One snapshot every 3 seconds, each offering 1 at each of its offer prices and nothing else."""
    n = len(last)
    stamps = START + np.arange(n) * np.timedelta64(3000, "ms")
    frame = pd.DataFrame({"contractType": contract, "symbol": ACCOUNTS[contract][0], "timestamp": stamps,
                          "tradingDay": stamps.astype("datetime64[D]"), "lastPrice": list(last), "upLimitPrice": 0.0,
                          "downLimitPrice": 0.0, "totalBidQty": 2.0, "totalOfferQty": [float(len(o)) for o in offers],
                          "bidPrice": [[99.0, 98.0]] * n, "bidQty": [[1.0, 1.0]] * n,
                          "offerPrice": [list(o) for o in offers], "offerQty": [[1.0] * len(o) for o in offers],
                          "highPrice": 200.0, "lowPrice": 50.0})
    return cv.convert_table(frame, SNAPSHOT_TYPES)


def market_buy(when, qty, symbol):
    return (symbol, "", when, np.int32(0), Decimal(0), 0, 0, Decimal(qty), np.int32(1), 0, np.int32(0), when)


def engine_with_one_order(engines, name, contract, cash, qty, data_type, order_at):
    """Places one market buy at `order_at`; what the strategy saw and what submitOrder raised."""
    symbol, account = ACCOUNTS[contract]
    events, raised = [], []

    def place(context):
        now = context["tradeTime"]
        if now.to_python() != order_at:
            return
        try:
            cv.plugin_backtest_submitOrder(context["engine"], market_buy(now, qty, symbol), "x", np.int32(0), account)
        except RuntimeError as error:
            raised.append(str(error))

    callbacks = {"onSnapshot" if data_type == 1 else "onBar": cv.FunctionDef(lambda c, msg, ind: place(c)),
                 "onOrder": cv.FunctionDef(lambda c, o: events.append(("order", o["status"].to_python()))),
                 "onTrade": cv.FunctionDef(lambda c, t: events.append(
                     ("trade", t["tradeQty"].to_python(), t["tradePrice"].to_python())))}
    settings = {"startDate": np.datetime64(DAY), "endDate": np.datetime64(DAY), "strategyGroup": "cryptocurrency",
                "dataType": np.int32(data_type), "cash": {"spot": 0.0, "futures": 0.0, "option": 0.0},
                "fundingRate": cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                                                {"symbol": "STRING", "settlementTime": "TIMESTAMP",
                                                 "lastFundingRate": "DOUBLE"})}
    settings["cash"][account] = cash
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, security(contract))
    return engine, events, raised


AT_SECOND_SNAPSHOT = np.datetime64(DAY + "T00:00:03")
FAILURE = "run out of cash when opening position at timestamp 1709510403000"


@pytest.mark.parametrize("contract, cash, qty, cash_after", [
    # Spot: 200.2 frozen for 2 at the last price 100; the fill of 1 at 101 costs 1.001 more.
    (0, 200.2, "2", "99.099"),
    # The simulator still holds the third unit: the rejection cancels it there too.
    (0, 300.3, "3", "199.199"),
    # Futures: 20 of margin and 0.2 of fee frozen; the fee of the fill at 101 is 0.001 more.
    (2, 20.2, "2", "10.099"),
])
def test_an_unpaid_fill_is_booked_and_the_rest_rejected(engines, capfd, contract, cash, qty, cash_after):
    symbol, account = ACCOUNTS[contract]
    engine, events, raised = engine_with_one_order(engines, f"unpaid{contract}{qty}", contract, cash, qty, 1,
                                                   AT_SECOND_SNAPSHOT)
    cv.plugin_backtest_appendQuotationMsg(engine, snapshots(contract))
    assert raised == [FAILURE]
    assert events == [("order", 4), ("order", 0), ("trade", Decimal(1), Decimal(101)), ("order", -1)]
    # Nor does the simulator keep the rest: a snapshot that offers nothing would leave it open.
    assert cv.plugin_backtest_backtestGetOpenOrders(engine, "").to_pandas().empty
    cv.plugin_backtest_appendEndMarker(engine)

    trades = cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()
    assert list(trades["orderStatus"]) == [4, 0, -1]
    assert list(trades["tradeQty"]) == [0, 1, Decimal(qty) - 1]
    assert cv.plugin_backtest_getTotalPortfolios(engine, account).to_pandas()["cash"].iloc[0] == Decimal(cash_after)
    position = cv.plugin_backtest_getPosition(engine, symbol, account)
    assert Decimal(str(position["longPosition"])) == 1
    assert Decimal(str(position["longPositionAvgPrice"])) == 101
    # The simulator's later reports of the refused rest are expected, not news.
    assert "which is not open" not in capfd.readouterr().err


def test_an_unpaid_fill_of_a_resting_rest_ends_the_run_with_its_rows(engines):
    # 1 of 2 fills at 100 when placed; the rest waits in the simulator and fills at the next
    # snapshot's last price, 105, for 5.005 more than was frozen for it.
    engine, events, raised = engine_with_one_order(engines, "unpaidlater", 0, 200.2, "2", 1, AT_SECOND_SNAPSHOT)
    data = snapshots(0, last=(100.0, 100.0, 105.0), offers=((100.0,), (100.0,), (105.0,)))
    with pytest.raises(RuntimeError, match="^run out of cash when opening position at timestamp 1709510406000$"):
        cv.plugin_backtest_appendQuotationMsg(engine, data)
    assert raised == []
    assert events == [("order", 4), ("order", 0), ("trade", Decimal(1), Decimal(100)),
                      ("order", 1), ("trade", Decimal(1), Decimal(105))]
    trades = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()
    assert list(trades["orderStatus"]) == [4, 0, 1]
    position = cv.plugin_backtest_getPosition(engine, "BTCUSDT", "spot")
    assert Decimal(str(position["longPosition"])) == 2
    assert cv.plugin_backtest_getTotalPortfolios(engine, "spot").to_pandas()["cash"].iloc[0] == Decimal("-5.005")


QUEUE_REFUSAL = ("[PLUGIN::BACKTEST] outputQueuePosition is not supported by the cryptocurrency engine: its orders "
                 "have no queue positions.")


CRYPTO_OPEN_ORDER_COLUMNS = ["orderId", "timestamp", "symbol", "price", "totalQty", "openQty", "direction",
                             "isMatching"]


@pytest.mark.parametrize("contract", [0, 2], ids=["order in spot", "order in futures"])
def test_open_orders_take_the_account_in_either_call_form(engines, contract):
    """The crypto engine takes the account fifth; the form the other engines take puts
    outputQueuePosition there and the account sixth (as a keyword does). The fifth argument's type
    tells them apart: text is the account (a sixth is then refused), nothing, a BOOL or 0/1 is
    outputQueuePosition. Both answer the account's orders, never another account's; a queue
    position, which the crypto books do not keep, is refused."""
    symbol, account = ACCOUNTS[contract]
    answers = {}

    def place(context):
        if context["tradeTime"].to_python() != AT_SECOND_SNAPSHOT:
            return
        engine, now = context["engine"], context["tradeTime"]
        limit = (symbol, "", now, np.int32(5), Decimal(90), 0, 0, Decimal(1), np.int32(1), 0, np.int32(0), now)
        cv.plugin_backtest_submitOrder(engine, limit, "rest", np.int32(0), account)
        get = cv.plugin_backtest_backtestGetOpenOrders
        forms = {"fifth": lambda: get(engine, "", None, "", account),
                 "sixth": lambda: get(engine, "", None, "", False, account),
                 "keyword": lambda: get(engine, account=account),
                 "futures": lambda: get(engine, account="futures"),
                 "none": lambda: get(engine),
                 "queue": lambda: get(engine, "", None, "", True, account),
                 "None fifth": lambda: get(engine, "", None, "", None, account),
                 "0 fifth": lambda: get(engine, "", None, "", 0, account),
                 "numpy False fifth": lambda: get(engine, "", None, "", np.False_, account),
                 "keyword None": lambda: get(engine, outputQueuePosition=None, account=account),
                 "keyword 0": lambda: get(engine, outputQueuePosition=0, account=account),
                 "1 fifth": lambda: get(engine, "", None, "", 1, account),
                 "2 fifth": lambda: get(engine, "", None, "", 2, account),
                 "text fifth and sixth": lambda: get(engine, "", None, "", account, "spot"),
                 "text fifth, None sixth": lambda: get(engine, "", None, "", account, None),
                 "seventh": lambda: get(engine, "", None, "", False, account, "x")}
        for form, call in forms.items():
            try:
                answers[form] = len(call().to_pandas())
            except RuntimeError as error:
                answers[form] = str(error)
        answers["columns"] = list(forms["fifth"]().to_pandas().columns)

    settings = {"startDate": np.datetime64(DAY), "endDate": np.datetime64(DAY), "strategyGroup": "cryptocurrency",
                "dataType": np.int32(1), "cash": {"spot": 1e6, "futures": 1e6, "option": 0.0},
                "fundingRate": cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                                                {"symbol": "STRING", "settlementTime": "TIMESTAMP",
                                                 "lastFundingRate": "DOUBLE"})}
    engines.append("crypto_open_forms")
    engine = cv.plugin_backtest_createBacktester("crypto_open_forms", settings,
                                                 {"onSnapshot": cv.FunctionDef(lambda c, msg, ind: place(c))}, False,
                                                 security(contract))
    cv.plugin_backtest_appendQuotationMsg(engine, snapshots(contract))
    in_futures = int(account == "futures")
    assert answers == {
        "fifth": 1, "sixth": 1, "keyword": 1, "futures": in_futures, "none": 1 - in_futures, "queue": QUEUE_REFUSAL,
        "None fifth": 1, "0 fifth": 1, "numpy False fifth": 1, "keyword None": 1, "keyword 0": 1,
        "1 fifth": QUEUE_REFUSAL,
        "2 fifth": "[PLUGIN::BACKTEST] Invalid data type of argument outputQueuePosition, should be BOOL (the "
                   "cryptocurrency engine also takes the account, a STRING, there).",
        "text fifth and sixth": f"[PLUGIN::BACKTEST] backtestGetOpenOrders took the account '{account}' fifth and a "
                                "sixth argument too: give the account fifth, or outputQueuePosition (false) fifth "
                                "and the account sixth.",
        "text fifth, None sixth": 1,
        "seventh": "[PLUGIN::BACKTEST] backtestGetOpenOrders takes at most six arguments (engine, symbol, orderIds, "
                   "label, outputQueuePosition, account), not 7.",
        "columns": CRYPTO_OPEN_ORDER_COLUMNS}
    # The help text names the crypto engine's own columns.
    help_text = " ".join(cv.plugin_backtest_backtestGetOpenOrders.__doc__.split())
    assert "crypto engine's table is " + ", ".join(CRYPTO_OPEN_ORDER_COLUMNS) in help_text
