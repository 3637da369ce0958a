"""How a strategy tests whether a symbol (or a field) is in a callback's message: `key in msg` on the
message dictionary of every engine and callback; a key that is absent reads as the engine's Void, as
it always has."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

# Kinds whose onSnapshot message is one quote's fields, not a dictionary of symbols.
ROW_MESSAGES = {"bond", "xshg_bond", "stock_snapshot", "stock_tick"}


@pytest.mark.parametrize("kind_name", list(inv.KINDS))
def test_key_in_msg_answers_on_every_engine_and_callback(engines, kind_name):
    kind = inv.KINDS[kind_name]()
    days = inv.WEEKDAYS[:1]
    symbol = kind.quotes(days)
    symbol = (symbol["multiAsset"] if isinstance(symbol, dict) else symbol).to_pandas()["symbol"].iloc[0]
    answers, sent = [], []

    def check(callback, message, present):
        answers.append((callback, present in message, "no such key" in message,
                        isinstance(message["no such key"], cv.Void),
                        any(key.to_python() == present for key, _ in message.items())))

    def quote(context, msg, indicators):
        check("quote", msg, "symbol" if kind_name in ROW_MESSAGES else symbol)
        if not sent:
            sent.extend(kind.submit(context["engine"], context["tradeTime"], round(kind.price + kind.tick, 6),
                                    kind.lot, 1, "probe"))

    def each(callback):
        def on_message(context, messages):
            for message in inv.as_list(messages):
                check(callback, message, "orderId")
        return cv.FunctionDef(on_message)

    name = f"membership_{kind_name}"
    engine = inv.create_kind(kind, name, days, {kind.quote_callback: cv.FunctionDef(quote),
                                                "onOrder": each("onOrder"), "onTrade": each("onTrade")})
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    assert {callback for callback, *_ in answers} >= {"quote", "onOrder"}, answers
    assert all(answer[1:] == (True, False, True, True) for answer in answers), answers


def test_a_suspended_stock_is_not_in_the_bar_message(engines):
    """Two stocks, the second without a bar at 09:32: `in` says so, and the strategy reads only the
    bars that are there."""
    times = [inv.at(inv.WEEKDAYS[0], minute) for minute in ("09:31", "09:32", "09:33")]
    frame = pd.DataFrame([{"symbol": symbol, "tradeTime": time, "open": 10.0, "low": 10.0, "high": 10.0,
                           "close": 10.0, "volume": 1000, "upLimitPrice": 11.0, "downLimitPrice": 9.0}
                          for time in times for symbol in ("600000.XSHG", "000001.XSHE")
                          if not (symbol == "000001.XSHE" and time == times[1])])
    seen = []

    def on_bar(context, msg, indicators):
        seen.append({symbol: float(msg[symbol]["close"].to_python()) if symbol in msg else None
                     for symbol in ("600000.XSHG", "000001.XSHE")})

    config = {"startDate": inv.WEEKDAYS[0], "endDate": inv.WEEKDAYS[0], "strategyGroup": "stock",
              "dataType": np.int32(3), "cash": 1e6}
    engine = cv.plugin_backtest_createBacktester("membership_suspended", config, {"onBar": cv.FunctionDef(on_bar)})
    engines.append("membership_suspended")
    cv.plugin_backtest_appendQuotationMsg(engine, inv.ended(frame, inv.BAR_TYPES))
    assert seen == [{"600000.XSHG": 10.0, "000001.XSHE": 10.0}, {"600000.XSHG": 10.0, "000001.XSHE": None},
                    {"600000.XSHG": 10.0, "000001.XSHE": 10.0}]
