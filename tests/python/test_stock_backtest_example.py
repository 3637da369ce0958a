"""The stock backtest example on fewer days, and snapshot indicators reaching onSnapshot."""
import os
import sys

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
import stock_backtest  # noqa: E402


def test_example_books_balance_every_day(runtime):
    daily, details, summary, orders = stock_backtest.run(days=2, name="example_two_days")
    assert list(daily["tradeDate"]) == [np.datetime64("2024-03-04"), np.datetime64("2024-03-05")]
    assert orders > 0 and (details["tradeQty"] > 0).any()
    np.testing.assert_allclose(daily["totalEquity"], 100_000 + daily["totalPnl"], rtol=0, atol=1e-6)
    np.testing.assert_allclose(daily["netValue"], daily["totalEquity"] / 100_000, rtol=1e-12)
    np.testing.assert_allclose(daily["totalEquity"], daily["cash"] + daily["totalMarketValue"], rtol=0, atol=1e-6)
    assert list(summary.columns) == ["totalReturn", "annualReturn", "annualVolatility", "annualSkew", "annualKur",
                                     "sharpeRatio", "maxDrawdown", "drawdownRatio", "beta", "alpha",
                                     "annualExcessReturn", "benchmarkReturn", "turnoverRate", "dailyWinningRate"]
    assert summary["totalReturn"][0] == pytest.approx(daily["netValue"].iloc[-1] - 1, abs=1e-12)


def test_snapshot_moving_average_reaches_on_snapshot(runtime):
    frame = stock_backtest.make_snapshots(stock_backtest.trading_days(1))[0].iloc[:200]
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                              {"ma3": cv._global_exec("<mavg(lastPrice, 3)>")})

    def on_snapshot(context, msg, indicators):
        for key, _ in msg.items():
            symbol = stock_backtest.py(key)
            seen.append((symbol, stock_backtest.py(msg[key]["timestamp"]), stock_backtest.py(indicators[key]["ma3"])))

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    day = stock_backtest.trading_days(1)[0]
    settings = {"startDate": day, "endDate": day, "dataType": np.int32(1), "strategyGroup": "stock",
                "cash": 1e6, "commission": 0.0, "tax": 0.0}
    engine = cv.plugin_backtest_createBacktestEngine("ma3", settings, None, f(initialize), f(one), None,
                                                     f(on_snapshot), f(two), f(two), f(one), f(one))
    try:
        end = frame.iloc[[-1]].copy()
        end["symbol"] = "END"
        cv.plugin_backtest_appendQuotationMsg(
            engine, cv.convert_table(pd.concat([frame, end], ignore_index=True), stock_backtest.SNAPSHOT_TYPES))
    finally:
        cv.plugin_backtest_dropBacktestEngine("ma3")
    got = pd.DataFrame(seen, columns=["symbol", "timestamp", "ma3"]).sort_values(["symbol", "timestamp"])
    expected = frame.assign(ma3=frame.groupby("symbol")["lastPrice"].transform(lambda s: s.rolling(3).mean()))
    expected = expected.sort_values(["symbol", "timestamp"])
    assert len(got) == len(expected)
    np.testing.assert_allclose(got["ma3"].astype(float).to_numpy(), expected["ma3"].to_numpy(), rtol=1e-12)
