"""Stop-loss/take-profit orders of the stock and futures engines: a slippage or a trigger price that
would leave the closing order unpriceable is refused when the order is sent, not when the trigger
comes and the position is held."""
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


@pytest.mark.parametrize("matching_mode", [1, 3])
def test_a_computed_closing_price_on_the_grid_trades_at_its_point(runtime, engines, matching_mode):
    # 3600 - float32(0.2) is 3599.7999999970198, 3599.8 on the contract's 0.001 grid in either mode.
    trades = run_futures_bracket(engines, "tuple", np.float32(0.2), 5, matching_mode=matching_mode)
    closing = trades[trades["orderId"] == 2]
    assert closing["orderPrice"].tolist() == [3599.8] * len(closing)
    assert closing.loc[closing["orderStatus"] == 1, "tradePrice"].tolist() == [3599.8]


def test_under_matching_mode_3_the_closing_market_order_fills_in_one_row_without_a_price(runtime, engines):
    trades = run_bracket(engines, "tuple", 0.01, 6, matching_mode=3)
    closing = trades[trades["orderId"] == 2]
    assert closing[["orderStatus", "orderPrice", "tradePrice", "tradeQty"]].values.tolist() == [[1, 0.0, 10.6, 1000]]


# An infinite stop-loss or take-profit price is refused as an infinite price is, naming its field: held
# as the null a NaN becomes, it was called not above zero.
@pytest.mark.parametrize("door", ["tuple", "frame"])
@pytest.mark.parametrize("trigger, value, refusal", [
    ("stop", float("inf"), "Order stopPrice can't be infinite."),
    ("stop", np.float32(-np.inf), "Order stopPrice can't be infinite."),
    ("take_profit", float("inf"), "Order takeProfitPrice can't be infinite."),
    ("take_profit", float("nan"), None),
])
def test_an_infinite_trigger_price_is_refused_as_infinite(runtime, engines, door, trigger, value, refusal):
    if refusal is None:
        trades = run_bracket(engines, door, 0.01, 5, **{trigger: value})
        assert trades[["orderStatus", "orderInfo"]].values.tolist() == [
            [-1, "Invalid algorithm order: orderPrice, stopPrice and takeProfitPrice must be greater than zero."]]
        return
    with pytest.raises(RuntimeError) as info:
        run_bracket(engines, door, 0.01, 5, **{trigger: value})
    assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal


# A trigger reached at 09:34 on the day of the buy (the take-profit 10.5, or the stop 9.5), and again
# all the next day.
TAKE_PROFIT_SAME_DAY = [10.0, 10.0, 10.2, 10.6, 10.6, 10.7, 10.7, 10.7]
STOP_SAME_DAY = [10.0, 10.0, 9.8, 9.4, 9.4, 9.3, 9.3, 9.3]


# (T+1, closes, matchingMode, submit type, the closing order's rows as (tradeTime, orderStatus, tradeQty)):
# under T+1 (enableSellCloseRestrict) the shares bought today are not sold before the next day, so a
# trigger reached on the day of the buy leaves the order armed (its closing sell would be refused and
# the position left unprotected): it closes at the next day's first bar the trigger holds on. Without
# T+1 it closes that day.
@pytest.mark.parametrize("restricted, closes, matching_mode, submit_type, closing", [
    (True, TAKE_PROFIT_SAME_DAY, 1, 5, [("2024-03-05 09:32", 4, 0), ("2024-03-05 09:32", 1, 1000)]),
    (True, TAKE_PROFIT_SAME_DAY, 1, 6, [("2024-03-05 09:31", 4, 0), ("2024-03-05 09:31", 1, 1000)]),
    (True, TAKE_PROFIT_SAME_DAY, 3, 5, [("2024-03-05 09:31", 1, 1000)]),
    (True, TAKE_PROFIT_SAME_DAY, 3, 6, [("2024-03-05 09:31", 1, 1000)]),
    (True, STOP_SAME_DAY, 1, 6, [("2024-03-05 09:31", 4, 0), ("2024-03-05 09:31", 1, 1000)]),
    (True, STOP_SAME_DAY, 3, 5, [("2024-03-05 09:31", 1, 1000)]),
    (False, TAKE_PROFIT_SAME_DAY, 3, 6, [("2024-03-04 09:34", 1, 1000)]),
    (False, STOP_SAME_DAY, 3, 5, [("2024-03-04 09:34", 1, 1000)]),
], ids=["T+1 take-profit limit", "T+1 take-profit market", "T+1 take-profit limit mode 3",
        "T+1 take-profit market mode 3", "T+1 stop market", "T+1 stop limit mode 3", "same day take-profit",
        "same day stop"])
def test_a_trigger_on_the_day_of_the_buy_waits_until_the_shares_can_be_sold(runtime, engines, restricted, closes,
                                                                             matching_mode, submit_type, closing):
    trades = run_bracket(engines, "tuple", 0.01, submit_type, matching_mode=matching_mode, closes=closes,
                         enableSellCloseRestrict=restricted)
    rows = trades[trades["orderId"] == 2]
    assert [(str(r.tradeTime)[:16], r.orderStatus, r.tradeQty) for r in rows.itertuples()] == closing, \
        rows["orderInfo"].tolist()


THREE_DAYS = pd.to_datetime([f"{day} {minute}" for day in ["2024-03-04", "2024-03-05", "2024-03-06"]
                             for minute in ["09:31", "09:32", "09:33", "09:34"]])
TAKE_PROFIT_LAST_BAR = [10.0, 10.0, 10.2, 10.6, 10.6, 10.7, 10.7, 10.7]
STOP_LAST_BAR = [10.0, 10.0, 9.8, 9.4, 9.5, 9.5, 9.5, 9.5]


# (closes, matchingMode, T+1, days, the closing orders' rows as (orderId, tradeTime, orderStatus), what
# is held at the end): a closing limit order sent at a day's last bar under matchingMode 1 is matched
# from the next bar, which that day has none of. The day's end drops it (-3) and the order is armed
# again: the next day's trigger sends a new closing order, which fills. On the run's last day nothing
# follows. A closing market order fills against the bar that reached the trigger, and under T+1 the
# trigger waits for the next day: neither leaves a closing order to the day's end.
@pytest.mark.parametrize("closes, matching_mode, submit_type, restricted, times, closing, held", [
    (TAKE_PROFIT_LAST_BAR, 1, 5, False, TIMES,
     [(2, "2024-03-04 09:34", -3), (3, "2024-03-05 09:32", 4), (3, "2024-03-05 09:32", 1)], 0),
    (STOP_LAST_BAR, 1, 5, False, TIMES,
     [(2, "2024-03-04 09:34", -3), (3, "2024-03-05 09:32", 4), (3, "2024-03-05 09:32", 1)], 0),
    ([10.0, 10.0, 10.2, 10.4, 10.4, 10.4, 10.4, 10.6], 1, 5, False, TIMES, [(2, "2024-03-05 09:34", -3)], 1000),
    ([10.0, 10.0, 10.2, 10.6, 10.4, 10.4, 10.4, 10.4, 10.4, 10.4, 10.4, 10.7], 1, 5, False, THREE_DAYS,
     [(2, "2024-03-04 09:34", -3), (3, "2024-03-06 09:34", -3)], 1000),
    (TAKE_PROFIT_LAST_BAR, 1, 6, False, TIMES, [(2, "2024-03-04 09:34", 4), (2, "2024-03-04 09:34", 1)], 0),
    (TAKE_PROFIT_LAST_BAR, 1, 5, True, TIMES, [(2, "2024-03-05 09:32", 4), (2, "2024-03-05 09:32", 1)], 0),
    (TAKE_PROFIT_LAST_BAR, 3, 5, False, TIMES, [(2, "2024-03-04 09:34", 1)], 0),
], ids=["take-profit at the last bar", "stop at the last bar", "reached at the run's last bar",
        "armed again, reached at the run's last bar", "market order", "T+1", "matching mode 3"])
def test_a_closing_order_the_day_end_drops_leaves_the_order_armed(runtime, engines, closes, matching_mode,
                                                                  submit_type, restricted, times, closing, held):
    trades = run_bracket(engines, "tuple", 0.01, submit_type, matching_mode=matching_mode, closes=closes,
                         times=times, enableSellCloseRestrict=restricted)
    rows = trades[trades["orderId"] >= 2]
    assert [(r.orderId, str(r.tradeTime)[:16], r.orderStatus) for r in rows.itertuples()] == closing, \
        rows["orderInfo"].tolist()
    assert trades.attrs["held"] == held


# (matchingMode, T+1, submit type): 600 of the 1000 shares sold by hand at the second day's first bar,
# the take-profit reached at its third: the closing order sells the 400 still held. Sent for the 1000
# the order filled, it was refused ("Insufficient position to close.") and the 400 left open.
@pytest.mark.parametrize("matching_mode, restricted, submit_type", [
    (1, False, 5), (1, True, 5), (3, False, 5), (3, True, 6), (1, False, 6)])
def test_a_closing_order_sells_what_is_still_held(runtime, engines, matching_mode, restricted, submit_type):
    closes = [10.0, 10.0, 10.2, 10.4, 10.4, 10.4, 10.6, 10.6]
    trades = run_bracket(engines, "tuple", 0.01, submit_type, matching_mode=matching_mode, closes=closes,
                         hand_closes=[("2024.03.05T09:31:00.000", 10.4, 600)], enableSellCloseRestrict=restricted)
    assert -1 not in trades["orderStatus"].tolist(), trades["orderInfo"].tolist()
    closing = trades[(trades["orderId"] == 3) & (trades["orderStatus"] == 1)]
    assert closing["tradeQty"].tolist() == [400]
    assert trades.attrs["held"] == 0


# The futures engine alike: one of the two lots closed by hand, the take-profit closes the other.
@pytest.mark.parametrize("matching_mode", [1, 3])
def test_a_futures_closing_order_closes_what_is_still_held(runtime, engines, matching_mode):
    trades = run_futures_bracket(engines, "tuple", 0.2, 5, matching_mode=matching_mode,
                                 hand_closes=[("2024.03.05T09:31:00.000", 3560.0, 1)])
    assert -1 not in trades["orderStatus"].tolist(), trades["orderInfo"].tolist()
    closing = trades[(trades["orderId"] == 3) & (trades["orderStatus"] == 1)]
    assert closing["tradeQty"].tolist() == [1]


# (engine, submit type, T+1, hand sale price): a hand sale of part of the position rests from the second
# day's first bar when the take-profit is reached. The closing order sells what that sale leaves free;
# the day's end drops the hand sale, and the order is armed again for the part it held: the third
# day's trigger closes it. A hand sale that trades that day sold its part: nothing more goes.
# Rows: the closing orders' filled rows as (orderId, day, tradeQty).
BRACKET_HAND_SALE = [10.0, 10.0, 10.2, 10.4, 10.4, 10.5, 10.6, 10.6]
FUTURES_HAND_SALE = [3500.0, 3500.0, 3520.0, 3540.0, 3560.0, 3620.0, 3640.0, 3640.0]


@pytest.mark.parametrize("engine, submit_type, restricted, hand_price, filled", [
    ("stock", 5, False, 11.0, [(3, "2024-03-05", 400), (4, "2024-03-06", 600)]),
    ("stock", 6, True, 11.0, [(3, "2024-03-05", 400), (4, "2024-03-06", 600)]),
    ("stock", 5, False, 10.6, [(2, "2024-03-05", 600), (3, "2024-03-05", 400)]),
    ("futures", 5, False, 3800.0, [(3, "2024-03-05", 1), (4, "2024-03-06", 1)]),
    ("futures", 6, False, 3800.0, [(3, "2024-03-05", 1), (4, "2024-03-06", 1)]),
], ids=["limit", "market T+1", "hand sale trades", "futures limit", "futures market"])
def test_a_part_a_resting_hand_sale_holds_is_closed_once_the_day_end_drops_it(runtime, engines, engine, submit_type,
                                                                             restricted, hand_price, filled):
    hand = [("2024.03.05T09:31:00.000", hand_price, 600 if engine == "stock" else 1)]
    if engine == "stock":
        trades = run_bracket(engines, "tuple", 0.01, submit_type, closes=BRACKET_HAND_SALE, times=THREE_DAYS,
                             hand_closes=hand, enableSellCloseRestrict=restricted)
        assert trades.attrs["held"] == 0
    else:
        trades = run_futures_bracket(engines, "tuple", 0.2, submit_type, times=THREE_DAYS, closes=FUTURES_HAND_SALE,
                                     hand_closes=hand, endDate=np.datetime64("2024-03-06"))
    assert -1 not in trades["orderStatus"].tolist(), trades["orderInfo"].tolist()
    rows = trades[(trades["orderId"] >= 2) & (trades["orderStatus"] == 1)]
    assert [(r.orderId, str(r.tradeTime)[:10], r.tradeQty) for r in rows.itertuples()] == filled


# One rule for every trigger: the closing order goes for what is held and free; the part other open
# orders closing the side hold (the strategy's sales, another bracket's closing order) stays with the
# order, which the day's end arms again for what those orders did not fill; what they sold is not sold
# again, nor what a sale holding none of the order's shares keeps. A closing order the day's end drops
# partly filled arms it again for its rest. Second day: the take-profit reached at 09:32 (stock 10.5,
# futures 3600; 3400 after a short sale); third day reached at every bar.
# Rows: the closing fills (direction 3 or 4, status 0 or 1) as (orderId, day, tradeQty); then what is held.
D2 = "2024.03.05T09:3{}:00.000"
HAND_SALE_PARTLY = [10.0, 10.0, 10.2, 10.4, 10.4, 10.5, 10.6, 10.4, 10.4, 10.6]
UNRELATED_SALE = [10.0, 10.0, 10.2, 10.4, 10.4, 10.5, 10.55]
FUTURES_SHORT = [3500.0, 3500.0, 3480.0, 3460.0, 3440.0, 3380.0, 3360.0]
FUTURES_LAST_TRIGGER = [3500.0, 3500.0, 3520.0, 3540.0, 3560.0, 3580.0, 3620.0, 3640.0]


@pytest.mark.parametrize("engine, submit_type, brackets, hand, cancels, options, filled, held", [
    ("stock", 5, 1, [(D2.format(1), 11.0, 1000)], [], {}, [(3, "2024-03-06", 1000)], 0),
    ("stock", 6, 1, [(D2.format(1), 11.0, 1000)], [], {}, [(3, "2024-03-06", 1000)], 0),
    ("stock", 5, 1, [(D2.format(1), 11.0, 1000)], [], {"enableSellCloseRestrict": True},
     [(3, "2024-03-06", 1000)], 0),
    ("stock", 5, 2, [(D2.format(1), 11.0, 1500)], [], {},
     [(4, "2024-03-05", 500), (5, "2024-03-06", 500), (6, "2024-03-06", 1000)], 0),
    ("stock", 5, 1, [(D2.format(1), 11.0, 1000)], [(D2.format(3), 2)], {}, [(3, "2024-03-06", 1000)], 0),
    ("stock", 5, 2, [(D2.format(1), 10.6, 1500)], [],
     {"closes": HAND_SALE_PARTLY, "volume": [200_000] * 6 + [100_000] + [200_000] * 5, "orderBookMatchingRatio": 0.01},
     [(3, "2024-03-05", 1000), (5, "2024-03-06", 1000)], 0),
    ("stock", 5, 1, [(D2.format(1), 10.55, 900), (D2.format(2), 10.6, 500, 1), (D2.format(4), 11.0, 500)], [],
     {"closes": UNRELATED_SALE}, [(2, "2024-03-05", 900), (3, "2024-03-05", 100)], 500),
    ("stock", 5, 1, [], [], {"volume": [100_000] * 6 + [30_000] * 2 + [100_000] * 4, "orderBookMatchingRatio": 0.01},
     [(2, "2024-03-05", 300), (2, "2024-03-05", 300), (3, "2024-03-06", 400)], 0),
    ("futures", 5, 1, [(D2.format(1), 3800.0, 2)], [], {}, [(3, "2024-03-06", 2)], 0),
    ("futures", 6, 2, [(D2.format(1), 3800.0, 3)], [], {},
     [(4, "2024-03-05", 1), (5, "2024-03-06", 1), (6, "2024-03-06", 2)], 0),
    ("futures", 5, 1, [(D2.format(1), 3200.0, 2)], [],
     {"direction": 2, "stop": 3600.0, "take_profit": 3400.0, "closes": FUTURES_SHORT}, [(3, "2024-03-06", 2)], 0),
    ("futures", 5, 1, [], [], {"closes": FUTURES_LAST_TRIGGER, "volume": [400] * 7 + [200] + [400] * 4,
                               "orderBookMatchingRatio": 0.005},
     [(2, "2024-03-05", 1), (3, "2024-03-06", 1)], 0),
], ids=["hand sale holds all", "market order", "T+1", "two orders, one hand sale", "hand sale cancelled",
        "hand sale partly filled", "a sale that held none of it", "closing order partly filled",
        "futures hand close holds all", "futures two orders, market", "futures short", "futures closing partly filled"])
def test_a_trigger_closes_what_is_free_and_stays_armed_for_what_resting_orders_hold(
        runtime, engines, engine, submit_type, brackets, hand, cancels, options, filled, held):
    options = dict(options)
    options.setdefault("closes", BRACKET_HAND_SALE if engine == "stock" else FUTURES_HAND_SALE)
    if engine == "stock":
        trades = run_bracket(engines, "tuple", 0.01, submit_type, times=THREE_DAYS, hand_closes=hand,
                             brackets=brackets, cancels=cancels, **options)
    else:
        trades = run_futures_bracket(engines, "tuple", 0.2, submit_type, times=THREE_DAYS, hand_closes=hand,
                                     brackets=brackets, cancels=cancels, endDate=np.datetime64("2024-03-06"),
                                     **options)
    assert -1 not in trades["orderStatus"].tolist(), trades["orderInfo"].tolist()
    rows = trades[trades["direction"].isin([3, 4]) & trades["orderStatus"].isin([0, 1])]
    assert [(r.orderId, str(r.tradeTime)[:10], r.tradeQty) for r in rows.itertuples()] == filled
    assert trades.attrs["held"] == held


# What an order's trigger may sell is its own shares held, less what resting orders closing the side
# hold of them, less what of them it bought that day: under T+1 (enableSellCloseRestrict) the order
# sent that day waits for a later day, one bought before sells at once. Other buys and sales of the
# day count for nothing against it; where its own shares were sold by hand, another order's buy of
# that day stands in for them only from the next day: the order stays armed for that part. Second day: a plain buy (1000 at 10.0, or 2 lots at 3500), a hand sale
# resting at 11.0 (3800.0) or trading at 10.0, or a second order; the take-profit reached at 09:33
# and 09:34 of the second and third days. Rows: the closing fills as (orderId, day, tradeQty); then
# what is held.
D1 = "2024.03.04T09:31:00.000"
BUY = (D2.format(1), 10.0, 1000, 1)
LATE_TAKE_PROFIT = [10.0, 10.0, 10.2, 10.4, 10.0, 10.0, 10.6, 10.6, 10.0, 10.0, 10.6, 10.6]
FUTURES_LATE_TAKE_PROFIT = [3500.0, 3500.0, 3520.0, 3540.0, 3500.0, 3500.0, 3620.0, 3620.0,
                            3500.0, 3500.0, 3620.0, 3620.0]


@pytest.mark.parametrize("engine, restricted, brackets, hand, filled, held", [
    ("stock", True, 1, [(D2.format(1), 11.0, 600)], [(3, "2024-03-05", 400), (4, "2024-03-06", 600)], 0),
    ("stock", True, 1, [BUY, (D2.format(1), 11.0, 600)], [(4, "2024-03-05", 400), (5, "2024-03-06", 600)], 1000),
    ("stock", True, 1, [BUY], [(3, "2024-03-05", 1000)], 1000),
    ("stock", True, 1, [BUY, (D2.format(1), 10.0, 600)],
     [(3, "2024-03-05", 600), (4, "2024-03-05", 400), (5, "2024-03-06", 600)], 400),
    ("stock", True, 1, [BUY, (D2.format(1), 10.0, 1000)], [(3, "2024-03-05", 1000), (4, "2024-03-06", 1000)], 0),
    ("stock", True, 2, [BUY, (D2.format(1), 11.0, 1500)],
     [(5, "2024-03-05", 500), (6, "2024-03-06", 500), (7, "2024-03-06", 1000)], 1000),
    ("stock", True, [D1, D2.format(1)], [(D2.format(1), 11.0, 600)],
     [(4, "2024-03-05", 400), (5, "2024-03-06", 1000), (6, "2024-03-06", 600)], 0),
    ("stock", True, [D2.format(1)], [(D1, 10.0, 1000, 1)], [(3, "2024-03-06", 1000)], 1000),
    ("stock", True, [D2.format(1)], [], [(2, "2024-03-06", 1000)], 0),
    ("stock", False, [D2.format(1)], [], [(2, "2024-03-05", 1000)], 0),
    ("stock", False, 1, [BUY, (D2.format(1), 11.0, 600)], [(4, "2024-03-05", 1000)], 1000),
    ("futures", False, 1, [(D2.format(1), 3500.0, 2, 1), (D2.format(1), 3800.0, 1)], [(4, "2024-03-05", 2)], 2),
    ("futures", False, [D1, D2.format(1)], [(D2.format(1), 3800.0, 1)],
     [(4, "2024-03-05", 2), (5, "2024-03-05", 1), (6, "2024-03-06", 1)], 0),
], ids=["hand sale holds part", "a plain buy and a hand sale holding part", "a plain buy",
        "a plain buy and a hand sale that trades", "a plain buy and a hand sale of all", "two orders, a plain buy, one hand sale",
        "a second order bought that day", "the order bought that day, earlier shares free",
        "the order bought that day", "without T+1 the order bought that day",
        "without T+1 a plain buy and a hand sale", "futures a plain buy and a hand close",
        "futures a second order bought that day"])
def test_a_trigger_sells_the_orders_own_shares_it_may_sell_that_day(runtime, engines, engine, restricted, brackets,
                                                                    hand, filled, held):
    if engine == "stock":
        trades = run_bracket(engines, "tuple", 0.01, 5, closes=LATE_TAKE_PROFIT, times=THREE_DAYS, hand_closes=hand,
                             brackets=brackets, enableSellCloseRestrict=restricted)
    else:
        trades = run_futures_bracket(engines, "tuple", 0.2, 5, times=THREE_DAYS, closes=FUTURES_LATE_TAKE_PROFIT,
                                     hand_closes=hand, brackets=brackets, endDate=np.datetime64("2024-03-06"))
    assert -1 not in trades["orderStatus"].tolist(), trades["orderInfo"].tolist()
    rows = trades[trades["direction"].isin([3, 4]) & trades["orderStatus"].isin([0, 1])]
    assert [(r.orderId, str(r.tradeTime)[:10], r.tradeQty) for r in rows.itertuples()] == filled
    assert trades.attrs["held"] == held


# (engine, closes, volumes, the closing orders' rows as (orderId, day, orderStatus, orderQty, tradeQty)):
# the bracket's own order fills half (orderBookMatchingRatio of the bar's volume) and the trigger
# cancels its rest. A closing order the day's end drops (unfilled, or partly filled) arms the order
# again for its rest, as after a whole fill.
@pytest.mark.parametrize("engine, closes, volumes, closing", [
    ("stock", [10.0, 10.0, 10.2, 10.6], [50_000] * 12,
     [(2, "2024-03-04", -3, 500, 500), (3, "2024-03-05", 4, 500, 0),
      (3, "2024-03-05", 1, 500, 500)]),
    ("stock", [10.0, 10.0, 10.6], [50_000] * 3 + [10_000] + [100_000] * 8,
     [(2, "2024-03-04", 4, 500, 0), (2, "2024-03-04", 0, 500, 100), (2, "2024-03-04", -3, 500, 400),
      (3, "2024-03-05", 4, 400, 0), (3, "2024-03-05", 1, 400, 400)]),
    ("futures", [3500.0, 3500.0, 3520.0, 3620.0], [200] * 12,
     [(2, "2024-03-04", -3, 1, 1), (3, "2024-03-05", 4, 1, 0),
      (3, "2024-03-05", 1, 1, 1)]),
], ids=["closing order unfilled", "closing order partly filled", "futures"])
def test_a_partly_filled_order_is_armed_again_when_its_closing_order_is_dropped(runtime, engines, engine, closes,
                                                                                volumes, closing):
    if engine == "stock":
        trades = run_bracket(engines, "tuple", 0.01, 5, closes=closes, times=THREE_DAYS, volume=volumes,
                             orderBookMatchingRatio=0.01)
        assert trades.attrs["held"] == 0
    else:
        trades = run_futures_bracket(engines, "tuple", 0.2, 5, times=THREE_DAYS, closes=closes, volume=volumes,
                                     orderBookMatchingRatio=0.005, endDate=np.datetime64("2024-03-06"))
    mother = trades[trades["orderId"] == 1]
    assert mother["orderStatus"].tolist()[-1] == 2
    rows = trades[trades["orderId"] >= 2]
    assert [(r.orderId, str(r.tradeTime)[:10], r.orderStatus, r.orderQty, r.tradeQty)
            for r in rows.itertuples()] == closing, rows["orderInfo"].tolist()


# (T+1, closes, submit type, the order's own rows as (tradeTime, orderStatus, tradeQty), the closing
# fills as (orderId, day, tradeQty), what is held): the order buys 200 a bar (thin bars at 09:32 and
# 09:33, orderBookMatchingRatio 1.0) when its trigger is reached at 09:33 (the stop 9.5, or the
# take-profit 10.5). Its rest is cancelled at the trigger with T+1 or without, and it buys nothing at
# the bars after (10.0 again at 09:34): T+1 only makes the closing order wait for the next day.
THIN_BARS = [100_000, 200, 200] + [100_000] * 9
STOP_WHILE_BUYING = [10.0, 10.0, 9.4, 9.4, 9.6, 9.6, 9.4, 9.4]
TAKE_PROFIT_WHILE_BUYING = [10.0, 10.0, 10.6, 10.0, 10.0, 10.0, 10.6, 10.6]
BOUGHT_400 = [("2024-03-04 09:32", 4, 0), ("2024-03-04 09:32", 0, 200), ("2024-03-04 09:33", 0, 200),
              ("2024-03-04 09:33", 2, 600)]
BOUGHT_200 = [("2024-03-04 09:32", 4, 0), ("2024-03-04 09:32", 0, 200), ("2024-03-04 09:33", 2, 800)]


@pytest.mark.parametrize("restricted, closes, submit_type, bought, filled, held", [
    (True, STOP_WHILE_BUYING, 6, BOUGHT_400, [(2, "2024-03-05", 400)], 0),
    (True, STOP_WHILE_BUYING, 5, BOUGHT_400, [], 400),
    (False, STOP_WHILE_BUYING, 5, BOUGHT_400, [], 400),
    (True, TAKE_PROFIT_WHILE_BUYING, 5, BOUGHT_200, [(2, "2024-03-05", 200)], 0),
    (False, TAKE_PROFIT_WHILE_BUYING, 5, BOUGHT_200, [(3, "2024-03-05", 200)], 0),
], ids=["T+1 stop market", "T+1 stop limit", "stop limit", "T+1 take-profit", "take-profit"])
def test_a_trigger_cancels_the_rest_of_a_partly_filled_order_whatever_it_may_sell_that_day(
        runtime, engines, restricted, closes, submit_type, bought, filled, held):
    trades = run_bracket(engines, "tuple", 0.01, submit_type, closes=closes, times=THREE_DAYS, volume=THIN_BARS,
                         orderBookMatchingRatio=1.0, enableSellCloseRestrict=restricted)
    mother = trades[trades["orderId"] == 1]
    assert [(str(r.tradeTime)[:16], r.orderStatus, r.tradeQty) for r in mother.itertuples()] == bought
    rows = trades[(trades["direction"] == 3) & (trades["orderStatus"] == 1)]
    assert [(r.orderId, str(r.tradeTime)[:10], r.tradeQty) for r in rows.itertuples()] == filled, \
        trades["orderInfo"].tolist()
    assert trades.attrs["held"] == held


# Everything sold by hand: the closing order goes for what the order filled and is refused, which
# tells why nothing was closed; under T+1 alike.
@pytest.mark.parametrize("restricted", [False, True])
def test_a_closing_order_with_nothing_held_is_refused(runtime, engines, restricted):
    closes = [10.0, 10.0, 10.2, 10.4, 10.4, 10.4, 10.6, 10.6]
    trades = run_bracket(engines, "tuple", 0.01, 5, closes=closes,
                         hand_closes=[("2024.03.05T09:31:00.000", 10.4, 1000)], enableSellCloseRestrict=restricted)
    closing = trades[trades["orderId"] == 3]
    assert closing[["orderStatus", "orderInfo"]].values.tolist() == [
        [-1, "Insufficient position to close. (Order quantity: 1000, closable position: 0)"]]


# A None trigger price or slippage is the empty value a table's cell holds, whichever form the order
# comes in: the order is numbered and rejected (status -1). One order's tuple or list raised a type
# error for it.
@pytest.mark.parametrize("door", ["tuple", "list", "columns", "frame"])
@pytest.mark.parametrize("field, refusal", [
    ("stop", "Invalid algorithm order: orderPrice, stopPrice and takeProfitPrice must be greater than zero."),
    ("take_profit", "Invalid algorithm order: orderPrice, stopPrice and takeProfitPrice must be greater than zero."),
    ("slippage", "Invalid algorithm order: slippage must be a finite number, not empty."),
])
def test_a_none_trigger_field_is_rejected_alike_in_every_form(runtime, engines, door, field, refusal):
    prices = {"stop": 9.5, "take_profit": 10.5, field: None}
    slippage = prices.pop("slippage", 0.01)
    trades = run_bracket(engines, door, slippage, 5, **prices)
    assert trades[["orderId", "orderStatus", "orderInfo"]].values.tolist() == [[1, -1, refusal]]


def unplaceable(trigger, side, why):
    return (f"Invalid algorithm order: the closing order at {trigger} {side} the slippage would be refused when "
            f"the trigger comes ({why}).")


STOCK_RANGE = "The order price 1e+300 of 600000.XSHG is beyond the engine's range: a price is a number from 0 and below 9.2e+15"
NO_PRICE = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice"
FUTURES_RANGE = "The order price 1e+300 of IF2404 is beyond the engine's range: a price is a number from 0 and below 9.2e+15"

# (engine, matchingMode, direction, stop, take-profit, slippage, the sent order's refusal): a closing
# limit order priced beyond the engine's range, or off the symbol's price grid (0.01 for this stock,
# the simulator's 0.001 for the contract), is known now to be refused when the trigger comes. On the
# short side the closing buy is priced above its trigger; a NumPy float32 0.01 is widened to
# 0.009999999776..., which prices the closing sell off the grid. Empty: the order is taken.
UNPLACEABLE = [
    ("stock", 1, 2, 10.5, 9.5, 1e300, unplaceable("stopPrice", "plus", STOCK_RANGE)),
    ("stock", 3, 2, 10.5, 9.5, 1e300, unplaceable("stopPrice", "plus", STOCK_RANGE)),
    ("stock", 1, 2, 10.5, 9.5, 0.005, unplaceable(
        "stopPrice", "plus", "The order price 10.505 is not on the price grid 0.01 of 600000.XSHG")),
    ("stock", 1, 1, 9.5, 10.5, 0.005, unplaceable(
        "stopPrice", "less", "The order price 9.495 is not on the price grid 0.01 of 600000.XSHG")),
    ("stock", 3, 1, 9.5, 10.5, 0.005, unplaceable(
        "stopPrice", "less", "The order price 9.495 is not on the price grid 0.01 of 600000.XSHG")),
    ("stock", 1, 1, 9.5, 10.505, 0.0, unplaceable(
        "takeProfitPrice", "less", "The order price 10.505 is not on the price grid 0.01 of 600000.XSHG")),
    ("stock", 1, 1, 9.5, 10.5, np.float32(0.01), unplaceable(
        "stopPrice", "less", "The order price 9.49000000022352 is not on the price grid 0.01 of 600000.XSHG")),
    ("stock", 1, 1, 9.5, 10.5, np.float64(0.01), ""),
    ("stock", 1, 2, 10.5, 9.5, 0.01, ""),
    ("futures", 1, 2, 3600.0, 3400.0, 1e300, unplaceable("stopPrice", "plus", FUTURES_RANGE)),
    ("futures", 3, 2, 3600.0, 3400.0, 1e300, unplaceable("stopPrice", "plus", FUTURES_RANGE)),
    ("futures", 1, 1, 3400.0, 3600.0, 0.0001, unplaceable(
        "stopPrice", "less", "The order price 3399.9999 is not on the price grid 0.001 of IF2404")),
    ("futures", 3, 1, 3400.0, 3600.0, 0.1, ""),
    # A closing price above 0 that the engine's thousandths hold as 0 is no price: the trigger would
    # sell at it where the day has no limits.
    ("stock", 1, 1, 9.5, 10.5, 9.5 - 1e-13, unplaceable("stopPrice", "less", NO_PRICE)),
    ("stock", 3, 1, 9.5, 10.5, 9.5 - 1e-13, unplaceable("stopPrice", "less", NO_PRICE)),
    ("futures", 1, 1, 3400.0, 3600.0, 3400.0 - 1e-12, unplaceable("stopPrice", "less", NO_PRICE)),
    ("futures", 3, 1, 3400.0, 3600.0, 3400.0 - 1e-12, unplaceable("stopPrice", "less", NO_PRICE)),
]


@pytest.mark.parametrize("kind, matching_mode, direction, stop, take_profit, slippage, refusal", UNPLACEABLE)
def test_a_closing_limit_price_no_day_could_take_is_refused_when_sent(runtime, engines, kind, matching_mode, direction,
                                                                       stop, take_profit, slippage, refusal):
    run = run_bracket if kind == "stock" else run_futures_bracket
    trades = run(engines, "tuple", slippage, 5, matching_mode=matching_mode, direction=direction, stop=stop,
                 take_profit=take_profit)
    sent = trades[trades["orderId"] == 1]
    if refusal:
        assert sent[["orderStatus", "orderInfo"]].values.tolist() == [[-1, refusal]]
    else:
        assert -1 not in trades["orderStatus"].tolist(), trades["orderInfo"].tolist()


def bracket_strategy(symbol, source, price, quantity, door, slippage, submit_type, direction, stop, take_profit,
                     hand_closes=(), brackets=1, cancels=()):
    """hand_closes: (tradeTime, price, quantity[, direction]) of plain orders sent by the strategy itself,
    closing ones unless a direction is given; cancels: (tradeTime, orderId) the strategy cancels;
    brackets: how many orders are sent at the first bar, or the tradeTimes each one is sent at."""
    bracket_times = ["2024.03.04T09:31:00.000"] * brackets if isinstance(brackets, int) else list(brackets)

    def on_bar(context, msg, indicators):
        now = str(context["tradeTime"])
        for when, order_id in cancels:
            if now == when:
                cv.plugin_backtest_cancelOrder(context["engine"], "", np.array([order_id], dtype=np.int64), "")
        for when, close_price, close_qty, *hand_side in hand_closes:
            if now != when:
                continue
            side = np.int32(hand_side[0] if hand_side else 2 + direction)
            if source == "CFFEX":  # the futures engine's nine fields
                order = (symbol, source, context["tradeTime"], np.int32(5), close_price, 0.0, np.int64(close_qty),
                         side, np.int32(0))
            else:
                order = (symbol, context["tradeTime"], np.int32(5), close_price, np.int64(close_qty), side)
            cv.plugin_backtest_submitOrder(context["engine"], order, "by hand")
        if now not in bracket_times:
            return
        order = (symbol, source, context["tradeTime"], np.int32(5), price, stop, take_profit, np.int64(quantity),
                 np.int32(direction), slippage, np.int32(0), np.datetime64("2024-03-05T15:00:00.000"))
        if door == "frame":
            order = pd.DataFrame([order], columns=[f"c{i}" for i in range(12)]).astype(
                {"c3": "int32", "c8": "int32", "c10": "int32"})
        elif door == "list":
            order = list(order)
        elif door == "columns":
            order = tuple([field] for field in order)
        for _ in range(bracket_times.count(now)):
            cv.plugin_backtest_submitOrder(context["engine"], order, "bracket", np.int32(submit_type))
    return {"onBar": cv.FunctionDef(on_bar)}


def run_bracket(engines, door, slippage, submit_type, matching_mode=1, direction=1, stop=9.5, take_profit=10.5,
                closes=CLOSE, hand_closes=(), times=TIMES, volume=100_000, brackets=1, cancels=(), **changes):
    callbacks = bracket_strategy("600000.XSHG", "XSHG", 10.0, 1000, door, slippage, submit_type, direction, stop,
                                 take_profit, hand_closes, brackets, cancels)
    closes = list(closes) + [closes[-1]] * (len(times) - len(closes))
    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": times, "open": closes, "low": closes, "high": closes,
                         "close": closes, "volume": volume, "upLimitPrice": 11.5, "downLimitPrice": 9.0})
    engines.append("algo_slippage")
    config = dict(CONFIG, matchingMode=np.int32(matching_mode), endDate=times[-1].to_datetime64().astype("datetime64[D]"),
                  **changes)
    engine = cv.plugin_backtest_createBacktester("algo_slippage", config, callbacks, False, None)
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, {"tradeTime": "TIMESTAMP"}))
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    trades.attrs["held"] = int(cv.plugin_backtest_getPosition(engine, "600000.XSHG").to_dict().get("longPosition", 0))
    return trades


FUTURES_CLOSE = [3500.0, 3500.0, 3520.0, 3540.0, 3560.0, 3620.0, 3640.0, 3640.0]
FUTURES_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                 "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                 "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def run_futures_bracket(engines, door, slippage, submit_type, matching_mode=1, direction=1, stop=3400.0,
                        take_profit=3600.0, hand_closes=(), times=TIMES, closes=FUTURES_CLOSE, volume=200,
                        brackets=1, cancels=(), **changes):
    callbacks = bracket_strategy("IF2404", "CFFEX", 3500.0, 2, door, slippage, submit_type, direction, stop,
                                 take_profit, hand_closes, brackets, cancels)
    reference = pd.DataFrame({"symbol": ["IF2404"], "multiplier": [300.0], "marginRatio": 0.12, "tradeUnit": [1.0],
                              "priceUnit": 1.0, "priceTick": 0.2, "commission": 2.3,
                              "deliveryCommissionMode": np.int32(1)})
    closes = list(closes) + [closes[-1]] * (len(times) - len(closes))
    bars = pd.DataFrame({"symbol": "IF2404", "symbolSource": "CFFEX", "tradeTime": times,
                         "tradingDay": times.normalize(), "open": closes, "low": closes,
                         "high": closes, "close": closes, "volume": volume, "upLimitPrice": 3850.0,
                         "downLimitPrice": 3150.0})
    bars = pd.concat([bars, bars.iloc[[-1]].assign(symbol="END")]).reset_index(drop=True)
    engines.append("algo_futures")
    config = dict(CONFIG, strategyGroup="futures", cash=5e6, matchingMode=np.int32(matching_mode), **changes)
    engine = cv.plugin_backtest_createBacktester("algo_futures", config, callbacks, False,
                                                 cv.convert_table(reference, {}))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, FUTURES_TYPES))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    position = cv.plugin_backtest_getPosition(engine, "IF2404").to_dict()
    trades.attrs["held"] = int(position.get("longPosition" if direction == 1 else "shortPosition", 0))
    return trades
