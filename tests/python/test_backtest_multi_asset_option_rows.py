"""A multi-asset option row replaced by a later row of its symbol schedules nothing: the option is
exercised (or closed) by the kept row's lastTradingDay and underlyingCode alone, and after that day
the option account takes no order on it."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

BAR = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
       "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
       "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "assetType": "INT", "underlyingPrice": "DOUBLE"}
CONTRACT = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE", "multiplier": "DOUBLE",
            "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE", "priceTick": "DOUBLE",
            "commission": "DOUBLE", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE",
            "exerciseDate": "DATE", "exerciseSettlementDate": "DATE", "underlyingCode": "STRING"}
DAYS = [np.datetime64(d) for d in ("2024-03-04", "2024-03-05", "2024-03-06")]
CALL = "IO2404-C-3400"


def reference(call_rows):
    rows = [("IF2404", 1, 0, 0.0, 300.0, DAYS[2], "")] + [(CALL, 2, 1, 3400.0, 100.0, d, code) for d, code in call_rows]
    n = len(rows)
    return cv.convert_table(pd.DataFrame({
        "symbol": [r[0] for r in rows], "assetType": [r[1] for r in rows], "optType": [r[2] for r in rows],
        "strikePrice": [r[3] for r in rows], "multiplier": [r[4] for r in rows], "marginRatio": [0.12] * n,
        "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.2] * n, "commission": [2.3] * n,
        "deliveryCommissionMode": [1] * n, "lastTradingDay": [r[5] for r in rows],
        "exerciseDate": [r[5] for r in rows], "exerciseSettlementDate": [r[5] for r in rows],
        "underlyingCode": [r[6] for r in rows]}), CONTRACT)


def bars():
    rows = []
    for day, (future, call) in zip(DAYS, [(3500.0, 120.0), (3510.0, 125.0), (3520.0, 130.0)]):
        for minute in ("09:31", "09:32"):
            time = np.datetime64(f"{day}T{minute}", "ms")
            rows.append(("IF2404", "CFFEX", time, day, future, 100, 3850.0, 3150.0, 1, 0.0))
            rows.append((CALL, "CFFEX", time, day, call, 100, 1000.0, 0.2, 2, future))
    frame = pd.DataFrame(rows, columns=["symbol", "symbolSource", "tradeTime", "tradingDay", "close", "volume",
                                        "upLimitPrice", "downLimitPrice", "assetType", "underlyingPrice"])
    frame["open"] = frame["low"] = frame["high"] = frame["close"]
    return cv.convert_table(pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")])[list(BAR)], BAR)


def buy_calls_at(call_rows, time, price, label):
    """The trade details of a run that buys three calls at `time`, and submitOrder's answers."""
    sent = []

    def on_bar(context, msg, indicators):
        if context["tradeTime"].to_python() == np.datetime64(time):
            order = (CALL, "CFFEX", context["tradeTime"], np.int32(5), price, 0.0, 0.0, np.int32(3), np.int32(1), 0.0,
                     np.int32(0), None)
            sent.append(list(cv.plugin_backtest_submitOrder(context["engine"], order, label, np.int32(0), "option")))

    config = {"startDate": DAYS[0], "endDate": DAYS[2], "strategyGroup": "multiAsset", "dataType": np.int32(3),
              "cash": {"futures": 1e6, "option": 1e6}, "matchingMode": np.int32(1), "outputOrderInfo": True}
    engine = cv.plugin_backtest_createBacktester("option_rows", config, {"onBar": cv.FunctionDef(on_bar)},
                                                 False, reference(call_rows))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, {"multiAsset": bars()})
        return cv.plugin_backtest_getTradeDetails(engine).to_pandas(), sent
    finally:
        cv.plugin_backtest_dropBacktestEngine("option_rows")


def how_the_call_ends(call_rows):
    """(day, label) of the row that ends the bought call."""
    trades, _ = buy_calls_at(call_rows, "2024-03-04T09:31:00.000", 121.0, "buy")
    ended = trades[(trades["orderStatus"] == 1) & (trades["symbol"] == CALL) & (trades["direction"] == 3)]
    return [(str(t.date()), label) for t, label in zip(ended["tradeTime"], ended["label"])]


@pytest.mark.parametrize("call_rows, ends", [
    ([(DAYS[2], "IF2404")], [("2024-03-06", "__auto_exercise_option_on_last_trading_day")]),
    ([(DAYS[0], "IF2404"), (DAYS[2], "IF2404")], [("2024-03-06", "__auto_exercise_option_on_last_trading_day")]),
    ([(DAYS[0], "IF2404"), (DAYS[2], "")], [("2024-03-06", "__auto_close_position_on_last_trading_day")]),
], ids=["one row", "replaced, same code", "replaced, no code"])
def test_only_the_kept_row_of_an_option_schedules_its_end(runtime, call_rows, ends):
    assert how_the_call_ends(call_rows) == ends


# With a futures account, an option exercised at its last trading day needs its underlyingCode to be a
# future of the table: any other code is refused when the table is taken, not on that day.
@pytest.mark.parametrize("code", ["IF9999", CALL])
def test_an_underlying_code_the_futures_account_cannot_trade_is_refused_at_creation(runtime, code):
    config = {"startDate": DAYS[0], "endDate": DAYS[2], "strategyGroup": "multiAsset", "dataType": np.int32(3),
              "cash": {"futures": 1e6, "option": 1e6}}
    with pytest.raises(RuntimeError) as refused:
        cv.plugin_backtest_createBacktester("underlying_code", config, {"onBar": cv.FunctionDef(lambda c, m, i: None)},
                                            False, reference([(DAYS[2], code)]))
    assert str(refused.value) == (f"[PLUGIN::BACKTEST] Invalid multi-asset reference: column [underlyingCode] holds "
                                  f"{code} at row 1 ({CALL}), should be empty or a future of the table.")


# An option account takes no order on an option after its last trading day, with or without quotes
# of it that day: a buy then would open what the day's end closes at once.
@pytest.mark.parametrize("call_rows", [[(DAYS[0], "")], [(DAYS[1], "IF2404")]], ids=["closed", "exercised"])
def test_an_option_account_refuses_orders_after_the_last_trading_day(runtime, call_rows):
    trades, sent = buy_calls_at(call_rows, "2024-03-06T09:31:00.000", 131.0, "late")
    day = str(call_rows[0][0]).replace("-", ".")
    late = trades[trades["label"] == "late"]
    assert sent == [[1]]
    assert list(late["orderStatus"]) == [-1]
    assert list(late["orderInfo"]) == [f"The option {CALL} traded last on {day}: an order on it is refused after that day."]
    assert (trades[trades["symbol"] == CALL]["orderStatus"] == 1).sum() == 0
