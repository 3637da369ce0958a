"""Stock orders and cancellations for a symbol with no quote at that moment (not yet quoted that day, or
quoting no more): the engine answers them on its own clock, the first quote of any symbol at or after
their arrival, as that symbol's quote would have, and never leaves a row without a time."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from test_backtest_one_clock import (NEXT_DAY, OTHER, STOCK, create, multi_asset_stock_engine, text,
                                     two_symbol_quotes)

# (data form, strategy group, confirmed at once)
FORMS = {
    "stock_snapshots": ("snapshots", "stock", False),
    "credit_snapshots": ("snapshots", "credit", False),
    "stock_confirmed_at_once_snapshots": ("snapshots", "stock", True),
    "credit_confirmed_at_once_snapshots": ("snapshots", "credit", True),
    "stock_tick_records": ("tick_records", "stock", False),
    "stock_tick_messages": ("tick_messages", "stock", False),
    "multiAsset_stock_snapshots": ("snapshots", "multiAsset", False),
    "multiAsset_stock_confirmed_at_once_snapshots": ("snapshots", "multiAsset", True),
}


def stamp(clock):
    return f"2024.03.04T{clock}.000"


def run(engines, name, form, latency, rows, actions, callbacks=None, next_day=NEXT_DAY):
    """Replays `rows`, then `next_day`; `actions` maps a time of day to what the strategy does at the first
    snapshot of that time. Returns the trade details of the first order and the onOrder calls (clock,
    id, status, updateTime)."""
    data, group, confirmed = FORMS[form]
    calls, done = [], set()

    def on_snapshot(context, msg, indicators):
        clock = text(context["tradeTime"])
        for at, act in actions.items():
            if clock == stamp(at) and at not in done:
                done.add(at)
                act(context, group)

    def on_order(context, order):
        calls.append((text(context["tradeTime"]), text(order["orderId"]), text(order["status"]),
                      text(order["updateTime"])))

    every = {"onSnapshot": cv.FunctionDef(on_snapshot), "onOrder": cv.FunctionDef(on_order), **(callbacks or {})}
    name = f"{name}_{form}_{latency}"
    if group == "multiAsset":
        engine, quotes = multi_asset_stock_engine(engines, name, confirmed, every, rows + next_day, latency)
    else:
        data_type = {"snapshots": 1, "tick_records": 5, "tick_messages": 0}[data]
        changes = {} if data_type == 1 else {"frequency": np.int32(1000)}
        engine = create(engines, name, group, {"dataType": np.int32(data_type), "latency": np.int32(latency),
                                               "immediateOrderConfirmation": confirmed, **changes}, every)
        quotes = two_symbol_quotes(data, rows + next_day)
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    if data == "snapshots" and group != "multiAsset":
        cv.plugin_backtest_appendEndMarker(engine)
    trades = (cv.plugin_backtest_getTradeDetails(engine, "stock") if group == "multiAsset"
              else cv.plugin_backtest_getTradeDetails(engine)).to_pandas()
    trades = trades[trades["orderId"] == 1]
    return trades, calls


def buy(price, at=None):
    def act(context, group):
        when = context["tradeTime"] if at is None else np.datetime64(at, "ms")
        if group == "multiAsset":
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, "XSHG", when, np.int32(5), price, 0.0, 0.0,
                                                               np.int64(100), np.int32(1), 0.0, np.int32(0), None),
                                           "x", np.int32(0), "stock")
        else:
            cv.plugin_backtest_submitOrder(context["engine"], (STOCK, when, np.int32(5), price, np.int64(100),
                                                               np.int32(1)), "x")
    return act


def cancel(context, group):
    if group == "multiAsset":
        cv.plugin_backtest_cancelOrder(context["engine"], "", [1], "", "stock")
    else:
        cv.plugin_backtest_cancelOrder(context["engine"], "", [1])


def rows_of(trades):
    return [(int(s), t.strftime("%H:%M:%S") if not pd.isna(t) else None, int(q), i)
            for s, t, q, i in zip(trades["orderStatus"], trades["tradeTime"], trades["tradeQty"], trades["orderInfo"])]


# --- A cancellation of an order whose symbol quotes no more that day ------------------------------

WINDOW = "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00]."
# The stock's last quote of the day is 14:50:00; the other quotes on.
LAST_STOCK_QUOTE = [(STOCK, "2024-03-04 14:49:00"), (OTHER, "2024-03-04 14:49:00"), (STOCK, "2024-03-04 14:50:00"),
                    (OTHER, "2024-03-04 14:50:05"), (OTHER, "2024-03-04 14:55:00"), (OTHER, "2024-03-04 14:56:00"),
                    (OTHER, "2024-03-04 14:59:57"), (OTHER, "2024-03-04 14:59:58")]
# (latency, when the buy is sent and at which price, when the cancel is sent, the rows expected
# (status, time, quantity, text) after the acknowledgement's)
CANCELS = {
    # Sent after the stock's last quote: acknowledged on the engine's clock, cancelled at the first quote
    # at or after the cancellation's arrival.
    "unreached_no_latency": (0, "14:50:05", 10.01, "14:55:00", [(2, "14:55:00", 100, "")]),
    "unreached_latency": (3000, "14:50:05", 10.01, "14:55:00", [(2, "14:56:00", 100, "")]),
    # Resting in its book from the stock's own last quote.
    "in_its_book": (0, "14:50:00", 9.0, "14:55:00", [(2, "14:55:00", 100, "")]),
    # Arriving where no order may be cancelled: refused as the stock's quote would, the order left open.
    "in_the_closing_window": (0, "14:50:05", 10.01, "14:59:57", [(-2, "14:59:57", 0, WINDOW),
                                                                 (-3, "14:59:58", 100, "")]),
}


@pytest.mark.parametrize("form", list(FORMS))
@pytest.mark.parametrize("case", list(CANCELS))
def test_a_cancel_of_an_order_whose_symbol_quotes_no_more_is_answered_on_the_engines_clock(engines, form, case):
    latency, sent, price, cancelled, ends = CANCELS[case]
    trades, calls = run(engines, f"unquoted_cancel_{case}", form, latency, LAST_STOCK_QUOTE,
                        {sent: buy(price), cancelled: cancel})
    rows = rows_of(trades)
    assert rows[0][0] == 4 and rows[1:] == ends, rows
    assert [(status, updated[11:19]) for _, _, status, updated in calls[1:]] == [
        (str(status), at) for status, at, _, _ in ends], calls


# --- An order confirmed at once before its symbol's first quote of the day -------------------------

FIRST_QUOTE_LATER = [(OTHER, "2024-03-04 09:30:00"), (STOCK, "2024-03-04 10:00:00"), (OTHER, "2024-03-04 14:59:58")]


@pytest.mark.parametrize("form", [form for form, (_, _, confirmed) in FORMS.items() if confirmed])
def test_an_order_confirmed_at_once_before_its_symbols_first_quote_is_stamped_at_its_send_time(engines, form):
    trades, calls = run(engines, "unquoted_confirmed", form, 0, FIRST_QUOTE_LATER, {"09:30:00": buy(9.0)})
    assert rows_of(trades)[0] == (4, "09:30:00", 0, ""), trades
    assert calls[0][2:] == ("4", stamp("09:30:00")), calls


# --- An order stamped before the open, whatever the latency ---------------------------------------

@pytest.mark.parametrize("latency", [0, 5000])
@pytest.mark.parametrize("form", ["stock_snapshots", "credit_snapshots", "stock_confirmed_at_once_snapshots"])
def test_an_order_arriving_before_the_open_is_refused_whatever_the_latency(engines, form, latency):
    """Sent from the second day's beforeTrading stamped 09:00:00 for a stock that does not quote that day."""
    def before_trading(context):
        if text(context["tradeDate"]) == "2024.03.05":
            buy(10.01, "2024-03-05T09:00:00")(context, FORMS[form][1])

    first = [(STOCK, "2024-03-04 09:30:00"), (OTHER, "2024-03-04 09:30:00"), (STOCK, "2024-03-04 14:59:57")]
    second = [(OTHER, "2024-03-05 09:30:00"), (OTHER, "2024-03-05 14:59:58")]
    trades, calls = run(engines, "before_the_open", form, latency, first, {},
                        {"beforeTrading": cv.FunctionDef(before_trading)}, second)
    # Met on the engine's clock by the other's 09:30:00; confirmed at once, acknowledged at its own time.
    ack = "09:00:00" if FORMS[form][2] else "09:30:00"
    assert [r[:2] for r in rows_of(trades)] == [(4, ack), (-1, "09:30:00")], trades
    assert trades["orderInfo"].iloc[-1] == "User orders must be placed during trading hours."


# --- An order arriving after the day's last quote -----------------------------------------------

DAY_ENDING_EARLY = [(STOCK, "2024-03-04 14:59:45"), (OTHER, "2024-03-04 14:59:46"), (STOCK, "2024-03-04 14:59:50"),
                    (OTHER, "2024-03-04 14:59:57")]
# (latency, the order's stamp when not the quote's (14:59:57), the rows expected (status, time, text))
AFTER_THE_LAST_QUOTE = {
    # Inside the hours: acknowledged and left open at the day's last quote, which met its sending.
    "carried_by_latency": (2000, None, [(4, "14:59:57", ""), (-3, "14:59:57", "")]),
    # Stamped ahead of the engine: acknowledged and left open at its own time, never before it.
    "stamped_ahead": (0, "14:59:59", [(4, "14:59:59", ""), (-3, "14:59:59", "")]),
    # Stamped at the close: refused as outside the hours, at its own time.
    "stamped_at_the_close": (0, "15:00:00", [(4, "15:00:00", ""),
                                             (-1, "15:00:00", "User orders must be placed during trading hours.")]),
}


@pytest.mark.parametrize("form", list(FORMS))
@pytest.mark.parametrize("case", list(AFTER_THE_LAST_QUOTE))
def test_an_order_arriving_after_the_days_last_quote_is_acknowledged_then_ended_not_before_it_was_sent(
        engines, form, case):
    latency, at, ends = AFTER_THE_LAST_QUOTE[case]
    trades, calls = run(engines, f"after_last_quote_{case}", form, latency, DAY_ENDING_EARLY,
                        {"14:59:57": buy(10.01, at and f"2024-03-04T{at}")})
    assert [(s, t, i) for s, t, _, i in rows_of(trades)] == ends, trades
    assert (trades["tradeTime"] >= trades["sendTime"]).all(), trades
    assert [(status, updated[11:19]) for _, _, status, updated in calls] == [(str(s), t) for s, t, _ in ends], calls
