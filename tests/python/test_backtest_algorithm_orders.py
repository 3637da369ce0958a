"""Stop-loss/take-profit orders of the stock engine: a slippage that would leave the closing order
unpriceable is refused when the order is sent, not when the trigger comes and the position is held."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

TIMES = pd.to_datetime([f"{day} {minute}" for day in ["2024-03-04", "2024-03-05"]
                        for minute in ["09:31", "09:32", "09:33", "09:34"]])
CLOSE = [10.0, 10.0, 10.2, 10.3, 10.4, 10.6, 10.7, 10.7]
CONFIG = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-05"), "strategyGroup": "stock",
          "dataType": np.int32(3), "cash": 1_000_000.0, "enableAlgoOrder": True, "outputOrderInfo": True}

NOT_FINITE = "Invalid algorithm order: slippage must be a finite number, not empty."
NEGATIVE = "Invalid algorithm order: slippage must not be less than zero."
BELOW_ZERO = "Invalid algorithm order: stopPrice and takeProfitPrice less the slippage must be greater than zero."

# (slippage, submit type, the trade details as (orderId, direction, orderStatus, tradeQty, orderInfo)):
# a buy at 10.0 with a stop at 9.5 and a take-profit at 10.5, reached on the second day. An empty or
# infinite slippage would price the closing sell at about 1.8e308; one of 9.5 or more, at 0 or below.
# A negative slippage would price the closing sell above its trigger (12.5 with -2.0, past the day's
# up-limit of 11.5) and leave it refused when the trigger comes. A closing market order (6) goes
# without a price.
SOLD = [(1, 1, 4, 0, ""), (1, 1, 1, 1000, ""), (2, 3, 4, 0, ""), (2, 3, 1, 1000, "")]
CASES = [
    (0.01, 5, SOLD),
    (float("nan"), 5, [(1, 1, -1, 0, NOT_FINITE)]),
    (float("inf"), 5, [(1, 1, -1, 0, NOT_FINITE)]),
    (-float("inf"), 5, [(1, 1, -1, 0, NOT_FINITE)]),
    (float("nan"), 6, [(1, 1, -1, 0, NOT_FINITE)]),
    (100.0, 5, [(1, 1, -1, 0, BELOW_ZERO)]),
    (9.5, 5, [(1, 1, -1, 0, BELOW_ZERO)]),
    (100.0, 6, SOLD),
    (-2.0, 5, [(1, 1, -1, 0, NEGATIVE)]),
    (-0.01, 6, [(1, 1, -1, 0, NEGATIVE)]),
    (-1e300, 6, [(1, 1, -1, 0, NEGATIVE)]),
    (0.0, 5, SOLD),
]


@pytest.mark.parametrize("door", ["tuple", "frame"])
@pytest.mark.parametrize("slippage, submit_type, expected", CASES)
def test_a_slippage_the_closing_order_cannot_take_is_refused_when_sent(runtime, engines, door, slippage, submit_type,
                                                                       expected):
    trades = run_bracket(engines, door, slippage, submit_type)
    got = [(r.orderId, r.direction, r.orderStatus, r.tradeQty, r.orderInfo) for r in trades.itertuples()]
    assert got == expected


# (slippage, submit type, the closing order's rows as (orderPrice, tradePrice)): a closing limit order
# shows its price, the take-profit less the slippage; a closing market order, sent without a price,
# shows none when acknowledged and the close it filled at, as a user's market order without a price.
CLOSING_PRICES = [
    (0.01, 5, [[10.49, 0.0], [10.49, 10.49]]),
    (0.01, 6, [[0.0, 0.0], [10.6, 10.6]]),
    (100.0, 6, [[0.0, 0.0], [10.6, 10.6]]),
]


@pytest.mark.parametrize("slippage, submit_type, expected", CLOSING_PRICES)
def test_the_closing_order_rows_show_the_price_it_was_sent_at(runtime, engines, slippage, submit_type, expected):
    trades = run_bracket(engines, "tuple", slippage, submit_type)
    closing = trades[trades["orderId"] == 2]
    assert closing[["orderPrice", "tradePrice"]].values.tolist() == expected


def run_bracket(engines, door, slippage, submit_type):
    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]) != "2024.03.04T09:31:00.000":
            return
        order = ("600000.XSHG", "XSHG", context["tradeTime"], np.int32(5), 10.0, 9.5, 10.5, np.int64(1000),
                 np.int32(1), slippage, np.int32(0), np.datetime64("2024-03-05T15:00:00.000"))
        if door == "frame":
            order = pd.DataFrame([order], columns=[f"c{i}" for i in range(12)]).astype(
                {"c3": "int32", "c8": "int32", "c10": "int32"})
        cv.plugin_backtest_submitOrder(context["engine"], order, "bracket", np.int32(submit_type))

    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": TIMES, "open": CLOSE, "low": CLOSE, "high": CLOSE,
                         "close": CLOSE, "volume": 100_000, "upLimitPrice": 11.5, "downLimitPrice": 9.0})
    engines.append("algo_slippage")
    engine = cv.plugin_backtest_createBacktester("algo_slippage", CONFIG, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 None)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, {"tradeTime": "TIMESTAMP"}))
    cv.plugin_backtest_appendEndMarker(engine)
    return cv.plugin_backtest_getTradeDetails(engine).to_pandas()
