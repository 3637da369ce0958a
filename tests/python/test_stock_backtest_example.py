"""The stock backtest example on fewer days, snapshot indicators reaching onSnapshot, and a random
order flow over generated snapshots whose books balance every day."""
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

import stock_snapshots  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
sys.path.insert(0, EXAMPLES)
import stock_backtest  # noqa: E402


def test_example_books_balance_every_day_and_sells_nothing_bought_the_same_day(runtime):
    daily, details, summary, held, orders = stock_backtest.run(days=5, name="example_five_days")
    cash = stock_backtest.CASH
    assert list(daily["tradeDate"]) == list(np.array(stock_backtest.trading_days(5), dtype="datetime64[ns]"))
    fills = details[details["orderStatus"].isin([0, 1])]
    assert 0 < orders <= 40 and len(fills) >= orders // 2
    np.testing.assert_allclose(daily["totalEquity"], cash + daily["totalPnl"], rtol=0, atol=1e-6)
    np.testing.assert_allclose(daily["netValue"], daily["totalEquity"] / cash, rtol=1e-12)
    np.testing.assert_allclose(daily["totalEquity"], daily["cash"] + daily["totalMarketValue"], rtol=0, atol=1e-6)
    assert list(summary.columns) == ["totalReturn", "annualReturn", "annualVolatility", "annualSkew", "annualKur",
                                     "sharpeRatio", "maxDrawdown", "drawdownRatio", "beta", "alpha",
                                     "annualExcessReturn", "benchmarkReturn", "turnoverRate", "dailyWinningRate"]
    assert summary["totalReturn"][0] == pytest.approx(daily["netValue"].iloc[-1] - 1, abs=1e-12)
    # T+1: a sale only ever sells shares bought on an earlier day.
    day = fills["tradeTime"].dt.normalize()
    for (symbol, when), sold in fills[fills["direction"] == 3].groupby(["symbol", day]):
        bought_before = fills[(fills["symbol"] == symbol) & (fills["direction"] == 1) & (day < when)]["tradeQty"].sum()
        sold_before = fills[(fills["symbol"] == symbol) & (fills["direction"] == 3) & (day < when)]["tradeQty"].sum()
        assert sold["tradeQty"].sum() <= bought_before - sold_before
    # Buy-and-hold is the stakes at the first close, valued at each day's last close.
    assert len(held) == 5 and held.iloc[0] != cash
    again = stock_backtest.run(days=5, name="example_again")
    pd.testing.assert_frame_equal(again[1].drop(columns="sysReceiveTime", errors="ignore"),
                                  details.drop(columns="sysReceiveTime", errors="ignore"))


def test_example_makes_no_deprecated_numpy_or_pandas_call():
    """Run as a user runs it, deprecations as errors (callbacks included): a NumPy or pandas release
    that deprecates a call of the example fails here instead of printing a warning at the user."""
    done = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-W", "error::PendingDeprecationWarning",
                           "-W", "error::FutureWarning", os.path.join(EXAMPLES, "stock_backtest.py"), "3"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and "Warning" not in done.stderr, done.stderr
    assert "net P&L" in done.stdout


def test_snapshot_moving_average_reaches_on_snapshot(runtime):
    frame = stock_snapshots.make_snapshots(stock_snapshots.trading_days(1))[0].iloc[:200]
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                              {"ma3": cv._global_exec("<mavg(lastPrice, 3)>")})

    def on_snapshot(context, msg, indicators):
        for key, _ in msg.items():
            symbol = stock_snapshots.py(key)
            seen.append((symbol, stock_snapshots.py(msg[key]["timestamp"]), stock_snapshots.py(indicators[key]["ma3"])))

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    day = stock_snapshots.trading_days(1)[0]
    settings = {"startDate": day, "endDate": day, "dataType": np.int32(1), "strategyGroup": "stock",
                "cash": 1e6, "commission": 0.0, "tax": 0.0}
    engine = cv.plugin_backtest_createBacktestEngine("ma3", settings, None, f(initialize), f(one), None,
                                                     f(on_snapshot), f(two), f(two), f(one), f(one))
    try:
        stock_snapshots.append_days(engine, [frame])
    finally:
        cv.plugin_backtest_dropBacktestEngine("ma3")
    got = pd.DataFrame(seen, columns=["symbol", "timestamp", "ma3"]).sort_values(["symbol", "timestamp"])
    expected = frame.assign(ma3=frame.groupby("symbol")["lastPrice"].transform(lambda s: s.rolling(3).mean()))
    expected = expected.sort_values(["symbol", "timestamp"])
    assert len(got) == len(expected)
    np.testing.assert_allclose(got["ma3"].astype(float).to_numpy(), expected["ma3"].to_numpy(), rtol=1e-12)


def test_generated_ten_day_run_balances_every_day(runtime):
    """Random limit and market orders with cancels and the minimum fee on three symbols."""
    days = stock_snapshots.trading_days(10)
    frames = [f[f["symbol"] != stock_snapshots.SYMBOLS[-1]] for f in stock_snapshots.make_snapshots(days, seed=11)]
    frames = [f.iloc[::20] for f in frames]  # one snapshot a minute per symbol
    rng = np.random.default_rng(3)
    ids = []
    py = stock_snapshots.py

    def on_snapshot(context, msg, indicators):
        engine = context["engine"]
        for key, snapshot in msg.items():
            symbol, draw = py(key), rng.random()
            stamp = py(snapshot["timestamp"])
            if draw < 0.15:
                # A limit buy a few levels down: it may rest, fill in parts or be cancelled.
                price = py(py(snapshot["bidPrice"])[int(rng.integers(0, 4))])
                ids.append(cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(5), float(price),
                                                                   np.int64(int(rng.integers(1, 30)) * 100),
                                                                   np.int32(1)), "gen"))
            elif draw < 0.2:
                ids.append(cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(0), 0.0, np.int64(300),
                                                                   np.int32(1)), "gen"))
            elif draw < 0.3:
                held = cv.plugin_backtest_getPosition(engine, symbol)
                free = int(py(held["longPosition"][0])) if len(held) else 0
                if free >= 100:
                    price = py(py(snapshot["offerPrice"])[int(rng.integers(0, 3))])
                    cv.plugin_backtest_submitOrder(engine, (symbol, stamp, np.int32(5), float(price),
                                                            np.int64(free // 200 * 100 or 100), np.int32(3)), "gen")
            elif draw < 0.35 and ids:
                cv.plugin_backtest_cancelOrder(engine, "", [int(py(py(ids[-1])[0]))], "")

    def one(context):
        pass

    def two(context, message):
        pass

    f = cv.FunctionDef
    settings = {"startDate": days[0], "endDate": days[-1], "dataType": np.int32(1), "strategyGroup": "stock",
                "cash": 100_000.0, "commission": 0.0003, "tax": 0.001, "enableMinimumPerTransactionFee": True}
    engine = cv.plugin_backtest_createBacktestEngine("generated", settings, None, f(one), f(one), None,
                                                     f(on_snapshot), f(two), f(two), f(one), f(one))
    try:
        stock_snapshots.append_days(engine, frames)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine("generated")
    assert len(daily) == 10
    statuses = set(details["orderStatus"])
    assert {0, 1, 2} <= statuses, statuses  # partial fills, fills and cancels all happened
    np.testing.assert_allclose(daily["totalEquity"], 100_000 + daily["totalPnl"], rtol=0, atol=1e-6)
    assert (daily["totalFee"].diff().dropna() >= 0).all()
