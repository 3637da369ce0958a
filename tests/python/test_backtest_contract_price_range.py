"""Futures and options prices beyond what their simulator holds (64-bit integers at its price
scale): such a quoted price is no price, so the account keeps valuing at the last sound one, and an
order at such a price is refused before it reaches the simulator or fills at once."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAYS = [np.datetime64("2024-01-02", "D"), np.datetime64("2024-01-03", "D")]
CASH = 1e6
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "underlyingPrice": "DOUBLE"}
OUT_OF_RANGE = "Order price is out of range."


def futures_reference():
    return cv.convert_table(pd.DataFrame({
        "symbol": ["IF2401"], "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [0.2], "commission": [2.0], "deliveryCommissionMode": np.array([1], dtype="int32")}),
        {"symbol": "STRING", "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE",
         "priceUnit": "DOUBLE", "priceTick": "DOUBLE", "commission": "DOUBLE", "deliveryCommissionMode": "INT"})


def option_reference():
    last = np.array([DAYS[-1]])
    frame = pd.DataFrame({
        "symbol": ["10006000"], "underlyingAssetType": np.array([1], dtype="int32"), "multiplier": [10000.0],
        "type": np.array([1], dtype="int32"), "strikePrice": [2.5], "marginRatio": [0.12], "tradeUnit": [1.0],
        "priceUnit": [1.0], "priceTick": [0.0001], "commission": [1.7],
        "deliveryCommissionMode": np.array([1], dtype="int32"), "lastTradingDay": last, "exerciseDate": last,
        "exerciseSettlementDate": last})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT", "deliveryCommissionMode": "INT",
                  "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
    return cv.convert_table(frame, types)


# group: (symbol, first price, reference)
CONTRACTS = {"futures": ("IF2401", 3400.0, futures_reference), "option": ("10006000", 0.1, option_reference)}


def bars(group, odd_row=None, odd_price=None):
    symbol, price, _ = CONTRACTS[group]
    rows = []
    for day in DAYS:
        for m in range(4):
            t = day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 31 + m) * 60000, "ms")
            price = round(price * 1.01, 4)
            rows.append({"symbol": symbol, "symbolSource": "CFFEX", "tradeTime": t, "tradingDay": day,
                         "open": price, "low": price * 0.999, "high": price * 1.001, "close": price, "volume": 100,
                         "upLimitPrice": price * 2, "downLimitPrice": price / 2, "underlyingPrice": 2.6})
    frame = pd.DataFrame(rows)
    if odd_row is not None:
        for column in ("open", "low", "high", "close", "upLimitPrice", "downLimitPrice"):
            frame.loc[odd_row, column] = odd_price
    return frame


def run(engines, group, matching_mode, frame, order_price=None, direction=1):
    """Buys one lot at the first bar, 5% over its close so that it fills in every mode, or orders
    it at order_price in `direction` when given; the day rows and the trade details."""
    symbol, _, reference = CONTRACTS[group]
    name = f"range_{group}_{matching_mode}_{len(engines)}"
    engines.append(name)

    sent = []

    def on_bar(context, msg, indicators):
        if sent:
            return
        sent.append(True)
        bar = msg[symbol]
        price = round(frame["close"].iloc[0] * 1.05, 4) if order_price is None else order_price
        cv.plugin_backtest_submitOrder(context["engine"], (symbol, "CFFEX", bar["tradeTime"], np.int32(5), price,
                                                           0.0, np.int64(1), np.int32(direction), np.int32(0)), "buy")

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": group,
                "cash": CASH, "matchingMode": np.int32(matching_mode), "outputOrderInfo": True}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 reference())
    table = frame if group == "option" else frame.drop(columns=["underlyingPrice"])
    types = {k: v for k, v in BAR_TYPES.items() if k in table.columns}
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, types))
    cv.plugin_backtest_appendEndMarker(engine)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    return daily, cv.plugin_backtest_getTradeDetails(engine).to_pandas()


@pytest.mark.parametrize("group", list(CONTRACTS))
@pytest.mark.parametrize("matching_mode", [1, 3])
@pytest.mark.parametrize("odd_price", [1e308, 1e20])
def test_a_quoted_price_beyond_the_range_is_refused_before_any_row_runs(engines, group, matching_mode, odd_price):
    """A bar of the first day beyond the range refuses the table before any row runs, naming the
    column, the row and the value."""
    with pytest.raises(RuntimeError) as info:
        run(engines, group, matching_mode, bars(group, odd_row=3, odd_price=odd_price))
    symbol = CONTRACTS[group][0]
    assert str(info.value).startswith("[PLUGIN::BACKTEST] The quote column open holds ")
    assert f" at row 3 ({symbol}): a price is empty or a number from 0 and below " in str(info.value)


@pytest.mark.parametrize("group", list(CONTRACTS))
@pytest.mark.parametrize("matching_mode", [1, 3])
@pytest.mark.parametrize("price", [1e16, 1e300, 1e308])
def test_an_order_priced_beyond_the_range_is_rejected(engines, group, matching_mode, price):
    daily, details = run(engines, group, matching_mode, bars(group), order_price=price)
    assert details["orderStatus"].tolist() == [-1]
    assert details["orderInfo"].tolist() == [OUT_OF_RANGE]
    assert daily["totalEquity"].tolist() == [CASH, CASH]


@pytest.mark.parametrize("group", list(CONTRACTS))
@pytest.mark.parametrize("direction, limit, reason", [
    (1, "upLimitPrice", "The order price is greater than or equal to the limit up price."),
    (2, "downLimitPrice", "The order price is less than or equal to the limit down price.")])
def test_an_order_filled_at_once_at_a_limit_price_is_rejected_with_a_plain_reason(engines, group, direction, limit,
                                                                                  reason):
    """Under matching mode 3 the reason reads like every other stored reason: without the prefix
    of the raised texts."""
    frame = bars(group)
    _, details = run(engines, group, 3, frame, order_price=frame[limit].iloc[0], direction=direction)
    assert details["orderStatus"].tolist() == [-1]
    assert details["orderInfo"].tolist() == [reason]
