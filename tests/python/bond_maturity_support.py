"""A bond held past its maturity, for both bond engines: B3 matures on the second of three trade days,
B1 runs past them. B3 is held from the start or bought on the first day, and quoted never, on the
first day only, or every day; a quoted B3 trades at 99.5 on the first day and one more each later
day, a held one is set at 97."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAYS = [np.datetime64(d, "D") for d in ("2024-01-02", "2024-01-03", "2024-01-04")]
LOT = 100000
SET_PRICE = 97.0

# (how B3 comes to be held, the days it is quoted, its last price at each day end)
HOLDINGS = [
    ("setPosition", (), [97.0] * 3),
    ("setPosition", (0,), [99.5] * 3),
    ("setPosition", (0, 1, 2), [99.5, 100.5, 101.5]),
    ("setLastDayPosition", (), [97.0] * 3),
    ("setLastDayPosition", (0,), [99.5] * 3),
    ("setLastDayPosition", (0, 1, 2), [99.5, 100.5, 101.5]),
    ("bought", (0,), [99.5] * 3),
    ("bought", (0, 1, 2), [99.5, 100.5, 101.5]),
]
PAST_MATURITY_EMPTY = ["accruedInterest", "fullBondPrice", "yield", "duration", "convexity", "DV01"]


def trade_price(day):
    return 99.5 + day


def reference():
    return cv.convert_table(
        {"symbol": ["B1", "B3"], "couponRate": [2.5, 4.0], "frequency": np.array([1, 1], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2020-01-02"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", str(DAYS[1])], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


def held_setting(how):
    """The setLastDayPosition setting holding one lot of B3; none for the other ways."""
    if how != "setLastDayPosition":
        return {}
    return {"setLastDayPosition": cv.convert_table(
        {"symbol": ["B3"], "longPosition": np.array([LOT], dtype=np.int64), "longPositionAvgPrice": [SET_PRICE]},
        {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})}


def run(engines, name, how, group, callbacks, quotes):
    """Creates the engine of `group` holding B3 as `how` says, runs `quotes` and ends the data."""
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(2), "strategyGroup": group,
                "cash": 1e8, **held_setting(how)}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    engines.append(name)
    if how == "setPosition":
        cv.plugin_backtest_setPosition(engine, "B3", np.int64(LOT), SET_PRICE, SET_PRICE)
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    cv.plugin_backtest_appendEndMarker(engine)
    return engine


def check(engine, quoted, last_prices):
    """B3 settles every day with its row; past its maturity it stays at its last price with no
    valuation figures, earns no more interest and is not redeemed."""
    days = [pd.Timestamp(day) for day in DAYS]
    portfolio = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    assert portfolio["tradeDate"].tolist() == days
    held = cv.plugin_backtest_getDailyPosition(engine).to_pandas().query("symbol == 'B3'")
    assert held["tradeDate"].tolist() == days
    assert held["longPosition"].tolist() == [LOT] * 3
    assert held["lastPrice"].tolist() == last_prices
    assert held["totalValue"].tolist() == [price * LOT for price in last_prices]
    assert portfolio["totalMarketValue"].tolist() == pytest.approx(held["totalValue"].tolist())
    if quoted:
        assert held["yield"].notna().iloc[0]
    past = held.iloc[2]
    assert all(pd.isna(past[column]) for column in PAST_MATURITY_EMPTY), past.to_dict()
    assert past["interestIncome"] == held["interestIncome"].iloc[1]
    assert portfolio["cash"].iloc[2] == portfolio["cash"].iloc[1]
    position = cv.plugin_backtest_getPosition(engine, "B3").to_dict()
    assert (position["longPosition"], position["lastPrice"]) == (LOT, last_prices[-1])
    assert all(position[column].is_null() for column in PAST_MATURITY_EMPTY)
